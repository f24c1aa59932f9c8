/*
 * Shows the stored results of the current fit criterion, either as text lines or as curves. The
 * grid and navigator work directly on the module's datasets, and a move in the criterion table
 * leads to BuildTabs, which works out the component tabs from the results, and then BuildView,
 * which filters the results by the selected tab and fills the memo or the chart. Picking another
 * tab runs BuildView alone. The form listens to the table from showEvent until done, so it can be
 * closed and shown again. series_ owns the curves that the chart displays.
 */
#include "bramwell/fqcpreviewform.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "bramwell/dbmodule.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbmaintenance.h"
#include "dbcomponents/dbnavigator.h"
#include "syslib/curvememo.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"

namespace nv::bramwell {

namespace {

void SetHelp(QObject* object, int context) { object->setProperty("HelpContext", context); }

// The filter of a component tab's results.
QString TabFilter(const QString& tab) {
  // The captions must match those added in BuildTabs, while the quoted values are the shorter ones
  // stored in the Type column: "Parallel" selects rows with 'Par'.
  if (tab == QLatin1String("Total")) return QStringLiteral("Type = 'Total'");
  if (tab == QLatin1String("Parallel")) return QStringLiteral("Type = 'Par'");
  if (tab == QLatin1String("Perpendicular")) return QStringLiteral("Type = 'Perp'");
  if (tab == QLatin1String("Anisotropy")) return QStringLiteral("Type = 'Anisotropy'");
  // An unknown caption gives an empty filter, which BuildView takes as "show all rows".
  return QString();
}

}  // namespace

TFQCPreviewForm::TFQCPreviewForm(TDBModule& module, QWidget* parent) : QDialog(parent), module_(module) {
  setObjectName(QStringLiteral("FQCPreviewForm"));
  setWindowTitle(QStringLiteral("Fit Quality Criteria preview"));
  SetHelp(this, 3000);
  resize(640, 520);

  DataSetGroup = new QGroupBox(QStringLiteral("DataSet:"), this);
  DataSetGroup->setObjectName(QStringLiteral("DataSetGroup"));
  SetHelp(DataSetGroup, 3020);
  DBNavigator1 = new TDBNavigator(DataSetGroup);
  DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
  DBNavigator1->SetVisibleButtons(
      {TNavigateBtn::First, TNavigateBtn::Prior, TNavigateBtn::Next, TNavigateBtn::Last});
  DBNavigator1->SetHelpContext(3040);
  // The navigator and the name text share one data source, so stepping through the data sets also
  // updates the name shown.
  DBNavigator1->SetDataSource(module_.dsFilesModels);
  DSNameText = new TDBText(DataSetGroup);
  DSNameText->setObjectName(QStringLiteral("DSNameText"));
  DSNameText->SetDataSource(module_.dsFilesModels);
  DSNameText->SetDataField(QStringLiteral("DSName"));
  auto* dsRow = new QHBoxLayout(DataSetGroup);
  dsRow->addWidget(DBNavigator1);
  dsRow->addWidget(new QLabel(QStringLiteral("Name:"), DataSetGroup));
  dsRow->addWidget(DSNameText, 1);

  CriteriaGroup = new QGroupBox(QStringLiteral(" Criteria  "), this);
  CriteriaGroup->setObjectName(QStringLiteral("CriteriaGroup"));
  SetHelp(CriteriaGroup, 3010);
  DBGrid1 = new TDBActiveGrid(CriteriaGroup);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->SetReadOnly(true);
  DBGrid1->GetColumns().Add(QStringLiteral("Name"), QStringLiteral("Name"), 220);
  DBGrid1->GetColumns().Add(QStringLiteral("Type"), QStringLiteral("Type"), 100);
  // This is the same dataset AttachCriterionChange listens to, which is how selecting a grid row
  // refreshes the tabs and the view.
  DBGrid1->SetDataSet(module_.tbCriterion);
  auto* critLayout = new QVBoxLayout(CriteriaGroup);
  critLayout->addWidget(DBGrid1);

  GraphicTypeTabControl = new QTabBar(this);
  GraphicTypeTabControl->setObjectName(QStringLiteral("GraphicTypeTabControl"));
  GraphicTypeTabControl->setExpanding(false);
  SetHelp(GraphicTypeTabControl, 3030);
  ViewPage = new QStackedWidget(this);
  CriterionMemo = new QPlainTextEdit(ViewPage);
  CriterionMemo->setObjectName(QStringLiteral("CriterionMemo"));
  CriterionMemo->setReadOnly(true);
  CriterionMemo->setFrameShape(QFrame::NoFrame);
  QPalette face = CriterionMemo->palette();
  // The read-only memo takes the button colour as its background, so it doesn't look like an input
  // field.
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  CriterionMemo->setPalette(face);
  ViewChart = new TChart(ViewPage);
  ViewChart->setObjectName(QStringLiteral("ViewChart"));
  ViewChart->SetColor(0x808080);
  ViewChart->SetBackColor(0xFFFFFF);
  ViewChart->BottomAxis().SetGridColor(0xC0C0C0);
  ViewChart->LeftAxis().SetGridColor(0xC0C0C0);
  ViewChart->SetYLabelFormat("#0.###");
  ViewChart->SetLegendVisible(true);
  ViewChart->SetLegendAlignment(TChart::laBottom);
  ViewPage->addWidget(CriterionMemo);
  ViewPage->addWidget(ViewChart);

  CancelBtn = new QPushButton(QStringLiteral("&Close"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  SetHelp(CancelBtn, 3050);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  SetHelp(HelpBtn, 3060);
  // reject ends in done, which stops the listening before the dialog closes.
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [] { Host().ShowHelp("Bramwell.hlp", 3000); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DataSetGroup);
  layout->addWidget(CriteriaGroup, 1);
  layout->addWidget(GraphicTypeTabControl);
  layout->addWidget(ViewPage, 2);
  layout->addLayout(buttons);

  connect(GraphicTypeTabControl, &QTabBar::currentChanged, this, [this] {
    // BuildTabs changes the current tab while it removes and adds tabs; building_ keeps those
    // changes from drawing half-built states.
    if (!building_) BuildView();
  });
}

TFQCPreviewForm::~TFQCPreviewForm() {
  // Both steps belong here, while ViewChart still exists: child widgets are destroyed only later,
  // by the base class, after series_ is gone.
  AttachCriterionChange(false);
  ClearSeries();
}

void TFQCPreviewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Attaching drops earlier connections first, so repeated show events don't add up. The direct
  // call that follows fills the view at once, without waiting for a row change.
  AttachCriterionChange(true);
  CriterionDataSourceDataChange();
}

void TFQCPreviewForm::done(int result) {
  AttachCriterionChange(false);
  QDialog::done(result);
}

void TFQCPreviewForm::AttachCriterionChange(bool attach) {
  disconnect(row_connection_);
  disconnect(reset_connection_);
  row_connection_ = reset_connection_ = {};
  if (!attach) return;
  // Queued: the results follow the criterion only after its move is announced.
  const auto change = [this] {
    // Several signals in a row are merged into one rebuild: a reset followed by a row change
    // queues a single call.
    if (change_pending_) return;
    change_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before the rebuild, so that a change announced during it can queue another.
          change_pending_ = false;
          // The queued call may arrive after done has detached the form; the empty connection then
          // makes it do nothing.
          if (row_connection_) CriterionDataSourceDataChange();
        },
        Qt::QueuedConnection);
  };
  row_connection_ = connect(module_.tbCriterion, &TDataSet::CurrentRowChanged, this, change);
  reset_connection_ = connect(module_.tbCriterion, &TDataSet::RowsReset, this, change);
}

void TFQCPreviewForm::CriterionDataSourceDataChange(const void* field) {
  if (field) return;
  // Tabs come first, because BuildView takes its filter from the current tab.
  BuildTabs();
  BuildView();
}

void TFQCPreviewForm::BuildTabs() {
  building_ = true;
  while (GraphicTypeTabControl->count() > 0) GraphicTypeTabControl->removeTab(0);
  bool total = false, par = false, perp = false, anis = false;
  TDataSet* props = module_.tbCriteriaProps;
  if (props->Active()) {
    const TField* type = props->FindField(QStringLiteral("Type"));
    // Rows are read by index, leaving the table's cursor alone. The scan relies on BuildView
    // having switched its filter off, or the types outside the last tab would be missed.
    for (int row = 0; type && row < props->RecordCount(); ++row) {
      const QString t = props->ValueAt(row, type->Index()).toString();
      total = total || t == QLatin1String("Total");
      par = par || t == QLatin1String("Par");
      perp = perp || t == QLatin1String("Perp");
      anis = anis || t == QLatin1String("Anisotropy");
    }
  }
  // Total gets a tab only beside another component. With Total rows alone there is no tab, the
  // index is -1 and BuildView shows the rows unfiltered; with Total and Par the tabs are Total and
  // Parallel.
  if (total && (par || perp || anis)) GraphicTypeTabControl->addTab(QStringLiteral("Total"));
  if (par) GraphicTypeTabControl->addTab(QStringLiteral("Parallel"));
  if (perp) GraphicTypeTabControl->addTab(QStringLiteral("Perpendicular"));
  if (anis) GraphicTypeTabControl->addTab(QStringLiteral("Anisotropy"));
  if (GraphicTypeTabControl->count() > 0) GraphicTypeTabControl->setCurrentIndex(0);
  building_ = false;
}

void TFQCPreviewForm::ClearSeries() {
  // Each series leaves the chart before it is destroyed, so the chart keeps no pointer to a
  // deleted one.
  for (auto& s : series_) s->SetParentChart(nullptr);
  series_.clear();
}

void TFQCPreviewForm::BuildView() {
  TDataSet* props = module_.tbCriteriaProps;
  TDataSet* criteria = module_.tbCriterion;
  const int tab = GraphicTypeTabControl->currentIndex();
  const QString filter = tab >= 0 ? TabFilter(GraphicTypeTabControl->tabText(tab)) : QString();
  // The filter is always switched off again, also after a failure.
  struct TFilterOff {
    TDataSet* d;
    bool on;
    ~TFilterOff() {
      if (on) d->SetFiltered(false);
    }
  } off{props, false};
  if (props->Active() && !filter.isEmpty()) {
    props->SetFilter(filter);
    props->SetFiltered(true);
    off.on = true;
  }
  const bool active = props->Active();
  const TField* nameField = active ? props->FindField(QStringLiteral("Name")) : nullptr;
  const TField* valueField = active ? props->FindField(QStringLiteral("Value")) : nullptr;
  const TField* extField = active ? props->FindField(QStringLiteral("Extension")) : nullptr;
  // Counted after filtering, so the loops cover the selected component. For an inactive table it
  // is 0, and the null fields above are never used.
  const int rows = active ? props->RecordCount() : 0;
  const QString type = criteria->Active() && !criteria->IsEmpty()
                           ? criteria->FieldByName(QStringLiteral("Type"))->AsString()
                           : QString();
  if (type == QLatin1String("Text")) {
    QStringList lines;
    for (int row = 0; row < rows; ++row) {
      const QString value = props->ValueAt(row, valueField->Index()).toString();
      // A single row shows its bare value; from two rows on, each line reads "Name: value" to tell
      // them apart.
      lines << (rows < 2 ? value
                         : props->ValueAt(row, nameField->Index()).toString() + QStringLiteral(": ") + value);
    }
    CriterionMemo->setPlainText(lines.join(QLatin1Char('\n')));
    ViewPage->setCurrentWidget(CriterionMemo);
    return;
  }
  TWaitCursor cursor;
  ClearSeries();
  ViewPage->setCurrentWidget(ViewChart);
  // A bad curve text ends the loop: if the second of three fails, the first stays drawn and the
  // third isn't read.
  try {
    for (int row = 0; row < rows; ++row) {
      series_.push_back(AddCurve(props->ValueAt(row, extField->Index()).toString().toStdString()));
      series_.back()->SetParentChart(ViewChart);
    }
  } catch (const EConvertError& e) {
    ViewChart->replot();
    Host().MessageBox(e.what(), std::string(), mkError, false);
    return;
  }
  ViewChart->replot();
}

// Parses "title;...;colour;points", skipping whatever lies between title and colour. In
// "Fit;0;255;1 2 3 4 " the semicolons stand at 3, 5 and 9, giving the title "Fit", the colour 255
// and the points (1,2) and (3,4).
std::unique_ptr<TLineSeries> TFQCPreviewForm::AddCurve(const std::string& text) {
  const std::size_t first = text.find(';');
  const std::size_t last = text.rfind(';');
  if (first == std::string::npos || first == last) throw EConvertError("'" + text + "' is not a curve text");
  // Two distinct semicolons are certain here, so last is at least 1 and the search finds one. With
  // exactly two, it finds the one that ends the title.
  const std::size_t colour = text.rfind(';', last - 1);
  auto series = std::make_unique<TLineSeries>();
  series->SetTitle(text.substr(0, first));
  series->SetSeriesColor(static_cast<TColor>(StrToInt(text.substr(colour + 1, last - colour - 1))));
  series->SetActive(true);
  const std::string points = text.substr(last + 1);
  // Every number ends with a blank: a text cut after its last number is refused.
  if (points.find_first_not_of(" \t\r\n") != std::string::npos && points.back() != ' ')
    throw EConvertError("'" + text + "': the last number lacks its blank");
  const std::vector<double> values = ReadCurveMemo(points);
  // Values are X and Y in turn, so an odd count such as three means an incomplete pair.
  if (values.size() % 2 != 0) throw EConvertError("'" + text + "' holds an X value without its Y value");
  series->Clear();
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) series->AddXY(values[i], values[i + 1]);
  series->RefreshSeries();
  return series;
}

}  // namespace nv::bramwell
