/*
 * Plots one fitted parameter against the analysis ID in a dialog, with export, clipboard and chart
 * settings commands. FillParameterList collects the IDs of the listed analyses and the parameter
 * names found for them; BuildChart then queries the values of the chosen name for those IDs and
 * refills the single series. The list must therefore be filled before the dialog is shown, since
 * showing it builds the chart but does not fill the list. The options dialog, a new choice of
 * parameter and loaded settings all lead back to BuildChart, and the export reads its rows from
 * the series.
 */
#include "bramwell/pardepview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cmath>

#include "analysisdb/analysisbrowse.h"
#include "bramwell/axisformat.h"
#include "bramwell/dbmodule.h"
#include "bramwell/textfiles.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"
#include "ui/chartexport.h"
#include "ui/chartsettings.h"
#include "ui/previewoptions.h"
#include "ui/teechartconfigdlg.h"

namespace nv::bramwell {

namespace {

// Keeps the help topic as a dynamic property, so any QObject can carry one without a subclass.
void SetHelp(QObject* object, int context) { object->setProperty("HelpContext", context); }

const char* const kHelpFile = "AnalysisDB.hlp";

}  // namespace

// Builds the controls, the menu and the replaceable functions, and loads the stored chart settings
// last. The chart stays without points until the dialog is shown.
TParDepViewDlgForm::TParDepViewDlgForm(TDBModule& module, QWidget* parent)
    : QDialog(parent), module_(module) {
  setObjectName(QStringLiteral("ParDepViewDlgForm"));
  setWindowTitle(QStringLiteral("Fit parameter vs. analysis ID view"));
  SetHelp(this, 3900);
  setProperty("HelpFile", QString::fromLatin1(kHelpFile));
  resize(489, 390);

  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  SetHelp(CloseBtn, 3920);
  ExportBtn = new QPushButton(QStringLiteral("&Export"), this);
  ExportBtn->setObjectName(QStringLiteral("ExportBtn"));
  SetHelp(ExportBtn, 3850);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  SetHelp(HelpBtn, 3910);
  ConfigGroupBox = new QGroupBox(QStringLiteral("Options:"), this);
  ConfigGroupBox->setObjectName(QStringLiteral("ConfigGroupBox"));
  FitParameterComboBox = new QComboBox(ConfigGroupBox);
  FitParameterComboBox->setObjectName(QStringLiteral("FitParameterComboBox"));
  auto* label = new QLabel(QStringLiteral("&Fit parameter:"), ConfigGroupBox);
  label->setBuddy(FitParameterComboBox);
  auto* options = new QHBoxLayout(ConfigGroupBox);
  options->addWidget(label);
  options->addWidget(FitParameterComboBox, 1);

  ViewChart = new TChart(this);
  ViewChart->setObjectName(QStringLiteral("ViewChart"));
  ViewChart->SetLegendVisible(false);
  ViewChart->SetMargins(2, 2, 2, 2);
  ViewChart->BottomAxis().SetTitle(QStringLiteral("Analysis ID"));
  ViewChart->SetYLabelFormat("#0.###");
  ViewChart->SetBackColor(0x808080);
  ViewChart->SetFrameColor(0x808080);
  ViewChart->BottomAxis().SetGridColor(0xC0C0C0);
  ViewChart->LeftAxis().SetGridColor(0xC0C0C0);
  // Both value formats start as automatic, which lets BuildChart choose the axis label formats.
  // TagFlagsUsed marks Tag as holding these flags.
  ViewChart->Tag = ctXValuesFormatAuto | ctYValuesFormatAuto;
  ViewChart->TagFlagsUsed = true;
  // The form owns the series through series_; Series1 is a plain pointer to the same object and
  // must not be deleted.
  series_ = std::make_unique<TLineSeries>();
  Series1 = series_.get();
  Series1->SetTitle("Curve");
  Series1->SetSeriesColor(0x00FF00);
  Series1->SetPointerVisible(true);
  Series1->SetParentChart(ViewChart);
  Series1->SetActive(true);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(CloseBtn);
  buttons->addWidget(ExportBtn);
  buttons->addWidget(HelpBtn);
  buttons->addStretch(1);
  auto* left = new QVBoxLayout;
  left->addWidget(ConfigGroupBox);
  left->addWidget(ViewChart, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);

  ChartsPopupMenu = new QMenu(this);
  ChartsPopupMenu->setObjectName(QStringLiteral("ChartsPopupMenu"));
  // Takes the member pointer by reference, so one call both creates the action and stores it in
  // its field.
  const auto item = [this](QAction*& a, const char* name, const char* caption) {
    a = ChartsPopupMenu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
  };
  item(CustomizeChart, "CustomizeChart", "Customize Chart...");
  item(Options1, "Options1", "Preview Options...");
  ChartsPopupMenu->addSeparator();
  item(ExporttoASCIIfile1, "ExporttoASCIIfile1", "Export to ASCII file");
  item(CopytoClipboard1, "CopytoClipboard1", "Copy to Clipboard");
  item(SavetoBMPfile1, "SavetoBMPfile1", "Save to BMP file");
  ChartsPopupMenu->addSeparator();
  item(Savesettings1, "Savesettings1", "Save settings");
  item(Loadsettings1, "Loadsettings1", "Load settings");
  item(Resetsettings1, "Resetsettings1", "Reset settings");
  // The Window, Curves, Axes and Labels pages with the automatic value-format options.
  connect(CustomizeChart, &QAction::triggered, this, [this] { ConfigureChart(ViewChart, 0x1F, this); });
  // The enabled states are worked out each time the menu opens, because the points and the stored
  // settings can change in between.
  connect(ChartsPopupMenu, &QMenu::aboutToShow, this, &TParDepViewDlgForm::ChartsPopupMenuPopup);
  connect(Options1, &QAction::triggered, this, &TParDepViewDlgForm::Options1Click);
  connect(ExporttoASCIIfile1, &QAction::triggered, this, [this] { ExportChartData(ViewChart, this); });
  connect(CopytoClipboard1, &QAction::triggered, this, [this] { ViewChart->CopyToClipboardBitmap(); });
  connect(SavetoBMPfile1, &QAction::triggered, this, [this] { SaveChartAsBitmap(ViewChart, this); });
  connect(Savesettings1, &QAction::triggered, this,
          [this] { SaveChartSettings(*ViewChart, kChartSettingsKey, SettingsSection); });
  // The chart is built again after loading, so that the limits, and the label formats where they
  // are automatic, fit the current points.
  connect(Loadsettings1, &QAction::triggered, this, [this] {
    LoadChartSettings(*ViewChart, ChartSettingsCache(), kChartSettingsKey, SettingsSection);
    BuildChart();
  });
  connect(Resetsettings1, &QAction::triggered, this,
          [this] { ResetChartSettings(kChartSettingsKey, SettingsSection); });

  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ExportBtn, &QPushButton::clicked, this, &TParDepViewDlgForm::ExportBtnClick);
  // Opens the topic of the whole dialog, 3900, rather than the button's own 3910.
  connect(HelpBtn, &QPushButton::clicked, this, [] { Host().ShowHelp(kHelpFile, 3900); });
  // Before the dialog is visible a change of index needs no chart, as showEvent builds it anyway.
  connect(FitParameterComboBox, &QComboBox::currentIndexChanged, this, [this] {
    if (isVisible()) BuildChart();
  });

  // A right click opens the menu only if the chart was not scrolled between press and release. The
  // press sets the flag, a scroll clears it, and the release needs it still set, so dragging with
  // the right button does not end in a menu.
  ViewChart->OnMouseDown = [this](QMouseEvent* e) {
    if (e->button() == Qt::RightButton) RightButtonDown = true;
  };
  ViewChart->OnScroll = [this] { RightButtonDown = false; };
  ViewChart->OnMouseUp = [this](QMouseEvent* e) {
    if (e->button() != Qt::RightButton || !RightButtonDown) return;
    RightButtonDown = false;
    PopupMenu(e->globalPosition().toPoint());
  };
  // These steps are held in function members, so that the menu, the options dialog and the file
  // question can be replaced without showing a window.
  PopupMenu = [this](const QPoint& at) { ChartsPopupMenu->popup(at); };
  ExecuteOptionsDialog = [](TPreviewOptionsForm& d) { return d.exec(); };
  // Returns an empty string when the user cancels, which ExportBtnClick takes as no export. A name
  // typed without an extension gets the default one, so "run" becomes "run.txt".
  AskFileName = [this] {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")});
    dialog.selectFile(QStringLiteral("data.txt"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
  };

  // Runs after the defaults above are set, so stored settings replace them and not the other way
  // round.
  LoadChartSettings(*ViewChart, ChartSettingsCache(), kChartSettingsKey, SettingsSection);
}

// Releases the series while ViewChart still exists; the chart is a child widget and is deleted
// later, by the base class destructor.
TParDepViewDlgForm::~TParDepViewDlgForm() { series_.reset(); }

void TParDepViewDlgForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres the dialog by its own middle. At 489 by 390 that middle is (244, 194), so on a free
  // area of 1920 by 1040 starting at the origin, whose centre is (959, 519), the dialog moves to
  // (715, 325).
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  BuildChart();
}

// Fills both the combo box and listed_, the IDs that BuildChart queries. If the analysis table is
// closed or empty, listed_ stays empty. Signals are blocked meanwhile, so that clearing and adding
// items does not build the chart from a half-filled list.
void TParDepViewDlgForm::FillParameterList() {
  FitParameterComboBox->blockSignals(true);
  FitParameterComboBox->clear();
  listed_.clear();
  // The rows of the analysis table as listed, read without moving its cursor.
  TDataSet* analyses = module_.tbExperims;
  if (analyses->Active() && !analyses->IsEmpty()) {
    const int field = analyses->FieldByName(QStringLiteral("AnalysisID"))->Index();
    for (int row = 0; row < analyses->RecordCount(); ++row)
      listed_.push_back(analyses->ValueAt(row, field).toLongLong());
  }
  QStringList names = FittedParameterNames(*module_.CurrentDatabase, listed_);
  names.sort();
  FitParameterComboBox->addItems(names);
  TDataSet* parameters = module_.ModParsQuery;
  const QString current = parameters->Active() && !parameters->IsEmpty()
                              ? parameters->FieldByName(QStringLiteral("Name"))->AsString()
                              : QString();
  // Preselects the parameter current in the main window's parameter query. If it is not among the
  // names the first one is taken, and with no names at all the index is -1.
  const int index = FitParameterComboBox->findText(current);
  FitParameterComboBox->setCurrentIndex(index >= 0 ? index : (names.isEmpty() ? -1 : 0));
  FitParameterComboBox->blockSignals(false);
  // Without a parameter there is nothing to plot or write, so the export button follows the state
  // of the combo box.
  FitParameterComboBox->setEnabled(FitParameterComboBox->count() > 0);
  ExportBtn->setEnabled(FitParameterComboBox->isEnabled());
}

void TParDepViewDlgForm::BuildChart() {
  const QString name = FitParameterComboBox->currentText();
  Series1->Clear();
  const std::vector<TFittedValue> values = FittedParameterValues(*module_.CurrentDatabase, listed_, name);
  const double firstId = values.empty() ? 0 : static_cast<double>(values.front().analysisId);
  const double firstValue = values.empty() ? 0 : values.front().value;
  // Stays true only while every point has the ID and the value of the first, as with a single
  // point. It is also true for no points, but firstValue is then 0 and the axis stays automatic.
  bool alike = true;
  for (const TFittedValue& fitted : values) {
    const double id = static_cast<double>(fitted.analysisId);
    const double value = fitted.value;
    alike = alike && id == firstId && value == firstValue;
    // In log mode the logarithm itself is plotted on a linear axis: analysis 100 lies at x = 2.
    const double x = XLogMode ? std::log10(static_cast<double>(static_cast<long long>(id)))
                              : static_cast<double>(static_cast<long long>(id));
    // A value of 1000 is plotted at 3. Zero and negative values have no logarithm and are entered
    // as 0.
    const double y = YLogMode ? (value > 0 ? std::log10(value) : 0) : value;
    Series1->AddXY(x, y);
  }
  Series1->RefreshSeries();
  TChartAxis& left = ViewChart->LeftAxis();
  // A lone point has no spread to scale by, so a large value gets one per cent of room on either
  // side. For 2000 the limits are 1980 and 2020 with an increment of 40.
  if (alike && firstValue > 1000) {
    left.SetMinMax(0.99 * firstValue, 1.01 * firstValue);
    left.SetIncrement(0.02 * firstValue);
  } else {
    // Undoes fixed limits that an earlier parameter may have left on the axis.
    left.SetAutomatic(true);
    left.SetIncrement(0);
  }
  // Label formats are replaced only where the automatic flag is set, so a format fixed in the
  // chart settings survives a rebuild.
  if (XValuesFormatAuto(*ViewChart)) ViewChart->SetXLabelFormat("#\u00A0##0");
  // Plain numbers where they stay short: a value of 2500 reads "2,500", not "2.5E+3".
  if (YValuesFormatAuto(*ViewChart))
    ViewChart->SetYLabelFormat(AxisValueFormat(Series1->Count() > 0 ? Series1->MaxYValue() : 0));
  ViewChart->replot();
}

// Writes a heading and one tab-separated row per point. The numbers come from Series1, so the file
// holds the coordinates as plotted. False means that the file could not be opened, which is also
// shown to the user, or that closing it failed.
bool TParDepViewDlgForm::ExportTo(const QString& path) {
  OFile file(path.toStdString());
  if (!file.IsOpen()) {
    Host().MessageBox("Cannot open the file: \" " + path.toStdString() + " \"!", windowTitle().toStdString(),
                      mkWarning, true);
    return false;
  }
  file.WriteText("Analysis ID:").WriteChar('\t');
  file.WriteText("Fit parameter (" + FitParameterComboBox->currentText().toStdString() + ") value:")
      .WriteChar('\n');
  for (int i = 0; i < Series1->Count(); ++i)
    file.WriteNumber(Series1->XValues()[static_cast<std::size_t>(i)])
        .WriteChar('\t')
        .WriteNumber(Series1->YValues()[static_cast<std::size_t>(i)])
        .WriteChar('\t')
        .WriteChar('\n');
  return file.Close();
}

void TParDepViewDlgForm::ExportBtnClick() {
  const QString path = AskFileName ? AskFileName() : QString();
  if (path.isEmpty()) return;
  ExportTo(path);
}

void TParDepViewDlgForm::Options1Click() {
  // With no points the dialog is skipped, in step with the menu item, which is disabled in that
  // case.
  if (Series1->Count() > 0) {
    TPreviewOptionsForm dialog(this);
    dialog.XRadioGroup->setVisible(true);
    dialog.YRadioGroup->setVisible(true);
    dialog.ShowAutoOption(false);
    dialog.SetXAxisLogMode(XLogMode);
    dialog.SetYAxisLogMode(YLogMode);
    if (ExecuteOptionsDialog(dialog) == QDialog::Accepted) {
      // Any nonzero choice is stored as 1. The modes change only on OK, and the chart is rebuilt
      // at once because they alter the coordinates of the points.
      XLogMode = static_cast<short>(dialog.GetXAxisLogMode() != 0);
      YLogMode = static_cast<short>(dialog.GetYAxisLogMode() != 0);
      BuildChart();
    }
  }
  ViewChart->CancelMouse = true;
}

void TParDepViewDlgForm::ChartsPopupMenuPopup() {
  Options1->setEnabled(Series1->Count() > 0);
  // Loading and resetting make sense only when this view's section exists below the chart settings
  // key, so both items depend on that one test.
  const bool stored =
      RegKeyExists(TRegRoot::CurrentUser, kChartSettingsKey + QLatin1Char('\\') + SettingsSection);
  Loadsettings1->setEnabled(stored);
  Resetsettings1->setEnabled(stored);
}

}  // namespace nv::bramwell
