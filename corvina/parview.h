#pragma once
#include <QDialog>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QMenu;
class QPushButton;

namespace nv {

class TChart;
class TExperiment;
class TLineSeries;

// One fit parameter of an experiment against one external parameter of its
// data sets: a point per data set that has both, X the external value, Y the
// value of its model's parameter of that name, joined in ascending X.
class TParViewDlgForm : public QDialog {
 public:
  explicit TParViewDlgForm(QWidget* parent = nullptr);
  ~TParViewDlgForm() override;

  void SetExperiment(TExperiment* experiment);
  void SelectFitParameter(const std::string& name);
  void BuildPoints();
  // Writes the points to path; false (after a box) when it cannot be written.
  bool ExportToFile(const QString& path);
  void ExportDataItemClick();
  virtual QString ExportFileName();

  // ---- chart commands (the menu opens on a right click without a drag)
  void PlaneDefaultViewItemClick();
  void PlaneSaveItemClick();
  void PlaneCopyToClipBoardItemClick();
  void PlaneConfigureItemClick();
  void PlaneSaveDefaultSettingsClick();
  void PlaneLoadDefaultSettingsClick();
  void PlaneResetDefaultSettingsClick();
  bool RightButtonDown = false;
  QMenu* ChartMenu;
  QAction* PlaneDefaultViewItem;
  QAction* PlaneSaveItem;
  QAction* PlaneCopyToClipBoardItem;
  QAction* ExportDataItem;
  QAction* PlaneConfigureItem;
  QAction* PlaneSaveDefaultSettings;
  QAction* PlaneLoadDefaultSettings;
  QAction* PlaneResetDefaultSettings;

  TExperiment* Experiment = nullptr;
  QComboBox* FitParameterComboBox;
  QComboBox* ExtParameterComboBox;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
  TChart* ViewChart;
  std::unique_ptr<TLineSeries> Series1;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace nv
