/*
 * Shows a chart in a modeless dialog and redraws it as the current record of a data source
 * changes. While the window is active, the row signals of the data set lead through DataChanged to
 * the virtual Refresh; losing activation drops these connections, and regaining it makes them anew
 * and redraws. The axis modes, the auto flag and the registry place are shared state: the options
 * dialog and the load command change the modes and then call Refresh. The derived form draws the
 * curve of the current observation record.
 */
#include "halyard/previewform.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "dbcomponents/datasource.h"
#include "dbcomponents/dbnavigator.h"
#include "halyard/dbmodule.h"
#include "halyard/halyardnames.h"
#include "syslib/curvememo.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"
#include "ui/chartexport.h"
#include "ui/chartsettings.h"
#include "ui/previewoptions.h"
#include "ui/teechartconfigdlg.h"

namespace nv::halyard {

namespace {

void Name(QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); }

QAction* Item(QMenu* menu, const char* name, const char* caption) {
  QAction* action = menu->addAction(QLatin1String(caption));
  Name(action, name);
  return action;
}

// Key "A\B" and section "C" give "A\B\C". An empty section would leave a trailing backslash, so
// the click handlers and ReadPreviewOptions return before such a path is used.
QString SettingsPath(const QString& key, const QString& section) { return key + QLatin1Char('\\') + section; }

}  // namespace

TPreviewDBForm::TPreviewDBForm(QWidget* owner) : QDialog(owner) {
  Name(this, "PreviewDBForm");
  setWindowTitle(QStringLiteral("Preview"));
  setProperty("HelpContext", 700);
  setModal(false);

  Chart1 = new TChart(this);
  Name(Chart1, "Chart1");
  Chart1->Tag = 3;
  Chart1->TagFlagsUsed = true;
  Chart1->SetColor(0x808080);
  Chart1->SetBackColor(0xFFFFFF);
  Chart1->BottomAxis().SetGridColor(0xC0C0C0);
  Chart1->LeftAxis().SetGridColor(0xC0C0C0);
  Chart1->SetTitleLines({QString()});
  Chart1->SetLegendVisible(false);
  // The form owns the series, while the chart is a Qt child. Members are destroyed before the base
  // class deletes its children, so the series goes while its chart still exists.
  Series1 = std::make_unique<TLineSeries>();
  Series1->SetParentChart(Chart1);
  Series1->SetPointerVisible(false);
  Series1->SetSeriesColor(0x00FF00);
  Series1->SetActive(true);

  BottomPanel = new QWidget(this);
  auto* bottom = new QHBoxLayout(BottomPanel);
  bottom->setContentsMargins(4, 2, 4, 2);
  DBNavigator1 = new TDBNavigator(BottomPanel);
  Name(DBNavigator1, "DBNavigator1");
  DBNavigator1->SetVisibleButtons(
      {TNavigateBtn::First, TNavigateBtn::Prior, TNavigateBtn::Next, TNavigateBtn::Last});
  DBNavigator1->setProperty("HelpContext", 740);
  Button1 = new QPushButton(QStringLiteral("Close"), BottomPanel);
  Name(Button1, "Button1");
  // Push buttons in a QDialog are auto-default, so without this Enter could press Close and shut
  // the preview.
  Button1->setAutoDefault(false);
  bottom->addStretch();
  bottom->addWidget(DBNavigator1);
  bottom->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Chart1, 1);
  layout->addWidget(BottomPanel);

  ChartsPopupMenu = new QMenu(this);
  Name(ChartsPopupMenu, "ChartsPopupMenu");
  CustomizeChart = Item(ChartsPopupMenu, "CustomizeChart", "Customize Chart...");
  Options1 = Item(ChartsPopupMenu, "Options1", "Preview Options...");
  Options1->setProperty("HelpContext", 55);
  ChartsPopupMenu->addSeparator();
  ExporttoASCIIfile1 = Item(ChartsPopupMenu, "ExporttoASCIIfile1", "Export to ASCII file");
  CopytoClipboard1 = Item(ChartsPopupMenu, "CopytoClipboard1", "Copy to Clipboard");
  SavetoBMPfile1 = Item(ChartsPopupMenu, "SavetoBMPfile1", "Save to BMP file");
  RegSeparator = ChartsPopupMenu->addSeparator();
  Name(RegSeparator, "RegSeparator");
  SaveSettings = Item(ChartsPopupMenu, "SaveSettings", "Save settings");
  SaveSettings->setStatusTip(QStringLiteral("Save settings as default"));
  LoadSettings = Item(ChartsPopupMenu, "LoadSettings", "Load settings");
  ResetSettings = Item(ChartsPopupMenu, "ResetSettings", "Reset settings");
  ResetSettings->setStatusTip(QStringLiteral("Reset to factory settings"));
  // Hidden until OfferSettings names a registry place; without one these commands have nowhere to
  // read or write.
  for (QAction* a : {RegSeparator, SaveSettings, LoadSettings, ResetSettings}) a->setVisible(false);
  connect(ChartsPopupMenu, &QMenu::aboutToShow, this, [this] { ChartsPopupMenuPopup(); });
  // All pages with the automatic format and title options.
  connect(CustomizeChart, &QAction::triggered, this, [this] { ConfigureChart(Chart1, 0x3F, this); });
  connect(Options1, &QAction::triggered, this, [this] { ShowOptions(); });
  connect(ExporttoASCIIfile1, &QAction::triggered, this, [this] { ExportChartData(Chart1, this); });
  connect(CopytoClipboard1, &QAction::triggered, this, [this] { Chart1->CopyToClipboardBitmap(); });
  connect(SavetoBMPfile1, &QAction::triggered, this, [this] { SaveChartAsBitmap(Chart1, this); });
  connect(SaveSettings, &QAction::triggered, this, [this] { SaveSettingsClick(); });
  connect(LoadSettings, &QAction::triggered, this, [this] { LoadSettingsClick(); });
  connect(ResetSettings, &QAction::triggered, this, [this] { ResetSettingsClick(); });

  // The pop-up menu: right button down, no scroll, right button up.
  Chart1->OnMouseDown = [this](QMouseEvent* e) {
    if (e->button() == Qt::RightButton) RightButtonDown = true;
  };
  // A right drag scrolls the chart. Clearing the flag here keeps the release at the end of the
  // drag from opening the menu.
  Chart1->OnScroll = [this] { RightButtonDown = false; };
  Chart1->OnMouseUp = [this](QMouseEvent* e) {
    if (e->button() != Qt::RightButton || !RightButtonDown) return;
    RightButtonDown = false;
    ChartsPopupMenu->popup(e->globalPosition().toPoint());
  };
  connect(Chart1, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) { ShowOptions(); });

  resize(560, 420);
  // Centres the window: for a free area of 1920 x 1080 at the origin the centres are (959, 539)
  // and (279, 209), so the corner goes to (680, 330).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// Drops the data set connections while handlers_ still exists. The derived part is already gone
// here, so a late signal would find only the base Refresh.
TPreviewDBForm::~TPreviewDBForm() { FormDeactivate(); }

// Connects no data set signals itself. They are made at the next FormActivate, so set the source
// before the window becomes active.
void TPreviewDBForm::SetDataSource(TDataSource* source) {
  source_ = source;
  DBNavigator1->SetDataSource(source);
}

void TPreviewDBForm::OfferSettings(const QString& key, const QString& section) {
  SettingsKey = key;
  SettingsSection = section;
  for (QAction* a : {RegSeparator, SaveSettings, LoadSettings, ResetSettings}) a->setVisible(true);
}

// Qt sends the same event for gaining and losing activation, so isActiveWindow decides. A dialog
// opened from here takes the activation too, and closing it leads to FormActivate and a redraw.
void TPreviewDBForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (isActiveWindow())
    FormActivate();
  else
    FormDeactivate();
}

// Drops old connections first, or a repeated activation would redraw several times per change.
// Refresh runs even without a source, since signals report only later changes.
void TPreviewDBForm::FormActivate() {
  FormDeactivate();
  if (source_ && source_->DataSet()) {
    TDataSet* d = source_->DataSet();
    handlers_ << connect(d, &TDataSet::CurrentRowChanged, this, [this] { DataChanged(); });
    handlers_ << connect(d, &TDataSet::RowsReset, this, [this] { DataChanged(); });
  }
  Refresh();
}

void TPreviewDBForm::FormDeactivate() {
  for (const auto& c : handlers_) disconnect(c);
  handlers_.clear();
}

// Copies the modes into the dialog and back only on Accepted, so Cancel leaves them as they were.
// A chart without points opens nothing. The radio groups are found by object name.
void TPreviewDBForm::ShowOptions() {
  if (Chart1->SeriesCount() == 0 || Chart1->Series(0)->Count() == 0) return;
  TPreviewOptionsForm form(this);
  if (auto* x = form.findChild<QWidget*>(QStringLiteral("XRadioGroup"))) x->setVisible(ShowXOptions);
  if (auto* y = form.findChild<QWidget*>(QStringLiteral("YRadioGroup"))) y->setVisible(ShowYOptions);
  form.SetXAxisCaptions(XOptionCaptions);
  form.SetYAxisCaptions(YOptionCaptions);
  form.ShowAutoOption(ShowAutoOption);
  form.SetXAxisLogMode(XAxisLogMode);
  form.SetYAxisLogMode(YAxisLogMode);
  form.SetAutoMode(XYAutoMode);
  if (form.exec() == QDialog::Accepted) {
    XAxisLogMode = form.GetXAxisLogMode();
    YAxisLogMode = form.GetYAxisLogMode();
    XYAutoMode = form.GetAutoMode();
    Refresh();
  }
  // The double click that opened the dialog starts no zoom.
  Chart1->CancelMouse = true;
}

void TPreviewDBForm::ChartsPopupMenuPopup() {
  Options1->setEnabled(Series1->Count() > 0);
  // Checked at each opening of the menu, because SaveSettingsClick may have created the key since
  // the last one.
  const bool stored = !SettingsKey.isEmpty() &&
                      RegKeyExists(TRegRoot::CurrentUser, SettingsPath(SettingsKey, SettingsSection));
  LoadSettings->setEnabled(stored);
  ResetSettings->setEnabled(stored);
}

// Writes numbers as decimal text and the flag as "1" or "0", the form that ReadPreviewOptions
// parses.
void TPreviewDBForm::WritePreviewOptions() {
  const QString key = SettingsPath(SettingsKey, SettingsSection);
  WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("XAxisLogMode"), QString::number(XAxisLogMode));
  WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("YAxisLogMode"), QString::number(YAxisLogMode));
  WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("XYAutoMode"),
                 XYAutoMode ? QStringLiteral("1") : QStringLiteral("0"));
}

void TPreviewDBForm::ReadPreviewOptions() {
  const QString key = SettingsPath(SettingsKey, SettingsSection);
  if (SettingsSection.isEmpty() || !RegKeyExists(TRegRoot::CurrentUser, key)) return;
  // The current value is both the fallback passed to the registry read and the result when parsing
  // fails: with mode 1 set, a stored "abc" leaves 1.
  const auto number = [&](const char* name, int current) {
    bool ok = false;
    const int v =
        ReadRegString(TRegRoot::CurrentUser, key, QLatin1String(name), QString::number(current)).toInt(&ok);
    return ok ? v : current;
  };
  XAxisLogMode = number("XAxisLogMode", XAxisLogMode);
  YAxisLogMode = number("YAxisLogMode", YAxisLogMode);
  XYAutoMode = number("XYAutoMode", XYAutoMode ? 1 : 0) != 0;
}

void TPreviewDBForm::SaveSettingsClick() {
  if (SettingsSection.isEmpty()) return;
  SaveChartSettings(*Chart1, SettingsKey, SettingsSection);
  WritePreviewOptions();
}

// Refresh comes last, because titles, points and label formats are worked out from the modes just
// read.
void TPreviewDBForm::LoadSettingsClick() {
  if (SettingsSection.isEmpty()) return;
  LoadChartSettings(*Chart1, ChartSettingsCache(), SettingsKey, SettingsSection);
  ReadPreviewOptions();
  Refresh();
}

void TPreviewDBForm::ResetSettingsClick() {
  if (SettingsSection.isEmpty()) return;
  // Deletes the whole section, the stored preview options with it, and says
  // that the values in memory stay until the program starts again.
  ResetChartSettings(SettingsKey, SettingsSection);
}

TPreviewDataForm::TPreviewDataForm(TDBModule& module, QWidget* owner)
    : TPreviewDBForm(owner), module_(module) {
  Name(this, "PreviewDataForm");
  Chart1->Tag = 15;
  HelpBtn = new QPushButton(QStringLiteral("&Help"), BottomPanel);
  Name(HelpBtn, "HelpBtn");
  HelpBtn->setAutoDefault(false);
  connect(HelpBtn, &QPushButton::clicked, this, [] { Host().ShowHelp("Halyard.hlp", 700); });
  TypeLabel = new QLabel(BottomPanel);
  Name(TypeLabel, "TypeLabel");
  TypeLabel->setMinimumWidth(160);
  // The cast relies on the base constructor having given BottomPanel a QHBoxLayout. Index 0 puts
  // the label left of the stretch, and Help lands after Close.
  auto* bottom = static_cast<QHBoxLayout*>(BottomPanel->layout());
  bottom->insertWidget(0, TypeLabel);
  bottom->addWidget(HelpBtn);

  // The order of the lines matters: Refresh plots channel numbers for mode 0 and times for mode 1.
  XOptionCaptions = QStringLiteral("Channels\nTime");
  SetDataSource(module_.SourceObservations);
  // Must precede the two loads below, which read SettingsKey and SettingsSection. Nothing is drawn
  // yet; that waits for activation.
  OfferSettings(QLatin1String(HalyardRegistryKey), QStringLiteral("Hly Preview Settings"));
  LoadChartSettings(*Chart1, ChartSettingsCache(), SettingsKey, SettingsSection);
  ReadPreviewOptions();
  ExporttoASCIIfile1->setVisible(false);
}

// Empties the series first, so the early returns for a missing or unreadable memo leave a blank
// chart and not the previous record's curve. The window title, type label and automatic axis
// titles are updated before those returns.
void TPreviewDataForm::Refresh() {
  Chart1->UndoZoom();
  Series1->Clear();
  TDataSet* files = module_.Observations;
  TDataSet* dataSets = module_.ShownDataSet();
  // Gives an empty string for a null, closed or empty data set, so a field is read only when there
  // is a current record.
  const auto text = [](TDataSet* d, const char* field) {
    return d && d->Active() && !d->IsEmpty() ? d->FieldByName(QLatin1String(field))->AsString() : QString();
  };
  setWindowTitle(QStringLiteral("Preview ") + text(dataSets, "Name") + QStringLiteral(": ") +
                 text(files, "FileName"));
  TypeLabel->setText(text(files, "Type") + QStringLiteral(", ") + text(files, "Polarization"));
  const QString xTitle = XAxisLogMode != 0 ? QStringLiteral("Time") : QStringLiteral("Channels");
  const QString yTitle = YAxisLogMode != 0 ? QStringLiteral("log(Intensity)") : QStringLiteral("Intensity");
  if (XTitleAuto(*Chart1)) Chart1->BottomAxis().SetTitle(xTitle);
  if (YTitleAuto(*Chart1)) Chart1->LeftAxis().SetTitle(yTitle);
  const QString memo = text(files, "File");
  if (memo.isEmpty()) return;
  std::vector<double> values;
  try {
    values = ReadCurveMemo(memo.toStdString());
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "", mkError, false);
    return;
  }
  const double step = dataSets && dataSets->Active() && !dataSets->IsEmpty()
                          ? dataSets->FieldByName(QStringLiteral("TimeStep"))->AsFloat()
                          : 0.0;
  double maxX = 0, maxY = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // With a step of 0.5, point 4 lies at x = 2 in time mode and at x = 4 in channel mode.
    const double x = XAxisLogMode == 1 ? static_cast<double>(k) * step : static_cast<double>(k);
    const double v = values[k];
    // The logarithm exists only for positive values: 1000 is drawn at 3, while 0 and negative
    // counts are drawn at 0, level with a value of 1.
    const double y = YAxisLogMode != 0 ? (v > 0 ? std::log10(v) : 0.0) : v;
    Series1->AddXY(x, y);
    // The first point seeds both maxima, so a curve of -3 and -1 gives maxY = -1 and not the
    // initial 0.
    if (k == 0 || x > maxX) maxX = x;
    if (k == 0 || y > maxY) maxY = y;
  }
  Series1->RefreshSeries();
  Chart1->SetXLabelFormat(XAxisLogMode == 1 && XValuesFormatAuto(*Chart1) ? MakeFloatFormat(-3, maxX)
                                                                          : std::string());
  // The choice uses plotted values: a peak of 1500 gets the fixed format, one of 0.004 the float
  // format. In log mode a peak of 1000 counts as 3.
  if (YValuesFormatAuto(*Chart1))
    Chart1->SetYLabelFormat(maxY < 0.005 || maxY > 10000000 ? MakeFloatFormat(-3, maxY) : "#,##0.###");
  Series1->Repaint();
}

}  // namespace nv::halyard
