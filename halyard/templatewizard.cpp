/*
 * Runs one form in three modes: a wizard that imports a new data set from a template, a dialog
 * that adds a template's files to a data set, and an editor of the templates. A template is a list
 * of type and polarization pairs, shown in a grid and stored as one text field, with GridFromText
 * and TextFromGrid converting between the two. The template must be posted before
 * ReadCharacteristics, whose four flags steer the pages, the checks and the flags sent with the
 * import. BuildPlan then pairs the selected files with the template's items by position.
 */
#include "halyard/templatewizard.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbnavigator.h"
#include "dbcomponents/gridfit.h"
#include "halyard/dbmodule.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "platform/help.h"
#include "platform/programapplication.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv::halyard {

namespace {

// The flags of a data set that a template sets, in the order of its characteristics.
const char* const kFlagFields[] = {"IsBackground", "IsPolarization", "IsConvolution", "IsReference"};

}  // namespace

// These words are more than captions: they are stored in the template text and searched for by
// ReadCharacteristics. Changing one would make existing templates lose their characteristics, and
// a word containing ">" or "#" would break the stored format.
QStringList TTemplateDBWizardForm::TemplateTypes() {
  return {QStringLiteral("Sample"), QStringLiteral("Scatter"), QStringLiteral("Reference"),
          QStringLiteral("Background")};
}

// Stored and searched like the types. "Not Polarized" contains neither "Parallel" nor
// "Perpendicular", so an item with this value does not make the template count as polarized.
QStringList TTemplateDBWizardForm::TemplatePolarizations() {
  return {QStringLiteral("Parallel"), QStringLiteral("Perpendicular"), QStringLiteral("Not Polarized")};
}

QString TTemplateDBWizardForm::Caption(TMode mode) {
  switch (mode) {
    case TMode::Wizard:
      return QStringLiteral("Import by Template Wizard");
    case TMode::AddFiles:
      return QStringLiteral("Add by Template Wizard");
    case TMode::Editor:
      break;
  }
  return QStringLiteral("Template Editor");
}

// The window title is the only record of the mode, so it must be set through Caption() and not
// changed elsewhere. A title that matches neither import caption counts as the editor.
TTemplateDBWizardForm::TMode TTemplateDBWizardForm::Mode() const {
  if (windowTitle() == Caption(TMode::Wizard)) return TMode::Wizard;
  if (windowTitle() == Caption(TMode::AddFiles)) return TMode::AddFiles;
  return TMode::Editor;
}

// ---------------------------------------------------------------- construction

TTemplateDBWizardForm::TTemplateDBWizardForm(TDBModule& module, QWidget* owner)
    : TDataSetImportWizard(module, PageCount, owner), templates_(module.DefTemplatesTable) {
  setObjectName(QStringLiteral("TemplateDBWizardForm"));
  // The pages come first because PrepareMode sets the visibility and texts of controls that
  // BuildPages creates. The table's events are connected last, so they cannot reach a grid that
  // does not exist yet.
  BuildPages();
  PrepareMode(TMode::Editor);

  connect(templates_, &TDataSet::CurrentRowChanged, this, [this](int) { TemplatesDataChange(); });
  connect(templates_, &TDataSet::RowsReset, this, [this] { TemplatesDataChange(); });
  templates_->AfterInsert = [this](TDataSet*) { TemplatesAfterInsert(); };
  templates_->BeforePost = [this](TDataSet*) { TemplatesBeforePost(); };
}

TTemplateDBWizardForm::~TTemplateDBWizardForm() {
  // The table comes from the data module and is not owned by the form, so these callbacks, which
  // capture this, must be removed or the next insert or post would call into a destroyed form. The
  // signal connections need no such step: Qt drops them with their receiver.
  templates_->AfterInsert = nullptr;
  templates_->BeforePost = nullptr;
}

// The pages must be created in the order of the pg constants, because the other methods select and
// compare pages by index. A page inserted in the middle needs its constant and PageCount changed
// along with it.
void TTemplateDBWizardForm::BuildPages() {
  TDataSource* source = M().SourceDataSets;

  QVBoxLayout* top = BuildFrame();
  const TWizardPageKit kit(MainPageControl, source);

  // 0 Introduction.
  {
    auto* l = new QVBoxLayout(kit.Page("IntroductionTabSheet", "Introduction"));
    auto* t = new QLabel(QStringLiteral(
        "This wizard imports a set of experimental files described by an import template: one file for "
        "every item of the template, each stored with the item's type and polarization and added to a new "
        "data set."));
    t->setWordWrap(true);
    l->addWidget(t);
    l->addWidget(new QLabel(QStringLiteral("To begin, click Next.")));
    l->addStretch();
  }
  // 1 Destinctions.
  {
    auto* f = new QFormLayout(kit.Page("DestinctionsTabSheet", "Destinctions"));
    EditName = kit.Edit("EditName", "Name");
    f->addRow(kit.Label("NameLabel", "&Name", EditName), EditName);
    EditGroupName = kit.Edit("EditGroupName", "GroupName");
    f->addRow(kit.Label("GroupNameLabel", "G&roup name", EditGroupName), EditGroupName);
    EditObservDate = kit.Edit("EditObservDate", "ObservDate");
    CurrentDateBtn = Named(new QPushButton(QStringLiteral("Current date")), "CurrentDateBtn");
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(EditObservDate);
    dateRow->addWidget(CurrentDateBtn);
    f->addRow(kit.Label("DateLabel", "&Date", EditObservDate), dateRow);
    GroupNameEdit = Named(new QLineEdit, "GroupNameEdit");
    f->addRow(kit.Label("GroupNameEditLabel", "&Files group name", GroupNameEdit), GroupNameEdit);
    DBMemo1 = Named(new TDBMemo, "DBMemo1");
    DBMemo1->SetDataSource(source);
    DBMemo1->SetDataField(QStringLiteral("Description"));
    f->addRow(kit.Label("DescriptionLabel", "Des&cription", DBMemo1), DBMemo1);
    connect(CurrentDateBtn, &QPushButton::clicked, this, [this] { StampCurrentDate(); });
  }
  // 2 Guest and Sample.
  BuildGuestSamplePage(kit, "Guest Sample", M(), this, *this);
  // 3 Template.
  {
    auto* l = new QVBoxLayout(kit.Page("TemplateTabSheet", "Template"));
    TemplatesGrid = Named(new TDBActiveGrid, "TemplatesGrid");
    TemplatesGrid->GetColumns().Add(QStringLiteral("ID"), QStringLiteral("ID"), 40);
    TemplatesGrid->GetColumns().Add(QStringLiteral("Name"), QStringLiteral("Name"), 200);
    TemplatesGrid->SetDataSet(templates_);
    FitColumnsToContents(TemplatesGrid->Grid);
    l->addWidget(TemplatesGrid, 2);
    DBNavigator1 = Named(new TDBNavigator(this), "DBNavigator1");
    DBNavigator1->SetDataSource(M().TemplateDataSource);
    // Closes the cell editor before the navigator acts on the table, so no editor stays open over
    // a grid that is about to be refilled from another record.
    DBNavigator1->BeforeAction = [this](TNavigateBtn) { TemplateStringGrid->HideEditor(); };
    l->addWidget(DBNavigator1);
    TemplateStringGrid = Named(new TBrillStringGrid(this), "TemplateStringGrid");
    TemplateStringGrid->SetColCount(2);
    TemplateStringGrid->SetRowCount(2);
    TemplateStringGrid->SetFixedRows(1);
    TemplateStringGrid->SetCells(0, 0, QStringLiteral("Type"));
    TemplateStringGrid->SetCells(1, 0, QStringLiteral("Polarization"));
    TemplateStringGrid->setColumnWidth(0, 160);
    TemplateStringGrid->setColumnWidth(1, 160);
    // Column 0 offers the types and column 1 the polarizations. Asking for an editor already
    // counts as a change, so the record goes into edit state when a cell is opened, even if its
    // value stays the same.
    TemplateStringGrid->OnGetEditorType = [this](QObject*, int col, int, TBrillStringGrid::TEditorKind& kind,
                                                 QStringList& items) {
      kind = TBrillStringGrid::edComboList;
      items = col == 0 ? TemplateTypes() : TemplatePolarizations();
      MarkModified();
    };
    l->addWidget(TemplateStringGrid, 2);
    auto* row = new QHBoxLayout;
    AddBtn = Named(new QPushButton(QStringLiteral("Add")), "AddBtn");
    DeleteBtn = Named(new QPushButton(QStringLiteral("Delete")), "DeleteBtn");
    IsMultiExcitationCheckBox = Named(new TDBCheckBox, "IsMultiExcitationCheckBox");
    IsMultiExcitationCheckBox->setText(QStringLiteral("&Multi Excitation"));
    IsMultiExcitationCheckBox->SetDataSource(source);
    IsMultiExcitationCheckBox->SetDataField(QStringLiteral("IsMultiExcitation"));
    CharacteristicLabel = kit.Label("CharacteristicLabel", "Data set characteristic:");
    row->addWidget(AddBtn);
    row->addWidget(DeleteBtn);
    row->addStretch();
    row->addWidget(CharacteristicLabel);
    row->addWidget(IsMultiExcitationCheckBox);
    l->addLayout(row);
    connect(AddBtn, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteClick(); });
  }
  // 4 Deconvolution.
  {
    auto* l = new QVBoxLayout(kit.Page("DeconvolutionTabSheet", "Deconvolution"));
    DeconvolutionMethodGroupBox =
        Named(new QGroupBox(QStringLiteral("&Reference:")), "DeconvolutionMethodGroupBox");
    auto* dl = new QHBoxLayout(DeconvolutionMethodGroupBox);
    RefLifeTimeEdit = kit.NumberEdit("RefLifeTimeEdit", "RefLifeTime");
    dl->addWidget(kit.Label("RefLifeTimeLabel", "Life Time  [ns]: ", RefLifeTimeEdit));
    dl->addWidget(RefLifeTimeEdit);
    dl->addWidget(kit.Note(RefLifeTimeEdit, TAccepts::ZeroOrMore));
    l->addWidget(DeconvolutionMethodGroupBox);
    l->addWidget(BuildShifts(kit));
    l->addStretch();
  }
  // 5 G-Factors.
  BuildGFactorsPage(kit);
  // 6 Background.
  {
    auto* l = new QVBoxLayout(kit.Page("BFactorsTabSheet", "Background"));
    l->addWidget(BuildBackgroundFactors(kit));
    l->addStretch();
  }
  // 7 Files.
  {
    auto* l = new QHBoxLayout(kit.Page("FilesTabSheet", "Files"));
    auto* left = new QVBoxLayout;
    BuildFileBrowser(left, new QListWidget);
    FilesListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("Selected files:")));
    SelFilesCount = Named(new QLabel(QStringLiteral("0")), "SelFilesCount");
    count->addWidget(SelFilesCount);
    count->addStretch();
    left->addLayout(count);
    l->addLayout(left, 1);
    connect(FilesListBox, &QListWidget::itemSelectionChanged, this,
            [this] { SelFilesCount->setText(QString::number(FilesListBox->selectedItems().size())); });

    auto* right = new QVBoxLayout;
    auto* tg = new QGroupBox(QStringLiteral("File Type"));
    auto* tl = new QGridLayout(tg);
    // Has to run before the layouts below, which place the radio buttons and check boxes that it
    // creates.
    BuildFileTypes(this, "Comma Separated", "Row by Row", "Labels");
    auto* direction = new QGroupBox;
    auto* dl = new QVBoxLayout(direction);
    dl->addWidget(DirectFilesTypeRadioButton);
    dl->addWidget(InvertedFilesTypeRadioButton);
    auto* kinds = new QGroupBox;
    auto* kl = new QVBoxLayout(kinds);
    kl->addWidget(UniformFilesTypeRadioButton);
    kl->addWidget(TwoColumnFilesTypeRadioButton);
    tl->addWidget(CSVCheckBox, 0, 0, 1, 2);
    tl->addWidget(direction, 1, 0);
    tl->addWidget(kinds, 1, 1);
    tl->addWidget(LabelsCheckBox, 2, 0);
    auto* skip = new QHBoxLayout;
    skip->addWidget(IgnoreRowsLabel);
    skip->addWidget(IgnoreRowsEdit);
    tl->addLayout(skip, 2, 1);
    right->addWidget(tg);
    auto* tmpl = new QHBoxLayout;
    tmpl->addWidget(new QLabel(QStringLiteral("Template:")));
    DBText1 = Named(new TDBText, "DBText1");
    DBText1->SetDataSource(M().TemplateDataSource);
    DBText1->SetDataField(QStringLiteral("Name"));
    tmpl->addWidget(DBText1, 1);
    right->addLayout(tmpl);
    auto* hint = new QLabel(QStringLiteral(
        "Select one file for every item of the template, in the order of the template's items."));
    hint->setWordWrap(true);
    right->addWidget(hint);
    right->addStretch();
    l->addLayout(right, 1);
    // The clicked signal comes from the user and not from setChecked, so code that selects a type
    // itself, such as ReadOptions, must call FileTypeClick afterwards.
    for (QRadioButton* b : {UniformFilesTypeRadioButton, TwoColumnFilesTypeRadioButton})
      connect(b, &QRadioButton::clicked, this, [this] { FileTypeClick(); });
  }
  // 8 Parameters.
  BuildParametersPage(kit, M(), this, *this);

  BuildButtons(top, "Next>>");
  // Connected after BuildButtons because the handler uses ExitButton. The page change made by
  // PrepareMode therefore also passes through it.
  connect(MainPageControl, &QTabWidget::currentChanged, this, [this](int page) {
    // The Cancel button of the other modes is not offered on the Template page.
    if (!wizard_buttons_) ExitButton->setVisible(page != pgTemplate);
  });
  resize(820, 560);
}

// ---------------------------------------------------------------- modes and navigation

void TTemplateDBWizardForm::PrepareMode(TMode mode) {
  // The order matters: the title defines the mode that Mode() reports, and the page must be chosen
  // before SetWizardMode, which reads the current page to decide whether the Exit button shows. In
  // Wizard mode no page is chosen here; FormShow goes to the first one.
  setWindowTitle(Caption(mode));
  // No page tab shows: the buttons lead from page to page.
  MainPageControl->tabBar()->hide();
  if (mode == TMode::Editor) MainPageControl->setCurrentIndex(pgTemplate);
  if (mode == TMode::AddFiles) MainPageControl->setCurrentIndex(pgFiles);
  SetWizardMode(mode == TMode::Wizard);
  IsMultiExcitationCheckBox->setVisible(mode != TMode::Editor);
  CharacteristicLabel->setVisible(mode != TMode::Editor);
}

// Outside the wizard the same two buttons serve as OK and Cancel, and there is no way back. Cancel
// is hidden when the current page is Template, so the editor shows OK alone.
void TTemplateDBWizardForm::SetWizardMode(bool on) {
  wizard_buttons_ = on;
  BackButton->setVisible(on);
  NextButton->setText(on ? QStringLiteral("Next>>") : QStringLiteral("OK"));
  ExitButton->setText(on ? QStringLiteral("Exit") : QStringLiteral("Cancel"));
  ExitButton->setVisible(on || MainPageControl->currentIndex() != pgTemplate);
}

int TTemplateDBWizardForm::HelpTopic() const { return Mode() == TMode::Editor ? 3902 : 6000; }

// Resets what belongs to one showing, then fills the grid from the current template, or with one
// blank item when there is no record or it is being edited. The editor stops there, since it needs
// no data set, folder or import options.
void TTemplateDBWizardForm::FormShow() {
  modified_ = false;
  if (templates_->Active() && !templates_->IsEmpty() && templates_->State() == TDataSetState::Browse)
    GridFromText(templates_->FieldByName(QStringLiteral("Template"))->AsString());
  else
    GridFromText(QString());
  // Lets FormActivate start a new data set for this showing, and forgets the id that Imported kept
  // from the one before.
  row_started_ = false;
  stored_id_ = 0;
  if (Mode() == TMode::Editor) return;
  StartShowing();
  if (Mode() == TMode::Wizard) {
    MainPageControl->setCurrentIndex(pgIntroduction);
    BackButton->setEnabled(false);
    NextButton->setText(QStringLiteral("Next>>"));
  }
  SetDirectory(StartFolder(directory_));
  ReadOptions();
}

void TTemplateDBWizardForm::FormActivate() {
  // One new data set per showing: a modal box closing activates the form again.
  if (Mode() != TMode::Wizard || row_started_ || !isVisible()) return;
  StartRow();
  // No template has been confirmed yet, so the deconvolution, G-factor and background pages start
  // switched off. The check of the Template page sets the real values.
  Convolved = WithBackground = Polarized = WithReference = false;
  ApplyCharacteristics();
}

// Returns true when the mode has dealt with the button itself, even if a check refused and the
// form stays open. False leaves the step to the next page to the wizard.
bool TTemplateDBWizardForm::NextOfMode() {
  if (Mode() == TMode::Editor) {
    if (PostTemplate()) done(QDialog::Accepted);
    return true;
  }
  if (Mode() == TMode::AddFiles) {
    OkAddFiles();
    return true;
  }
  return false;
}

void TTemplateDBWizardForm::PageShown(int page) {
  switch (page) {
    case pgDestinctions:
      EditName->setFocus();
      ClearGuestAndSample();
      break;
    case pgGuestSample:
      // Each visit to this page starts with nothing chosen, so a choice from an earlier visit does
      // not count again.
      GuestChosen = false;
      SampleChosen = false;
      break;
    case pgTemplate:
      TakeGuestAndSample();
      break;
    case pgDeconvolution:
      // Without a reference item this group is hidden, and the focus is then left where it is.
      if (DeconvolutionMethodGroupBox->isVisible() && RefLifeTimeEdit->isEnabled())
        RefLifeTimeEdit->setFocus();
      break;
    case pgGFactors:
      EditGFactor->setFocus();
      break;
    case pgBackground:
      BParFactorEdit->setFocus();
      break;
    case pgParameters:
      EditTimeStep->setFocus();
      if (TwoColumnFilesTypeRadioButton->isChecked() && FilesListBox->count() > 0)
        ReadTimeStepOf(QDir(directory_).filePath(FilesListBox->item(0)->text()));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- the template grid

int TTemplateDBWizardForm::ItemCount() const { return TemplateStringGrid->RowCount() - 1; }

// Reads the stored form, in which each item is type, ">", polarization and "#". The text
// "Sample>Parallel#Scatter>Parallel#" fills rows 1 and 2 under the header. An empty text leaves
// one blank item, so the grid never drops below two rows.
void TTemplateDBWizardForm::GridFromText(const QString& stored) {
  TemplateStringGrid->HideEditor();
  TemplateStringGrid->SetRowCount(2);
  TemplateStringGrid->SetCells(0, 1, QString());
  TemplateStringGrid->SetCells(1, 1, QString());
  QString text = stored;
  while (!text.isEmpty()) {
    // A last item without its "#" is read to the end of the text.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const QString item = hash < 0 ? text : text.left(hash);
    text = hash < 0 ? QString() : text.mid(hash + 1);
    // The last row of the grid is the blank one to fill, and a new spare row is added below it
    // first. For the first item the count is 2, so it grows to 3 and the item goes to row 1.
    const int row = TemplateStringGrid->RowCount();
    TemplateStringGrid->SetRowCount(row + 1);
    const qsizetype gt = item.indexOf(QLatin1Char('>'));
    // An item without ">" goes to the polarization column and its type stays empty, which
    // TemplatesBeforePost treats as incomplete.
    TemplateStringGrid->SetCells(0, row - 1, gt < 0 ? QString() : item.left(gt));
    TemplateStringGrid->SetCells(1, row - 1, gt < 0 ? item : item.mid(gt + 1));
  }
  // Removes the spare row left by the loop: two items end with 4 rows, cut to 3. With an empty
  // text the count is still 2 and the single blank row stays.
  if (TemplateStringGrid->RowCount() > 2) TemplateStringGrid->SetRowCount(TemplateStringGrid->RowCount() - 1);
  DeleteBtn->setEnabled(true);
}

// The inverse of GridFromText: every item gets its closing "#", the last one too. One row with
// Sample and Parallel gives "Sample>Parallel#".
QString TTemplateDBWizardForm::TextFromGrid() const {
  QString text;
  for (int row = 1; row < TemplateStringGrid->RowCount(); ++row)
    text += TemplateStringGrid->Cells(0, row) + QLatin1Char('>') + TemplateStringGrid->Cells(1, row) +
            QLatin1Char('#');
  return text;
}

// Puts the record into edit state, or leaves an edit or insert that is already running. With an
// inactive table, or an empty one in Browse state, there is no record to change and nothing is
// marked.
void TTemplateDBWizardForm::MarkModified() {
  if (!templates_->Active()) return;
  if (templates_->State() == TDataSetState::Browse) {
    if (templates_->IsEmpty()) return;
    templates_->Edit();
  }
  // The field is emptied for now; modified_ tells TemplatesBeforePost to write the grid's text
  // into it when the record is posted. One without the other would lose the template.
  templates_->FieldByName(QStringLiteral("Template"))->SetAsString(QString());
  modified_ = true;
}

void TTemplateDBWizardForm::AddClick() {
  TemplateStringGrid->HideEditor();
  // Row 0 is the header, so the new item goes to row 1 at the earliest, and otherwise above the
  // current one.
  const int row = std::max(1, TemplateStringGrid->Row());
  TemplateStringGrid->InsertRows(row, 1);
  TemplateStringGrid->SetRow(row);
  DeleteBtn->setEnabled(true);
  MarkModified();
}

void TTemplateDBWizardForm::DeleteClick() {
  TemplateStringGrid->HideEditor();
  // A template keeps at least one row. The last one is blanked instead of removed, and Delete
  // stays disabled until a row is added or the grid is filled again.
  if (ItemCount() <= 1) {
    TemplateStringGrid->SetCells(0, 1, QString());
    TemplateStringGrid->SetCells(1, 1, QString());
    DeleteBtn->setEnabled(false);
  } else {
    TemplateStringGrid->RemoveRows(std::max(1, TemplateStringGrid->Row()), 1);
  }
  MarkModified();
}

void TTemplateDBWizardForm::TemplatesDataChange() {
  // Rows are loaded into the grid in Browse state only. During an edit or insert the grid holds
  // the newer values, and a reload would overwrite them with the stored text.
  if (templates_->State() != TDataSetState::Browse || templates_->IsEmpty()) return;
  modified_ = false;
  GridFromText(templates_->FieldByName(QStringLiteral("Template"))->AsString());
}

void TTemplateDBWizardForm::TemplatesAfterInsert() {
  modified_ = false;
  GridFromText(QString());
}

// Runs inside Post and moves the grid into the record. The search stops at the first row with an
// empty cell: with three items and no polarization in the second, empty becomes 2 and the post is
// refused.
void TTemplateDBWizardForm::TemplatesBeforePost() {
  TemplateStringGrid->HideEditor();
  int empty = 0;
  for (int row = 1; row < TemplateStringGrid->RowCount() && empty == 0; ++row)
    if (TemplateStringGrid->Cells(0, row).isEmpty() || TemplateStringGrid->Cells(1, row).isEmpty())
      empty = row;
  TField* field = templates_->FieldByName(QStringLiteral("Template"));
  if (empty == 0) {
    // An unchanged template keeps its field as it is; the text is rebuilt only when MarkModified
    // has emptied the field.
    if (modified_) field->SetAsString(TextFromGrid());
    modified_ = false;
  } else if (ItemCount() == 1) {
    // A single incomplete row means a template without items and is stored as an empty text, even
    // if one of its two cells has a value.
    field->SetAsString(QString());
    modified_ = false;
  } else {
    Host().ShowBox({"Template can not contain empty values.\nDelete empty strings or set the values.",
                    std::string(), TBoxIcon::kError, bbOk, mrOk, TBoxBeep::kDefault});
    TemplateStringGrid->setFocus();
    Abort();
  }
}

// True means that nothing is left pending, also when nothing was being edited. Just the abort
// raised by TemplatesBeforePost, which has already told the user, becomes false; other exceptions
// go on to the caller.
bool TTemplateDBWizardForm::PostTemplate() {
  TemplateStringGrid->HideEditor();
  if (!Editing(templates_)) return true;
  try {
    templates_->Post();
  } catch (const EAbort&) {
    return false;
  }
  return true;
}

// Works from the stored text and not from the grid, so the template must be posted first.
// "Sample>Parallel#Reference>Parallel#" gives Convolved, Polarized and WithReference but not
// WithBackground. No template clears all four.
void TTemplateDBWizardForm::ReadCharacteristics() {
  const QString text = templates_->Active() && !templates_->IsEmpty()
                           ? templates_->FieldByName(QStringLiteral("Template"))->AsString()
                           : QString();
  Convolved = text.contains(QStringLiteral("Scatter")) || text.contains(QStringLiteral("Reference"));
  WithBackground = text.contains(QStringLiteral("Background"));
  Polarized = text.contains(QStringLiteral("Parallel")) || text.contains(QStringLiteral("Perpendicular"));
  WithReference = text.contains(QStringLiteral("Reference"));
}

void TTemplateDBWizardForm::ApplyCharacteristics() {
  PageVisible[pgDeconvolution] = Convolved;
  PageVisible[pgBackground] = WithBackground;
  PageVisible[pgGFactors] = Polarized;
  // The scatter G-factor is offered for a scatter response only. A reference also sets Convolved,
  // but it brings its life time entry instead, so the two inputs do not show together.
  EditGFactorScat->setVisible(Convolved && !WithReference);
  ScatterGFLabel->setVisible(Convolved && !WithReference);
  DeconvolutionMethodGroupBox->setVisible(WithReference);
  ShowPolarization(Polarized);
}

// ---------------------------------------------------------------- file options

void TTemplateDBWizardForm::FileTypeClick() {
  const bool twoColumns = TwoColumnFilesTypeRadioButton->isChecked();
  LabelsCheckBox->setEnabled(twoColumns);
  if (!twoColumns) LabelsCheckBox->setChecked(false);
  LabelsClick();
}

void TTemplateDBWizardForm::FolderShown() { SelFilesCount->setText(QStringLiteral("0")); }

void TTemplateDBWizardForm::ReadOptions() {
  try {
    if (!TImportOptions::Exists()) return;
    RestoreDirectory();
    ReadFileTypes(false);
    // Any value but 0 selects "Time+Data".
    if (TImportOptions::Has("DataType"))
      (TImportOptions::Read("DataType").trimmed() == QLatin1String("0") ? UniformFilesTypeRadioButton
                                                                        : TwoColumnFilesTypeRadioButton)
          ->setChecked(true);
  } catch (...) {
    // Unreadable options leave the controls as they are.
  }
  // Runs after a failed read too, because the type may have been set by then, and setChecked does
  // not trigger the clicked handler.
  FileTypeClick();
}

// The editor does not read these options when it is shown, so writing them from there could
// replace the user's import settings with values that were never on view.
void TTemplateDBWizardForm::Remember() {
  if (Mode() == TMode::Editor) return;
  TImportOptions::Write("ImportDataPath", directory_);
  WriteFileTypes();
  TImportOptions::Write(
      "DataType", TwoColumnFilesTypeRadioButton->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---------------------------------------------------------------- page checks

bool TTemplateDBWizardForm::CheckSelectedFiles() {
  for (QListWidgetItem* item : FilesListBox->selectedItems()) {
    // Opened just to prove that the file can be read; the QFile closes itself at the end of each
    // pass. The first file that fails ends the check with its name and the system's reason.
    QFile file(QDir(directory_).filePath(item->text()));
    if (file.open(QIODevice::ReadOnly)) continue;
    return Fail(pgFiles, FilesListBox,
                QStringLiteral("The file '%1' cannot be opened: %2.")
                    .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
  }
  return true;
}

bool TTemplateDBWizardForm::CheckPage(int page) {
  switch (page) {
    case pgDestinctions:
      if (EditName->text().isEmpty()) return Fail(pgDestinctions, EditName, "You must type Name of Data Set");
      break;
    case pgTemplate: {
      // Post, read, apply: posting writes the grid into the field, reading takes the
      // characteristics from that field, and applying sets up the pages. In another order the
      // later pages would follow the previous template.
      if (!PostTemplate()) return false;
      ReadCharacteristics();
      ApplyCharacteristics();
      const bool multi = IsMultiExcitationCheckBox->isChecked();
      // Multi excitation needs a scatter or reference item and no polarized ones. "Sample>Not
      // Polarized#Scatter>Not Polarized#" passes both tests, while the same items with Parallel
      // fail the first.
      if (multi && Polarized)
        return Fail(pgTemplate, IsMultiExcitationCheckBox,
                    "Multi Excitation data with Polarization can not be used together.");
      if (multi && !Convolved)
        return Fail(pgTemplate, IsMultiExcitationCheckBox, "Multi Excitation data must contain Convolution.");
      break;
    }
    case pgDeconvolution: {
      // Stays empty without a reference item, so the hidden life time field is not checked and
      // cannot hold the user on this page.
      std::optional<TNumberEntry> reference;
      if (WithReference)
        reference = TNumberEntry{RefLifeTimeEdit, TAccepts::ZeroOrMore, true, nullptr,
                                 QStringLiteral("Reference Life Time")};
      return CheckEntries(pgDeconvolution, DeconvolutionEntries(reference, Polarized));
    }
    case pgGFactors: {
      if (!Polarized) break;
      return CheckEntries(pgGFactors, GFactorEntries());
    }
    case pgBackground: {
      if (!WithBackground) break;
      return CheckEntries(pgBackground, BackgroundEntries(Polarized));
    }
    case pgFiles:
      // BuildPlan gives one file to each item. With fewer files some items would get none, and
      // with more the surplus would be left out silently.
      if (FilesListBox->selectedItems().size() != ItemCount())
        return Fail(pgFiles, FilesListBox,
                    "Number of selected files don't correspond number items in template");
      break;
    case pgParameters: {
      QString message;
      if (QLineEdit* e = RefusedParameter(true, message)) return Fail(pgParameters, e, message);
      break;
    }
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- loading the files

TImportPlan TTemplateDBWizardForm::BuildPlan() const {
  TImportPlan plan;
  plan.Format = TImportFormat::TextFiles;
  plan.FilesGroup = GroupNameEdit->text();
  plan.Text.Options = TextOptions();
  plan.Text.AskByTitle = true;
  // A stored file that the data set already holds keeps its one link.
  plan.Text.LinkOnce = true;
  const TCurveLayout layout =
      TwoColumnFilesTypeRadioButton->isChecked() ? TCurveLayout::TimeAndValue : TCurveLayout::Values;
  // Counts grid rows, so it starts below the header and advances on selected files only. With
  // files a, b, c and d listed and b and d selected, b takes the first item and d the second: the
  // order of the list decides, not the order of the clicks.
  int item = 1;
  for (int i = 0; i < FilesListBox->count() && item <= ItemCount(); ++i) {
    if (!FilesListBox->item(i)->isSelected()) continue;
    const QString name = FilesListBox->item(i)->text();
    TImportList list;
    list.Type = TemplateStringGrid->Cells(0, item);
    list.Polarization = TemplateStringGrid->Cells(1, item);
    list.Layout = layout;
    // The plan carries the full path for reading and the listed name beside it; ShowFailure needs
    // that name to find the file in the list again.
    list.Files.push_back({QDir(directory_).filePath(name), name, 0, i});
    plan.Lists.push_back(std::move(list));
    ++item;
  }
  return plan;
}

TImportPlan TTemplateDBWizardForm::FlaggedPlan() const {
  TImportPlan plan = BuildPlan();
  // The order must match kFlagFields, since the loop pairs the two by index. Swapping two entries
  // would still compile but would store the wrong flags.
  const bool values[] = {WithBackground, Polarized, Convolved, WithReference};
  for (int i = 0; i < 4; ++i) plan.Target.Fields.push_back({QLatin1String(kFlagFields[i]), values[i]});
  return plan;
}

TWizardImport TTemplateDBWizardForm::RunImport() {
  // The data set is new: its flags are the template's. It is stored with its files, or not at all.
  return Import(FlaggedPlan());
}

// Only the wizard creates its own data set here, so only it keeps the id; FormShow sets it back to
// 0.
void TTemplateDBWizardForm::Imported(const TWizardImport&) {
  if (Mode() == TMode::Wizard)
    stored_id_ = M().DataSets->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
}

void TTemplateDBWizardForm::ShowFailure(const TWizardImport& result) {
  // A failure need not belong to a file, and the empty name then selects the general message and
  // ends the method before the page changes.
  const QString file = result.File ? result.File->Name : QString();
  ShowImportFailure(result.Failure, [&file](const std::exception& e, bool database) {
    // The engine's own words are no help to the user: say what was refused.
    if (database)
      return file.isEmpty()
                 ? QStringLiteral("The measurements database refused the data set. Nothing was imported.")
                 : QStringLiteral("The measurements database refused the file '%1'. Nothing was imported.")
                       .arg(file);
    return file.isEmpty() ? QString::fromStdString(e.what())
                          : QStringLiteral("The file '%1' cannot be imported: %2")
                                .arg(file, QString::fromStdString(e.what()));
  });
  if (file.isEmpty()) return;
  // The file that stopped the import, on the Files page.
  if (ActivePage() != pgFiles) {
    // The jump bypasses the usual page steps, so the wizard's buttons are set for a middle page by
    // hand. The other modes keep their OK and Cancel.
    MainPageControl->setCurrentIndex(pgFiles);
    if (wizard_buttons_) {
      BackButton->setEnabled(true);
      NextButton->setText(QStringLiteral("Next >>"));
    }
  }
  FilesListBox->setFocus();
  // The list may show another folder by now, so finding no match is allowed for and simply leaves
  // the list where it is.
  const QList<QListWidgetItem*> items = FilesListBox->findItems(file, Qt::MatchExactly);
  if (!items.isEmpty()) FilesListBox->scrollToItem(items.front());
}

// ---------------------------------------------------------------- OK, Finish and Exit

void TTemplateDBWizardForm::OkAddFiles() {
  // The cheap tests come first: the right page, then the number of files, and only then opening
  // each of them. Any refusal leaves the form open with nothing imported.
  if (ActivePage() != pgFiles || !CheckPage(pgFiles) || !CheckSelectedFiles()) return;
  // The characteristics of the chosen template.
  CheckPage(pgTemplate);
  // The data set may hold more than this template's files: a characteristic
  // switches its flag on, and a flag already on stays. The flags, the storing
  // of a new data set and the files: together or not at all.
  TImportPlan plan = FlaggedPlan();
  // For example, a polarized data set that gets the files of an unpolarized template keeps
  // IsPolarization on, although the plan carries false for it.
  plan.Target.OnlyRaiseFlags = true;
  plan.Target.StoreEdited = false;
  Conclude(Import(plan));
}

// The wizard may already have stored its data set, so leaving it removes that again. The other
// modes just cancel a data set that is still being inserted and do not touch an existing one.
void TTemplateDBWizardForm::Leave() {
  if (Mode() == TMode::Wizard)
    RemoveStoredDataSet();
  else if (M().DataSets->State() == TDataSetState::Insert)
    M().DataSets->Cancel();
}

}  // namespace nv::halyard
