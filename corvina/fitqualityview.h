#pragma once
// The "Fit quality criteria" tab of the experiment window: the target
// criterion's values or one fit-quality criterion's result for the selected
// data set and the active data type.
#include <QObject>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace nv {

class TBaseFQCriterion;
class TChart;
class TExperiment;
class TFluorDataSet;
class TLineSeries;

// What the tab needs of the window that shows it.
class TFitQualityHost {
 public:
  // The experiment whose criteria the tab lists.
  virtual TExperiment* FitQualityExperiment() const = 0;
  // The data set of the selected tree node (or of its nearest data-set
  // ancestor); null when none is selected.
  virtual TFluorDataSet* FitQualityDataSet() const = 0;
  // The data type shown: total, parallel, perpendicular or anisotropy.
  virtual int FitQualityCurveKind() const = 0;

 protected:
  ~TFitQualityHost() = default;
};

class TFitQualityView : public QObject {
 public:
  // Builds the tab's widgets on the page pages->widget(page), hidden at first.
  TFitQualityView(TFitQualityHost& host, QTabWidget* pages, int page, QObject* parent);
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
  void ShowTargetCriterionValues(TFluorDataSet* dataSet);
  void ShowTextResult(TFluorDataSet* dataSet, TBaseFQCriterion* criterion);
  void ShowGraphicResult(TFluorDataSet* dataSet, TBaseFQCriterion* criterion);

  TFitQualityHost& host_;
  QTabWidget* pages_;
  // The series the chart shows: copies, freed on every rebuild.
  std::vector<std::unique_ptr<TLineSeries>> series_;
};

}  // namespace nv
