#include "halyard/dbdswizardform.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCursor>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QScopeGuard>
#include <utility>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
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
#include <QTreeView>
#include <algorithm>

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

const char* const ImportOptionsKey = "Software\\Zentrik\\Norv Data Processor Advanced";

namespace {

const char* const kFileListMime = "application/x-norv-wizard-files";

// The error box of a refused entry: a beep, the box, then the focus on the control.
void ErrorOn(const QString& text, QWidget* control) {
  Host().ShowBox({text.toStdString(), std::string(), TBoxIcon::kError, bbOk, mrOk, TBoxBeep::kDefault});
  if (control) control->setFocus(Qt::OtherFocusReason);
}

double NumberOf(const QLineEdit* edit) { return WizardNumber(edit->text()); }

bool Editing(const TDataSet* d) {
  return d->State() == TDataSetState::Edit || d->State() == TDataSetState::Insert;
}

// The folder and file name as one path; the folder already ends in a separator.
QString JoinPath(const QString& folder, const QString& name) { return folder + name; }

// The default stored-file question: the listed name, the choice between a new
// import under a typed name and the stored row, and "Do it for" the rest.
class TFileNameDialog : public TStoredFileDialog {
 public:
  explicit TFileNameDialog(QWidget* owner) : owner_(owner) {}
  TChoice Ask(const QString& fileName) override {
    QDialog dialog(owner_);
    dialog.setObjectName(QStringLiteral("SetFileNameForm"));
    dialog.setWindowTitle(QStringLiteral("File is already stored"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("A file named \"%1\" is already stored.").arg(fileName), &dialog);
    auto* import = new QRadioButton(QStringLiteral("&Import File and add it to DataSet"), &dialog);
    auto* name = new QLineEdit(fileName, &dialog);
    auto* skip = new QRadioButton(QStringLiteral("&Skip import and add to DataSet"), &dialog);
    auto* all = new QCheckBox(QStringLiteral("&Do it for"), &dialog);
    skip->setChecked(true);
    all->setEnabled(true);
    name->setEnabled(false);
    QObject::connect(import, &QRadioButton::toggled, &dialog, [=](bool on) {
      name->setEnabled(on);
      all->setEnabled(!on);
      if (on) all->setChecked(false);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    for (QWidget* w : std::initializer_list<QWidget*>{label, import, name, skip, all, buttons})
      layout->addWidget(w);
    if (dialog.exec() != QDialog::Accepted) return Cancel;
    name_ = name->text();
    do_it_for_ = skip->isChecked() && all->isChecked();
    return import->isChecked() ? ImportFile : SkipImport;
  }
  QString FileName() const override { return name_; }
  bool DoItFor() const override { return do_it_for_; }

 private:
  QWidget* owner_;
  QString name_;
  bool do_it_for_ = false;
};

}  // namespace

std::unique_ptr<TStoredFileDialog> MakeStoredFileDialog(QWidget* owner) {
  return std::make_unique<TFileNameDialog>(owner);
}

double WizardEditNumber(const QLineEdit* edit) { return NumberOf(edit); }

// ---------------------------------------------------------------- file list boxes

TWizardFileListBox::TWizardFileListBox(QWidget* parent) : QListWidget(parent) {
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

void TWizardFileListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (AcceptsSource && AcceptsSource(event->source()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TWizardFileListBox::dropEvent(QDropEvent* event) {
  if (!AcceptsSource || !AcceptsSource(event->source())) return event->ignore();
  event->acceptProposedAction();
  if (OnDropFiles) OnDropFiles();
}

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
    : QDialog(owner), PageEnabled(PageCount, true), module_(module) {
  setObjectName(QStringLiteral("DBDSWizardForm"));
  setWindowTitle(QStringLiteral("Import Data Set Wizard"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
  file_name_dialog_ = std::make_unique<TFileNameDialog>(this);
  BuildPages();
}

TDBDSWizardForm::~TDBDSWizardForm() = default;

void TDBDSWizardForm::SetFileNameDialog(std::unique_ptr<TStoredFileDialog> dialog) {
  file_name_dialog_ = std::move(dialog);
}

TWizardFileListBox* TDBDSWizardForm::MakeListBox(const char* name, QStringList* paths) {
  auto* box = Named(new TWizardFileListBox, name);
  box->AcceptsSource = [this](QObject* source) { return source == FilesListBox; };
  box->OnDropFiles = [this, box] { DropSelectedFiles(box); };
  box->OnDeleteKey = [this, box] { DeleteSelectedFiles(box); };
  box->setProperty("paths", QVariant::fromValue(static_cast<void*>(paths)));
  return box;
}

void TDBDSWizardForm::BuildPages() {
  TDataSource* source = M().SourceDataSets;
  auto check = [source](const char* name, const char* field, const char* caption) {
    auto* c = Named(new TDBCheckBox, name);
    c->setText(QLatin1String(caption));
    c->SetDataSource(source);
    c->SetDataField(QLatin1String(field));
    return c;
  };

  auto* top = new QVBoxLayout(this);
  MainPageControl = Named(new QTabWidget, "MainPageControl");
  top->addWidget(MainPageControl, 1);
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
    connect(CurrentDateBtn, &QPushButton::clicked, this, [this] {
      TDataSet* d = M().DataSets;
      if (!Editing(d)) d->Edit();
      d->FieldByName(QStringLiteral("ObservDate"))->SetAsDate(QDate::currentDate());
    });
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
    folders_ = BuildFolderBrowser(this, left, [this](const QString& folder) { SetDirectory(folder); });
    DataDirectoryListBox = folders_.Tree;
    DirectoryModel = folders_.Model;
    FolderEdit = folders_.FolderEdit;
    FilesListBox = Named(new TFilesListBox(w), "FilesListBox");
    left->addWidget(FilesListBox, 1);
    auto* hint = new QLabel(QStringLiteral(
        "Select files with data and drag them to the right panel(s), or use \"Add files...\""));
    hint->setWordWrap(true);
    left->addWidget(hint);
    l->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    FilesTypeGroupBox = Named(new QGroupBox(QStringLiteral("File Type")), "FilesTypeGroupBox");
    auto* tl = new QGridLayout(FilesTypeGroupBox);
    CSVCheckBox = Named(new QCheckBox(QStringLiteral("Comma Separ.")), "CSVCheckBox");
    NColumnDataCheckBox = Named(new QCheckBox(QStringLiteral("N-column Sample")), "NColumnDataCheckBox");
    auto* direction = new QWidget;
    auto* dl = new QVBoxLayout(direction);
    dl->setContentsMargins(0, 0, 0, 0);
    DirectFilesTypeRadioButton =
        Named(new QRadioButton(QStringLiteral("Direct")), "DirectFilesTypeRadioButton");
    InvertedFilesTypeRadioButton =
        Named(new QRadioButton(QStringLiteral("Inverted")), "InvertedFilesTypeRadioButton");
    DirectFilesTypeRadioButton->setChecked(true);
    dl->addWidget(DirectFilesTypeRadioButton);
    dl->addWidget(InvertedFilesTypeRadioButton);
    auto* kinds = new QWidget;
    auto* kl = new QVBoxLayout(kinds);
    kl->setContentsMargins(0, 0, 0, 0);
    UniformFilesTypeRadioButton =
        Named(new QRadioButton(QStringLiteral("Row by row data")), "UniformFilesTypeRadioButton");
    TwoColumnFilesTypeRadioButton =
        Named(new QRadioButton(QStringLiteral("Time+Data")), "TwoColumnFilesTypeRadioButton");
    ThreeColumnFilesTypeRadioButton =
        Named(new QRadioButton(QStringLiteral("Time+V+H data")), "ThreeColumnFilesTypeRadioButton");
    IRFRefandDataFileRadioButton =
        Named(new QRadioButton(QStringLiteral("IRF/Ref+Data")), "IRFRefandDataFileRadioButton");
    TwoColumnFilesTypeRadioButton->setChecked(true);
    for (QRadioButton* b : {UniformFilesTypeRadioButton, TwoColumnFilesTypeRadioButton,
                            ThreeColumnFilesTypeRadioButton, IRFRefandDataFileRadioButton}) {
      kl->addWidget(b);
      connect(b, &QRadioButton::clicked, this, [this] { FileTypeClick(); });
    }
    LabelsCheckBox = Named(new QCheckBox(QStringLiteral("Ignore labels")), "LabelsCheckBox");
    LabelsCheckBox->setChecked(true);
    IgnoreRowsEdit = Named(new QSpinBox, "IgnoreRowsEdit");
    IgnoreRowsLabel = kit.Label("IgnoreRowsLabel", "Skip rows:", IgnoreRowsEdit);
    IgnoreRowsEdit->setRange(0, 1000);
    IgnoreRowsEdit->setValue(1);
    tl->addWidget(CSVCheckBox, 0, 0);
    tl->addWidget(NColumnDataCheckBox, 1, 0);
    tl->addWidget(direction, 2, 0);
    tl->addWidget(kinds, 0, 1, 3, 1);
    tl->addWidget(LabelsCheckBox, 3, 0);
    tl->addWidget(IgnoreRowsLabel, 3, 1);
    tl->addWidget(IgnoreRowsEdit, 3, 2);
    right->addWidget(FilesTypeGroupBox);
    connect(LabelsCheckBox, &QCheckBox::clicked, this, [this] { LabelsClick(); });
    connect(NColumnDataCheckBox, &QCheckBox::clicked, this, [this] { NColumnClick(); });

    DataPageControl = Named(new QTabWidget, "DataPageControl");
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
    dataPage("SDataTabSheet", "Sample", SParGroupBox, "SParGroupBox", SPerGroupBox, "SPerGroupBox",
             SMainListBox, "SMainListBox", &SMainPaths, SAddListBox, "SAddListBox", &SAddPaths);
    dataPage("CDataTabSheet", "Scatter", CParGroupBox, "CParGroupBox", CPerGroupBox, "CPerGroupBox",
             CMainListBox, "CMainListBox", &CMainPaths, CAddListBox, "CAddListBox", &CAddPaths);
    dataPage("BDataTabSheet", "Background", BParGroupBox, "BParGroupBox", BPerGroupBox, "BPerGroupBox",
             BMainListBox, "BMainListBox", &BMainPaths, BAddListBox, "BAddListBox", &BAddPaths);
    right->addWidget(DataPageControl, 1);
    SingleFileCheckBox =
        Named(new QCheckBox(QStringLiteral("One file contains all data")), "SingleFileCheckBox");
    SingleFileCheckBox->setVisible(false);
    right->addWidget(SingleFileCheckBox);
    connect(SingleFileCheckBox, &QCheckBox::clicked, this, [this] { SingleFileClick(); });
    l->addLayout(right, 1);
  }
  // 8 Parameters.
  TimeStepLabel = BuildParametersPage(kit, M(), this, *this, "TimeStepLabel", 1390, 1400);

  // Buttons.
  auto* buttons = new QHBoxLayout;
  BackButton = Named(new QPushButton(QStringLiteral("<< &Back")), "BackButton");
  NextButton = Named(new QPushButton(QStringLiteral("&Next >>")), "NextButton");
  ExitButton = Named(new QPushButton(QStringLiteral("Exit")), "ExitButton");
  HelpBtn = Named(new QPushButton(QStringLiteral("&Help")), "HelpBtn");
  BackButton->setEnabled(false);
  NextButton->setDefault(true);
  NextButton->setAutoDefault(true);
  for (QPushButton* b : {BackButton, NextButton, ExitButton}) b->setAutoDefault(b == NextButton);
  buttons->addStretch();
  for (QPushButton* b : {BackButton, NextButton, ExitButton, HelpBtn}) buttons->addWidget(b);
  top->addLayout(buttons);
  connect(NextButton, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(BackButton, &QPushButton::clicked, this, [this] { BackClick(); });
  connect(ExitButton, &QPushButton::clicked, this, [this] { ExitClick(); });
  connect(HelpBtn, &QPushButton::clicked, this,
          [this] { ShowHelpTopic(QStringLiteral("Halyard.hlp"), HelpTopic); });
  resize(900, 620);
}

// ---------------------------------------------------------------- showing and navigation

void TDBDSWizardForm::SetWizardMode() {
  for (int i = 0; i < MainPageControl->count(); ++i) MainPageControl->setTabVisible(i, false);
  MainPageControl->tabBar()->hide();
  BackButton->show();
  NextButton->setText(QStringLiteral("Next>>"));
  NextButton->setToolTip(QStringLiteral("Next>>"));
  ExitButton->setText(QStringLiteral("Exit"));
  ExitButton->setToolTip(QStringLiteral("Exit"));
  for (QStringList* paths : {&SMainPaths, &SAddPaths, &CMainPaths, &CAddPaths, &BMainPaths, &BAddPaths})
    paths->clear();
  for (QListWidget* list : {SMainListBox, SAddListBox, CMainListBox, CAddListBox, BMainListBox, BAddListBox})
    list->clear();
}

void TDBDSWizardForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TDBDSWizardForm::FormShow() {
  M().SetShownDataSet(M().DataSets);
  DataSetsWasFiltered = M().DataSets->Filtered();
  if (DataSetsWasFiltered) M().DataSets->SetFiltered(false);
  MainPageControl->setCurrentIndex(pgIntroduction);
  DataPageControl->setCurrentIndex(0);
  BackButton->setEnabled(false);
  SetDirectory(StartFolder(directory_));
  GuestChosen = false;
  SampleChosen = false;
  row_started_ = false;
  stored_id_ = 0;
  try {
    ReadOptions();
  } catch (...) {
    // Unreadable options leave the controls as they are.
  }
}

void TDBDSWizardForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TDBDSWizardForm::FormActivate() {
  if (row_started_ || !isVisible()) return;
  row_started_ = true;
  TDataSet* d = M().DataSets;
  // The new row starts at the table's defaults; the perpendicular BM factor,
  // checked while its edit may be hidden, at 1. The row is the wizard's own:
  // the main window's advice on a new row (it moves the focus to its editor,
  // which ends the row) stays out even when the main window has not yet heard
  // that it lost the activation to the wizard.
  auto afterInsert = std::exchange(d->AfterInsert, nullptr);
  const auto restore = qScopeGuard([&] { d->AfterInsert = std::move(afterInsert); });
  d->Append();
  d->FieldByName(QStringLiteral("PerpBMFactor"))->SetAsFloat(1);
}

int TDBDSWizardForm::ActivePage() const { return MainPageControl->currentIndex(); }

int TDBDSWizardForm::GetLastPageIndex() const {
  for (int i = PageCount - 1; i >= 0; --i)
    if (PageEnabled[static_cast<size_t>(i)]) return i;
  return 0;
}

int TDBDSWizardForm::FindNextEnabledPage(int page, bool forward) const {
  int i = page;
  for (int step = 0; step < PageCount; ++step) {
    i = (i + (forward ? 1 : PageCount - 1)) % PageCount;
    if (PageEnabled[static_cast<size_t>(i)]) return i;
  }
  return page;
}

void TDBDSWizardForm::NextClick() {
  try {
    const int page = ActivePage();
    if (page == GetLastPageIndex()) {
      Finish();
      return;
    }
    if (!CheckPage(page)) return;
    const int next = FindNextEnabledPage(page, true);
    MainPageControl->setCurrentIndex(next);
    if (next == GetLastPageIndex()) NextButton->setText(QStringLiteral("Finish"));
    BackButton->setEnabled(next != 0);
    PageShown(next);
  } catch (...) {
    ShowEscapedException(std::current_exception());
  }
}

void TDBDSWizardForm::BackClick() {
  try {
    const int page = ActivePage();
    if (page == GetLastPageIndex()) {
      NextButton->setText(QStringLiteral("Next >>"));
      if (!Editing(M().DataSets)) M().DataSets->Edit();
    }
    const int previous = FindNextEnabledPage(page, false);
    MainPageControl->setCurrentIndex(previous);
    BackButton->setEnabled(previous != 0);
    PageShown(previous);
  } catch (...) {
    ShowEscapedException(std::current_exception());
  }
}

void TDBDSWizardForm::ExitClick() { reject(); }

void TDBDSWizardForm::PageShown(int page) {
  TDataSet* d = M().DataSets;
  switch (page) {
    case pgDestinctions: {
      if (EditName->isVisible()) EditName->setFocus();
      for (const char* name : {"GuestID", "SampleID"}) {
        TField* f = d->FieldByName(QLatin1String(name));
        if (f->IsNull()) continue;
        if (!Editing(d)) d->Edit();
        f->Clear();
      }
      break;
    }
    case pgGuestSample:
      GuestChosen = false;
      SampleChosen = false;
      break;
    case pgImportType: {
      const auto take = [d](TDataSet* table, const char* field) {
        if (Editing(table)) table->Post();
        const QVariant id = table->Fields().front()->Value();
        if (!Editing(d)) d->Edit();
        d->FieldByName(QLatin1String(field))->SetValue(id);
      };
      if (GuestChosen && !M().Guests->IsEmpty()) take(M().Guests, "GuestID");
      if (SampleChosen && !M().Samples->IsEmpty()) take(M().Samples, "SampleID");
      break;
    }
    case pgDeconvolution:
      if (DeconvolutionGroup->isVisible() && RefLifeTimeEdit->isEnabled()) RefLifeTimeEdit->setFocus();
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

bool TDBDSWizardForm::InFileOrder() const { return !InvertedFilesTypeRadioButton->isChecked(); }

int TDBDSWizardForm::HeaderRows() const { return IgnoreRowsEdit->value(); }

void TDBDSWizardForm::ParametersPageShown() {
  if (SMainListBox->count() > 0 && !SMainPaths.isEmpty()) {
    const QString first = JoinPath(SMainPaths.front(), SMainListBox->item(0)->text());
    if (IRFRefandDataFileRadioButton->isChecked() && !LabelsCheckBox->isChecked()) {
      M().ReadTimeStepAndChannels(first, M().SourceDataSets);
    } else if (!UniformFilesTypeRadioButton->isChecked() && !IRFRefandDataFileRadioButton->isChecked()) {
      const double step = M().ReadTimeStep(first, InFileOrder(), CSVCheckBox->isChecked(), HeaderRows(),
                                           LabelsCheckBox->isChecked());
      TDataSet* d = M().DataSets;
      if (!Editing(d)) d->Edit();
      d->FieldByName(QStringLiteral("TimeStep"))->SetAsFloat(step);
    }
  }
  if (EditTimeStep->isEnabled() && EditTimeStep->text().isEmpty()) EditTimeStep->setFocus();
}

bool TDBDSWizardForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == GuestsGrid->Grid) GuestChosen = true;
    if (watched == SamplesGrid->Grid || watched == SamplesDescriptionDBMemo) SampleChosen = true;
    if ((watched == ParametersGrid->Grid || watched == ExtParametersGrid->Grid) &&
        M().DataSets->State() == TDataSetState::Insert) {
      // Parameters need the row's DataSetID: store it, then go on editing it.
      try {
        TDataSet* d = M().DataSets;
        d->UpdateRecord();
        TField* step = d->FieldByName(QStringLiteral("TimeStep"));
        if (step->IsNull()) step->SetAsFloat(1);
        d->Post();
        stored_id_ = d->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
        d->Edit();
      } catch (...) {
        ShowEscapedException(std::current_exception());
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- page handlers

void TDBDSWizardForm::UpdateFileGroupCaptions() {
  const bool p = IsPolarization->isChecked();
  const bool v = ThreeColumnFilesTypeRadioButton->isChecked();
  const bool s = SingleFileCheckBox->isChecked();
  SParGroupBox->setTitle(p && !v && !s ? QStringLiteral("Parallel") : QStringLiteral("Total"));
  const QString other = p && !v ? QStringLiteral("Parallel") : QStringLiteral("Total");
  CParGroupBox->setTitle(other);
  BParGroupBox->setTitle(other);
  for (QGroupBox* g : {SPerGroupBox, CPerGroupBox, BPerGroupBox}) g->setVisible(p && !v && !s);
}

void TDBDSWizardForm::PolarizationClick() {
  const bool on = IsPolarization->isChecked();
  UpdateFileGroupCaptions();
  PageEnabled[pgGFactors] = on;
  BParalFactorLabel->setText(on ? QStringLiteral("Parallel:") : QStringLiteral("Total: "));
  ParShiftLabel->setText(on ? QStringLiteral("Parallel:") : QStringLiteral("Shift:"));
  ParTUBackgroundLabel->setText(on ? QStringLiteral("Par. TU Background:")
                                   : QStringLiteral("Total TU Background:"));
  ParDarkNoiseLabel->setText(on ? QStringLiteral("Par. Dark Noise:") : QStringLiteral("Total Dark Noise:"));
  for (QWidget* w : std::initializer_list<QWidget*>{
           BPerpFactorEdit, BPerpFactorLabel, PerpShiftDBEdit, PerpShiftLabel, EditPerpTUBackground,
           PerpTUBackgroundLabel, EditPerpDarkNoise, PerpDarkNoiseLabel})
    w->setVisible(on);
  GlobalAnisOptionsPanel->setVisible(on);
}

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
  PageEnabled[pgDeconvolution] = on;
}

void TDBDSWizardForm::BackgroundClick() {
  const bool on = IsBackground->isChecked();
  DataPageControl->setTabVisible(2, on && !SingleFileCheckBox->isChecked());
  PageEnabled[pgBackground] = on;
}

void TDBDSWizardForm::MultiExcitationClick() {
  const bool on = IsMultiExcitation->isChecked();
  if (on && !ScatterRadioButton->isChecked()) {
    ScatterRadioButton->setChecked(true);
    ScatterReferenceClick();
  }
  ScatterRadioButton->setEnabled(!on);
  ReferenceRadioButton->setEnabled(!on);
}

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
  if (!d->Active() || (!Editing(d) && d->IsEmpty())) return;
  TField* f = d->FieldByName(QStringLiteral("IsReference"));
  const QString value = reference ? QStringLiteral("True") : QStringLiteral("False");
  if (f->AsString() == value) return;
  if (!Editing(d)) d->Edit();
  f->SetAsString(value);
}

void TDBDSWizardForm::FileTypeClick() {
  const bool uniform = UniformFilesTypeRadioButton->isChecked();
  LabelsCheckBox->setEnabled(!uniform);
  if (uniform && LabelsCheckBox->isChecked()) {
    LabelsCheckBox->setChecked(false);
    LabelsClick();
  }
  UpdateFileGroupCaptions();
  if (DataPageControl->currentIndex() == 1) DataPageControl->setCurrentIndex(0);
  DataPageControl->setTabVisible(1, IsConvolution->isChecked() && !IRFRefandDataFileRadioButton->isChecked());
}

void TDBDSWizardForm::LabelsClick() {
  const bool on = LabelsCheckBox->isChecked();
  IgnoreRowsLabel->setEnabled(on);
  IgnoreRowsEdit->setEnabled(on);
}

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
  DataPageControl->setCurrentIndex(0);
  DataPageControl->setTabVisible(1, IsConvolution->isChecked() && !SingleFileCheckBox->isChecked());
  DataPageControl->setTabVisible(2, IsBackground->isChecked() && !SingleFileCheckBox->isChecked());
}

// ---------------------------------------------------------------- file lists

void TDBDSWizardForm::SetDirectory(const QString& folder) {
  directory_ = QDir(folder).absolutePath();
  folders_.Show(directory_);
  FilesListBox->clear();
  const QDir dir(directory_);
  FilesListBox->addItems(dir.entryList(QDir::Files, QDir::Name));
}

void TDBDSWizardForm::DropSelectedFiles(TWizardFileListBox* target) {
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
  for (int i = target->count() - 1; i >= 0; --i) {
    if (!target->item(i)->isSelected()) continue;
    delete target->takeItem(i);
    if (i < paths->size()) paths->removeAt(i);
  }
}

// ---------------------------------------------------------------- page checks

bool TDBDSWizardForm::Fail(int page, QWidget* control, const QString& text) {
  if (ActivePage() != page) {
    MainPageControl->setCurrentIndex(page);
    BackButton->setEnabled(page != 0);
    if (page != GetLastPageIndex()) NextButton->setText(QStringLiteral("Next >>"));
  }
  ErrorOn(text, control);
  return false;
}

bool TDBDSWizardForm::CheckEntries(int page, const std::vector<TNumberEntry>& entries) {
  QString message;
  if (const TNumberEntry* refused = FirstRefused(entries, message)) return Fail(page, refused->edit, message);
  return true;
}

bool TDBDSWizardForm::CheckPage(int page) {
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
      PolarizationClick();
      ConvolutionClick();
      BackgroundClick();
      MultiExcitationClick();
      break;
    }
    case pgDeconvolution: {
      ScatterReferenceClick();
      std::vector<TNumberEntry> entries;
      if (ReferenceRadioButton->isChecked())
        entries.push_back({RefLifeTimeEdit, TAccepts::AboveZero, true, RefLifeTimeLabel,
                           QStringLiteral("Reference Life Time")});
      entries.push_back({ParShiftDBEdit, TAccepts::AnyNumber, false, nullptr,
                         pol ? QStringLiteral("Parallel shift") : QStringLiteral("Shift")});
      if (pol)
        entries.push_back(
            {PerpShiftDBEdit, TAccepts::AnyNumber, false, nullptr, QStringLiteral("Perpendicular shift")});
      return CheckEntries(pgDeconvolution, entries);
    }
    case pgGFactors: {
      if (!pol) break;
      return CheckEntries(pgGFactors, GFactorEntries());
    }
    case pgBackground: {
      if (!back) break;
      const auto name = [](const QLabel* label) {
        QString side = label->text().trimmed();
        side.chop(side.endsWith(QLatin1Char(':')) ? 1 : 0);
        return side + QStringLiteral(" BM factor");
      };
      std::vector<TNumberEntry> entries = {
          {BParFactorEdit, TAccepts::ZeroOrMore, true, nullptr, name(BParalFactorLabel)}};
      if (!BPerpFactorEdit->isHidden())
        entries.push_back({BPerpFactorEdit, TAccepts::ZeroOrMore, true, nullptr, name(BPerpFactorLabel)});
      return CheckEntries(pgBackground, entries);
    }
    case pgFiles: {
      const auto list = [this](TWizardFileListBox* box, const QString& text) {
        DataPageControl->setCurrentWidget(box->parentWidget()->parentWidget());
        return Fail(pgFiles, box, text);
      };
      const QString x = pol && !single && !vh ? QStringLiteral(" parallel component") : QString();
      const QString y = pol && !vh ? QStringLiteral(" parallel component") : QString();
      const bool ncol = NColumnDataCheckBox->isChecked();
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

std::vector<TWizardFileListBox*> TDBDSWizardForm::FileLists() const {
  return {SMainListBox, SAddListBox, CMainListBox, CAddListBox, BMainListBox, BAddListBox};
}

TImportList TDBDSWizardForm::FileList(int box, const QString& type, const QString& polarization) const {
  const QStringList* paths[] = {&SMainPaths, &SAddPaths, &CMainPaths, &CAddPaths, &BMainPaths, &BAddPaths};
  const QListWidget* names = FileLists().at(static_cast<size_t>(box));
  const QStringList& folders = *paths[box];
  TImportList list;
  list.Type = type;
  list.Polarization = polarization;
  for (int i = 0; i < names->count() && i < folders.size(); ++i)
    list.Files.push_back({JoinPath(folders[i], names->item(i)->text()), names->item(i)->text(), box, i});
  return list;
}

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

void TDBDSWizardForm::Finish() {
  // Every check of the pages in use, in page order: the first refusal shows its page.
  for (int page = pgDestinctions; page <= pgParameters; ++page)
    if (PageEnabled[static_cast<size_t>(page)] && !CheckPage(page)) return;
  if (!CheckListedFiles()) return;
  // The data set and everything the import writes are stored together or not at all.
  const TWizardImport result = RunWizardImport(M(), BuildPlan(), file_name_dialog_.get(), FileSink());
  reading_list_ = nullptr;
  reading_row_ = -1;
  if (!result.Failure) {
    stored_id_ = result.DataSetID;
    done(QDialog::Accepted);
    return;
  }
  if (result.File && result.File->List >= 0) {
    reading_list_ = FileLists().at(static_cast<size_t>(result.File->List));
    reading_row_ = result.File->Row;
  }
  ShowFinishFailure(result.Failure);
}

void TDBDSWizardForm::ShowFinishFailure(const std::exception_ptr& error) {
  const QString file = reading_list_ && reading_row_ >= 0 && reading_row_ < reading_list_->count()
                           ? reading_list_->item(reading_row_)->text()
                           : QString();
  ShowImportFailure(error, [&file](const std::exception& e, bool database) {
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
  if (reading_list_) {
    // The file that stopped the import, on the Files page.
    MainPageControl->setCurrentIndex(pgFiles);
    BackButton->setEnabled(true);
    NextButton->setText(QStringLiteral("Next >>"));
    DataPageControl->setCurrentWidget(reading_list_->parentWidget()->parentWidget());
    reading_list_->setCurrentRow(reading_row_);
    reading_list_->setFocus();
  }
}

void TDBDSWizardForm::RemoveStoredDataSet() { RemoveWizardDataSet(M(), stored_id_); }

void TDBDSWizardForm::done(int result) {
  if (result != QDialog::Accepted) {
    if (AskOkCancel("Are you sure you want to exit wizard?", "Wizard") != mrOk) return;
    try {
      RemoveStoredDataSet();
    } catch (...) {
      ShowEscapedException(std::current_exception());
    }
  } else {
    WriteOptions();
  }
  if (DataSetsWasFiltered) M().DataSets->SetFiltered(true);
  DataSetsWasFiltered = false;
  QDialog::done(result);
}

// ---------------------------------------------------------------- remembered options

void TDBDSWizardForm::ReadOptions() {
  const QString key = QLatin1String(ImportOptionsKey);
  if (!RegKeyExists(TRegRoot::CurrentUser, key)) return;
  const auto read = [&key](const char* name) {
    return ReadRegString(TRegRoot::CurrentUser, key, QLatin1String(name), QString());
  };
  const auto flag = [&read](const char* name, bool absent) {
    const QString text = read(name);
    if (text.isEmpty()) return absent;
    return text != QLatin1String("0") && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
  };
  const QString path = read("ImportDataPath");
  if (!path.isEmpty() && QDir(path).exists()) SetDirectory(path);
  (flag("ImportDirection", true) ? DirectFilesTypeRadioButton : InvertedFilesTypeRadioButton)
      ->setChecked(true);
  CSVCheckBox->setChecked(flag("CSV", false));
  LabelsCheckBox->setChecked(flag("IgnoreLabels", true));
  LabelsClick();
  NColumnDataCheckBox->setChecked(flag("NColumnSample", false));
  NColumnClick();
  bool ok = false;
  const int rows = read("IgnoreRowsCount").toInt(&ok);
  IgnoreRowsEdit->setValue(ok ? rows : 1);
  const int type = read("DataType").toInt(&ok);
  QRadioButton* kinds[] = {UniformFilesTypeRadioButton, TwoColumnFilesTypeRadioButton,
                           ThreeColumnFilesTypeRadioButton, IRFRefandDataFileRadioButton};
  (ok && type >= 0 && type <= 3 ? kinds[type] : TwoColumnFilesTypeRadioButton)->setChecked(true);
  FileTypeClick();
}

void TDBDSWizardForm::WriteOptions() {
  const QString key = QLatin1String(ImportOptionsKey);
  if (!RegKeyExists(TRegRoot::CurrentUser, key)) return;
  const auto write = [&key](const char* name, const QString& text) {
    WriteRegString(TRegRoot::CurrentUser, key, QLatin1String(name), text);
  };
  const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
  write("ImportDirection", flag(DirectFilesTypeRadioButton->isChecked()));
  write("CSV", flag(CSVCheckBox->isChecked()));
  write("IgnoreLabels", flag(LabelsCheckBox->isChecked()));
  write("NColumnSample", flag(NColumnDataCheckBox->isChecked()));
  const QRadioButton* kinds[] = {UniformFilesTypeRadioButton, TwoColumnFilesTypeRadioButton,
                                 ThreeColumnFilesTypeRadioButton, IRFRefandDataFileRadioButton};
  for (int i = 0; i < 4; ++i)
    if (kinds[i]->isChecked()) write("DataType", QString::number(i));
  write("ImportDataPath", directory_);
  write("IgnoreRowsCount", QString::number(IgnoreRowsEdit->value()));
}

// ---------------------------------------------------------------- the import plan

TImportPlan TDBDSWizardForm::BuildPlan() const {
  TImportPlan plan;
  plan.Format = TImportFormat::TextFiles;
  plan.FilesGroup = GroupNameEdit->text();
  const bool pol = IsPolarization->isChecked();
  const bool vh = ThreeColumnFilesTypeRadioButton->isChecked();
  const bool irf = IRFRefandDataFileRadioButton->isChecked();
  const bool uniform = UniformFilesTypeRadioButton->isChecked();
  const bool columns = NColumnDataCheckBox->isChecked();
  TTextImport& text = plan.Text;
  text.Options = {CSVCheckBox->isChecked(), HeaderRows(), LabelsCheckBox->isChecked(), InFileOrder()};
  text.Kind = irf  ? TTextFileKind::ResponseAndSample
              : vh ? TTextFileKind::TimeAndTwoCurves
                   : TTextFileKind::OneCurve;
  const QString response =
      ScatterRadioButton->isChecked() ? QStringLiteral("Scatter") : QStringLiteral("Reference");
  text.ResponseType = response;
  text.SplitPolarized = CreateGlobalDataSetsCheckBox->isChecked() && pol;
  text.SplitWithTotal = CalculateTotalCheckBox->isChecked();
  // Each further column of the first sample file: the curve after the time
  // column, or every column of a file of values only.
  text.ColumnDataSetsFrom = columns ? (uniform ? 1 : 2) : 0;

  const auto list = [&](int box, const QString& type, const QString& polarization) {
    TImportList l = FileList(box, type, polarization);
    l.Layout = type == QLatin1String("Sample") && columns && uniform ? TCurveLayout::Columns
               : TwoColumnFilesTypeRadioButton->isChecked()          ? TCurveLayout::TimeAndValue
                                                                     : TCurveLayout::Values;
    plan.Lists.push_back(std::move(l));
  };
  // Samples, then the instrument responses, then the backgrounds: parallel and
  // perpendicular lists where the files hold one polarization each.
  const bool pair = pol && !vh;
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
