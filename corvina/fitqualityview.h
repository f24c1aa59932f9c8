#pragma once
// The "Fit quality criteria" tab of the experiment window: the target
// criterion's values or one fit-quality criterion's result for the session's
// selected data set and the active data type. It follows the session: a new
// selection or a fit's or calculation's results rebuild it.
#include <QObject>
#include <array>
#include <memory>
#include <vector>

#include "engine/experimentsession.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class QWidget;

namespace nv {

class TBaseFQCriterion;
class TChart;
class TExperiment;
class TFluorDataSet;
class TLineSeries;

class TFitQualityView : public QObject, private TSessionListener {
 public:
  // Builds the tab's widgets on the page pages->widget(page), hidden at first.
  // typeButtons: the tab's data-type switch (total, parallel, perpendicular,
  // anisotropy); the checked one is the data type shown.
  TFitQualityView(TExperimentSession& session, const std::array<QToolButton*, 4>& typeButtons,
                  QTabWidget* pages, int page, QObject* parent);
  ~TFitQualityView() override;

  // Lists the target criterion and the experiment's fit-quality criteria.
  void FillList();
  // Shows the tab for the selected data set, or hides it when there is none.
  void Update();

  QWidget* TabSheet = nullptr;
  QLabel* NoFQCPanel = nullptr;
  QWidget* BaseViewPanel = nullptr;
  QListWidget* ListBox = nullptr;
  QPlainTextEdit* Memo = nullptr;
  TChart* Chart = nullptr;

 private:
  void SessionChanged(const TSessionNotice& notice) override;
  int CurveKind() const;
  void ShowTargetCriterionValues(TFluorDataSet* dataSet);
  void ShowTextResult(TFluorDataSet* dataSet, TBaseFQCriterion* criterion);
  void ShowGraphicResult(TFluorDataSet* dataSet, TBaseFQCriterion* criterion);

  TExperimentSession& session_;
  std::array<QToolButton*, 4> type_buttons_;
  QTabWidget* pages_;
  // The series the chart shows: copies, freed on every rebuild.
  std::vector<std::unique_ptr<TLineSeries>> series_;
};

}  // namespace nv
