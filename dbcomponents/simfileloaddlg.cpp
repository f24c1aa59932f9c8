/*
 * Two parameterised queries over one connection feed two read-only grids, and the current record
 * of each grid is the pick. The observation type and polarization live as query parameters, not in
 * separate members, so the setters write them there and the getters read them back from MainQuery.
 * Alias, type and polarization have to be set before the dialog is shown, because FormShow derives
 * the title, tabs and columns from them and then opens the queries. OKBtnClick checks the two
 * current records against each other and copies them into the caller's targets, and hiding the
 * dialog closes the queries again.
 */
#include "dbcomponents/simfileloaddlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "dbcomponents/dbactivegrid.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

// Shared by both queries, which differ in the bound Polarization. The joins give one row for each
// link between a data set and an observation, so an observation linked to two data sets is listed
// twice, with the TimeStep and RefLifeTime of each.
const char kStatement[] =
    "SELECT Datasets.TimeStep, Datasets.RefLifeTime, Observations.ObservationID, Observations.FileName, "
    "Observations.NumChannels, Observations.File "
    "FROM DataSets Datasets "
    "JOIN Relation ON Relation.DataSetID = Datasets.DataSetID "
    "JOIN Observations ON Observations.ObservationID = Relation.ObservationID "
    "WHERE Observations.Type = :Type AND Observations.Polarization = :Polarization";

// Type is bound as null at first. In SQL a comparison with null is not true, so the query yields
// no rows until SetObservationType supplies a type.
TQuery* MakeQuery(QObject* owner, TDatabase* database, const char* name, const char* polarization) {
  auto* query = new TQuery(owner);
  query->setObjectName(QString::fromLatin1(name));
  query->SetDatabase(database);
  query->SetSQL(QString::fromLatin1(kStatement));
  query->SetParamValue(QStringLiteral("Type"), QVariant());
  query->SetParamValue(QStringLiteral("Polarization"), QString::fromLatin1(polarization));
  return query;
}

TDBActiveGrid* MakeGrid(QWidget* page, const char* name, TQuery* query) {
  auto* grid = new TDBActiveGrid(page);
  grid->setObjectName(QString::fromLatin1(name));
  grid->SetReadOnly(true);
  grid->SetAllowInsert(false);
  grid->SetHelpContext(5350);
  grid->InitHelp();
  TDBGridColumns& columns = grid->GetColumns();
  columns.Add(QStringLiteral("FileName"), QStringLiteral("File Name"), 90);
  columns.Add(QStringLiteral("NumChannels"), QStringLiteral("Number Channels"), 90);
  columns.Add(QStringLiteral("TimeStep"), QStringLiteral("Time Step"), 70);
  // FormShow shows or hides this column by its index, 3, so a column inserted before it would
  // shift what gets hidden.
  columns.Add(QStringLiteral("RefLifeTime"), QStringLiteral("LifeTime"), 70);
  grid->SetDataSet(query);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid);
  return grid;
}

QToolButton* ToolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(parent->style()->standardIcon(icon));
  b->setToolTip(hint);
  return b;
}

// Reads the query's current record, the row the grid stands on, so the query must be open and not
// empty.
QString Text(TDataSet* query, const char* field) {
  return query->FieldByName(QString::fromLatin1(field))->AsString();
}

}  // namespace

// Queries are made before the grids that display them. The dialog starts as not polarized, with
// the second page hidden, and nothing is opened until it is shown.
TSimFileLoadDlgForm::TSimFileLoadDlgForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      database_(new TDatabase(this)) {
  setObjectName(QStringLiteral("SimFileLoadDlgForm"));
  setProperty("HelpContext", 5300);
  resize(374, 287);
  database_->SetDatabaseName(QStringLiteral("NorvMeasurementsDataBaseAdv"));
  // This starting value makes IsPolarized() false. SetPolarized later changes MainQuery alone,
  // while AddQuery keeps "Perpendicular" throughout.
  MainQuery = MakeQuery(this, database_, "MainQuery", "Not Polarized");
  AddQuery = MakeQuery(this, database_, "AddQuery", "Perpendicular");

  NavigatorPanel = new QFrame(this);
  NavigatorPanel->setObjectName(QStringLiteral("NavigatorPanel"));
  AZBtn = ToolButton(NavigatorPanel, "AZBtn", QStyle::SP_ArrowUp, QStringLiteral("Ascending Sort"));
  ZABtn = ToolButton(NavigatorPanel, "ZABtn", QStyle::SP_ArrowDown, QStringLiteral("Descending Sort"));
  FindBtn = ToolButton(NavigatorPanel, "FindBtn", QStyle::SP_FileDialogContentsView,
                       QStringLiteral("Quick Search"));
  FilterBtn = new QPushButton(QStringLiteral("Filter"), NavigatorPanel);
  FilterBtn->setObjectName(QStringLiteral("FilterBtn"));
  // Push buttons in a QDialog are auto-default, and a focused one would take Enter. Turning that
  // off here and on Cancel and Help leaves Enter to OK.
  FilterBtn->setAutoDefault(false);
  auto* nav = new QHBoxLayout(NavigatorPanel);
  nav->setContentsMargins(2, 2, 2, 2);
  for (QWidget* w : std::initializer_list<QWidget*>{AZBtn, ZABtn, FindBtn, FilterBtn}) nav->addWidget(w);
  nav->addStretch();

  FilePageControl = new QTabWidget(this);
  FilePageControl->setObjectName(QStringLiteral("FilePageControl"));
  // Created without a parent, since addTab makes the tab widget the owner of both pages.
  MainTabSheet = new QWidget;
  MainTabSheet->setObjectName(QStringLiteral("MainTabSheet"));
  AddTabSheet = new QWidget;
  AddTabSheet->setObjectName(QStringLiteral("AddTabSheet"));
  // The title stays empty here because FormShow fills it with the current polarization.
  FilePageControl->addTab(MainTabSheet, QString());
  FilePageControl->addTab(AddTabSheet, QStringLiteral("Perpendicular"));
  MainDBGrid = MakeGrid(MainTabSheet, "MainDBGrid", MainQuery);
  AddDBGrid = MakeGrid(AddTabSheet, "AddDBGrid", AddQuery);

  BtnPanel = new QFrame(this);
  BtnPanel->setObjectName(QStringLiteral("BtnPanel"));
  OKBtn = new QPushButton(QStringLiteral("OK"), BtnPanel);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setProperty("HelpContext", 5360);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), BtnPanel);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setProperty("HelpContext", 5370);
  CancelBtn->setAutoDefault(false);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), BtnPanel);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  HelpBtn->setProperty("HelpContext", 5380);
  HelpBtn->setAutoDefault(false);
  auto* buttons = new QHBoxLayout(BtnPanel);
  buttons->setContentsMargins(2, 2, 2, 2);
  buttons->addStretch();
  for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(NavigatorPanel);
  layout->addWidget(FilePageControl, 1);
  layout->addWidget(BtnPanel);
  FilePageControl->setTabVisible(1, false);

  connect(OKBtn, &QPushButton::clicked, this, &TSimFileLoadDlgForm::OKBtnClick);
  // Cancel goes straight to reject, so the caller's targets keep what they held.
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TSimFileLoadDlgForm::HelpBtnClick);
  connect(AZBtn, &QToolButton::clicked, this, &TSimFileLoadDlgForm::AZBtnClick);
  connect(ZABtn, &QToolButton::clicked, this, &TSimFileLoadDlgForm::ZABtnClick);
  connect(FindBtn, &QToolButton::clicked, this, &TSimFileLoadDlgForm::FindBtnClick);
  connect(FilterBtn, &QPushButton::clicked, this, &TSimFileLoadDlgForm::FilterBtnClick);
}

// The grids are child widgets that outlive this body, so they let go of the queries before these
// are deleted. Deleting the queries by hand also fixes their order against database_, which is a
// child of the dialog too.
TSimFileLoadDlgForm::~TSimFileLoadDlgForm() {
  MainDBGrid->SetDataSet(nullptr);
  AddDBGrid->SetDataSet(nullptr);
  for (TQuery* q : {MainQuery, AddQuery}) {
    if (q->Prepared()) q->Unprepare();
    delete q;  // before the connection they are registered with
  }
}

// Both queries are unprepared before the alias changes, as a prepared statement belongs to the
// connection it was made on, and prepared again under the new one. An unchanged alias leaves them
// as they are.
void TSimFileLoadDlgForm::SetAlias(const QString& alias) {
  if (database_->AliasName() == alias) return;
  for (TQuery* q : {MainQuery, AddQuery})
    if (q->Prepared()) q->Unprepare();
  database_->SetAliasName(alias);
  for (TQuery* q : {MainQuery, AddQuery}) q->Prepare();
}

QString TSimFileLoadDlgForm::GetObservationType() const {
  return MainQuery->ParamValue(QStringLiteral("Type")).toString();
}

// Writes the type to both queries so that their rows stay comparable. The null test matters for an
// empty type: a null parameter also reads as "", so without it "" would count as unchanged and the
// parameter would stay null.
void TSimFileLoadDlgForm::SetObservationType(const QString& type) {
  for (TQuery* q : {MainQuery, AddQuery})
    if (q->ParamValue(QStringLiteral("Type")).toString() != type ||
        q->ParamValue(QStringLiteral("Type")).isNull())
      q->SetParamValue(QStringLiteral("Type"), type);
}

bool TSimFileLoadDlgForm::IsPolarized() const {
  return MainQuery->ParamValue(QStringLiteral("Polarization")).toString() == QLatin1String("Parallel");
}

// Takes effect on the tabs and the title at the next FormShow, not at once.
void TSimFileLoadDlgForm::SetPolarized(bool polarized) {
  if (polarized == IsPolarized()) return;
  MainQuery->SetParamValue(QStringLiteral("Polarization"),
                           polarized ? QStringLiteral("Parallel") : QStringLiteral("Not Polarized"));
}

void TSimFileLoadDlgForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example on restoring a minimised window.
  // Skipping them here and in hideEvent keeps the queries open and the chosen rows in place.
  if (!event->spontaneous()) FormShow();
}

void TSimFileLoadDlgForm::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

// Works from the parameters to the display: a polarized Reference gives "Select files for
// Reference", a "Parallel" first tab, a visible second tab and the LifeTime column. Both queries
// are opened even when the second page stays hidden.
void TSimFileLoadDlgForm::FormShow() {
  const bool polarized = IsPolarized();
  const QString type = GetObservationType();
  setWindowTitle(QStringLiteral("Select file") + (polarized ? QStringLiteral("s") : QString()) +
                 QStringLiteral(" for ") + type);
  FilePageControl->setTabText(0, MainQuery->ParamValue(QStringLiteral("Polarization")).toString());
  FilePageControl->setTabVisible(1, polarized);
  const bool reference = type == QLatin1String("Reference");
  for (TDBActiveGrid* grid : {MainDBGrid, AddDBGrid}) grid->GetColumns().SetVisible(3, reference);
  for (TQuery* q : {MainQuery, AddQuery}) {
    if (!q->Prepared()) q->Prepare();
    if (!q->Active()) q->Open();
  }
  // With 5 parallel rows and no perpendicular ones a polarized dialog disables OK, while an
  // unpolarized one ignores the empty AddQuery. This is worked out once per showing, so OKBtnClick
  // tests again in case a filter has emptied a grid since.
  OKBtn->setEnabled(!MainQuery->IsEmpty() && !(polarized && AddQuery->IsEmpty()));
}

// Closing makes the next FormShow open the queries with whatever parameters are set by then. The
// button and the tab return to their state after construction.
void TSimFileLoadDlgForm::FormHide() {
  MainQuery->Close();
  AddQuery->Close();
  OKBtn->setEnabled(true);
  FilePageControl->setTabVisible(1, false);
}

// Compares the two current records field by field as text and stops at the first difference, so
// the user sees one warning at a time. Unpolarized picks have nothing to compare and pass.
bool TSimFileLoadDlgForm::SelectionMatches() {
  if (!IsPolarized()) return true;
  const QString type = GetObservationType();
  struct Check {
    const char* field;
    const char* what;
  };
  // The order decides which difference is reported first. Each text completes the sentence built
  // below, as in "Can't use Reference Parallel and Perpendicular components with different time
  // steps."
  std::vector<Check> checks{{"NumChannels", "different number of channels."},
                            {"TimeStep", "different time steps."}};
  if (type == QLatin1String("Reference"))
    checks.push_back({"RefLifeTime", "different reference life times."});
  for (const Check& c : checks) {
    if (Text(MainQuery, c.field) == Text(AddQuery, c.field)) continue;
    const QString message = QStringLiteral("Can't use ") + type +
                            QStringLiteral(" Parallel and Perpendicular components with ") +
                            QString::fromLatin1(c.what);
    Host().MessageBox(message.toStdString(), std::string(), mkWarning, false);
    return false;
  }
  return true;
}

void TSimFileLoadDlgForm::OKBtnClick() {
  // The emptiness tests come first because SelectionMatches reads the current records. Returning
  // here leaves the dialog open and the targets untouched.
  if (MainQuery->IsEmpty() || (IsPolarized() && AddQuery->IsEmpty()) || !SelectionMatches()) return;
  if (MainTarget.SetCaption) MainTarget.SetCaption(Text(MainQuery, "FileName"));
  // Caption and lines are optional, and lines that are given lose their former content.
  if (MainTarget.Lines) {
    QStringList& lines = *MainTarget.Lines;
    lines.clear();
    lines << QStringLiteral("NumberOfChannels=") + Text(MainQuery, "NumChannels")
          << QStringLiteral("TimeStep=") + Text(MainQuery, "TimeStep")
          << QStringLiteral("Id=") + Text(MainQuery, "ObservationID")
          << QStringLiteral("File=") + Text(MainQuery, "File");
    if (GetObservationType() == QLatin1String("Reference"))
      lines << QStringLiteral("ReferenceLifeTime=") + Text(MainQuery, "RefLifeTime");
  }
  // The second target gets just Id and File, as SelectionMatches has already established that the
  // other values equal those of the main record. Without polarization it is not touched, so older
  // lines in it remain.
  if (IsPolarized()) {
    if (AdditionalTarget.SetCaption) AdditionalTarget.SetCaption(Text(AddQuery, "FileName"));
    if (AdditionalTarget.Lines) {
      QStringList& lines = *AdditionalTarget.Lines;
      lines.clear();
      lines << QStringLiteral("Id=") + Text(AddQuery, "ObservationID")
            << QStringLiteral("File=") + Text(AddQuery, "File");
    }
  }
  // Has to come last: accepting hides the dialog, which runs FormHide and closes the queries the
  // texts above are read from.
  accept();
}

void TSimFileLoadDlgForm::HelpBtnClick() { Host().ShowHelp("Corvina.hlp", 5300); }

// Lets the one row of tool buttons serve both pages by acting on the grid of the page in front.
TDBActiveGrid* TSimFileLoadDlgForm::ActiveGrid() const {
  return FilePageControl->currentWidget() == MainTabSheet ? MainDBGrid : AddDBGrid;
}

void TSimFileLoadDlgForm::AZBtnClick() { ActiveGrid()->AscSort(); }
void TSimFileLoadDlgForm::ZABtnClick() { ActiveGrid()->DescSort(); }
void TSimFileLoadDlgForm::FindBtnClick() { ActiveGrid()->QSearchExecute(); }
void TSimFileLoadDlgForm::FilterBtnClick() { ActiveGrid()->ExecuteFilter(); }

}  // namespace nv
