#pragma once
#include <QDialog>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class QMouseEvent;
class QLabel;
class QPushButton;

namespace nv {

class TChart;
class TExperiment;
class TFluorDataSet;
class TLineSeries;
class TLinkedCharts;

// Fills both pickers with the names of the experiment's anisotropy data sets
// (AnisotropyPairCandidates), selects entries 0 and 1 and enables them; with
// fewer than two candidates both are disabled and the result is false.
bool FillAnisotropyPairLists(TExperiment* experiment, QComboBox* list1, QComboBox* list2,
                             std::vector<TFluorDataSet*>& candidates);

// The anisotropy of one pair of polarised data sets of an experiment: the
// experimental and theoretical anisotropy decays, their residuals and the
// residuals' autocorrelation, with the pair's sample G-factor. The three
// charts share one time axis.
class TAnisotropyViewDlgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAnisotropyViewDlgForm(QWidget* parent = nullptr);
  ~TAnisotropyViewDlgForm() override;

  bool SetExperiment(TExperiment* experiment);
  void BuildCurves();
  void AlignAxes();
  // Writes the shown curves to path; false (after a box) when it cannot be written.
  bool ExportToFile(const QString& path);
  void ExportBtnClick();
  // The export's target (a save dialog); empty when cancelled.
  virtual QString ExportFileName();

  // ---- chart commands
  // The section (and cache entry) of one of the three charts; empty for another widget.
  QString ChartSettingsSection(const QWidget* chart) const;
  void CacheDefaultChartSettings();
  void PlaneDefaultViewItemClick();
  void PlaneSaveItemClick();
  void PlaneCopyToClipBoardItemClick();
  void PlaneConfigureItemClick();
  void PlaneSaveDefaultSettingsClick();
  void PlaneLoadDefaultSettingsClick();
  void PlaneResetDefaultSettingsClick();
  void ChartMouseDown(TChart* chart, QMouseEvent* event);
  void ChartMouseUp(TChart* chart, QMouseEvent* event);
  bool RightButtonDown = false;
  // The chart the menu was opened on.
  TChart* ChartMenuPopupComponent = nullptr;
  QMenu* ChartMenu;
  QAction* PlaneDefaultViewItem;
  QAction* PlaneSaveItem;
  QAction* PlaneCopyToClipBoardItem;
  QAction* PlaneConfigureItem;
  QAction* PlaneSaveDefaultSettings;
  QAction* PlaneLoadDefaultSettings;
  QAction* PlaneResetDefaultSettings;

  TExperiment* Experiment = nullptr;
  std::vector<TFluorDataSet*> PairCandidates;
  bool AnisotropyYAxisAuto = true;
  bool ResidualsYAxisAuto = true;
  bool CorrelationYAxisAuto = true;

  QComboBox* DataSet1ComboBox;
  QComboBox* DataSet2ComboBox;
  QLabel* GFactorValueLabel;
  QPushButton* CancelBtn;
  QPushButton* ExportBtn;
  QPushButton* HelpBtn;
  TChart* AnisotropyViewChart;
  TChart* ResidualsViewChart;
  TChart* CorrelationViewChart;
  std::unique_ptr<TLineSeries> ExDecaysSeries;
  std::unique_ptr<TLineSeries> ThDecaysSeries;
  std::unique_ptr<TLineSeries> ResidualsSeries;
  std::unique_ptr<TLineSeries> CorrelationSeries;
  std::unique_ptr<TLinkedCharts> Link;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildChartMenu();
  bool* YAxisAuto(const TChart* chart);
};

}  // namespace nv
