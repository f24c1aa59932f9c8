/*
 * Shows a two-page dialog that saves an experiment as a template row or rebuilds an experiment's
 * models from a stored one. SetExperiment and SetSaveMode belong before the first show, which
 * opens the templates table; NextButton then checks the name, turns to the progress page and calls
 * Run, and a second press closes the dialog. The edit, the grid and the run share the current row
 * of the module's table. Its AfterScroll handler copies that row's name into the edit, so it is
 * taken off wherever the code itself moves or reloads the table. Run reports through
 * TDialogProgress, which turns the template writer's and reader's calls into steps on three stage
 * rows.
 */
#include "corvina/tmpldlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

#include "corvina/experimmodule.h"
#include "corvina/peerprograms.h"
#include "corvina/recorddialoglinks.h"
#include "dbcomponents/bdetools.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/filterdialog.h"
#include "engine/experim.h"
#include "engine/templatetext.h"
#include "platform/applications.h"
#include "platform/messagebus.h"
#include "platform/programapplication.h"
#include "platform/programendpoint.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

const char kHelpFile[] = "Corvina.hlp";
// Handed to GetAliasIndex along with the current alias name when the templates program is told
// which database a template id belongs to.
const char kOwnAlias[] = "ExperimPrivateAlias";

QString Title(bool saveMode) {
  return saveMode ? "Create and save new template" : "Load and apply an existing template";
}
const char kLocateMessage[] = "Quillon_LocateTemplateEvent";

// Help contexts in apply mode; save mode adds 100.
struct THelpContext {
  // The object name that SetHelpContexts looks up with findChild. It must match the setObjectName
  // call letter for letter, "TamplatesGrid" included, or the control gets no help context.
  const char* control;
  int apply;
};
// For example, NextButton has 5470 when applying and 5570 when saving.
const THelpContext kHelpContexts[] = {{"AliasPanel", 5410},   {"NameEdit", 5420},    {"TamplatesGrid", 5430},
                                      {"FilterButton", 5440}, {"DataBaseBtn", 5450}, {"HelpBtn", 5460},
                                      {"NextButton", 5470},   {"ExitButton", 5480}};

// Buttons in a QDialog are auto-default unless told otherwise, and Enter would press the one with
// the focus. With that off, Enter goes to NextButton, the one button made the default.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

QLabel* Label(QWidget* parent, const QString& name, const QString& caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

// Reports the writer's and reader's steps on the dialog's stage rows. The
// writer names the groups, then the models; the reader sets a range at the
// start of each of its three stages.
class TDialogProgress : public TTemplateProgress {
 public:
  // `groups` tells how many of the writer's reports name groups before the models start. It has no
  // use when applying, where the stages come from SetMaximum.
  TDialogProgress(TTemplateDlg& dialog, bool saveMode, int groups)
      : dialog_(dialog), save_(saveMode), groups_(groups) {}

  void Report(const std::string& text) override {
    const QString name = QString::fromStdString(text);
    if (!save_) {
      // The reader's first text comes before any stage has a range, so it goes to the status line;
      // later ones go to the row of the current stage.
      if (stage_ < 0)
        dialog_.StatusInfoLabel->setText(name);  // "Preparing..."
      else
        dialog_.SetStageInfo(name);
      return;
    }
    // Saving: the groups in turn, then the models.
    if (reported_ == groups_) {
      dialog_.EndStage();
      dialog_.BeginStage(1, "Seaving models");
    }
    ++reported_;
    dialog_.SetStageInfo(name);
    // The count runs on through both stages, so the groups are taken off for the models: with
    // three groups, report 5 is position 2 on the models bar.
    dialog_.SetStagePosition(reported_ <= groups_ ? reported_ : reported_ - groups_);
  }
  // In apply mode each new range marks the next stage: the previous one is ended first, except
  // before the first. When saving it is ignored, because Run sets the ranges itself.
  void SetMaximum(int maximum) override {
    if (save_) return;
    if (stage_ >= 0) dialog_.EndStage();
    ++stage_;
    static const char* const kStatus[] = {"Loading groups", "Creating models for data sets",
                                          "Loading models settings"};
    // Keeps the index within the three texts. A further range would open no stage and would land
    // on the last row.
    if (stage_ <= 2) dialog_.BeginStage(stage_, kStatus[stage_]);
    dialog_.SetStageMaximum(maximum);
  }
  // When saving, Report works out the position from its own count.
  void SetPosition(int position) override {
    if (!save_) dialog_.SetStagePosition(position);
  }
  int ReaderStage() const { return stage_; }
  // Run compares this with the number of groups to see whether a model was ever named.
  int Reported() const { return reported_; }

 private:
  TTemplateDlg& dialog_;
  bool save_;
  int groups_;
  // -1 until the reader sets its first range.
  int stage_ = -1;
  int reported_ = 0;
};

}  // namespace

// Builds both pages, then connects the signals once all the widgets they touch exist. No table is
// opened here; that waits for the first show.
TTemplateDlg::TTemplateDlg(TExperimDBModule& module, TProgramEndpoint* endpoint, QWidget* parent)
    : QDialog(parent), module_(module), endpoint_(endpoint) {
  setObjectName("TemplateDlg");
  setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);

  MainPageControl = new QStackedWidget(this);
  MainPageControl->setObjectName("MainPageControl");

  NameTabSheet = new QWidget(MainPageControl);
  NameTabSheet->setObjectName("NameTabSheet");
  AliasPanel = Label(NameTabSheet, "AliasPanel", "Alias:");
  AliasPanel->setFrameShape(QFrame::Panel);
  AliasPanel->setFrameShadow(QFrame::Sunken);
  DBAccessPanel = new QWidget(NameTabSheet);
  DBAccessPanel->setObjectName("DBAccessPanel");
  TemplateLabel = Label(DBAccessPanel, "TemplateLabel", "&Template name:");
  NameEdit = new QLineEdit(DBAccessPanel);
  NameEdit->setObjectName("NameEdit");
  // The length of the stored name: what is typed is what is saved.
  NameEdit->setMaxLength(50);
  TemplateLabel->setBuddy(NameEdit);
  SavedTemplatesLabel = Label(DBAccessPanel, "SavedTemplatesLabel", "&Previously saved templates:");
  TamplatesGrid = new TDBGrid(DBAccessPanel);
  TamplatesGrid->setObjectName("TamplatesGrid");
  SavedTemplatesLabel->setBuddy(TamplatesGrid);
  // The grid shows the module's own table, so choosing a row in the grid, searching from the edit
  // and saving all act on one current row.
  source_ = new TDataSource(&module_.tbTemplates, this);
  TamplatesGrid->SetDataSource(source_);
  TamplatesGrid->SetReadOnly(true);
  TamplatesGrid->SetRowSelect(true);
  TamplatesGrid->Columns().Add("Name", "Name", 224);
  TamplatesGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  FilterButton = Button(DBAccessPanel, "FilterButton", "&Filter");
  DataBaseBtn = Button(DBAccessPanel, "DataBaseBtn", "&DataBase");
  HelpBtn = Button(NameTabSheet, "HelpBtn", "&Help");

  auto* access = new QGridLayout(DBAccessPanel);
  access->setContentsMargins(0, 0, 0, 0);
  access->addWidget(TemplateLabel, 0, 0);
  access->addWidget(NameEdit, 1, 0);
  access->addWidget(SavedTemplatesLabel, 2, 0);
  // The grid spans three layout rows beside the two buttons; the third, stretched below, keeps the
  // buttons at the top.
  access->addWidget(TamplatesGrid, 3, 0, 3, 1);
  access->addWidget(FilterButton, 3, 1);
  access->addWidget(DataBaseBtn, 4, 1);
  access->setRowStretch(5, 1);
  auto* namePage = new QVBoxLayout(NameTabSheet);
  namePage->addWidget(AliasPanel);
  namePage->addWidget(DBAccessPanel, 1);
  auto* helpRow = new QHBoxLayout;
  helpRow->addStretch(1);
  helpRow->addWidget(HelpBtn);
  namePage->addLayout(helpRow);

  ProgressTabSheet = new QWidget(MainPageControl);
  ProgressTabSheet->setObjectName("ProgressTabSheet");
  auto* progress = new QGridLayout(ProgressTabSheet);
  TemplateNameLabel = Label(ProgressTabSheet, "TemplateNameLabel", "Name: ");
  TemplateNameInfoLabel = Label(ProgressTabSheet, "TemplateNameInfoLabel", "");
  progress->addWidget(TemplateNameLabel, 0, 0, 1, 2);
  progress->addWidget(TemplateNameInfoLabel, 0, 2);
  int row = 1;
  // Each stage takes two layout rows, one for image and labels and one for the bar. Starting at 1,
  // the stages fill rows 1 to 6 and leave `row` at 7 for the status line.
  for (auto [stage, name] : {std::pair{&SaveGroups, "SaveGroups"}, std::pair{&SaveModels, "SaveModels"},
                             std::pair{&SaveStructure, "SaveStructure"}}) {
    stage->Image = Label(ProgressTabSheet, QString(name) + "Image", "");
    stage->Image->setFixedSize(16, 16);
    stage->Label = Label(ProgressTabSheet, QString(name) + "Label", "");
    stage->InfoLabel = Label(ProgressTabSheet, QString(name) + "InfoLabel", "");
    stage->PB = new QProgressBar(ProgressTabSheet);
    stage->PB->setObjectName(QString(name) + "PB");
    stage->PB->setTextVisible(false);
    progress->addWidget(stage->Image, row, 0);
    progress->addWidget(stage->Label, row, 1);
    progress->addWidget(stage->InfoLabel, row, 2);
    progress->addWidget(stage->PB, row + 1, 1, 1, 2);
    row += 2;
  }
  StatusLabel = Label(ProgressTabSheet, "StatusLabel", "Status:");
  StatusInfoLabel = Label(ProgressTabSheet, "StatusInfoLabel", "");
  progress->addWidget(StatusLabel, row, 0, 1, 2);
  progress->addWidget(StatusInfoLabel, row, 2);
  progress->setRowStretch(row + 1, 1);
  progress->setColumnStretch(2, 1);

  // The order of the pages counts: CheckNamePage knows the name page by index 0, and
  // NextButtonClick reaches the progress page by adding 1.
  MainPageControl->addWidget(NameTabSheet);
  MainPageControl->addWidget(ProgressTabSheet);

  BtnPanel = new QWidget(this);
  BtnPanel->setObjectName("BtnPanel");
  NextButton = Button(BtnPanel, "NextButton", "&Apply");
  NextButton->setDefault(true);
  ExitButton = Button(BtnPanel, "ExitButton", "&Cancel");
  auto* buttons = new QHBoxLayout(BtnPanel);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch(1);
  buttons->addWidget(NextButton);
  buttons->addWidget(ExitButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MainPageControl, 1);
  layout->addWidget(BtnPanel);
  setFixedSize(355, 302);

  TemplatesFilterDlg = new TFilterDialog(this, this);
  TemplatesFilterDlg->setObjectName("TemplatesFilterDlg");
  TemplatesFilterDlg->SetTitle("Templates filter configuration");
  TemplatesFilterDlg->SetTable(&module_.tbTemplates);

  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
  connect(TamplatesGrid, &QAbstractItemView::clicked, this, [this] { TamplatesGridCellClick(); });
  connect(NextButton, &QPushButton::clicked, this, [this] { NextButtonClick(); });
  connect(ExitButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
  connect(FilterButton, &QPushButton::clicked, this, [this] { FilterButtonClick(); });
  connect(DataBaseBtn, &QPushButton::clicked, this, [this] { DataBaseBtnClick(); });

  save_mode_ = true;
  // Gives the captions and help contexts of apply mode, and so must come after the stage labels
  // are made and the controls have their object names.
  SetSaveMode(false);
  // The endpoint is optional; without one the dialog works but hears nothing from the templates
  // program. The tickets are kept because the handlers capture this dialog and must be removed
  // with it.
  if (endpoint_ != nullptr) {
    tickets_.push_back(endpoint_->AddHandler(
        kTemplatesProgram.ReadyMessage, [this](const TBusMessage&) { TemplatesProgramReady(); }, this));
    tickets_.push_back(endpoint_->AddHandler(
        "Quillon_TemplatesDataChangeEvent", [this](const TBusMessage&) { TemplatesDataChanged(); }, this));
  }
  // Lets messages that reach the main window act on this dialog's table, alias panel and filter;
  // the callback renews the caption over the grid when the filter is changed that way.
  LinkTemplateDialog(*this, module_,
                     {&module_.tbTemplates, "TemplateID", AliasPanel, TemplatesFilterDlg,
                      [this] { AfterFilterBtnClick(); }});
}

// FormClose is repeated here for a dialog destroyed without done(), because the table outlives it
// and would keep a scroll handler pointing at it.
TTemplateDlg::~TTemplateDlg() {
  if (endpoint_ != nullptr)
    for (int ticket : tickets_) endpoint_->RemoveHandler(ticket);
  FormClose();
}

// Apply mode uses the numbers as listed and save mode adds 100, so the dialog itself has 5400 or
// 5500, the same pair HelpBtnClick opens.
void TTemplateDlg::SetHelpContexts() {
  const int offset = save_mode_ ? 100 : 0;
  setProperty("HelpContext", 5400 + offset);
  for (const THelpContext& entry : kHelpContexts)
    if (QWidget* control = findChild<QWidget*>(entry.control))
      control->setProperty("HelpContext", entry.apply + offset);
}

// May be called again at any time before the dialog is shown. FormShow sets the title anew, as the
// database may add to it.
void TTemplateDlg::SetSaveMode(bool saveMode) {
  save_mode_ = saveMode;
  NextButton->setText(saveMode ? "&Save" : "&Apply");
  setWindowTitle(Title(saveMode));
  SaveGroups.Label->setText(saveMode ? "Seaving parameters groups:" : "Loading parameters groups:");
  SaveModels.Label->setText(saveMode ? "Seaving models:" : "Creating models for data sets:");
  SaveStructure.Label->setText(saveMode ? "Seaving template structure:" : "Loading models settings:");
  SetHelpContexts();
}

// A window can be shown more than once. `shown_` lets the table be opened and the name filled in
// the first time only, so a later show does not undo what the user has typed.
void TTemplateDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

// The one way out for accept(), reject() and the title bar, so the refusal during a run and the
// closing of the table hold for all of them.
void TTemplateDlg::done(int result) {
  // A run lets events through; the window stays until the run has ended.
  if (running_) return;
  // After a run, closing by any means counts as OK.
  if (NextButton->text() == "&Ok") result = QDialog::Accepted;
  FormClose();
  QDialog::done(result);
}

// Judges success by whether the table is open, since OpenTemplatesTable reports nothing itself.
void TTemplateDlg::FormShow() {
  OpenTemplatesTable();
  if (module_.tbTemplates.Active()) {
    AliasPanel->setText("Alias: " + module_.ExperimDatabase.AliasName());
    DBAccessPanel->show();
    // A name set before the table was open has not been searched for yet; this moves to its row so
    // that the overwrite check sees it.
    NameEditChange();
    // A database opened read-only takes no template; the caption says why.
    const TDatabase& db = module_.ExperimDatabase;
    // Applying only reads the table, so a read-only database disables the button in save mode
    // alone.
    NextButton->setEnabled(!save_mode_ || !db.ReadOnly());
    setWindowTitle(db.Caption(Title(save_mode_)));
  } else {
    AliasPanel->setText("Error connecting to database");
    DBAccessPanel->hide();
    NextButton->setEnabled(false);
    setWindowTitle(Title(save_mode_));
  }
}

// Runs from done() and again from the destructor, so it must bear a table that is already closed.
// The handler goes first, so closing cannot call it.
void TTemplateDlg::FormClose() {
  TTable& table = module_.tbTemplates;
  table.AfterScroll = nullptr;
  if (table.Active()) table.Close();
}

// Leaves the table closed on any failure, be it no alias or an exception on opening; FormShow
// shows the error from that state.
void TTemplateDlg::OpenTemplatesTable() {
  if (!module_.SelectAnalysisAlias()) return;
  TTable& table = module_.tbTemplates;
  try {
    table.AfterScroll = [this](TDataSet* dataSet) { TemplatesAfterScroll(dataSet); };
    if (!table.Active()) table.Open();
    // The data sets do not scroll when they open; applying starts from the
    // first row's name, saving keeps the name given.
    if (!save_mode_) TemplatesAfterScroll(&table);
  } catch (const std::exception&) {
    // Without this the handler would stay on a table that the dialog could not open.
    table.AfterScroll = nullptr;
    if (table.Active()) table.Close();
  }
}

// Gives an empty name both without a row and for a row with no name, so callers that must tell
// these apart ask IsEmpty first, as CheckNamePage does.
QString TTemplateDlg::CurrentName() const {
  TTable& table = module_.tbTemplates;
  if (!table.Active() || table.IsEmpty()) return QString();
  return table.FieldByName("Name")->AsString();
}

// 0 stands for no current row, and PendingTemplateID uses it in the same sense.
int TTemplateDlg::CurrentTemplateID() const {
  TTable& table = module_.tbTemplates;
  if (!table.Active() || table.IsEmpty()) return 0;
  return table.FieldByName("TemplateID")->AsInteger();
}

// Moves the table to the row found for the typed text; LocateOptions let "new" find "New
// Template". With the scroll handler left on, the found name would replace the text while the user
// is still typing.
void TTemplateDlg::NameEditChange() {
  TTable& table = module_.tbTemplates;
  if (!table.Active()) return;
  auto handler = std::move(table.AfterScroll);
  table.AfterScroll = nullptr;
  table.Locate("Name", NameEdit->text(), LocateOptions);
  table.AfterScroll = std::move(handler);
}

void TTemplateDlg::TamplatesGridCellClick() {
  TTable& table = module_.tbTemplates;
  if (!table.Active() || table.IsEmpty()) return;
  // Setting the text runs NameEditChange, which searches with the scroll handler off, so the two
  // do not call each other in a circle.
  NameEdit->setText(CurrentName());
}

void TTemplateDlg::TemplatesAfterScroll(TDataSet*) { TamplatesGridCellClick(); }

// Serves both pages: on the name page it checks and runs, on the progress page it accepts the
// finished dialog.
void TTemplateDlg::NextButtonClick() {
  if (MainPageControl->currentWidget() == ProgressTabSheet) {
    accept();
    return;
  }
  if (!CheckNamePage(MainPageControl->currentIndex())) return;
  MainPageControl->setCurrentIndex(MainPageControl->currentIndex() + 1);
  if (MainPageControl->currentWidget() != ProgressTabSheet) return;
  // The run lets events through, so the buttons are hidden to keep a click from starting it again,
  // and `running_` makes done() refuse to close the window meanwhile.
  BtnPanel->hide();
  running_ = true;
  try {
    Run();
  } catch (...) {
    // Without the reset done() would go on refusing, and the dialog could not be closed after an
    // exception.
    running_ = false;
    throw;
  }
  running_ = false;
  ExitButton->hide();
  // This caption is also the mark by which done() knows that a run has ended; change it in both
  // places or closing by the title bar no longer counts as OK.
  NextButton->setText("&Ok");
  NextButton->setProperty("HelpContext", 0);
  BtnPanel->show();
  NextButton->setFocus();
}

// Compares the name with the current row alone and relies on NameEditChange having moved there.
// True lets the run begin.
bool TTemplateDlg::CheckNamePage(int pageIndex) {
  if (pageIndex != 0) return true;
  TTable& table = module_.tbTemplates;
  if (!table.Active()) return false;
  const QString name = NameEdit->text();
  TBoxRequest request;
  request.icon = TBoxIcon::kWarning;
  request.beep = TBoxBeep::kIcon;
  if (save_mode_) {
    // The comparison is exact: "new" on the row "New Template" is a new name and passes without a
    // question, and Run then adds a row.
    if (table.IsEmpty() || CurrentName() != name) return true;
    request.text =
        ("The template with name \"" + name + "\" already exists!\n Would you like to overwrite it?")
            .toStdString();
    request.buttons = bbYes | bbNo;
    // No is the default, so pressing Enter by habit does not overwrite a template.
    request.defaultButton = mrNo;
    return Host().ShowBox(request) == mrYes;
  }
  if (table.IsEmpty()) {
    request.text = "The are no templates in the DataBase!";
    Host().ShowBox(request);
    return false;
  }
  // The search may have stopped at a row that merely begins with the text, such as "Beta" for
  // "Bet"; that row must not be applied.
  if (CurrentName() != name) {
    request.text = ("The template with name \"" + name + "\" does not exist!").toStdString();
    Host().ShowBox(request);
    return false;
  }
  return true;
}

// The index is the state of a stage: 0 grey for waiting, 1 amber for running, 2 green for done.
// Run, BeginStage and EndStage set them in that order.
void TTemplateDlg::LoadStateImages() {
  const QColor colours[3] = {QColor(160, 160, 160), QColor(230, 180, 0), QColor(0, 160, 0)};
  for (int i = 0; i < 3; ++i) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colours[i]);
    painter.setPen(colours[i].darker());
    painter.drawEllipse(2, 2, 12, 12);
    StateImages[i] = picture;
  }
}

// The labels hold their own copies of the pixmaps, so the rows keep their pictures after this.
void TTemplateDlg::FreeStateImages() {
  for (QPixmap& picture : StateImages) picture = QPixmap();
}

TTemplateDlg::TStageRow& TTemplateDlg::Stage(int stage) {
  return stage == 0 ? SaveGroups : stage == 1 ? SaveModels : SaveStructure;
}

// Makes the stage current, so that the calls for text, range and position that follow reach its
// row. Letting events through here and in the other steps keeps the window painted during the run.
void TTemplateDlg::BeginStage(int stage, const QString& status) {
  stage_ = stage;
  StatusInfoLabel->setText(status);
  Stage(stage).Image->setPixmap(StateImages[1]);
  Host().ProcessMessages();
}

void TTemplateDlg::EndStage() {
  // Before the first stage there is no row to finish. Run calls this after every apply, even if
  // the reader set no range.
  if (stage_ < 0) return;
  TStageRow& row = Stage(stage_);
  if (row.PB->maximum() == 0) row.PB->setMaximum(1);  // an empty stage shows a full bar, not a busy one
  row.PB->setValue(row.PB->maximum());
  row.Image->setPixmap(StateImages[2]);
  row.InfoLabel->setText(" done.");
  Host().ProcessMessages();
}

void TTemplateDlg::SetStageInfo(const QString& text) {
  if (stage_ < 0) return;
  Stage(stage_).InfoLabel->setText(text);
  Host().ProcessMessages();
}

void TTemplateDlg::SetStageMaximum(int maximum) {
  if (stage_ < 0) return;
  Stage(stage_).PB->setMaximum(maximum);
  Host().ProcessMessages();
}

void TTemplateDlg::SetStagePosition(int position) {
  if (stage_ < 0) return;
  Stage(stage_).PB->setValue(position);
  Host().ProcessMessages();
}

// Works on the current row, which CheckNamePage has just compared with the name. With no
// experiment set, neither branch runs and the page goes straight to "Finished.".
void TTemplateDlg::Run() {
  TTable& table = module_.tbTemplates;
  table.AfterScroll = nullptr;  // off until the dialog closes
  // A range of 100 at position 0 shows an empty bar until the stage sets its own range.
  for (TStageRow* row : {&SaveGroups, &SaveModels, &SaveStructure}) {
    row->PB->setMaximum(100);
    row->PB->setValue(0);
  }
  LoadStateImages();
  for (TStageRow* row : {&SaveGroups, &SaveModels, &SaveStructure}) row->Image->setPixmap(StateImages[0]);
  Host().ProcessMessages();
  const QString name = NameEdit->text();
  TemplateNameInfoLabel->setText(name);
  stage_ = -1;

  if (save_mode_ && experiment_ != nullptr) {
    const int groups = experiment_->ParametersGroups.Count();
    TDialogProgress progress(*this, true, groups);
    BeginStage(0, "Seaving groups");
    SetStageMaximum(groups);
    // Set ahead of its stage, because the switch to the models happens inside the writer's
    // reports, and these set a position but no range.
    SaveModels.PB->setMaximum(experiment_->Models.Count());
    // The text is made before the row is touched: a text that cannot be written
    // leaves the table as it was.
    std::string text;
    try {
      text = WriteTemplate(*experiment_, &progress);
    } catch (...) {
      // The error is shown and the run ends normally, so NextButtonClick still offers "&Ok" to
      // close the dialog.
      ShowEscapedException(std::current_exception());
      StatusInfoLabel->setText("Finished.");
      FreeStateImages();
      return;
    }
    // The switch to the models happens at the report after the last group, so without models it
    // never came and is made up for here. Three groups and no model give 3 reports; with two
    // models it is 5, and the models stage is already open.
    if (progress.Reported() == groups) {  // no model named
      EndStage();
      BeginStage(1, "Seaving models");
    }
    EndStage();
    BeginStage(2, "Seaving template structure");
    SetStageMaximum(experiment_->DataSetsCount());
    // The text is complete by now; this loop only moves the bar.
    for (int d = 0; d < experiment_->DataSetsCount(); ++d) SetStagePosition(d + 1);
    // The same test as in CheckNamePage, so a row is edited only if the user agreed to overwrite
    // it. Editing touches the two fields below and leaves the row's type and description alone.
    if (table.IsEmpty() || CurrentName() != name)
      table.Append();
    else
      table.Edit();
    table.FieldByName("Name")->SetAsString(name);
    table.FieldByName("Template")->SetAsString(QString::fromStdString(text));
    try {
      table.Post();
    } catch (...) {
      // Drops the unposted change so that the table is not left in the middle of an edit.
      table.Cancel();
      ShowEscapedException(std::current_exception());
    }
    EndStage();
  } else if (!save_mode_ && experiment_ != nullptr) {
    // Read before the reader starts; CheckNamePage has made sure that the current row is the one
    // named.
    const std::string text = table.FieldByName("Template")->AsString().toStdString();
    TDialogProgress progress(*this, false, 0);
    TTemplateReader reader(*experiment_, &progress);
    reader.ApplyTemplate(text);
    // SetMaximum ends a stage only when the next one begins, so the last has to be ended here.
    EndStage();
  }
  StatusInfoLabel->setText("Finished.");
  Host().ProcessMessages();
  FreeStateImages();
}

void TTemplateDlg::FilterButtonClick() {
  TemplatesFilterDlg->Execute();
  AfterFilterBtnClick();
}

// Also called through the dialog's link, so the caption follows a filter set from outside.
void TTemplateDlg::AfterFilterBtnClick() {
  SavedTemplatesLabel->setText(TemplatesFilterDlg->Filtered() ? "Previously saved templates: (filtered)"
                                                              : "Previously saved templates:");
}

int TTemplateDlg::AliasIndex() const { return GetAliasIndex(module_.ExperimDatabase.AliasName(), kOwnAlias); }

// Starts the templates program, or turns to it if it is running, and has it show the current
// template. A failed start returns early and leaves PendingTemplateID as it was.
void TTemplateDlg::DataBaseBtnClick() {
  const int id = CurrentTemplateID();
  // Asked before the start, since afterwards the answer could no longer tell a new program from
  // one that was there already.
  const bool running = IsApplicationRunning(kTemplatesProgram.Title);
  if (!RunDatabaseProgram(kTemplatesProgram, {}, ProgramFolder)) return;
  if (running) {
    if (const unsigned message = RegisteredMessageId(kLocateMessage))
      BroadcastMessage(message, id, AliasIndex());
  } else {
    // A program just started cannot take the message yet, so the id waits for its ready message.
    // An id of 0, from an empty table, leaves nothing to send.
    PendingTemplateID = id;
  }
}

void TTemplateDlg::TemplatesProgramReady() {
  if (PendingTemplateID == 0) return;
  if (const unsigned message = RegisteredMessageId(kLocateMessage))
    BroadcastMessage(message, PendingTemplateID, AliasIndex());
  // Cleared after sending, so a later ready message does not move the templates program back to
  // this row.
  PendingTemplateID = 0;
}

void TTemplateDlg::TemplatesDataChanged() {
  // Re-read the rows so templates added by the templates program appear; the
  // current row and the name edit stay.
  TTable& table = module_.tbTemplates;
  if (table.Active()) {
    // Reloading may move the table, and the handler would then write a row's name over the text in
    // the edit.
    auto handler = std::move(table.AfterScroll);
    table.AfterScroll = nullptr;
    table.Refresh();
    table.AfterScroll = std::move(handler);
  }
  TamplatesGrid->viewport()->update();
}

void TTemplateDlg::HelpBtnClick() { Host().ShowHelp(kHelpFile, save_mode_ ? 5500 : 5400); }

}  // namespace nv
