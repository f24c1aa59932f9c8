#include "engine/experim.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <stdexcept>

#include "framework/dataset.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "framework/criterion.h"
#include "framework/dbinfonode.h"
#include "framework/fqcriterion.h"
#include "framework/infodescriptor.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/storednodes.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "syslib/scopeguard.h"

namespace nv {

int (*TExperiment::ConfigDialogHook)(TExperiment* experiment) = nullptr;

void TModelLinks::Invalidate() {
  if (passing_) return;
  passing_ = true;
  const auto done = OnScopeExit([this] { passing_ = false; });
  for (int i = 0; i < Dependants.Count(); ++i) Dependants[i]->Invalidate();
}

void TModelLinks::Update() {
  if (passing_) return;
  passing_ = true;
  const auto done = OnScopeExit([this] { passing_ = false; });
  for (int i = 0; i < Dependencies.Count(); ++i) Dependencies[i]->Update();
}

namespace {

const char* const kFluorescence = "Fluorescence";
const char* const kAnisotropy = "Anisotropy";
const char* const kStandardErrors = "Standard Errors";
const char* const kExhaustiveSearch = "Exhaustive Search";
const char* const kChiSquare = "Quadra";
const char* const kOrderNumber = "OrderNumber";
constexpr int kModalCancel = 2;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Flag(bool on) { return on ? "True" : "False"; }

void ZeroArray(double* values, int n) {
  if (values == nullptr) return;
  for (int i = 0; i < n; ++i) values[i] = 0.0;
}

// Empties the optimisation list when the run leaves, however it leaves, so that
// no list outlives the run with pointers into models that may go afterwards.
class TOptimizationListScope {
 public:
  explicit TOptimizationListScope(TTypifiedList<TParameterBase>& list) : list_(list) {}
  ~TOptimizationListScope() { list_.Clear(); }
  TOptimizationListScope(const TOptimizationListScope&) = delete;
  TOptimizationListScope& operator=(const TOptimizationListScope&) = delete;

 private:
  TTypifiedList<TParameterBase>& list_;
};

// The loader that made the plug-in objects; it outlives every experiment.
TDllLoader& Loader() {
  TDllLoader* loader = ProgramLoader();
  assert(loader != nullptr && "plug-in objects exist only while the program loader does");
  return *loader;
}

}  // namespace

// ---------------------------------------------------------------- construction

TExperiment::TExperiment() {
  if (!SimulatedSourceHooks.Create) InstallSimulatedSourceHooks();
  Name = "New Experiment";
  if (TDllLoader* loader = ProgramLoader(); loader != nullptr && !loader->CriterionsLoader().Names().empty())
    SetCriterion(loader->GetCriterionName(0));

  auto* configuration = new TAnsiStringProperty();
  configuration->SetName("Configuration");
  configuration->BindVariable(&ConfigurationText);
  configuration->ChangesStructure = true;
  configuration->EditorKind = 3;
  configuration->SetRunAdvancedEditorFunction([this] { return ExecuteConfigDlg(); });
  Properties.Add(configuration);

  auto* analysisType = new TAnsiStringProperty();
  analysisType->SetName("Analysis type");
  analysisType->BindFunctions([this](std::string t) { SetAnalysisTypeText(std::move(t)); },
                              [this] { return GetAnalysisTypeText(); });
  analysisType->ChangesStructure = true;
  analysisType->EditorKind = 2;
  analysisType->Values = {kFluorescence, kAnisotropy};
  Properties.Add(analysisType);

  auto* probability = new TDoubleProperty();
  probability->SetName("CI Probability");
  probability->BindFunctions([this](double p) { SetCIProbability(p); },
                             [this] { return GetCIProbability(); });
  probability->SetMinValue(0.0);
  probability->SetMaxValue(1.0);
  probability->OnChange = [this] { Invalidate(); };
  Properties.Add(probability);

  auto* ciType = new TAnsiStringProperty();
  ciType->SetName("CI Analysis type");
  ciType->BindFunctions([this](std::string t) { SetCIAnalysisTypeText(std::move(t)); },
                        [this] { return GetCIAnalysisTypeText(); });
  ciType->ChangesStructure = true;
  ciType->EditorKind = 2;
  ciType->Values = {kStandardErrors, kExhaustiveSearch};
  Properties.Add(ciType);

  Update();
}

TExperiment::~TExperiment() { ClearContents(); }

void TExperiment::ClearContents() {
  while (!Models.IsEmpty()) {
    TTheoreticalModel* model = Models.Extract(0);
    DeleteModel(model);
  }
  Parameters.Clear();
  OptimizationList.Clear();
  // From the end: each group comes out without moving the others.
  while (!ParametersGroups.IsEmpty()) delete ParametersGroups.Extract(ParametersGroups.Count() - 1);
  group_set_.Clear();
  while (!DataSets.IsEmpty()) {
    TFluorDataSet* set = DataSets.Extract(0);
    set->RemoveDependant(this);
    delete set;
  }
  if (Criterion != nullptr) FreeCriterion();
  while (!FQCriteria.IsEmpty()) RemoveFQCriterion(FQCriteria.First());
}

// ---------------------------------------------------------------- slots

void TExperiment::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "Experiment";
  if (Criterion != nullptr) Criterion->BuildInfoDescriptor(node->Add());
  for (TFluorDataSet* set : DataSets) {
    TInfoDescriptorNode* setNode = node->Add();
    set->BuildInfoDescriptor(setNode);
    if (set->Model != nullptr) set->Model->BuildInfoDescriptor(setNode->Add());
  }
}

std::string TExperiment::GetCaption() { return Name; }

void TExperiment::Invalidate() {
  if (!Modified && CIAnalysis) {
    for (TParametersGroup* group : ParametersGroups) {
      group->LeftDeviation.reset();
      group->RightDeviation.reset();
    }
  }
  TBaseObject::Invalidate();
}

int TExperiment::ExecuteConfigDlg() {
  const int result = ConfigDialogHook != nullptr ? ConfigDialogHook(this) : kModalCancel;
  DeleteEmptyGroups();
  return result;
}

// ---------------------------------------------------------------- data sets

void TExperiment::AddDataSet(TFluorDataSet* set) {
  if (set == nullptr || DataSets.Contains(set)) return;
  DataSets.Add(set);
  set->AddDependant(this);
  Invalidate();
  for (TBaseFQCriterion* fq : FQCriteria) fq->AddDataSet(set);
}

int TExperiment::RemoveDataSet(TFluorDataSet* set) {
  if (set == nullptr || !DataSets.Contains(set)) return -1;
  set->RemoveDependant(this);
  Invalidate();
  for (TBaseFQCriterion* fq : FQCriteria) fq->RemoveDataSet(set);
  return DataSets.Remove(set);
}

// ---------------------------------------------------------------- groups

void TExperiment::AddGroup(TParametersGroup* group) {
  if (group == nullptr || !group_set_.Insert(group)) return;
  ParametersGroups.Add(group);
  Invalidate();
}

void TExperiment::InsertGroup(int index, TParametersGroup* group) {
  if (group == nullptr || group_set_.Contains(group) || index < 0) return;
  if (!ParametersGroups.IsEmpty() && index >= ParametersGroups.Count()) return;
  group_set_.Insert(group);
  ParametersGroups.Insert(group, ParametersGroups.IsEmpty() ? 0 : index);
  Invalidate();
}

void TExperiment::MoveGroup(int currentIndex, int newIndex) {
  const int n = ParametersGroups.Count();
  if (currentIndex < 0 || currentIndex >= n || newIndex < 0 || newIndex >= n) return;
  ParametersGroups.Move(currentIndex, newIndex);
}

int TExperiment::RemoveGroup(TParametersGroup* group) {
  if (group == nullptr || !group_set_.Contains(group)) return -1;
  Invalidate();
  // Searched from both ends at once: the first and the last group, which
  // clearing and reading remove, are found at once.
  int index = -1;
  for (int front = 0, back = ParametersGroups.Count() - 1; front <= back; ++front, --back) {
    if (ParametersGroups[front] == group) {
      index = front;
      break;
    }
    if (ParametersGroups[back] == group) {
      index = back;
      break;
    }
  }
  assert(index >= 0 && "ParametersGroups changed outside AddGroup/InsertGroup/RemoveGroup");
  ParametersGroups.Extract(index);
  group_set_.Erase(group);
  return index;
}

void TExperiment::DeleteEmptyGroups() {
  std::vector<TParametersGroup*> kept;
  std::vector<TParametersGroup*> empty;
  for (TParametersGroup* group : ParametersGroups) (group->Members.IsEmpty() ? empty : kept).push_back(group);
  if (empty.empty()) return;
  Invalidate();
  ParametersGroups.Clear();
  for (TParametersGroup* group : kept) ParametersGroups.Add(group);
  // The hash of present groups is made again from the kept ones when most go.
  if (empty.size() > kept.size()) {
    group_set_.Clear();
    for (TParametersGroup* group : kept) group_set_.Insert(group);
  } else {
    for (TParametersGroup* group : empty) group_set_.Erase(group);
  }
  for (TParametersGroup* group : empty) delete group;
}

// ---------------------------------------------------------------- models

TTheoreticalModel* TExperiment::AddModel(const std::string& name, const std::string& type) {
  TDllLoader* loader = ProgramLoader();
  TTheoreticalModel* model = loader != nullptr ? loader->CreateModel(type) : nullptr;
  if (model == nullptr)
    throw std::runtime_error("Error while adding the " + Quoted(name) + " model of type " + Quoted(type));
  model->Name = name;
  // The new model is linked to nothing yet.
  model->AddNewDependant(&model_links_);
  model_links_.AddNewDependant(model);
  if (Criterion != nullptr) {
    model->AddNewDependant(Criterion);
    Criterion->AddNewDependant(model);
    Criterion->SetupModel(model);
    Criterion->Invalidate();
  }
  Models.Add(model);
  model->SetRegistered(true);
  model->SetParametersGroups(&ParametersGroups);
  model->SetFittedParameters(&Parameters);
  model->SetCIAnalysis(CIAnalysis);
  return model;
}

void TExperiment::DeleteModel(TTheoreticalModel*& model) {
  if (model == nullptr) return;
  Models.Remove(model);
  model_links_.RemoveDependant(model);
  if (Criterion != nullptr) {
    model->RemoveDependant(Criterion);
    Criterion->RemoveDependant(model);
    if (Models.IsEmpty()) Criterion->Update();
  }
  while (!model->Dependants.IsEmpty()) model->RemoveDependant(model->Dependants.First());
  Loader().FreeModel(model);
}

// ---------------------------------------------------------------- criteria

void TExperiment::SetCriterion(const std::string& type) {
  if (Criterion != nullptr && Criterion->GetType() == type) return;
  TDllLoader* loader = ProgramLoader();
  // The new criterion comes first; the old one goes even when no new one can be
  // made, so that no criterion of another type reads what was meant for this one.
  TBaseCriterion* created = loader != nullptr ? loader->CreateCriterion(type) : nullptr;
  if (Criterion != nullptr) FreeCriterion();
  if (created == nullptr) return;
  Criterion = created;
  for (TTheoreticalModel* model : Models) {
    model->AddDependant(Criterion);
    Criterion->AddDependant(model);
  }
  Criterion->DataSets = &DataSets;
  Criterion->SetModels(&Models);
  if (Criterion->Method != nullptr) {
    Criterion->Method->Parameters = &OptimizationList;
    // The experiment's switch governs the intervals of whatever method serves it.
    Criterion->Method->CIAnalysis = CIAnalysis;
  }
  if (Criterion->GetType() != kChiSquare) {
    for (TFluorDataSet* set : DataSets) {
      const int n = set->PointsCount();
      ZeroArray(set->VarianceTotal, n);
      if (!set->Polarization) continue;
      ZeroArray(set->VarianceParallel, n);
      ZeroArray(set->VariancePerpendicular, n);
      ZeroArray(set->VarianceAnisotropy, n);
    }
  }
  for (TBaseFQCriterion* fq : FQCriteria) fq->Criterion = Criterion;
}

void TExperiment::FreeCriterion() {
  if (Criterion == nullptr) return;
  for (TTheoreticalModel* model : Models) {
    model->RemoveDependant(Criterion);
    Criterion->RemoveDependant(model);
  }
  for (TBaseFQCriterion* fq : FQCriteria) fq->Criterion = nullptr;
  Loader().FreeCriterion(Criterion);
  Criterion = nullptr;
}

void TExperiment::SetFQCriteria(const std::vector<std::string>& names) {
  std::vector<TBaseFQCriterion*> previous;
  while (!FQCriteria.IsEmpty()) previous.push_back(FQCriteria.Extract(0));
  // Whatever happens below, every previous criterion ends up either in the list
  // again or freed.
  struct TLeftovers {
    std::vector<TBaseFQCriterion*>& items;
    ~TLeftovers() {
      for (TBaseFQCriterion*& fq : items)
        if (fq != nullptr) ProgramLoader()->FreeFQCriterion(fq);
    }
  } leftovers{previous};
  for (const std::string& name : names) {
    bool moved = false;
    for (TBaseFQCriterion*& fq : previous) {
      if (fq != nullptr && fq->GetType() == name) {
        FQCriteria.Add(fq);
        fq = nullptr;
        moved = true;
        break;
      }
    }
    if (!moved) AddFQCriterion(name);
  }
}

TBaseFQCriterion* TExperiment::AddFQCriterion(const std::string& type) {
  TDllLoader* loader = ProgramLoader();
  TBaseFQCriterion* fq = loader != nullptr ? loader->CreateFQCriterion(type) : nullptr;
  if (fq == nullptr)
    throw std::runtime_error("Error while adding the fit quality criterion of type " + Quoted(type));
  FQCriteria.Add(fq);
  for (TFluorDataSet* set : DataSets) fq->AddDataSet(set);
  fq->Criterion = Criterion;
  return fq;
}

void TExperiment::RemoveFQCriterion(TBaseFQCriterion* criterion) {
  if (criterion == nullptr || FQCriteria.Remove(criterion) < 0) return;
  Loader().FreeFQCriterion(criterion);
}

// ---------------------------------------------------------------- settings

std::string TExperiment::GetAnalysisTypeText() {
  if (AnalysisType == 1) return kFluorescence;
  if (AnalysisType == 2) return kAnisotropy;
  return {};
}

void TExperiment::SetAnalysisTypeText(std::string text) {
  if (text == kFluorescence)
    SetAnalysisType(1);
  else if (text == kAnisotropy)
    SetAnalysisType(2);
}

void TExperiment::SetAnalysisType(std::int8_t type) {
  if (type == AnalysisType) return;
  AnalysisType = type;
  for (TTheoreticalModel* model : Models) model->SetAnisotropyAnalysis(type > 1);
  for (TParameterBase* p : Parameters)
    if (p->GetAnalysisType() == patFluorescence) p->SetFixed(type == 2);
  DeleteEmptyGroups();
  for (TParametersGroup* group : ParametersGroups)
    if (group->GetAnalysisType() == patFluorescence) group->SetFixed(type == 2);
}

void TExperiment::SetCIAnalysis(bool on) {
  if (on == CIAnalysis) return;
  CIAnalysis = on;
  if (Criterion != nullptr && Criterion->Method != nullptr) Criterion->Method->CIAnalysis = on;
  for (TTheoreticalModel* model : Models) model->SetCIAnalysis(on);
  ResetParameterDeviations();
  if (on) Invalidate();
}

double TExperiment::GetCIProbability() { return Criterion != nullptr ? Criterion->CIProbability : 0.0; }

void TExperiment::SetCIProbability(double value) {
  if (Criterion == nullptr || value == Criterion->CIProbability) return;
  Criterion->CIProbability = value;
  ResetParameterDeviations();
  Invalidate();
}

std::string TExperiment::GetCIAnalysisTypeText() {
  if (Criterion == nullptr || Criterion->Method == nullptr) return {};
  return Criterion->Method->UseExhaustiveSearch ? kExhaustiveSearch : kStandardErrors;
}

void TExperiment::SetCIAnalysisTypeText(std::string text) {
  if (Criterion == nullptr || Criterion->Method == nullptr) return;
  if (text == kStandardErrors)
    Criterion->Method->UseExhaustiveSearch = false;
  else if (text == kExhaustiveSearch)
    Criterion->Method->UseExhaustiveSearch = true;
}

void TExperiment::ResetParameterDeviations() {
  for (TParameterBase* p : Parameters) {
    p->LeftDeviation.reset();
    p->RightDeviation.reset();
  }
}

// ---------------------------------------------------------------- analysis

void TExperiment::BuildOptimizationList() {
  OptimizationList.Clear();
  auto place = [this](TParameterBase* p) {
    if (p->Fixed || (AnalysisType == 1 && p->GetAnalysisType() == patAnisotropy)) {
      p->SetOptimizationIndex(-1);
      return;
    }
    p->RightDeviation.reset();
    p->LeftDeviation.reset();
    p->SetOptimizationIndex(OptimizationList.Add(p));
  };
  for (TParametersGroup* group : ParametersGroups) place(group);
  for (TParameterBase* p : Parameters)
    if (!p->Linked) place(p);
}

void TExperiment::RunAnalysis() {
  if (AnalysisType <= 0) return;
  {
    TOptimizationListScope scope(OptimizationList);
    BuildOptimizationList();
    if (Criterion != nullptr) Criterion->Analyze();
  }
  EvaluateFQCriteria();
  if (Criterion == nullptr || Criterion->Method == nullptr || !Criterion->Method->Stop) Update();
}

void TExperiment::EvaluateFQCriteria() {
  for (TFluorDataSet* set : DataSets)
    for (TBaseFQCriterion* fq : FQCriteria) fq->Calculate(set);
}

// ---------------------------------------------------------------- persistence

void TExperiment::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  node->AddField("HlyAlias", MeasureAlias);
  node->AddField("Name", Name);
  node->AddField("CIAnalysis", Flag(CIAnalysis));
  node->AddField("AnalysisType", GetAnalysisTypeText());
  // The confidence-interval method belongs to the criterion's method, which has
  // no node of its own: the experiment keeps it, so a reopened analysis runs
  // its intervals as it was set up.
  if (Criterion != nullptr && Criterion->Method != nullptr)
    node->AddField("CIAnalysisType", GetCIAnalysisTypeText());
  node->AddField("Class", "Experiment");

  TDBInfoNode* criterionNode = node->Add();
  if (Criterion != nullptr) {
    TDBInfoNode* child = criterionNode->Add();
    Criterion->SaveToDataBase(child);
    child->AddField("Type", Criterion->GetType());
  }

  TDBInfoNode* setsNode = node->Add();
  for (TFluorDataSet* set : DataSets) {
    TDBInfoNode* child = setsNode->Add();
    set->SaveToDataBase(child);
    // The position in the experiment is not stored: the load gives it back.
    if (TDBInfoNode* external = child->SubNode(1)) {
      const std::string order = external->Values(kOrderNumber);
      if (!order.empty()) {
        const std::string line = std::string(kOrderNumber) + "=" + order;
        std::erase(external->Fields, line);
      }
    }
    const int modelIndex = set->Model != nullptr ? Models.IndexOf(set->Model) : -1;
    child->AddField("ModelIndex", modelIndex >= 0 ? IntToStr(modelIndex) : std::string());
  }

  TDBInfoNode* modelsNode = node->Add();
  for (TTheoreticalModel* model : Models) {
    TDBInfoNode* child = modelsNode->Add();
    model->SaveToDataBase(child);
    child->AddField("Name", model->Name);
    child->AddField("Type", model->GetType());
  }

  TDBInfoNode* groupsNode = node->Add();
  for (int i = 0; i < ParametersGroups.Count(); ++i) {
    TDBInfoNode* child = groupsNode->Add();
    ParametersGroups[i]->SaveToDataBase(child);
    child->AddField("GlobalIndex", IntToStr(i));
  }

  TDBInfoNode* resultsNode = node->Add();
  // Child 0 is always there, so that the fit-quality children keep positions 1
  // onwards; without a criterion it names no type and holds no results.
  TDBInfoNode* criterionResults = resultsNode->Add();
  criterionResults->AddField("Type", Criterion != nullptr ? Criterion->GetType() : std::string());
  criterionResults->AddField("DataType", "Text");
  if (Criterion != nullptr)
    for (TFluorDataSet* set : DataSets) Criterion->SaveDataSetResults(set, criterionResults->Add());
  for (TBaseFQCriterion* fq : FQCriteria) {
    TDBInfoNode* child = resultsNode->Add();
    child->AddField("Type", fq->GetType());
    child->AddField("DataType", fq->IsGraphic() ? "Graphic" : "Text");
    for (TFluorDataSet* set : DataSets) fq->SaveDataSetResults(set, child->Add());
  }
}

void TExperiment::LoadFromDataBase(TDBInfoNode* node) {
  // The node's data sets are told their places, as Load tells the stored ones.
  if (TDBInfoNode* sets = node->SubNode(1))
    for (int i = 0; i < sets->GetSubNodesCount(); ++i)
      if (TDBInfoNode* external = sets->SubNode(i)->SubNode(1)) external->SetValue(kOrderNumber, IntToStr(i));
  Load(StoredAnalysisFromNode(*node));
}

void TExperiment::Load(TStoredAnalysis stored) {
  // A damaged analysis leaves a new experiment, not one half built from it.
  const auto reset = OnScopeFailure([this] {
    ClearContents();
    MeasureAlias.clear();
    Name = "New Experiment";
    CIAnalysis = false;
    AnalysisType = 1;
    if (TDllLoader* loader = ProgramLoader();
        loader != nullptr && !loader->CriterionsLoader().Names().empty())
      SetCriterion(loader->GetCriterionName(0));
    Modified = true;
    Update();
  });
  LoadStored(stored);
}

namespace {

// The node a criterion reads a data set's results from: one sub-node of
// result lines a kind of data.
void ResultsNode(const TStoredResults& results, TDBInfoNode& node) {
  node.Fields = results.lines;
  for (const std::vector<std::string>& lines : results.components) node.Add()->Fields = lines;
}

// Replaces the first line of the key, else appends one (TDBInfoNode::SetValue).
void SetLine(std::vector<std::string>& lines, const std::string& key, const std::string& value) {
  TDBInfoNode node;
  node.Fields = std::move(lines);
  node.SetValue(key, value);
  lines = std::move(node.Fields);
}

}  // namespace

void TExperiment::LoadStored(TStoredAnalysis& stored) {
  // 1. Own settings, stored directly: members read theirs from their parts.
  MeasureAlias = stored.measurementsAlias;
  Name = stored.name;
  CIAnalysis = stored.Setting("CIAnalysis") == "True";
  const std::string analysisType = stored.Setting("AnalysisType");
  if (analysisType == kFluorescence)
    AnalysisType = 1;
  else if (analysisType == kAnisotropy)
    AnalysisType = 2;

  // 2. Models, remembering the stored value each came from.
  std::vector<std::pair<TTheoreticalModel*, const TStoredModel*>> models;
  for (const TStoredModel& model : stored.models)
    models.emplace_back(AddModel(model.name, model.type), &model);

  // 3. Data sets, each attached to its model before it reads its stored value.
  for (std::size_t i = 0; i < stored.dataSets.size(); ++i) {
    TStoredDataSet& stored_set = stored.dataSets[i];
    auto* set = new TFluorDataSet();
    AddDataSet(set);
    if (stored_set.modelIndex) {
      const int index = *stored_set.modelIndex;
      if (index < 0 || index >= static_cast<int>(models.size()))
        throw std::runtime_error("Data set " + IntToStr(static_cast<long long>(i)) + " names model " +
                                 IntToStr(index) + ", but " +
                                 IntToStr(static_cast<long long>(models.size())) + " models are stored");
      models[static_cast<std::size_t>(index)].first->AddDataSet(set);
    }
    if (!stored_set.externalParameters) stored_set.externalParameters.emplace();
    SetLine(*stored_set.externalParameters, kOrderNumber, IntToStr(static_cast<long long>(i)));
    set->LoadStored(stored_set);
  }

  // 4. Models no data set names are not kept.
  for (std::size_t i = 0; i < models.size();) {
    TTheoreticalModel* model = models[i].first;
    if (model->DataSetsCount() == 0) {
      DeleteModel(model);
      models.erase(models.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }

  // 5. Groups exist before the models read their values: a parameter joins the
  // group it names.
  for (const TStoredGroup& stored_group : stored.groups) {
    auto group = std::make_unique<TParametersGroup>();
    group->LoadStored(stored_group);
    AddGroup(group.release());
  }

  // 6. The models' own values. No starting values are guessed meanwhile: the
  // stored ones replace them.
  for (const auto& entry : models) {
    TTheoreticalModel* model = entry.first;
    model->HoldGuesses(true);
    const auto release = OnScopeExit([model] { model->HoldGuesses(false); });
    model->SetFluorParametersEnabled(true);
    model->SetAnisParametersEnabled(true);
    model->SetAnisotropyAnalysis(AnalysisType > 1);
    model->LoadStored(*entry.second);
  }

  // 7. The target criterion, replacing the default one.
  if (!stored.experiment.children.empty()) {
    TDBInfoNode criterionNode;
    StoredObjectNode(stored.experiment.children.front(), criterionNode);
    SetCriterion(criterionNode.Values("Type"));
    if (Criterion != nullptr) Criterion->LoadFromDataBase(&criterionNode);
    // A kept default criterion has not seen the switch read in step 1.
    if (Criterion != nullptr && Criterion->Method != nullptr) Criterion->Method->CIAnalysis = CIAnalysis;
    // Analyses stored without the setting keep the method's own default.
    SetCIAnalysisTypeText(stored.Setting("CIAnalysisType"));
  } else if (Criterion != nullptr) {
    FreeCriterion();
  }

  // 8. The criterion's results.
  if (stored.resultKinds.empty()) throw std::runtime_error("The stored experiment has no criterion results");
  if (Criterion != nullptr) {
    for (int i = 0; i < DataSets.Count(); ++i) {
      const TStoredDataSet& stored_set = stored.dataSets[static_cast<std::size_t>(i)];
      if (!HasResults(stored_set, 0))
        throw std::runtime_error("The stored experiment has no criterion results of data set " + IntToStr(i));
      TDBInfoNode results;
      ResultsNode(stored_set.results[0], results);
      Criterion->LoadDataSetResults(DataSets[i], &results);
    }
  }

  // 9. The fit-quality criteria with their results.
  for (std::size_t k = 1; k < stored.resultKinds.size(); ++k) {
    TBaseFQCriterion* fq = AddFQCriterion(stored.resultKinds[k].type);
    for (int i = 0; i < DataSets.Count(); ++i) {
      const TStoredDataSet& stored_set = stored.dataSets[static_cast<std::size_t>(i)];
      if (!HasResults(stored_set, k))
        throw std::runtime_error("The stored experiment has no results of " + fq->GetType() +
                                 " for data set " + IntToStr(i));
      TDBInfoNode results;
      ResultsNode(stored_set.results[k], results);
      fq->LoadDataSetResults(DataSets[i], &results);
    }
  }

  // 10. The stored Modified state last, so the setters above do not change it.
  // An experiment stored up to date had its members up to date too: the loads
  // above invalidated them (a model reading its parameters invalidates its data
  // sets), and a data set that stays Modified would drop its stored fitted
  // curves on the next save.
  Modified = stored.Setting("Modified") == "True";
  if (!Modified) {
    Modified = true;
    Update();
  }
  RestoreParameterStates(models, stored.groups);
  // Loading invalidated the models, which hid the fitted curves their data
  // sets had read: an up-to-date data set shows them again.
  for (TFluorDataSet* set : DataSets)
    if (set->Model != nullptr) set->BuildTheoryCurves();
}

// A model builds its parameters as its settings are read, which need not be
// the order the experiment listed them in when it was stored: each free
// parameter goes back to its stored place ("GlobalIndex"). Loading also
// invalidates (a parameter joining its group is marked modified, and an
// invalidated model clears the intervals of its parameters): each parameter
// and group gets back the intervals it was stored with, and a linked
// parameter its Modified flag.
void TExperiment::RestoreParameterStates(
    const std::vector<std::pair<TTheoreticalModel*, const TStoredModel*>>& models,
    const std::vector<TStoredGroup>& groups) {
  const auto intervals = [](TParameterBase* p, const TStoredValueRow& stored) {
    p->LeftDeviation = stored.ciLeft;
    p->RightDeviation = stored.ciRight;
  };
  for (std::size_t i = 0; i < groups.size() && static_cast<int>(i) < ParametersGroups.Count(); ++i)
    intervals(ParametersGroups[static_cast<int>(i)], groups[i]);
  std::vector<std::pair<int, TParameterBase*>> places;
  for (const auto& [model, value] : models) {
    for (const TStoredParameter& entry : value->parameters) {
      TParameterBase* p = entry.type == kAnisotropy
                              ? static_cast<TParameterBase*>(model->AnisParameterWithName(entry.name))
                              : static_cast<TParameterBase*>(model->FluorParameterWithName(entry.name));
      if (p == nullptr || Parameters.IndexOf(p) < 0) continue;
      intervals(p, entry);
      if (entry.groupIndex) {
        p->Modified = entry.modified;
        continue;
      }
      if (entry.globalIndex && *entry.globalIndex >= 0 && *entry.globalIndex < Parameters.Count())
        places.emplace_back(static_cast<int>(*entry.globalIndex), p);
    }
  }
  // The new order: the placed parameters where they were, the others in the
  // order they came, in the places left.
  std::vector<TParameterBase*> order(static_cast<std::size_t>(Parameters.Count()), nullptr);
  std::vector<bool> placed(order.size(), false);
  for (const auto& [place, p] : places)
    if (order[static_cast<std::size_t>(place)] == nullptr) {
      order[static_cast<std::size_t>(place)] = p;
      placed[static_cast<std::size_t>(Parameters.IndexOf(p))] = true;
    }
  std::size_t next = 0;
  for (int i = 0; i < Parameters.Count(); ++i) {
    if (placed[static_cast<std::size_t>(i)]) continue;
    while (order[next] != nullptr) ++next;
    order[next] = Parameters[i];
  }
  // Each move takes a parameter from behind the places already set.
  for (int i = 0; i < Parameters.Count(); ++i)
    Parameters.Move(Parameters.IndexOf(order[static_cast<std::size_t>(i)]), i);
}

TStoredAnalysis TExperiment::Stored() { return StoredForm(nullptr); }

TStoredAnalysis TExperiment::StoredForm(TStoredDigest* dataSetDigest) {
  TStoredAnalysis stored;
  stored.name = Name;
  stored.measurementsAlias = MeasureAlias;
  stored.experiment.type = "Experiment";
  stored.experiment.properties = {{"Modified", Flag(Modified)},
                                  {"CIAnalysis", Flag(CIAnalysis)},
                                  {"AnalysisType", GetAnalysisTypeText()}};
  if (Criterion != nullptr && Criterion->Method != nullptr)
    stored.experiment.properties.push_back({"CIAnalysisType", GetCIAnalysisTypeText()});
  if (Criterion != nullptr) {
    TDBInfoNode node;
    Criterion->SaveToDataBase(&node);
    node.AddField("Type", Criterion->GetType());
    stored.experiment.children.push_back(StoredObjectFromNode(node));
  }

  stored.resultKinds.push_back({Criterion != nullptr ? Criterion->GetType() : std::string(), "Text"});
  for (TBaseFQCriterion* fq : FQCriteria)
    stored.resultKinds.push_back({fq->GetType(), fq->IsGraphic() ? "Graphic" : "Text"});
  const auto results = [](const TDBInfoNode& node) {
    if (node.GetSubNodesCount() > 4)
      throw std::invalid_argument("A criterion result has more than four components.");
    TStoredResults r;
    r.lines = node.Fields;
    for (int d = 0; d < node.GetSubNodesCount(); ++d) r.components[d] = node.SubNode(d)->Fields;
    return r;
  };
  for (TFluorDataSet* set : DataSets) {
    TStoredDataSet& s = stored.dataSets.emplace_back(set->Stored());
    // The position in the experiment is not stored: the load gives it back.
    if (s.externalParameters) {
      TDBInfoNode external;
      external.Fields = *s.externalParameters;
      const std::string order = external.Values(kOrderNumber);
      if (!order.empty()) std::erase(*s.externalParameters, std::string(kOrderNumber) + "=" + order);
    }
    const int modelIndex = set->Model != nullptr ? Models.IndexOf(set->Model) : -1;
    if (modelIndex >= 0) s.modelIndex = modelIndex;
    TDBInfoNode criterionResults;
    if (Criterion != nullptr) Criterion->SaveDataSetResults(set, &criterionResults);
    s.results.push_back(results(criterionResults));
    for (TBaseFQCriterion* fq : FQCriteria) {
      TDBInfoNode fqResults;
      fq->SaveDataSetResults(set, &fqResults);
      s.results.push_back(results(fqResults));
    }
    if (dataSetDigest != nullptr) {
      dataSetDigest->Add(s);
      stored.dataSets.pop_back();
    }
  }

  for (TTheoreticalModel* model : Models) {
    TStoredModel& m = stored.models.emplace_back(model->Stored());
    m.name = model->Name;
    m.type = model->GetType();
    m.modelClass = "Estimation Model";
  }
  for (int i = 0; i < ParametersGroups.Count(); ++i) {
    TStoredGroup& group = stored.groups.emplace_back();
    ParametersGroups[i]->Store(group);
    group.globalIndex = i;
  }
  return stored;
}

// ---------------------------------------------------------------- stored state

std::uint64_t TExperiment::ContentDigest() {
  // The stored form rather than the persistence node: the node writes every
  // curve as text, which for a large analysis costs far more than the digest.
  TStoredDigest digest;
  try {
    digest.Add(StoredForm(&digest));
  } catch (const std::invalid_argument& error) {
    // Results a plug-in wrote that no stored form holds: a save refuses them
    // with this message; the digest keeps it so that the check goes on.
    TStoredDataSet refused;
    refused.name = error.what();
    digest.Add(refused);
  }
  return digest.Value();
}

bool TExperiment::HasUnsavedResults() { return DataSetsCount() > 0 && ContentDigest() != stored_digest_; }

void TExperiment::MarkStored() { stored_digest_ = ContentDigest(); }

}  // namespace nv
