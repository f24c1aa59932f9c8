/*
 * Keeps a model's parameters in step with the data sets attached to it and serves the fits that
 * vary them. Attaching or detaching a data set resizes the shared work arrays, creates or deletes
 * the artifact parameters the data call for, and may ask for an initial guess that is made later,
 * at the latest when a fit starts. A parameter is tied to a property, to the fitted list and
 * possibly to a group, and these ties are undone before it is deleted. Data sets have these
 * effects once EndUpdate has run; SetFitRunning brackets a fit and postpones the redrawing of
 * curves to its end.
 */
#include "framework/thmodel.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "framework/datasource.h"
#include "framework/dataset.h"
#include "framework/constraint.h"
#include "framework/curvehelpers.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "syslib/numtext.h"

namespace nv {

// Shared by all models. While it is null, RunConstraintsEditor answers 2 without opening anything.
int (*TTheoreticalModel::ConstraintsEditorHook)(TTheoreticalModel*) = nullptr;

namespace {

// What an artifact parameter stands for: which data sets need it, how it is
// made and which display curves follow its value.
enum class TRebuild { None, Instrumental, Background };

struct TArtifactRow {
  const char* name;
  // Tested against the attached data sets one by one; a single match is enough to keep the
  // parameter.
  bool (*needed)(const TFluorDataSet&);
  double leftMargin;
  double rightMargin;
  TRebuild rebuild;
};

bool NeedsShift(const TFluorDataSet& d) { return d.Convolution && !d.Polarization && !d.IsReference; }
bool NeedsResponseBg(const TFluorDataSet& d) { return d.Convolution && !d.Polarization; }
bool NeedsBgFactor(const TFluorDataSet& d) { return d.Background && !d.Polarization; }
bool NeedsPolarizedBgFactor(const TFluorDataSet& d) { return d.Background && d.Polarization; }
bool NeedsConstBg(const TFluorDataSet& d) { return !d.Polarization; }
bool NeedsPolarizedConstBg(const TFluorDataSet& d) { return d.Polarization; }
bool NeedsContribution(const TFluorDataSet& d) { return d.Convolution && !d.IsReference && !d.Polarization; }
bool NeedsPolarizedContribution(const TFluorDataSet& d) {
  return d.Convolution && !d.IsReference && d.Polarization;
}
bool NeedsReference(const TFluorDataSet& d) { return d.Convolution && d.IsReference; }
bool PolarizedConvolution(const TFluorDataSet& d) { return d.Convolution && d.Polarization; }

// In the order they stand at the head of the fluorescence list. "tau_ref" (last)
// is made separately: its value and right margin come from the data sets.
const TArtifactRow kArtifacts[] = {
    {"Shift", NeedsShift, -10, 10, TRebuild::Instrumental},
    {"IRF/REF_Bg", NeedsResponseBg, 0, 10, TRebuild::Instrumental},
    {"TCBg_factor", NeedsBgFactor, 0, 10000, TRebuild::Background},
    {"TCBg_factor_par", NeedsPolarizedBgFactor, 0, 10000, TRebuild::Background},
    {"TCBg_factor_perp", NeedsPolarizedBgFactor, 0, 10000, TRebuild::Background},
    {"Const_Bg", NeedsConstBg, 0, 10000, TRebuild::None},
    {"Const_Bg_par", NeedsPolarizedConstBg, 0, 10000, TRebuild::None},
    {"Const_Bg_perp", NeedsPolarizedConstBg, 0, 10000, TRebuild::None},
    {"IRF_Contrib", NeedsContribution, 0, 5, TRebuild::None},
    {"IRF_Contrib_par", NeedsPolarizedContribution, 0, 5, TRebuild::None},
    {"IRF_Contrib_perp", NeedsPolarizedContribution, 0, 5, TRebuild::None},
};
constexpr const char* kReferenceLifetime = "tau_ref";

// A base guess: the parameter takes the mean of a data-set value over the data
// sets the condition selects.
struct TGuessRow {
  const char* name;
  // A pointer to member, so that one loop can average a different field for each row.
  double TFluorDataSet::*value;
  bool (*selects)(const TFluorDataSet&);
};

// A row whose parameter the model does not have is skipped. "Shift_par" and "b_par", for example,
// are not made from kArtifacts, so their rows work only when such parameters are added elsewhere.
// "tau_ref" is created fixed and is guessed only after it has been released.
const TGuessRow kGuesses[] = {
    {"Shift", &TFluorDataSet::MainShift, NeedsResponseBg},
    {"Shift_par", &TFluorDataSet::MainShift, PolarizedConvolution},
    {"Shift_perp", &TFluorDataSet::AddShift, PolarizedConvolution},
    {"IRF/REF_Bg", &TFluorDataSet::MainDarkNoise, NeedsResponseBg},
    {"b_par", &TFluorDataSet::MainDarkNoise, PolarizedConvolution},
    {"b_perp", &TFluorDataSet::AddDarkNoise, PolarizedConvolution},
    {"TCBg_factor", &TFluorDataSet::BMainFactor, NeedsBgFactor},
    {"TCBg_factor_par", &TFluorDataSet::BMainFactor, NeedsPolarizedBgFactor},
    {"TCBg_factor_perp", &TFluorDataSet::BAddFactor, NeedsPolarizedBgFactor},
    {"Const_Bg", &TFluorDataSet::MainTUBackground, NeedsConstBg},
    {"Const_Bg_par", &TFluorDataSet::MainTUBackground, NeedsPolarizedConstBg},
    {"Const_Bg_perp", &TFluorDataSet::AddTUBackground, NeedsPolarizedConstBg},
    {"IRF_Contrib", &TFluorDataSet::MainIRFContribution, NeedsContribution},
    {"IRF_Contrib_par", &TFluorDataSet::MainIRFContribution, NeedsPolarizedContribution},
    {"IRF_Contrib_perp", &TFluorDataSet::AddIRFContribution, NeedsPolarizedContribution},
    {"tau_ref", &TFluorDataSet::ReferenceLifeTime, NeedsReference},
};

// One data set without a source, or with a source still marked Modified, holds back the initial
// guess of the whole model.
bool SourceUpToDate(const TFluorDataSet* d) { return d->Source != nullptr && !d->Source->Modified; }

bool AnyLinked(const TTypifiedList<TParameter>* list) {
  if (list == nullptr) return false;
  for (const TParameter* p : *list)
    if (p->Linked) return true;
  return false;
}

// Removes p from the first group that holds it; true when one did.
bool RemoveFromFirstGroup(TTypifiedList<TParametersGroup>* groups, TParameter* p) {
  if (groups == nullptr) return false;
  for (TParametersGroup* g : *groups) {
    if (g->ParameterIndex(p) >= 0) {
      g->DeleteParameter(p);
      return true;
    }
  }
  return false;
}

// The property gets the addresses of the margins, not their values, so it must not outlive p. The
// delete methods therefore destroy the property before the parameter.
void BindBounds(TDoubleProperty* property, TParameter* p) {
  property->SetMinVariable(&p->LeftMargin);
  property->SetMaxVariable(&p->RightMargin);
}

void UnbindBounds(TDoubleProperty* property) {
  property->ResetMinimum();
  property->ResetMaximum();
}

}  // namespace

TTheoreticalModel::TTheoreticalModel() {
  auto* constraints = new TAnsiStringProperty;
  constraints->SetName("Constraints");
  constraints->BindVariable(&ConstraintsText);
  constraints->EditorKind = 3;
  constraints->ChangesStructure = true;
  // The lambda holds the bare model pointer, so it may run only while the model exists.
  constraints->SetRunAdvancedEditorFunction([this] { return RunConstraintsEditor(); });
  Properties.Add(constraints);
}

TTheoreticalModel::~TTheoreticalModel() {
  // Taken off the list before the data set is told, so that a data set that
  // reports its detaching back finds nothing left to do.
  while (!DataSets.IsEmpty()) {
    TFluorDataSet* d = DataSets.Extract(DataSets.Count() - 1);
    d->SetModel(nullptr);
  }
  CurrentDataSet = nullptr;
  // Leaves no guess that could still write to parameters while they are being torn down below.
  DropPendingGuesses();
  // Named with the class because the derived object is already destroyed at this point: an
  // override in a derived class can no longer run from here.
  if (FluorPart) TTheoreticalModel::SetFluorParametersEnabled(false);
  if (AnisPart) TTheoreticalModel::SetAnisParametersEnabled(false);
  FreeDoubleArray(ResponseWork1);
  FreeDoubleArray(ResponseWork2);
  // This matrix is released with delete[], while the response arrays go back through
  // FreeDoubleArray, the counterpart of the AllocDoubleArray in ResizeWorkArray. The two kinds
  // must not be mixed.
  delete[] DerivativeMatrix;
  DerivativeMatrix = nullptr;
}

// ---- TBaseObject slots

void TTheoreticalModel::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "Model";
}

// With an empty prefix, a model named "X" of type "T" reads "X (T)"; without a name it reads "T".
std::string TTheoreticalModel::GetCaption() {
  if (Name.empty()) return CaptionPrefix + GetType();
  return CaptionPrefix + Name + " (" + GetType() + ")";
}

bool TTheoreticalModel::ReadyForAnalysis(std::string& reason) {
  // The check reads the values a fit would start from.
  MakePendingGuesses();
  if (!TBaseObject::ReadyForAnalysis(reason)) return false;
  // A fitted parameter outside its margins would never move: every trial value
  // is put back, and the fit would end as if it had converged.
  for (auto* list :
       {FluorPart ? FluorParameters : nullptr, AnisPart && AnisotropyAnalysis ? AnisParameters : nullptr}) {
    if (list == nullptr) continue;
    for (const TParameter* p : *list) {
      // A fixed parameter may lie outside its margins, because the fit does not move it.
      if (p->Fixed || p->IsInRange(p->Value)) continue;
      reason = "The parameter \"" + p->Name + "\" starts at " + FloatToStr(p->Value) +
               ", outside its margins " + FloatToStr(p->LeftMargin) + " to " + FloatToStr(p->RightMargin);
      return false;
    }
  }
  // The reference lifetime matters only to data convolved with a reference; without such data the
  // model is ready at this point.
  bool reference = false;
  for (const TFluorDataSet* d : DataSets) reference = reference || NeedsReference(*d);
  if (!reference) return true;
  const TParameter* tau = FluorParameterWithName(kReferenceLifetime);
  if (tau == nullptr) {
    reason = "The model has no reference lifetime \"tau_ref\" for its reference data";
    return false;
  }
  // Written as a negated comparison so that not-a-number is refused along with 0 and negative
  // values; isfinite then refuses infinity.
  if (!(tau->Value > 0) || !std::isfinite(tau->Value)) {
    reason = "The reference lifetime \"tau_ref\" must be greater than 0";
    return false;
  }
  return true;
}

// Curves are hidden and deviations dropped only on the step from unmodified to modified. While
// Modified stays set, further calls just pass on to the base class, which keeps a burst of
// parameter changes cheap.
void TTheoreticalModel::Invalidate() {
  if (!Modified) {
    for (TFluorDataSet* d : DataSets) d->HideTheoryCurves();
    if (CIAnalysis) {
      for (auto* list : {FluorPart ? FluorParameters : nullptr, AnisPart ? AnisParameters : nullptr}) {
        if (list == nullptr) continue;
        for (TParameter* p : *list) {
          // Linked parameters keep their deviations here.
          if (p->Linked) continue;
          p->LeftDeviation.reset();
          p->RightDeviation.reset();
        }
      }
    }
  }
  // Comes last, so that the test of Modified above sees the state from before this call.
  TBaseObject::Invalidate();
}

// ---- parameter sets

void TTheoreticalModel::UpdateFluorParameters() {
  if (FluorParameters == nullptr) return;
  // The next position at the head of the list. Suppose only "Const_Bg" exists and a convolved,
  // unpolarized, non-reference data set arrives: "Shift" goes in at 0 and "IRF/REF_Bg" at 1, the
  // existing "Const_Bg" is counted and makes k 3, and "IRF_Contrib" goes in at 3. The model's
  // other parameters stay behind the artifacts.
  int k = 0;
  // Returns the data set rather than a yes or no, because the reference lifetime below takes its
  // value from the one found.
  auto needed = [this](bool (*condition)(const TFluorDataSet&)) -> const TFluorDataSet* {
    for (const TFluorDataSet* d : DataSets)
      if (condition(*d)) return d;
    return nullptr;
  };
  for (const TArtifactRow& row : kArtifacts) {
    const bool need = needed(row.needed) != nullptr;
    TParameter* p = FluorParameterWithName(row.name);
    if (need && p == nullptr) {
      p = new TParameter;
      p->Name = row.name;
      // Value and margins are set before OnValueChange is assigned, so that creating a parameter
      // does not rebuild the curves.
      p->SetValue(0);
      p->SetLeftMargin(row.leftMargin);
      p->SetRightMargin(row.rightMargin);
      if (row.rebuild == TRebuild::Instrumental) p->OnValueChange = [this] { RebuildInstrumentalGraphs(); };
      if (row.rebuild == TRebuild::Background) p->OnValueChange = [this] { RebuildBackgroundGraphs(); };
      AddFluorParameter(p, k);
      ++k;
    } else if (need) {
      ++k;
    } else if (p != nullptr) {
      // No data set needs it any more. The call also deletes the object, so p is dangling
      // afterwards, and k stays because the row takes up no place.
      DeleteFluorParameter(IndexOfFluorParameter(p));
    }
  }
  // The reference lifetime comes from the first data set convolved with a
  // reference (the one that needs it), not from whichever data set came first.
  const TFluorDataSet* reference = needed(NeedsReference);
  TParameter* tau = FluorParameterWithName(kReferenceLifetime);
  if (reference != nullptr && tau == nullptr) {
    // A negative value or not-a-number counts as not given and becomes 1.0. A value of 0 is kept,
    // and ReadyForAnalysis then refuses to start from it.
    const double value = reference->ReferenceLifeTime >= 0 ? reference->ReferenceLifeTime : 1.0;
    tau = new TParameter;
    tau->Name = kReferenceLifetime;
    tau->SetValue(value);
    // Keeps the starting value inside its margin: 5 gets a right margin of 10000, 20000 gets
    // 200000.
    tau->SetRightMargin(value >= 10000 ? 10 * value : 10000);
    // Fits and initial guesses leave it alone until it is released.
    tau->SetFixed(true);
    AddFluorParameter(tau, k);
  } else if (reference == nullptr && tau != nullptr) {
    DeleteFluorParameter(IndexOfFluorParameter(tau));
  }
  // Only notes the wish. MakeGuessesAskedFor does the work later, so that attaching several data
  // sets in a row costs one guess.
  if (CanGuessFluorParameters()) fluorGuessPending_ = true;
}

// This class makes no anisotropy parameters of its own; it only asks for a guess of those that
// were added.
void TTheoreticalModel::UpdateAnisParameters() {
  if (CanGuessAnisParameters()) anisGuessPending_ = true;
}

// Compares addresses, not names. The parameter's analysis type chooses the list to search, so the
// pointer must refer to a living object or be null.
bool TTheoreticalModel::ContainsParameter(TParameterBase* parameter) {
  if (parameter == nullptr) return false;
  const TTypifiedList<TParameter>* list =
      parameter->GetAnalysisType() != patFluorescence ? AnisParameters : FluorParameters;
  if (list == nullptr) return false;
  for (const TParameter* p : *list)
    if (p == parameter) return true;
  return false;
}

// Adding a model twice gives the index of the first entry, so the list holds it once.
int TTheoreticalModel::AddDerivativeModel(TTheoreticalModel* model) {
  const int index = DerivativeModels.IndexOf(model);
  return index >= 0 ? index : DerivativeModels.Add(model);
}

int TTheoreticalModel::RemoveDerivativeModel(TTheoreticalModel* model) {
  return DerivativeModels.Remove(model);
}

// These four accessors go straight through the list pointer, which is null while the part is
// disabled; callers must have enabled the part first.
TParameter* TTheoreticalModel::GetFluorParameter(int index) { return FluorParameters->Get(index); }
TParameter* TTheoreticalModel::GetAnisParameter(int index) { return AnisParameters->Get(index); }
TBaseConstraint* TTheoreticalModel::GetFluorConstraint(int index) { return FluorConstraints->Get(index); }
TBaseConstraint* TTheoreticalModel::GetAnisConstraint(int index) { return AnisConstraints->Get(index); }
int TTheoreticalModel::GetMaxDerivativeOrder() { return 2; }

void TTheoreticalModel::CalculateFluorInitialGuess() {
  // Cleared even when the type is "None": the request counts as answered.
  fluorGuessPending_ = false;
  if (FluorIGType == "None") return;
  for (const TGuessRow& row : kGuesses) {
    TParameter* p = FluorParameterWithName(row.name);
    if (p == nullptr || p->Fixed) continue;
    double sum = 0;
    int count = 0;
    for (const TFluorDataSet* d : DataSets) {
      if (!row.selects(*d)) continue;
      sum += d->*row.value;
      ++count;
    }
    // Two selected data sets with shifts 0.2 and 0.4 give 0.3. With none selected the guess is 0,
    // which the call still moves inside the margins if they exclude it.
    SetParameterValueInRange(p, count > 0 ? sum / count : 0.0);
  }
}

// There is no anisotropy guess at this level; an override must clear the flag too, or the request
// stays open.
void TTheoreticalModel::CalculateAnisInitialGuess() { anisGuessPending_ = false; }

void TTheoreticalModel::MakeGuessesAskedFor() {
  const bool fluor = fluorGuessPending_;
  const bool anis = anisGuessPending_;
  // Cleared first: the guesses write parameters, which ask for pending guesses.
  DropPendingGuesses();
  // The conditions are tested again because things may have changed since the request: a part
  // switched off, a data set detached or a parameter linked.
  if (fluor && FluorPart && CanGuessFluorParameters()) CalculateFluorInitialGuess();
  if (anis && AnisPart && CanGuessAnisParameters()) CalculateAnisInitialGuess();
}

void TTheoreticalModel::BeforeAnalysis(TTypifiedList<TParameterBase>*) {}
void TTheoreticalModel::AfterAnalysis(TTypifiedList<TParameterBase>*) {}
void TTheoreticalModel::SetSubModel(const std::string&, int) {}
// Null for whatever index, in agreement with the count of 0 below.
TTheoreticalModel* TTheoreticalModel::GetSubModel(int) { return nullptr; }
int TTheoreticalModel::GetSubModelsCount() { return 0; }
long double TTheoreticalModel::GetTotalAmplitude() { return 0; }

void TTheoreticalModel::CreateFluorProperties() {
  auto* property = new TAnsiStringProperty;
  property->SetName("Fluor IG type");
  // A guess asked for is made by the kind it was asked for under.
  property->BindVariable(&FluorIGType, [this](std::string kind) {
    MakePendingGuesses();
    FluorIGType = std::move(kind);
  });
  property->EditorKind = 2;
  // This text must stay equal to the one CalculateFluorInitialGuess compares with in order to skip
  // the guess.
  property->Values.push_back("None");
  property->OnChange = [this] { Invalidate(); };
  Properties.Add(property);
}

// Finds the property by its name, so the text must match the one in CreateFluorProperties. Calling
// it without such a property does nothing.
void TTheoreticalModel::DestroyFluorProperties() {
  TProperty* property = PropertyWithName("Fluor IG type");
  if (property == nullptr) return;
  // Taken off the list before it is deleted, so that the list never holds a dangling pointer.
  Properties.Remove(property);
  delete property;
}

// This property exists only while anisotropy analysis is on, whereas its fluorescence counterpart
// lives as long as the fluorescence part.
void TTheoreticalModel::CreateAnisProperties() {
  auto* property = new TAnsiStringProperty;
  property->SetName("Anis IG type");
  property->BindVariable(&AnisIGType, [this](std::string kind) {
    MakePendingGuesses();
    AnisIGType = std::move(kind);
  });
  property->EditorKind = 2;
  property->Values.push_back("None");
  property->OnChange = [this] { Invalidate(); };
  Properties.Add(property);
}

void TTheoreticalModel::DestroyAnisProperties() {
  TProperty* property = PropertyWithName("Anis IG type");
  if (property == nullptr) return;
  Properties.Remove(property);
  delete property;
}

// The anisotropy parameters and their properties exist as soon as the part is enabled. Switching
// the analysis only publishes them in the property list and the fitted list, or withdraws them;
// none of them is created or deleted, so their values survive being switched off and on.
void TTheoreticalModel::SetAnisotropyAnalysis(bool on) {
  if (on == AnisotropyAnalysis) return;
  assert(AnisPart && "anisotropy analysis needs the anisotropy part");
  // The assert disappears in builds with NDEBUG; this test then still keeps the null lists below
  // from being used.
  if (!AnisPart) return;
  AnisotropyAnalysis = on;
  if (on) {
    for (TDoubleProperty* property : *AnisProperties) ParameterProperties.Add(property);
    if (FittedParameters != nullptr)
      for (TParameter* p : *AnisParameters) AddFitted(p);
    CreateAnisProperties();
  } else {
    for (TDoubleProperty* property : *AnisProperties) ParameterProperties.Remove(property);
    if (FittedParameters != nullptr) {
      for (TParameter* p : *AnisParameters) {
        FittedParameters->Remove(p);
        // A parameter withdrawn from the fit must not stay behind in a group that links it to
        // fitted ones.
        if (p->Linked) RemoveFromFirstGroup(ParametersGroups, p);
      }
    }
    DestroyAnisProperties();
  }
}

void TTheoreticalModel::SetParametersGroups(TTypifiedList<TParametersGroup>* groups) {
  ParametersGroups = groups;
}

// Moves the model's parameters from the old fitted list to the new one. Null detaches the model
// from fitting without touching the parameters themselves.
void TTheoreticalModel::SetFittedParameters(TTypifiedList<TParameterBase>* fitted) {
  if (fitted == FittedParameters) return;
  if (FittedParameters != nullptr) {
    for (auto* list : {FluorParameters, AnisParameters}) {
      if (list == nullptr) continue;
      // A parameter that was not in the fitted list is looked for in the groups instead and taken
      // out of the first one holding it.
      for (TParameter* p : *list)
        if (FittedParameters->Remove(p) < 0) RemoveFromFirstGroup(ParametersGroups, p);
    }
  }
  FittedParameters = fitted;
  if (fitted == nullptr) return;
  for (auto* list : {FluorParameters, AnisParameters}) {
    if (list == nullptr) continue;
    for (TParameter* p : *list) AddFitted(p);
  }
}

int TTheoreticalModel::GetFluorParametersCount() {
  assert(FluorParameters != nullptr);
  return FluorParameters->Count();
}

int TTheoreticalModel::GetAnisParametersCount() {
  assert(AnisParameters != nullptr);
  return AnisParameters->Count();
}

// Enabling builds the lists, the artifacts and the guess property; disabling deletes them again,
// parameters included. Pointers to parameters obtained earlier are invalid afterwards.
void TTheoreticalModel::SetFluorParametersEnabled(bool on) {
  if (on == FluorPart) return;
  if (on) {
    // Set before UpdateFluorParameters, because FluorParameterWithName finds nothing while the
    // part is off and an artifact already in the list would be made a second time.
    FluorPart = true;
    if (FluorConstraints == nullptr) FluorConstraints = new TTypifiedList<TBaseConstraint>;
    if (FluorParameters == nullptr) FluorParameters = new TTypifiedList<TParameter>;
    UpdateFluorParameters();
    CreateFluorProperties();
    return;
  }
  while (FluorParameters != nullptr && !FluorParameters->IsEmpty()) DeleteFluorParameter(0);
  delete FluorParameters;
  FluorParameters = nullptr;
  FluorPart = false;
  DestroyFluorProperties();
  while (FluorConstraints != nullptr && !FluorConstraints->IsEmpty()) {
    // A local variable, since DeleteFluorConstraint takes a reference to the pointer. Each call
    // removes the first entry, which ends the loop.
    TBaseConstraint* c = FluorConstraints->Get(0);
    DeleteFluorConstraint(c);
  }
  delete FluorConstraints;
  FluorConstraints = nullptr;
}

void TTheoreticalModel::SetAnisParametersEnabled(bool on) {
  if (on == AnisPart) return;
  if (on) {
    AnisPart = true;
    if (AnisConstraints == nullptr) AnisConstraints = new TTypifiedList<TBaseConstraint>;
    AnisParameters = new TTypifiedList<TParameter>;
    // Runs parallel to AnisParameters: the property at an index belongs to the parameter at the
    // same index. Insertions and deletions must always treat both lists alike.
    AnisProperties = new TTypifiedList<TDoubleProperty>;
    UpdateAnisParameters();
    return;
  }
  while (AnisParameters != nullptr && !AnisParameters->IsEmpty()) DeleteAnisParameter(0);
  delete AnisParameters;
  AnisParameters = nullptr;
  delete AnisProperties;
  AnisProperties = nullptr;
  AnisPart = false;
  while (AnisConstraints != nullptr && !AnisConstraints->IsEmpty()) {
    TBaseConstraint* c = AnisConstraints->Get(0);
    DeleteAnisConstraint(c);
  }
  delete AnisConstraints;
  AnisConstraints = nullptr;
}

// ---- non-virtual members

void TTheoreticalModel::SetRegistered(bool on) {
  if (on == Registered) return;
  Registered = on;
  if (on)
    AddDerivativeModel(this);
  else
    RemoveDerivativeModel(this);
}

// Works once. Until then AddDataSet only attaches, so a model loaded with three data sets sizes
// its arrays and builds its parameters in a single pass here instead of three.
void TTheoreticalModel::EndUpdate() {
  if (ArraysReady) return;
  ArraysReady = true;
  AllocateWorkArrays();
  if (FluorPart) UpdateFluorParameters();
  if (AnisPart) UpdateAnisParameters();
}

namespace {

// Frees and reallocates array when its size differs; the size is recorded even
// when the allocation fails (the array then stays null).
void ResizeWorkArray(double*& array, std::int32_t& size, int wanted) {
  // With an unchanged size both the pointer and the contents survive.
  if (size == wanted) return;
  FreeDoubleArray(array);
  size = wanted;
  if (wanted > 0) AllocDoubleArray(array, wanted);
}

}  // namespace

// The first array serves every convolved data set, the second only the polarized ones. An
// unpolarized set of 4000 points and a polarized one of 1000 give sizes 4000 and 1000; data
// without convolution count for nothing.
void TTheoreticalModel::AllocateWorkArrays() {
  int size1 = 0;
  int size2 = 0;
  for (const TFluorDataSet* d : DataSets) {
    if (!d->Convolution) continue;
    size1 = std::max(size1, d->PointsCount());
    if (d->Polarization) size2 = std::max(size2, d->PointsCount());
  }
  // Arrays not made yet wait until PrepareResponse needs them: the term curves
  // of most models prepare their response without them.
  ResizeWorkArray(ResponseWork1, ResponseSize1, ResponseWork1 != nullptr ? size1 : 0);
  ResizeWorkArray(ResponseWork2, ResponseSize2, ResponseWork2 != nullptr ? size2 : 0);
}

// Creates the arrays if necessary, which AllocateWorkArrays does not do. The data set need not be
// attached: its own size is the starting point, and the attached ones can only raise it. A second
// size of 0 frees the second array.
void TTheoreticalModel::FitWorkArraysToDataSet(TFluorDataSet* d) {
  if (d == nullptr || !d->Convolution) return;
  // Never below what another attached data set needs: the arrays serve them all.
  int size1 = d->PointsCount();
  int size2 = d->Polarization ? d->PointsCount() : 0;
  for (const TFluorDataSet* other : DataSets) {
    if (!other->Convolution) continue;
    size1 = std::max(size1, other->PointsCount());
    if (other->Polarization) size2 = std::max(size2, other->PointsCount());
  }
  ResizeWorkArray(ResponseWork1, ResponseSize1, size1);
  ResizeWorkArray(ResponseWork2, ResponseSize2, size2);
}

// The arrays come back through FitWorkArraysToDataSet; AllocateWorkArrays leaves absent ones
// absent.
void TTheoreticalModel::ReleaseWorkMemory() {
  cache_.reset();
  ResizeWorkArray(ResponseWork1, ResponseSize1, 0);
  ResizeWorkArray(ResponseWork2, ResponseSize2, 0);
}

TParameter* TTheoreticalModel::ParameterOfProperty(TProperty* property) {
  // A property outside the parameter list, such as "Constraints", has no parameter.
  if (property == nullptr || !ParameterProperties.Contains(property)) return nullptr;
  const std::string name = property->GetName();
  for (auto* list : {FluorParameters, AnisParameters}) {
    if (list == nullptr) continue;
    // The address of the name is compared first over both sets, because a fluorescence and an
    // anisotropy parameter may carry the same text. The comparison by text below serves properties
    // that do not refer to a parameter's name, and there the fluorescence set wins.
    for (TParameter* p : *list)
      if (property->NameSource == &p->Name) return p;
  }
  for (auto* list : {FluorParameters, AnisParameters}) {
    if (list == nullptr) continue;
    for (TParameter* p : *list)
      if (p->Name == name) return p;
  }
  return nullptr;
}

TDoubleProperty* TTheoreticalModel::PropertyOfParameter(TParameterBase* parameter) {
  // Guards the name access below: null and parameters of another model end here.
  if (!ContainsParameter(parameter)) return nullptr;
  // A parameter's property shows the parameter's own name text, which tells it
  // apart even from a property of an equally named parameter of the other set.
  for (TProperty* property : ParameterProperties)
    if (property->NameSource == &parameter->Name) return dynamic_cast<TDoubleProperty*>(property);
  for (TProperty* property : ParameterProperties)
    if (property->GetName() == parameter->Name) return dynamic_cast<TDoubleProperty*>(property);
  return nullptr;
}

// Gives null while the part is off, even if a list exists. Of equally named parameters the first
// one is returned.
TParameter* TTheoreticalModel::FluorParameterWithName(const std::string& name) {
  if (!FluorPart || FluorParameters == nullptr) return nullptr;
  for (int i = 0; i < GetFluorParametersCount(); ++i) {
    TParameter* p = GetFluorParameter(i);
    if (p->Name == name) return p;
  }
  return nullptr;
}

TParameter* TTheoreticalModel::AnisParameterWithName(const std::string& name) {
  if (!AnisPart || AnisParameters == nullptr) return nullptr;
  for (int i = 0; i < GetAnisParametersCount(); ++i) {
    TParameter* p = GetAnisParameter(i);
    if (p->Name == name) return p;
  }
  return nullptr;
}

void TTheoreticalModel::AddDataSet(TFluorDataSet* d) {
  if (d == nullptr || DataSets.Contains(d)) return;
  // A data set fits with one model at a time: its previous model lets it go
  // first, so that no model keeps a data set that another one owns.
  if (d->Model != nullptr && d->Model != this) d->Model->RemoveDataSet(d);
  // Listed before the data set is told, so that a call back from SetModel ends at the Contains
  // test above.
  DataSets.Add(d);
  d->SetModel(this);
  if (ArraysReady) {
    // The work arrays are resized before the parameters are updated, in the same order as in
    // EndUpdate.
    AllocateWorkArrays();
    if (FluorPart) UpdateFluorParameters();
    if (AnisPart) UpdateAnisParameters();
  }
  Invalidate();
}

void TTheoreticalModel::RemoveDataSet(TFluorDataSet* d) {
  if (d == nullptr || !DataSets.Contains(d)) return;
  // Off the list before SetModel for the same reason as in AddDataSet: a data set that reports its
  // detaching back finds nothing to remove.
  DataSets.Remove(d);
  d->SetModel(nullptr);
  // Keeps CurrentDataSet from pointing at a detached data set, and gives the properties their
  // bounds back.
  if (CurrentDataSet == d) SetCurrentDataSet(nullptr);
  if (ArraysReady) {
    AllocateWorkArrays();
    if (FluorPart) UpdateFluorParameters();
    if (AnisPart) UpdateAnisParameters();
  }
  Invalidate();
}

void TTheoreticalModel::SetCurrentDataSet(TFluorDataSet* d) {
  if (d == CurrentDataSet) return;
  // Bounds are touched only when the choice goes from none to some or back; changing from one data
  // set to another leaves them unbound. Parameters added in between follow the same rule through
  // the bounded argument of MakeParameterProperty.
  if ((CurrentDataSet == nullptr) != (d == nullptr)) {
    for (auto* list : {FluorParameters, AnisParameters}) {
      if (list == nullptr) continue;
      for (int i = 0; i < list->Count(); ++i) {
        TParameter* p = list->Get(i);
        // Anisotropy properties are taken by index from their own list, because they are not in
        // ParameterProperties while anisotropy analysis is off.
        TDoubleProperty* property = list == AnisParameters && AnisProperties != nullptr
                                        ? AnisProperties->Get(i)
                                        : PropertyOfParameter(p);
        if (property == nullptr) continue;
        if (d != nullptr)
          UnbindBounds(property);
        else
          BindBounds(property, p);
      }
    }
  }
  CurrentDataSet = d;
}

namespace {

// The property refers to p throughout: the addresses of its name and Linked flag, and the captured
// pointer in both functions. Renaming or linking the parameter therefore needs no update here, but
// the property has to be deleted before p. PropertyOfParameter relies on the name address.
TDoubleProperty* MakeParameterProperty(TParameter* p, bool bounded) {
  auto* property = new TDoubleProperty;
  property->SetName(&p->Name);
  property->SetReadOnly(&p->Linked);
  property->BindFunctions([p](double value) { p->SetValue(value); },
                          [p] {
                            // Comes before the read, so that the value returned is the one this
                            // request leaves behind.
                            p->AskForValue();
                            return p->Value;
                          });
  if (bounded) BindBounds(property, p);
  return property;
}

}  // namespace

// The model takes over p and deletes it in DeleteFluorParameter. An index outside the list
// appends.
void TTheoreticalModel::AddFluorParameter(TParameter* p, int index) {
  // The artifact pointers remembered for a fit are dropped whenever the parameter set changes.
  ForgetArtifacts();
  assert(FluorParameters != nullptr && p != nullptr);
  p->Owner = this;
  p->Models = &DerivativeModels;
  p->SetNeedsCIAnalysis(CIAnalysis);
  p->AddDependant(this);
  FluorParameters->Insert(p, index);
  AddFitted(p);
  ParameterProperties.Insert(MakeParameterProperty(p, CurrentDataSet == nullptr), index);
}

int TTheoreticalModel::IndexOfFluorParameter(const TParameter* p) const {
  return FluorParameters != nullptr ? FluorParameters->IndexOf(p) : -1;
}

// The index must be valid. The order counts: the ties are undone first and the object is deleted
// last, since every step still needs p.
void TTheoreticalModel::DeleteFluorParameter(int index) {
  // Otherwise a remembered artifact pointer could refer to the deleted parameter.
  ForgetArtifacts();
  TParameter* p = FluorParameters->Get(index);
  p->RemoveDependant(this);
  // Has to happen while p is still in the list, because PropertyOfParameter returns null for a
  // parameter the model does not contain.
  if (TDoubleProperty* property = PropertyOfParameter(p)) {
    ParameterProperties.Remove(property);
    delete property;
  }
  FluorParameters->Extract(index);
  if (FittedParameters != nullptr) FittedParameters->Remove(p);
  // A group must never keep a deleted member, fitted list or not.
  if (p->Linked) RemoveFromFirstGroup(ParametersGroups, p);
  delete p;
}

void TTheoreticalModel::AddAnisParameter(TParameter* p, int index) {
  assert(AnisParameters != nullptr && p != nullptr);
  p->Owner = this;
  // ContainsParameter chooses its list by this type; without it the parameter would be looked for
  // among the fluorescence ones.
  p->SetAnalysisType(patAnisotropy);
  p->Models = &DerivativeModels;
  p->SetNeedsCIAnalysis(CIAnalysis);
  p->AddDependant(this);
  // Worked out before the insertion, which changes the count.
  const bool appended = index < 0 || index >= AnisParameters->Count();
  AnisParameters->Insert(p, index);
  if (AnisotropyAnalysis) AddFitted(p);
  TDoubleProperty* property = MakeParameterProperty(p, CurrentDataSet == nullptr);
  AnisProperties->Insert(property, index);
  if (AnisotropyAnalysis) {
    // In the common list the anisotropy properties stand behind the fluorescence ones. With 3
    // fluorescence parameters, an insertion at anisotropy index 1 goes to position 4.
    if (appended)
      ParameterProperties.Add(property);
    else
      ParameterProperties.Insert(property,
                                 index + (FluorParameters != nullptr ? FluorParameters->Count() : 0));
  }
}

int TTheoreticalModel::IndexOfAnisParameter(const TParameter* p) const {
  return AnisParameters != nullptr ? AnisParameters->IndexOf(p) : -1;
}

void TTheoreticalModel::DeleteAnisParameter(int index) {
  TParameter* p = AnisParameters->Get(index);
  p->RemoveDependant(this);
  // Extracted by index while both lists still match; the parameter itself follows below.
  TDoubleProperty* property = AnisProperties->Extract(index);
  // Finds nothing while anisotropy analysis is off, since the property was not published then.
  ParameterProperties.Remove(property);
  delete property;
  AnisParameters->Extract(index);
  if (FittedParameters != nullptr) FittedParameters->Remove(p);
  if (p->Linked) RemoveFromFirstGroup(ParametersGroups, p);
  delete p;
}

// A value outside the margins is placed 5% of their span inside, so that a fit does not start on
// the edge. With margins 0 and 10, 12 becomes 9.5 and -3 becomes 0.5, while 10 itself stays. Fixed
// parameters and not-a-number change nothing.
void TTheoreticalModel::SetParameterValueInRange(TParameter* p, double x) {
  if (p == nullptr || p->Fixed || std::isnan(x)) return;
  const double left = p->LeftMargin;
  const double right = p->RightMargin;
  // Scaled before subtracting, so that margins spanning more than the largest
  // double still give a finite step.
  const double step = std::fabs(0.05 * right - 0.05 * left);
  if (x > right)
    p->SetValue(right - step);
  else if (x < left)
    p->SetValue(left + step);
  else
    p->SetValue(x);
}

// Throws when the part is disabled, when there is no loader or when the loader returns no object
// for the type. Nothing has been added to the model in these cases.
TBaseConstraint* TTheoreticalModel::AddFluorConstraint(const std::string& type) {
  const std::string error = "Error while adding the constraint of type \"" + type + "\"";
  if (!FluorPart || FluorConstraints == nullptr)
    throw std::runtime_error(error + ": the model has no fluorescence part");
  TBaseConstraint* c = ConstraintsLoader != nullptr ? ConstraintsLoader->CreateObject(type) : nullptr;
  if (c == nullptr) throw std::runtime_error(error);
  c->AddDependant(this);
  FluorConstraints->Add(c);
  // The constraint gets the list itself, not a copy, so it also sees parameters added later.
  c->Parameters = FluorParameters;
  Invalidate();
  return c;
}

TBaseConstraint* TTheoreticalModel::AddAnisConstraint(const std::string& type) {
  const std::string error = "Error while adding the constraint of type \"" + type + "\"";
  if (!AnisPart || AnisConstraints == nullptr)
    throw std::runtime_error(error + ": the model has no anisotropy part");
  TBaseConstraint* c = ConstraintsLoader != nullptr ? ConstraintsLoader->CreateObject(type) : nullptr;
  if (c == nullptr) throw std::runtime_error(error);
  c->AddDependant(this);
  AnisConstraints->Add(c);
  // An anisotropy constraint sees only the anisotropy parameters, never those of the fluorescence
  // part.
  c->Parameters = AnisParameters;
  Invalidate();
  return c;
}

namespace {

// Unties the constraint from the model before the loader frees it. One that is not in the list is
// still handed to the loader, but the model is then not invalidated; null does nothing.
void ReleaseConstraint(TTheoreticalModel* model, TTypifiedList<TBaseConstraint>* list, TBaseConstraint*& c) {
  if (c == nullptr) return;
  if (list != nullptr && list->Remove(c) >= 0) {
    c->RemoveDependant(model);
    c->Parameters = nullptr;
    model->Invalidate();
  }
  if (model->ConstraintsLoader != nullptr) model->ConstraintsLoader->FreeObject(c);
}

}  // namespace

void TTheoreticalModel::DeleteFluorConstraint(TBaseConstraint*& c) {
  ReleaseConstraint(this, FluorConstraints, c);
}
void TTheoreticalModel::DeleteAnisConstraint(TBaseConstraint*& c) {
  ReleaseConstraint(this, AnisConstraints, c);
}

// Null means either that there are no groups or that none of them holds p.
TParametersGroup* TTheoreticalModel::GroupOfParameter(TParameter* p) const {
  if (ParametersGroups == nullptr) return nullptr;
  for (TParametersGroup* g : *ParametersGroups)
    if (g->ParameterIndex(p) >= 0) return g;
  return nullptr;
}

// Every data set must have an up-to-date source, and one linked parameter rules out the guess for
// the whole set, since a guess would overwrite values shared through its group.
bool TTheoreticalModel::CanGuessFluorParameters() {
  if (DataSets.IsEmpty()) return false;
  for (const TFluorDataSet* d : DataSets)
    if (!SourceUpToDate(d)) return false;
  return !AnyLinked(FluorParameters);
}

// Stricter than the fluorescence test: a single unpolarized data set is enough to prevent the
// guess.
bool TTheoreticalModel::CanGuessAnisParameters() {
  if (DataSets.IsEmpty()) return false;
  for (const TFluorDataSet* d : DataSets)
    if (!d->Polarization || !SourceUpToDate(d)) return false;
  return !AnyLinked(AnisParameters);
}

// Runs through OnValueChange each time such a parameter changes. During a fit the requests
// collapse into one flag, and SetFitRunning(false) redraws once.
void TTheoreticalModel::RebuildInstrumentalGraphs() {
  if (FitRunning) {
    InstrumentalGraphsPending = true;
    return;
  }
  // Data sets without convolution have no instrumental curves to redraw.
  for (TFluorDataSet* d : DataSets)
    if (d->Convolution) d->BuildInstrumentalCurves();
}

// Works like RebuildInstrumentalGraphs, with a flag of its own, so that the end of a fit redraws
// only the kind of curve that was asked for.
void TTheoreticalModel::RebuildBackgroundGraphs() {
  if (FitRunning) {
    BackgroundGraphsPending = true;
    return;
  }
  for (TFluorDataSet* d : DataSets)
    if (d->Background) d->BuildBackgroundCurves();
}

namespace {

// Indexed by TArtifact, so the order must follow that enumeration. The spelling must match
// kArtifacts, or the lookup finds no parameter and the value reads as 0.
const char* const kArtifactNames[] = {
    "Shift",        "IRF/REF_Bg",    "TCBg_factor", "TCBg_factor_par", "TCBg_factor_perp", "Const_Bg",
    "Const_Bg_par", "Const_Bg_perp", "IRF_Contrib", "IRF_Contrib_par", "IRF_Contrib_perp", "tau_ref"};

// The bits of the largest magnitude in curve[0..n-1]: for doubles without
// their sign bit, integer order is the order of the magnitudes, and infinity
// and not-a-number lie above every finite value. Four running maxima keep the
// loop from waiting on itself; it runs after every curve of a fit,
// derivatives included.
std::uint64_t LargestMagnitudeBits(const double* curve, long n) {
  // Clears the sign bit: -2.0 and 2.0 both become 0x4000000000000000.
  constexpr std::uint64_t kMagnitude = 0x7fffffffffffffffULL;
  std::uint64_t top[4] = {0, 0, 0, 0};
  long i = 0;
  // For 10 points this loop handles 0 to 7 and the next one handles 8 and 9. With n equal to 0
  // neither runs and the result is 0.
  for (; i + 4 <= n; i += 4)
    for (int j = 0; j < 4; ++j) {
      std::uint64_t bits;
      // Copying the bytes is the well-defined way to view a double as an integer; a pointer cast
      // would break the aliasing rules.
      std::memcpy(&bits, curve + i + j, sizeof bits);
      top[j] = std::max(top[j], bits & kMagnitude);
    }
  for (; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, curve + i, sizeof bits);
    top[0] = std::max(top[0], bits & kMagnitude);
  }
  return std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
}

}  // namespace

void TTheoreticalModel::CheckDataSetCurves(TFluorDataSet* d) {
  // While derivatives are calculated, curves are neither reported as overflowed nor altered.
  if (derivativesRunning_) return;
  // Beyond 2^500 (about 3e150) the squares that criteria and normal equations
  // sum overflow: such a curve counts as overflowed with the infinite and
  // not-a-number ones. (A convolution that does not overflow on its own can
  // still reach it: one response channel of 1e308.)
  constexpr std::uint64_t kLargestUsable = std::bit_cast<std::uint64_t>(0x1p+500);
  // A negative count is treated as an empty curve.
  const long n = std::max<long>(d->AnalysisPointsCount, 0);
  // Anisotropy analysis uses the parallel and perpendicular curves; otherwise there is just the
  // total, and the null entry is skipped.
  for (double* curve : {AnisotropyAnalysis ? d->TheoryParallel : d->TheoryTotal,
                        AnisotropyAnalysis ? d->TheoryPerpendicular : nullptr}) {
    if (curve == nullptr) continue;
    const std::uint64_t top = LargestMagnitudeBits(curve, n);
    // An integer comparison that catches large, infinite and not-a-number values in one test.
    if (top > kLargestUsable) {
      // Keeps the first data set that overflowed; the next start of a fit resets it. The curve
      // itself stays as it is.
      if (OverflowDataSet == nullptr) OverflowDataSet = d;
      continue;
    }
    // The fast convolution leaves values of either sign within the rounding
    // of the curve's largest magnitude where the exact curve is 0 or nearly so
    // (before the decay begins, say). The Poisson criterion and its normal
    // equations tell a zero model from a positive one, so that noise would
    // make them jump from one calculation to the next: it becomes 0.
    double largest;
    std::memcpy(&largest, &top, sizeof largest);
    // About 3.6e-15 of the largest value. With a peak of 1e6 the limit is near 3.6e-9: -1e-10
    // becomes 0 and 1e-6 stays. A curve of zeros has the limit 0 and remains zero.
    const double floor = 16 * std::numeric_limits<double>::epsilon() * largest;
    for (long i = 0; i < n; ++i) curve[i] = std::fabs(curve[i]) <= floor ? 0.0 : curve[i];
  }
}

void TTheoreticalModel::SetFitRunning(bool running) {
  // A fit starts from the values: the guesses asked for are made first.
  if (running) MakePendingGuesses();
  // Must be set before the rebuilds below: while it is true they would only mark themselves as
  // pending again.
  FitRunning = running;
  // Until the pointers have been collected, ArtifactParameter goes back to searching by name.
  artifactsFound_ = false;
  ForgetPreparedResponses();
  if (running) {
    OverflowDataSet = nullptr;
    // The parameter set does not change while a fit runs: the curves of every
    // step read the artifacts without a search by name.
    for (int slot = 0; slot < artCount; ++slot)
      artifacts_[static_cast<std::size_t>(slot)] = FluorParameterWithName(kArtifactNames[slot]);
    // Artifacts the model does not have are remembered as null and read as 0.
    artifactsFound_ = true;
    return;
  }
  if (InstrumentalGraphsPending) {
    InstrumentalGraphsPending = false;
    RebuildInstrumentalGraphs();
  }
  if (BackgroundGraphsPending) {
    BackgroundGraphsPending = false;
    RebuildBackgroundGraphs();
  }
}

int TTheoreticalModel::RunConstraintsEditor() {
  // 2 is the dialog's cancel result: nothing changed without a dialog.
  return ConstraintsEditorHook != nullptr ? ConstraintsEditorHook(this) : 2;
}

// Each data set is updated before its curves are built from it, and the model itself follows after
// all of them.
void TTheoreticalModel::ShowDataSetResults() {
  for (TFluorDataSet* d : DataSets) {
    d->Update();
    d->BuildTheoryCurves();
    if (d->Convolution && !d->Polarization) d->BuildInstrumentalCurves();
    if (d->Background) d->BuildBackgroundCurves();
  }
  Update();
}

// Without a fitted list nothing happens; SetFittedParameters adds the parameters once a list is
// given.
void TTheoreticalModel::AddFitted(TParameter* p) {
  // A parameter listed twice would be optimised twice.
  if (FittedParameters != nullptr && !FittedParameters->Contains(p)) FittedParameters->Add(p);
}

// An artifact that no data set needs does not exist and counts as 0, so callers need no test of
// their own.
double TTheoreticalModel::ArtifactValue(const char* name) {
  const TParameter* p = FluorParameterWithName(name);
  return p != nullptr ? p->Value : 0.0;
}

// During a fit this is a plain array access. After ForgetArtifacts or outside a fit it searches by
// name, which is slower but follows changes of the parameter set.
TParameter* TTheoreticalModel::ArtifactParameter(TArtifact slot) {
  if (!artifactsFound_) return FluorParameterWithName(kArtifactNames[slot]);
  return artifacts_[slot];
}

double TTheoreticalModel::ArtifactValue(TArtifact slot) {
  const TParameter* p = ArtifactParameter(slot);
  return p != nullptr ? p->Value : 0.0;
}

}  // namespace nv
