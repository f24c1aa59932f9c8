/*
 * Runs the modal dialog that edits an experiment's criteria, data sets and models, working on a
 * copy of the configuration until OK. ExecuteFor sets the session and shows the dialog; FormShow
 * then connects the measurements database and turns the experiment's data sets into rows of Rows,
 * which DataGrid mirrors. Grid edits, the context menu, the source pages and the program link all
 * change Rows first and then redraw the grid from it. OKBtnClick writes the rows back through
 * ApplyToExperiment, while Cancel just closes. Hiding the dialog clears the rows and disconnects
 * the database, so the next showing starts afresh.
 */
#include "corvina/experimentconfigdlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "corvina/experimmodule.h"
#include "corvina/parameterviews.h"
#include "corvina/programprotocol.h"
#include "corvina/startup.h"
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/gridfit.h"
#include "engine/experim.h"
#include "engine/experimentsession.h"
#include "engine/measureddataset.h"
#include "engine/programloader.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/dllloader.h"
#include "framework/fqcriterion.h"
#include "framework/storednodes.h"
#include "framework/thmodel.h"
#include "measurementdb/datasetreader.h"
#include "syslib/numtext.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "platform/programapplication.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "ui/formplacement.h"

namespace nv {

namespace {

// The dialog that Instance() hands out. The constructor sets it as nearly its last step, so a
// caller that gets a pointer gets a fully built form.
TExperimentConfigDlg* g_instance = nullptr;

constexpr const char* kHelpFile = "Corvina.hlp";
// changeEvent spells this section name out again as a literal; the two must stay equal, or the
// placement saved on maximizing would not be the one FormCreate restores.
const QString kPlacementSection = QStringLiteral("CfgWindow");
const QString kSourceFilterName = QStringLiteral("cvDSNamesTable");

QStringList ToQt(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& name : names) list << QString::fromStdString(name);
  return list;
}

// The number is stored as a dynamic property of the widget. The Help button does not read it; it
// works out its own number in CurrentHelpContext.
void SetHelp(QWidget* widget, int context) { widget->setProperty("HelpContext", context); }

// The small images of the configuration lists; image 2 marks a data set.
QList<QPixmap> ConfigurationImages() {
  QList<QPixmap> images;
  // The order of the colours fixes the image numbers 0, 1 and 2. AddAnalysisRow asks for image 2,
  // the third colour, so a new colour belongs at the end.
  const QColor colours[] = {QColor(0x40, 0x70, 0xc0), QColor(0xc0, 0x80, 0x20), QColor(0x30, 0x90, 0x40)};
  for (const QColor& colour : colours) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(colour.darker());
    painter.drawRoundedRect(QRectF(1, 1, 10, 10), 2, 2);
    images << pixmap;
  }
  return images;
}

}  // namespace

TExperimentConfigDlg* TExperimentConfigDlg::Instance() { return g_instance; }

// Installed as TExperiment::ConfigDialogHook. Without a dialog, or for an experiment that has no
// session, it answers as if the user had cancelled.
int RunExperimentConfigDlg(TExperiment* experiment) {
  TExperimentConfigDlg* dialog = TExperimentConfigDlg::Instance();
  TExperimentSession* session = TExperimentSession::Of(experiment);
  return dialog && session ? dialog->ExecuteFor(*session) : TExperimentConfigDlg::kResultCancel;
}

// The order matters: the data module comes first because the hooks and grids point to its tables,
// BuildForm must precede the grid columns and signal connections, and FormCreate needs the
// finished grid. The instance pointer and the hook are published last.
TExperimentConfigDlg::TExperimentConfigDlg(QWidget* parent, const TAliasFile& aliases)
    : QDialog(parent), aliases_(aliases) {
  Source = new TConfigDataModule(aliases_, this);
  Database = Source->Database();
  Database->SetAliasName(kDefaultMeasurementsAlias);
  DSInfoDataSetsTable = Source->DataSetRows();
  EPNamesTable = Source->ParameterNames();
  ObservationsTable = Source->Observations();
  DSNamesTable = Source->DataSets();
  SourceHooks.Owner = this;
  SourceHooks.Data = Source;
  SourceHooks.DataSets = DSNamesTable;
  SourceHooks.AddDataSetByID = [this](int id) { AddDataSetByID(id); };
  SourceHooks.AddDataSets = [this](const QStringList& ids) { AddDataSets(ids); };
  SourceHooks.FindInDatabase = [this] { DBDSGFindInDatabaseActionExecute(); };
  LinkOwner = this;
  // The alias is read at the time of each call rather than captured here, so a later change of the
  // database's alias is seen.
  LinkAlias = [this] { return Database->AliasName(); };
  SimulatorHooks.Owner = this;
  SimulatorHooks.Aliases = aliases_;
  SimulatorHooks.MeasurementsAlias = [this] { return Database->AliasName(); };
  SimulatorHooks.ParameterNames = EPNamesTable;
  // Takes a data row counted from 0. A row that does not exist gives an empty name instead of an
  // error.
  SimulatorHooks.DataSetName = [this](int dataRow) {
    return Rows.Contains(dataRow) ? Rows.Row(dataRow).DataSetName : std::string();
  };
  SimulatorHooks.AddDataSet = [this] { AddSimDSButtonClick(); };

  BuildForm();
  DBDataSetsGrid->SetDataSet(DSNamesTable);
  DBDataSetsGrid->Columns().Add("DataSetID", "ID", 29);
  DBDataSetsGrid->Columns().Add("Name", "Name", 158);
  DBDataSetsGrid->Columns().Add("GroupName", "GroupName", 132);
  DBDataSetsGrid->Columns().Add("ObservDate", "Date", 58);
  for (const char* field :
       {"IsPolarization", "IsConvolution", "IsReference", "IsBackground", "IsMultiExcitation"})
    DBDataSetsGrid->Columns().Add(field);
  DBObservationsGrid->SetDataSet(ObservationsTable);
  DBObservationsGrid->Columns().Add("ObservationID", "ID", 40);
  DBObservationsGrid->Columns().Add("FileName", "Name", 135);
  DBObservationsGrid->Columns().Add("Type", "Type", 96);
  DBObservationsGrid->Columns().Add("Polarization", "Polarization", 61);
  FitColumnsToContents(DBDataSetsGrid);
  FitColumnsToContents(DBObservationsGrid);
  connect(DSNamesTable, &TDataSet::CurrentRowChanged, this, [this] { DSNamesDataSourceDataChange(); });
  connect(DSGroupComboBox, &QComboBox::activated, this, [this] { DSGroupComboBoxChange(); });
  connect(DBDataSetsGrid, &QAbstractItemView::doubleClicked, this,
          [this] { DBDSGAddCurrentForAnalysisActionExecute(); });
  // This hook cannot be set with the others above, because BuildForm creates the tab sheet. It has
  // to be in place before BuildSourcePage.
  SourceHooks.ContentsSheet = DBContentsTabSheet;
  BuildSourcePage();

  std::vector<std::string> names;
  if (TDllLoader* loader = ProgramLoader()) loader->GetCriterionNames(names);
  CriterionComboBox->addItems(ToQt(names));

  MainPageControl->setCurrentIndex(0);
  // Hides tabs 1 to 3 and leaves tab 0 as the current one. CurrentHelpContext adds the current
  // index to 5002, so with tab 0 it yields 5002.
  for (int tab = 1; tab <= 3; ++tab) MainPageControl->setTabVisible(tab, false);

  DataGrid->EmptyText = QStringLiteral("No data sets included.");
  DataGrid->ReviewRows(0);

  FormCreate();
  InstallProgramLink();
  g_instance = this;
  TExperiment::ConfigDialogHook = RunExperimentConfigDlg;
}

TExperimentConfigDlg::~TExperimentConfigDlg() {
  // The data sets outlive the dialog's members while Qt deletes its children.
  disconnect(DSNamesTable, nullptr, this, nullptr);
  disconnect(DBDataSetsGrid->selectionModel(), nullptr, this, nullptr);
  // Saves the filter and the window placement while the widgets still exist; Qt deletes the
  // children after this destructor body.
  FormDestroy();
  ClearConfiguration();
  // A dialog created later may have taken over the instance pointer and the hook, so they are
  // cleared only when they still belong to this one.
  if (g_instance == this) {
    g_instance = nullptr;
    TExperiment::ConfigDialogHook = nullptr;
  }
}

// Creates the widgets and connects the dialog's own buttons and grid callbacks. Layouts and tab
// widgets become the Qt parents, so nothing here is deleted by hand. No data is loaded; that waits
// for FormShow.
void TExperimentConfigDlg::BuildForm() {
  setWindowTitle(QStringLiteral("Experiment configuration"));
  setModal(true);
  resize(760, 600);
  SetHelp(this, 5000);

  auto* layout = new QVBoxLayout(this);
  GlobalPageControl = new QTabWidget(this);
  SetHelp(GlobalPageControl, 5000);
  layout->addWidget(GlobalPageControl, 1);

  // "Criteria"
  CriteriaTabSheet = new QWidget;
  GlobalPageControl->addTab(CriteriaTabSheet, QStringLiteral("Criteria"));
  auto* criteria = new QVBoxLayout(CriteriaTabSheet);
  criteria->addWidget(new QLabel(QStringLiteral("Target optimization criterion:")));
  CriterionComboBox = new QComboBox;
  SetHelp(CriterionComboBox, 5008);
  criteria->addWidget(CriterionComboBox);
  auto* fqGroup = new QGroupBox(QStringLiteral("Fit quality criteria:"));
  auto* fq = new QHBoxLayout(fqGroup);
  auto* availableColumn = new QVBoxLayout;
  availableColumn->addWidget(new QLabel(QStringLiteral("Available:")));
  AvailableFQCListBox = new QListWidget;
  // The available list sorts itself. The used list does not, so it keeps the order in which
  // criteria were added, and ApplyToExperiment passes them on in that order.
  AvailableFQCListBox->setSortingEnabled(true);
  SetHelp(AvailableFQCListBox, 5011);
  availableColumn->addWidget(AvailableFQCListBox);
  fq->addLayout(availableColumn);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  AddFQCBtn = new QPushButton(QStringLiteral(">>"));
  SetHelp(AddFQCBtn, 5014);
  DeleteFQCBtn = new QPushButton(QStringLiteral("<<"));
  SetHelp(DeleteFQCBtn, 5017);
  buttons->addWidget(AddFQCBtn);
  buttons->addWidget(DeleteFQCBtn);
  buttons->addStretch();
  fq->addLayout(buttons);
  auto* usedColumn = new QVBoxLayout;
  usedColumn->addWidget(new QLabel(QStringLiteral("Used:")));
  UsedFQCListBox = new QListWidget;
  SetHelp(UsedFQCListBox, 5020);
  usedColumn->addWidget(UsedFQCListBox);
  fq->addLayout(usedColumn);
  criteria->addWidget(fqGroup, 1);

  // "Data sets"
  DataTabSheet = new QWidget;
  GlobalPageControl->addTab(DataTabSheet, QStringLiteral("Data sets"));
  auto* data = new QVBoxLayout(DataTabSheet);
  SourceDataPageControl = new QTabWidget;
  SetHelp(SourceDataPageControl, 5001);
  DBContentsTabSheet = new QWidget;
  auto* contents = new QVBoxLayout(DBContentsTabSheet);
  AliasPanel = new QLabel;
  AliasPanel->setFrameShape(QFrame::StyledPanel);
  contents->addWidget(AliasPanel);
  DBDataPanel = new QWidget;
  // Stays hidden until FormShow finds that the observations of the source are ready.
  DBDataPanel->setVisible(false);
  contents->addWidget(DBDataPanel, 1);
  auto* panel = new QHBoxLayout(DBDataPanel);
  panel->setContentsMargins(0, 0, 0, 0);
  DatasetsGroupBox = new QGroupBox(QStringLiteral("Data &sets:"));
  auto* sets = new QVBoxLayout(DatasetsGroupBox);
  auto* groupRow = new QHBoxLayout;
  groupRow->addWidget(new QLabel(QStringLiteral("Group:")));
  DSGroupComboBox = new QComboBox;
  SetHelp(DSGroupComboBox, 5023);
  groupRow->addWidget(DSGroupComboBox, 1);
  sets->addLayout(groupRow);
  DBDataSetsGrid = new TDBGrid;
  SetHelp(DBDataSetsGrid, 5031);
  DBDataSetsGrid->SetReadOnly(true);
  sets->addWidget(DBDataSetsGrid, 1);
  panel->addWidget(DatasetsGroupBox, 3);
  auto* files = new QGroupBox(QStringLiteral("Files:"));
  auto* filesLayout = new QVBoxLayout(files);
  DBObservationsGrid = new TDBGrid;
  SetHelp(DBObservationsGrid, 5034);
  DBObservationsGrid->SetReadOnly(true);
  filesLayout->addWidget(DBObservationsGrid);
  panel->addWidget(files, 2);
  SourceDataPageControl->addTab(DBContentsTabSheet, QStringLiteral("Database contents"));
  BuildSimulatorPage();
  SourceDataPageControl->addTab(SimulatorTabSheet, QStringLiteral("Simulator"));
  data->addWidget(SourceDataPageControl, 1);
  SelectedLabel = new QLabel(QStringLiteral(" S&elected for analysis data sets:"));
  data->addWidget(SelectedLabel);
  DataGrid = new TBrillStringGrid;
  DataGrid->setObjectName(QStringLiteral("DataGrid"));
  SetHelp(DataGrid, 5133);
  // One column more than there are headers: columns 0 to 2 show the name, model and type of a row,
  // and FormCreate hides column 3.
  DataGrid->SetColCount(4);
  DataGrid->ColumnHeaders = {QStringLiteral("Data set"), QStringLiteral("Analysis model name"),
                             QStringLiteral("Analysis model type")};
  DataGrid->SetImageList(ConfigurationImages());
  // Makes the label's shortcut, Alt+E, move the focus to the grid, since a label cannot take it.
  SelectedLabel->setBuddy(DataGrid);
  DataGrid->SetRowSelect(false, true);
  // DataGridGetEditorType takes the kind as a plain int, so it is converted both ways. The grid's
  // own value goes in first, which leaves column 0 with the editor the grid chose.
  DataGrid->OnGetEditorType = [this](QObject*, int col, int row, TBrillStringGrid::TEditorKind& kind,
                                     QStringList& items) {
    int k = kind;
    DataGridGetEditorType(col, row, k, items);
    kind = static_cast<TBrillStringGrid::TEditorKind>(k);
  };
  // This callback passes the row before the column, unlike the other three, which pass the column
  // first. Swapped arguments would compile without complaint.
  DataGrid->OnCanEditCell = [this](QObject*, int row, int col, bool& canEdit) {
    DataGridCanEditCell(row, col, canEdit);
  };
  DataGrid->OnSelectCell = [this](QObject*, int col, int row, bool& canSelect) {
    DataGridSelectCell(col, row, canSelect);
  };
  DataGrid->OnCellValidate = [this](QObject*, int col, int row, QString& value, bool& valid) {
    DataGridCellValidate(col, row, value, valid);
  };
  // A cell written other than by ShowRow or the editor is taken into its row as it stands.
  connect(DataGrid, &QTableWidget::cellChanged, this, [this](int row, int col) {
    // Grid row 0 holds the headers, hence row - 1. While showing_rows_ is set the dialog itself is
    // writing from Rows, and reading those cells back could store a half-written row.
    if (showing_rows_ || col > 2 || !Rows.Contains(row - 1)) return;
    // The grid writes the editor's text after validation; the row already holds
    // what validation made of it (a new model's name, a name kept), so show that.
    if (std::exchange(validated_cell_, {-1, -1}) == std::pair{row, col}) {
      // The test above also clears the marker, so it covers a single write. ShowRow raises
      // showing_rows_, so the cell changes it causes return at the first test and do not recurse.
      ShowRow(row - 1);
      return;
    }
    Rows.SetTexts(row - 1, DataGrid->Cells(0, row).toStdString(), DataGrid->Cells(1, row).toStdString(),
                  DataGrid->Cells(2, row).toStdString());
  });
  // Needed for the Delete key: eventFilter sees the grid's key releases and passes them to
  // DataGridKeyUp.
  DataGrid->installEventFilter(this);
  // Must come after the grid exists, because the menu is attached to it here.
  BuildPopupMenu();
  data->addWidget(DataGrid, 1);

  // Bottom
  ProcessingObjectLabel = new QLabel;
  ProcessingObjectLabel->setVisible(false);
  layout->addWidget(ProcessingObjectLabel);
  auto* bottom = new QHBoxLayout;
  ShowDBBtn = new QPushButton(QStringLiteral("Hide &Source Data"));
  SetHelp(ShowDBBtn, 5135);
  DataBaseBtn = new QPushButton(QStringLiteral("&DataBase"));
  SetHelp(DataBaseBtn, 5138);
  OKBtn = new QPushButton(QStringLiteral("&OK"));
  OKBtn->setDefault(true);
  SetHelp(OKBtn, 5141);
  CancelBtn = new QPushButton(QStringLiteral("&Cancel"));
  SetHelp(CancelBtn, 5144);
  HelpBtn = new QPushButton(QStringLiteral("&Help"));
  SetHelp(HelpBtn, 5147);
  bottom->addWidget(ShowDBBtn);
  bottom->addWidget(DataBaseBtn);
  bottom->addStretch();
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);
  bottom->addWidget(HelpBtn);
  layout->addLayout(bottom);

  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
  connect(ShowDBBtn, &QPushButton::clicked, this, [this] { ShowDBBtnClick(); });
  // The fit-quality lists trade their current item.
  const auto move = [this](QListWidget* from, QListWidget* to) {
    // With no current item the first one moves, so repeated clicks can empty a list; an empty list
    // does nothing.
    QListWidgetItem* item = from->currentItem();
    if (!item) item = from->item(0);
    if (!item) return;
    // takeItem removes the item from the list without freeing it, and just its text is copied to
    // the other list. That is why the old item is deleted on the next line.
    to->addItem(from->takeItem(from->row(item))->text());
    delete item;
    AddFQCBtn->setEnabled(AvailableFQCListBox->count() > 0);
    DeleteFQCBtn->setEnabled(UsedFQCListBox->count() > 0);
  };
  connect(AddFQCBtn, &QPushButton::clicked, this,
          [this, move] { move(AvailableFQCListBox, UsedFQCListBox); });
  connect(DeleteFQCBtn, &QPushButton::clicked, this,
          [this, move] { move(UsedFQCListBox, AvailableFQCListBox); });
}

void TExperimentConfigDlg::FormCreate() {
  RestoreFormPlacement(this, kProgramKey, kPlacementSection);
  // With three headers and four columns this hides the range 3 to 3.
  DataGrid->HideColumns(static_cast<int>(DataGrid->ColumnHeaders.size()), DataGrid->ColCount() - 1);
  RestoreSourceFilter();
  UpdateFilterCaption();
}

void TExperimentConfigDlg::FormDestroy() {
  SaveSourceFilter();
  SaveFormPlacement(this, kProgramKey, kPlacementSection);
}

// Null until a session has been set, so callers have to check.
TExperiment* TExperimentConfigDlg::Experiment() const { return session_ ? &session_->Experiment() : nullptr; }

// Runs the dialog modally for one session and translates Qt's result into kResultOk or
// kResultCancel. A running session is refused before anything is shown.
int TExperimentConfigDlg::ExecuteFor(TExperimentSession& session) {
  // Nothing of an experiment may change while it is fitted.
  if (session.Running()) return kResultCancel;
  // Must precede exec, since showing the dialog runs FormShow, which takes the alias and the rows
  // from this session.
  SetSession(&session);
  return exec() == QDialog::Accepted ? kResultOk : kResultCancel;
}

void TExperimentConfigDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow appends the experiment's data sets, so it may run once per showing. Without this
  // flag, restoring a minimized window would load every row a second time.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TExperimentConfigDlg::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Minimizing does not count as closing: the rows and edits stay, and shown_ remains set so that
  // the following show event reloads nothing.
  if (!shown_ || isMinimized()) return;
  shown_ = false;
  FormHide();
}

// Connects the database first, because the source panel, the group list and the positioning below
// depend on it. A failed connection is no obstacle: the source panel stays hidden, and the
// experiment's own data sets are still loaded.
void TExperimentConfigDlg::FormShow() {
  ConnectDataBase();
  const bool sourceOpen = Source->ObservationsReady();
  DBDataPanel->setVisible(sourceOpen);
  FindInDataBaseEnabled = sourceOpen;
  if (Database->Connected()) RefreshGroupList();
  UpdateSourceActions();
  SimulatorPageShow();
  LoadFromExperiment();
  if (DSNamesTable->Active()) {
    // Moves the source table to the first row's data set that it can find. Rows whose node type is
    // not "0" are passed over, and a failed Locate goes on to the next row.
    for (int row = 0; row < DataRowCount(); ++row) {
      TDBInfoNode* node = RowNode(row);
      if (node && node->Values("Type") == "0" &&
          DSNamesTable->Locate(QStringLiteral("DataSetID"), QString::fromStdString(node->Values("DbId"))))
        break;
    }
  }
  for (int col = 0; col < static_cast<int>(DataGrid->ColumnHeaders.size()); ++col)
    DataGrid->AutoSizeColumn(col, 8);
  // Data sets sent before the dialog showed are added once its loop runs.
  QMetaObject::invokeMethod(
      this, [] { ConfigDialogShown(); }, Qt::QueuedConnection);
}

// Runs after OK as well as after Cancel. By then OKBtnClick has already applied the rows, so
// clearing them loses nothing.
void TExperimentConfigDlg::FormHide() {
  ClearConfiguration();
  DisconnectDataBase();
}

// Appends to Rows without emptying it and relies on ClearConfiguration having done so at the last
// hiding. Nothing in the experiment is changed.
void TExperimentConfigDlg::LoadFromExperiment() {
  if (!session_) return;
  TExperiment& e = session_->Experiment();
  setWindowTitle(QStringLiteral("Experiment configuration - ") + QString::fromStdString(e.Name));

  // Index -1 means no criterion, or one whose name the combo box does not list. ApplyToExperiment
  // takes -1 as a sign to leave the experiment's criterion alone.
  CriterionComboBox->setCurrentIndex(
      e.Criterion
          ? CriterionComboBox->findText(QString::fromStdString(e.Criterion->GetType()), Qt::MatchExactly)
          : -1);

  // ClearConfiguration does not touch the two fit-quality lists, so they are refilled from nothing
  // here.
  UsedFQCListBox->clear();
  for (int i = 0; i < e.FQCriteria.Count(); ++i)
    UsedFQCListBox->addItem(QString::fromStdString(e.GetFQCriterion(i)->GetType()));
  AvailableFQCListBox->clear();
  if (TDllLoader* loader = ProgramLoader()) {
    // The available list is what the loader offers minus what is in use. With criteria A, B and C
    // loaded and B used, it shows A and C.
    for (const std::string& name : loader->FQCriterionsLoader().Names()) {
      const QString text = QString::fromStdString(name);
      if (UsedFQCListBox->findItems(text, Qt::MatchExactly).isEmpty()) AvailableFQCListBox->addItem(text);
    }
  }
  AddFQCBtn->setEnabled(AvailableFQCListBox->count() > 0);
  DeleteFQCBtn->setEnabled(UsedFQCListBox->count() > 0);

  for (int i = 0; i < e.DataSetsCount(); ++i) {
    TFluorDataSet* d = e.GetDataSet(i);
    // Each data set is written into a node of its own, the same form in which database and
    // simulated rows are kept. ApplyToExperiment can therefore load every row in one way, even one
    // the user never touched.
    auto node = std::make_unique<TDBInfoNode>();
    d->SaveToDataBase(node.get());
    if (d->Model)
      AddAnalysisRow(QString::fromStdString(d->Name), QString::fromStdString(d->Model->Name),
                     QString::fromStdString(d->Model->GetType()), node.release());
    else
      AddAnalysisRow(QString::fromStdString(d->Name), QString(), QString(), node.release());
  }
}

// Empties the dialog's view of the configuration and leaves the experiment as it is;
// EmptyExperiment is the method that removes its contents.
void TExperimentConfigDlg::ClearConfiguration() {
  setWindowTitle(QStringLiteral("Experiment configuration"));
  CriterionComboBox->setCurrentIndex(-1);
  Rows.Clear();
  DataGrid->ReviewRows(0);
}

// ---------------------------------------------------------------- rows

int TExperimentConfigDlg::DataRowCount() const { return Rows.Count(); }

// The node belongs to Rows, so the pointer must not be deleted or kept beyond its row. Several
// callers pass DataGrid->Row() - 1, which is -1 on the header, and test the result for null.
TDBInfoNode* TExperimentConfigDlg::RowNode(int dataRow) const { return Rows.Node(dataRow); }

// Copies one row from Rows to the grid. Data rows count from 0 and grid rows from 1, below the
// headers, so data row 2 appears in grid row 3.
void TExperimentConfigDlg::ShowRow(int dataRow) {
  if (!Rows.Contains(dataRow)) return;
  const TConfigRow& r = Rows.Row(dataRow);
  const int row = dataRow + 1;
  // The former value is put back instead of false, because AddAnalysisRow calls this method with
  // the flag already raised and still needs it afterwards.
  const bool before = std::exchange(showing_rows_, true);
  DataGrid->SetCells(0, row, QString::fromStdString(r.DataSetName));
  DataGrid->SetCells(1, row, QString::fromStdString(r.ModelName));
  DataGrid->SetCells(2, row, QString::fromStdString(r.ModelType));
  showing_rows_ = before;
}

void TExperimentConfigDlg::ShowRows() {
  for (int i = 0; i < Rows.Count(); ++i) ShowRow(i);
}

// Takes ownership of the node. Null is accepted for a row whose node follows later through
// Rows.SetNode, as AddSimDSButtonClick does, but applying a row that still has none fails.
void TExperimentConfigDlg::AddAnalysisRow(const QString& dataSetName, const QString& modelName,
                                          const QString& modelType, TDBInfoNode* node) {
  Rows.Add(dataSetName.toStdString(), modelName.toStdString(), modelType.toStdString(),
           std::unique_ptr<TDBInfoNode>(node));
  // The count after the addition is also the grid row of the new entry: the third data set gives
  // 3, its grid row, while its data row is 2.
  const int row = DataRowCount();
  // Raised before the grid grows, so that no cell change caused by the resizing, the headers or
  // the image is read back into Rows.
  const bool before = std::exchange(showing_rows_, true);
  DataGrid->ReviewRows(row);
  DataGrid->ShowColumnHeaders();
  DataGrid->SetCellImage(0, row, 2);
  ShowRow(row - 1);
  showing_rows_ = before;
}

void TExperimentConfigDlg::DeleteAnalysisRow(int dataRow) {
  if (dataRow < 0 || dataRow >= DataRowCount()) return;
  // Rows shrinks before the grid does, and the last removal goes through ReviewRows(0), the same
  // call that sets up the empty grid in the constructor.
  Rows.Remove(dataRow);
  if (DataRowCount() == 0)
    DataGrid->ReviewRows(0);
  else
    DataGrid->RemoveRows(dataRow + 1, 1);
}

// ---------------------------------------------------------------- grid editing rules

bool TExperimentConfigDlg::eventFilter(QObject* watched, QEvent* event) {
  if (SourceGridEvent(watched, event)) return true;
  // Delete is passed on as 46, the one code DataGridKeyUp acts on; other keys become 0. The event
  // is not consumed, so the grid still handles it too.
  if (watched == DataGrid && event->type() == QEvent::KeyRelease)
    DataGridKeyUp(static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete ? 46 : 0);
  return QDialog::eventFilter(watched, event);
}

// Starts with "None" and lists names differing only in case once, in the spelling met first: rows
// named "Decay", "decay" and "None" give "None" and "Decay".
QStringList TExperimentConfigDlg::ModelNamesInUse() const {
  QStringList names{QStringLiteral("None")};
  for (int row = 0; row < DataRowCount(); ++row) {
    const QString name = QString::fromStdString(Rows.Row(row).ModelName);
    if (!names.contains(name, Qt::CaseInsensitive)) names << name;
  }
  return names;
}

// Prefers "Exponential" when the loader offers it, otherwise takes the first type offered. The
// result is empty when there is no loader or it has no types.
QString TExperimentConfigDlg::DefaultModelType() const {
  std::vector<std::string> types;
  if (TDllLoader* loader = ProgramLoader()) loader->GetModelNames(types);
  if (std::find(types.begin(), types.end(), "Exponential") != types.end())
    return QStringLiteral("Exponential");
  return types.empty() ? QString() : QString::fromStdString(types.front());
}

// Model names can be typed or picked, while types can just be picked. "New Model" is a command
// more than a name: DataGridCellValidate recognizes this exact text and replaces it with a
// generated name.
void TExperimentConfigDlg::DataGridGetEditorType(int col, int, int& kind, QStringList& items) {
  if (col == 1) {
    kind = TBrillStringGrid::edComboEdit;
    items = ModelNamesInUse();
    items << QStringLiteral("New Model");
  } else if (col == 2) {
    kind = TBrillStringGrid::edComboList;
    std::vector<std::string> types;
    if (TDllLoader* loader = ProgramLoader()) loader->GetModelNames(types);
    items = ToQt(types);
  }
}

void TExperimentConfigDlg::DataGridCanEditCell(int row, int col, bool& canEdit) {
  canEdit = false;
  // applying_ matters because SetProgress handles pending events during ApplyToExperiment; without
  // it a cell could be opened for editing while the rows are being read.
  if (applying_ || row < 1 || row > DataRowCount()) return;
  if (col == 0) {
    const TDBInfoNode* node = RowNode(row - 1);
    // A data set's name can be edited only if its node type is "1", and only in the cell that is
    // already current.
    canEdit = DataGrid->Row() == row && DataGrid->Col() == 0 && node && node->Values("Type") == "1";
  } else if (col == 1) {
    canEdit = true;
  } else if (col == 2) {
    // A row without a model has no type to choose, so the type cell stays closed until a model
    // name is set.
    canEdit = Rows.Row(row - 1).ModelName != TConfigurationRows::kNoModel;
  }
}

void TExperimentConfigDlg::DataGridSelectCell(int col, int, bool& canSelect) {
  canSelect = true;
  // Several rows can be selected only in the data-set column.
  DataGrid->setSelectionMode(col == 0 ? QAbstractItemView::ExtendedSelection
                                      : QAbstractItemView::SingleSelection);
}

// Turns the data row from Rows into a grid row: 0 becomes 1, and a negative result becomes -1.
int TExperimentConfigDlg::FindModelRow(const QString& name) const {
  const int found = Rows.FindModelRow(name.toStdString());
  return found < 0 ? -1 : found + 1;
}

QString TExperimentConfigDlg::NewModelName(const QString& base) const {
  return QString::fromStdString(Rows.NewModelName(base.toStdString()));
}

// Takes an edited cell into Rows. Input is never refused: valid stays true, and unusable text is
// replaced through value. The grid then writes its text, and the cellChanged handler, led by
// validated_cell_, shows what the row really holds.
void TExperimentConfigDlg::DataGridCellValidate(int col, int row, QString& value, bool& valid) {
  valid = true;
  // Cleared before the range check, so a call for a row outside the data cannot leave an old
  // marker that would be matched to a later write.
  validated_cell_ = {-1, -1};
  if (row < 1 || row > DataRowCount()) return;
  const int dataRow = row - 1;
  validated_cell_ = {row, col};
  const TConfigRow& current = Rows.Row(dataRow);
  if (col == 0) {
    // A simulated data set takes its edited name; a reserved character keeps the old one.
    if (!CheckNameCharacters(value)) {
      value = QString::fromStdString(current.DataSetName);
      return;
    }
    Rows.RenameDataSet(dataRow, value.toStdString());
    return;
  }
  if (col == 2) {
    Rows.SetModelType(dataRow, value.toStdString());
    // All rows are redrawn, not just this one, so that any change SetModelType makes to other rows
    // of the same model becomes visible.
    ShowRows();
    return;
  }
  if (col != 1) return;
  // The type of the row above, or an empty text for the first row, which has none above it.
  const auto typeAbove = [&] { return dataRow > 0 ? Rows.Row(dataRow - 1).ModelType : std::string(); };
  std::string type;
  if (value == QLatin1String("New Model") || !CheckNameCharacters(value)) {
    // A name with reserved characters is treated like "New Model": both get a name generated from
    // the data set's name. The type is the first non-empty one of the row's own, its sample type,
    // the row above and the default.
    value = NewModelName(QString::fromStdString(current.DataSetName));
    type = current.ModelType;
    if (type.empty()) type = Rows.SampleModelType(dataRow);
    if (type.empty()) type = typeAbove();
    if (type.empty()) type = DefaultModelType().toStdString();
  } else if (value != QLatin1String(TConfigurationRows::kNoModel)) {
    // Names are matched exactly, as applying matches them.
    const int found = Rows.FindModelRow(value.toStdString());
    // A name already in use brings its type along, so one model does not get two types. For an
    // unknown name the row above decides: typing "M2" below an "Exponential" row makes M2
    // "Exponential". "None" skips this branch and leaves the type empty.
    if (found >= 0)
      type = Rows.Row(found).ModelType;
    else
      type = dataRow == 0 ? DefaultModelType().toStdString() : typeAbove();
  }
  Rows.SetModel(dataRow, value.toStdString(), type);
  ShowRow(dataRow);
}

void TExperimentConfigDlg::DataGridKeyUp(int key) {
  // Delete removes rows only from the data set column; in the model columns the key has no such
  // effect.
  if (key != 46 || DataGrid->Col() != 0 || DataGrid->Row() < 1 || DataGrid->Row() > DataRowCount()) return;
  QList<int> rows = DataGrid->SelectedRows();
  if (rows.isEmpty()) rows << DataGrid->Row();
  std::sort(rows.begin(), rows.end());

  const int last = rows.back();
  DataGrid->BeginUpdate();
  // Moves the current row past the rows to be deleted when at least two follow them. With 5 rows
  // and 3 the last selected, 5 - 3 is 2 and row 4 becomes current; with 4 the last, it is not
  // moved. The row numbers were collected before, so the move does not alter them.
  if (DataRowCount() - last >= 2) DataGrid->SetRow(last + 1);
  // Goes from the bottom up, because each removal shifts the rows below it. For rows 2 and 4,
  // removing 2 first would turn the old row 4 into row 3, and the wrong one would go next.
  for (int i = rows.size() - 1; i >= 0; --i) DeleteAnalysisRow(rows[i] - 1);
  DataGrid->EndUpdate();
}

// ---------------------------------------------------------------- the grid's context menu

void TExperimentConfigDlg::BuildPopupMenu() {
  DataGridPopupMenu = new QMenu(this);
  DataGridPopupMenu->setProperty("HelpContext", 3400);
  const auto item = [](QMenu* menu, const QString& caption, const QString& hint) {
    QAction* action = menu->addAction(caption);
    action->setStatusTip(hint);
    return action;
  };
  DGRenameItem = item(DataGridPopupMenu, "Rename", "Renames the currently selected item");
  DataGridPopupMenu->addSeparator();
  DGSelectAllItem = item(DataGridPopupMenu, "Select All", "Selects all items");
  DataGridPopupMenu->addSeparator();
  DGSetAnalysisModelNameMenu = DataGridPopupMenu->addMenu("Analysis Model Name");
  DGSetAnalysisModelNameMenu->menuAction()->setStatusTip(
      "Sets the Analysis Model Name for currently selected items");
  DGNoneItem = item(DGSetAnalysisModelNameMenu, "None",
                    "Sets the Analysis Model Name for currently selected items to \"None\"");
  // Carrying its name as data lets "None" take the same path as the names in use in
  // DGSetAnalysisModelNameItemClick.
  DGNoneItem->setData(QStringLiteral("None"));
  DGSameNewItem = item(DGSetAnalysisModelNameMenu, "Same New",
                       "Sets the same newly created Analysis Model Name for all currently selected items");
  DGDifferentNewItem =
      item(DGSetAnalysisModelNameMenu, "Different New",
           "Sets the different newly created Analysis Model Name for each currently selected item");
  // This separator is action 3, after None, Same New and Different New. DataGridPopupMenuPopup
  // relies on these positions: it deletes everything from index 4 on and shows or hides index 3,
  // so a new fixed item means changing both numbers there.
  DGSetAnalysisModelNameMenu->addSeparator();
  DGSetAnalysisModelTypeMenu = DataGridPopupMenu->addMenu("Analysis Model Type");
  DGSetAnalysisModelTypeMenu->menuAction()->setStatusTip(
      "Sets the Analysis Model Type for currently selected items");
  // The types are read once, when the form is built, unlike the model names, which are collected
  // again at each opening of the menu.
  std::vector<std::string> types;
  if (TDllLoader* loader = ProgramLoader()) loader->GetModelNames(types);
  for (const std::string& type : types) {
    const QString name = QString::fromStdString(type);
    QAction* action = item(DGSetAnalysisModelTypeMenu, QString(name).replace("&", "&&"),
                           "Sets the Analysis Model Type for currently selected items to \"" + name + "\"");
    action->setData(name);
  }
  DataGridPopupMenu->addSeparator();
  DGDeleteItem = item(DataGridPopupMenu, "Delete", "Deletes currently selected items");
  DataGridPopupMenu->addSeparator();
  DGLocateInSourceDataItem =
      item(DataGridPopupMenu, "Locate in source data", "Locates currently selected item in source data");
  DGFindInDataBaseItem = item(DataGridPopupMenu, "Find in DataBase",
                              "Finds currently selected item in the Measurements DataBase");

  connect(DGRenameItem, &QAction::triggered, this, [this] { DGRenameItemClick(); });
  connect(DGSelectAllItem, &QAction::triggered, this, [this] { DGSelectAllItemClick(); });
  // Connecting the menu instead of its items also covers the name items that are added and deleted
  // later.
  connect(DGSetAnalysisModelNameMenu, &QMenu::triggered, this,
          [this](QAction* action) { DGSetAnalysisModelNameItemClick(action); });
  connect(DGSetAnalysisModelTypeMenu, &QMenu::triggered, this,
          [this](QAction* action) { DGSetAnalysisModelTypeItemClick(action); });
  connect(DGDeleteItem, &QAction::triggered, this, [this] { DGDeleteItemClick(); });
  connect(DGLocateInSourceDataItem, &QAction::triggered, this, [this] { DGLocateInSourceDataItemClick(); });
  DataGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DataGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // Runs before the menu opens, so the items fit the current cell and selection. The position
    // arrives in viewport coordinates, as usual for Qt's scroll areas, hence the mapping through
    // the viewport.
    DataGridPopupMenuPopup();
    DataGridPopupMenu->popup(DataGrid->viewport()->mapToGlobal(pos));
  });
}

// Returns grid rows, counted from 1 and in ascending order, so callers subtract 1 for Rows.
// Without a selection the current row stands in, and the list is empty if that is not a data row
// either.
QList<int> TExperimentConfigDlg::SelectedDataRows() const {
  QList<int> rows;
  for (int row : DataGrid->SelectedRows())
    if (row >= 1 && row <= DataRowCount()) rows << row;
  if (rows.isEmpty() && DataGrid->Row() >= 1 && DataGrid->Row() <= DataRowCount()) rows << DataGrid->Row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

QString TExperimentConfigDlg::SampleModelType(int row) const {
  return QString::fromStdString(Rows.SampleModelType(row - 1));
}

void TExperimentConfigDlg::DataGridPopupMenuPopup() {
  const QList<int> rows = SelectedDataRows();
  const bool single = rows.size() <= 1;
  const TDBInfoNode* node = RowNode(DataGrid->Row() - 1);
  const std::string kind = node ? node->Values("Type") : std::string();
  DGRenameItem->setVisible(single && DataGrid->Col() == 0 && kind == "1");
  DGRenameItem->setEnabled(!DataGrid->EditorOpen());
  std::vector<std::string> types;
  if (TDllLoader* loader = ProgramLoader()) loader->GetModelNames(types);
  // Without any model type no model could be created, so the whole name menu is disabled.
  DGSetAnalysisModelNameMenu->setEnabled(!types.empty());
  // The model names in use follow the fixed items, rebuilt at every opening.
  const QList<QAction*> actions = DGSetAnalysisModelNameMenu->actions();
  // Works on a copy of the action list, so removing entries does not disturb the loop. The fixed
  // entries 0 to 3 are kept and remain valid in that copy, which is why actions[3] can still be
  // used further down.
  for (int i = 4; i < actions.size(); ++i) {
    DGSetAnalysisModelNameMenu->removeAction(actions[i]);
    delete actions[i];
  }
  QStringList seen;
  for (int row = 0; row < DataRowCount(); ++row) {
    const QString name = QString::fromStdString(Rows.Row(row).ModelName);
    if (name == QLatin1String(TConfigurationRows::kNoModel) || seen.contains(name)) continue;
    seen << name;
    // The name travels as data; "&" is escaped so the caption shows it.
    QAction* action = DGSetAnalysisModelNameMenu->addAction(QString(name).replace("&", "&&"));
    action->setData(name);
    action->setStatusTip("Sets the Analysis Model Name for currently selected items to \"" + name + "\"");
  }
  actions[3]->setVisible(!seen.isEmpty());
  // One selected row without a model is enough to disable the type menu, since such a row has no
  // model whose type could be set.
  bool anyNone = false;
  for (int row : rows)
    if (Rows.Row(row - 1).ModelName == TConfigurationRows::kNoModel) anyNone = true;
  DGSetAnalysisModelTypeMenu->setEnabled(!rows.isEmpty() && !anyNone);
  const bool measured = single && DataGrid->Col() == 0 && kind == "0";
  DGLocateInSourceDataItem->setVisible(measured);
  DGFindInDataBaseItem->setVisible(measured);
  DGFindInDataBaseItem->setEnabled(FindInDataBaseEnabled);
}

void TExperimentConfigDlg::DGRenameItemClick() {
  const QModelIndex index = DataGrid->model()->index(DataGrid->Row(), 0);
  // The call goes through the base class to reach its public edit method that takes just an index.
  static_cast<QAbstractItemView*>(DataGrid)->edit(index);
}

void TExperimentConfigDlg::DGSelectAllItemClick() {
  DataGrid->BeginUpdate();
  // Outside the data set column the grid is in single selection mode, where each SelectRow would
  // replace the one before. The mode is therefore widened first.
  DataGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (int row = 1; row <= DataRowCount(); ++row) DataGrid->SelectRow(row);
  DataGrid->EndUpdate();
}

// Gives the selected rows a model in one of three ways: a new model for each row, one new model
// for them all, or an existing name, "None" included. The whole grid is redrawn afterwards.
void TExperimentConfigDlg::DGSetAnalysisModelNameItemClick(QAction* item) {
  const QList<int> rows = SelectedDataRows();
  DataGrid->BeginUpdate();
  if (item == DGDifferentNewItem) {
    for (int row : rows) {
      // The sample type is taken before SetModel changes the row's model and type.
      const std::string sample = Rows.SampleModelType(row - 1);
      Rows.SetModel(row - 1, Rows.NewModelName(Rows.Row(row - 1).DataSetName),
                    sample.empty() ? DefaultModelType().toStdString() : sample);
    }
  } else if (item == DGSameNewItem) {
    // The name is generated once, before the loop, so all selected rows share one model. Its type
    // is the first sample type found among them, or the default if none has one.
    const std::string name = Rows.NewModelName("Common");
    std::string type;
    for (int row : rows)
      if (type.empty()) type = Rows.SampleModelType(row - 1);
    if (type.empty()) type = DefaultModelType().toStdString();
    for (int row : rows) Rows.SetModel(row - 1, name, type);
  } else {
    const std::string name = item->data().toString().toStdString();
    const int found = Rows.FindModelRow(name);
    // An existing name brings the type of the first row using it. A name that no row uses gets an
    // empty type.
    const std::string type = found < 0 ? std::string() : Rows.Row(found).ModelType;
    for (int row : rows) Rows.SetModel(row - 1, name, type);
  }
  ShowRows();
  DataGrid->EndUpdate();
}

void TExperimentConfigDlg::DGSetAnalysisModelTypeItemClick(QAction* item) {
  const QString type = item->data().toString();
  DataGrid->BeginUpdate();
  for (int row : SelectedDataRows()) Rows.SetModelType(row - 1, type.toStdString());
  ShowRows();
  DataGrid->EndUpdate();
}

void TExperimentConfigDlg::DGLocateInSourceDataItemClick() {
  const TDBInfoNode* node = RowNode(DataGrid->Row() - 1);
  if (!node) return;
  // A closed table and a data set that is not in it lead to the same warning. On success, Locate
  // has already moved the source table to the data set.
  if (!DSNamesTable->Active() ||
      !DSNamesTable->Locate(QStringLiteral("DataSetID"), QString::fromStdString(node->Values("DbId"))))
    Host().MessageBox(("Cannot find '" + DataGrid->Cells(0, DataGrid->Row()) + "' data set.").toStdString(),
                      Host().ApplicationTitle(), mkWarning, true);
}

// ---------------------------------------------------------------- measured data sets

void TExperimentConfigDlg::AddDataSetByID(int dataSetID) { AddDataSets({QString::number(dataSetID)}); }

// Adds measured data sets by their identifiers. Identifiers that are not found are skipped and
// named in one message at the end, but an exception undoes the whole call, so that no partly added
// list remains.
void TExperimentConfigDlg::AddDataSets(const QStringList& ids) {
  if (ids.isEmpty()) return;
  const int before = DataRowCount();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProcessingObjectLabel->setText(QString());
  ProcessingObjectLabel->setVisible(true);
  Host().ProcessMessages();
  QStringList skipped;
  // The queries and the table close however the loop ends.
  struct TCloseDataSets {
    std::vector<TDataSet*> sets;
    ~TCloseDataSets() {
      for (TDataSet* set : sets) set->Close();
    }
  };
  try {
    // Declared inside the try block, so the table is closed before the handler below starts to
    // remove rows and show the error.
    TCloseDataSets close{{DSInfoDataSetsTable}};
    DSInfoDataSetsTable->Open();
    for (const QString& entry : ids) {
      bool isNumber = false;
      // Surrounding blanks are allowed: " 12 " gives 12. Text that is not a number lands in the
      // skipped list like an unknown identifier.
      const int id = entry.trimmed().toInt(&isNumber);
      // The table stays where it was when an identifier is not found.
      if (!isNumber || !DSInfoDataSetsTable->Locate(QStringLiteral("DataSetID"), id)) {
        skipped << entry;
        continue;
      }
      SetProgress(QStringLiteral("Processing ") + DSInfoDataSetsTable->FieldByName("Name")->AsString() +
                  QStringLiteral(" data set..."));
      if (BeforeNodeBuilt) BeforeNodeBuilt();
      // The row's data set as the engine maps a measurements row; the row keeps
      // it as a data-set node.
      const TStoredDataSet dataSet = MeasuredDataSet(ReadMeasuredDataSet(*Database, id));
      auto node = std::make_unique<TDBInfoNode>();
      StoredDataSetNode(dataSet, *node);
      AddAnalysisRow(QString::fromStdString(dataSet.name), QString(), QString(), node.release());
    }
  } catch (...) {
    while (DataRowCount() > before) DeleteAnalysisRow(DataRowCount() - 1);
    ProcessingObjectLabel->setVisible(false);
    // The normal cursor returns before the message is shown, since the user has to answer it.
    QApplication::restoreOverrideCursor();
    ShowEscapedException(std::current_exception());
    // The error has been reported and every row of this call taken back, so a second message about
    // skipped identifiers is suppressed.
    skipped.clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);  // balanced below
  }
  ProcessingObjectLabel->setVisible(false);
  QApplication::restoreOverrideCursor();
  // The row count equals the grid row of the last entry, so the newest data set becomes current.
  if (DataRowCount() > 0) DataGrid->setCurrentCell(DataRowCount(), 0);
  for (int col = 0; col < static_cast<int>(DataGrid->ColumnHeaders.size()); ++col)
    DataGrid->AutoSizeColumn(col, 8);
  if (!skipped.isEmpty())
    Host().MessageBox(
        ("These data sets are not in the database and were not added: " + skipped.join(", ") + ".")
            .toStdString(),
        Host().ApplicationTitle(), mkWarning, true);
}

// Adds a row for the settings on the simulator page, once CheckSimulatorPage accepts them. The row
// gets its node in a second step, and it is removed again if building the node fails.
void TExperimentConfigDlg::AddSimDSButtonClick() {
  if (!CheckSimulatorPage()) return;
  const auto taken = [this](const QString& name) {
    for (int row = 0; row < DataRowCount(); ++row)
      if (Rows.Row(row).DataSetName == name.toStdString()) return true;
    return false;
  };
  // Numbering starts after the present count and climbs until the name is free: with 2 rows it
  // tries "DataSet 3", and if a row already has that name, "DataSet 4".
  int n = DataRowCount() + 1;
  QString name = QStringLiteral("DataSet %1").arg(n);
  while (taken(name)) name = QStringLiteral("DataSet %1").arg(++n);
  // The row comes first because CreateSimulatedDataSetNode is called with its grid row number. No
  // node may stay missing, as ApplyToExperiment throws on such a row.
  AddAnalysisRow(name, QString(), QString(), nullptr);
  const int row = DataRowCount();
  try {
    Rows.SetNode(row - 1, std::unique_ptr<TDBInfoNode>(CreateSimulatedDataSetNode(row)));
  } catch (...) {
    DeleteAnalysisRow(row - 1);
    ShowEscapedException(std::current_exception());
    return;
  }
  DataGrid->setCurrentCell(row, 0);
  for (int col = 0; col < static_cast<int>(DataGrid->ColumnHeaders.size()); ++col)
    DataGrid->AutoSizeColumn(col, 8);
  DataGrid->viewport()->update();
}

// ---------------------------------------------------------------- the main window and the measurements
// program

namespace {

// What the main window's handlers use of the dialog; lives as its child.
class TConfigLink : public QObject, public TConfigDialogLink {
 public:
  // Registers itself as the link on construction. As a child it is deleted after the dialog's own
  // destructor body, so its destructor must not use dialog_, and it does not.
  explicit TConfigLink(TExperimentConfigDlg& dialog) : QObject(&dialog), dialog_(dialog) {
    SetConfigDialogLink(this);
  }
  ~TConfigLink() override {
    // Leaves the registration alone if another link has replaced this one.
    if (ConfigDialogLink() == this) SetConfigDialogLink(nullptr);
  }

  bool IsShown() const override { return dialog_.isVisible(); }
  QString MeasurementsAlias() const override { return dialog_.Database->AliasName(); }
  void OKBtnClick() override { dialog_.OKBtnClick(); }
  void CancelBtnClick() override { dialog_.CancelBtnClick(); }
  void HideDialog() override {
    // OK hides the dialog itself; a failed apply leaves it open.
    if (dialog_.isVisible()) dialog_.done(QDialog::Rejected);
  }
  void AddDataSetByID(int dataSetId) override {
    // Brings the data sets tab to the front first, so that the user sees the row being added.
    if (dialog_.GlobalPageControl->currentWidget() != dialog_.DataTabSheet)
      dialog_.GlobalPageControl->setCurrentWidget(dialog_.DataTabSheet);
    dialog_.AddDataSetByID(dataSetId);
  }
  void DataSetsChanged() override {
    // With the table closed there is nothing to refresh; FormShow fills the group list itself when
    // the dialog is next shown.
    if (dialog_.DSNamesTable->Active()) dialog_.RefreshGroupList();
  }
  void ObservationsChanged() override { dialog_.Source->RefreshObservations(); }

 private:
  TExperimentConfigDlg& dialog_;
};

}  // namespace

// Called after the form is built, because it connects the DataBase button and an item of the
// context menu.
void TExperimentConfigDlg::InstallProgramLink() {
  new TConfigLink(*this);
  connect(DataBaseBtn, &QPushButton::clicked, this, [this] { DataBaseBtnClick(); });
  connect(DGFindInDataBaseItem, &QAction::triggered, this, [this] { DGFindInDataBaseItemClick(); });
}

void TExperimentConfigDlg::DGFindInDataBaseItemClick() {
  const TDBInfoNode* node = RowNode(DataGrid->Row() - 1);
  // Only rows with node type "0" carry an identifier that is looked up in the measurements
  // database.
  if (node == nullptr || node->Values("Type") != "0") return;
  FindInDataBase(QString::fromStdString(node->Values("DbId")).toInt());
}

void TExperimentConfigDlg::DBDSGFindInDatabaseActionExecute() {
  if (!DSNamesTable->Active() || DSNamesTable->RecordCount() == 0) return;
  FindInDataBase(DSNamesTable->FieldByName(QStringLiteral("DataSetID"))->AsInteger());
}

void TExperimentConfigDlg::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    // The old state matters: placement is stored when a normal window becomes maximized, but not
    // when a minimized one returns to maximized.
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Qt reports the maximising after the fact: the bounds stored are the
    // normal ones it keeps, as before the maximising.
    if ((windowState() & Qt::WindowMaximized) &&
        !(change->oldState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
      SaveNormalFormPlacement(this, kProgramKey, QStringLiteral("CfgWindow"));
  }
  QDialog::changeEvent(event);
}

// ---------------------------------------------------------------- connection

bool TExperimentConfigDlg::ConnectDataBase() {
  // The experiment's own alias goes first, then the current alias from the registry. If both are
  // empty, the method returns false without a message and the database stays closed.
  QString alias = session_ ? QString::fromStdString(session_->Experiment().MeasureAlias) : QString();
  if (alias.isEmpty()) alias = ReadCurrentAlias(kProgramKey, kCurrentAliasValue);
  AliasPanel->setText(QStringLiteral(" In DataBase (Alias: ") + alias + QStringLiteral("):"));
  if (alias.isEmpty()) return false;
  // The session folders are kept as settings only; nothing here uses them.
  (void)ReadRegString(TRegRoot::CurrentUser, kProgramKey, QStringLiteral("NetFileDir"), QString());
  (void)ReadRegString(TRegRoot::CurrentUser, kProgramKey, QStringLiteral("CorvinaPrivateDir"), QString());
  try {
    Source->Connect(alias);
    try {
      DSNamesTable->Open();
    } catch (const EDBEngineError& e) {
      // A saved filter naming a field the query lacks is refused only now.
      if (e.ErrorCode() != ecFilterSyntax || DSNamesTable->Filter().isEmpty()) throw;
      Host().MessageBox(QStringLiteral("The saved filter of \"%1\" could not be used and was dropped.\n%2")
                            .arg(kSourceFilterName, e.Message())
                            .toStdString(),
                        "Warning", mkWarning, false);
      // The filter is switched off and its text removed before the second attempt, or the same
      // error would return. An EDatabaseError from that attempt goes to the outer handler, like
      // any other failed connection.
      DSNamesTable->SetFiltered(false);
      DSNamesTable->SetFilter(QString());
      DSNamesTable->Open();
    }
    EPNamesTable->Open();
  } catch (const EDatabaseError&) {
    // Closes whatever was opened before the failure, so FormShow does not meet a half-connected
    // source. The message comes after that.
    DisconnectDataBase();
    AliasPanel->setText(AliasPanel->text() + QStringLiteral(" Not found."));
    Host().MessageBox(("Cannot open database. Alias '" + alias + "'.").toStdString(), "Database Error",
                      mkWarning, false);
    return false;
  }
  return true;
}

void TExperimentConfigDlg::DisconnectDataBase() { Source->Disconnect(); }

// ---------------------------------------------------------------- buttons

void TExperimentConfigDlg::CancelBtnClick() { done(QDialog::Rejected); }

// The criteria tab gives 5000, and the database contents or a hidden source area 5001. The
// simulator gives 5002 plus its tab index, so tab 0 is 5002 and tab 2 would be 5004.
int TExperimentConfigDlg::CurrentHelpContext() const {
  if (GlobalPageControl->currentWidget() == CriteriaTabSheet) return 5000;
  if (!SourceDataPageControl->isVisible() || SourceDataPageControl->currentWidget() == DBContentsTabSheet)
    return 5001;
  return 5002 + MainPageControl->currentIndex();
}

void TExperimentConfigDlg::HelpBtnClick() { Host().ShowHelp(kHelpFile, CurrentHelpContext()); }

void TExperimentConfigDlg::ShowDBBtnClick() {
  // Asks isHidden, not isVisible: on the criteria tab the source area is not visible though nobody
  // hid it, and isVisible would make the button show it instead of hiding it.
  const bool show = SourceDataPageControl->isHidden();
  SourceDataPageControl->setVisible(show);
  SelectedLabel->setVisible(true);
  ShowDBBtn->setText(show ? QStringLiteral("Hide &Source Data") : QStringLiteral("Show &Source Data"));
}

// Handles pending events so that the label is repainted during a long operation. User input may be
// handled inside this call as well, which callers must be prepared for.
void TExperimentConfigDlg::SetProgress(const QString& text) {
  ProcessingObjectLabel->setText(text);
  Host().ProcessMessages();
}

// Applies the rows and closes the dialog with Accepted. If applying throws, the error is shown,
// the experiment is emptied, and the dialog stays open with its rows, so OK can be tried again.
void TExperimentConfigDlg::OKBtnClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProcessingObjectLabel->setText(QString());
  ProcessingObjectLabel->setVisible(true);
  Host().ProcessMessages();
  // The open editor is closed before the rows are read, and applying_ then keeps a new one from
  // opening.
  DataGrid->HideEditor();
  applying_ = true;
  struct TApplyingGuard {
    // Refers to applying_ itself, so the flag drops on each way out, including the early return
    // after an error. Left set, it would block all editing in the grid.
    bool& flag;
    ~TApplyingGuard() { flag = false; }
  } guard{applying_};
  try {
    ApplyToExperiment();
  } catch (...) {
    ProcessingObjectLabel->setVisible(false);
    QApplication::restoreOverrideCursor();
    ShowEscapedException(std::current_exception());
    // A failure may come halfway through, with some data sets already reloaded. An empty
    // experiment is a definite state from which the next attempt adds everything anew.
    EmptyExperiment();
    return;
  }
  ProcessingObjectLabel->setVisible(false);
  QApplication::restoreOverrideCursor();
  done(QDialog::Accepted);
}

// Removes the data sets first and then the models, always taking entry 0 because the rest move up.
// The batch turns the many removals into one notice.
void TExperimentConfigDlg::EmptyExperiment() {
  if (!session_) return;
  TExperimentSession::TBatch batch(*session_);
  TExperiment& e = session_->Experiment();
  while (e.DataSetsCount() > 0) session_->RemoveDataSet(e.GetDataSet(0));
  while (e.Models.Count() > 0) session_->RemoveModel(e.GetModel(0));
}

// Both name and type must match. If the user changes the type of model "M1", the old "M1" is not
// found, a new one is added, and the old one is removed later if no data set is left in it.
TTheoreticalModel* TExperimentConfigDlg::FindModel(const std::string& name, const std::string& type) const {
  const TExperiment* e = Experiment();
  if (!e) return nullptr;
  for (int i = 0; i < e->Models.Count(); ++i) {
    TTheoreticalModel* model = e->GetModel(i);
    if (model->Name == name && model->GetType() == type) return model;
  }
  return nullptr;
}

namespace {

// Takes a data set out of its model, holding the model (BeginUpdate) so that
// losing many data sets rebuilds it once, when the apply ends its update.
void Detach(TFluorDataSet* d) {
  if (!d->Model) return;
  d->Model->BeginUpdate();
  d->Model->RemoveDataSet(d);
}

}  // namespace

// Matches rows to data sets by position, not by name: row i reloads data set i, missing ones are
// added and surplus ones removed. With 3 rows and 5 data sets, 0 to 2 are reloaded and the last
// two go. Models are matched by name and type, and those left empty are removed.
void TExperimentConfigDlg::ApplyToExperiment() {
  if (!session_) return;
  TExperimentSession& session = *session_;
  TExperiment& e = session.Experiment();
  // The views hear of the new configuration once, when it is whole.
  TExperimentSession::TBatch batch(session);
  // An alias the experiment already has is kept; only an empty one is filled in.
  if (e.MeasureAlias.empty()) e.MeasureAlias = Database->AliasName().toStdString();

  SetProgress(QStringLiteral("Setting target optimization criterion..."));
  // No selection (an experiment that had no criterion) keeps the experiment's.
  if (CriterionComboBox->currentIndex() >= 0) e.SetCriterion(CriterionComboBox->currentText().toStdString());

  SetProgress(QStringLiteral("Setting fit quality criteria..."));
  std::vector<std::string> used;
  for (int i = 0; i < UsedFQCListBox->count(); ++i)
    used.push_back(UsedFQCListBox->item(i)->text().toStdString());
  e.SetFQCriteria(used);

  const int rows = DataRowCount();
  for (int i = 0; i < rows; ++i) {
    const QString name = QString::fromStdString(Rows.Row(i).DataSetName);
    const std::string modelName = Rows.Row(i).ModelName;
    const std::string modelType = Rows.Row(i).ModelType;
    TDBInfoNode* node = RowNode(i);
    SetProgress(QStringLiteral("Configuring ") + name + QStringLiteral(" data set..."));

    // The data set is created before the row's node is checked. A missing node throws, and
    // OKBtnClick then empties the experiment, so the blank data set does not stay.
    TFluorDataSet* d =
        e.DataSetsCount() > i ? e.GetDataSet(i) : session.AddDataSet(std::make_unique<TFluorDataSet>());
    if (!node)
      throw std::runtime_error("The row of \"" + name.toStdString() + "\" has no data set description");
    // Renumbers the second sub-node to the row's present position, counted from 0, since deleted
    // or added rows may have shifted it. Nodes without that sub-node or field are left as they
    // are.
    if (node->GetSubNodesCount() > 1) {
      TDBInfoNode* external = node->SubNode(1);
      if (external->HasField("OrderNumber")) external->SetValue("OrderNumber", std::to_string(i));
    }
    d->LoadFromDataBase(node);

    if (modelName != "None") {
      SetProgress(QStringLiteral("Applying model for \"") + name + QStringLiteral("\" data set..."));
      TTheoreticalModel* model = FindModel(modelName, modelType);
      if (model) {
        model->BeginUpdate();
      } else {
        try {
          model = session.AddModel(modelName, modelType);
          // Held like a reused model: later rows join it without rebuilding it each time.
          model->BeginUpdate();
        } catch (...) {
          // A model that cannot be created does not stop the apply: the error is shown, this data
          // set is left without a model, and the next rows go on.
          Detach(d);
          d->SetModel(nullptr);
          ShowEscapedException(std::current_exception());
          model = nullptr;
        }
      }
      // A data set already in the right model stays where it is. Otherwise it leaves its old model
      // before joining the new one, so it is not in two at once.
      if (model && d->Model != model) {
        Detach(d);
        model->AddDataSet(d);
      }
    } else {
      Detach(d);
      d->SetModel(nullptr);
    }
  }

  SetProgress(QStringLiteral("Deleting unused data sets..."));
  // A model still in use is held by its update above, so it is rebuilt once,
  // when the update ends; a model left with no data set goes with its last one.
  while (e.DataSetsCount() > rows) session.RemoveDataSet(e.GetDataSet(rows));

  SetProgress(QStringLiteral("Deleting unused models..."));
  // The index advances only when a model stays. After a removal the next model takes the same
  // index, and a plain count would skip it.
  for (int i = 0; i < e.Models.Count();) {
    TTheoreticalModel* model = e.GetModel(i);
    if (model->DataSetsCount() == 0)
      session.RemoveModel(model);
    else
      ++i;
  }

  for (int i = 0; i < e.Models.Count(); ++i) {
    TTheoreticalModel* model = e.GetModel(i);
    SetProgress(QStringLiteral("Configuring \"") + QString::fromStdString(model->Name) +
                QStringLiteral("\" model..."));
    // These settings come before EndUpdate, so the rebuild at the end of the update already takes
    // them into account.
    model->SetFluorParametersEnabled(true);
    model->SetAnisParametersEnabled(true);
    // Anisotropy analysis is switched off for AnalysisType 1 and on for every other value.
    model->SetAnisotropyAnalysis(e.AnalysisType != 1);
    model->EndUpdate();
  }

  // Without data sets the models have been removed as empty, so the loop above had no update to
  // end. The experiment is therefore brought up to date directly, if it was modified.
  if (e.DataSetsCount() == 0 && e.Modified) e.Update();
  // Criteria and fit-quality criteria have no notice of their own.
  session.Notify(TSessionChange::Structure);
}

}  // namespace nv
