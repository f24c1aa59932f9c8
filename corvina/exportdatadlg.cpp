/*
 * Lets the user tick which results of an experiment go into a text file, then runs the export.
 * SetExperiment comes first and fills the lists; showEvent then calls UpdateControls, which offers
 * only what at least one data set can supply. On Export the controls are read into a
 * TExportDataOptions, a TExportDataFile lays out the text, and each piece comes back through Put
 * into the open File. List rows are matched to data sets and criteria purely by position, so their
 * order must stay that of the experiment. File is set only while the write callback of
 * ExportBtnClick runs.
 */
#include "corvina/exportdatadlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "corvina/anisotropyview.h"
#include "corvina/exportdatafile.h"
#include "corvina/textexport.h"
#include "engine/anisotropy.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/datasource.h"
#include "framework/fqcriterion.h"
#include "framework/thmodel.h"
#include "syslib/files.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

// The parent passed in owns the box, here as in Button and Group, so nothing built with these
// helpers is deleted by hand.
QCheckBox* Box(QWidget* parent, const char* name, const char* caption, int help) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setProperty("HelpContext", help);
  return box;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int help) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  // A help number of 0 leaves the property unset, so the widget carries no topic of its own.
  if (help) b->setProperty("HelpContext", help);
  return b;
}

QGroupBox* Group(QWidget* parent, const char* name, const char* caption, int help) {
  auto* g = new QGroupBox(caption, parent);
  g->setObjectName(name);
  if (help) g->setProperty("HelpContext", help);
  return g;
}

// Each item whose state really changes fires itemChanged, so unless the list's signals are blocked
// the connected slot runs once per changed item.
void SetAllItems(QListWidget* list, bool checked) {
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Only the upper bound is tested: a row past the end reads as unchecked, but callers must not pass
// a negative i.
bool ItemChecked(const QListWidget* list, int i) {
  return i < list->count() && list->item(i)->checkState() == Qt::Checked;
}

// "Check all" while some item is unchecked, "Clear all" while some is checked.
void ListButtons(const QListWidget* list, QPushButton* checkAll, QPushButton* clearAll) {
  // Both flags can be set at once: three items with one checked enable both buttons. An empty list
  // sets neither, which disables both.
  bool anyChecked = false, anyUnchecked = false;
  for (int i = 0; i < list->count(); ++i) (ItemChecked(list, i) ? anyChecked : anyUnchecked) = true;
  checkAll->setEnabled(anyUnchecked);
  clearAll->setEnabled(anyChecked);
}

// Switching a box off also unchecks it, because ExportOptions reads only isChecked and would
// otherwise export a choice the user can no longer see as active. The tick does not come back when
// the box is enabled again. setChecked does not emit clicked, so slots tied to clicked have to be
// called separately.
void Enable(QCheckBox* box, bool on) {
  box->setEnabled(on);
  if (!on) box->setChecked(false);
}

// The data source is present and up to date.
bool SourceCurrent(const TFluorDataSet* set) { return set->Source != nullptr && !set->Source->Modified; }

// A missing model and a Modified one both count as having no current results. The export writer
// applies the same test to each data set, so an enabled box and a written column follow one rule.
bool ModelCurrent(const TFluorDataSet* set) { return set->Model != nullptr && !set->Model->Modified; }

}  // namespace

// Builds the widgets, then the layouts, then the connections. Both lists stay empty and Experiment
// stays null until SetExperiment is called.
TExportDataDlg::TExportDataDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("ExportDataDlg");
  setWindowTitle("Export data");
  setProperty("HelpContext", 5200);
  setProperty("HelpFile", "Corvina.hlp");
  setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);
  resize(478, 472);

  FileNameGroupBox = Group(this, "FileNameGroupBox", "&File:", 0);
  FileNameEdit = new QLineEdit(FileNameGroupBox);
  FileNameEdit->setObjectName("FileNameEdit");
  FileNameEdit->setProperty("HelpContext", 5203);
  // Set before textChanged is connected below, since ResultLabel, the receiver of that signal,
  // does not exist yet.
  FileNameEdit->setText(QDir(DefaultExportFolder()).filePath("results.txt"));
  BrowseBtn = Button(FileNameGroupBox, "BrowseBtn", "&Browse", 5206);
  // A layout constructed with a widget installs itself on it, so no setLayout call is needed here
  // or for the other groups.
  auto* fileRow = new QHBoxLayout(FileNameGroupBox);
  fileRow->addWidget(FileNameEdit, 1);
  fileRow->addWidget(BrowseBtn);

  GlobalCriterionCheckBox = Box(this, "GlobalCriterionCheckBox", "Global criterion values", 5209);

  ParametersGroupsGroupBox = Group(this, "ParametersGroupsGroupBox", "Parameters groups:", 5212);
  ParametersGroupCheckBox = Box(ParametersGroupsGroupBox, "ParametersGroupCheckBox", "Names", 5212);
  DSGroupValuesCheckBox = Box(ParametersGroupsGroupBox, "DSGroupValuesCheckBox", "Values", 5212);
  DSGroupParametersCheckBox =
      Box(ParametersGroupsGroupBox, "DSGroupParametersCheckBox", "Included parameters", 5212);
  auto* groupsRow = new QHBoxLayout(ParametersGroupsGroupBox);
  for (QCheckBox* b : {ParametersGroupCheckBox, DSGroupValuesCheckBox, DSGroupParametersCheckBox})
    groupsRow->addWidget(b);

  DataSetsGroupBox = Group(this, "DataSetsGroupBox", "DataSets:", 0);
  DSListBox = new QListWidget(DataSetsGroupBox);
  DSListBox->setObjectName("DSListBox");
  DSListBox->setProperty("HelpContext", 5215);
  CheckAllDSBtn = Button(DataSetsGroupBox, "CheckAllDSBtn", "Check all", 5215);
  ClearAllDSBtn = Button(DataSetsGroupBox, "ClearAllDSBtn", "Clear all", 5215);

  DSArraysGroupBox = Group(DataSetsGroupBox, "DSArraysGroupBox", "Arrays to be saved:", 5217);
  TimeCheckBox = Box(DSArraysGroupBox, "TimeCheckBox", "Time", 5217);
  ScatRefCheckBox = Box(DSArraysGroupBox, "ScatRefCheckBox", "Scatter/Reference", 5217);
  BackgroundCheckBox = Box(DSArraysGroupBox, "BackgroundCheckBox", "Background", 5217);
  ExperimentalCheckBox = Box(DSArraysGroupBox, "ExperimentalCheckBox", "Experimental data", 5217);
  TheoreticalCheckBox = Box(DSArraysGroupBox, "TheoreticalCheckBox", "Theoretical data", 5217);
  ResidualsCheckBox = Box(DSArraysGroupBox, "ResidualsCheckBox", "Residuals", 5217);
  AutocorrelationCheckBox = Box(DSArraysGroupBox, "AutocorrelationCheckBox", "Autocorrelation", 5217);
  TotalCheckBox = Box(DSArraysGroupBox, "TotalCheckBox", "Total fluorescence", 5217);
  ParallelCheckBox = Box(DSArraysGroupBox, "ParallelCheckBox", "Parallel component", 5217);
  PerpendicularCheckBox = Box(DSArraysGroupBox, "PerpendicularCheckBox", "Perpendicular component", 5217);
  AnisotropyCheckBox = Box(DSArraysGroupBox, "AnisotropyCheckBox", "Anisotropy", 5217);
  CheckAllArraysBtn = Button(DSArraysGroupBox, "CheckAllArraysBtn", "Check all", 5217);
  ClearAllArraysBtn = Button(DSArraysGroupBox, "ClearAllArraysBtn", "Clear all", 5217);
  auto* arrays = new QGridLayout(DSArraysGroupBox);
  const std::vector<QCheckBox*> left{TimeCheckBox,           ScatRefCheckBox,     BackgroundCheckBox,
                                     ExperimentalCheckBox,   TheoreticalCheckBox, ResidualsCheckBox,
                                     AutocorrelationCheckBox};
  const std::vector<QCheckBox*> right{TotalCheckBox, ParallelCheckBox, PerpendicularCheckBox,
                                      AnisotropyCheckBox};
  // The left column fills rows 0 to 6 and the right one rows 0 to 3, which leaves rows 5 and 6 of
  // column 1 for the two buttons. A fifth box on the right would still fit in row 4; a sixth would
  // collide with "Check all".
  for (int i = 0; i < static_cast<int>(left.size()); ++i) arrays->addWidget(left[std::size_t(i)], i, 0);
  for (int i = 0; i < static_cast<int>(right.size()); ++i) arrays->addWidget(right[std::size_t(i)], i, 1);
  arrays->addWidget(CheckAllArraysBtn, 5, 1);
  arrays->addWidget(ClearAllArraysBtn, 6, 1);

  DSParametersCheckBox = Box(DataSetsGroupBox, "DSParametersCheckBox", "Related free parameters", 5220);

  CriteriaGroupBox = Group(DataSetsGroupBox, "CriteriaGroupBox", "Fit quality criteria:", 5223);
  CriterionsListBox = new QListWidget(CriteriaGroupBox);
  CriterionsListBox->setObjectName("CriterionsListBox");
  CriterionsListBox->setProperty("HelpContext", 5223);
  CheckAllCriteriaBtn = Button(CriteriaGroupBox, "CheckAllCriteriaBtn", "Check all", 5223);
  ClearAllCriteriaBtn = Button(CriteriaGroupBox, "ClearAllCriteriaBtn", "Clear all", 5223);
  auto* criteria = new QGridLayout(CriteriaGroupBox);
  // The list spans two rows so that the two buttons can stand one above the other beside it.
  criteria->addWidget(CriterionsListBox, 0, 0, 2, 1);
  criteria->addWidget(CheckAllCriteriaBtn, 0, 1);
  criteria->addWidget(ClearAllCriteriaBtn, 1, 1);

  auto* sets = new QGridLayout(DataSetsGroupBox);
  sets->addWidget(DSListBox, 0, 0, 3, 1);
  sets->addWidget(CheckAllDSBtn, 0, 1);
  sets->addWidget(ClearAllDSBtn, 1, 1);
  sets->addWidget(DSArraysGroupBox, 0, 2, 3, 1);
  sets->addWidget(DSParametersCheckBox, 3, 0, 1, 2);
  sets->addWidget(CriteriaGroupBox, 4, 0, 1, 3);

  AnisotropyGroupBox = Group(this, "AnisotropyGroupBox", "Anisotropy:", 5226);
  Anisotropy2CheckBox = Box(AnisotropyGroupBox, "Anisotropy2CheckBox", "", 5226);
  DataSet1ComboBox = new QComboBox(AnisotropyGroupBox);
  DataSet1ComboBox->setObjectName("DataSet1ComboBox");
  DataSet2ComboBox = new QComboBox(AnisotropyGroupBox);
  DataSet2ComboBox->setObjectName("DataSet2ComboBox");
  auto* pairRow = new QHBoxLayout(AnisotropyGroupBox);
  pairRow->addWidget(Anisotropy2CheckBox);
  for (auto [label, combo] :
       {std::pair{"Data set 1:", DataSet1ComboBox}, std::pair{"Data set 2:", DataSet2ComboBox}}) {
    combo->setProperty("HelpContext", 5226);
    combo->setEnabled(false);
    auto* l = new QLabel(label, AnisotropyGroupBox);
    l->setBuddy(combo);
    pairRow->addWidget(l);
    pairRow->addWidget(combo, 1);
  }

  ExportBtn = Button(this, "ExportBtn", "&Export", 5229);
  OKBtn = Button(this, "OKBtn", "&Close", 5231);
  HelpBtn = Button(this, "HelpBtn", "&Help", 5234);
  SaveProgressBar = new QProgressBar(this);
  SaveProgressBar->setObjectName("SaveProgressBar");
  // A starting range only: ExportBtnClick sets the maximum to suit the number of data sets before
  // each run.
  SaveProgressBar->setRange(0, 100);
  SaveProgressBar->setValue(0);
  // Shown only while an export runs; its room stays so that nothing moves.
  QSizePolicy barPolicy = SaveProgressBar->sizePolicy();
  barPolicy.setRetainSizeWhenHidden(true);
  SaveProgressBar->setSizePolicy(barPolicy);
  SaveProgressBar->setVisible(false);
  ResultLabel = new QLabel(this);
  ResultLabel->setObjectName("ResultLabel");
  // Selectable text lets the user copy the path of the written file.
  ResultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ResultLabel->setWordWrap(true);
  // Room for two lines whether it says something or not: the buttons stay put.
  ResultLabel->setMinimumHeight(2 * ResultLabel->fontMetrics().lineSpacing());
  ResultLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {ExportBtn, OKBtn, HelpBtn}) buttons->addWidget(b);
  auto* top = new QHBoxLayout;
  top->addWidget(GlobalCriterionCheckBox);
  top->addWidget(ParametersGroupsGroupBox, 1);
  auto* main = new QVBoxLayout(this);
  main->addWidget(FileNameGroupBox);
  main->addLayout(top);
  // The stretch factor hands spare height to the data sets group, the part with the lists, when
  // the dialog is enlarged.
  main->addWidget(DataSetsGroupBox, 1);
  main->addWidget(AnisotropyGroupBox);
  main->addLayout(buttons);
  main->addWidget(ResultLabel);
  main->addWidget(SaveProgressBar);

  // textChanged fires for setText as well as for typing, so a name picked through Browse also
  // removes the message about the earlier file.
  connect(FileNameEdit, &QLineEdit::textChanged, ResultLabel, &QLabel::clear);
  connect(BrowseBtn, &QPushButton::clicked, this, &TExportDataDlg::BrowseBtnClick);
  connect(ExportBtn, &QPushButton::clicked, this, &TExportDataDlg::ExportBtnClick);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(HelpBtn, &QPushButton::clicked, this, &TExportDataDlg::HelpBtnClick);
  // clicked reports user action only, not setChecked. UpdateControls therefore calls this slot
  // itself after changing the box.
  connect(ParametersGroupCheckBox, &QCheckBox::clicked, this, &TExportDataDlg::ParametersGroupCheckBoxClick);
  // itemChanged also fires when code changes an item, which is why SetExperiment blocks the
  // signals of both lists while it fills them.
  connect(DSListBox, &QListWidget::itemChanged, this, &TExportDataDlg::DSListBoxClickCheck);
  connect(CriterionsListBox, &QListWidget::itemChanged, this, &TExportDataDlg::CriterionsListBoxClickCheck);
  // One slot serves all the array boxes, as the state of the two buttons depends on the whole set
  // and not on the box that was clicked.
  for (QCheckBox* b : ArrayBoxes()) connect(b, &QCheckBox::clicked, this, &TExportDataDlg::TimeCheckBoxClick);
  connect(CheckAllDSBtn, &QPushButton::clicked, this, &TExportDataDlg::CheckAllDSBtnClick);
  connect(ClearAllDSBtn, &QPushButton::clicked, this, &TExportDataDlg::ClearAllDSBtnClick);
  connect(CheckAllCriteriaBtn, &QPushButton::clicked, this, &TExportDataDlg::CheckAllCriteriaBtnClick);
  connect(ClearAllCriteriaBtn, &QPushButton::clicked, this, &TExportDataDlg::ClearAllCriteriaBtnClick);
  connect(CheckAllArraysBtn, &QPushButton::clicked, this, &TExportDataDlg::CheckAllArraysBtnClick);
  connect(ClearAllArraysBtn, &QPushButton::clicked, this, &TExportDataDlg::ClearAllArraysBtnClick);
}

TExportDataDlg::~TExportDataDlg() = default;

// The single list behind the click connections, the button states and the two bulk buttons. A new
// array box has to be added here, and also to the grid, to UpdateControls and to ExportOptions, or
// it will be shown without taking part.
std::vector<QCheckBox*> TExportDataDlg::ArrayBoxes() const {
  return {TimeCheckBox,        ScatRefCheckBox,       BackgroundCheckBox,      ExperimentalCheckBox,
          TheoreticalCheckBox, ResidualsCheckBox,     AutocorrelationCheckBox, TotalCheckBox,
          ParallelCheckBox,    PerpendicularCheckBox, AnisotropyCheckBox};
}

// Passing null empties the lists and pickers. The pointer is kept but not owned, so the experiment
// must stay alive until another one, or null, is set. Array boxes and buttons are not refreshed
// here; that waits for UpdateControls, which runs when the dialog is shown.
void TExportDataDlg::SetExperiment(TExperiment* experiment) {
  Experiment = experiment;
  // The blockers last until the function returns. Without them every new item would run the check
  // slots on a half-filled list.
  const QSignalBlocker b1(DSListBox), b2(CriterionsListBox);
  DSListBox->clear();
  CriterionsListBox->clear();
  if (experiment) {
    for (int i = 0; i < experiment->DataSetsCount(); ++i) {
      // Giving the list as parent appends the item and hands over ownership. Row i thus stands for
      // data set i, which ExportOptions and the writer rely on.
      auto* item = new QListWidgetItem(QString::fromStdString(experiment->GetDataSet(i)->Name), DSListBox);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // An item shows a check box only once it has a check state, so the state is set explicitly
      // even though it starts unchecked.
      item->setCheckState(Qt::Unchecked);
    }
    std::vector<std::string> names;
    names.push_back(experiment->Criterion ? experiment->Criterion->GetType()
                                          : std::string("Target criterion"));
    for (int i = 0; i < experiment->FQCriteria.Count(); ++i)
      names.push_back(experiment->GetFQCriterion(i)->GetCaption());
    for (const std::string& name : names) {
      auto* item = new QListWidgetItem(QString::fromStdString(name), CriterionsListBox);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
    // The combo boxes and PairCandidates are filled together because a combo index is later used
    // as an index into PairCandidates.
    FillAnisotropyPairLists(experiment, DataSet1ComboBox, DataSet2ComboBox, PairCandidates);
    // The list is as wide as its longest name ("Quenching series.002"), up to
    // a third of the screen; the dialog grows with it.
    const int widest = DSListBox->sizeHintForColumn(0) + 2 * DSListBox->frameWidth() +
                       DSListBox->verticalScrollBar()->sizeHint().width() + 4;
    // The explicit this-> is needed: the local variable already hides the method inside its own
    // initialiser. Without a screen the fallback width of 1280 caps the list's minimum at 426
    // pixels.
    const QRect screen =
        this->screen() != nullptr ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    DSListBox->setMinimumWidth(std::min(widest, screen.width() / 3));
    // expandedTo takes the larger value in each direction, so the dialog never shrinks here: 478
    // by 472 with a hint of 600 by 450 becomes 600 by 472.
    resize(size().expandedTo(sizeHint()));
  } else {
    DataSet1ComboBox->clear();
    DataSet2ComboBox->clear();
    // Cleared along with the pickers so that no pointer to a data set of the previous experiment
    // remains.
    PairCandidates.clear();
  }
}

// Refreshing on each show picks up results that were calculated, or became out of date, while the
// dialog was hidden.
void TExportDataDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ResultLabel->clear();
  UpdateControls();
}

// Enables each choice if any data set can supply it, whether or not that set is checked. With one
// polarised set among five, the component boxes are available, and the writer then decides set by
// set what applies. The check slots at the end must follow the Enable calls, since
// TimeCheckBoxClick counts enabled boxes only.
void TExportDataDlg::UpdateControls() {
  bool polarized = false, scatter = false, background = false, source = false, model = false;
  const int count = DSListBox->count();
  // Both counts limit the loop because the list may have been filled before data sets were added
  // or removed. A null Experiment gives no pass at all, which leaves every flag false.
  for (int i = 0; Experiment && i < count && i < Experiment->DataSetsCount(); ++i) {
    const TFluorDataSet* set = Experiment->GetDataSet(i);
    polarized |= set->Polarization;
    scatter |= set->Convolution;
    background |= set->Background;
    source |= SourceCurrent(set);
    model |= ModelCurrent(set);
  }
  Enable(TimeCheckBox, count > 0);
  Enable(ScatRefCheckBox, scatter);
  Enable(BackgroundCheckBox, background);
  Enable(ExperimentalCheckBox, source);
  for (QCheckBox* b : {TheoreticalCheckBox, ResidualsCheckBox, AutocorrelationCheckBox}) Enable(b, model);
  for (QCheckBox* b : {TotalCheckBox, ParallelCheckBox, PerpendicularCheckBox, AnisotropyCheckBox})
    Enable(b, polarized);
  CriterionsListBox->setEnabled(count > 0);
  // Cleared on each call, unlike the boxes that go through Enable and keep their tick while
  // available. The groups section therefore has to be chosen anew each time the dialog is shown.
  ParametersGroupCheckBox->setChecked(false);
  ParametersGroupCheckBox->setEnabled(Experiment && Experiment->ParametersGroups.Count() > 0);
  // Modified criterion values no longer match the data, so they cannot be chosen until the
  // criterion is current again.
  Enable(GlobalCriterionCheckBox, Experiment && Experiment->Criterion && !Experiment->Criterion->Modified);
  ParametersGroupCheckBoxClick();
  DSListBoxClickCheck();
  CriterionsListBoxClickCheck();
  TimeCheckBoxClick();
}

// Values and included parameters are extra columns of the table that lists the group names, so
// without the names they are unchecked as well as disabled.
void TExportDataDlg::ParametersGroupCheckBoxClick() {
  const bool on = ParametersGroupCheckBox->isChecked();
  Enable(DSGroupValuesCheckBox, on);
  Enable(DSGroupParametersCheckBox, on);
}

void TExportDataDlg::DSListBoxClickCheck() { ListButtons(DSListBox, CheckAllDSBtn, ClearAllDSBtn); }

void TExportDataDlg::CriterionsListBoxClickCheck() {
  ListButtons(CriterionsListBox, CheckAllCriteriaBtn, ClearAllCriteriaBtn);
}

// Disabled boxes are left out of the count; otherwise "Check all" would stay active although
// nothing more could be ticked. With Time checked, Background unchecked and the rest disabled,
// both buttons are enabled.
void TExportDataDlg::TimeCheckBoxClick() {
  bool anyChecked = false, anyUnchecked = false;
  for (QCheckBox* b : ArrayBoxes())
    if (b->isEnabled()) (b->isChecked() ? anyChecked : anyUnchecked) = true;
  CheckAllArraysBtn->setEnabled(anyUnchecked);
  ClearAllArraysBtn->setEnabled(anyChecked);
}

void TExportDataDlg::CheckAllDSBtnClick() {
  SetAllItems(DSListBox, true);
  // The itemChanged signals have normally done this already; the direct call makes the final
  // button state independent of them.
  DSListBoxClickCheck();
}

void TExportDataDlg::ClearAllDSBtnClick() {
  SetAllItems(DSListBox, false);
  DSListBoxClickCheck();
}

void TExportDataDlg::CheckAllCriteriaBtnClick() {
  SetAllItems(CriterionsListBox, true);
  CriterionsListBoxClickCheck();
}

void TExportDataDlg::ClearAllCriteriaBtnClick() {
  SetAllItems(CriterionsListBox, false);
  CriterionsListBoxClickCheck();
}

// Takes each box's enabled state as its tick, so disabled boxes stay unchecked. setChecked emits
// no clicked signal, hence the button states are set by hand. They are right because this button
// is active only while some enabled box is unchecked.
void TExportDataDlg::CheckAllArraysBtnClick() {
  for (QCheckBox* b : ArrayBoxes()) b->setChecked(b->isEnabled());
  CheckAllArraysBtn->setEnabled(false);
  ClearAllArraysBtn->setEnabled(true);
}

// The mirror case: this button is active only while an enabled box is checked, so afterwards there
// is at least one box left to check.
void TExportDataDlg::ClearAllArraysBtnClick() {
  for (QCheckBox* b : ArrayBoxes()) b->setChecked(false);
  CheckAllArraysBtn->setEnabled(true);
  ClearAllArraysBtn->setEnabled(false);
}

void TExportDataDlg::HelpBtnClick() { Host().ShowHelp("Corvina.hlp", 5200); }

bool TExportDataDlg::AnyDataSetChecked() const {
  for (int i = 0; i < DSListBox->count(); ++i)
    if (ItemChecked(DSListBox, i)) return true;
  return false;
}

// Only picks a name; nothing is written until Export. The typed text goes through TypedFilePath
// just as it does in ExportBtnClick, so the file dialog opens on the same path an export would
// use. Cancelling leaves the edit as it was.
void TExportDataDlg::BrowseBtnClick() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({"Data files (*.txt)", "All files(*.*) (*)"});
  dialog.selectFile(TypedFilePath(FileNameEdit->text()));
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    FileNameEdit->setText(dialog.selectedFiles().first());
}

// Requires File to be set, which holds only inside the write callback of ExportBtnClick. The
// method can be const because it changes the file and not the dialog.
void TExportDataDlg::Put(const std::string& text) const { *File << text; }

// Every reason to stop is dealt with before the file is opened: no experiment, an unsuitable
// anisotropy pair, or a refusal to replace an existing file. Leaving at any of these points keeps
// the old file untouched.
void TExportDataDlg::ExportBtnClick() {
  if (!Experiment) {
    Host().MessageBox("No data available!", "", mkError, true);
    return;
  }
  // One step for the sections ahead of the data sets and one per list row, checked or not. Four
  // data sets give a maximum of 5, matching the positions 1 to 5 that WriteAll reports.
  SaveProgressBar->setMaximum(DSListBox->count() + 1);
  SaveProgressBar->setValue(0);
  // The pair is tested only when its section was chosen, so an empty or unsuitable selection does
  // not block other exports.
  if (Anisotropy2CheckBox->isChecked() &&
      !CheckAnisotropyPair(DataSet1ComboBox->currentIndex(), DataSet2ComboBox->currentIndex(),
                           PairCandidates))
    return;
  const QString path = TypedFilePath(FileNameEdit->text());
  const std::string name = path.toStdString();
  if (QFileInfo::exists(path)) {
    TBoxRequest ask;
    ask.text = name + " already exists.\nDo you want to replace it?";
    ask.caption = windowTitle().toStdString();
    ask.icon = TBoxIcon::kWarning;
    ask.buttons = bbYes | bbNo;
    ask.defaultButton = mrYes;
    ask.beep = TBoxBeep::kIcon;
    // Any answer other than Yes, including closing the box, counts as a refusal.
    if (Host().ShowBox(ask) != mrYes) return;
  }
  // Cleared only after the checks have passed, so a cancelled attempt leaves the message about the
  // previous export standing.
  ResultLabel->clear();
  const bool written = WriteExportTextFile(
      path, "Cannot open the file: \" " + name + " \"!", true,
      [this](WFile& file) {
        // The file belongs to the caller of this callback and is only borrowed here, so the
        // pointer must be dropped before the callback ends.
        File = &file;
        SaveProgressBar->setVisible(true);
        // Cleans up in a destructor so that File is reset and the bar hidden even if writing
        // throws. Otherwise File would point to a file that is gone.
        struct Finish {
          TExportDataDlg* dlg;
          ~Finish() {
            dlg->File = nullptr;
            dlg->SaveProgressBar->setValue(0);
            dlg->SaveProgressBar->setVisible(false);
          }
        } finish{this};
        WriteSections();
      },
      [this] { FileNameEdit->setFocus(); });
  // The absolute path is shown because a relative name would not tell the user which folder the
  // file went to.
  if (written)
    ResultLabel->setText(QStringLiteral("The results were written to \"%1\".")
                             .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
}

// Takes a snapshot of the controls. DataSets and Criteria get one entry per list row, unchecked
// ones included, so that an index still means a row: three data sets with the second checked give
// false, true, false. A picker without a selection yields index -1.
TExportDataOptions TExportDataDlg::ExportOptions() const {
  TExportDataOptions o;
  o.GlobalCriterion = GlobalCriterionCheckBox->isChecked();
  o.GroupNames = ParametersGroupCheckBox->isChecked();
  o.GroupValues = DSGroupValuesCheckBox->isChecked();
  o.GroupIncluded = DSGroupParametersCheckBox->isChecked();
  o.AnisotropyPair = Anisotropy2CheckBox->isChecked();
  o.Pair1 = DataSet1ComboBox->currentIndex();
  o.Pair2 = DataSet2ComboBox->currentIndex();
  o.PairCandidates = PairCandidates;
  for (int i = 0; i < DSListBox->count(); ++i) o.DataSets.push_back(ItemChecked(DSListBox, i));
  o.RelatedParameters = DSParametersCheckBox->isChecked();
  for (int i = 0; i < CriterionsListBox->count(); ++i)
    o.Criteria.push_back(ItemChecked(CriterionsListBox, i));
  o.Time = TimeCheckBox->isChecked();
  o.ScatRef = ScatRefCheckBox->isChecked();
  o.Background = BackgroundCheckBox->isChecked();
  o.Experimental = ExperimentalCheckBox->isChecked();
  o.Theoretical = TheoreticalCheckBox->isChecked();
  o.Residuals = ResidualsCheckBox->isChecked();
  o.Autocorrelation = AutocorrelationCheckBox->isChecked();
  o.Total = TotalCheckBox->isChecked();
  o.Parallel = ParallelCheckBox->isChecked();
  o.Perpendicular = PerpendicularCheckBox->isChecked();
  o.Anisotropy = AnisotropyCheckBox->isChecked();
  return o;
}

// Builds a fresh writer on each call, so it reflects the controls at that moment. Its sink
// captures this dialog and must not outlive it. Experiment must be set before a section is asked
// for, since the writer uses it without a null test.
TExportDataFile TExportDataDlg::Writer() const {
  return TExportDataFile(Experiment, ExportOptions(), [this](const std::string& text) { Put(text); });
}

void TExportDataDlg::WriteSections() {
  // The positions come from WriteAll as finished steps, so they go to the bar unchanged.
  Writer().WriteAll([this](int position) { SaveProgressBar->setValue(position); });
}

// Like the other section methods below, this sends its text through Put and so needs an open File.
// The arguments passed in shape the section, not the related check boxes.
void TExportDataDlg::WriteGlobalCriterion(bool values, bool anisotropy) {
  Writer().WriteGlobalCriterion(values, anisotropy);
}

void TExportDataDlg::WriteParameterGroups(bool names, bool values, bool included) {
  Writer().WriteParameterGroups(names, values, included);
}

// These forwarders each read the controls again through Writer, so a choice changed between two
// calls affects the second one.
void TExportDataDlg::WriteAnisotropyPair() { Writer().WriteAnisotropyPair(); }
void TExportDataDlg::WriteDataSet(TFluorDataSet* set) { Writer().WriteDataSet(set); }
void TExportDataDlg::WriteDataSetParameters(TFluorDataSet* set) { Writer().WriteDataSetParameters(set); }
void TExportDataDlg::WriteTargetCriterionValues(TFluorDataSet* set) {
  Writer().WriteTargetCriterionValues(set);
}
void TExportDataDlg::WriteTextCriteria(TFluorDataSet* set) { Writer().WriteTextCriteria(set); }
void TExportDataDlg::WriteCurves(TFluorDataSet* set) { Writer().WriteCurves(set); }
void TExportDataDlg::WriteGraphicCriteria(TFluorDataSet* set) { Writer().WriteGraphicCriteria(set); }

// Produces no text, so unlike the section writers it can be called without an open File; the same
// holds for the two methods below.
bool TExportDataDlg::HasTextCriterionChecked(TFluorDataSet* set) const {
  return Writer().HasTextCriterionChecked(set);
}

bool TExportDataDlg::HasGraphicCriterionChecked(TFluorDataSet* set) const {
  return Writer().HasGraphicCriterionChecked(set);
}

std::string TExportDataDlg::ModelCaptionOfParameter(TParameterBase* parameter) const {
  return Writer().ModelCaptionOfParameter(parameter);
}

}  // namespace nv
