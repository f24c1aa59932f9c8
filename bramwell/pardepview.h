#pragma once
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;

namespace nv {

class TChart;
class TLineSeries;
class TPreviewOptionsForm;

}  // namespace nv

namespace nv::bramwell {

class TDBModule;

// How one fit parameter varies over the analyses listed in the main window:
// the values the parameter of the chosen name took in each analysis's models,
// plotted against the AnalysisID, with logarithmic axes on request and an
// export of the points as text.
class TParDepViewDlgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TParDepViewDlgForm(TDBModule& module, QWidget* parent = nullptr);
  ~TParDepViewDlgForm() override;

  // Lists the parameter names of the listed analyses (the rows of the analysis
  // table under its filter; the table's cursor does not move).
  void FillParameterList();
  void BuildChart();
  void ExportBtnClick();
  // Writes the chart's points to a text file; false when it could not be opened or written.
  bool ExportTo(const QString& path);
  void Options1Click();
  void ChartsPopupMenuPopup();

  // The analyses the list and the chart cover.
  const std::vector<qlonglong>& ListedAnalyses() const { return listed_; }

  QPushButton *CloseBtn, *ExportBtn, *HelpBtn;
  QGroupBox* ConfigGroupBox;
  QComboBox* FitParameterComboBox;
  TChart* ViewChart;
  TLineSeries* Series1;
  QMenu* ChartsPopupMenu;
  QAction *CustomizeChart, *Options1, *ExporttoASCIIfile1, *CopytoClipboard1, *SavetoBMPfile1, *Savesettings1,
      *Loadsettings1, *Resetsettings1;
  short XLogMode = 0;
  short YLogMode = 0;
  const QString SettingsSection = QStringLiteral("Brw ParDepVIDPreview settings");
  bool RightButtonDown = false;

  // Replaceable for tests: the save dialog (empty when cancelled), the options
  // dialog's modal run and the menu's pop-up.
  std::function<QString()> AskFileName;
  std::function<int(TPreviewOptionsForm&)> ExecuteOptionsDialog;
  std::function<void(const QPoint&)> PopupMenu;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDBModule& module_;
  std::unique_ptr<TLineSeries> series_;
  std::vector<qlonglong> listed_;
};

}  // namespace nv::bramwell
