/*
 * Carries what the import wizards share: options remembered in the registry, the controls for the
 * text-file format, page navigation, and the way from Finish to a closed dialog. Next checks the
 * page being left and moves to the nearest visible one; on the last visible page it checks again,
 * runs the import and closes on success. Derived wizards supply the page checks, the import itself
 * and the hooks called along the way. The data-set wizards add a row of their own in the module's
 * DataSets table, which the pages edit and which must be in an edit or insert state before a field
 * is written.
 */
#include "halyard/importwizard.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <utility>

#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbcontrols.h"
#include "halyard/dbmodule.h"
#include "platform/dataset.h"
#include "platform/help.h"
#include "platform/programapplication.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"

namespace nv::halyard {

// The same key as HalyardRegistryKey, so the remembered options lie beside CurrentAlias.
const char* const ImportOptionsKey = "Software\\Zentrik\\Norv Data Processor Advanced";

namespace {

// The default stored-file question: the listed name, the choice between a new
// import under a typed name and the stored row, and "Do it for" the rest.
class TFileNameDialog : public TStoredFileDialog {
 public:
  explicit TFileNameDialog(QWidget* owner) : owner_(owner) {}
  // Builds the dialog anew for each question and keeps the answer in name_ and do_it_for_ for the
  // two getters. A cancelled question returns before they are set, so they still hold the answer
  // of an earlier one.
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
    // A new import needs a name of its own for each file, so "Do it for" is offered with the skip
    // choice alone and is unchecked when the user turns to importing.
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

QString OptionsKey() { return QLatin1String(ImportOptionsKey); }

}  // namespace

// The caller owns the dialog; the owner widget is just kept as a pointer and must outlive it.
std::unique_ptr<TStoredFileDialog> MakeStoredFileDialog(QWidget* owner) {
  return std::make_unique<TFileNameDialog>(owner);
}

// ---------------------------------------------------------------- remembered options

bool TImportOptions::Exists() { return RegKeyExists(TRegRoot::CurrentUser, OptionsKey()); }

bool TImportOptions::Has(const char* name) {
  return RegValueExists(TRegRoot::CurrentUser, OptionsKey(), QLatin1String(name));
}

QString TImportOptions::Read(const char* name) {
  return ReadRegString(TRegRoot::CurrentUser, OptionsKey(), QLatin1String(name), QString());
}

// Missing and empty values both read as empty text and give the absent default. Otherwise "0" and
// "false" in any letter case are off and all other text is on: "False" gives false, "2" gives
// true.
bool TImportOptions::Flag(const char* name, bool absent) {
  const QString text = Read(name);
  if (text.isEmpty()) return absent;
  return text != QLatin1String("0") && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

void TImportOptions::Write(const char* name, const QString& text) {
  WriteRegString(TRegRoot::CurrentUser, OptionsKey(), QLatin1String(name), text);
}

void TImportOptions::WriteFlag(const char* name, bool on) {
  Write(name, on ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---------------------------------------------------------------- file-type options

void TFileTypeControls::BuildFileTypes(QObject* owner, const char* csv, const char* uniform,
                                       const char* labels) {
  // The controls are created without a parent. Qt makes radio buttons exclude one another within a
  // parent or button group, so the caller has to keep the Direct/Inverted pair apart from the
  // column-layout pair, or checking one would uncheck the other pair.
  CSVCheckBox = Named(new QCheckBox(QLatin1String(csv)), "CSVCheckBox");
  DirectFilesTypeRadioButton =
      Named(new QRadioButton(QStringLiteral("Direct")), "DirectFilesTypeRadioButton");
  InvertedFilesTypeRadioButton =
      Named(new QRadioButton(QStringLiteral("Inverted")), "InvertedFilesTypeRadioButton");
  DirectFilesTypeRadioButton->setChecked(true);
  UniformFilesTypeRadioButton =
      Named(new QRadioButton(QLatin1String(uniform)), "UniformFilesTypeRadioButton");
  TwoColumnFilesTypeRadioButton =
      Named(new QRadioButton(QStringLiteral("Time+Data")), "TwoColumnFilesTypeRadioButton");
  TwoColumnFilesTypeRadioButton->setChecked(true);
  LabelsCheckBox = Named(new QCheckBox(QLatin1String(labels)), "LabelsCheckBox");
  LabelsCheckBox->setChecked(true);
  IgnoreRowsEdit = Named(new QSpinBox, "IgnoreRowsEdit");
  IgnoreRowsLabel = TWizardPageKit::Label("IgnoreRowsLabel", "Skip rows:", IgnoreRowsEdit);
  IgnoreRowsEdit->setRange(0, 1000);
  IgnoreRowsEdit->setValue(1);
  QObject::connect(LabelsCheckBox, &QCheckBox::clicked, owner, [this] { LabelsClick(); });
}

void TFileTypeControls::LabelsClick() {
  const bool on = LabelsCheckBox->isChecked();
  IgnoreRowsLabel->setEnabled(on);
  IgnoreRowsEdit->setEnabled(on);
}

// The values are matched to the members of TCurveTextOptions by position, so the order here must
// follow that struct. The row count is passed even while its edit is disabled, with the label flag
// beside it, and file order is taken as "not Inverted".
TCurveTextOptions TFileTypeControls::TextOptions() const {
  return {CSVCheckBox->isChecked(), IgnoreRowsEdit->value(), LabelsCheckBox->isChecked(),
          !InvertedFilesTypeRadioButton->isChecked()};
}

// Brings the remembered options into the controls. With defaults set, a missing value puts its
// control to the default; without it, a missing value leaves the control as it stands, so a
// wizard's own presets survive.
void TFileTypeControls::ReadFileTypes(bool defaults) {
  const auto flag = [defaults](const char* name, bool absent, QAbstractButton* on, QAbstractButton* off) {
    if (!defaults && !TImportOptions::Has(name)) return;
    const bool value = TImportOptions::Flag(name, absent);
    // For a pair of radio buttons the opposite one is checked instead of clearing the first, since
    // Qt does not let an exclusive group lose its checked button that way. A stored
    // ImportDirection of "0" therefore checks Inverted.
    if (off)
      (value ? on : off)->setChecked(true);
    else
      on->setChecked(value);
  };
  flag("ImportDirection", true, DirectFilesTypeRadioButton, InvertedFilesTypeRadioButton);
  flag("CSV", false, CSVCheckBox, nullptr);
  flag("IgnoreLabels", true, LabelsCheckBox, nullptr);
  bool ok = false;
  const int rows = TImportOptions::Read("IgnoreRowsCount").toInt(&ok);
  // Text that is no number counts as missing: it gives 1 with defaults and changes nothing
  // without. The spin box holds the number within its range, so a stored 5000 shows as 1000.
  if (ok || defaults) IgnoreRowsEdit->setValue(ok ? rows : 1);
}

void TFileTypeControls::WriteFileTypes() const {
  // One flag stands for the pair: "1" is Direct, "0" is Inverted, as ReadFileTypes expects.
  TImportOptions::WriteFlag("ImportDirection", DirectFilesTypeRadioButton->isChecked());
  TImportOptions::WriteFlag("CSV", CSVCheckBox->isChecked());
  TImportOptions::WriteFlag("IgnoreLabels", LabelsCheckBox->isChecked());
  TImportOptions::Write("IgnoreRowsCount", QString::number(IgnoreRowsEdit->value()));
}

// ---------------------------------------------------------------- the wizard

TImportWizard::TImportWizard(TDBModule& module, int pageCount, QWidget* owner)
    : QDialog(owner), PageVisible(static_cast<size_t>(pageCount), true), module_(module) {}

TImportWizard::~TImportWizard() = default;

bool TImportWizard::Editing(const TDataSet* d) {
  return d->State() == TDataSetState::Edit || d->State() == TDataSetState::Insert;
}

// The wizard takes ownership and drops the dialog it had, such as the default one set by the
// constructor of TDataSetImportWizard. Import lends it out for the length of a run.
void TImportWizard::SetFileNameDialog(std::unique_ptr<TStoredFileDialog> dialog) {
  file_name_dialog_ = std::move(dialog);
}

// Must run before BuildButtons, which needs the returned layout, and before any navigation, which
// reads the current page from MainPageControl. Derived wizards can add widgets to the layout
// between the two calls.
QVBoxLayout* TImportWizard::BuildFrame() {
  auto* top = new QVBoxLayout(this);
  MainPageControl = Named(new QTabWidget, "MainPageControl");
  top->addWidget(MainPageControl, 1);
  return top;
}

void TImportWizard::BuildButtons(QVBoxLayout* top, const char* nextCaption) {
  auto* buttons = new QHBoxLayout;
  BackButton = Named(new QPushButton(QStringLiteral("<< &Back")), "BackButton");
  NextButton = Named(new QPushButton(QLatin1String(nextCaption)), "NextButton");
  ExitButton = Named(new QPushButton(QStringLiteral("Exit")), "ExitButton");
  HelpBtn = Named(new QPushButton(QStringLiteral("&Help")), "HelpBtn");
  BackButton->setEnabled(false);
  buttons->addStretch();
  for (QPushButton* b : {BackButton, NextButton, ExitButton, HelpBtn}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // whichever has the focus. Keeping this for Next alone makes Enter mean Next.
    b->setAutoDefault(b == NextButton);
    buttons->addWidget(b);
  }
  NextButton->setDefault(true);
  top->addLayout(buttons);
  connect(NextButton, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(BackButton, &QPushButton::clicked, this, [this] { BackClick(); });
  connect(ExitButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(HelpBtn, &QPushButton::clicked, this,
          [this] { ShowHelpTopic(QStringLiteral("Halyard.hlp"), WizardHelpTopic()); });
}

// The caller creates the file list, so a wizard can set it up in its own way. A folder picked in
// the browser comes back through SetDirectory, which fills this list.
void TImportWizard::BuildFileBrowser(QBoxLayout* layout, QListWidget* files) {
  folders_ = BuildFolderBrowser(this, layout, [this](const QString& folder) { SetDirectory(folder); });
  DataDirectoryListBox = folders_.Tree;
  DirectoryModel = folders_.Model;
  FolderEdit = folders_.FolderEdit;
  FilesListBox = Named(files, "FilesListBox");
  layout->addWidget(FilesListBox, 1);
}

void TImportWizard::ShowPolarization(bool polarized) {
  BParalFactorLabel->setText(polarized ? QStringLiteral("Parallel:") : QStringLiteral("Total: "));
  ParShiftLabel->setText(polarized ? QStringLiteral("Parallel:") : QStringLiteral("Shift:"));
  ParTUBackgroundLabel->setText(polarized ? QStringLiteral("Par. TU Background:")
                                          : QStringLiteral("Total TU Background:"));
  ParDarkNoiseLabel->setText(polarized ? QStringLiteral("Par. Dark Noise:")
                                       : QStringLiteral("Total Dark Noise:"));
  // Hiding leaves the contents alone: the perpendicular values stay in the row and may still be
  // checked, which is why StartRow gives PerpBMFactor a number.
  for (QWidget* w : std::initializer_list<QWidget*>{
           BPerpFactorEdit, BPerpFactorLabel, PerpShiftDBEdit, PerpShiftLabel, EditPerpTUBackground,
           PerpTUBackgroundLabel, EditPerpDarkNoise, PerpDarkNoiseLabel})
    w->setVisible(polarized);
}

void TImportWizard::StampCurrentDate() {
  TDataSet* d = M().DataSets;
  if (!Editing(d)) d->Edit();
  d->FieldByName(QStringLiteral("ObservDate"))->SetAsDate(QDate::currentDate());
}

void TImportWizard::SetDirectory(const QString& folder) {
  directory_ = QDir(folder).absolutePath();
  folders_.Show(directory_);
  {
    // Clearing and filling would otherwise send selection signals for a half-built list. The block
    // ends with these braces, so FolderShown runs with signals on, the list complete and no file
    // current.
    const QSignalBlocker block(FilesListBox);
    FilesListBox->clear();
    FilesListBox->addItems(QDir(directory_).entryList(QDir::Files, QDir::Name));
    FilesListBox->setCurrentRow(-1);
  }
  FolderShown();
}

// A folder that was never remembered, or has since been removed, leaves the wizard where it is.
void TImportWizard::RestoreDirectory() {
  const QString path = TImportOptions::Read("ImportDataPath");
  if (!path.isEmpty() && QDir(path).exists()) SetDirectory(path);
}

// ---------------------------------------------------------------- showing and navigation

void TImportWizard::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. FormShow must not start the wizard over then, so it runs for the program's own show
  // alone.
  if (!event->spontaneous()) FormShow();
}

void TImportWizard::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Qt sends this event for losing the activation as well as gaining it; the second test picks out
  // the gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

int TImportWizard::ActivePage() const { return MainPageControl->currentIndex(); }

// Page 0 is the fallback and is not looked up, so it counts as visible whatever its entry says.
// With entries true, true, false, true, false the answer is 3.
int TImportWizard::LastVisiblePage() const {
  for (int i = static_cast<int>(PageVisible.size()) - 1; i > 0; --i)
    if (PageVisible[static_cast<size_t>(i)]) return i;
  return 0;
}

// Steps over hidden pages. With entries true, true, false, true, going forward from 1 gives 3 and
// going back from 3 gives 1. If nothing is found, forward stays on the given page and back ends on
// page 0.
int TImportWizard::NearestVisiblePage(int page, bool forward) const {
  const int count = static_cast<int>(PageVisible.size());
  for (int i = page + (forward ? 1 : -1); i > 0 && i < count; i += forward ? 1 : -1)
    if (PageVisible[static_cast<size_t>(i)]) return i;
  return forward ? page : 0;
}

void TImportWizard::NextClick() {
  try {
    // A wizard in a special mode can take the click over by returning true; the normal page step
    // is then left out.
    if (NextOfMode()) return;
    const int page = ActivePage();
    // Looked up on each click, because the last visible page depends on what PageVisible holds at
    // that moment.
    if (page == LastVisiblePage()) {
      Finish();
      return;
    }
    if (!CheckPage(page)) return;
    const int next = NearestVisiblePage(page, true);
    MainPageControl->setCurrentIndex(next);
    if (next == LastVisiblePage()) NextButton->setText(QStringLiteral("Finish"));
    BackButton->setEnabled(next != 0);
    // Called last, so the hook finds the new page current and the buttons already set, and can
    // still change them.
    PageShown(next);
  } catch (...) {
    // The click arrives through Qt's event handling, which exceptions must not pass through, so
    // they are shown here.
    ShowEscapedException(std::current_exception());
  }
}

void TImportWizard::BackClick() {
  try {
    // Going back checks nothing, so a half-filled page never holds the user.
    const int page = ActivePage();
    if (page == LastVisiblePage()) {
      NextButton->setText(QStringLiteral("Next >>"));
      // The row goes on being edited from the page shown before.
      if (!Editing(M().DataSets)) M().DataSets->Edit();
    }
    const int previous = NearestVisiblePage(page, false);
    MainPageControl->setCurrentIndex(previous);
    BackButton->setEnabled(previous != 0);
    PageShown(previous);
  } catch (...) {
    ShowEscapedException(std::current_exception());
  }
}

// Reports a refused entry and returns false in every case, so a check can end with "return
// Fail(...)". The page is switched first, because the control has to be visible to take the focus.
// Captions and Back are set as in NextClick, unless the wizard has no such buttons; PageShown is
// not called.
bool TImportWizard::Fail(int page, QWidget* control, const QString& text) {
  if (ActivePage() != page) {
    MainPageControl->setCurrentIndex(page);
    if (wizard_buttons_) {
      BackButton->setEnabled(page != 0);
      NextButton->setText(page == LastVisiblePage() ? QStringLiteral("Finish") : QStringLiteral("Next >>"));
    }
  }
  // A beep, the box, then the focus on the control to mend.
  Host().ShowBox({text.toStdString(), std::string(), TBoxIcon::kError, bbOk, mrOk, TBoxBeep::kDefault});
  if (control) control->setFocus(Qt::OtherFocusReason);
  return false;
}

bool TImportWizard::CheckEntries(int page, const std::vector<TNumberEntry>& entries) {
  QString message;
  if (const TNumberEntry* refused = FirstRefused(entries, message)) return Fail(page, refused->edit, message);
  return true;
}

// ---------------------------------------------------------------- Finish and leaving

void TImportWizard::Finish() {
  // Pages may have been changed, or become visible, since they were last checked, so the visible
  // ones from finish_checks_from_ on are checked again. The first refusal ends the Finish and the
  // wizard stays open.
  for (int page = finish_checks_from_; page < static_cast<int>(PageVisible.size()); ++page)
    if (PageVisible[static_cast<size_t>(page)] && !CheckPage(page)) return;
  if (!CheckBeforeImport()) return;
  Conclude(RunImport());
}

TWizardImport TImportWizard::Import(const TImportPlan& plan, TPassingSink* tap) {
  return RunWizardImport(M(), plan, file_name_dialog_.get(), tap);
}

void TImportWizard::Conclude(const TWizardImport& result) {
  if (result.Failure) {
    // Nothing was stored; the wizard stays open with what was typed.
    ShowFailure(result);
    return;
  }
  // The hook runs while the wizard is still open; done then remembers the options and closes.
  Imported(result);
  done(QDialog::Accepted);
}

// Accepting and rejecting both end here, including Exit and the Escape key, which Qt turns into
// reject. Leaving out QDialog::done keeps the wizard open, which is how a declined question works.
// An exception from Leave is shown but does not stop the closing. Options are remembered after a
// successful import alone, while Closing runs both ways.
void TImportWizard::done(int result) {
  if (result != QDialog::Accepted) {
    if (LeaveAsks()) {
      if (AskOkCancel("Are you sure you want to exit wizard?", "Wizard") != mrOk) return;
      try {
        Leave();
      } catch (...) {
        ShowEscapedException(std::current_exception());
      }
    }
  } else {
    Remember();
  }
  Closing();
  QDialog::done(result);
}

// ---------------------------------------------------------------- the data-set wizards

TDataSetImportWizard::TDataSetImportWizard(TDBModule& module, int pageCount, QWidget* owner)
    : TImportWizard(module, pageCount, owner) {
  file_name_dialog_ = MakeStoredFileDialog(this);
}

TDataSetImportWizard::~TDataSetImportWizard() = default;

// Resets what belongs to one showing, since a wizard may be shown again. The filter state is noted
// before it is switched off, so that Closing can put it back. A stored_id_ of 0 means this showing
// has stored no row yet.
void TDataSetImportWizard::StartShowing() {
  M().SetShownDataSet(M().DataSets);
  DataSetsWasFiltered = M().DataSets->Filtered();
  if (DataSetsWasFiltered) M().DataSets->SetFiltered(false);
  GuestChosen = false;
  SampleChosen = false;
  row_started_ = false;
  stored_id_ = 0;
}

void TDataSetImportWizard::StartRow() {
  row_started_ = true;
  TDataSet* d = M().DataSets;
  // The row is the wizard's own: the main window's advice on a new row (it
  // moves the focus to its editor, which ends the row) stays out even when the
  // main window has not yet heard that it lost the activation to the wizard.
  // The perpendicular BM factor, checked while its edit may be hidden, starts at 1.
  auto afterInsert = std::exchange(d->AfterInsert, nullptr);
  // The guard gives the handler back even when Append or the field write throws; without it the
  // main window would stay without its handler.
  const auto restore = qScopeGuard([&] { d->AfterInsert = std::move(afterInsert); });
  d->Append();
  d->FieldByName(QStringLiteral("PerpBMFactor"))->SetAsFloat(1);
}

void TDataSetImportWizard::ClearGuestAndSample() {
  TDataSet* d = M().DataSets;
  for (const char* name : {"GuestID", "SampleID"}) {
    TField* f = d->FieldByName(QLatin1String(name));
    // Empty fields are passed over before the Edit, so a row with neither ID set is not put into
    // editing for nothing.
    if (f->IsNull()) continue;
    if (!Editing(d)) d->Edit();
    f->Clear();
  }
}

// Copies the IDs of the current guest and sample into the wizard's row. A grid the user never
// entered leaves its field alone, and so does an empty table, which has no current row to take an
// ID from.
void TDataSetImportWizard::TakeGuestAndSample() {
  TDataSet* d = M().DataSets;
  const auto take = [d](TDataSet* table, const char* field) {
    // A guest or sample still being typed is stored first, so the ID read next belongs to a stored
    // row.
    if (Editing(table)) table->Post();
    const QVariant id = table->FieldByName(QLatin1String(field))->Value();
    if (!Editing(d)) d->Edit();
    d->FieldByName(QLatin1String(field))->SetValue(id);
  };
  if (GuestChosen && !M().Guests->IsEmpty()) take(M().Guests, "GuestID");
  if (SampleChosen && !M().Samples->IsEmpty()) take(M().Samples, "SampleID");
}

void TDataSetImportWizard::ReadTimeStepOf(const QString& path) {
  const TCurveTextOptions o = TextOptions();
  // Read before the row is touched: if reading the file throws, the row keeps both its state and
  // its time step.
  const double step = M().ReadTimeStep(path, o.InFileOrder, o.CommaSeparated, o.HeaderRows, o.SkipLabelLine);
  TDataSet* d = M().DataSets;
  if (!Editing(d)) d->Edit();
  d->FieldByName(QStringLiteral("TimeStep"))->SetAsFloat(step);
}

// Uses the ID noted in eventFilter, where the row was stored early for the parameter grids.
void TDataSetImportWizard::RemoveStoredDataSet() { RemoveWizardDataSet(M(), stored_id_); }

void TDataSetImportWizard::Closing() {
  if (DataSetsWasFiltered) M().DataSets->SetFiltered(true);
  // Cleared so that a second call does not switch the filter on again.
  DataSetsWasFiltered = false;
}

// Watches where the focus goes and passes the event on unchanged. Entering a guest or sample
// control counts as choosing one, which TakeGuestAndSample relies on. Entering a parameter grid
// stores a new row; as the row is in the Edit state afterwards, the next entry does not store it
// again.
bool TDataSetImportWizard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == GuestsGrid->Grid) GuestChosen = true;
    if (watched == SamplesGrid->Grid || watched == SamplesDescriptionDBMemo) SampleChosen = true;
    if ((watched == ParametersGrid->Grid || watched == ExtParametersGrid->Grid) &&
        M().DataSets->State() == TDataSetState::Insert) {
      // Parameter rows need the row's DataSetID: store it, then go on editing it.
      try {
        TDataSet* d = M().DataSets;
        // Brings text still standing in the controls into the row first, so that a typed time step
        // is not taken for a missing one and replaced by 1.
        d->UpdateRecord();
        TField* step = d->FieldByName(QStringLiteral("TimeStep"));
        if (step->IsNull()) step->SetAsFloat(1);
        d->Post();
        // Noted right after the post, so that RemoveStoredDataSet can name the row if the wizard
        // is left without importing.
        stored_id_ = d->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
        d->Edit();
      } catch (...) {
        ShowEscapedException(std::current_exception());
      }
    }
  }
  return TImportWizard::eventFilter(watched, event);
}

}  // namespace nv::halyard
