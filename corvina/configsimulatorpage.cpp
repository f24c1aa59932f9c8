// The "Simulator" page of the experiment configuration dialog: the kind of a
// simulated data set, its sample model and external parameters, and its
// scatter, reference and background parts (simulated, or measured curves
// picked from the measurements database); checking the page and turning it
// into a data-set node.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <stdexcept>

#include "corvina/configsimulatorpage.h"

#include "corvina/pnpicklist.h"
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/simfileloaddlg.h"
#include "engine/programloader.h"
#include "framework/dbinfonode.h"
#include "framework/dllloader.h"
#include "syslib/curvememo.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/programapplication.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Indexed by part: 0 scatter, 1 reference, 2 background. The same number selects FileLists[2 *
// part] for the main curve and FileLists[2 * part + 1] for the perpendicular one, so the
// background uses lists 4 and 5. The words also go to the picker as the observation type and into
// the messages of CheckSimulatorPage.
const char* const kPartNames[] = {"Scatter", "Reference", "Background"};

void SetHelp(QWidget* widget, int context) { widget->setProperty("HelpContext", context); }

// The value of a Name=Value line of a list; empty when the name is missing.
QString ListValue(const QStringList& list, const QString& name) {
  // The "=" is part of the prefix, so a search for "Id" does not stop at a line such as
  // "IdText=7". Case matters, the first matching line wins, and any further "=" stays in the
  // returned value.
  const QString prefix = name + QLatin1Char('=');
  for (const QString& line : list)
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  return QString();
}

std::string Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

// ---------------------------------------------------------------- the page

void TConfigSimulatorPage::BuildSimulatorPage() {
  // SimulatorHooks.Owner must be set before this runs: it is the context object of the connections
  // made at the end. The controls get their first states before those connections exist, so no
  // rule runs while the page is half built.
  SimulatorTabSheet = new QWidget;
  auto* page = new QHBoxLayout(SimulatorTabSheet);

  SimConfigGroupBox = new QGroupBox(QStringLiteral("Data set configuration:"));
  auto* config = new QVBoxLayout(SimConfigGroupBox);
  MECheckBox = new QCheckBox(QStringLiteral("Multiexcitation"));
  PolarizationCheckBox = new QCheckBox(QStringLiteral("Polarization"));
  ConvolutionCheckBox = new QCheckBox(QStringLiteral("Convolution"));
  // The convolution type sits in a box of its own so that it is exclusive alone.
  auto* convolutionType = new QWidget;
  auto* typeLayout = new QVBoxLayout(convolutionType);
  typeLayout->setContentsMargins(18, 0, 0, 0);
  ScatterRadioBtn = new QRadioButton(QStringLiteral("Scatter"));
  ReferenceRadioBtn = new QRadioButton(QStringLiteral("Reference"));
  typeLayout->addWidget(ScatterRadioBtn);
  typeLayout->addWidget(ReferenceRadioBtn);
  BGCheckBox = new QCheckBox(QStringLiteral("Background"));
  NoiseCheckBox = new QCheckBox(QStringLiteral("Add Noise"));
  AddSimDSButton = new QPushButton(QStringLiteral("&Add for analysis"));
  AddSimDSButton->setAutoDefault(false);
  config->addWidget(MECheckBox);
  config->addWidget(PolarizationCheckBox);
  config->addWidget(ConvolutionCheckBox);
  config->addWidget(convolutionType);
  config->addWidget(BGCheckBox);
  config->addWidget(NoiseCheckBox);
  config->addStretch();
  config->addWidget(AddSimDSButton);
  page->addWidget(SimConfigGroupBox);
  // One convolution type is chosen from the start, so the rules can rely on a selection. Both
  // buttons are disabled because Convolution starts unchecked; ConvolutionCheckBoxClick frees
  // them.
  ScatterRadioBtn->setChecked(true);
  ScatterRadioBtn->setEnabled(false);
  ReferenceRadioBtn->setEnabled(false);

  MainPageControl = new QTabWidget;
  SetHelp(MainPageControl, 5002);
  page->addWidget(MainPageControl, 1);

  // "Sample"
  SampleTabSheet = new QWidget;
  auto* sample = new QVBoxLayout(SampleTabSheet);
  auto* modelRow = new QHBoxLayout;
  modelRow->addWidget(new QLabel(QStringLiteral("Sample model:")));
  SampleModelComboBox = new QComboBox;
  std::vector<std::string> models;
  // Without a loader the list offers just "None".
  if (TDllLoader* loader = ProgramLoader()) loader->GetModelNames(models);
  // CheckSimulatorPage refuses the page while this entry is selected and recognises it by its
  // text, so the two spellings must stay equal.
  SampleModelComboBox->addItem(QStringLiteral("None"));
  for (const std::string& model : models) SampleModelComboBox->addItem(QString::fromStdString(model));
  SampleModelComboBox->setCurrentIndex(0);
  modelRow->addWidget(SampleModelComboBox, 1);
  sample->addLayout(modelRow);
  auto* external = new QGroupBox(QStringLiteral("External parameters:"));
  auto* externalLayout = new QHBoxLayout(external);
  ExtParamGrid = new TBrillStringGrid;
  ExtParamGrid->setObjectName(QStringLiteral("ExtParamGrid"));
  ExtParamGrid->SetColCount(2);
  ExtParamGrid->SetFixedCols(0);
  ExtParamGrid->ColumnHeaders = {QStringLiteral("Name"), QStringLiteral("Value")};
  ExtParamGrid->setColumnWidth(0, 138);
  ExtParamGrid->setColumnWidth(1, 447);
  ExtParamGrid->EmptyText = QStringLiteral("No external parameters added.");
  ExtParamGrid->ReviewRows(0);
  // The grid speaks in its own enumeration and the page's method in int; the value is copied in
  // and out, so a kind the method leaves alone would be kept.
  ExtParamGrid->OnGetEditorType = [this](QObject*, int col, int row, TBrillStringGrid::TEditorKind& kind,
                                         QStringList& items) {
    int k = kind;
    ExtParamGridGetEditorType(col, row, k, items);
    kind = static_cast<TBrillStringGrid::TEditorKind>(k);
  };
  externalLayout->addWidget(ExtParamGrid, 1);
  auto* externalButtons = new QVBoxLayout;
  AddBtn = new QPushButton(QStringLiteral("Add"));
  DeleteBtn = new QPushButton(QStringLiteral("Delete"));
  NewExtParBtn = new QPushButton(QStringLiteral("Create new"));
  for (QPushButton* button : {AddBtn, DeleteBtn, NewExtParBtn}) {
    button->setAutoDefault(false);
    externalButtons->addWidget(button);
  }
  externalButtons->addStretch();
  DeleteBtn->setEnabled(false);
  externalLayout->addLayout(externalButtons);
  sample->addWidget(external, 1);
  // The order of the addTab calls is a contract: 0 Sample, 1 Scatter, 2 Reference, 3 Background.
  // The visibility rules, the checks and the node builder use these numbers directly, and
  // TimeBasePart reaches a part's tab as part + 1. A tab inserted in between would shift them all.
  MainPageControl->addTab(SampleTabSheet, QStringLiteral("Sample"));

  // "Scatter", "Reference", "Background": a simulated setting, or a measured
  // curve (two when polarised) chosen with Load.
  const auto partTab = [this](QRadioButton*& simulated, QWidget* setting, QRadioButton*& measured,
                              QPushButton*& load, QLabel*& item1, const char* item1Caption, QLabel*& name1,
                              QLabel*& item2, const char* item2Caption, QLabel*& name2) {
    // The pointers come in by reference, so each call fills one part's member widgets while the
    // layout stays the same for all three. A null setting leaves the place beside "Simulated"
    // empty, as for the background.
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    simulated = new QRadioButton(QStringLiteral("Simulated"));
    simulated->setChecked(true);
    grid->addWidget(simulated, 0, 0);
    if (setting) grid->addWidget(setting, 0, 1, 1, 2);
    measured = new QRadioButton(QStringLiteral("Measured"));
    grid->addWidget(measured, 1, 0);
    load = new QPushButton(QStringLiteral("Load"));
    load->setAutoDefault(false);
    // Load starts disabled to match the preselected "Simulated"; the part's type rule enables it
    // when "Measured" is chosen.
    load->setEnabled(false);
    grid->addWidget(load, 1, 1, Qt::AlignLeft);
    item1 = new QLabel(QString::fromLatin1(item1Caption));
    name1 = new QLabel(QStringLiteral("None"));
    item2 = new QLabel(QString::fromLatin1(item2Caption));
    name2 = new QLabel(QStringLiteral("None"));
    grid->addWidget(item1, 2, 0);
    grid->addWidget(name1, 2, 1, 1, 2);
    grid->addWidget(item2, 3, 0);
    grid->addWidget(name2, 3, 1, 1, 2);
    // The second file row is for the perpendicular curve and stays hidden until
    // PolarizationCheckBoxClick shows it.
    item2->setVisible(false);
    name2->setVisible(false);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    return tab;
  };

  ScatterComboBox = new QComboBox;
  std::vector<std::string> scatters;
  if (TDllLoader* loader = ProgramLoader()) loader->GetScatterNames(scatters);
  for (const std::string& scatter : scatters) ScatterComboBox->addItem(QString::fromStdString(scatter));
  // With no scatters to offer, the selection is -1 instead of an index that does not exist.
  ScatterComboBox->setCurrentIndex(ScatterComboBox->count() > 0 ? 0 : -1);
  ScatterTabSheet = partTab(ScatterSimulatedRadioBtn, ScatterComboBox, ScatterMeasuredRadioBtn,
                            ScatterLoadBtn, ScatterFileItem1Label, "Scatter File :", ScatterFileName1Label,
                            ScatterFileItem2Label, "Perpendicular Scatter File :", ScatterFileName2Label);
  MainPageControl->addTab(ScatterTabSheet, QStringLiteral("Scatter"));

  auto* lifeTime = new QWidget;
  auto* lifeTimeLayout = new QHBoxLayout(lifeTime);
  lifeTimeLayout->setContentsMargins(0, 0, 0, 0);
  lifeTimeLayout->addWidget(new QLabel(QStringLiteral("Life time:")));
  // FloatToStr writes the default in the format that StrToFloat reads back in
  // SimulatedReferenceLifeTime. That method returns the same 0.01 when the Reference tab is
  // hidden.
  ReferenceLifeTimeEdit = new QLineEdit(QString::fromStdString(FloatToStr(0.01)));
  lifeTimeLayout->addWidget(ReferenceLifeTimeEdit);
  ReferenceTabSheet =
      partTab(ReferenceSimulatedRadioBtn, lifeTime, ReferenceMeasuredRadioBtn, ReferenceLoadBtn,
              ReferenceFileItem1Label, "Reference :", ReferenceFileName1Label, ReferenceFileItem2Label,
              "Perpendicular Reference File :", ReferenceFileName2Label);
  MainPageControl->addTab(ReferenceTabSheet, QStringLiteral("Reference"));

  BGTabSheet = partTab(BGSimulatedRadioBtn, nullptr, BGMeasuredRadioBtn, BGLoadBtn, BGFileItem1Label,
                       "Background File :", BGFileName1Label, BGFileItem2Label,
                       "Perpendicular Background File :", BGFileName2Label);
  MainPageControl->addTab(BGTabSheet, QStringLiteral("Background"));

  // Help numbers for the single controls. The tab control itself is missing here because its
  // number follows the current tab, see MainPageControlChange.
  const std::pair<QWidget*, int> help[] = {{MECheckBox, 5037},
                                           {PolarizationCheckBox, 5040},
                                           {ConvolutionCheckBox, 5043},
                                           {ScatterRadioBtn, 5046},
                                           {ReferenceRadioBtn, 5049},
                                           {BGCheckBox, 5052},
                                           {NoiseCheckBox, 5055},
                                           {AddSimDSButton, 5058},
                                           {SampleModelComboBox, 5061},
                                           {ExtParamGrid, 5064},
                                           {AddBtn, 5074},
                                           {DeleteBtn, 5077},
                                           {NewExtParBtn, 5080},
                                           {ScatterSimulatedRadioBtn, 5083},
                                           {ScatterComboBox, 5086},
                                           {ScatterMeasuredRadioBtn, 5089},
                                           {ScatterLoadBtn, 5098},
                                           {ReferenceSimulatedRadioBtn, 5101},
                                           {ReferenceLifeTimeEdit, 5104},
                                           {ReferenceMeasuredRadioBtn, 5107},
                                           {ReferenceLoadBtn, 5116},
                                           {BGSimulatedRadioBtn, 5119},
                                           {BGMeasuredRadioBtn, 5122},
                                           {BGLoadBtn, 5131}};
  for (const auto& [widget, context] : help) SetHelp(widget, context);

  // Every change runs the box's rules, whether a click or the code made it.
  QObject::connect(MECheckBox, &QCheckBox::toggled, SimulatorHooks.Owner, [this] { MECheckBoxClick(); });
  QObject::connect(PolarizationCheckBox, &QCheckBox::toggled, SimulatorHooks.Owner,
                   [this] { PolarizationCheckBoxClick(); });
  QObject::connect(ConvolutionCheckBox, &QCheckBox::toggled, SimulatorHooks.Owner,
                   [this] { ConvolutionCheckBoxClick(); });
  // Switching from one radio button to the other toggles both, so the rule runs twice. That does
  // no harm, because the rules work out everything from the current button states and keep no
  // count of calls.
  for (QRadioButton* button : {ScatterRadioBtn, ReferenceRadioBtn})
    QObject::connect(button, &QRadioButton::toggled, SimulatorHooks.Owner,
                     [this] { ConvolutionTypeRadioBtnClick(); });
  QObject::connect(BGCheckBox, &QCheckBox::toggled, SimulatorHooks.Owner, [this] { BGCheckBoxClick(); });
  for (QRadioButton* button : {ScatterSimulatedRadioBtn, ScatterMeasuredRadioBtn})
    QObject::connect(button, &QRadioButton::toggled, SimulatorHooks.Owner,
                     [this] { ScatterTypeRadioBtnClick(); });
  for (QRadioButton* button : {ReferenceSimulatedRadioBtn, ReferenceMeasuredRadioBtn})
    QObject::connect(button, &QRadioButton::toggled, SimulatorHooks.Owner,
                     [this] { ReferenceTypeRadioBtnClick(); });
  for (QRadioButton* button : {BGSimulatedRadioBtn, BGMeasuredRadioBtn})
    QObject::connect(button, &QRadioButton::toggled, SimulatorHooks.Owner, [this] { BGTypeRadioBtnClick(); });
  QObject::connect(ScatterLoadBtn, &QPushButton::clicked, SimulatorHooks.Owner,
                   [this] { ScatterLoadFileBtnClick(); });
  QObject::connect(ReferenceLoadBtn, &QPushButton::clicked, SimulatorHooks.Owner,
                   [this] { ReferenceLoadBtnClick(); });
  QObject::connect(BGLoadBtn, &QPushButton::clicked, SimulatorHooks.Owner, [this] { BGLoadFileBtnClick(); });
  QObject::connect(AddBtn, &QPushButton::clicked, SimulatorHooks.Owner, [this] { AddBtnClick(); });
  QObject::connect(DeleteBtn, &QPushButton::clicked, SimulatorHooks.Owner, [this] { DeleteBtnClickClick(); });
  QObject::connect(NewExtParBtn, &QPushButton::clicked, SimulatorHooks.Owner,
                   [this] { NewExtParBtnClick(); });
  // The click is handed on as it is. Neither CheckSimulatorPage nor CreateSimulatedDataSetNode is
  // called from here, so checking the page before building a node is up to the hook's side.
  QObject::connect(AddSimDSButton, &QPushButton::clicked, SimulatorHooks.Owner,
                   [this] { SimulatorHooks.AddDataSet(); });
  QObject::connect(MainPageControl, &QTabWidget::currentChanged, SimulatorHooks.Owner,
                   [this] { MainPageControlChange(); });
}

void TConfigSimulatorPage::SimulatorPageShow() {
  // Each show starts with an empty parameter list, so rows entered earlier are gone. The names are
  // read again afterwards, which picks up changes made to them in the meantime.
  ExtParamGrid->EmptyText = QStringLiteral("No external parameters added.");
  ExtParamGrid->ReviewRows(0);
  DeleteBtn->setEnabled(false);
  LoadExtParamNames();
}

void TConfigSimulatorPage::MainPageControlChange() {
  // The number follows the tab index: 5002 for Sample up to 5005 for Background. Hidden tabs keep
  // their index, so the numbers do not move with the visibility rules.
  SetHelp(MainPageControl, 5002 + MainPageControl->currentIndex());
}

// ---------------------------------------------------------------- rules

void TConfigSimulatorPage::MECheckBoxClick() {
  // Multiexcitation forces a convolution with a scatter: it checks both and then locks them.
  // Clearing it unlocks them but leaves Convolution checked, so the user goes on from that state.
  const bool me = MECheckBox->isChecked();
  if (me) {
    ConvolutionCheckBox->setChecked(true);
    ScatterRadioBtn->setChecked(true);
    // Already checked boxes send nothing; their rules run all the same.
    ConvolutionCheckBoxClick();
    ConvolutionTypeRadioBtnClick();
  }
  // This must come after the calls above, because ConvolutionCheckBoxClick has just enabled the
  // two type buttons. Done earlier, the lock would be undone.
  ConvolutionCheckBox->setEnabled(!me);
  // The type can be chosen when nothing forces it and there is a convolution to choose it for.
  const bool typeFree = !me && ConvolutionCheckBox->isChecked();
  ScatterRadioBtn->setEnabled(typeFree);
  ReferenceRadioBtn->setEnabled(typeFree);
}

void TConfigSimulatorPage::ConvolutionCheckBoxClick() {
  const bool convolution = ConvolutionCheckBox->isChecked();
  ScatterRadioBtn->setEnabled(convolution);
  ReferenceRadioBtn->setEnabled(convolution);
  // The tabs depend on the convolution as well as on its type, so the type rule has to run on this
  // change too.
  ConvolutionTypeRadioBtnClick();
}

// The Scatter tab goes with a scatter convolution and with a simulated
// reference (which is convolved with a scatter); the Reference tab with a
// reference convolution.
void TConfigSimulatorPage::ConvolutionTypeRadioBtnClick() {
  const bool convolution = ConvolutionCheckBox->isChecked();
  // Three cases with Convolution on: the scatter type shows tab 1 alone if the reference is set to
  // measured or simulated alike, a simulated reference shows tabs 1 and 2, and a measured
  // reference shows tab 2 alone. Without a convolution both are hidden.
  MainPageControl->setTabVisible(
      1, convolution && (ScatterRadioBtn->isChecked() || ReferenceSimulatedRadioBtn->isChecked()));
  MainPageControl->setTabVisible(2, convolution && ReferenceRadioBtn->isChecked());
}

void TConfigSimulatorPage::BGCheckBoxClick() { MainPageControl->setTabVisible(3, BGCheckBox->isChecked()); }

void TConfigSimulatorPage::PolarizationCheckBoxClick() {
  const bool polarized = PolarizationCheckBox->isChecked();
  ScatterFileItem1Label->setText(polarized ? QStringLiteral("Parallel Scatter File:")
                                           : QStringLiteral("Scatter File :"));
  ReferenceFileItem1Label->setText(polarized ? QStringLiteral("Parallel Reference File:")
                                             : QStringLiteral("Reference File :"));
  BGFileItem1Label->setText(polarized ? QStringLiteral("Parallel Background File:")
                                      : QStringLiteral("Background File :"));
  // A change of polarization forgets every measured part.
  QLabel* const names[] = {ScatterFileName1Label,   ScatterFileName2Label, ReferenceFileName1Label,
                           ReferenceFileName2Label, BGFileName1Label,      BGFileName2Label};
  QLabel* const items2[] = {ScatterFileItem2Label, ReferenceFileItem2Label, BGFileItem2Label};
  // In each pass, names[2 * part] and FileLists[2 * part] belong to the main curve, and the
  // entries one higher to the perpendicular one. For the reference, part 1, these are entries 2
  // and 3. Label and list are reset together, since the label names the file whose data the list
  // holds.
  for (int part = 0; part < 3; ++part) {
    names[2 * part]->setText(QStringLiteral("None"));
    FileLists[2 * part].clear();
    items2[part]->setVisible(polarized);
    names[2 * part + 1]->setText(QStringLiteral("None"));
    FileLists[2 * part + 1].clear();
    names[2 * part + 1]->setVisible(polarized);
  }
}

void TConfigSimulatorPage::ScatterTypeRadioBtnClick() {
  ScatterComboBox->setEnabled(ScatterSimulatedRadioBtn->isChecked());
  ScatterLoadBtn->setEnabled(ScatterMeasuredRadioBtn->isChecked());
}

void TConfigSimulatorPage::ReferenceTypeRadioBtnClick() {
  ReferenceLifeTimeEdit->setEnabled(ReferenceSimulatedRadioBtn->isChecked());
  ReferenceLoadBtn->setEnabled(ReferenceMeasuredRadioBtn->isChecked());
  // The source of the reference also decides about the Scatter tab, because a simulated reference
  // needs a scatter and a measured one does not.
  ConvolutionTypeRadioBtnClick();
}

void TConfigSimulatorPage::BGTypeRadioBtnClick() { BGLoadBtn->setEnabled(BGMeasuredRadioBtn->isChecked()); }

// ---------------------------------------------------------------- measured parts

void TConfigSimulatorPage::ScatterLoadFileBtnClick() { LoadPart(0); }
void TConfigSimulatorPage::ReferenceLoadBtnClick() { LoadPart(1); }
void TConfigSimulatorPage::BGLoadFileBtnClick() { LoadPart(2); }

// The picker opens its own connection to the dialog's measurements database and,
// on OK, writes the file names into the part's labels and the observations'
// data into the dialog's lists of those labels; Cancel leaves both as they were.
void TConfigSimulatorPage::LoadPart(int part) {
  QLabel* const labels[3][2] = {{ScatterFileName1Label, ScatterFileName2Label},
                                {ReferenceFileName1Label, ReferenceFileName2Label},
                                {BGFileName1Label, BGFileName2Label}};
  const bool polarized = PolarizationCheckBox->isChecked();
  TSimFileLoadDlgForm picker(SimulatorHooks.Owner);
  // If the measurements database cannot be set up, the error is shown and the picker does not
  // open. The part's labels and lists have not been touched at this point.
  try {
    picker.Database()->SetAliasFile(SimulatorHooks.Aliases);
    picker.SetAlias(SimulatorHooks.MeasurementsAlias());
  } catch (...) {
    ShowEscapedException(std::current_exception());
    return;
  }
  picker.SetObservationType(QString::fromLatin1(kPartNames[part]));
  picker.SetPolarized(polarized);
  QLabel* main = labels[part][0];
  // The picker writes straight into the page's label and list through this target. Both outlive
  // it, because the picker is a local object and exec returns before it is destroyed.
  picker.MainTarget = {[main](const QString& caption) { main->setText(caption); }, &FileLists[2 * part]};
  // The second target is set only for polarised data, so otherwise the hidden perpendicular label
  // and list get no target.
  if (polarized) {
    QLabel* add = labels[part][1];
    picker.AdditionalTarget = {[add](const QString& caption) { add->setText(caption); },
                               &FileLists[2 * part + 1]};
  }
  picker.exec();
}

// ---------------------------------------------------------------- external parameters

int TConfigSimulatorPage::ExtParamRowCount() const {
  // Counts parameter rows without the header. Four grid rows with one fixed row give 3; a grid
  // with no fixed row counts as empty, whatever its RowCount says. Parameter rows are therefore
  // numbered from 1 to this count.
  return ExtParamGrid->FixedRows() > 0 ? ExtParamGrid->RowCount() - ExtParamGrid->FixedRows() : 0;
}

void TConfigSimulatorPage::ExtParamGridGetEditorType(int col, int, int& kind, QStringList& items) {
  // Names can only be picked from the loaded list, while values are typed freely and tested later
  // in CheckSimulatorPage.
  if (col == 0) {
    kind = TBrillStringGrid::edComboList;
    items = ExtParamNames;
  } else {
    kind = TBrillStringGrid::edNormal;
  }
}

void TConfigSimulatorPage::LoadExtParamNames() {
  // The list is rebuilt from the start on each call. If the data set is not active it stays empty,
  // and the loop below then removes every row.
  ExtParamNames.clear();
  if (SimulatorHooks.ParameterNames->Active())
    for (SimulatorHooks.ParameterNames->First(); !SimulatorHooks.ParameterNames->Eof();
         SimulatorHooks.ParameterNames->Next())
      ExtParamNames << SimulatorHooks.ParameterNames->FieldByName(QStringLiteral("Name"))->AsString();
  // Rows whose name is gone (or was never chosen) go.
  for (int row = 1; row <= ExtParamRowCount();) {
    // The row number advances only past a row that is kept. After a removal the next row has moved
    // up into the same number and must be looked at there. The comparison with the list is
    // case-sensitive.
    const QString name = ExtParamGrid->Cells(0, row);
    if (!name.isEmpty() && ExtParamNames.contains(name)) {
      ++row;
      continue;
    }
    // The last row goes through ReviewRows(0), as in DeleteBtnClickClick, instead of RemoveRows.
    // The loop ends because the count is then 0.
    if (ExtParamRowCount() == 1)
      ExtParamGrid->ReviewRows(0);
    else
      ExtParamGrid->RemoveRows(row, 1);
  }
  if (ExtParamRowCount() > 0) {
    ExtParamGrid->AutoSizeColumn(0, 3);
    ExtParamGrid->AutoSizeColumn(1, 3);
  } else {
    ExtParamGrid->ReviewRows(0);
    DeleteBtn->setEnabled(false);
  }
}

void TConfigSimulatorPage::AddBtnClick() {
  // The new row goes to the end, and with a header in row 0 its number equals the new count: with
  // two parameters present, the third is row 3. The cursor is put on its name cell, ready for a
  // choice.
  const int rows = ExtParamRowCount() + 1;
  ExtParamGrid->ReviewRows(rows);
  ExtParamGrid->setCurrentCell(rows, 0);
  // Delete is switched on with the first row and off again wherever the list becomes empty, so
  // only this change needs handling.
  if (rows == 1) {
    ExtParamGrid->setColumnWidth(0, ExtParamGrid->width() / 2);
    DeleteBtn->setEnabled(true);
  }
}

void TConfigSimulatorPage::DeleteBtnClickClick() {
  const int rows = ExtParamRowCount();
  const int row = ExtParamGrid->Row();
  // Row 0 is the header, and the current row can also lie outside the list. In those cases there
  // is nothing to delete.
  if (rows == 0 || row < 1 || row > rows) return;
  if (rows == 1) {
    ExtParamGrid->ReviewRows(0);
    DeleteBtn->setEnabled(false);
    return;
  }
  // Column and row are read before the removal, which may change the current cell. A missing
  // column counts as the first.
  const int col = std::max(ExtParamGrid->Col(), 0);
  ExtParamGrid->RemoveRows(row, 1);
  // The cursor stays on the same number, now held by the following row, or moves to the new last
  // row. Deleting row 3 of 3 selects row 2; deleting row 1 of 3 selects the new row 1.
  ExtParamGrid->setCurrentCell(std::min(row, rows - 1), col);
}

void TConfigSimulatorPage::NewExtParBtnClick() {
  {
    // The pick list works on the same ParameterNames data set that LoadExtParamNames reads. The
    // inner block makes sure that the form is gone before the names are loaded again.
    corvina::TPNPickListForm pickList(SimulatorHooks.Owner);
    pickList.EPDBActiveGrid->SetDataSet(SimulatorHooks.ParameterNames);
    pickList.exec();
    // A name still being typed is kept when it has a text, dropped otherwise.
    const TDataSetState state = SimulatorHooks.ParameterNames->State();
    // A record still in Edit or Insert state has not been stored. It has to be posted or cancelled
    // here, before LoadExtParamNames moves through the data set.
    if (state == TDataSetState::Edit || state == TDataSetState::Insert) {
      try {
        if (SimulatorHooks.ParameterNames->FieldByName(QStringLiteral("Name"))->AsString().isEmpty())
          SimulatorHooks.ParameterNames->Cancel();
        else
          SimulatorHooks.ParameterNames->Post();
      } catch (...) {
        // A failed Post leaves the data set in its editing state, so the change is cancelled
        // before the error is shown. The name is lost, but the data set can be used again.
        SimulatorHooks.ParameterNames->Cancel();
        ShowEscapedException(std::current_exception());
      }
    }
    // Detached before the form is destroyed, so that the grid and the longer-lived data set no
    // longer refer to each other.
    pickList.EPDBActiveGrid->SetDataSet(nullptr);
  }
  // Runs whatever happened in the form, because names may have been added, renamed or removed.
  // Rows that use a vanished name are dropped there.
  LoadExtParamNames();
}

// ---------------------------------------------------------------- checking and adding

bool TConfigSimulatorPage::CheckMeasuredPart(const QStringList& list, const QString& name,
                                             const QStringList*& lastList, QString& lastName,
                                             QString& message) const {
  // Tested first, because an empty list has no channel number to compare.
  if (list.isEmpty()) {
    message = QStringLiteral("You should load a file for ") + name;
    return false;
  }
  // Each measured part is compared with the one accepted before it, and equality with the
  // neighbour is enough for all of them to agree. With a scatter of 1024 channels and a background
  // of 4096, the background is refused and the message names both.
  if (lastList && ListValue(*lastList, QStringLiteral("NumberOfChannels")) !=
                      ListValue(list, QStringLiteral("NumberOfChannels"))) {
    message = QStringLiteral("Cannot use ") + name + QStringLiteral(" and ") + lastName +
              QStringLiteral(" with different number of channels.");
    return false;
  }
  // Keeps the address of the caller's list, not a copy, so the list must stay in place until the
  // last part has been checked. The entries of FileLists do.
  lastList = &list;
  lastName = name;
  return true;
}

bool TConfigSimulatorPage::CheckSimulatorPage() {
  // Brings the tab with the fault to the front before the message, and sets the focus after it, so
  // the user lands on the control to correct. It returns false so that a check can end with
  // "return refuse(...)".
  const auto refuse = [this](QWidget* tab, const QString& message, QWidget* focus) {
    MainPageControl->setCurrentWidget(tab);
    Host().MessageBox(message.toStdString(), Host().ApplicationTitle(), mkWarning, true);
    focus->setFocus(Qt::OtherFocusReason);
    return false;
  };
  // For the parameter grid the faulty cell is made current as well; the column is 0 for a name and
  // 1 for a value.
  const auto refuseAtRow = [this, &refuse](int row, int col, const QString& message) {
    MainPageControl->setCurrentWidget(SampleTabSheet);
    ExtParamGrid->setCurrentCell(row, col);
    return refuse(SampleTabSheet, message, ExtParamGrid);
  };

  // The tests stop at the first fault and run in the order of the tabs. An index below 0, meaning
  // no selection at all, is refused like "None".
  if (SampleModelComboBox->currentText() == QLatin1String("None") || SampleModelComboBox->currentIndex() < 0)
    return refuse(SampleTabSheet, QStringLiteral("You should select sample model"), SampleModelComboBox);
  const int rows = ExtParamRowCount();
  for (int i = 1; i <= rows; ++i)
    if (ExtParamGrid->Cells(0, i).isEmpty())
      return refuseAtRow(i, 0, QStringLiteral("You should select any name for expernal parameter %1").arg(i));
  // Each name is compared with the ones above it, ignoring case, so "Temp" and "temp" clash. If
  // rows 1 and 3 are equal, the message names 1 and 3 and the cursor goes to row 3, the later one.
  // Empty names were refused before, so two blanks cannot be reported as duplicates.
  for (int i = 2; i <= rows; ++i)
    for (int j = 1; j < i; ++j)
      if (ExtParamGrid->Cells(0, i).compare(ExtParamGrid->Cells(0, j), Qt::CaseInsensitive) == 0)
        return refuseAtRow(i, 0,
                           QStringLiteral("External parameters %1 and %2 have the same names.\nThe names of "
                                          "external parameters must be unique within one data set.")
                               .arg(j)
                               .arg(i));
  for (int i = 1; i <= rows; ++i) {
    double value = 0;
    if (!TryStrToFloat(ExtParamGrid->Cells(1, i).toStdString(), value))
      return refuseAtRow(i, 1,
                         QStringLiteral("The value of the external parameter \"") +
                             ExtParamGrid->Cells(0, i) + QStringLiteral("\" must be a number."));
  }
  // The life time matters only while its tab is visible and the reference is simulated; a text
  // left in the field otherwise does not block the page. SimulatedReferenceLifeTime reads the
  // field under the same conditions.
  if (MainPageControl->isTabVisible(2) && ReferenceSimulatedRadioBtn->isChecked()) {
    double value = 0;
    if (!TryStrToFloat(ReferenceLifeTimeEdit->text().toStdString(), value))
      return refuse(ReferenceTabSheet, QStringLiteral("You should enter a number for reference life-time"),
                    ReferenceLifeTimeEdit);
  }
  // Only the first file of each part counts: the picker keeps the two files
  // of a polarised part alike.
  const struct {
    // Gathers the controls of each part so that one loop can check them. The entries must keep the
    // order of kPartNames, because the loop uses one index for both and for FileLists.
    int tab;
    QRadioButton* measured;
    QWidget* sheet;
    QPushButton* load;
  } parts[] = {{1, ScatterMeasuredRadioBtn, ScatterTabSheet, ScatterLoadBtn},
               {2, ReferenceMeasuredRadioBtn, ReferenceTabSheet, ReferenceLoadBtn},
               {3, BGMeasuredRadioBtn, BGTabSheet, BGLoadBtn}};
  // Null until the first measured part has passed, so that part is not compared with anything.
  const QStringList* lastList = nullptr;
  QString lastName;
  for (int part = 0; part < 3; ++part) {
    // A part that is hidden or simulated is skipped. It neither needs a file nor takes part in the
    // channel comparison, even if a list from an earlier Load is still there.
    if (!MainPageControl->isTabVisible(parts[part].tab) || !parts[part].measured->isChecked()) continue;
    QString message;
    if (!CheckMeasuredPart(FileLists[2 * part], QString::fromLatin1(kPartNames[part]), lastList, lastName,
                           message))
      return refuse(parts[part].sheet, message, parts[part].load);
  }
  return true;
}

// ---------------------------------------------------------------- the simulated node

namespace {

// The measured part's index (0 scatter, 1 reference, 2 background) whose list
// gives the data set's time base, -1 when no part is measured.
int TimeBasePart(const QTabWidget* tabs, const QRadioButton* const measured[3]) {
  // Scatter goes before reference and reference before background. With a measured reference and a
  // measured background the result is 1, and the reference sets the time base.
  for (int part = 0; part < 3; ++part)
    if (tabs->isTabVisible(part + 1) && measured[part]->isChecked()) return part;
  return -1;
}

}  // namespace

int TConfigSimulatorPage::SimulatedChannelsCount() const {
  const QRadioButton* const measured[] = {ScatterMeasuredRadioBtn, ReferenceMeasuredRadioBtn,
                                          BGMeasuredRadioBtn};
  const int part = TimeBasePart(MainPageControl, measured);
  // With nothing measured, the data set gets 1024 channels here and a step of 0.005 in
  // SimulatedTimeStep. Both methods ask TimeBasePart, so the channel count and the step come from
  // the same part.
  if (part < 0) return 1024;
  return StrToInt(ListValue(FileLists[2 * part], QStringLiteral("NumberOfChannels")).toStdString());
}

double TConfigSimulatorPage::SimulatedTimeStep() const {
  const QRadioButton* const measured[] = {ScatterMeasuredRadioBtn, ReferenceMeasuredRadioBtn,
                                          BGMeasuredRadioBtn};
  const int part = TimeBasePart(MainPageControl, measured);
  if (part < 0) return 0.005;
  // The lists hold the database's texts, written with ".".
  return StrWithPointToFloat(ListValue(FileLists[2 * part], QStringLiteral("TimeStep")).toStdString());
}

double TConfigSimulatorPage::SimulatedReferenceLifeTime() const {
  // The node always carries a life time, so a fixed value stands in when the Reference tab is
  // hidden.
  if (!MainPageControl->isTabVisible(2)) return 0.01;
  // The two sources are written differently: the list holds database text with ".", which needs
  // the point version, while the field holds what the user typed, the same text that
  // CheckSimulatorPage tested. FileLists[2] is the main list of the reference.
  if (ReferenceMeasuredRadioBtn->isChecked())
    return StrWithPointToFloat(ListValue(FileLists[2], QStringLiteral("ReferenceLifeTime")).toStdString());
  return StrToFloat(ReferenceLifeTimeEdit->text().toStdString());
}

TDBInfoNode* TConfigSimulatorPage::CreateSimulatedDataSetNode(int row) {
  // Held by a unique_ptr because reading a measured curve below can throw; the unfinished node is
  // then freed. The page should have passed CheckSimulatorPage, since the texts are converted here
  // without a message of their own.
  auto node = std::make_unique<TDBInfoNode>();
  // Children are found by position, so the order of the Add calls counts. Below source they are 0
  // sample model, 1 scatter, 2 reference, 3 background and 4 noise; the sixth is created but gets
  // no field here.
  TDBInfoNode* source = node->Add();
  TDBInfoNode* external = node->Add();
  for (int i = 0; i < 6; ++i) source->Add();
  const bool polarized = PolarizationCheckBox->isChecked();
  const bool convolution = ConvolutionCheckBox->isChecked();
  const int channels = SimulatedChannelsCount();

  node->AddField("DbId", "0");
  // Rows count from 1 and the hook's index from 0, so row 1 asks for name 0.
  node->AddField("Name", SimulatorHooks.DataSetName(row - 1));
  node->AddField("Type", "1");
  node->AddField("IsMultiexcitation", Flag(MECheckBox->isChecked()));
  node->AddField("Polarization", Flag(polarized));
  node->AddField("Convolution", Flag(convolution));
  node->AddField("Background", Flag(BGCheckBox->isChecked()));
  node->AddField("TotalNumberOfChannels", std::to_string(channels));
  node->AddField("TimeStep", FloatToStrWithPoint(SimulatedTimeStep()));
  node->AddField("IsReference", Flag(ReferenceRadioBtn->isChecked()));
  node->AddField("ReferenceLifeTime", FloatToStrWithPoint(SimulatedReferenceLifeTime()));
  // The page has no controls for these values, so every simulated data set gets the same ones: 1
  // for the four factors, 0 for the shifts, dark noise, backgrounds and contributions.
  for (const char* key : {"SampleGFactor", "ScatterGFactor", "BMainFactor", "BAddFactor"})
    node->AddField(key, "1");
  for (const char* key : {"MainShift", "AddShift", "MainDarkNoise", "AddDarkNoise", "MainTUBackground",
                          "AddTUBackground", "MainIRFContribution", "AddIRFContribution"})
    node->AddField(key, "0");

  for (int i = 1; i <= ExtParamRowCount(); ++i)
    external->Fields.push_back(
        (ExtParamGrid->Cells(0, i) + QLatin1Char('=') + ExtParamGrid->Cells(1, i)).toStdString());
  // Added after the user's parameters, and present even when there are none.
  external->Fields.push_back("OrderNumber=0");

  // A measured part's curves come from the picked observations' memos, which
  // old databases hold with ","; nodes hold "." only.
  QLabel* const fileLabels[] = {ScatterFileName1Label,   ScatterFileName2Label, ReferenceFileName1Label,
                                ReferenceFileName2Label, BGFileName1Label,      BGFileName2Label};
  // Takes an index into FileLists, not a part number: 0 and 1 are the scatter curves, 2 and 3 the
  // reference, 4 and 5 the background. fileLabels has the same order, so an unreadable memo is
  // reported with its observation id and file name before the error reaches the caller.
  const auto curve = [this, &fileLabels](int list) {
    const QString id = ListValue(FileLists[list], QStringLiteral("Id"));
    try {
      return CurveMemoWithPoint(ListValue(FileLists[list], QStringLiteral("File")).toStdString());
    } catch (const std::exception& e) {
      throw std::runtime_error("The curve of observation " + id.toStdString() + " (\"" +
                               fileLabels[list]->text().toStdString() + "\") cannot be read: " + e.what());
    }
  };
  // Takes a part number and works out its two lists itself: the background, part 2, reads list 4
  // and, when polarised, list 5 as well. Only the scatter gets the standoff and pulse fields.
  const auto measuredLines = [&](TDBInfoNode* part, int index, bool scatter) {
    part->AddField("Type", "Measured");
    part->AddField("MainID", ListValue(FileLists[2 * index], QStringLiteral("Id")).toStdString());
    part->AddField("MainData", curve(2 * index));
    if (scatter) {
      part->AddField("PercentStandoff", "0");
      part->AddField("PulsesCount", "1");
    }
    if (polarized) {
      part->AddField("AddID", ListValue(FileLists[2 * index + 1], QStringLiteral("Id")).toStdString());
      part->AddField("AddData", curve(2 * index + 1));
    }
  };

  source->SubNode(0)->AddField("Type", SampleModelComboBox->currentText().toStdString());
  TDBInfoNode* scatter = source->SubNode(1);
  // The scatter is filled in for a simulated reference too, because the Scatter tab is visible in
  // that case. With a measured reference the tab is hidden and the type becomes "None".
  if (!convolution || !MainPageControl->isTabVisible(1))
    scatter->AddField("Type", "None");
  else if (ScatterSimulatedRadioBtn->isChecked())
    scatter->AddField("Type", ScatterComboBox->currentText().toStdString());
  else
    measuredLines(scatter, 0, true);
  TDBInfoNode* reference = source->SubNode(2);
  if (!convolution || !MainPageControl->isTabVisible(2))
    reference->AddField("Type", "None");
  else if (ReferenceSimulatedRadioBtn->isChecked())
    reference->AddField("Type", "Simulated");
  else
    measuredLines(reference, 1, false);
  TDBInfoNode* background = source->SubNode(3);
  // The background does not depend on the convolution, so its tab alone decides.
  if (!MainPageControl->isTabVisible(3))
    background->AddField("Type", "None");
  else if (BGSimulatedRadioBtn->isChecked())
    background->AddField("Type", "Simulated");
  else
    measuredLines(background, 2, false);
  source->SubNode(4)->AddField("Type", NoiseCheckBox->isChecked() ? "Poissonian" : "None");

  // A data set that has not been analysed has no result curves, but their fields are created with
  // empty text. The total ones are always there; the parallel, perpendicular and anisotropy ones
  // come only with polarised data.
  for (const char* key : {"ThTotal", "RTotal", "CTotal"}) node->AddField(key, "");
  if (polarized)
    for (const char* key : {"ThParallel", "RParallel", "CParallel", "ThPerpendicular", "RPerpendicular",
                            "CPerpendicular", "ThAnisotropy", "RAnisotropy", "CAnisotropy"})
      node->AddField(key, "");
  node->AddField("Binning", "1");
  node->AddField("StartChannelForAnalysis", "0");
  // Channels count from 0 and the end is included, so 1024 channels give 1023 and the whole curve
  // is selected for analysis.
  node->AddField("EndChannelForAnalysis", std::to_string(channels - 1));
  node->AddField("ConvolutionStartChannel", "0");
  node->AddField("CriterionStartChannel", "0");
  // The caller takes ownership of the finished node and has to delete it or pass it on.
  return node.release();
}

}  // namespace nv
