/*
 * Shows the anisotropy computed from two data sets as three stacked charts: decays, residuals and
 * autocorrelation. SetExperiment fills both combo boxes with the sets that can form a pair;
 * showing the dialog or choosing another set rebuilds the curves with BuildCurves and then fits
 * the axes with AlignAxes, always in that order, since the ranges come from the new points. One
 * context menu serves the three charts and acts on the chart remembered at the right click. The
 * export writes what the series hold, so it matches the charts.
 */
#include "corvina/anisotropyview.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "engine/anisotropy.h"
#include "corvina/startup.h"
#include "corvina/textexport.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "syslib/files.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "ui/chartadapter.h"
#include "ui/chartsettings.h"
#include "ui/formplacement.h"
#include "ui/teechartconfigdlg.h"
#include "ui/linkedcharts.h"

namespace nv {

// Fills both lists with the same names in the same order, so an index in either list is also an
// index into candidates. The caller must keep that vector unchanged as long as the lists are in
// use. With fewer than two candidates both lists are disabled and the result is false.
bool FillAnisotropyPairLists(TExperiment* experiment, QComboBox* list1, QComboBox* list2,
                             std::vector<TFluorDataSet*>& candidates) {
  list1->clear();
  list2->clear();
  candidates = AnisotropyPairCandidates(experiment);
  for (TFluorDataSet* set : candidates) {
    list1->addItem(QString::fromStdString(set->Name));
    list2->addItem(QString::fromStdString(set->Name));
  }
  const bool enough = candidates.size() >= 2;
  if (enough) {
    // Starts with two different sets, the first and the second.
    list1->setCurrentIndex(0);
    list2->setCurrentIndex(1);
  }
  // The enabled state also carries information: BuildCurves reads it to learn whether there is a
  // pair at all.
  list1->setEnabled(enough);
  list2->setEnabled(enough);
  return enough;
}

namespace {

const QString kPlacementSection = QStringLiteral("AnisotropyViewWindow");

TChart* ViewChart(const char* name, int help) {
  auto* chart = new TChart;
  chart->setObjectName(name);
  chart->setProperty("HelpContext", help);
  chart->SetLegendVisible(false);
  chart->SetBackColor(0xFFFFFF);
  // The form computes the vertical ranges itself in AlignAxes, so the chart must not choose its
  // own.
  chart->LeftAxis().SetAutomatic(false);
  return chart;
}

// Adding the chart to the layout makes the box its parent; the box in turn gets its parent when it
// is put into the splitter.
QGroupBox* Group(const char* name, const QString& caption, QWidget* content) {
  auto* box = new QGroupBox(caption);
  box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(content);
  // A minimum of one pixel lets the splitter handles squeeze a chart freely.
  content->setMinimumSize(1, 1);
  return box;
}

// The caller owns the series, and the chart only refers to it. That is why the form's destructor
// drops the series itself.
std::unique_ptr<TLineSeries> Series(TChart* chart, TColor color) {
  auto series = std::make_unique<TLineSeries>();
  series->SetSeriesColor(color);
  series->SetActive(true);
  series->SetParentChart(chart);
  return series;
}

}  // namespace

// The order of the later steps matters. The series need their charts, the menu hooks need the
// charts too, and stored placement and chart settings come last so that they override the sizes
// and looks set here.
TAnisotropyViewDlgForm::TAnisotropyViewDlgForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AnisotropyViewDlgForm");
  setWindowTitle("Anisotropy view");
  setProperty("HelpContext", 6100);
  resize(589, 494);
  auto* outer = new QHBoxLayout(this);
  auto* main = new QWidget(this);
  main->setObjectName("MainPanel");
  auto* mainLayout = new QVBoxLayout(main);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  auto* config = new QGroupBox("Options:", main);
  config->setObjectName("ConfigGroupBox");
  config->setProperty("HelpContext", 6110);
  auto* configLayout = new QHBoxLayout(config);
  DataSet1ComboBox = new QComboBox(config);
  DataSet1ComboBox->setObjectName("DataSet1ComboBox");
  DataSet2ComboBox = new QComboBox(config);
  DataSet2ComboBox->setObjectName("DataSet2ComboBox");
  for (QComboBox* box : {DataSet1ComboBox, DataSet2ComboBox}) box->setProperty("HelpContext", 6110);
  GFactorValueLabel = new QLabel(config);
  GFactorValueLabel->setObjectName("GFactorValueLabel");
  configLayout->addWidget(new QLabel("Data set 1:", config));
  configLayout->addWidget(DataSet1ComboBox, 1);
  configLayout->addWidget(new QLabel("Data set 2:", config));
  configLayout->addWidget(DataSet2ComboBox, 1);
  configLayout->addWidget(new QLabel("Sample G-factor:", config));
  configLayout->addWidget(GFactorValueLabel, 1);
  mainLayout->addWidget(config);
  AnisotropyViewChart = ViewChart("AnisotropyViewChart", 6120);
  AnisotropyViewChart->SetYLabelFormat("#0.###");
  ResidualsViewChart = ViewChart("ResidualsViewChart", 6130);
  CorrelationViewChart = ViewChart("CorrelationViewChart", 6140);
  auto* splitter = new QSplitter(Qt::Vertical, main);
  splitter->setHandleWidth(3);
  splitter->addWidget(Group("AnisotropyGroupBox", "Anisotropy decays:", AnisotropyViewChart));
  splitter->addWidget(Group("ResidualsGroupBox", "Residuals:", ResidualsViewChart));
  splitter->addWidget(Group("CorrelationGroupBox", "Autocorrelation:", CorrelationViewChart));
  // Only the decay chart has a stretch factor, so extra height goes to it while the two lower
  // charts keep theirs.
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({300, 95, 95});
  mainLayout->addWidget(splitter, 1);
  outer->addWidget(main, 1);
  auto* buttons = new QVBoxLayout;
  CancelBtn = new QPushButton("&Close", this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setProperty("HelpContext", 6150);
  ExportBtn = new QPushButton("&Export", this);
  ExportBtn->setObjectName("ExportBtn");
  ExportBtn->setProperty("HelpContext", 6160);
  HelpBtn = new QPushButton("&Help", this);
  HelpBtn->setObjectName("HelpBtn");
  HelpBtn->setProperty("HelpContext", 6170);
  for (QPushButton* b : {CancelBtn, ExportBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch();
  outer->addLayout(buttons);

  // Colours have red in the lowest byte: the experimental curve is green, the theoretical one red
  // (0x0000FF), the residuals magenta and the autocorrelation yellow (0x00FFFF).
  ExDecaysSeries = Series(AnisotropyViewChart, 0x00FF00);
  ThDecaysSeries = Series(AnisotropyViewChart, 0x0000FF);
  ResidualsSeries = Series(ResidualsViewChart, 0xFF00FF);
  CorrelationSeries = Series(CorrelationViewChart, 0x00FFFF);
  Link = std::make_unique<TLinkedCharts>(
      std::vector<TChart*>{AnisotropyViewChart, ResidualsViewChart, CorrelationViewChart});
  // After a zoom is undone the ranges and label widths are worked out again, because the left axes
  // are not automatic.
  Link->AfterUndoZoom = [this] { AlignAxes(); };

  // A scroll means the right button was used to drag, not to click. Clearing the flag keeps
  // ChartMouseUp from opening the menu when the button is released.
  Link->AfterScroll = [this](TChart*) { RightButtonDown = false; };
  BuildChartMenu();
  RestoreFormPlacement(this, kProgramKey, kPlacementSection);
  // The designed settings are cached before any stored ones are loaded.
  CacheDefaultChartSettings();
  for (TChart* c : {AnisotropyViewChart, ResidualsViewChart, CorrelationViewChart})
    LoadChartSettings(*c, ChartSettingsCache(), kChartSettingsKey, ChartSettingsSection(c));

  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ExportBtn, &QPushButton::clicked, this, &TAnisotropyViewDlgForm::ExportBtnClick);
  connect(HelpBtn, &QPushButton::clicked, this, [] { Host().ShowHelp("Corvina.hlp", 6100); });
  // The activated signal comes only from a choice by the user, so filling the lists in code does
  // not rebuild the curves.
  for (QComboBox* box : {DataSet1ComboBox, DataSet2ComboBox})
    connect(box, &QComboBox::activated, this, [this] {
      BuildCurves();
      AlignAxes();
    });
}

TAnisotropyViewDlgForm::~TAnisotropyViewDlgForm() {
  // The placement is saved first, while the form is still whole.
  SaveFormPlacement(this, kProgramKey, kPlacementSection);
  // The series leave their charts before the charts go.
  Link.reset();
  ExDecaysSeries.reset();
  ThDecaysSeries.reset();
  ResidualsSeries.reset();
  CorrelationSeries.reset();
}

// Builds the single menu that the three charts share. The items know nothing of the chart they
// were opened on; their handlers take it from ChartMenuPopupComponent.
void TAnisotropyViewDlgForm::BuildChartMenu() {
  ChartMenu = new QMenu(this);
  ChartMenu->setObjectName("ChartMenu");
  ChartMenu->setProperty("HelpContext", 3700);
  // Creates one item; the hint goes to the status tip, and the action is returned so that it can
  // be connected below.
  auto item = [this](const char* name, const QString& caption, const QString& hint) {
    QAction* action = ChartMenu->addAction(caption);
    action->setObjectName(name);
    action->setStatusTip(hint);
    return action;
  };
  PlaneDefaultViewItem = item("PlaneDefaultViewItem", "Default view", "Set a default view");
  ChartMenu->addSeparator();
  PlaneSaveItem = item("PlaneSaveItem", "Save graph...", "Save graph to BMP file");
  PlaneCopyToClipBoardItem =
      item("PlaneCopyToClipBoardItem", "Copy graph to Clipboard", "Copy graph to Clipboard");
  ChartMenu->addSeparator();
  PlaneConfigureItem = item("PlaneConfigureItem", "Graph configuration...", "Graph configuration");
  ChartMenu->addSeparator();
  PlaneSaveDefaultSettings = item("PlaneSaveDefaultSettings", "Save settings as default",
                                  "Save the settings of the current chart as default");
  PlaneLoadDefaultSettings = item("PlaneLoadDefaultSettings", "Load default settings ",
                                  "Applies default settings to the current chart");
  PlaneResetDefaultSettings =
      item("PlaneResetDefaultSettings", "Reset default settings", "Reset default settings");
  connect(PlaneDefaultViewItem, &QAction::triggered, this,
          &TAnisotropyViewDlgForm::PlaneDefaultViewItemClick);
  connect(PlaneSaveItem, &QAction::triggered, this, &TAnisotropyViewDlgForm::PlaneSaveItemClick);
  connect(PlaneCopyToClipBoardItem, &QAction::triggered, this,
          &TAnisotropyViewDlgForm::PlaneCopyToClipBoardItemClick);
  connect(PlaneConfigureItem, &QAction::triggered, this, &TAnisotropyViewDlgForm::PlaneConfigureItemClick);
  connect(PlaneSaveDefaultSettings, &QAction::triggered, this,
          &TAnisotropyViewDlgForm::PlaneSaveDefaultSettingsClick);
  connect(PlaneLoadDefaultSettings, &QAction::triggered, this,
          &TAnisotropyViewDlgForm::PlaneLoadDefaultSettingsClick);
  connect(PlaneResetDefaultSettings, &QAction::triggered, this,
          &TAnisotropyViewDlgForm::PlaneResetDefaultSettingsClick);
  for (TChart* chart : {AnisotropyViewChart, ResidualsViewChart, CorrelationViewChart}) {
    // Each hook captures its own chart, which is how the shared handlers can tell the charts
    // apart.
    chart->OnMouseDown = [this, chart](QMouseEvent* e) { ChartMouseDown(chart, e); };
    chart->OnMouseUp = [this, chart](QMouseEvent* e) { ChartMouseUp(chart, e); };
  }
}

// Gives the name under which a chart's settings are cached and stored. Changing one of these texts
// would cut users off from settings saved under the old one. A null or unknown chart gives an
// empty name, which the menu handlers take as a sign to do nothing.
QString TAnisotropyViewDlgForm::ChartSettingsSection(const QWidget* chart) const {
  if (chart == nullptr) return {};
  if (chart == AnisotropyViewChart) return "AV Anisotropy chart";
  if (chart == ResidualsViewChart) return "AV Residuals chart";
  if (chart == CorrelationViewChart) return "AV Residuals autocorrelation chart";
  return {};
}

// Returns the address of the flag rather than its value, so the configuration handler can both
// read and change it. Null stands for a chart that is not one of the three.
bool* TAnisotropyViewDlgForm::YAxisAuto(const TChart* chart) {
  if (chart == AnisotropyViewChart) return &AnisotropyYAxisAuto;
  if (chart == ResidualsViewChart) return &ResidualsYAxisAuto;
  if (chart == CorrelationViewChart) return &CorrelationYAxisAuto;
  return nullptr;
}

// A section that is already cached is left alone, so a later dialog does not overwrite the
// defaults taken from an earlier one.
void TAnisotropyViewDlgForm::CacheDefaultChartSettings() {
  for (TChart* c : {AnisotropyViewChart, ResidualsViewChart, CorrelationViewChart})
    if (!ChartSettingsCache().Contains(ChartSettingsSection(c)))
      CacheChartSettings(*c, ChartSettingsCache(), ChartSettingsSection(c));
}

void TAnisotropyViewDlgForm::ChartMouseDown(TChart*, QMouseEvent* event) {
  // Any other button clears the flag, so a left press during a right click cancels the menu.
  RightButtonDown = event->button() == Qt::RightButton;
}

// The menu opens on release rather than on press, which leaves the right button free for dragging.
// Both the press and the release must be of the right button, with no scroll in between.
void TAnisotropyViewDlgForm::ChartMouseUp(TChart* chart, QMouseEvent* event) {
  if (!RightButtonDown || event->button() != Qt::RightButton) return;
  // Remembered before the menu opens, because popup returns at once and the item handlers run
  // later.
  ChartMenuPopupComponent = chart;
  RightButtonDown = false;
  ChartMenu->popup(QCursor::pos());
}

void TAnisotropyViewDlgForm::PlaneDefaultViewItemClick() {
  // The axes are fitted again by the AfterUndoZoom hook set in the constructor.
  if (ChartMenuPopupComponent != nullptr) ChartMenuPopupComponent->UndoZoom();
}

void TAnisotropyViewDlgForm::PlaneSaveItemClick() {
  if (ChartMenuPopupComponent != nullptr) SaveChartAsBitmap(ChartMenuPopupComponent, this);
}

void TAnisotropyViewDlgForm::PlaneCopyToClipBoardItemClick() {
  if (ChartMenuPopupComponent != nullptr) ChartMenuPopupComponent->CopyToClipboardBitmap();
}

void TAnisotropyViewDlgForm::PlaneSaveDefaultSettingsClick() {
  // A null chart gives an empty section, so the pointer is used only when it is set.
  const QString section = ChartSettingsSection(ChartMenuPopupComponent);
  if (!section.isEmpty()) SaveChartSettings(*ChartMenuPopupComponent, kChartSettingsKey, section);
}

void TAnisotropyViewDlgForm::PlaneLoadDefaultSettingsClick() {
  const QString section = ChartSettingsSection(ChartMenuPopupComponent);
  if (section.isEmpty()) return;
  LoadChartSettings(*ChartMenuPopupComponent, ChartSettingsCache(), kChartSettingsKey, section);
  // Loading changes only the chart's properties; the replot makes them visible.
  ChartMenuPopupComponent->replot();
}

void TAnisotropyViewDlgForm::PlaneResetDefaultSettingsClick() {
  const QString section = ChartSettingsSection(ChartMenuPopupComponent);
  if (section.isEmpty()) return;
  // The stored section is removed before loading, so that the load has only the cached designed
  // settings to go by.
  DeleteChartSettings(kChartSettingsKey, section);
  LoadChartSettings(*ChartMenuPopupComponent, ChartSettingsCache(), kChartSettingsKey, section);
  ChartMenuPopupComponent->replot();
}

// Lets the user edit the curves and axes of the clicked chart. The rows pair each caption with its
// series, and the caption is also the key by which the dialog's answers are read back.
void TAnisotropyViewDlgForm::PlaneConfigureItemClick() {
  TChart* chart = ChartMenuPopupComponent;
  bool* yAuto = YAxisAuto(chart);
  if (yAuto == nullptr) return;
  std::vector<std::pair<const char*, TLineSeries*>> rows;
  if (chart == AnisotropyViewChart)
    rows = {{"Experimental curve", ExDecaysSeries.get()}, {"Theoretical curve", ThDecaysSeries.get()}};
  else if (chart == ResidualsViewChart)
    rows = {{"Residuals", ResidualsSeries.get()}};
  else
    rows = {{"Residuals autocorrelation", CorrelationSeries.get()}};
  {
    TTeeChartConfigDlg dialog(this);
    dialog.SetAdvancedMode(true);
    dialog.SetPageExternal("Window", false);
    dialog.SetPageExternal("Curves", true);
    dialog.SetPageExternal("Axes", false);
    dialog.SetPageExternal("Labels", false);
    // The chart's own axis is never automatic here, so the automatic choice for Y lives in the
    // form's flag and is passed in and out separately.
    dialog.ExternalYAuto = true;
    dialog.Chart = chart;
    for (const auto& [name, series] : rows)
      dialog.AddCurve(name, series->GetActive(), series->GetSeriesColor(), series->GetLinePenWidth());
    dialog.LoadFromChart();
    // Set after LoadFromChart, so that the form's flag has the last word over what the chart
    // reports.
    dialog.SetAutomatic("Y axis", *yAuto);
    if (dialog.exec() == QDialog::Accepted) {
      // Only an accepted dialog changes the series and the flag; on cancel they stay as they were.
      for (const auto& [name, series] : rows) {
        series->SetActive(dialog.GetCurveVisible(name));
        series->SetSeriesColor(dialog.GetCurveColor(name));
        series->SetLinePenWidth(dialog.GetCurveWidth(name));
      }
      *yAuto = dialog.GetAutomatic("Y axis");
    }
  }
  chart->CancelMouse = true;
  // Fits the axes to the curves now visible. If the user has turned the automatic range off,
  // AlignAxes leaves that chart's range alone and only matches the label widths.
  AlignAxes();
}

// Only fills the lists and reports whether a pair exists; the curves are built when the dialog is
// shown. The experiment pointer is kept for those later builds, so it has to stay valid while the
// dialog is in use.
bool TAnisotropyViewDlgForm::SetExperiment(TExperiment* experiment) {
  Experiment = experiment;
  return FillAnisotropyPairLists(experiment, DataSet1ComboBox, DataSet2ComboBox, PairCandidates);
}

void TAnisotropyViewDlgForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs at each show, so a dialog opened again picks up the current data.
  BuildCurves();
  AlignAxes();
}

// Computes the curves for the chosen pair and loads them into the series. Everything is cleared
// first, so each early return leaves empty charts and no old G-factor. Export is enabled only when
// the build reaches the end. The axes are not touched here; the callers follow up with AlignAxes.
void TAnisotropyViewDlgForm::BuildCurves() {
  for (TLineSeries* s :
       {ExDecaysSeries.get(), ThDecaysSeries.get(), ResidualsSeries.get(), CorrelationSeries.get()}) {
    s->Clear();
    s->RefreshSeries();
  }
  GFactorValueLabel->clear();
  if (!DataSet1ComboBox->isEnabled()) {
    // Nothing to export without a pair.
    ExportBtn->setEnabled(false);
    Host().MessageBox("Too few data sets", "Error!", mkError, false);
    return;
  }
  // The indices are those of the combo boxes, which match PairCandidates entry by entry.
  const int i1 = DataSet1ComboBox->currentIndex();
  const int i2 = DataSet2ComboBox->currentIndex();
  if (!CheckAnisotropyPair(i1, i2, PairCandidates)) {
    ExportBtn->setEnabled(false);
    return;
  }
  const TAnisotropyCurves curves = BuildAnisotropy(Experiment, i1, i2, PairCandidates);
  GFactorValueLabel->setText(QString::fromStdString(curves.Label));
  auto fill = [&curves](TLineSeries* s, const std::vector<double>& y) {
    // A curve with fewer than Count values is left out as a whole. With Count = 100 and no
    // theoretical values, that series stays empty, and the export then leaves out its column.
    if (static_cast<int>(y.size()) < curves.Count) return;
    for (int i = 0; i < curves.Count; ++i)
      s->AddXY(curves.Time[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)]);
    s->RefreshSeries();
  };
  fill(ExDecaysSeries.get(), curves.Experimental);
  fill(ThDecaysSeries.get(), curves.Theoretical);
  fill(ResidualsSeries.get(), curves.Residuals);
  fill(CorrelationSeries.get(), curves.Autocorrelation);
  for (TChart* c : {AnisotropyViewChart, ResidualsViewChart, CorrelationViewChart}) c->replot();
  ExportBtn->setEnabled(true);
}

// Fits the vertical ranges of the charts whose flag is on, then gives all three charts the same
// label width. The widths depend on the range ends, so they must be measured after the ranges are
// set.
void TAnisotropyViewDlgForm::AlignAxes() {
  if (AnisotropyYAxisAuto) {
    TChart* chart = AnisotropyViewChart;
    double low = 0, high = 0;
    // Without this flag the initial zeros would count as data and pull a range such as 0.1..0.4
    // down to 0.
    bool first = true;
    for (int i = 0; i < chart->SeriesCount(); ++i) {
      TLineSeries* s = chart->Series(i);
      // Hidden and empty curves have no say in the range.
      if (!s->GetActive() || s->Count() == 0) continue;
      low = first ? s->MinYValue() : std::min(low, s->MinYValue());
      high = first ? s->MaxYValue() : std::max(high, s->MaxYValue());
      first = false;
    }
    // Leaves 5 percent of the span free at each end: 0.1..0.4 gives a margin of 0.015 and an axis
    // from 0.085 to 0.415.
    const double margin = std::fabs(high - low) * 0.05;
    chart->LeftAxis().SetMinMax(low - margin, high + margin);
  }
  // Residuals and autocorrelation scatter around zero, so their axes are symmetric.
  for (auto [chart, automatic] : {std::pair{ResidualsViewChart, ResidualsYAxisAuto},
                                  std::pair{CorrelationViewChart, CorrelationYAxisAuto}}) {
    if (!automatic) continue;
    double m = 0;
    for (int i = 0; i < chart->SeriesCount(); ++i) {
      TLineSeries* s = chart->Series(i);
      // The largest magnitude decides: values from -4 to 3 give m = 4 and an axis from -4.4 to
      // 4.4. The maximum needs no absolute value, because when it is negative the minimum is at
      // least as large in magnitude.
      if (s->GetActive() && s->Count() > 0) m = std::max({m, s->MaxYValue(), std::fabs(s->MinYValue())});
    }
    chart->LeftAxis().SetMinMax(-1.1 * m, 1.1 * m);
  }
  int width = 0;
  for (TChart* chart : {AnisotropyViewChart, ResidualsViewChart, CorrelationViewChart}) {
    TChartAxis& axis = chart->LeftAxis();
    // The widest label at either end of any chart sets the width for all, so the plot areas start
    // at the same x and equal times stand above each other.
    width = std::max({width, axis.LabelWidth(axis.Maximum()), axis.LabelWidth(axis.Minimum())});
  }
  for (TChart* chart : {AnisotropyViewChart, ResidualsViewChart, CorrelationViewChart})
    chart->LeftAxis().SetLabelsSize(width + 2);
}

QString TAnisotropyViewDlgForm::ExportFileName() { return AskExportTextFile(this, {}, "anisotropy.txt"); }

void TAnisotropyViewDlgForm::ExportBtnClick() {
  const QString path = ExportFileName();
  // An empty path ends the export without writing a file.
  if (!path.isEmpty()) ExportToFile(path);
}

// Writes a tab-separated text: two lines on the pair and the G-factor, each followed by a blank
// line, then a header and one row per time. Lines end in CR LF. The result is that of
// WriteExportTextFile, which gets the message for a file that cannot be opened.
bool TAnisotropyViewDlgForm::ExportToFile(const QString& path) {
  const std::string openError = "Cannot open the file: \" " + path.toStdString() + " \"!";
  return WriteExportTextFile(path, openError, true, [&](WFile& file) {
    const std::string q = "\"";
    file << "Anisotropy is built on the " + q + DataSet1ComboBox->currentText().toStdString() + q + " and " +
                q + DataSet2ComboBox->currentText().toStdString() + q + " datasets\r\n\r\n";
    file << "Sample G-Factor: " + GFactorValueLabel->text().toStdString() + "\r\n\r\n";
    std::vector<TLineSeries*> more;
    std::string header = "Time:\tExperiment (anisotropy):\t";
    // The time and the experimental values are always written; these three columns appear only
    // when their series has points.
    const std::pair<TLineSeries*, const char*> optional[] = {
        {ThDecaysSeries.get(), "Theory (anisotropy):\t"},
        {ResidualsSeries.get(), "Residuals (anisotropy):\t"},
        {CorrelationSeries.get(), "Autocorrelation (anisotropy):\t"}};
    for (const auto& [series, caption] : optional)
      if (series->Count() > 0) {
        // The caption and the series are added in the same step, so headers and values stay in the
        // same order.
        header += caption;
        more.push_back(series);
      }
    file << header + "\r\n";
    // The experimental curve sets the number of rows and supplies the times for all columns.
    for (int i = 0; i < ExDecaysSeries->Count(); ++i) {
      const auto k = static_cast<std::size_t>(i);
      std::string line = ExportNumber(ExDecaysSeries->XValues()[k]) + "\t" +
                         ExportNumber(ExDecaysSeries->YValues()[k]) + "\t";
      // A series that is too short gives an empty cell but still its tab, so the columns after it
      // do not move.
      for (TLineSeries* s : more)
        line += (k < s->YValues().size() ? ExportNumber(s->YValues()[k]) : std::string()) + "\t";
      file << line + "\r\n";
    }
  });
}

}  // namespace nv
