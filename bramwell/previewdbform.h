#pragma once
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSplitter;
class QSplitterHandle;
class QToolButton;

namespace nv {

class TChart;
class TDBNavigator;
class TLineSeries;
class TPreviewOptionsForm;

}  // namespace nv

namespace nv::bramwell {

class TChartZooming;
class TDBModule;
class TDS;

// The stored-analysis preview: for the current data set of the analysis, the
// rebuilt measured decay with its instrument response, background and stored
// theory in one chart, the residuals in a second and their autocorrelation in
// a third, for one component at a time. The three charts zoom and scroll
// together. It follows the module's data-set list while it is active.
class TPreviewDBForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPreviewDBForm(TDBModule& module, QWidget* parent = nullptr);
  ~TPreviewDBForm() override;

  // Rebuilds the stored data set of the current row and draws it; a given
  // field (an edit, not a record move) changes nothing.
  void DataChanged(const void* field = nullptr);
  void Draw();
  // What activation and deactivation do (the list's change event and the
  // buttons' states).
  void FormActivate();
  void FormDeactivate();
  // The options dialog for a chart (double click or the menu).
  void ShowOptions(TChart* chart);
  // Updates the menu's items for its chart before it pops up.
  void ChartsPopupMenuPopup();
  // Shows or hides the charts after the three toggles and lays them out.
  void ChartLayout();

  // The charts' settings sections.
  static QString SettingsSection(const TChart* chart);

  TDS* StoredDataSet() const { return ds_.get(); }
  TChartZooming& Zooming() const { return *zooming_; }

  // Controls.
  QWidget* GraphPanel;
  QSplitter* ChartSplitter;
  TChart *DecayChart, *ResidualsChart, *AutocorrelationChart;
  TLineSeries *Series1, *Series2, *Series3, *Series4, *Series5, *Series6;
  QToolButton *TotalBtn, *ParallelBtn, *PerpendicularBtn, *AnisotropyBtn;
  QToolButton *NormalizationButton, *CompoundButton, *BackgrButton, *DecayShowBtn, *ResShowBtn,
      *AutocorrShowBtn;
  TDBNavigator* DBNavigator1;
  QToolButton *CloseBtn, *HelpBtn;
  QMenu* ChartsPopupMenu;
  QAction *CustomizeChart1, *PreviewOptions1, *ExportToASCII1, *CopyToClipboard1, *SaveToBMP1, *SaveSettings1,
      *LoadSettings1, *ResetSettings1;
  // The splitters between decay and residuals, and residuals and autocorrelation.
  QSplitterHandle* DRSplitter() const;
  QSplitterHandle* RCSplitter() const;

  // State.
  short XMode = 0;
  short YMode = 0;
  bool RightButtonDown = false;
  // The chart whose menu is open.
  QPointer<TChart> MenuChart;

  // Shows the options dialog modally and returns its result (tests replace it).
  std::function<int(TPreviewOptionsForm&)> ExecuteOptionsDialog;
  // Pops the menu up at a global position (tests replace it).
  std::function<void(const QPoint&)> PopupMenu;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TChart* MakeChart(const char* name, const QString& title, int helpContext);

  TDBModule& module_;
  std::unique_ptr<TDS> ds_;
  std::unique_ptr<TChartZooming> zooming_;
  std::unique_ptr<TLineSeries> series_[6];
  QMetaObject::Connection row_connection_, reset_connection_;
};

}  // namespace nv::bramwell
