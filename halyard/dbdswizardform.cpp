/*
 * Runs a wizard that gathers the description, import type, factors and file lists of a new data
 * set and imports the listed text files as one plan. Click handlers turn the check boxes and file
 * kinds into visible pages, tabs and list boxes; CheckPage, ListsInUse and BuildPlan read the same
 * controls again and have to agree with them. File names live in six list boxes, and their folders
 * in six string lists kept index for index beside them. A derived wizard can replace the plan, the
 * file filters and the sink.
 */
#include "halyard/dbdswizardform.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <utility>

#include "dbcomponents/datasource.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbcontrols.h"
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

// The format of drags that start from the browser list; mimeData and mimeTypes have to name the
// same one.
const char* const kFileListMime = "application/x-norv-wizard-files";

double NumberOf(const QLineEdit* edit) { return WizardNumber(edit->text()); }

// The folder and file name as one path; the folder already ends in a separator.
QString JoinPath(const QString& folder, const QString& name) { return folder + name; }

}  // namespace

double WizardEditNumber(const QLineEdit* edit) { return NumberOf(edit); }

// ---------------------------------------------------------------- file list boxes

TWizardFileListBox::TWizardFileListBox(QWidget* parent) : QListWidget(parent) {
  // The box knows nothing of the wizard: MakeListBox supplies callbacks for which drags to take,
  // what a drop does and what Delete does. With no AcceptsSource set, drags are refused.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
}

void TWizardFileListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (AcceptsSource && AcceptsSource(event->source()))
    event->acceptProposedAction();
  else
    event->ignore();
}

// Answered here as well because the inherited handler would judge the drag by its MIME type and
// position instead of its source.
void TWizardFileListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (AcceptsSource && AcceptsSource(event->source()))
    event->acceptProposedAction();
  else
    event->ignore();
}

// The inherited handler is not called, so Qt inserts nothing itself; OnDropFiles adds the rows and
// keeps the folder list in step.
void TWizardFileListBox::dropEvent(QDropEvent* event) {
  if (!AcceptsSource || !AcceptsSource(event->source())) return event->ignore();
  event->acceptProposedAction();
  if (OnDropFiles) OnDropFiles();
}

// Delete is consumed when a handler is set; other keys keep the list's normal behaviour.
void TWizardFileListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && OnDeleteKey) {
    OnDeleteKey();
    return;
  }
  QListWidget::keyPressEvent(event);
}

namespace {

// The file list of the Files page: drags its selected files with a private format.
class TFilesListBox : public QListWidget {
 public:
  explicit TFilesListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
  }

 protected:
  // One file name per line, without the folder. The receiving boxes go by the source widget and
  // read the selection of this list, not this text.
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
    auto* data = new QMimeData;
    QStringList names;
    for (const QListWidgetItem* item : items) names << item->text();
    data->setData(QLatin1String(kFileListMime), names.join(QLatin1Char('\n')).toUtf8());
    return data;
  }
  QStringList mimeTypes() const override { return {QLatin1String(kFileListMime)}; }
};

}  // namespace

// ---------------------------------------------------------------- construction

TDBDSWizardForm::TDBDSWizardForm(TDBModule& module, QWidget* owner)
    : TDataSetImportWizard(module, PageCount, owner) {
  setObjectName(QStringLiteral("DBDSWizardForm"));
  setWindowTitle(QStringLiteral("Import Data Set Wizard"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
  BuildPages();
}

TDBDSWizardForm::~TDBDSWizardForm() = default;

// The pointer to the folder list travels as a dynamic property, so code that is given only a box
// can reach its folders. It is stored as void* and must be read back as QStringList*, and the list
// has to live as long as the box is used. FilesListBox is looked up when a drag arrives, not when
// the box is made.
TWizardFileListBox* TDBDSWizardForm::MakeListBox(const char* name, QStringList* paths) {
  auto* box = Named(new TWizardFileListBox, name);
  box->AcceptsSource = [this](QObject* source) { return source == FilesListBox; };
  box->OnDropFiles = [this, box] { DropSelectedFiles(box); };
  box->OnDeleteKey = [this, box] { DeleteSelectedFiles(box); };
  box->setProperty("paths", QVariant::fromValue(static_cast<void*>(paths)));
  return box;
}

// Pages are added in the order of the pg constants, because these serve as tab indexes of
// MainPageControl; a page inserted here needs its constant in the same place. The handlers are
// connected to clicked, which Qt emits for a user's click and not for setChecked(), so code that
// sets a button has to call the handler itself.
void TDBDSWizardForm::BuildPages() {
  TDataSource* source = M().SourceDataSets;
  // Binds a check box to a field of the same source as the editors, so these choices belong to the
  // data-set row as well as steering the wizard.
  auto check = [source](const char* name, const char* field, const char* caption) {
    auto* c = Named(new TDBCheckBox, name);
    c->setText(QLatin1String(caption));
    c->SetDataSource(source);
    c->SetDataField(QLatin1String(field));
    return c;
  };

  QVBoxLayout* top = BuildFrame();
  const TWizardPageKit kit(MainPageControl, source);

  // 0 Introduction.
  {
    auto* w = kit.Page("IntroductionTabSheet", "Introduction");
    auto* l = new QVBoxLayout(w);
    auto* t1 = new QLabel(QStringLiteral(
        "This wizard will help you quickly add  new experimental files and service information forming "
        "one component used for the global analysis."));
    t1->setWordWrap(true);
    l->addWidget(t1);
    l->addWidget(new QLabel(QStringLiteral("To begin adding your new data set, click Next.")));
    l->addStretch();
  }
  // 1 Destinctions.
  {
    auto* w = kit.Page("DestinctionsTabSheet", "Destinctions");
    auto* f = new QFormLayout(w);
    EditName = kit.Edit("EditName", "Name");
    f->addRow(kit.Label("NameLabel", "&Name", EditName), EditName);
    EditGroupName = kit.Edit("EditGroupName", "GroupName");
    GroupNameLabel = kit.Label("GroupNameLabel", "G&roup name", EditGroupName);
    GroupAddLabel = kit.Label("GroupAddLabel", "This field allows to group Data Sets");
    f->addRow(GroupNameLabel, EditGroupName);
    f->addRow(QString(), GroupAddLabel);
    EditObservDate = kit.Edit("EditObservDate", "ObservDate");
    CurrentDateBtn = Named(new QPushButton(QStringLiteral("Current date")), "CurrentDateBtn");
    CurrentDateBtn->setToolTip(QStringLiteral("Insert current date"));
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(EditObservDate);
    dateRow->addWidget(CurrentDateBtn);
    DateLabel = kit.Label("DateLabel", "&Date", EditObservDate);
    f->addRow(DateLabel, dateRow);
    GroupNameEdit = Named(new QLineEdit, "GroupNameEdit");
    f->addRow(kit.Label("GroupNameEditLabel", "&Files group name", GroupNameEdit), GroupNameEdit);
    f->addRow(QString(), new QLabel(QStringLiteral("This field allows to group files")));
    auto* note = new QLabel(QStringLiteral(
        "Comment: Some lines may be derived from the imported files and be added to your description. "
        "It depends on format of the imported data."));
    note->setWordWrap(true);
    f->addRow(note);
    DBMemo2 = Named(new TDBMemo, "DBMemo2");
    DBMemo2->SetDataSource(source);
    DBMemo2->SetDataField(QStringLiteral("Description"));
    f->addRow(DBMemo2);
    connect(CurrentDateBtn, &QPushButton::clicked, this, [this] { StampCurrentDate(); });
  }
  // 2 Guest and Sample.
  BuildGuestSamplePage(kit, "Guest and Sample", M(), this, *this);
  // 3 Import Type.
  {
    auto* w = kit.Page("ImportTypeTabSheetShow", "Import Type");
    auto* l = new QVBoxLayout(w);
    IsPolarization = check("IsPolarization", "IsPolarization", "&Polarization");
    IsConvolution = check("IsConvolution", "IsConvolution", "&Convolution");
    IsBackground = check("IsBackground", "IsBackground", "&Background");
    IsMultiExcitation = check("IsMultiExcitation", "IsMultiExcitation", "&Multi Excitation");
    for (QWidget* c :
         std::initializer_list<QWidget*>{IsPolarization, IsConvolution, IsBackground, IsMultiExcitation})
      l->addWidget(c);
    // Hidden until PolarizationClick shows it. The first box is ticked from the start, hidden or
    // not, so BuildPlan counts the tick only when polarization is on too.
    GlobalAnisOptionsPanel = Named(new QWidget, "GlobalAnisOptionsPanel");
    auto* gl = new QVBoxLayout(GlobalAnisOptionsPanel);
    CreateGlobalDataSetsCheckBox =
        Named(new QCheckBox(QStringLiteral("Create also Datasets for")), "CreateGlobalDataSetsCheckBox");
    CreateGlobalDataSetsCheckBox->setChecked(true);
    gl->addWidget(CreateGlobalDataSetsCheckBox);
    gl->addWidget(new QLabel(QStringLiteral("Global Anisotropy Analysis")));
    CalculateTotalCheckBox =
        Named(new QCheckBox(QStringLiteral("Calculate Total IRF/Ref")), "CalculateTotalCheckBox");
    gl->addWidget(CalculateTotalCheckBox);
    GlobalAnisOptionsPanel->setVisible(false);
    l->addWidget(GlobalAnisOptionsPanel);
    // Stays hidden in this wizard. A derived one that shows it also makes the action groups on the
    // Deconvolution and Background pages available, see PageShown.
    DSCreationTypeRadioGroup =
        Named(new QGroupBox(QStringLiteral("DataSet creation")), "DSCreationTypeRadioGroup");
    auto* dl = new QVBoxLayout(DSCreationTypeRadioGroup);
    DSCreateSingleRadio =
        Named(new QRadioButton(QStringLiteral("Create single DataSet")), "DSCreateSingleRadio");
    DSCreatePerSampleRadio =
        Named(new QRadioButton(QStringLiteral("Create new DataSet for each Sample decay ")),
              "DSCreatePerSampleRadio");
    DSCreateSingleRadio->setChecked(true);
    dl->addWidget(DSCreateSingleRadio);
    dl->addWidget(DSCreatePerSampleRadio);
    DSCreationTypeRadioGroup->setVisible(false);
    l->addWidget(DSCreationTypeRadioGroup);
    l->addStretch();
    connect(IsPolarization, &QCheckBox::clicked, this, [this] { PolarizationClick(); });
    connect(IsConvolution, &QCheckBox::clicked, this, [this] { ConvolutionClick(); });
    connect(IsBackground, &QCheckBox::clicked, this, [this] { BackgroundClick(); });
    connect(IsMultiExcitation, &QCheckBox::clicked, this, [this] { MultiExcitationClick(); });
    connect(CreateGlobalDataSetsCheckBox, &QCheckBox::clicked, this, [this] { CreateGlobalClick(); });
  }
  // 4 Deconvolution.
  {
    auto* w = kit.Page("DeconvolutionTabSheet", "Deconvolution");
    auto* l = new QVBoxLayout(w);
    DeconvolutionGroup = Named(new QGroupBox(QStringLiteral("&Deconvolution:")), "DeconvolutionGroupBox");
    auto* dl = new QGridLayout(DeconvolutionGroup);
    ScatterRadioButton = Named(new QRadioButton(QStringLiteral("Scatter")), "ScatterRadioButton");
    ReferenceRadioButton = Named(new QRadioButton(QStringLiteral("Reference")), "ReferenceRadioButton");
    ScatterRadioButton->setChecked(true);
    RefLifeTimeEdit = kit.NumberEdit("RefLifeTimeEdit", "RefLifeTime");
    RefLifeTimeLabel = kit.Label("RefLifeTimeLabel", "Life Time  [ns]: ", RefLifeTimeEdit);
    // Disabled to match the Scatter choice above; ScatterReferenceClick keeps label and editor in
    // step from then on.
    RefLifeTimeLabel->setEnabled(false);
    RefLifeTimeEdit->setEnabled(false);
    dl->addWidget(ScatterRadioButton, 0, 0);
    dl->addWidget(ReferenceRadioButton, 1, 0);
    dl->addWidget(RefLifeTimeLabel, 1, 1);
    dl->addWidget(RefLifeTimeEdit, 1, 2);
    dl->addWidget(kit.Note(RefLifeTimeEdit, TAccepts::AboveZero), 1, 3);
    l->addWidget(DeconvolutionGroup);
    l->addWidget(BuildShifts(kit));
    ScaterActionRadioGroup = Named(new QGroupBox(QStringLiteral("Add to Dataset")), "ScaterActionRadioGroup");
    auto* al = new QGridLayout(ScaterActionRadioGroup);
    // The position of a button is the number a derived plan stores as its action, so the order of
    // the texts matters, here and on the Background page. i / 2 and i % 2 give the cells (0, 0),
    // (0, 1) and (1, 0).
    const char* actions[] = {"Original", "Summed", "Averaged"};
    for (int i = 0; i < 3; ++i) {
      ScaterActionButtons[i] = new QRadioButton(QLatin1String(actions[i]));
      ScaterActionButtons[i]->setObjectName(QStringLiteral("ScaterAction%1").arg(i));
      al->addWidget(ScaterActionButtons[i], i / 2, i % 2);
    }
    ScaterActionButtons[0]->setChecked(true);
    ScaterActionRadioGroup->setVisible(false);
    l->addWidget(ScaterActionRadioGroup);
    l->addStretch();
    connect(ScatterRadioButton, &QRadioButton::clicked, this, [this] { ScatterReferenceClick(); });
    connect(ReferenceRadioButton, &QRadioButton::clicked, this, [this] { ScatterReferenceClick(); });
  }
  // 5 G-Factors.
  BuildGFactorsPage(kit);
  // 6 Background.
  {
    auto* w = kit.Page("BFactorsTabSheet", "Background");
    auto* l = new QVBoxLayout(w);
    l->addWidget(BuildBackgroundFactors(kit));
    BGActionRadioGroup = Named(new QGroupBox(QStringLiteral("Add to Dataset")), "BGActionRadioGroup");
    auto* al = new QGridLayout(BGActionRadioGroup);
    const char* actions[] = {"Original", "Summed (BM factor will be corrected)", "Averaged"};
    for (int i = 0; i < 3; ++i) {
      BGActionButtons[i] = new QRadioButton(QLatin1String(actions[i]));
      BGActionButtons[i]->setObjectName(QStringLiteral("BGAction%1").arg(i));
      al->addWidget(BGActionButtons[i], i / 2, i % 2);
    }
    BGActionButtons[0]->setChecked(true);
    BGActionRadioGroup->setVisible(false);
    l->addWidget(BGActionRadioGroup);
    l->addStretch();
  }
  // 7 Files.
  {
    auto* w = kit.Page("FilesTabSheet", "Files");
    auto* l = new QHBoxLayout(w);
    auto* left = new QVBoxLayout;
    BuildFileBrowser(left, new TFilesListBox(w));
    auto* hint = new QLabel(QStringLiteral(
        "Select files with data and drag them to the right panel(s), or use \"Add files...\""));
    hint->setWordWrap(true);
    left->addWidget(hint);
    l->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    FilesTypeGroupBox = Named(new QGroupBox(QStringLiteral("File Type")), "FilesTypeGroupBox");
    auto* tl = new QGridLayout(FilesTypeGroupBox);
    BuildFileTypes(this, "Comma Separ.", "Row by row data", "Ignore labels");
    NColumnDataCheckBox = Named(new QCheckBox(QStringLiteral("N-column Sample")), "NColumnDataCheckBox");
    // Radio buttons exclude one another among the children of one parent. The two directions and
    // the four kinds each get a widget of their own, so that choosing a kind does not clear the
    // direction.
    auto* direction = new QWidget;
    auto* dl = new QVBoxLayout(direction);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(DirectFilesTypeRadioButton);
    dl->addWidget(InvertedFilesTypeRadioButton);
    auto* kinds = new QWidget;
    auto* kl = new QVBoxLayout(kinds);
    kl->setContentsMargins(0, 0, 0, 0);
    ThreeColumnFilesTypeRadioButton =
        Named(new QRadioButton(QStringLiteral("Time+V+H data")), "ThreeColumnFilesTypeRadioButton");
    IRFRefandDataFileRadioButton =
        Named(new QRadioButton(QStringLiteral("IRF/Ref+Data")), "IRFRefandDataFileRadioButton");
    for (QRadioButton* b : {UniformFilesTypeRadioButton, TwoColumnFilesTypeRadioButton,
                            ThreeColumnFilesTypeRadioButton, IRFRefandDataFileRadioButton}) {
      kl->addWidget(b);
      connect(b, &QRadioButton::clicked, this, [this] { FileTypeClick(); });
    }
    tl->addWidget(CSVCheckBox, 0, 0);
    tl->addWidget(NColumnDataCheckBox, 1, 0);
    tl->addWidget(direction, 2, 0);
    tl->addWidget(kinds, 0, 1, 3, 1);
    tl->addWidget(LabelsCheckBox, 3, 0);
    tl->addWidget(IgnoreRowsLabel, 3, 1);
    tl->addWidget(IgnoreRowsEdit, 3, 2);
    right->addWidget(FilesTypeGroupBox);
    connect(NColumnDataCheckBox, &QCheckBox::clicked, this, [this] { NColumnClick(); });

    DataPageControl = Named(new QTabWidget, "DataPageControl");
    // Counts the lists as they are made: two per tab on three tabs fill AddFilesButtons from 0 to
    // 5 in the order of FileLists().
    int added = 0;
    // A list box in its group, with its "Add files..." button below.
    const auto listGroup = [this, &added](QGroupBox* group, TWizardFileListBox* list) {
      auto* gl = new QVBoxLayout(group);
      gl->addWidget(list, 1);
      auto* add = new QPushButton(QStringLiteral("Add files..."));
      add->setObjectName(list->objectName() + QStringLiteral("AddFiles"));
      add->setToolTip(QStringLiteral("Choose files to add to this list"));
      add->setAutoDefault(false);
      connect(add, &QPushButton::clicked, this, [this, list] { AddFilesClick(list); });
      gl->addWidget(add, 0, Qt::AlignLeft);
      AddFilesButtons[added++] = add;
    };
    // Fills the members passed by reference: two group boxes and two list boxes on one tab. The
    // nesting is list box, group box, tab page, which is why parentWidget()->parentWidget() of a
    // list box gives the page to bring forward in CheckPage, CheckListedFiles and ShowFailure.
    auto dataPage = [this, &listGroup](const char* name, const char* caption, QGroupBox*& par,
                                       const char* parName, QGroupBox*& perp, const char* perpName,
                                       TWizardFileListBox*& main, const char* mainName,
                                       QStringList* mainPaths, TWizardFileListBox*& add, const char* addName,
                                       QStringList* addPaths) {
      auto* p = Named(new QWidget, name);
      auto* pl = new QHBoxLayout(p);
      par = Named(new QGroupBox(QStringLiteral("Total")), parName);
      perp = Named(new QGroupBox(QStringLiteral("Perpendicular")), perpName);
      main = MakeListBox(mainName, mainPaths);
      add = MakeListBox(addName, addPaths);
      listGroup(par, main);
      listGroup(perp, add);
      pl->addWidget(par);
      pl->addWidget(perp);
      DataPageControl->addTab(p, QLatin1String(caption));
    };
    // The click handlers use the tab numbers directly: 0 for Sample, 1 for Scatter or Reference, 2
    // for Background. The order of these three calls must stay.
    dataPage("SDataTabSheet", "Sample", SParGroupBox, "SParGroupBox", SPerGroupBox, "SPerGroupBox",
             SMainListBox, "SMainListBox", &SMainPaths, SAddListBox, "SAddListBox", &SAddPaths);
    dataPage("CDataTabSheet", "Scatter", CParGroupBox, "CParGroupBox", CPerGroupBox, "CPerGroupBox",
             CMainListBox, "CMainListBox", &CMainPaths, CAddListBox, "CAddListBox", &CAddPaths);
    dataPage("BDataTabSheet", "Background", BParGroupBox, "BParGroupBox", BPerGroupBox, "BPerGroupBox",
             BMainListBox, "BMainListBox", &BMainPaths, BAddListBox, "BAddListBox", &BAddPaths);
    right->addWidget(DataPageControl, 1);
    // Hidden and unticked here, so it has no effect unless a derived wizard shows it.
    SingleFileCheckBox =
        Named(new QCheckBox(QStringLiteral("One file contains all data")), "SingleFileCheckBox");
    SingleFileCheckBox->setVisible(false);
    right->addWidget(SingleFileCheckBox);
    connect(SingleFileCheckBox, &QCheckBox::clicked, this, [this] { SingleFileClick(); });
    l->addLayout(right, 1);
  }
  // 8 Parameters.
  TimeStepLabel = BuildParametersPage(kit, M(), this, *this, "TimeStepLabel", 1390, 1400);

  BuildButtons(top, "&Next >>");
  resize(900, 620);
}

// ---------------------------------------------------------------- showing and navigation

void TDBDSWizardForm::SetWizardMode() {
  // Without tabs the user cannot jump over a page and its check.
  for (int i = 0; i < MainPageControl->count(); ++i) MainPageControl->setTabVisible(i, false);
  MainPageControl->tabBar()->hide();
  BackButton->show();
  NextButton->setText(QStringLiteral("Next>>"));
  NextButton->setToolTip(QStringLiteral("Next>>"));
  ExitButton->setText(QStringLiteral("Exit"));
  ExitButton->setToolTip(QStringLiteral("Exit"));
  // Folders and names are cleared together; clearing one side alone would pair old folders with
  // new names.
  for (QStringList* paths : {&SMainPaths, &SAddPaths, &CMainPaths, &CAddPaths, &BMainPaths, &BAddPaths})
    paths->clear();
  for (QListWidget* list : {SMainListBox, SAddListBox, CMainListBox, CAddListBox, BMainListBox, BAddListBox})
    list->clear();
}

void TDBDSWizardForm::FormShow() {
  StartShowing();
  MainPageControl->setCurrentIndex(pgIntroduction);
  DataPageControl->setCurrentIndex(0);
  BackButton->setEnabled(false);
  SetDirectory(StartFolder(directory_));
  try {
    ReadOptions();
  } catch (...) {
    // Unreadable options leave the controls as they are.
  }
}

// A window is activated again whenever it regains the focus; nothing happens once the row is
// started or while the form is hidden.
void TDBDSWizardForm::FormActivate() {
  if (row_started_ || !isVisible()) return;
  StartRow();
}

// Guest and sample span three pages: they are cleared as Destinctions shows, the two chosen flags
// are reset as their own page shows, and TakeGuestAndSample runs as Import Type shows. Going back
// to one of these pages repeats its step.
void TDBDSWizardForm::PageShown(int page) {
  switch (page) {
    case pgDestinctions:
      if (EditName->isVisible()) EditName->setFocus();
      ClearGuestAndSample();
      break;
    case pgGuestSample:
      GuestChosen = false;
      SampleChosen = false;
      break;
    case pgImportType:
      TakeGuestAndSample();
      break;
    case pgDeconvolution:
      if (DeconvolutionGroup->isVisible() && RefLifeTimeEdit->isEnabled()) RefLifeTimeEdit->setFocus();
      // isHidden() asks whether the group itself was hidden. isVisible() would be false here in
      // any case, because the group sits on the Import Type page, which is not the current one.
      ScaterActionRadioGroup->setVisible(!DSCreationTypeRadioGroup->isHidden() &&
                                         DSCreatePerSampleRadio->isChecked());
      break;
    case pgGFactors:
      EditGFactor->setFocus();
      break;
    case pgBackground:
      BParFactorEdit->setFocus();
      BGActionRadioGroup->setVisible(!DSCreationTypeRadioGroup->isHidden() &&
                                     DSCreatePerSampleRadio->isChecked());
      break;
    case pgParameters:
      ParametersPageShown();
      break;
    default:
      break;
  }
}

// Looks at the first sample file to save the user typing the time step. Row by row data holds
// values only, so nothing is read for it; an IRF/Ref+Data file is read only while labels are not
// ignored; the two-column and Time+V+H kinds go through ReadTimeStepOf. The path needs both a name
// and a folder, hence the two tests.
void TDBDSWizardForm::ParametersPageShown() {
  if (SMainListBox->count() > 0 && !SMainPaths.isEmpty()) {
    const QString first = JoinPath(SMainPaths.front(), SMainListBox->item(0)->text());
    if (IRFRefandDataFileRadioButton->isChecked() && !LabelsCheckBox->isChecked()) {
      M().ReadTimeStepAndChannels(first, M().SourceDataSets);
    } else if (!UniformFilesTypeRadioButton->isChecked() && !IRFRefandDataFileRadioButton->isChecked()) {
      ReadTimeStepOf(first);
    }
  }
  if (EditTimeStep->isEnabled() && EditTimeStep->text().isEmpty()) EditTimeStep->setFocus();
}

// ---------------------------------------------------------------- page handlers

void TDBDSWizardForm::UpdateFileGroupCaptions() {
  // With polarization, and neither Time+V+H data nor a single file, a tab has a parallel and a
  // perpendicular list. A Time+V+H file carries both polarizations, so one list titled Total is
  // left. The single-file choice changes only the sample title, since SingleFileClick hides the
  // other two tabs.
  const bool p = IsPolarization->isChecked();
  const bool v = ThreeColumnFilesTypeRadioButton->isChecked();
  const bool s = SingleFileCheckBox->isChecked();
  SParGroupBox->setTitle(p && !v && !s ? QStringLiteral("Parallel") : QStringLiteral("Total"));
  const QString other = p && !v ? QStringLiteral("Parallel") : QStringLiteral("Total");
  CParGroupBox->setTitle(other);
  BParGroupBox->setTitle(other);
  for (QGroupBox* g : {SPerGroupBox, CPerGroupBox, BPerGroupBox}) g->setVisible(p && !v && !s);
}

// Also run by CheckPage for the Import Type page, so repeating it must give the same result.
void TDBDSWizardForm::PolarizationClick() {
  const bool on = IsPolarization->isChecked();
  UpdateFileGroupCaptions();
  PageVisible[pgGFactors] = on;
  ShowPolarization(on);
  GlobalAnisOptionsPanel->setVisible(on);
}

// Also settles the total IRF/Ref option: with convolution and global data sets on it is enabled
// and ticked, without convolution it is unticked. The scatter tab shows only if the responses come
// in files of their own, not inside IRF/Ref+Data files or the single file.
void TDBDSWizardForm::ConvolutionClick() {
  const bool on = IsConvolution->isChecked();
  EditGFactorScat->setVisible(on);
  ScatterGFLabel->setVisible(on);
  const bool total = on && CreateGlobalDataSetsCheckBox->isChecked();
  CalculateTotalCheckBox->setEnabled(total);
  if (total && !CalculateTotalCheckBox->isChecked()) CalculateTotalCheckBox->setChecked(true);
  if (!on) CalculateTotalCheckBox->setChecked(false);
  DataPageControl->setTabVisible(
      1, on && !IRFRefandDataFileRadioButton->isChecked() && !SingleFileCheckBox->isChecked());
  PageVisible[pgDeconvolution] = on;
}

void TDBDSWizardForm::BackgroundClick() {
  const bool on = IsBackground->isChecked();
  DataPageControl->setTabVisible(2, on && !SingleFileCheckBox->isChecked());
  PageVisible[pgBackground] = on;
}

// Multi excitation goes with Scatter only, so a chosen Reference is switched over before both
// buttons are locked. ScatterReferenceClick is called directly, as setChecked() emits no clicked;
// it updates the life-time editor and the IsReference field.
void TDBDSWizardForm::MultiExcitationClick() {
  const bool on = IsMultiExcitation->isChecked();
  if (on && !ScatterRadioButton->isChecked()) {
    ScatterRadioButton->setChecked(true);
    ScatterReferenceClick();
  }
  ScatterRadioButton->setEnabled(!on);
  ReferenceRadioButton->setEnabled(!on);
}

// The total follows this option: it is unticked when the option goes off and ticked again when it
// comes on while convolution is set.
void TDBDSWizardForm::CreateGlobalClick() {
  const bool on = CreateGlobalDataSetsCheckBox->isChecked();
  const bool conv = IsConvolution->isChecked();
  CalculateTotalCheckBox->setEnabled(IsPolarization->isChecked() && conv && on);
  if (CalculateTotalCheckBox->isChecked() && !on)
    CalculateTotalCheckBox->setChecked(false);
  else if (!CalculateTotalCheckBox->isChecked() && on && conv)
    CalculateTotalCheckBox->setChecked(true);
}

void TDBDSWizardForm::ScatterReferenceClick() {
  const bool reference = ReferenceRadioButton->isChecked();
  RefLifeTimeLabel->setEnabled(reference);
  RefLifeTimeEdit->setEnabled(reference);
  ScatterGFLabel->setVisible(!reference);
  EditGFactorScat->setVisible(!reference);
  DataPageControl->setTabText(1, reference ? QStringLiteral("Reference") : QStringLiteral("Scatter"));
  TDataSet* d = M().DataSets;
  // With the dataset closed, or empty and not being edited, there is no row to write to.
  if (!d->Active() || (!Editing(d) && d->IsEmpty())) return;
  TField* f = d->FieldByName(QStringLiteral("IsReference"));
  const QString value = reference ? QStringLiteral("True") : QStringLiteral("False");
  // An equal value is left alone so that the row is not put into edit mode for nothing.
  if (f->AsString() == value) return;
  if (!Editing(d)) d->Edit();
  f->SetAsString(value);
}

void TDBDSWizardForm::FileTypeClick() {
  const bool uniform = UniformFilesTypeRadioButton->isChecked();
  // Row by row data has no use for the labels option: the box is locked, and a tick left from
  // another kind is removed with its handler run.
  LabelsCheckBox->setEnabled(!uniform);
  if (uniform && LabelsCheckBox->isChecked()) {
    LabelsCheckBox->setChecked(false);
    LabelsClick();
  }
  UpdateFileGroupCaptions();
  // Leaves tab 1 before the next line may hide it.
  if (DataPageControl->currentIndex() == 1) DataPageControl->setCurrentIndex(0);
  DataPageControl->setTabVisible(1, IsConvolution->isChecked() && !IRFRefandDataFileRadioButton->isChecked());
}

// N-column data and the extra data sets for polarized data exclude each other, so that combination
// is refused and the tick taken back before other controls change. Otherwise the Time+V+H and
// IRF/Ref+Data kinds are locked, and if one of them was chosen the first kind takes its place.
// Unticking unlocks both but leaves the chosen kind as it is.
void TDBDSWizardForm::NColumnClick() {
  if (IsPolarization->isChecked() && NColumnDataCheckBox->isChecked() &&
      CreateGlobalDataSetsCheckBox->isChecked()) {
    Host().ShowBox({"Creation of non-polarized datasets is not possible while importing N-column data.",
                    std::string(), TBoxIcon::kWarning, bbOk, mrOk, TBoxBeep::kDefault});
    NColumnDataCheckBox->setFocus();
    NColumnDataCheckBox->setChecked(false);
    return;
  }
  if (NColumnDataCheckBox->isChecked()) {
    UniformFilesTypeRadioButton->setText(QStringLiteral("Data"));
    ThreeColumnFilesTypeRadioButton->setEnabled(false);
    IRFRefandDataFileRadioButton->setEnabled(false);
    if (ThreeColumnFilesTypeRadioButton->isChecked() || IRFRefandDataFileRadioButton->isChecked()) {
      UniformFilesTypeRadioButton->setChecked(true);
      FileTypeClick();
    }
  } else {
    UniformFilesTypeRadioButton->setText(QStringLiteral("Row by row data"));
    ThreeColumnFilesTypeRadioButton->setEnabled(true);
    IRFRefandDataFileRadioButton->setEnabled(true);
  }
}

void TDBDSWizardForm::SingleFileClick() {
  UpdateFileGroupCaptions();
  // Tab 0 is made current first, since either of the other two may be hidden below.
  DataPageControl->setCurrentIndex(0);
  DataPageControl->setTabVisible(1, IsConvolution->isChecked() && !SingleFileCheckBox->isChecked());
  DataPageControl->setTabVisible(2, IsBackground->isChecked() && !SingleFileCheckBox->isChecked());
}

// ---------------------------------------------------------------- file lists

void TDBDSWizardForm::DropSelectedFiles(TWizardFileListBox* target) {
  // Appends one name and one folder per selected file, which keeps both lists index for index. The
  // separator is added because JoinPath only concatenates: "C:/data" becomes "C:/data/", which
  // with "a.txt" gives "C:/data/a.txt". Files already in the target are not looked for, so the
  // same file can be listed twice.
  auto* paths = static_cast<QStringList*>(target->property("paths").value<void*>());
  const QString folder = directory_.endsWith(QLatin1Char('/')) ? directory_ : directory_ + QLatin1Char('/');
  for (int i = 0; i < FilesListBox->count(); ++i) {
    if (!FilesListBox->item(i)->isSelected()) continue;
    target->addItem(FilesListBox->item(i)->text());
    paths->append(folder);
  }
}

QStringList TDBDSWizardForm::FileTypes() const {
  return {QStringLiteral("Curve files (*.txt *.dat *.csv *.asc)"), QStringLiteral("All files (*)")};
}

void TDBDSWizardForm::AddFilesClick(TWizardFileListBox* target) {
  QFileDialog dialog(this, QStringLiteral("Add files"));
  dialog.setObjectName(QStringLiteral("AddFilesDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(FileTypes());
  dialog.setDirectory(directory_);
  if (dialog.exec() != QDialog::Accepted) return;
  // The folder is taken from each file and not from directory_, because the user may have moved
  // elsewhere in the dialog. Names and folders are appended in pairs, as in DropSelectedFiles.
  auto* paths = static_cast<QStringList*>(target->property("paths").value<void*>());
  QString folder;
  for (const QString& file : dialog.selectedFiles()) {
    const QFileInfo info(file);
    folder = info.absolutePath();
    target->addItem(info.fileName());
    paths->append(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
  }
  // The browser follows to the folder last used.
  if (!folder.isEmpty()) SetDirectory(folder);
  target->setFocus();
}

void TDBDSWizardForm::DeleteSelectedFiles(TWizardFileListBox* target) {
  auto* paths = static_cast<QStringList*>(target->property("paths").value<void*>());
  // Runs from the end so that removing a row does not shift those still to be looked at: with rows
  // 1 and 3 selected, 3 goes first and row 1 is still row 1. takeItem() hands the item over to the
  // caller, so it is deleted here.
  for (int i = target->count() - 1; i >= 0; --i) {
    if (!target->item(i)->isSelected()) continue;
    delete target->takeItem(i);
    if (i < paths->size()) paths->removeAt(i);
  }
}

// ---------------------------------------------------------------- page checks

bool TDBDSWizardForm::CheckPage(int page) {
  // True means the page passes; a failed check returns what Fail gives for the page, the control
  // and the message. The first failure ends the check, so the order of the tests decides which
  // message appears.
  const bool pol = IsPolarization->isChecked();
  const bool conv = IsConvolution->isChecked();
  const bool back = IsBackground->isChecked();
  const bool single = SingleFileCheckBox->isChecked();
  const bool vh = ThreeColumnFilesTypeRadioButton->isChecked();
  const bool irf = IRFRefandDataFileRadioButton->isChecked();
  switch (page) {
    case pgDestinctions:
      if (EditName->text().isEmpty())
        return Fail(pgDestinctions, EditName, "You must type Name of the DataSet");
      break;
    case pgImportType: {
      const bool multi = IsMultiExcitation->isChecked();
      if (multi && pol)
        return Fail(pgImportType, IsMultiExcitation,
                    "Multi Excitation data with Polarization can not be used simultaneously.");
      if (multi && !conv)
        return Fail(pgImportType, IsMultiExcitation, "Multi Excitation data must contain Convolution.");
      // The four handlers run again, whichever box was clicked, so that page visibility, captions
      // and dependent options match the boxes before the wizard moves on.
      PolarizationClick();
      ConvolutionClick();
      BackgroundClick();
      MultiExcitationClick();
      break;
    }
    case pgDeconvolution: {
      ScatterReferenceClick();
      // The life time is checked only when Reference is chosen; with Scatter the optional stays
      // empty and the disabled editor is not passed on.
      std::optional<TNumberEntry> reference;
      if (ReferenceRadioButton->isChecked())
        reference = TNumberEntry{RefLifeTimeEdit, TAccepts::AboveZero, true, RefLifeTimeLabel,
                                 QStringLiteral("Reference Life Time")};
      return CheckEntries(pgDeconvolution, DeconvolutionEntries(reference, pol));
    }
    case pgGFactors: {
      if (!pol) break;
      return CheckEntries(pgGFactors, GFactorEntries());
    }
    case pgBackground: {
      if (!back) break;
      return CheckEntries(pgBackground, BackgroundEntries(pol));
    }
    case pgFiles: {
      // Brings the tab of the box to the front first, so that the box is in view when the message
      // names it.
      const auto list = [this](TWizardFileListBox* box, const QString& text) {
        DataPageControl->setCurrentWidget(box->parentWidget()->parentWidget());
        return Fail(pgFiles, box, text);
      };
      // x and y only word the messages. y leaves out the single-file test because the checks that
      // use it already require !single, while the sample list is checked in both cases.
      const QString x = pol && !single && !vh ? QStringLiteral(" parallel component") : QString();
      const QString y = pol && !vh ? QStringLiteral(" parallel component") : QString();
      const bool ncol = NColumnDataCheckBox->isChecked();
      // The limits for N-column data come before the tests for empty lists. Those tests follow the
      // same conditions as ListsInUse, so a list that is not in use may stay empty; a change to
      // one needs the same change in the other.
      if (ncol && SMainListBox->count() > 1)
        return list(SMainListBox, QStringLiteral("You must select only one file with data for sample"));
      if (ncol && pol && SAddListBox->count() > 1)
        return list(SAddListBox, QStringLiteral("You must select only one file with data for sample"));
      if (SMainListBox->count() == 0)
        return list(SMainListBox, QStringLiteral("You must select at least one file with data for sample") +
                                      x + QStringLiteral("."));
      if (pol && !single && !vh && SAddListBox->count() == 0)
        return list(SAddListBox,
                    QStringLiteral(
                        "You must select at least one file with data for sample perpendicular component."));
      if (conv && !single && !irf && CMainListBox->count() == 0)
        return list(CMainListBox, QStringLiteral("You must select at least one file with data for compound") +
                                      y + QStringLiteral("."));
      if (conv && pol && !single && !vh && !irf && CAddListBox->count() == 0)
        return list(CAddListBox,
                    QStringLiteral(
                        "You must select at least one file with data for compound perpendicular component."));
      if (back && !single && BMainListBox->count() == 0)
        return list(BMainListBox,
                    QStringLiteral("You must select at least one file with data for background") + y +
                        QStringLiteral("."));
      if (back && pol && !single && !vh && BAddListBox->count() == 0)
        return list(BAddListBox,
                    QStringLiteral("You must select at least one file with data for background perpendicular "
                                   "component."));
      // Sends the user back to the Import Type page, because the missing tick is there and not on
      // this page.
      if (irf && !conv)
        return Fail(pgImportType, IsConvolution,
                    "Convolution must be set on if 'IRF/Ref+Data' check box is checked.");
      break;
    }
    case pgParameters: {
      QString message;
      if (QLineEdit* e = RefusedParameter(EditTimeStep->isEnabled(), message))
        return Fail(pgParameters, e, message);
      break;
    }
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- Finish and Exit

std::vector<TWizardFileListBox*> TDBDSWizardForm::ListsInUse() const {
  // Polarization and convolution with Time+V+H files give the sample and scatter main lists; with
  // one polarization per file both perpendicular lists join them. With IRF/Ref+Data files the
  // scatter lists drop out, as the responses are in the sample files.
  const bool pol = IsPolarization->isChecked();
  const bool single = SingleFileCheckBox->isChecked();
  const bool vh = ThreeColumnFilesTypeRadioButton->isChecked();
  const bool irf = IRFRefandDataFileRadioButton->isChecked();
  const bool conv = IsConvolution->isChecked() && !single && !irf;
  const bool back = IsBackground->isChecked() && !single;
  const bool pair = pol && !vh;
  std::vector<TWizardFileListBox*> lists = {SMainListBox};
  if (pair && !single) lists.push_back(SAddListBox);
  if (conv) lists.push_back(CMainListBox);
  if (conv && pair) lists.push_back(CAddListBox);
  if (back) lists.push_back(BMainListBox);
  if (back && pair) lists.push_back(BAddListBox);
  return lists;
}

// The order is fixed: main and perpendicular list of sample, response and background. The box
// numbers in a plan, the main + 1 in BuildPlan and the array in FileList rest on it.
std::vector<TWizardFileListBox*> TDBDSWizardForm::FileLists() const {
  return {SMainListBox, SAddListBox, CMainListBox, CAddListBox, BMainListBox, BAddListBox};
}

// Pairs each name with its folder and marks the file with its box and row, by which ShowFailure
// finds it again. A box number outside 0 to 5 makes at() throw before paths is indexed.
TImportList TDBDSWizardForm::FileList(int box, const QString& type, const QString& polarization) const {
  const QStringList* paths[] = {&SMainPaths, &SAddPaths, &CMainPaths, &CAddPaths, &BMainPaths, &BAddPaths};
  const QListWidget* names = FileLists().at(static_cast<size_t>(box));
  const QStringList& folders = *paths[box];
  TImportList list;
  list.Type = type;
  list.Polarization = polarization;
  // Stops at the shorter of the two lists, so a name without a folder is left out.
  for (int i = 0; i < names->count() && i < folders.size(); ++i)
    list.Files.push_back({JoinPath(folders[i], names->item(i)->text()), names->item(i)->text(), box, i});
  return list;
}

// Opens each file of the lists in use to see that it can be read, and stops at the first that
// cannot. The QFile closes itself at the end of each pass. The row is selected before Fail so that
// the user sees which file is meant.
bool TDBDSWizardForm::CheckListedFiles() {
  for (TWizardFileListBox* box : ListsInUse()) {
    const auto* paths = static_cast<const QStringList*>(box->property("paths").value<void*>());
    for (int i = 0; i < box->count() && i < paths->size(); ++i) {
      QFile file(JoinPath(paths->at(i), box->item(i)->text()));
      if (file.open(QIODevice::ReadOnly)) continue;
      DataPageControl->setCurrentWidget(box->parentWidget()->parentWidget());
      box->setCurrentRow(i);
      return Fail(pgFiles, box,
                  QStringLiteral("The file '%1' cannot be opened: %2.")
                      .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }
  }
  return true;
}

// BuildPlan and FileSink are virtual, so a derived wizard supplies its own format and sink and
// keeps this step.
TWizardImport TDBDSWizardForm::RunImport() {
  // The data set and everything the import writes are stored together or not at all.
  return Import(BuildPlan(), FileSink());
}

// When the failure is not tied to a listed file, result.File is unset or has a negative List;
// reading is then null, row is -1, and only the message is shown without a change of page.
void TDBDSWizardForm::ShowFailure(const TWizardImport& result) {
  // The list and row of the file being read when the import stopped.
  TWizardFileListBox* reading = result.File && result.File->List >= 0
                                    ? FileLists().at(static_cast<size_t>(result.File->List))
                                    : nullptr;
  const int row = reading ? result.File->Row : -1;
  const QString file = reading && row >= 0 && row < reading->count() ? reading->item(row)->text() : QString();
  // The wording goes from specific to general: an error from outside the database keeps its own
  // text, a key violation with a known file is reported as a file linked twice, and the rest
  // depends on whether a file is known. The lambda holds file by reference, so it may be used only
  // during this call.
  ShowImportFailure(result.Failure, [&file](const std::exception& e, bool database) {
    if (!database)
      return file.isEmpty() ? QString::fromStdString(e.what())
                            : QStringLiteral("The file '%1' cannot be imported: %2")
                                  .arg(file, QString::fromStdString(e.what()));
    // The engine's own words are no help to the user: say what was refused.
    const auto* engine = dynamic_cast<const EDBEngineError*>(&e);
    if (engine && engine->ErrorCode() == ecKeyViolation && !file.isEmpty())
      return QStringLiteral("The file '%1' is linked to the data set twice. Nothing was imported.").arg(file);
    if (!file.isEmpty())
      return QStringLiteral("The measurements database refused the file '%1'. Nothing was imported.")
          .arg(file);
    return QStringLiteral("The measurements database refused the new data set. Nothing was imported.");
  });
  if (reading) {
    // The file that stopped the import, on the Files page.
    MainPageControl->setCurrentIndex(pgFiles);
    BackButton->setEnabled(true);
    NextButton->setText(QStringLiteral("Next >>"));
    DataPageControl->setCurrentWidget(reading->parentWidget()->parentWidget());
    reading->setCurrentRow(row);
    reading->setFocus();
  }
}

// ---------------------------------------------------------------- remembered options

void TDBDSWizardForm::ReadOptions() {
  // Without stored options the controls keep their state. Otherwise each control is set first and
  // its handler called after it, because setChecked() emits no clicked and dependent controls
  // would keep their old state.
  if (!TImportOptions::Exists()) return;
  RestoreDirectory();
  ReadFileTypes(true);
  LabelsClick();
  NColumnDataCheckBox->setChecked(TImportOptions::Flag("NColumnSample", false));
  NColumnClick();
  bool ok = false;
  // A stored "2" selects Time+V+H; text that is not a number, or a number outside 0 to 3, falls
  // back to the two-column kind.
  const int type = TImportOptions::Read("DataType").toInt(&ok);
  QRadioButton* kinds[] = {UniformFilesTypeRadioButton, TwoColumnFilesTypeRadioButton,
                           ThreeColumnFilesTypeRadioButton, IRFRefandDataFileRadioButton};
  (ok && type >= 0 && type <= 3 ? kinds[type] : TwoColumnFilesTypeRadioButton)->setChecked(true);
  FileTypeClick();
}

void TDBDSWizardForm::Remember() {
  // Remembered only once the options have a key of their own.
  if (!TImportOptions::Exists()) return;
  WriteFileTypes();
  TImportOptions::WriteFlag("NColumnSample", NColumnDataCheckBox->isChecked());
  const QRadioButton* kinds[] = {UniformFilesTypeRadioButton, TwoColumnFilesTypeRadioButton,
                                 ThreeColumnFilesTypeRadioButton, IRFRefandDataFileRadioButton};
  // The number written is the position in kinds, so this array and the one in ReadOptions have to
  // keep the same order.
  for (int i = 0; i < 4; ++i)
    if (kinds[i]->isChecked()) TImportOptions::Write("DataType", QString::number(i));
  TImportOptions::Write("ImportDataPath", directory_);
}

// ---------------------------------------------------------------- the import plan

TImportPlan TDBDSWizardForm::BuildPlan() const {
  // Only reads the controls. Lists are taken as they stand, empty ones included, since CheckPage
  // is where missing files are refused.
  TImportPlan plan;
  plan.Format = TImportFormat::TextFiles;
  plan.FilesGroup = GroupNameEdit->text();
  const bool pol = IsPolarization->isChecked();
  const bool vh = ThreeColumnFilesTypeRadioButton->isChecked();
  const bool irf = IRFRefandDataFileRadioButton->isChecked();
  const bool uniform = UniformFilesTypeRadioButton->isChecked();
  const bool columns = NColumnDataCheckBox->isChecked();
  TTextImport& text = plan.Text;
  text.Options = TextOptions();
  // The file kinds exclude each other, so at most one of irf and vh is set; the two remaining
  // kinds hold one curve and differ in the layout chosen below.
  text.Kind = irf  ? TTextFileKind::ResponseAndSample
              : vh ? TTextFileKind::TimeAndTwoCurves
                   : TTextFileKind::OneCurve;
  const QString response =
      ScatterRadioButton->isChecked() ? QStringLiteral("Scatter") : QStringLiteral("Reference");
  text.ResponseType = response;
  // CreateGlobalDataSetsCheckBox can be ticked while its panel is hidden, so polarization is asked
  // as well.
  text.SplitPolarized = CreateGlobalDataSetsCheckBox->isChecked() && pol;
  text.SplitWithTotal = CalculateTotalCheckBox->isChecked();
  // Each further column of the first sample file: the curve after the time
  // column, or every column of a file of values only.
  text.ColumnDataSetsFrom = columns ? (uniform ? 1 : 2) : 0;

  const auto list = [&](int box, const QString& type, const QString& polarization) {
    // The layout depends on the type as well as the file kind: with N-column row by row data only
    // the sample lists are read as columns, while scatter and background lists beside them are
    // plain values. With the two-column kind each list is time and value.
    TImportList l = FileList(box, type, polarization);
    l.Layout = type == QLatin1String("Sample") && columns && uniform ? TCurveLayout::Columns
               : TwoColumnFilesTypeRadioButton->isChecked()          ? TCurveLayout::TimeAndValue
                                                                     : TCurveLayout::Values;
    plan.Lists.push_back(std::move(l));
  };
  // Samples, then the instrument responses, then the backgrounds: parallel and
  // perpendicular lists where the files hold one polarization each.
  const bool pair = pol && !vh;
  // Polarized two-column files with scatter and background give boxes 0 to 5, alternating Parallel
  // and Perpendicular; Time+V+H files give boxes 0, 2 and 4, each marked Not Polarized.
  const auto lists = [&](int main, const QString& type) {
    if (pair) {
      list(main, type, QStringLiteral("Parallel"));
      list(main + 1, type, QStringLiteral("Perpendicular"));
    } else {
      list(main, type, QStringLiteral("Not Polarized"));
    }
  };
  lists(0, QStringLiteral("Sample"));
  if (IsConvolution->isChecked() && !irf) lists(2, response);
  if (IsBackground->isChecked()) lists(4, QStringLiteral("Background"));
  return plan;
}

}  // namespace nv::halyard
