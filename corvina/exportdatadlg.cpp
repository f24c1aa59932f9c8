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
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "corvina/anisotropyview.h"
#include "corvina/textexport.h"
#include "engine/anisotropy.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/datasource.h"
#include "framework/fqcriterion.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/files.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

constexpr const char* kEnd = "\r\n";
constexpr const char* kIndent = "  ";

std::string Value(double x) { return FloatToStrWithPoint(x); }

const char* Bool(bool b) { return b ? "true" : "false"; }

QCheckBox* Box(QWidget* parent, const char* name, const char* caption, int help) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setProperty("HelpContext", help);
  return box;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int help) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  if (help) b->setProperty("HelpContext", help);
  return b;
}

QGroupBox* Group(QWidget* parent, const char* name, const char* caption, int help) {
  auto* g = new QGroupBox(caption, parent);
  g->setObjectName(name);
  if (help) g->setProperty("HelpContext", help);
  return g;
}

void SetAllItems(QListWidget* list, bool checked) {
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool ItemChecked(const QListWidget* list, int i) {
  return i < list->count() && list->item(i)->checkState() == Qt::Checked;
}

// "Check all" while some item is unchecked, "Clear all" while some is checked.
void ListButtons(const QListWidget* list, QPushButton* checkAll, QPushButton* clearAll) {
  bool anyChecked = false, anyUnchecked = false;
  for (int i = 0; i < list->count(); ++i) (ItemChecked(list, i) ? anyChecked : anyUnchecked) = true;
  checkAll->setEnabled(anyUnchecked);
  clearAll->setEnabled(anyChecked);
}

void Enable(QCheckBox* box, bool on) {
  box->setEnabled(on);
  if (!on) box->setChecked(false);
}

// The data source is present and up to date.
bool SourceCurrent(const TFluorDataSet* set) { return set->Source != nullptr && !set->Source->Modified; }

bool ModelCurrent(const TFluorDataSet* set) { return set->Model != nullptr && !set->Model->Modified; }

}  // namespace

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
  FileNameEdit->setText(
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("results.txt"));
  BrowseBtn = Button(FileNameGroupBox, "BrowseBtn", "&Browse", 5206);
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
  SaveProgressBar->setRange(0, 100);
  SaveProgressBar->setValue(0);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {ExportBtn, OKBtn, HelpBtn}) buttons->addWidget(b);
  auto* top = new QHBoxLayout;
  top->addWidget(GlobalCriterionCheckBox);
  top->addWidget(ParametersGroupsGroupBox, 1);
  auto* main = new QVBoxLayout(this);
  main->addWidget(FileNameGroupBox);
  main->addLayout(top);
  main->addWidget(DataSetsGroupBox, 1);
  main->addWidget(AnisotropyGroupBox);
  main->addLayout(buttons);
  main->addWidget(SaveProgressBar);

  connect(BrowseBtn, &QPushButton::clicked, this, &TExportDataDlg::BrowseBtnClick);
  connect(ExportBtn, &QPushButton::clicked, this, &TExportDataDlg::ExportBtnClick);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(HelpBtn, &QPushButton::clicked, this, &TExportDataDlg::HelpBtnClick);
  connect(ParametersGroupCheckBox, &QCheckBox::clicked, this, &TExportDataDlg::ParametersGroupCheckBoxClick);
  connect(DSListBox, &QListWidget::itemChanged, this, &TExportDataDlg::DSListBoxClickCheck);
  connect(CriterionsListBox, &QListWidget::itemChanged, this, &TExportDataDlg::CriterionsListBoxClickCheck);
  for (QCheckBox* b : ArrayBoxes()) connect(b, &QCheckBox::clicked, this, &TExportDataDlg::TimeCheckBoxClick);
  connect(CheckAllDSBtn, &QPushButton::clicked, this, &TExportDataDlg::CheckAllDSBtnClick);
  connect(ClearAllDSBtn, &QPushButton::clicked, this, &TExportDataDlg::ClearAllDSBtnClick);
  connect(CheckAllCriteriaBtn, &QPushButton::clicked, this, &TExportDataDlg::CheckAllCriteriaBtnClick);
  connect(ClearAllCriteriaBtn, &QPushButton::clicked, this, &TExportDataDlg::ClearAllCriteriaBtnClick);
  connect(CheckAllArraysBtn, &QPushButton::clicked, this, &TExportDataDlg::CheckAllArraysBtnClick);
  connect(ClearAllArraysBtn, &QPushButton::clicked, this, &TExportDataDlg::ClearAllArraysBtnClick);
}

TExportDataDlg::~TExportDataDlg() = default;

std::vector<QCheckBox*> TExportDataDlg::ArrayBoxes() const {
  return {TimeCheckBox,        ScatRefCheckBox,       BackgroundCheckBox,      ExperimentalCheckBox,
          TheoreticalCheckBox, ResidualsCheckBox,     AutocorrelationCheckBox, TotalCheckBox,
          ParallelCheckBox,    PerpendicularCheckBox, AnisotropyCheckBox};
}

void TExportDataDlg::SetExperiment(TExperiment* experiment) {
  Experiment = experiment;
  const QSignalBlocker b1(DSListBox), b2(CriterionsListBox);
  DSListBox->clear();
  CriterionsListBox->clear();
  if (experiment) {
    for (int i = 0; i < experiment->DataSetsCount(); ++i) {
      auto* item = new QListWidgetItem(QString::fromStdString(experiment->GetDataSet(i)->Name), DSListBox);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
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
    FillAnisotropyPairLists(experiment, DataSet1ComboBox, DataSet2ComboBox, PairCandidates);
  } else {
    DataSet1ComboBox->clear();
    DataSet2ComboBox->clear();
    PairCandidates.clear();
  }
}

void TExportDataDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  UpdateControls();
}

void TExportDataDlg::UpdateControls() {
  bool polarized = false, scatter = false, background = false, source = false, model = false;
  const int count = DSListBox->count();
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
  ParametersGroupCheckBox->setChecked(false);
  ParametersGroupCheckBox->setEnabled(Experiment && Experiment->ParametersGroups.Count() > 0);
  Enable(GlobalCriterionCheckBox, Experiment && Experiment->Criterion && !Experiment->Criterion->Modified);
  ParametersGroupCheckBoxClick();
  DSListBoxClickCheck();
  CriterionsListBoxClickCheck();
  TimeCheckBoxClick();
}

void TExportDataDlg::ParametersGroupCheckBoxClick() {
  const bool on = ParametersGroupCheckBox->isChecked();
  Enable(DSGroupValuesCheckBox, on);
  Enable(DSGroupParametersCheckBox, on);
}

void TExportDataDlg::DSListBoxClickCheck() { ListButtons(DSListBox, CheckAllDSBtn, ClearAllDSBtn); }

void TExportDataDlg::CriterionsListBoxClickCheck() {
  ListButtons(CriterionsListBox, CheckAllCriteriaBtn, ClearAllCriteriaBtn);
}

void TExportDataDlg::TimeCheckBoxClick() {
  bool anyChecked = false, anyUnchecked = false;
  for (QCheckBox* b : ArrayBoxes())
    if (b->isEnabled()) (b->isChecked() ? anyChecked : anyUnchecked) = true;
  CheckAllArraysBtn->setEnabled(anyUnchecked);
  ClearAllArraysBtn->setEnabled(anyChecked);
}

void TExportDataDlg::CheckAllDSBtnClick() {
  SetAllItems(DSListBox, true);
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

void TExportDataDlg::CheckAllArraysBtnClick() {
  for (QCheckBox* b : ArrayBoxes()) b->setChecked(b->isEnabled());
  CheckAllArraysBtn->setEnabled(false);
  ClearAllArraysBtn->setEnabled(true);
}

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

void TExportDataDlg::BrowseBtnClick() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({"Data files (*.txt)", "All files(*.*) (*)"});
  dialog.selectFile(FileNameEdit->text());
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    FileNameEdit->setText(dialog.selectedFiles().first());
}

void TExportDataDlg::Put(const std::string& text) { *File << text; }

void TExportDataDlg::ExportBtnClick() {
  if (!Experiment) {
    Host().MessageBox("No data available!", "", mkError, true);
    return;
  }
  SaveProgressBar->setMaximum(DSListBox->count() + 1);
  SaveProgressBar->setValue(0);
  if (Anisotropy2CheckBox->isChecked() &&
      !CheckAnisotropyPair(DataSet1ComboBox->currentIndex(), DataSet2ComboBox->currentIndex(),
                           PairCandidates))
    return;
  const QString path = FileNameEdit->text();
  const std::string name = path.toStdString();
  if (QFileInfo::exists(path)) {
    TBoxRequest ask;
    ask.text = name + " already exists.\nDo you want to replace it?";
    ask.caption = windowTitle().toStdString();
    ask.icon = TBoxIcon::kWarning;
    ask.buttons = bbYes | bbNo;
    ask.defaultButton = mrYes;
    ask.beep = TBoxBeep::kIcon;
    if (Host().ShowBox(ask) != mrYes) return;
  }
  WriteExportTextFile(
      path, "Cannot open the file: \" " + name + " \"!", true,
      [this](WFile& file) {
        File = &file;
        struct Finish {
          TExportDataDlg* dlg;
          ~Finish() {
            dlg->File = nullptr;
            dlg->SaveProgressBar->setValue(0);
          }
        } finish{this};
        WriteSections();
      },
      [this] { FileNameEdit->setFocus(); });
}

void TExportDataDlg::WriteSections() {
  if (GlobalCriterionCheckBox->isChecked()) WriteGlobalCriterion(true, Experiment->AnalysisType == 2);
  if (ParametersGroupCheckBox->isChecked())
    WriteParameterGroups(true, DSGroupValuesCheckBox->isChecked(), DSGroupParametersCheckBox->isChecked());
  if (Anisotropy2CheckBox->isChecked()) WriteAnisotropyPair();
  SaveProgressBar->setValue(1);
  if (AnyDataSetChecked()) {
    Put(std::string("Data Sets:") + kEnd + kEnd);
    for (int i = 0; i < DSListBox->count(); ++i) {
      if (ItemChecked(DSListBox, i) && i < Experiment->DataSetsCount())
        WriteDataSet(Experiment->GetDataSet(i));
      SaveProgressBar->setValue(SaveProgressBar->value() + 1);
    }
  }
}

void TExportDataDlg::WriteGlobalCriterion(bool /*values*/, bool anisotropy) {
  TBaseCriterion* c = Experiment->Criterion;
  if (!c) return;
  Put(c->GetType() + " criterion ");
  if (!anisotropy) {
    Put("value: " + Value(c->TotalValue) + kEnd);
  } else {
    Put(std::string("values:") + kEnd);
    Put(kIndent + std::string("Total: ") + Value(c->TotalValue) + kEnd);
    Put(kIndent + std::string("Perpendicular: ") + Value(c->PerpendicularValue) + kEnd);
    Put(kIndent + std::string("Parallel: ") + Value(c->ParallelValue) + kEnd);
  }
  Put(kEnd);
}

std::string TExportDataDlg::ModelCaptionOfParameter(TParameterBase* parameter) const {
  for (int i = 0; i < Experiment->Models.Count(); ++i) {
    TTheoreticalModel* m = Experiment->GetModel(i);
    if (m->ContainsParameter(parameter)) return m->Name + "(" + m->GetType() + ")";
  }
  return {};
}

void TExportDataDlg::WriteParameterGroups(bool /*names*/, bool values, bool included) {
  const bool ci = values && Experiment->CIAnalysis;
  Put(std::string("Parameters groups:") + kEnd + kEnd);
  std::string heading = "Name:";
  if (values) heading += "\tValue:\tMinimum:\tMaximum:\tFixed:";
  if (ci) heading += "\tCI Analysis:\tCI Left:\tCI Right:";
  if (included) heading += "\tInclude parameter:\tModel:";
  Put(heading + kEnd);
  const std::string lead(1 + (values ? 4 : 0) + (ci ? 3 : 0), '\t');
  for (int g = 0; g < Experiment->ParametersGroups.Count(); ++g) {
    TParametersGroup* group = Experiment->GetGroup(g);
    std::string line = group->Name;
    if (values)
      line += "\t" + Value(group->Value) + "\t" + Value(group->LeftMargin) + "\t" +
              Value(group->RightMargin) + "\t" + Bool(group->Fixed);
    if (ci)
      line += "\t" + std::string(Bool(group->NeedsCIAnalysis)) + "\t" + group->LeftDeviation + "\t" +
              group->RightDeviation;
    if (included) {
      if (group->Members.Count() == 0) {
        line += "\tNo";
      } else {
        for (int m = 0; m < group->Members.Count(); ++m) {
          TParameter* p = group->Parameter(m);
          const std::string member = p->Name + "\t" + ModelCaptionOfParameter(p);
          if (m == 0) {
            line += "\t" + member;
          } else {
            Put(line + kEnd);
            line = lead + member;
          }
        }
      }
    }
    Put(line + kEnd);
  }
  Put(kEnd);
}

void TExportDataDlg::WriteAnisotropyPair() {
  Put("Anisotropy is built on the \"" + DataSet1ComboBox->currentText().toStdString() + "\" and \"" +
      DataSet2ComboBox->currentText().toStdString() + "\" datasets" + kEnd);
  const bool time = TimeCheckBox->isChecked(), experimental = ExperimentalCheckBox->isChecked();
  if (!time && !experimental && !TheoreticalCheckBox->isChecked() && !ResidualsCheckBox->isChecked() &&
      !AutocorrelationCheckBox->isChecked()) {
    Put(std::string("No data were selected for export!") + kEnd);
  } else {
    const TAnisotropyCurves curves = BuildAnisotropy(Experiment, DataSet1ComboBox->currentIndex(),
                                                     DataSet2ComboBox->currentIndex(), PairCandidates);
    Put("Sample G-Factor: " + curves.Label + kEnd);
    std::vector<const std::vector<double>*> columns;
    std::string heading = time ? "Time:" : "";
    const auto add = [&](bool on, const std::vector<double>& y, const char* caption) {
      if (!on || static_cast<int>(y.size()) < curves.Count) return;
      heading += std::string("\t") + caption;
      columns.push_back(&y);
    };
    add(experimental, curves.Experimental, "Experiment (anisotropy):");
    add(TheoreticalCheckBox->isChecked(), curves.Theoretical, "Theory (anisotropy):");
    add(ResidualsCheckBox->isChecked(), curves.Residuals, "Residuals (anisotropy):");
    add(AutocorrelationCheckBox->isChecked(), curves.Autocorrelation, "Autocorrelation (anisotropy):");
    Put(heading + kEnd + kEnd);
    for (int i = 0; i < curves.Count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      std::string row = time ? ExportNumber(curves.Time[k]) : "";
      for (const std::vector<double>* y : columns) row += "\t" + ExportNumber((*y)[k]);
      Put(row + kEnd);
    }
  }
  Put(kEnd);
}

void TExportDataDlg::WriteDataSet(TFluorDataSet* set) {
  if (set->Model)
    Put("Data Set \"" + set->Name + "\" (Model: \"" + set->Model->Name + "\"):" + kEnd + kEnd);
  else
    Put("Data Set \"" + set->Name + "\":" + kEnd + kEnd);
  if (DSParametersCheckBox->isChecked()) WriteDataSetParameters(set);
  if (ItemChecked(CriterionsListBox, 0)) WriteTargetCriterionValues(set);
  WriteCurves(set);
}

void TExportDataDlg::WriteDataSetParameters(TFluorDataSet* set) {
  Put("Related free parameters:");
  TTheoreticalModel* model = set->Model;
  if (!model) {
    Put(std::string(" No") + kEnd + kEnd);
    return;
  }
  const bool ci = Experiment->CIAnalysis;
  Put(std::string(kEnd) + kEnd +
      "Name:\tValue:\tMinimum:\tMaximum:\tFixed:" + (ci ? "\tCI Analysis:\tCI Left:\tCI Right:" : "") + kEnd);
  bool any = false;
  const auto line = [&](TParameter* p) {
    std::string text = p->Name + "\t" + Value(p->Value) + "\t" + Value(p->LeftMargin) + "\t" +
                       Value(p->RightMargin) + "\t" + Bool(p->Fixed);
    if (ci)
      text +=
          "\t" + std::string(Bool(p->NeedsCIAnalysis)) + "\t" + p->LeftDeviation + "\t" + p->RightDeviation;
    Put(text + kEnd);
    any = true;
  };
  if (model->FluorPart)
    for (int i = 0; i < model->GetFluorParametersCount(); ++i) line(model->GetFluorParameter(i));
  if (model->AnisPart && model->AnisotropyAnalysis)
    for (int i = 0; i < model->GetAnisParametersCount(); ++i) line(model->GetAnisParameter(i));
  if (!any) Put(std::string("No parameters") + kEnd);
  Put(kEnd);
}

void TExportDataDlg::WriteTargetCriterionValues(TFluorDataSet* set) {
  TBaseCriterion* c = Experiment->Criterion;
  const std::vector<std::string>* lines = c ? c->ValueLinesOfDataSet(set) : nullptr;
  // Without values (no analysis run yet) the part is left out.
  if (!lines || lines->empty()) return;
  const auto pair = [](const std::string& line) {
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(0, eq) + ": " + line.substr(eq + 1);
  };
  if (Experiment->AnalysisType != 2) {
    Put("Target criterion value: " + pair((*lines)[0]) + kEnd);
  } else {
    Put(std::string("Target criterion values: ") + kEnd);
    for (std::size_t i = 0; i < 3 && i < lines->size(); ++i) Put(kIndent + pair((*lines)[i]) + kEnd);
  }
  Put(kEnd);
}

void TExportDataDlg::WriteCurves(TFluorDataSet* set) {
  struct Column {
    const char* heading;
    const double* data;
    bool measured;
  };
  std::vector<Column> columns;
  const bool polarized = set->Polarization;
  const bool source = SourceCurrent(set);
  const bool model = ModelCurrent(set);
  const bool exp = ExperimentalCheckBox->isChecked() && source;
  const bool th = TheoreticalCheckBox->isChecked() && model;
  const bool res = ResidualsCheckBox->isChecked() && model;
  const bool cor = AutocorrelationCheckBox->isChecked() && model;
  const bool scat = ScatRefCheckBox->isChecked() && set->Convolution;
  const bool back = BackgroundCheckBox->isChecked() && set->Background;
  const auto add = [&columns](bool on, const char* heading, const double* data, bool measured) {
    if (on && data) columns.push_back({heading, data, measured});
  };
  const bool total = !polarized || TotalCheckBox->isChecked();
  add(scat && (!polarized || TotalCheckBox->isChecked()),
      "Scatter/Reference (total):", set->InstrumentalTotal, true);
  add(back && !polarized, "Background (total):", set->BackgroundMain, true);
  add(exp && total, "Experiment (total):", set->CompoundTotal, true);
  add(th && total, "Theory (total):", set->TheoryTotal, false);
  add(res && total, "Residuals (total):", set->ResidualsTotal, false);
  add(cor && total, "Autocorrelation (total):", set->CorrelationTotal, false);
  const bool par = polarized && ParallelCheckBox->isChecked();
  add(scat && par, "Scatter/Reference (Parallel):", set->InstrumentalMain, true);
  add(back && par, "Background (Parallel):", set->BackgroundMain, true);
  add(exp && par, "Experiment (Parallel):", set->CompoundMain, true);
  add(th && par, "Theory (Parallel):", set->TheoryParallel, false);
  add(res && par, "Residuals (Parallel):", set->ResidualsParallel, false);
  add(cor && par, "Autocorrelation (Parallel):", set->CorrelationParallel, false);
  const bool per = polarized && PerpendicularCheckBox->isChecked();
  add(scat && per, "Scatter/Reference (Perpendicular):", set->InstrumentalAdd, true);
  add(back && per, "Background (Perpendicular):", set->BackgroundAdd, true);
  add(exp && per, "Experiment (Perpendicular):", set->CompoundAdd, true);
  add(th && per, "Theory (Perpendicular):", set->TheoryPerpendicular, false);
  add(res && per, "Residuals (Perpendicular):", set->ResidualsPerpendicular, false);
  add(cor && per, "Autocorrelation (Perpendicular):", set->CorrelationPerpendicular, false);
  const bool ani = polarized && AnisotropyCheckBox->isChecked();
  add(exp && ani, "Experiment (Anisotropy):", set->CompoundAnisotropy, true);
  add(th && ani, "Theory (Anisotropy):", set->TheoryAnisotropy, false);
  add(res && ani, "Residuals (Anisotropy):", set->ResidualsAnisotropy, false);
  add(cor && ani, "Autocorrelation (Anisotropy):", set->CorrelationAnisotropy, false);
  const bool time = TimeCheckBox->isChecked();
  if (columns.empty() && !time) return;

  Put(std::string("Graphical data:") + kEnd + kEnd);
  std::string heading = time ? "Time:\t" : "";
  for (const Column& c : columns) heading += std::string(c.heading) + "\t";
  Put(heading + kEnd);
  const int first = set->StartChannelForAnalysis;
  const int count = std::min(set->AnalysisPointsCount, set->PointsCount() - first);
  const double step = set->GetPointTimeStep();
  double t = first * step;
  for (int k = 0; k < count; ++k) {
    std::string row = time ? ExportNumber(t) + "\t" : "";
    for (const Column& c : columns) row += ExportNumber(c.data[c.measured ? first + k : k]) + "\t";
    Put(row + kEnd);
    t += step;
  }
  Put(kEnd);
}

}  // namespace nv
