/*
 * Shows a modal chart of one fit parameter against one external parameter and exports its points
 * as text. RunParameterView fills the two combo boxes from the experiment and selects the fit
 * parameter; showing the dialog then calls BuildPoints, which reads both values from the data sets
 * into Series1. A later choice by the user in either box calls BuildPoints again, and export
 * writes what Series1 holds at that time. The chart's look moves separately, between the chart, a
 * process-wide cache and the stored settings.
 */
#include "corvina/parview.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "corvina/startup.h"
#include "corvina/textexport.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/files.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"
#include "ui/chartsettings.h"
#include "ui/formplacement.h"
#include "ui/teechartconfigdlg.h"

namespace nv {

namespace {

const char* const kSection = "FPvsEP view chart";
const QString kPlacementSection = QStringLiteral("FPvsEPWindow");

}  // namespace

// Builds the window, restores its placement and chart settings, then connects the signals.
// ViewChart must be fully set up before its settings are cached, because the cache takes its state
// at that moment as the designed look.
TParViewDlgForm::TParViewDlgForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ParViewDlgForm");
  setWindowTitle("Fit parameter vs. external parameter view");
  setProperty("HelpContext", 6000);
  resize(495, 397);
  auto* outer = new QHBoxLayout(this);
  auto* panel = new QVBoxLayout;
  auto* config = new QGroupBox("Options:", this);
  config->setObjectName("ConfigGroupBox");
  auto* form = new QFormLayout(config);
  FitParameterComboBox = new QComboBox(config);
  FitParameterComboBox->setObjectName("FitParameterComboBox");
  FitParameterComboBox->setProperty("HelpContext", 6010);
  ExtParameterComboBox = new QComboBox(config);
  ExtParameterComboBox->setObjectName("ExtParameterComboBox");
  ExtParameterComboBox->setProperty("HelpContext", 6020);
  form->addRow("&Fit parameter:", FitParameterComboBox);
  form->addRow("External parameter:", ExtParameterComboBox);
  panel->addWidget(config);
  ViewChart = new TChart(this);
  ViewChart->setObjectName("ViewChart");
  ViewChart->setProperty("HelpContext", 6030);
  ViewChart->SetLegendVisible(false);
  ViewChart->SetYLabelFormat("#0.###");
  panel->addWidget(ViewChart, 1);
  outer->addLayout(panel, 1);
  auto* buttons = new QVBoxLayout;
  CloseBtn = new QPushButton("&Close", this);
  CloseBtn->setObjectName("CloseBtn");
  CloseBtn->setProperty("HelpContext", 6040);
  HelpBtn = new QPushButton("&Help", this);
  HelpBtn->setObjectName("HelpBtn");
  HelpBtn->setProperty("HelpContext", 6050);
  buttons->addWidget(CloseBtn);
  buttons->addWidget(HelpBtn);
  buttons->addStretch();
  outer->addLayout(buttons);
  Series1 = std::make_unique<TLineSeries>();
  Series1->SetTitle("Curve");
  Series1->SetSeriesColor(0x00FF00);
  Series1->SetPointerVisible(true);
  Series1->SetActive(true);
  Series1->SetParentChart(ViewChart);
  RestoreFormPlacement(this, kProgramKey, kPlacementSection);
  // The designed look is cached once per process, then the stored one loaded.
  if (!ChartSettingsCache().Contains(kSection))
    CacheChartSettings(*ViewChart, ChartSettingsCache(), kSection);
  // In the other order the first window of the process would put the user's stored look into the
  // cache as the designed one, and a reset could no longer bring the designed one back.
  LoadChartSettings(*ViewChart, ChartSettingsCache(), kChartSettingsKey, kSection);
  ChartMenu = new QMenu(this);
  ChartMenu->setObjectName("ChartMenu");
  ChartMenu->setProperty("HelpContext", 3700);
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
  ExportDataItem = item("ExportDataItem", "Export data", "");
  ChartMenu->addSeparator();
  PlaneConfigureItem = item("PlaneConfigureItem", "Graph configuration...", "Graph configuration");
  ChartMenu->addSeparator();
  PlaneSaveDefaultSettings = item("PlaneSaveDefaultSettings", "Save settings as default",
                                  "Save the settings of the current chart as default");
  PlaneLoadDefaultSettings = item("PlaneLoadDefaultSettings", "Load default settings ",
                                  "Applies default settings to the current chart");
  PlaneResetDefaultSettings =
      item("PlaneResetDefaultSettings", "Reset default settings", "Reset default settings");
  connect(PlaneDefaultViewItem, &QAction::triggered, this, &TParViewDlgForm::PlaneDefaultViewItemClick);
  connect(PlaneSaveItem, &QAction::triggered, this, &TParViewDlgForm::PlaneSaveItemClick);
  connect(PlaneCopyToClipBoardItem, &QAction::triggered, this,
          &TParViewDlgForm::PlaneCopyToClipBoardItemClick);
  connect(ExportDataItem, &QAction::triggered, this, &TParViewDlgForm::ExportDataItemClick);
  connect(PlaneConfigureItem, &QAction::triggered, this, &TParViewDlgForm::PlaneConfigureItemClick);
  connect(PlaneSaveDefaultSettings, &QAction::triggered, this,
          &TParViewDlgForm::PlaneSaveDefaultSettingsClick);
  connect(PlaneLoadDefaultSettings, &QAction::triggered, this,
          &TParViewDlgForm::PlaneLoadDefaultSettingsClick);
  connect(PlaneResetDefaultSettings, &QAction::triggered, this,
          &TParViewDlgForm::PlaneResetDefaultSettingsClick);
  // Each press sets the flag anew, so a left press clears it. A scroll clears it as well, which
  // keeps a right-button drag from ending in a menu: the press sets true, scrolling sets false,
  // and the release finds false and returns.
  ViewChart->OnMouseDown = [this](QMouseEvent* e) { RightButtonDown = e->button() == Qt::RightButton; };
  ViewChart->OnMouseUp = [this](QMouseEvent* e) {
    if (!RightButtonDown || e->button() != Qt::RightButton) return;
    RightButtonDown = false;
    ChartMenu->popup(QCursor::pos());
  };
  ViewChart->OnScroll = [this] { RightButtonDown = false; };
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [] { Host().ShowHelp("Corvina.hlp", 6000); });
  // The activated signal comes only from a choice made by the user. SetExperiment and
  // SelectFitParameter change the boxes in code and so draw nothing; showEvent does it for them.
  for (QComboBox* box : {FitParameterComboBox, ExtParameterComboBox})
    connect(box, &QComboBox::activated, this, &TParViewDlgForm::BuildPoints);
}

// Saves the placement under the section the constructor restores it from. The series is freed
// while ViewChart still exists, since child widgets are deleted later, in the base class
// destructor.
TParViewDlgForm::~TParViewDlgForm() {
  SaveFormPlacement(this, kProgramKey, kPlacementSection);
  Series1.reset();
}

void TParViewDlgForm::PlaneDefaultViewItemClick() { ViewChart->UndoZoom(); }
void TParViewDlgForm::PlaneSaveItemClick() { SaveChartAsBitmap(ViewChart, this); }
void TParViewDlgForm::PlaneCopyToClipBoardItemClick() { ViewChart->CopyToClipboardBitmap(); }
void TParViewDlgForm::PlaneSaveDefaultSettingsClick() {
  SaveChartSettings(*ViewChart, kChartSettingsKey, kSection);
}

void TParViewDlgForm::PlaneLoadDefaultSettingsClick() {
  LoadChartSettings(*ViewChart, ChartSettingsCache(), kChartSettingsKey, kSection);
  ViewChart->replot();
}

// The stored settings are deleted before loading, so the load cannot find them again and the
// cached designed look is what is left to apply.
void TParViewDlgForm::PlaneResetDefaultSettingsClick() {
  DeleteChartSettings(kChartSettingsKey, kSection);
  LoadChartSettings(*ViewChart, ChartSettingsCache(), kChartSettingsKey, kSection);
  ViewChart->replot();
}

void TParViewDlgForm::PlaneConfigureItemClick() {
  {
    TTeeChartConfigDlg dialog(this);
    dialog.Chart = ViewChart;
    dialog.LoadFromChart();
    dialog.exec();
  }
  ViewChart->CancelMouse = true;
}

void TParViewDlgForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  BuildPoints();
}

// Fills both boxes. The experiment must not be null, and since only the pointer is kept, it must
// outlive the form's use of it. External names keep the order and spelling in which the data sets
// first give them.
void TParViewDlgForm::SetExperiment(TExperiment* experiment) {
  Experiment = experiment;
  ExtParameterComboBox->clear();
  for (TFluorDataSet* set : experiment->DataSets)
    for (int i = 0; i < set->ExternalParameterCount(); ++i) {
      const QString name = QString::fromStdString(set->GetExternalParameterName(i));
      // Names that differ only in letter case are one entry.
      if (ExtParameterComboBox->findText(name, Qt::MatchFixedString) < 0) ExtParameterComboBox->addItem(name);
    }
  // If no data set has this parameter, findText gives -1 and the box stays without a choice.
  ExtParameterComboBox->setCurrentIndex(ExtParameterComboBox->findText("OrderNumber", Qt::MatchFixedString));
  std::vector<std::string> names;
  auto add = [&names](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (TParametersGroup* group : experiment->ParametersGroups)
    for (int i = 0; i < group->Members.Count(); ++i) add(group->Parameter(i)->Name);
  for (TParameterBase* parameter : experiment->Parameters) add(parameter->Name);
  // Fit names are compared with case, unlike the external ones, and sorted by character code: b,
  // A, A and a become A, a, b.
  std::sort(names.begin(), names.end());
  FitParameterComboBox->clear();
  for (const std::string& name : names) FitParameterComboBox->addItem(QString::fromStdString(name));
  FitParameterComboBox->setCurrentIndex(-1);
}

// Call this after SetExperiment, which refills the box and clears its selection. A name not in the
// list gives index -1, and BuildPoints then draws no points.
void TParViewDlgForm::SelectFitParameter(const std::string& name) {
  FitParameterComboBox->setCurrentIndex(FitParameterComboBox->findText(
      QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Rebuilds the series from scratch. A data set gives a point only if it has the external parameter
// and a model with a property of the chosen name; others are passed over silently. With no
// experiment or an unselected box the series ends up empty, yet the axis and the chart are still
// updated.
void TParViewDlgForm::BuildPoints() {
  Series1->Clear();
  std::vector<std::pair<double, double>> points;
  const std::string ext = ExtParameterComboBox->currentText().toStdString();
  const std::string fit = FitParameterComboBox->currentText().toStdString();
  if (Experiment != nullptr && ExtParameterComboBox->currentIndex() >= 0 &&
      FitParameterComboBox->currentIndex() >= 0)
    for (TFluorDataSet* set : Experiment->DataSets) {
      if (!set->HasExternalParameter(ext) || set->Model == nullptr) continue;
      TProperty* property = set->Model->ParameterPropertyWithName(fit);
      if (property == nullptr) continue;
      double x = 0;
      double y = 0;
      try {
        x = set->GetExternalParameter(ext);
        y = StrToFloat(property->GetValue());
      } catch (const std::exception&) {
        // A value that is no number gives no point.
        continue;
      }
      points.emplace_back(x, y);
    }
  // Points are kept in ascending X; equal X keep their order.
  std::stable_sort(points.begin(), points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [x, y] : points) Series1->AddXY(x, y);
  Series1->RefreshSeries();
  TChartAxis& left = ViewChart->LeftAxis();
  const bool same = !points.empty() && std::all_of(points.begin(), points.end(), [&points](const auto& p) {
    return p.second == points.front().second;
  });
  // Equal values above 1000 get a fixed axis reaching one percent to each side. For v = 2000 the
  // limits are 1980 and 2020 and the increment is 40, the full span. A single point counts as
  // equal values; values of 1000 or less, negative ones included, take the automatic axis.
  if (same && points.front().second > 1000) {
    const double v = points.front().second;
    left.SetAutomatic(false);
    left.SetMinMax(0.99 * v, 1.01 * v);
    left.SetIncrement(0.02 * v);
  } else {
    left.SetAutomatic(true);
    left.SetIncrement(0);
  }
  ViewChart->replot();
}

QString TParViewDlgForm::ExportFileName() { return AskExportTextFile(this, {}, "data.txt"); }

void TParViewDlgForm::ExportDataItemClick() {
  const QString path = ExportFileName();
  if (!path.isEmpty()) ExportToFile(path);
}

// Rows come from the series but the header from the boxes, so the two match only if BuildPoints
// has run since the last selection change. Each line ends with a tab and an explicit CR LF pair.
bool TParViewDlgForm::ExportToFile(const QString& path) {
  const std::string openError = "Cannot open the file: \" " + path.toStdString() + " \"!";
  return WriteExportTextFile(path, openError, false, [&](WFile& file) {
    file << "External parameter (" + ExtParameterComboBox->currentText().toStdString() +
                "):\tFit parameter (" + FitParameterComboBox->currentText().toStdString() + "):\t\r\n";
    for (int i = 0; i < Series1->Count(); ++i) {
      const auto k = static_cast<std::size_t>(i);
      file << ExportNumber(Series1->XValues()[k]) + "\t" + ExportNumber(Series1->YValues()[k]) + "\t\r\n";
    }
  });
}

// The list must be filled before a name can be selected in it, and both must be done before exec
// shows the form and builds the points.
void RunParameterView(TExperiment* experiment, const QString& name) {
  TParViewDlgForm view;
  view.SetExperiment(experiment);
  view.SelectFitParameter(name.toStdString());
  view.exec();
}

}  // namespace nv
