// Fuzz target of stored experiments: the text of a persistence node is read into
// a new experiment with the shipped plug-ins; a load either succeeds or raises,
// and a loaded experiment saves and loads again. The seeds are experiments the
// target builds: a fitted single decay, an anisotropy analysis, a simulated
// source with every part, a global analysis of two decays, and the other
// models.
//
// Node text: one field line a line; "{" opens a sub-node and "}" closes it. In a
// field, "\" escapes a backslash, a line break ("\n", "\r") and a leading brace.
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/simobjects.h"
#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "testsupport/fuzzdriver.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"

namespace {

constexpr int kMaxDepth = 32;

std::string Escape(const std::string& field) {
  std::string out;
  if (!field.empty() && (field[0] == '{' || field[0] == '}')) out += '\\';
  for (const char c : field) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string Unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    const char next = line[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

void WriteNode(const nv::TDBInfoNode& node, std::string& out) {
  for (const std::string& field : node.Fields) out += Escape(field) + "\n";
  for (int i = 0; i < node.GetSubNodesCount(); ++i) {
    out += "{\n";
    WriteNode(*node.SubNode(i), out);
    out += "}\n";
  }
}

// False for unbalanced braces or nesting deeper than kMaxDepth.
bool ReadNode(const std::string& text, nv::TDBInfoNode& root) {
  nv::TDBInfoNode* current = &root;
  int depth = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == "{") {
      if (++depth > kMaxDepth) return false;
      current = current->Add();
    } else if (line == "}") {
      if (depth-- == 0) return false;
      current = current->Parent();
    } else {
      current->Fields.push_back(Unescape(line));
    }
  }
  return depth == 0;
}

std::string NodeText(nv::TExperiment& e) {
  nv::TDBInfoNode node;
  e.SaveToDataBase(&node);
  std::string text;
  WriteNode(node, text);
  return text;
}

nv::TDllLoader& Loader() {
  // Kept for the whole process: the plug-ins stay loaded until the end.
  static nv::TDllLoader* const loader = [] {
    // Plug-ins with dialogs bring Qt and with it the OpenMP runtime, whose
    // start-up block leaks when a plug-in is unloaded: keep the runtime.
    dlopen("libgomp.so.1", RTLD_NOW | RTLD_NODELETE);
    auto* made = new nv::TDllLoader(NV_FUZZ_LIB_ROOT, nullptr);
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(made);
    return made;
  }();
  return *loader;
}

// ---- seeds

constexpr int kPoints = 64;

std::string GaussianText(double centre) {
  std::string text;
  for (int i = 0; i < kPoints; ++i) {
    const double x = (i - centre) / 1.5;
    text += nv::FloatToStrWithPoint(std::exp(-x * x / 2)) + " ";
  }
  return text;
}

void Set(nv::TTheoreticalModel* m, const char* name, double value) {
  if (nv::TParameter* p = m->FluorParameterWithName(name)) p->SetValue(value);
}

nv::TFluorDataSet* AddSimulatedSet(nv::TExperiment& e, const std::string& name, bool polarized, int order) {
  auto* d = new nv::TFluorDataSet;
  d->Name = name;
  d->SetDataType(1);
  d->SetPolarization(polarized);
  d->SetConvolution(true);
  d->SetPointsCount(kPoints);
  d->SetEndAnalysisChannel(kPoints - 1);
  d->SetPointTimeStep(0.1);
  d->ExternalParameters.push_back("OrderNumber=" + std::to_string(order));
  if (polarized) d->ExternalParameters.push_back("Polarization angle=90");
  e.AddDataSet(d);
  auto* source = static_cast<nv::TSimulatedDataSource*>(d->Source);
  source->SetScatterType("Measured");
  auto* scatter = static_cast<nv::THScatter*>(source->Scatter);
  scatter->MainID = 3;
  scatter->MainData = GaussianText(8);
  if (polarized) {
    scatter->AddID = 4;
    scatter->AddData = GaussianText(8.5);
  }
  return d;
}

nv::TTheoreticalModel* AddFitModel(nv::TExperiment& e, nv::TFluorDataSet* d, const std::string& type,
                                   bool anis) {
  nv::TTheoreticalModel* m = e.AddModel("fit " + d->Name, type);
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->SetAnisotropyAnalysis(anis);
  m->AddDataSet(d);
  return m;
}

std::string SingleDecay() {
  nv::TExperiment e;
  e.SetCriterion("Quadra");
  nv::TFluorDataSet* d = AddSimulatedSet(e, "decay", false, 0);
  auto* source = static_cast<nv::TSimulatedDataSource*>(d->Source);
  source->SetModelType("Exponential");
  Set(source->SourceModel, "tau1", 2.0);
  d->ReloadData();
  nv::TTheoreticalModel* m = AddFitModel(e, d, "Exponential", false);
  m->PropertyWithName("FluorExponentsCount")->SetValue("2");
  e.SetFQCriteria({"NPDF", "Heteroscedasticity"});
  e.RunAnalysis();
  return NodeText(e);
}

std::string Anisotropy() {
  nv::TExperiment e;
  e.SetCriterion("Quadra");
  e.SetAnalysisType(2);
  nv::TFluorDataSet* d = AddSimulatedSet(e, "pair", true, 0);
  auto* source = static_cast<nv::TSimulatedDataSource*>(d->Source);
  source->SetModelType("Anisotropy");
  d->ReloadData();
  nv::TTheoreticalModel* m = AddFitModel(e, d, "Anisotropy", true);
  m->PropertyWithName("AnisExponentsCount")->SetValue("2");
  return NodeText(e);
}

std::string SimulatedParts() {
  nv::TExperiment e;
  e.SetCriterion("Verisim Poissonian");
  nv::TFluorDataSet* d = AddSimulatedSet(e, "parts", true, 0);
  d->SetBackground(true);
  d->SetIsReference(true);
  auto* source = static_cast<nv::TSimulatedDataSource*>(d->Source);
  source->SetModelType("Exponential");
  source->SetReferenceType("Measured");
  auto* reference = static_cast<nv::THReference*>(source->Reference);
  reference->MainID = 5;
  reference->MainData = GaussianText(10);
  reference->AddID = 6;
  reference->AddData = GaussianText(10);
  source->SetBackgroundType("Simulated");
  source->SetNoiseType("Poissonian");
  nv::NoiseGeneratorState = 99;
  d->ReloadData();
  AddFitModel(e, d, "Exponential", false);
  nv::TFluorDataSet* second = AddSimulatedSet(e, "measured background", false, 1);
  auto* other = static_cast<nv::TSimulatedDataSource*>(second->Source);
  other->SetModelType("Exponential");
  other->SetReferenceType("One Exponent");
  other->SetBackgroundType("Measured");
  static_cast<nv::THBackground*>(other->Background)->MainData = "1 2 3 4 5 ";
  second->ReloadData();
  AddFitModel(e, second, "Exponential", false);
  return NodeText(e);
}

std::string GlobalAnalysis() {
  nv::TExperiment e;
  e.SetCriterion("Quadra");
  std::vector<nv::TTheoreticalModel*> models;
  for (int k = 0; k < 2; ++k) {
    nv::TFluorDataSet* d = AddSimulatedSet(e, "decay " + std::to_string(k + 1), false, k);
    auto* source = static_cast<nv::TSimulatedDataSource*>(d->Source);
    source->SetModelType("Exponential");
    source->SourceModel->PropertyWithName("FluorExponentsCount")->SetValue("2");
    Set(source->SourceModel, "tau1", 1.0);
    Set(source->SourceModel, "tau2", 3.0 + k);
    d->ReloadData();
    nv::TTheoreticalModel* m = AddFitModel(e, d, "Exponential", false);
    m->PropertyWithName("FluorExponentsCount")->SetValue("2");
    models.push_back(m);
  }
  for (const char* name : {"tau1", "tau2"}) {
    auto* g = new nv::TParametersGroup;
    g->Name = name;
    for (nv::TTheoreticalModel* m : models) g->AddParameter(m->FluorParameterWithName(name));
    e.AddGroup(g);
  }
  e.SetCIAnalysis(true);
  e.SetFQCriteria({"NPDF"});
  e.RunAnalysis();
  return NodeText(e);
}

// The other model plug-ins, one data set each, not fitted.
std::string OtherModels() {
  nv::TExperiment e;
  e.SetCriterion("Quadra");
  int order = 0;
  for (const char* type :
       {"Gauss distribution", "Poisson distribution", "Three compartmental", "Two compartmental"}) {
    nv::TFluorDataSet* d = AddSimulatedSet(e, type, false, order++);
    static_cast<nv::TSimulatedDataSource*>(d->Source)->SetModelType("Exponential");
    d->ReloadData();
    AddFitModel(e, d, type, false);
  }
  return NodeText(e);
}

}  // namespace

#ifdef NV_LIBFUZZER_BUILD
// libFuzzer keeps the coverage counters of every module it has seen, so no
// plug-in may be unmapped again: closing a library does nothing here.
extern "C" int dlclose(void*) { return 0; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Loader();
  nv::TDBInfoNode node;
  if (!ReadNode(std::string(reinterpret_cast<const char*>(data), size), node)) return 0;
  auto e = std::make_unique<nv::TExperiment>();
  try {
    e->LoadFromDataBase(&node);
  } catch (const std::exception& error) {
    if (std::getenv("NV_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "refused: %s\n", error.what());
    return 0;
  }
  nv::TDBInfoNode saved;
  e->SaveToDataBase(&saved);
  e.reset();
  // What the engine saved it reads back.
  auto again = std::make_unique<nv::TExperiment>();
  try {
    again->LoadFromDataBase(&saved);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "a saved experiment does not load again: %s\n", error.what());
    std::abort();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  Loader();
  return {SingleDecay(), Anisotropy(), SimulatedParts(), GlobalAnalysis(), OtherModels()};
}
