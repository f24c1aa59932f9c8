/*
 * Fills a simulated data set's channel arrays directly: a scatter or reference writes the
 * instrumental curves, a background its own curves, and the noise then rescales what is there. The
 * order matters, because the one-exponent reference convolves with the instrumental total already
 * present, and the noise measures the peaks of the curves it is given. Measured parts keep their
 * counts as text and parse it again at each Apply, through the shared helpers for saving, loading
 * and filling. AdjustToDataSet offers the editable values that suit the data set, as properties
 * bound to the part's own members.
 */
#include "engine/simobjects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "framework/dataset.h"
#include "framework/convolution.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/property.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "syslib/stringdataloader.h"

namespace nv {

namespace {

const char* const kSampleMax = "Sample max";
const char* const kIrfMax = "IRF max";
const char* const kRefMax = "REF max";
const char* const kLevel = "Level";
const char* const kParallelLevel = "Parallel level";
const char* const kPerpendicularLevel = "Perpendicular level";

// Starts from the first value rather than 0, so a curve of negative values gives its own negative
// maximum. Without points the result is 0.
double Maximum(const double* values, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i)
    if (i == 0 || values[i] > m) m = values[i];
  return m;
}

// The property leaves the list before it is freed, so the list holds no dangling pointer. Null is
// accepted, which lets callers pass the result of a lookup unchecked.
void RemoveProperty(TBaseObject& object, TProperty* property) {
  if (property == nullptr) return;
  object.Properties.Remove(property);
  delete property;
}

// The property keeps the address of the variable and its handler a reference to the object, so
// both must outlive it. Here the variables are members of that same object. A change made through
// the property invalidates the object.
TDoubleProperty* NewDoubleProperty(TBaseObject& object, const std::string& name, double* variable) {
  auto* p = new TDoubleProperty();
  p->SetName(name);
  p->BindVariable(variable);
  p->OnChange = [&object] { object.Invalidate(); };
  object.Properties.Add(p);
  return p;
}

// The ObservationIDs and counts texts of a measured part.
struct TMeasuredFields {
  // References to the part's own members: a temporary of this type reads and writes the part
  // directly, which is also why the const Load can assign to them.
  std::int32_t& MainID;
  std::int32_t& AddID;
  std::string& MainData;
  std::string& AddData;

  void Save(TDBInfoNode* node) const {
    node->AddField("MainID", IntToStr(MainID));
    node->AddField("MainData", MainData);
    node->AddField("AddID", IntToStr(AddID));
    node->AddField("AddData", AddData);
  }
  void Load(TDBInfoNode* node) const {
    // The main ID is required even for a part that has no perpendicular curve.
    MainID = StrToInt(node->RequiredValue("MainID", "measured curve"));
    MainData = node->Values("MainData");
    const std::string add = node->Values("AddID");
    // Returning here leaves AddID and AddData as they were in the part; they are not reset.
    if (add.empty()) return;
    AddID = StrToInt(add);
    AddData = node->Values("AddData");
  }
};

// Fills the first count points of the channels from the texts; the total is
// 2·g·Add + Main for a polarised data set, Main otherwise.
void FillMeasured(double* total, double* main, double* add, bool polarized, double g,
                  const std::string& mainData, const std::string& addData, int count) {
  TStringDataLoader mainNumbers(mainData);
  // Unpolarised data touch the total alone, so main and add may be null in this case.
  if (!polarized) {
    for (int i = 0; i < count; ++i) total[i] = mainNumbers.GetNextValue();
    return;
  }
  TStringDataLoader addNumbers(addData);
  for (int i = 0; i < count; ++i) {
    main[i] = mainNumbers.GetNextValue();
    add[i] = addNumbers.GetNextValue();
    // The total may be null for a caller that has no such channel. With g = 1, a main count of 100
    // and an add count of 40 the total is 2·1·40 + 100 = 180.
    if (total != nullptr) total[i] = 2.0 * g * add[i] + main[i];
  }
}

}  // namespace

// ---------------------------------------------------------------- TNoise

TNoise::TNoise() = default;
TNoise::~TNoise() = default;

void TNoise::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "Noise";
}

std::string TNoise::GetCaption() { return "Noise"; }

std::string TNoise::GetType() { return "Poissonian"; }

void TNoise::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  node->AddField("SampleMax", FloatToStrWithPoint(SampleMax));
  node->AddField("CompoundMax", FloatToStrWithPoint(CompoundMax));
}

void TNoise::LoadFromDataBase(TDBInfoNode* node) {
  // The part's own values come before the base state, so a missing one throws before the base has
  // read anything.
  SampleMax = StrWithPointToFloat(node->RequiredValue("SampleMax", "noise"));
  CompoundMax = StrWithPointToFloat(node->RequiredValue("CompoundMax", "noise"));
  TBaseObject::LoadFromDataBase(node);
}

void TNoise::Apply(TFluorDataSet* d) {
  const int n = d->PointsCount();
  // A reference, not a copy, so the curves below draw one after another from the same shared
  // state; changing the order of the calls would change the counts.
  std::int32_t& seed = NoiseGeneratorState;
  if (d->Polarization) {
    const double mainMax = Maximum(d->CompoundMain, n);
    // Taken before any noise is added, since noise would alter both peaks. With peaks 2.0 and 0.5
    // the ratio is 0.25, so a SampleMax of 10000 gives the perpendicular curve a target of 2500. A
    // main peak of 0 falls back to a ratio of 1.
    const double r = mainMax != 0.0 ? Maximum(d->CompoundAdd, n) / mainMax : 1.0;
    AddPoissonNoise(d->CompoundMain, n, SampleMax, seed);
    AddPoissonNoise(d->CompoundAdd, n, r * SampleMax, seed);
    if (d->Convolution) {
      const double irfMax = Maximum(d->InstrumentalMain, n);
      const double ri = irfMax != 0.0 ? Maximum(d->InstrumentalAdd, n) / irfMax : 1.0;
      AddPoissonNoise(d->InstrumentalMain, n, CompoundMax, seed);
      AddPoissonNoise(d->InstrumentalAdd, n, ri * CompoundMax, seed);
    }
    // The first point's value serves as the target peak, so a constant level of 10 keeps its scale
    // of 10 counts. The check on n protects the access to element 0.
    if (d->Background && n > 0) {
      AddPoissonNoise(d->BackgroundMain, n, d->BackgroundMain[0], seed);
      AddPoissonNoise(d->BackgroundAdd, n, d->BackgroundAdd[0], seed);
    }
    return;
  }
  AddPoissonNoise(d->CompoundTotal, n, SampleMax, seed);
  if (d->Convolution) AddPoissonNoise(d->InstrumentalTotal, n, CompoundMax, seed);
  // The main array holds the whole background of unpolarised data.
  if (d->Background && n > 0) AddPoissonNoise(d->BackgroundMain, n, d->BackgroundMain[0], seed);
}

// Can be called again after the data set changes: the lookups by name prevent duplicates. Removing
// the property leaves CompoundMax itself alone, so the value reappears when convolution is
// switched on again.
void TNoise::AdjustToDataSet(TFluorDataSet* d) {
  if (PropertyWithName(kSampleMax) == nullptr) NewDoubleProperty(*this, kSampleMax, &SampleMax);
  TProperty* compound = PropertyWithName(kIrfMax);
  if (compound == nullptr) compound = PropertyWithName(kRefMax);
  if (d->Convolution) {
    if (compound == nullptr) NewDoubleProperty(*this, d->IsReference ? kRefMax : kIrfMax, &CompoundMax);
  } else {
    RemoveProperty(*this, compound);
  }
}

// ---------------------------------------------------------------- THScatter

std::string THScatter::GetType() { return "Measured"; }

void THScatter::SaveToDataBase(TDBInfoNode* node) {
  TBaseScatter::SaveToDataBase(node);
  TMeasuredFields{MainID, AddID, MainData, AddData}.Save(node);
}

void THScatter::LoadFromDataBase(TDBInfoNode* node) {
  TMeasuredFields{MainID, AddID, MainData, AddData}.Load(node);
  TBaseScatter::LoadFromDataBase(node);
}

void THScatter::Apply(TFluorDataSet* d, int count) {
  // The count is limited to the data set's points, so a larger request cannot write past the
  // arrays. Points from count onwards keep their values.
  FillMeasured(d->InstrumentalTotal, d->InstrumentalMain, d->InstrumentalAdd, d->Polarization,
               d->ScatterGFactor, MainData, AddData, std::min(count, d->PointsCount()));
}

// ---------------------------------------------------------------- references

void TBaseReference::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "Reference";
}

std::string TBaseReference::GetCaption() { return "REF: " + GetType(); }

std::string TOneExponentReference::GetType() { return "One Exponent"; }

void TOneExponentReference::Apply(TFluorDataSet* d) {
  const double tau = d->ReferenceLifeTime;
  // Written as a negated comparison so that a NaN life time is refused too.
  if (!(tau > 0.0)) throw std::runtime_error("The reference life time must be greater than 0");
  const int n = d->PointsCount();
  const double h = d->GetPointTimeStep();
  std::vector<double> e(static_cast<std::size_t>(n));
  // With h = 0.5 and tau = 2, point 4 gets exp(-0.5·4/2) = exp(-1), about 0.37.
  for (int i = 0; i < n; ++i) e[static_cast<std::size_t>(i)] = std::exp(-h * i / tau);
  // The convolution leaves its result in e and reads the instrumental total, so it has to finish
  // before the loop below overwrites that total.
  TrapezoidConvolution(e.data(), d->InstrumentalTotal, n, 0, h);
  for (int i = 0; i < n; ++i) {
    const double v = e[static_cast<std::size_t>(i)];
    if (d->Polarization) {
      d->InstrumentalMain[i] = v;
      d->InstrumentalAdd[i] = v;
      // Both polarised channels get the same curve, so the total is (2g + 1)·v, or 3v for g = 1.
      d->InstrumentalTotal[i] = 2.0 * d->SampleGFactor * v + v;
    } else {
      d->InstrumentalTotal[i] = v;
    }
  }
}

std::string THReference::GetType() { return "Measured"; }

void THReference::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  TMeasuredFields{MainID, AddID, MainData, AddData}.Save(node);
}

void THReference::LoadFromDataBase(TDBInfoNode* node) {
  TMeasuredFields{MainID, AddID, MainData, AddData}.Load(node);
  TBaseObject::LoadFromDataBase(node);
}

void THReference::Apply(TFluorDataSet* d) {
  // The texts replace the instrumental curves outright; unlike the one-exponent reference, nothing
  // of an earlier scatter curve enters.
  FillMeasured(d->InstrumentalTotal, d->InstrumentalMain, d->InstrumentalAdd, d->Polarization,
               d->SampleGFactor, MainData, AddData, d->PointsCount());
}

// ---------------------------------------------------------------- backgrounds

void TBaseBackground::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "Background";
}

std::string TBaseBackground::GetCaption() { return "BG: " + GetType(); }

void TBaseBackground::AdjustToDataSet(TFluorDataSet*) {}

std::string TThBackground::GetType() { return "Simulated"; }

void TThBackground::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  node->AddField("MainLevel", FloatToStrWithPoint(MainLevel));
  node->AddField("AddLevel", FloatToStrWithPoint(AddLevel));
}

void TThBackground::LoadFromDataBase(TDBInfoNode* node) {
  MainLevel = StrWithPointToFloat(node->RequiredValue("MainLevel", "background"));
  AddLevel = StrWithPointToFloat(node->RequiredValue("AddLevel", "background"));
  TBaseObject::LoadFromDataBase(node);
}

void TThBackground::AdjustToDataSet(TFluorDataSet* d) {
  TProperty* main = PropertyWithName(kLevel);
  // The property may carry either name, depending on the polarisation at the last call. It is
  // renamed rather than replaced, so its binding to MainLevel stays.
  if (main == nullptr) main = PropertyWithName(kParallelLevel);
  if (main == nullptr) main = NewDoubleProperty(*this, kLevel, &MainLevel);
  main->SetName(d->Polarization ? kParallelLevel : kLevel);
  TProperty* add = PropertyWithName(kPerpendicularLevel);
  if (d->Polarization) {
    if (add == nullptr) NewDoubleProperty(*this, kPerpendicularLevel, &AddLevel);
  } else {
    RemoveProperty(*this, add);
  }
}

void TThBackground::Apply(TFluorDataSet* d) {
  const int n = d->PointsCount();
  std::fill(d->BackgroundMain, d->BackgroundMain + n, MainLevel);
  // Unpolarised data leave BackgroundAdd untouched.
  if (d->Polarization) std::fill(d->BackgroundAdd, d->BackgroundAdd + n, AddLevel);
}

std::string THBackground::GetType() { return "Measured"; }

void THBackground::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  TMeasuredFields{MainID, AddID, MainData, AddData}.Save(node);
}

void THBackground::LoadFromDataBase(TDBInfoNode* node) {
  TMeasuredFields{MainID, AddID, MainData, AddData}.Load(node);
  TBaseObject::LoadFromDataBase(node);
}

void THBackground::Apply(TFluorDataSet* d) {
  // A polarised background has no total, so that argument is null and the factor 0.0 goes unused.
  // For unpolarised data BackgroundMain takes the place of the total, the one array filled in that
  // mode.
  if (d->Polarization)
    FillMeasured(nullptr, d->BackgroundMain, d->BackgroundAdd, true, 0.0, MainData, AddData,
                 d->PointsCount());
  else
    FillMeasured(d->BackgroundMain, nullptr, nullptr, false, 0.0, MainData, AddData, d->PointsCount());
}

}  // namespace nv
