/*
 * Plots the curves stored for the current row of the files and models list on three stacked
 * charts: decays, residuals and autocorrelation. Activating the window connects it to the list's
 * row signals and deactivating drops them. A row change reaches DataChanged, which finds the row's
 * model, rebuilds ds_ and calls Draw. Draw empties and refills the six series from ds_, guided by
 * the component and overlay buttons, XMode and YMode. The three view buttons go to ChartLayout
 * instead, which hides and sizes charts without touching the data. The pop-up menu's actions work
 * on MenuChart, set at the right click.
 */
#include "bramwell/previewdbform.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "analysisdb/analysisbrowse.h"
#include "bramwell/axisformat.h"
#include "bramwell/chartzooming.h"
#include "bramwell/dbmodule.h"
#include "bramwell/storeddataset.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbnavigator.h"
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

constexpr TColor clNavy = 0x800000;

const char* const kHelpFile = "Bramwell.hlp";

// The help context travels as a dynamic Qt property, so it can be put on widgets and menu actions
// alike.
void SetHelp(QObject* object, int context) { object->setProperty("HelpContext", context); }

// Makes a checkable button for the bottom panel. CloseBtn and HelpBtn are built without it because
// they hold no state.
QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(caption);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setCheckable(true);
  return b;
}

// Gives an empty string for a null, closed or empty data set and for a missing field, so Draw can
// build the window title without checking first.
QString FieldText(const TDataSet* d, const char* name) {
  if (!d || !d->Active() || d->IsEmpty()) return QString();
  const TField* f = d->FindField(QString::fromLatin1(name));
  return f ? f->AsString() : QString();
}

// Reads a field of the current row as a number. A closed or empty data set, a missing or null
// field, text that is no number, NaN and infinity all give 0, so a caller cannot tell a stored 0
// from an absent value.
double FieldNumber(const TDataSet* d, const char* name) {
  if (!d || !d->Active() || d->IsEmpty()) return 0;
  const TField* f = d->FindField(QString::fromLatin1(name));
  if (!f || f->IsNull()) return 0;
  bool ok = false;
  const double v = f->Value().toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0;
}

// The largest X and Y of a series (0 without points).
double MaxX(const TLineSeries* s) { return s->Count() > 0 ? s->MaxXValue() : 0; }
double MaxY(const TLineSeries* s) { return s->Count() > 0 ? s->MaxYValue() : 0; }

}  // namespace

// Builds the widgets, series and menu, then connects them. The order matters: the splitter must
// exist before MakeChart, the charts before the series, and both before the zooming object and the
// stored settings are applied.
TPreviewDBForm::TPreviewDBForm(TDBModule& module, QWidget* parent)
    : QDialog(parent), module_(module), zooming_(std::make_unique<TChartZooming>()) {
  setObjectName(QStringLiteral("PreviewDBForm"));
  setWindowTitle(QStringLiteral("Preview"));
  SetHelp(this, 700);
  resize(760, 560);

  GraphPanel = new QWidget(this);
  GraphPanel->setObjectName(QStringLiteral("GraphPanel"));
  GraphPanel->setAutoFillBackground(true);
  QPalette black = GraphPanel->palette();
  black.setColor(QPalette::Window, Qt::black);
  GraphPanel->setPalette(black);
  ChartSplitter = new QSplitter(Qt::Vertical, GraphPanel);
  ChartSplitter->setHandleWidth(3);
  // A chart cannot be dragged down to nothing with a splitter handle; hiding one is left to the
  // view buttons and ChartLayout.
  ChartSplitter->setChildrenCollapsible(false);
  auto* panelLayout = new QVBoxLayout(GraphPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(ChartSplitter);

  // MakeChart adds each chart to the splitter, so the order of these calls is the order on screen,
  // and ChartLayout passes its sizes in the same order.
  DecayChart = MakeChart("DecayChart", QStringLiteral("Total Fluorescence"), 720);
  DecayChart->BottomAxis().SetTitle(QStringLiteral("Channels"));
  ResidualsChart = MakeChart("ResidualsChart", QStringLiteral("Residuals"), 710);
  AutocorrelationChart = MakeChart("AutocorrelationChart", QStringLiteral("Autocorrelation"), 710);
  // QSplitter numbers handles by the widget below them, and handle 0 is always hidden. Handle 1
  // therefore lies between decays and residuals, and handle 2 between residuals and
  // autocorrelation.
  ChartSplitter->handle(1)->setObjectName(QStringLiteral("DRSplitter"));
  ChartSplitter->handle(2)->setObjectName(QStringLiteral("RCSplitter"));

  // The design titles name what each series holds: "Export to ASCII file" writes them.
  struct TSeriesLook {
    TChart* chart;
    const char* title;
    TColor color;
  };
  const TSeriesLook kSeries[6] = {
      {DecayChart, "ExpCurveSeries", clLime},        {DecayChart, "ThCurveSeries", clRed},
      {DecayChart, "CompoundCurveSeries", clBlue},   {DecayChart, "BackgrCurveSeries", clAqua},
      {ResidualsChart, "ResCurveSeries", clFuchsia}, {AutocorrelationChart, "AutocorrCurveSeries", clYellow}};
  for (int i = 0; i < 6; ++i) {
    series_[i] = std::make_unique<TLineSeries>();
    series_[i]->SetTitle(kSeries[i].title);
    series_[i]->SetParentChart(kSeries[i].chart);
    series_[i]->SetSeriesColor(kSeries[i].color);
    series_[i]->SetActive(true);
  }
  // Series1 to Series6 are plain pointers into series_, which owns the objects; they must not be
  // deleted and are dangling once series_ is reset.
  Series1 = series_[0].get();
  Series2 = series_[1].get();
  Series3 = series_[2].get();
  Series4 = series_[3].get();
  Series5 = series_[4].get();
  Series6 = series_[5].get();

  // Bottom panel.
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("BottomPanel"));
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(4, 2, 4, 2);
  TotalBtn =
      SpeedButton(bottom, "TotalBtn", QStringLiteral("Total"), QStringLiteral("Show Total fluorescence"));
  ParallelBtn =
      SpeedButton(bottom, "ParallelBtn", QStringLiteral("Par"), QStringLiteral("Show Parallel component"));
  PerpendicularBtn = SpeedButton(bottom, "PerpendicularBtn", QStringLiteral("Perp"),
                                 QStringLiteral("Show Perpendicular component"));
  AnisotropyBtn =
      SpeedButton(bottom, "AnisotropyBtn", QStringLiteral("An"), QStringLiteral("Show Anisotropy"));
  for (QToolButton* b : {TotalBtn, ParallelBtn, PerpendicularBtn, AnisotropyBtn}) {
    // Auto-exclusive buttons exclude only one another under the same parent, so the overlay and
    // view buttons on this panel, which lack the flag, still toggle independently.
    b->setAutoExclusive(true);
    row->addWidget(b);
  }
  TotalBtn->setChecked(true);
  // Only the total is open until FormActivate has asked the module whether the analysis is an
  // anisotropy one.
  for (QToolButton* b : {ParallelBtn, PerpendicularBtn, AnisotropyBtn}) b->setEnabled(false);
  row->addSpacing(12);
  NormalizationButton =
      SpeedButton(bottom, "NormalizationButton", QStringLiteral("Norm"), QStringLiteral("Show Compound"));
  CompoundButton =
      SpeedButton(bottom, "CompoundButton", QStringLiteral("C"), QStringLiteral("Show Compound"));
  BackgrButton = SpeedButton(bottom, "BackgrButton", QStringLiteral("Bg"), QStringLiteral("Show Background"));
  DecayShowBtn = SpeedButton(bottom, "DecayShowBtn", QStringLiteral("D"), QStringLiteral("Show Decays"));
  ResShowBtn = SpeedButton(bottom, "ResShowBtn", QStringLiteral("R"), QStringLiteral("Show Residuals"));
  AutocorrShowBtn =
      SpeedButton(bottom, "AutocorrShowBtn", QStringLiteral("A"), QStringLiteral("Show Autocorrelation"));
  // The toggles start checked. FormActivate later clears and disables those whose curve the
  // current row does not have.
  for (QToolButton* b :
       {NormalizationButton, CompoundButton, BackgrButton, DecayShowBtn, ResShowBtn, AutocorrShowBtn}) {
    b->setChecked(true);
    row->addWidget(b);
  }
  row->addSpacing(12);
  DBNavigator1 = new TDBNavigator(bottom);
  DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
  // Only the four moving buttons are offered, so this navigator gives no way to insert, edit or
  // delete a row.
  DBNavigator1->SetVisibleButtons(
      {TNavigateBtn::First, TNavigateBtn::Prior, TNavigateBtn::Next, TNavigateBtn::Last});
  DBNavigator1->SetHelpContext(740);
  DBNavigator1->SetDataSource(module_.dsFilesModels);
  row->addWidget(DBNavigator1);
  row->addStretch(1);
  CloseBtn = new QToolButton(bottom);
  CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  CloseBtn->setText(QStringLiteral("Close"));
  CloseBtn->setShortcut(QKeySequence(Qt::Key_Escape));
  SetHelp(CloseBtn, 730);
  HelpBtn = new QToolButton(bottom);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  HelpBtn->setText(QStringLiteral("&Help"));
  HelpBtn->setToolTip(QStringLiteral("Close"));
  row->addWidget(CloseBtn);
  row->addWidget(HelpBtn);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(GraphPanel, 1);
  layout->addWidget(bottom);

  // Pop-up menu of the charts.
  ChartsPopupMenu = new QMenu(this);
  ChartsPopupMenu->setObjectName(QStringLiteral("ChartsPopupMenu"));
  // The action pointer is taken by reference, so each call fills the form's own member as well as
  // adding the menu entry.
  const auto item = [this](QAction*& a, const char* name, const char* caption, const char* hint = nullptr) {
    a = ChartsPopupMenu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    if (hint) a->setStatusTip(QString::fromLatin1(hint));
  };
  item(CustomizeChart1, "CustomizeChart1", "Customize Chart...");
  item(PreviewOptions1, "PreviewOptions1", "Preview Options...");
  SetHelp(PreviewOptions1, 55);
  ChartsPopupMenu->addSeparator();
  item(ExportToASCII1, "ExportToASCII1", "Export to ASCII file");
  item(CopyToClipboard1, "CopyToClipboard1", "Copy to Clipboard");
  item(SaveToBMP1, "SaveToBMP1", "Save to BMP file");
  ChartsPopupMenu->addSeparator();
  item(SaveSettings1, "SaveSettings1", "Save settings", "Save default settings");
  item(LoadSettings1, "LoadSettings1", "Load settings", "Load default settings");
  item(ResetSettings1, "ResetSettings1", "Reset settings", "Reset to factory settings");
  // The enabled states are worked out each time the menu is about to show, since they depend on
  // the chart clicked and on what is stored by then.
  connect(ChartsPopupMenu, &QMenu::aboutToShow, this, &TPreviewDBForm::ChartsPopupMenuPopup);
  // All four pages with the automatic value-format and title options.
  connect(CustomizeChart1, &QAction::triggered, this, [this] {
    if (MenuChart) ConfigureChart(MenuChart, 0x3F, this);
  });
  connect(PreviewOptions1, &QAction::triggered, this, [this] {
    if (MenuChart) ShowOptions(MenuChart);
  });
  connect(ExportToASCII1, &QAction::triggered, this, [this] {
    if (MenuChart) ExportChartData(MenuChart, this);
  });
  connect(CopyToClipboard1, &QAction::triggered, this, [this] {
    if (MenuChart) MenuChart->CopyToClipboardBitmap();
  });
  connect(SaveToBMP1, &QAction::triggered, this, [this] {
    if (MenuChart) SaveChartAsBitmap(MenuChart, this);
  });
  connect(SaveSettings1, &QAction::triggered, this, [this] {
    if (MenuChart) SaveChartSettings(*MenuChart, kChartSettingsKey, SettingsSection(MenuChart));
  });
  connect(LoadSettings1, &QAction::triggered, this, [this] {
    if (!MenuChart) return;
    LoadChartSettings(*MenuChart, ChartSettingsCache(), kChartSettingsKey, SettingsSection(MenuChart));
    // Draw runs again because the loaded settings may change whether the axis formats are
    // automatic, and it is Draw that picks those formats from the data.
    Draw();
  });
  connect(ResetSettings1, &QAction::triggered, this, [this] {
    if (MenuChart) ResetChartSettings(kChartSettingsKey, SettingsSection(MenuChart));
  });
  // Both calls go through replaceable functions. popup() returns at once, before an entry is
  // chosen, which is why the clicked chart is kept in MenuChart for the actions to read later.
  PopupMenu = [this](const QPoint& at) { ChartsPopupMenu->popup(at); };
  ExecuteOptionsDialog = [](TPreviewOptionsForm& dialog) { return dialog.exec(); };

  // The signal is clicked, not toggled, so a setChecked call from code does not redraw; code that
  // changes a button and wants new curves must call Draw itself, directly or through DataChanged.
  for (QToolButton* b : {TotalBtn, ParallelBtn, PerpendicularBtn, AnisotropyBtn})
    connect(b, &QToolButton::clicked, this, [this] { Draw(); });
  for (QToolButton* b : {CompoundButton, BackgrButton, NormalizationButton})
    connect(b, &QToolButton::clicked, this, [this] { Draw(); });
  for (QToolButton* b : {DecayShowBtn, ResShowBtn, AutocorrShowBtn})
    connect(b, &QToolButton::clicked, this, [this] { ChartLayout(); });
  // close() leads to closeEvent, which calls FormDeactivate again; a second call finds empty
  // connections and does nothing.
  connect(CloseBtn, &QToolButton::clicked, this, [this] {
    FormDeactivate();
    close();
  });
  connect(HelpBtn, &QToolButton::clicked, this, [] { Host().ShowHelp(kHelpFile, 700); });

  // The zooming object keeps each chart's own scroll handler (which ends a
  // pending right click) and calls it after its own handling.
  for (TChart* chart : {DecayChart, ResidualsChart, AutocorrelationChart}) {
    // Must be set before AddChart, because the handler found there is the one the zooming object
    // keeps. Ending the pending right click stops a right-button drag from opening the menu on
    // release.
    chart->OnScroll = [this] { RightButtonDown = false; };
    zooming_->AddChart(chart, false);
  }
  // Comes last so that a chart's stored settings override the design values given by MakeChart and
  // the constructor.
  for (TChart* chart : {DecayChart, ResidualsChart, AutocorrelationChart})
    LoadChartSettings(*chart, ChartSettingsCache(), kChartSettingsKey, SettingsSection(chart));
}

// The row signals are cut first, so none can reach a half-destroyed form. The series go next,
// while their charts still exist: those are child widgets, deleted later by the base class.
TPreviewDBForm::~TPreviewDBForm() {
  FormDeactivate();
  for (auto& s : series_) s.reset();
}

TChart* TPreviewDBForm::MakeChart(const char* name, const QString& title, int helpContext) {
  auto* chart = new TChart(ChartSplitter);
  chart->setObjectName(QString::fromLatin1(name));
  SetHelp(chart, helpContext);
  chart->SetColor(clGray);
  chart->SetBackColor(clWhite);
  chart->BottomAxis().SetGridColor(clSilver);
  chart->LeftAxis().SetGridColor(clSilver);
  chart->BottomAxis().SetTitleColor(clNavy);
  // The design format only; Draw replaces it while the chart's automatic Y format flag is set.
  chart->SetYLabelFormat("#0.###");
  chart->LeftAxis().SetLabelsSize(24);
  chart->SetLegendVisible(false);
  chart->SetTitleLines({title});
  // The axis value formats follow the data unless the user fixed them.
  chart->Tag = ctXValuesFormatAuto | ctYValuesFormatAuto;
  chart->TagFlagsUsed = true;
  QFont font = chart->BottomAxis().Axis()->labelFont();
  font.setFamily(QStringLiteral("Arial"));
  chart->BottomAxis().Axis()->setLabelFont(font);
  ChartSplitter->addWidget(chart);
  chart->OnMouseDown = [this](QMouseEvent* e) {
    if (e->button() == Qt::RightButton) RightButtonDown = true;
  };
  // The menu opens on release, and only if the press came on a chart and no scroll cleared
  // RightButtonDown in between. MenuChart has to be set before PopupMenu, because the aboutToShow
  // handler reads it to enable the entries.
  chart->OnMouseUp = [this, chart](QMouseEvent* e) {
    if (e->button() != Qt::RightButton || !RightButtonDown) return;
    RightButtonDown = false;
    MenuChart = chart;
    PopupMenu(e->globalPosition().toPoint());
  };
  connect(chart, &QCustomPlot::mouseDoubleClick, this, [this, chart](QMouseEvent*) { ShowOptions(chart); });
  return chart;
}

// Builds the registry section from the object name, for example "Brw DecayChart settings".
// Renaming a chart object therefore cuts it off from settings already saved.
QString TPreviewDBForm::SettingsSection(const TChart* chart) {
  return QStringLiteral("Brw ") + chart->objectName() + QStringLiteral(" settings");
}

QSplitterHandle* TPreviewDBForm::DRSplitter() const { return ChartSplitter->handle(1); }
QSplitterHandle* TPreviewDBForm::RCSplitter() const { return ChartSplitter->handle(2); }

void TPreviewDBForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres the form on the primary screen. With a free area of 1920 by 1080 at the origin and a
  // form of 760 by 560, the centres are (959, 539) and (379, 279), so the form moves to (580,
  // 260).
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Each showing starts with the total. Checking the button from code does not draw, but
  // DataChanged on the next line ends in Draw.
  TotalBtn->setChecked(true);
  DataChanged();
}

// Both handlers run before the base class sees the event. They also run when another window, such
// as the options dialog, takes the focus and gives it back, so they must bear being repeated.
bool TPreviewDBForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) FormActivate();
  if (event->type() == QEvent::WindowDeactivate) FormDeactivate();
  return QDialog::event(event);
}

void TPreviewDBForm::closeEvent(QCloseEvent* event) {
  FormDeactivate();
  QDialog::closeEvent(event);
}

void TPreviewDBForm::FormActivate() {
  TDataSet* list = module_.FilesModelsQuery;
  if (list->Active()) {
    // Activation happens many times in the life of the form. Without this test each one would add
    // another pair of connections, and a single row change would then rebuild and redraw several
    // times.
    if (!row_connection_) {
      row_connection_ = connect(list, &TDataSet::CurrentRowChanged, this, [this] { DataChanged(); });
      reset_connection_ = connect(list, &TDataSet::RowsReset, this, [this] { DataChanged(); });
    }
    const bool anisotropy = module_.IsAnisotropy();
    for (QToolButton* b : {ParallelBtn, PerpendicularBtn, AnisotropyBtn}) b->setEnabled(anisotropy);
    TotalBtn->setEnabled(true);
    // A component button that has just been disabled may still be the checked one, and Draw goes
    // by the checked state; checking Total releases it through the exclusive group.
    if (!anisotropy) TotalBtn->setChecked(true);
    const bool convolution = StoredFlag(
        list->IsEmpty() ? QVariant() : list->FieldByName(QStringLiteral("IsConvolution"))->Value());
    const bool background =
        StoredFlag(list->IsEmpty() ? QVariant() : list->FieldByName(QStringLiteral("IsBackground"))->Value());
    // The two buttons go together because normalising acts on the response curve. Unchecking
    // matters as well as disabling, since Draw reads only isChecked.
    for (QToolButton* b : {CompoundButton, NormalizationButton}) {
      if (!convolution) b->setChecked(false);
      b->setEnabled(convolution);
    }
    if (!background) BackgrButton->setChecked(false);
    BackgrButton->setEnabled(background);
  } else {
    for (QToolButton* b : {TotalBtn, ParallelBtn, PerpendicularBtn, AnisotropyBtn}) b->setEnabled(false);
    for (QToolButton* b : {CompoundButton, NormalizationButton, BackgrButton}) {
      b->setChecked(false);
      b->setEnabled(false);
    }
  }
}

// Clearing the stored connections lets FormActivate connect again. While the form is inactive, row
// changes do not redraw it.
void TPreviewDBForm::FormDeactivate() {
  disconnect(row_connection_);
  disconnect(reset_connection_);
  row_connection_ = {};
  reset_connection_ = {};
}

// A non-null field means a change within a row and is ignored. Otherwise the row's model is looked
// up from its first field; a null id, no match or a failed lookup leaves model 0, and the work
// goes on with that.
void TPreviewDBForm::DataChanged(const void* field) {
  if (field) return;
  TDataSet* list = module_.FilesModelsQuery;
  qlonglong modelId = 0;
  if (list->Active() && !list->IsEmpty() && list->FieldCount() > 0) {
    const QVariant id = list->Fields()[0]->Value();
    if (!id.isNull()) {
      try {
        modelId = DataSetRowModel(*module_.CurrentDatabase, id.toLongLong()).value_or(0);
      } catch (const std::exception&) {
        modelId = 0;
      }
    }
  }
  module_.ShowObjectProperties(modelId, 2, 0);
  if (list->Active() && !list->IsEmpty()) {
    module_.OpenDataSetFiles();
    module_.BuildStoredDataSet(ds_, modelId);
  } else {
    // With no current row the old data must go, or Draw would plot the previous row's curves.
    ds_.reset();
  }
  Draw();
}

// Redraws everything from ds_ and the button states: undo zooms, clear, choose the component's
// curves, optionally normalise the response, add points, then set label formats and ranges.
void TPreviewDBForm::Draw() {
  for (TChart* chart : {DecayChart, ResidualsChart, AutocorrelationChart}) {
    // The chart's undo handler is taken out so that this UndoZoom does not run it, then put back.
    // The explicit nullptr is needed because a moved-from std::function is not guaranteed to be
    // empty.
    std::function<void()> saved = std::move(chart->OnUndoZoom);
    chart->OnUndoZoom = nullptr;
    chart->UndoZoom();
    chart->OnUndoZoom = std::move(saved);
  }
  for (auto& s : series_) s->Clear();

  TDataSet* list = module_.FilesModelsQuery;
  const bool modelChanged = module_.IsModelModified();
  const double timeStep = FieldNumber(list, "TimeStep");
  setWindowTitle(QStringLiteral("Preview ") + FieldText(module_.tbExperims, "Name") + QStringLiteral(": ") +
                 FieldText(list, "DSName"));
  const int start = static_cast<int>(FieldNumber(list, "StartAnalysisAt"));
  const int end = static_cast<int>(FieldNumber(list, "EndAnalysisAt"));
  // Both ends are included: start 20 and end 1000 give 981 channels. An end before the start gives
  // n of 0 or less, and the loop adds no points.
  const int n = end - start + 1;

  // An empty vector stands for a missing curve, so the pointers are never null and at() simply
  // finds no value. Anisotropy has no response or background and leaves those two on it.
  const std::vector<double> none;
  const std::vector<double>*measured = &none, *response = &none, *background = &none, *theory = &none,
        *residual = &none, *autocorr = &none;
  if (TDS* d = ds_.get()) {
    if (TotalBtn->isChecked()) {
      measured = &d->TotalMeasured, response = &d->TotalIrf, background = &d->TotalBackground;
      theory = &d->TotalTheory, residual = &d->TotalResidual, autocorr = &d->TotalAutocorr;
    } else if (ParallelBtn->isChecked()) {
      measured = &d->ParMeasured, response = &d->ParIrf, background = &d->ParBackground;
      theory = &d->ParTheory, residual = &d->ParResidual, autocorr = &d->ParAutocorr;
    } else if (PerpendicularBtn->isChecked()) {
      measured = &d->PerpMeasured, response = &d->PerpIrf, background = &d->PerpBackground;
      theory = &d->PerpTheory, residual = &d->PerpResidual, autocorr = &d->PerpAutocorr;
    } else if (AnisotropyBtn->isChecked()) {
      measured = &d->AnisMeasured;
      theory = &d->AnisTheory, residual = &d->AnisResidual, autocorr = &d->AnisAutocorr;
    }
  }
  // Without the joined measurements data or the data set in it, the three measured curves are
  // dropped, while theory, residuals and autocorrelation can still be drawn.
  if (!module_.MeasurementsJoined || !module_.DataSetFound) measured = response = background = &none;

  // The normalised copy of the response, scaled to the measured maximum.
  std::vector<double> normalised;
  if (CompoundButton->isChecked() && NormalizationButton->isChecked() && !response->empty() && ds_) {
    const int count = std::min<int>(ds_->ChannelCount(), static_cast<int>(response->size()));
    const int measuredCount = std::min<int>(ds_->ChannelCount(), static_cast<int>(measured->size()));
    // The target is never below 0, and is 0 when there is no measured curve.
    const double target = measuredCount > 0 ? std::max(0.0, MaxOfCurve(measured->data(), measuredCount)) : 0;
    normalised.assign(response->size(), 0.0);
    NormalizeToMax(response->data(), normalised.data(), target, count);
    // Only the first count values are scaled; values past the channel count are copied as they
    // are, so the curve keeps its length.
    std::copy(response->begin() + count, response->end(), normalised.begin() + count);
    response = &normalised;
  }

  // Bounds-checked read: false, with value untouched, when the curve has no such index. Curves of
  // different lengths can thus share one loop, and a bad start channel from the row adds nothing.
  const auto at = [](const std::vector<double>* v, int i, double& value) {
    if (v->empty() || i < 0 || i >= static_cast<int>(v->size())) return false;
    value = (*v)[static_cast<std::size_t>(i)];
    return true;
  };
  // Two indexes run side by side. Measured, response and background are stored by channel (c),
  // while theory, residual and autocorrelation start at the analysis range (k). With start 20, the
  // first pass reads measured[20] but theory[0], and both land on the same x.
  for (int k = 0; k < n; ++k) {
    const int c = start + k;
    const double x = TDBModule::ChannelToX(c, XMode, timeStep);
    double v = 0;
    if (at(measured, c, v)) Series1->AddXY(x, TDBModule::ScaleY(YMode, v));
    if (CompoundButton->isChecked() && at(response, c, v)) Series3->AddXY(x, TDBModule::ScaleY(YMode, v));
    if (BackgrButton->isChecked() && at(background, c, v)) Series4->AddXY(x, TDBModule::ScaleY(YMode, v));
    // A modified model no longer matches the stored fit, so its three curves are left out.
    // Residual and autocorrelation are added only where theory has a value, and without the YMode
    // scaling.
    if (!modelChanged && at(theory, k, v)) {
      Series2->AddXY(x, TDBModule::ScaleY(YMode, v));
      if (at(residual, k, v)) Series5->AddXY(x, v);
      if (at(autocorr, k, v)) Series6->AddXY(x, v);
    }
  }
  for (auto& s : series_) s->RefreshSeries();

  const std::pair<TChart*, TLineSeries*> formats[] = {
      {DecayChart, Series1}, {ResidualsChart, Series5}, {AutocorrelationChart, Series6}};
  // Plain numbers where they stay short: channels up to 1023 read "1,000", not "1E+3".
  for (const auto& [chart, series] : formats) {
    if (XValuesFormatAuto(*chart)) chart->SetXLabelFormat(AxisValueFormat(MaxX(series)));
    if (YValuesFormatAuto(*chart)) chart->SetYLabelFormat(AxisValueFormat(MaxY(series)));
  }
  // These come last, when the points and the label formats are in place, since ranges and label
  // widths follow from them.
  zooming_->SetYRanges();
  zooming_->SyncXRange();
  zooming_->AlignLabelWidths();
}

// Shares the panel height among the visible charts. With h = 500 and handles of 3, three charts
// get 294, 100 and 100; decays with residuals get 331 and 166. A single chart needs no sizes, as
// the splitter gives it all the room.
void TPreviewDBForm::ChartLayout() {
  const bool decay = DecayShowBtn->isChecked();
  const bool residuals = ResShowBtn->isChecked();
  const bool autocorr = AutocorrShowBtn->isChecked();
  DecayChart->setVisible(decay);
  ResidualsChart->setVisible(residuals);
  AutocorrelationChart->setVisible(autocorr);
  const int h = GraphPanel->height();
  const int s = ChartSplitter->handleWidth();
  if (decay && residuals && autocorr) {
    const int bottom = h * 2 / 10;
    ChartSplitter->setSizes({h - 2 * bottom - 2 * s, bottom, bottom});
  } else if (decay && residuals) {
    ChartSplitter->setSizes({h - h / 3 - s, h / 3, 0});
  } else if (autocorr && (decay || residuals)) {
    ChartSplitter->setSizes({decay ? h - h / 3 - s : 0, residuals ? h - h / 3 - s : 0, h / 3});
  }
}

// Opens the options only for a chart whose first series has points. The modes belong to the form,
// so a choice made on one chart affects all three at the next Draw.
void TPreviewDBForm::ShowOptions(TChart* chart) {
  if (chart && chart->SeriesCount() > 0 && chart->Series(0)->Count() > 0) {
    TPreviewOptionsForm dialog(this);
    dialog.XRadioGroup->setVisible(true);
    dialog.YRadioGroup->setVisible(true);
    // Without a time step channels cannot be turned into time, so the choice of X axis is locked.
    dialog.XRadioGroup->setEnabled(FieldNumber(module_.FilesModelsQuery, "TimeStep") != 0);
    dialog.ShowAutoOption(false);
    dialog.SetXAxisLogMode(XMode);
    dialog.SetYAxisLogMode(YMode);
    // The dialog's X log mode is reused here as the choice between channels (0) and time (not 0),
    // so its captions are replaced.
    dialog.SetXAxisCaptions(QStringLiteral("Channels\nTime"));
    if (ExecuteOptionsDialog(dialog) == QDialog::Accepted) {
      XMode = static_cast<short>(dialog.GetXAxisLogMode());
      YMode = static_cast<short>(dialog.GetYAxisLogMode());
      DecayChart->BottomAxis().SetTitle(XMode != 0 ? QStringLiteral("Time") : QStringLiteral("Channels"));
    }
    Draw();
  }
  // Set even when no dialog was shown, because the call may come from a double click whose mouse
  // handling in the chart is still under way.
  if (chart) chart->CancelMouse = true;
}

void TPreviewDBForm::ChartsPopupMenuPopup() {
  TChart* chart = MenuChart;
  const bool points = chart && chart->SeriesCount() > 0 && chart->Series(0)->Count() > 0;
  PreviewOptions1->setEnabled(points);
  // Load and Reset need a stored section for this chart, looked up under the same key and section
  // name that saving uses.
  const bool stored = chart && RegKeyExists(TRegRoot::CurrentUser,
                                            kChartSettingsKey + QLatin1Char('\\') + SettingsSection(chart));
  LoadSettings1->setEnabled(stored);
  ResetSettings1->setEnabled(stored);
}

}  // namespace nv::bramwell
