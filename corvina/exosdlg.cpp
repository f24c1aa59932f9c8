/*
 * Lets the user pick a stored experiment to open, or a name to save one under, from a grid over
 * the module's experiments table. The table is opened when the dialog is shown and closed when it
 * ends, so the caller gets the choice from SelectedAnalysisID and not from the table. The name
 * edit and the table's cursor follow each other: typing locates a row, and scrolling or clicking
 * copies the row's name back. The table's AfterScroll handler is taken off wherever that copy
 * would overwrite typed text. Bus messages refresh the list and complete a pending request to the
 * analysis program.
 */
#include "corvina/exosdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "corvina/experimmodule.h"
#include "corvina/peerprograms.h"
#include "corvina/recorddialoglinks.h"
#include "dbcomponents/bdetools.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/filterdialog.h"
#include "platform/applications.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

const char kHelpFile[] = "Corvina.hlp";
const char kOwnAlias[] = "ExperimPrivateAlias";

QString Title(bool saveMode) { return saveMode ? "Save experiment as..." : "Open an existing experiment"; }

// Help contexts in open mode; save mode adds 10.
struct THelpContext {
  const char* control;
  int open;
};
// The names must equal the object names set in the constructor, since SetHelpContexts finds the
// controls by them; a name without a control is skipped.
const THelpContext kHelpContexts[] = {{"AliasPanel", 101}, {"NameEdit", 102},   {"ExperimentsGrid", 104},
                                      {"HelpBtn", 105},    {"OKBtn", 106},      {"CancelBtn", 107},
                                      {"FilterBtn", 108},  {"DataBaseBtn", 109}};

// With autoDefault left on, a focused button would take over the Enter key; off, Enter stays with
// OKBtn, the one set as default.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TDBOpenSaveDlg::TDBOpenSaveDlg(TExperimDBModule& module, TProgramEndpoint* endpoint, QWidget* parent)
    : QDialog(parent), module_(module), endpoint_(endpoint) {
  setObjectName("DBOpenSaveDlg");
  setWindowTitle("Open an existing experiment");
  setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);

  auto* panel2 = new QWidget(this);
  panel2->setObjectName("Panel2");
  AliasPanel = new QLabel("Alias:", panel2);
  AliasPanel->setObjectName("AliasPanel");
  AliasPanel->setFrameShape(QFrame::Panel);
  AliasPanel->setFrameShadow(QFrame::Sunken);
  DBAccessPanel = new QWidget(panel2);
  DBAccessPanel->setObjectName("DBAccessPanel");
  NameLabel = new QLabel("&Experiment name:", DBAccessPanel);
  NameLabel->setObjectName("NameLabel");
  NameEdit = new QLineEdit(DBAccessPanel);
  NameEdit->setObjectName("NameEdit");
  NameLabel->setBuddy(NameEdit);
  SavedExperimentsLabel = new QLabel("&Previously saved experiments:", DBAccessPanel);
  SavedExperimentsLabel->setObjectName("SavedExperimentsLabel");
  ExperimentsGrid = new TDBGrid(DBAccessPanel);
  ExperimentsGrid->setObjectName("ExperimentsGrid");
  SavedExperimentsLabel->setBuddy(ExperimentsGrid);
  source_ = new TDataSource(&module_.tbExperims, this);
  ExperimentsGrid->SetDataSource(source_);
  ExperimentsGrid->SetReadOnly(true);
  ExperimentsGrid->SetRowSelect(true);
  ExperimentsGrid->Columns().Add("Name", "Name", 224);
  ExperimentsGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

  auto* access = new QVBoxLayout(DBAccessPanel);
  access->setContentsMargins(0, 0, 0, 0);
  access->addWidget(NameLabel);
  access->addWidget(NameEdit);
  access->addWidget(SavedExperimentsLabel);
  access->addWidget(ExperimentsGrid, 1);
  auto* left = new QVBoxLayout(panel2);
  left->setContentsMargins(0, 0, 0, 0);
  left->addWidget(AliasPanel);
  left->addWidget(DBAccessPanel, 1);

  auto* panel1 = new QWidget(this);
  panel1->setObjectName("Panel1");
  panel1->setFixedWidth(93);
  OKBtn = Button(panel1, "OKBtn", "&Open");
  OKBtn->setDefault(true);
  CancelBtn = Button(panel1, "CancelBtn", "&Cancel");
  HelpBtn = Button(panel1, "HelpBtn", "&Help");
  FilterBtn = Button(panel1, "FilterBtn", "&Filter");
  DataBaseBtn = Button(panel1, "DataBaseBtn", "&DataBase");
  auto* buttons = new QVBoxLayout(panel1);
  buttons->setContentsMargins(4, 0, 0, 0);
  for (QPushButton* button : {OKBtn, CancelBtn, HelpBtn, FilterBtn, DataBaseBtn}) buttons->addWidget(button);
  buttons->addStretch(1);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(panel2, 1);
  layout->addWidget(panel1);
  setFixedSize(340, 300);

  ExperimentsFilterDlg = new TFilterDialog(this, this);
  ExperimentsFilterDlg->setObjectName("ExperimentsFilterDlg");
  ExperimentsFilterDlg->SetTitle("Experiments filter configuration");
  ExperimentsFilterDlg->SetTable(&module_.tbExperims);

  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
  connect(ExperimentsGrid, &QAbstractItemView::clicked, this, [this] { ExperimentsGridCellClick(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
  connect(FilterBtn, &QPushButton::clicked, this, [this] { FilterBtnClick(); });
  connect(DataBaseBtn, &QPushButton::clicked, this, [this] { DataBaseBtnClick(); });

  SetHelpContexts();
  // Without an endpoint the dialog still works but hears no other program. The tickets are kept
  // because the handlers capture this and have to be removed in the destructor.
  if (endpoint_ != nullptr) {
    tickets_.push_back(endpoint_->AddHandler(
        kAnalysisProgram.ReadyMessage, [this](const TBusMessage&) { AnalysisProgramReady(); }, this));
    tickets_.push_back(endpoint_->AddHandler(
        "Bramwell_ExperimentsDataChangeEvent", [this](const TBusMessage&) { ExperimentsDataChanged(); },
        this));
  }
  LinkOpenDialog(*this, module_);
}

// The bus handlers go first so that no message reaches a half-destroyed dialog; FormClose then
// drops the scroll handler, which also captures this.
TDBOpenSaveDlg::~TDBOpenSaveDlg() {
  if (endpoint_ != nullptr)
    for (int ticket : tickets_) endpoint_->RemoveHandler(ticket);
  FormClose();
}

// Runs again at each change of mode: OKBtn has context 106 in open mode and 116 in save mode, the
// dialog itself 100 and 110.
void TDBOpenSaveDlg::SetHelpContexts() {
  const int offset = save_mode_ ? 10 : 0;
  setProperty("HelpContext", 100 + offset);
  for (const THelpContext& entry : kHelpContexts)
    if (QWidget* control = findChild<QWidget*>(entry.control))
      control->setProperty("HelpContext", entry.open + offset);
}

// Set the mode before showing the dialog: the state of the OK button and the moment the scroll
// handler is attached are decided in FormShow and are not revised here.
void TDBOpenSaveDlg::SetSaveMode(bool saveMode) {
  if (saveMode == save_mode_) return;
  save_mode_ = saveMode;
  OKBtn->setText(saveMode ? "&Save" : "&Open");
  setWindowTitle(Title(saveMode));
  SetHelpContexts();
}

void TDBOpenSaveDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show event can come more than once in one run, for instance after the window is restored;
  // shown_ lets only the first open the table, and done() resets it for the next run.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

// Both accept() and reject() end here, so the table is closed whichever way the dialog is left.
// CurrentAnalysisID gives 0 from then on, which is why OKBtnClick stores the id before accepting.
void TDBOpenSaveDlg::done(int result) {
  FormClose();
  shown_ = false;
  QDialog::done(result);
}

void TDBOpenSaveDlg::FormShow() {
  OpenExperimentsTable();
  if (module_.tbExperims.Active()) {
    AliasPanel->setText("Alias: " + module_.ExperimDatabase.AliasName());
    DBAccessPanel->show();
    // Moves the cursor to the name already in the edit, which matters in save mode, where opening
    // the table does not touch the text.
    NameEditChange();
    // A database opened read-only takes no experiment; the caption says why.
    const TDatabase& db = module_.ExperimDatabase;
    OKBtn->setEnabled(!save_mode_ || !db.ReadOnly());
    setWindowTitle(db.Caption(Title(save_mode_)));
  } else {
    AliasPanel->setText("Error connecting to database");
    DBAccessPanel->hide();
    OKBtn->setEnabled(false);
    setWindowTitle(Title(save_mode_));
  }
}

// The handler is dropped before closing so that the table cannot call back into the dialog. A
// second call does no harm, as when the destructor follows done().
void TDBOpenSaveDlg::FormClose() {
  TTable& table = module_.tbExperims;
  table.AfterScroll = nullptr;
  if (table.Active()) table.Close();
}

// Reports failure only through the table's state: when the alias cannot be selected or opening
// throws, FormShow finds the table inactive and shows the error panel instead of the list.
void TDBOpenSaveDlg::OpenExperimentsTable() {
  if (!module_.SelectAnalysisAlias()) return;
  TTable& table = module_.tbExperims;
  const auto handler = [this](TDataSet* dataSet) { ExperimentsAfterScroll(dataSet); };
  try {
    // Open mode copies the first row's name into the edit as the table opens;
    // save mode keeps the name already typed.
    if (!save_mode_) table.AfterScroll = handler;
    if (!table.Active()) table.Open();
    // The data sets do not scroll when they open: the first row is taken here.
    if (!save_mode_) ExperimentsAfterScroll(&table);
    if (save_mode_) table.AfterScroll = handler;
  } catch (const std::exception&) {
    table.AfterScroll = nullptr;
    if (table.Active()) table.Close();
  }
}

void TDBOpenSaveDlg::NameEditChange() {
  TTable& table = module_.tbExperims;
  if (!table.Active()) return;
  // Locate moves the cursor, and the scroll handler would then replace the text being typed with
  // the name of the row found. The handler is put aside for the call and given back after it.
  auto handler = std::move(table.AfterScroll);
  table.AfterScroll = nullptr;
  table.Locate("Name", NameEdit->text(), LocateOptions);
  table.AfterScroll = std::move(handler);
}

void TDBOpenSaveDlg::ExperimentsGridCellClick() {
  TTable& table = module_.tbExperims;
  if (!table.Active() || table.IsEmpty()) return;
  // Setting the text fires NameEditChange, which locates the same name with the scroll handler
  // off, so the two do not call each other endlessly.
  NameEdit->setText(table.FieldByName("Name")->AsString());
}

void TDBOpenSaveDlg::ExperimentsAfterScroll(TDataSet*) { ExperimentsGridCellClick(); }

// Returns 0 when there is no current row; DataBaseBtnClick and AnalysisProgramReady rely on 0
// meaning that there is no experiment to locate.
int TDBOpenSaveDlg::CurrentAnalysisID() const {
  TTable& table = module_.tbExperims;
  if (!table.Active() || table.IsEmpty()) return 0;
  return table.FieldByName("AnalysisID")->AsInteger();
}

void TDBOpenSaveDlg::OKBtnClick() {
  TTable& table = module_.tbExperims;
  if (!table.Active()) return;
  const QString text = NameEdit->text();
  // Looks at the current row only, relying on NameEditChange having moved the cursor there while
  // the name was typed. The comparison is case-sensitive: with the row "Run 1" current, the text
  // "run 1" is not the same, and open mode refuses it.
  const bool same = !table.IsEmpty() && table.FieldByName("Name")->AsString() == text;
  if (save_mode_ && text.trimmed().isEmpty()) {
    Host().MessageBox("Type a name for the experiment.", "", mkError, false);
    NameEdit->setFocus();
    return;
  }
  if (!save_mode_) {
    if (!same) {
      Host().MessageBox(("The experiment with name \"" + text + "\" does not exist!").toStdString(), "",
                        mkError, false);
      return;
    }
    SelectedAnalysisID = CurrentAnalysisID();
    accept();
    return;
  }
  if (same) {
    TBoxRequest request;
    request.text =
        ("The experiment with name \"" + text + "\" already exists!\n Would you like to overwrite it?")
            .toStdString();
    request.icon = TBoxIcon::kError;
    request.buttons = bbYes | bbNo;
    // No is the default button, and any answer but Yes returns to the dialog with
    // SelectedAnalysisID unchanged.
    request.defaultButton = mrNo;
    if (Host().ShowBox(request) != mrYes) return;
    SelectedAnalysisID = CurrentAnalysisID();
  }
  accept();
}

void TDBOpenSaveDlg::CancelBtnClick() { reject(); }

void TDBOpenSaveDlg::HelpBtnClick() { Host().ShowHelp(kHelpFile, save_mode_ ? 110 : 100); }

void TDBOpenSaveDlg::FilterBtnClick() {
  ExperimentsFilterDlg->Execute();
  AfterFilterBtnClick();
}

void TDBOpenSaveDlg::AfterFilterBtnClick() {
  SavedExperimentsLabel->setText(ExperimentsFilterDlg->Filtered() ? "Previously saved experiments: (filtered)"
                                                                  : "Previously saved experiments:");
}

int TDBOpenSaveDlg::AliasIndex() const {
  return GetAliasIndex(module_.ExperimDatabase.AliasName(), kOwnAlias);
}

void TDBOpenSaveDlg::DataBaseBtnClick() {
  const int id = CurrentAnalysisID();
  // Asked before RunDatabaseProgram, since afterwards a program just started could count as
  // running too. One already running is told the experiment at once; a new one cannot take the
  // message yet, so the id waits in PendingAnalysisID for its ready message.
  const bool running = IsApplicationRunning(kAnalysisProgram.Title);
  if (!RunDatabaseProgram(kAnalysisProgram, {}, ProgramFolder)) return;
  if (running) {
    if (const unsigned message = RegisteredMessageId("Bramwell_LocateExperimentEvent"))
      BroadcastMessage(message, id, AliasIndex());
  } else {
    PendingAnalysisID = id;
  }
}

void TDBOpenSaveDlg::AnalysisProgramReady() {
  if (PendingAnalysisID == 0) return;
  if (const unsigned message = RegisteredMessageId("Bramwell_LocateExperimentEvent"))
    BroadcastMessage(message, PendingAnalysisID, AliasIndex());
  // Cleared after one use, so a later ready message, such as after a restart of the analysis
  // program, does not send the old id again.
  PendingAnalysisID = 0;
}

// Another program changed the analyses: the list reads them again, keeping
// its current row where it still exists, and the typed name stays.
void TDBOpenSaveDlg::ExperimentsDataChanged() {
  TTable& table = module_.tbExperims;
  if (table.Active()) {
    // A refresh may move the cursor, and the scroll handler would then overwrite the typed name.
    // The handler is given back after the catch, so it also survives a failed refresh.
    auto handler = std::move(table.AfterScroll);
    table.AfterScroll = nullptr;
    try {
      table.Refresh();
    } catch (const std::exception&) {
      // The list keeps what it showed; the next open reads again.
    }
    table.AfterScroll = std::move(handler);
  }
  ExperimentsGrid->viewport()->update();
}

}  // namespace nv
