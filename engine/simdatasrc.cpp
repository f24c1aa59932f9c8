/*
 * Produces a data set's curves by calculation instead of reading a measurement. Update runs the
 * stages in a fixed order (instrumental response, model decay, background, mixing, noise), and
 * each works in place on the owner's arrays, reading what the earlier ones left there. The type
 * setters create the parts, link them with this source and free the ones they replace; models and
 * plug-in scatters go through the program loader. NoiseSampleMax carries the peak count from the
 * mixing stage to the noise stage. Store and LoadStored translate the parts to and from the stored
 * form, which the database methods share.
 */
#include "engine/simdatasrc.h"

#include <algorithm>
#include <cmath>

#include "framework/dataset.h"
#include "engine/programloader.h"
#include "engine/simobjects.h"
#include "framework/curvehelpers.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/property.h"
#include "framework/storednodes.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// These names are compared with the parts' types and also written as stored types, so changing one
// would change how stored data sets load.
const char* const kNone = "None";
const char* const kMeasured = "Measured";
// The parts by their place; a stored part has its name as class.
const char* const kParts[] = {"Model", "Scatter", "Reference", "Background", "Noise"};

// A null array is skipped, so callers need not know which curves the data set has.
void Zero(double* values, int n) {
  if (values != nullptr) std::fill(values, values + n, 0.0);
}

// Adds factor·curve[i] (or factor when curve is null) to values[0..n-1].
void AddScaled(double* values, const double* curve, double factor, int n) {
  for (int i = 0; i < n; ++i) values[i] += curve != nullptr ? factor * curve[i] : factor;
}

void Shift(double* curve, double shift, int n) {
  if (shift != 0.0 && curve != nullptr) ShiftCurve(curve, shift, n);
}

// a / b, or 1 when b is 0 (a scale that cannot be formed leaves values as they are).
double ScaleOrOne(double a, double b) { return b != 0.0 ? a / b : 1.0; }

// While alive, the owner's fitted-curve references point at its raw sample
// curves and its range covers every point unshifted, so that the model writes
// its curves straight into the sample curves. Everything is put back when it
// goes, also when the model throws.
class TModelTarget {
 public:
  // The initialiser list saves the old values before the body changes them. With clearReference
  // the model also sees a data set that is not a reference measurement.
  TModelTarget(TFluorDataSet* d, bool clearReference)
      : d_(d),
        total_(d->TheoryTotal),
        parallel_(d->TheoryParallel),
        perpendicular_(d->TheoryPerpendicular),
        anisotropy_(d->TheoryAnisotropy),
        convolutionStart_(d->ConvolutionStartChannel),
        start_(d->StartChannelForAnalysis),
        count_(d->AnalysisPointsCount),
        mainShift_(d->MainShift),
        addShift_(d->AddShift),
        isReference_(d->IsReference) {
    d->TheoryTotal = d->CompoundTotal;
    d->TheoryParallel = d->CompoundMain;
    d->TheoryPerpendicular = d->CompoundAdd;
    d->TheoryAnisotropy = d->CompoundAnisotropy;
    d->ConvolutionStartChannel = 0;
    d->StartChannelForAnalysis = 0;
    d->AnalysisPointsCount = d->PointsCount();
    d->MainShift = 0.0;
    d->AddShift = 0.0;
    if (clearReference) d->IsReference = false;
  }
  ~TModelTarget() {
    d_->TheoryTotal = total_;
    d_->TheoryParallel = parallel_;
    d_->TheoryPerpendicular = perpendicular_;
    d_->TheoryAnisotropy = anisotropy_;
    d_->ConvolutionStartChannel = convolutionStart_;
    d_->StartChannelForAnalysis = start_;
    d_->AnalysisPointsCount = count_;
    d_->MainShift = mainShift_;
    d_->AddShift = addShift_;
    d_->IsReference = isReference_;
  }
  // A copy would put the saved values back a second time, perhaps over later changes.
  TModelTarget(const TModelTarget&) = delete;
  TModelTarget& operator=(const TModelTarget&) = delete;

 private:
  TFluorDataSet* d_;
  double* total_;
  double* parallel_;
  double* perpendicular_;
  double* anisotropy_;
  std::int32_t convolutionStart_;
  std::int32_t start_;
  std::int32_t count_;
  double mainShift_;
  double addShift_;
  bool isReference_;
};

// Sets the noise part's sample maximum for one call and puts it back.
class TNoiseSampleMax {
 public:
  TNoiseSampleMax(TNoise* noise, double value) : noise_(noise), saved_(noise->SampleMax) {
    noise->SampleMax = value;
  }
  ~TNoiseSampleMax() { noise_->SampleMax = saved_; }
  TNoiseSampleMax(const TNoiseSampleMax&) = delete;
  TNoiseSampleMax& operator=(const TNoiseSampleMax&) = delete;

 private:
  TNoise* noise_;
  double saved_;
};

struct THooksInstaller {
  THooksInstaller() { InstallSimulatedSourceHooks(); }
};
// Constructed during static initialisation, so the hooks are set without an explicit call from the
// program.
const THooksInstaller hooks_installer;

}  // namespace

// The hooks let code that does not know this class create such a source and question it. The two
// queries answer false for a null source or one of another class.
void InstallSimulatedSourceHooks() {
  SimulatedSourceHooks.Create = [](TFluorDataSet*) -> TFluorDataSource* {
    return new TSimulatedDataSource();
  };
  SimulatedSourceHooks.TimeBaseFromMeasured = [](TFluorDataSource* source) {
    auto* simulated = dynamic_cast<TSimulatedDataSource*>(source);
    return simulated != nullptr && simulated->HasMeasuredPart();
  };
  SimulatedSourceHooks.ReferenceFromMeasured = [](TFluorDataSource* source) {
    auto* simulated = dynamic_cast<TSimulatedDataSource*>(source);
    return simulated != nullptr && simulated->HasMeasuredReference();
  };
}

TSimulatedDataSource::TSimulatedDataSource() = default;

TSimulatedDataSource::~TSimulatedDataSource() {
  // The model and the scatter have their own free functions because the loader may have made them;
  // the other three parts are created with new in this file.
  FreeModel();
  FreeScatter();
  DeletePart(Reference);
  DeletePart(Background);
  DeletePart(Noise);
}

// ---------------------------------------------------------------- slots

void TSimulatedDataSource::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "DataSource";
  if (SourceModel != nullptr) SourceModel->BuildInfoDescriptor(node->Add());
  if (Scatter != nullptr) Scatter->BuildInfoDescriptor(node->Add());
  if (Reference != nullptr) Reference->BuildInfoDescriptor(node->Add());
  if (Background != nullptr) Background->BuildInfoDescriptor(node->Add());
  if (Noise != nullptr) Noise->BuildInfoDescriptor(node->Add());
}

std::string TSimulatedDataSource::GetCaption() { return "Source: simulation"; }

bool TSimulatedDataSource::ReadyForAnalysis(std::string& reason) {
  if (!TFluorDataSource::ReadyForAnalysis(reason)) return false;
  if (Noise == nullptr) return true;
  // Written as a negated comparison so that NaN is refused too.
  if (!(Noise->SampleMax > 0.0)) {
    reason = "The noise sample maximum must be greater than 0";
    return false;
  }
  // The response maximum is needed only with convolution, since BuildSimulatedCurves uses it only
  // there.
  if (Owner != nullptr && Owner->Convolution && !(Noise->CompoundMax > 0.0)) {
    reason = "The noise IRF/REF maximum must be greater than 0";
    return false;
  }
  return true;
}

// Does nothing unless the source is marked modified. Owner is used without a test, so it must be
// set before a modified source is updated.
void TSimulatedDataSource::Update() {
  if (!Modified) return;
  TFluorDataSet* d = Owner;
  const int n = d->PointsCount();
  // An update pulled through the dependencies (a loaded experiment brought up
  // to date) may come before the data set has its arrays.
  d->AllocateCurves();
  if (d->Convolution) {
    // Every update starts the instrumental curves afresh: the corrections below
    // add to them, and an absent part must not leave the last update's values.
    Zero(d->InstrumentalTotal, n);
    Zero(d->InstrumentalMain, n);
    Zero(d->InstrumentalAdd, n);
    // When both parts exist only the scatter is applied here; CalculateDecays applies the
    // reference once the model has run.
    if (Scatter != nullptr)
      Scatter->ApplyWithStandoff(d);
    else if (Reference != nullptr)
      Reference->Apply(d);
  }
  CalculateDecays();
  if (d->Background) {
    Zero(d->BackgroundMain, n);
    Zero(d->BackgroundAdd, n);
    if (Background != nullptr) Background->Apply(d);
  }
  BuildSimulatedCurves();
  if (Noise != nullptr) {
    // BuildSimulatedCurves may have raised the peak count above the part's own setting. The noise
    // works with the raised value, and the scope then puts the setting back, so that repeated
    // updates do not pile up.
    TNoiseSampleMax scope(Noise, NoiseSampleMax);
    Noise->Apply(d);
  }
  PreparePolarizedCurves();
  TFluorDataSource::Update();
}

// Clears the sample curves and lets the model write into them; without a model they stay zero. The
// response curves must already be filled for the scatter or reference chosen in Update.
void TSimulatedDataSource::CalculateDecays() {
  TFluorDataSet* d = Owner;
  const int n = d->PointsCount();
  Zero(d->CompoundTotal, n);
  Zero(d->CompoundMain, n);
  Zero(d->CompoundAdd, n);
  Zero(d->CompoundAnisotropy, n);
  if (SourceModel == nullptr) return;
  const bool scatterAndReference = d->Convolution && Scatter != nullptr && Reference != nullptr;
  {
    // Lives only for this block: the data set's references, range, shifts and reference flag must
    // be back in place before the reference part is applied below.
    TModelTarget target(d, scatterAndReference);
    // Follows the target's construction, so that the work arrays are fitted to the full, unshifted
    // range.
    SourceModel->FitWorkArraysToDataSet(d);
    SourceModel->CalculateDataSetCurves(d, true);
    if (d->Polarization && SourceModel->AnisotropyAnalysis) SourceModel->CalculateTotalAndAnisotropy(d);
    // The curves are made once per update: what the model keeps for the next
    // calculation would only hold memory.
    SourceModel->ReleaseWorkMemory();
  }
  // Held back until now so that the model was calculated with the scatter's response in place.
  if (scatterAndReference) Reference->Apply(d);
}

// Mixes response, shifts, dark noise and backgrounds into the curves. The curves stay in the
// model's own units, while S and K give the counts that the peaks of sample and response stand
// for. Corrections given in counts are therefore converted to curve units first; without a noise
// part the factors are 1 and they are added as they are.
void TSimulatedDataSource::BuildSimulatedCurves() {
  TFluorDataSet* d = Owner;
  const int n = d->PointsCount();
  const double S = Noise != nullptr ? Noise->SampleMax : 0.0;
  const double K = Noise != nullptr ? Noise->CompoundMax : 0.0;
  double* sample = d->Polarization ? d->CompoundMain : d->CompoundTotal;
  double* response = d->Polarization ? d->InstrumentalMain : d->InstrumentalTotal;

  // Stage 1: the share of the response in the sample curves, in counts of the
  // noise scale.
  if (Noise != nullptr) NoiseSampleMax = S;
  if (d->Convolution && !d->IsReference) {
    double k = 1.0;
    // Taken before the response is added, because both k and the new peak count compare against
    // the pure decay.
    const double P = CurveMaximum(sample, n);
    if (Noise != nullptr) {
      const double I = CurveMaximum(response, n);
      // Brings the response to the sample's scale. With S = 10000, K = 5000, P = 2 and I = 0.5, k
      // is 5000 * 2 / (10000 * 0.5) = 2: the response then peaks at 1, which stands for 5000
      // counts where 2 stands for 10000.
      if (I != 0.0 && S != 0.0) k = K * P / (S * I);
    }
    if (d->MainIRFContribution != 0.0) AddScaled(sample, d->InstrumentalTotal, k * d->MainIRFContribution, n);
    if (d->Polarization && d->AddIRFContribution != 0.0)
      AddScaled(d->CompoundAdd, d->InstrumentalTotal, k * d->AddIRFContribution, n);
    // Raises the peak count with the curve so that the decay keeps its own counts. If the
    // contribution lifts the peak from 2 to 2.2, a maximum of 10000 becomes 11000.
    if (Noise != nullptr && P != 0.0) NoiseSampleMax = CurveMaximum(sample, n) * S / P;
  }

  // Stage 2: shifts and dark noise. A negative shift moves the response later
  // instead of moving the decay earlier.
  if (d->Convolution) {
    if (d->Polarization) {
      // One whole-channel delay, large enough for both polarisations, so that neither decay is
      // shifted by a negative amount. Shifts of -1.3 and 0.5 give w = 2: both responses move by 2
      // and the decays by 0.7 and 2.5, which keeps their distances to the response.
      double w = 0.0;
      if (d->MainShift < 0.0) w = std::max(w, std::ceil(-d->MainShift));
      if (d->AddShift < 0.0) w = std::max(w, std::ceil(-d->AddShift));
      Shift(d->InstrumentalMain, w, n);
      Shift(d->InstrumentalAdd, w, n);
      Shift(d->CompoundMain, w + d->MainShift, n);
      Shift(d->CompoundAdd, w + d->AddShift, n);
      // Curve units per count of the response, measured after the shift and before dark noise is
      // added. A peak of 0.5 for K = 5000 gives 0.0001, so 10 counts of dark noise add 0.001. The
      // parallel peak sets the scale for both polarisations.
      const double dark = Noise != nullptr ? ScaleOrOne(CurveMaximum(d->InstrumentalMain, n), K) : 1.0;
      if (d->MainDarkNoise != 0.0) AddScaled(d->InstrumentalMain, nullptr, dark * d->MainDarkNoise, n);
      if (d->AddDarkNoise != 0.0) AddScaled(d->InstrumentalAdd, nullptr, dark * d->AddDarkNoise, n);
    } else {
      // The first value moves the decay and the second the response; their difference is the
      // requested shift.
      const auto [o, w] = SplitShift(d->MainShift);
      Shift(d->CompoundTotal, o, n);
      Shift(d->InstrumentalTotal, w, n);
      const double dark = Noise != nullptr ? ScaleOrOne(CurveMaximum(d->InstrumentalTotal, n), K) : 1.0;
      if (d->MainDarkNoise != 0.0) AddScaled(d->InstrumentalTotal, nullptr, dark * d->MainDarkNoise, n);
    }
  }

  // Stage 3: backgrounds, in the scale of the parallel (or only) sample curve.
  const double q = Noise != nullptr ? ScaleOrOne(CurveMaximum(sample, n), S) : 1.0;
  // The factor q was fixed before any background went in, so the additions below do not affect
  // each other's scale. With a sample peak of 2 for S = 10000 it is 0.0002, and a constant
  // background of 50 counts adds 0.01.
  if (d->Background && d->BMainFactor != 0.0) AddScaled(sample, d->BackgroundMain, q * d->BMainFactor, n);
  if (d->MainTUBackground != 0.0) AddScaled(sample, nullptr, q * d->MainTUBackground, n);
  if (!d->Polarization) return;
  if (d->Background && d->BAddFactor != 0.0)
    AddScaled(d->CompoundAdd, d->BackgroundAdd, q * d->BAddFactor, n);
  if (d->AddTUBackground != 0.0) AddScaled(d->CompoundAdd, nullptr, q * d->AddTUBackground, n);
}

// ---------------------------------------------------------------- persistence

void TSimulatedDataSource::SaveToDataBase(TDBInfoNode* node) {
  // Goes through the stored form, so that the database node and a stored experiment get their
  // content from the same Store.
  TStoredDataSet stored;
  stored.measured = false;
  Store(stored);
  StoredSourceNode(stored, *node);
}

void TSimulatedDataSource::LoadFromDataBase(TDBInfoNode* node) {
  TStoredDataSet stored;
  StoredSourceFromNode(*node, false, stored);
  LoadStored(stored);
}

// Writes the curves only when the source is up to date and has an owner; the parts are written in
// either case. A modified source therefore stores no curves, and LoadStored takes their absence to
// mean that none had been made.
void TSimulatedDataSource::Store(TStoredDataSet& stored) {
  TFluorDataSet* d = Owner;
  if (!Modified && d != nullptr) {
    const int n = d->PointsCount();
    const auto add = [&stored, n](const char* name, const double* curve) {
      // An array the data set does not have is stored as zeros, so each curve has one value per
      // point.
      std::vector<double> values(static_cast<std::size_t>(n), 0.0);
      if (curve != nullptr) values.assign(curve, curve + n);
      stored.sourceCurves.push_back({name, std::move(values)});
    };
    if (d->Polarization) {
      add("HMain", d->CompoundMain);
      add("HAdditional", d->CompoundAdd);
      if (d->Convolution) {
        add("CompoundMain", d->InstrumentalMain);
        add("CompoundAdditional", d->InstrumentalAdd);
      }
      if (d->Background) {
        add("BackgroundMain", d->BackgroundMain);
        add("BackgroundAdditional", d->BackgroundAdd);
      }
    } else {
      add("HMain", d->CompoundTotal);
      if (d->Convolution) add("CompoundMain", d->InstrumentalTotal);
      if (d->Background) add("BackgroundMain", d->BackgroundMain);
    }
  }
  // Both arrays follow the order of kParts, because the loop below uses one index for all three.
  TBaseObject* parts[] = {SourceModel, Scatter, Reference, Background, Noise};
  const std::string names[] = {GetModelType(), GetScatterType(), GetReferenceType(), GetBackgroundType(),
                               GetNoiseType()};
  for (int i = 0; i < 5; ++i) {
    TStoredModel part;
    if (i == 0 && SourceModel != nullptr) {
      part = SourceModel->Stored();
    } else if (parts[i] != nullptr) {
      // Parts other than the model have no stored form of their own, so they save into a temporary
      // node whose fields become the properties.
      TDBInfoNode node;
      parts[i]->SaveToDataBase(&node);
      part.properties = StoredProperties(node.Fields, {"Name", "Type"});
    }
    // An absent part is stored too, with the type "None", so that loading removes a part the
    // target may hold.
    part.type = names[i];
    part.modelClass = kParts[i];
    stored.sourceModels.push_back(std::move(part));
  }
}

void TSimulatedDataSource::LoadStored(const TStoredDataSet& stored) {
  // Stored curves only say that the source had made some: the data set reads them anew.
  if (!stored.sourceCurves.empty()) {
    Invalidate();
    if (Owner != nullptr) Owner->ReloadNeeded = true;
  }
  // Sets the type of each part first, which may create the object, and then loads its settings
  // into it. A part with no stored entry is left as it is.
  for (int i = 0; i < 5; ++i) {
    // Searched by class name, so the order of the stored parts does not matter.
    const auto stored_part = std::find_if(stored.sourceModels.begin(), stored.sourceModels.end(),
                                          [i](const TStoredModel& m) { return m.modelClass == kParts[i]; });
    if (stored_part == stored.sourceModels.end()) continue;
    switch (i) {
      case 0:
        SetModelType(stored_part->type);
        break;
      case 1:
        SetScatterType(stored_part->type);
        break;
      case 2:
        SetReferenceType(stored_part->type);
        break;
      case 3:
        SetBackgroundType(stored_part->type);
        break;
      default:
        SetNoiseType(stored_part->type);
        break;
    }
    // Collected again on each pass, after the setter, which may have replaced the object.
    TBaseObject* parts[] = {SourceModel, Scatter, Reference, Background, Noise};
    // A part stored without settings keeps those it was made with.
    if (parts[i] == nullptr || stored_part->properties.empty()) continue;
    if (i == 0) {
      SourceModel->LoadStored(*stored_part);
    } else {
      TDBInfoNode node;
      AddStoredProperties(stored_part->properties, node);
      // The type is kept apart from the properties in the stored form, so it is put back before
      // the part reads the node.
      node.AddField("Type", stored_part->type);
      parts[i]->LoadFromDataBase(&node);
    }
  }
}

// ---------------------------------------------------------------- parts

std::string TSimulatedDataSource::GetModelType() {
  return SourceModel != nullptr ? SourceModel->GetType() : kNone;
}
std::string TSimulatedDataSource::GetScatterType() { return Scatter != nullptr ? Scatter->GetType() : kNone; }
std::string TSimulatedDataSource::GetReferenceType() {
  return Reference != nullptr ? Reference->GetType() : kNone;
}
std::string TSimulatedDataSource::GetBackgroundType() {
  return Background != nullptr ? Background->GetType() : kNone;
}
std::string TSimulatedDataSource::GetNoiseType() { return Noise != nullptr ? Noise->GetType() : kNone; }

// Registers the dependency in both directions. Unlink has to undo both before a part is freed, or
// this source would keep a pointer to a deleted object.
void TSimulatedDataSource::Link(TBaseObject* part) {
  part->AddDependant(this);
  AddDependant(part);
}

void TSimulatedDataSource::Unlink(TBaseObject* part) {
  part->RemoveDependant(this);
  RemoveDependant(part);
}

// The pointer is cleared after freeing, so a second call does nothing. The loader has to be set
// still when a model is freed.
void TSimulatedDataSource::FreeModel() {
  if (SourceModel == nullptr) return;
  Unlink(SourceModel);
  if (TDllLoader* loader = ProgramLoader()) loader->FreeModel(SourceModel);
  SourceModel = nullptr;
}

void TSimulatedDataSource::FreeScatter() {
  if (Scatter == nullptr) return;
  Unlink(Scatter);
  // A THScatter was created with new in SetScatterType, any other scatter by the loader, and each
  // must be freed the way it was made.
  if (dynamic_cast<THScatter*>(Scatter) != nullptr) {
    delete Scatter;
  } else if (TDllLoader* loader = ProgramLoader()) {
    loader->FreeScatter(Scatter);
  }
  Scatter = nullptr;
}

// Asking for the current type keeps the model and its settings, and only brings its anisotropy
// mode in line with the owner's polarisation. Otherwise the old model is freed first; if no loader
// is set or the loader returns null, the source is left without a model and reports "None".
void TSimulatedDataSource::SetModelType(const std::string& name) {
  const bool polarized = Owner != nullptr && Owner->Polarization;
  if (name == GetModelType()) {
    if (SourceModel != nullptr && SourceModel->AnisotropyAnalysis != polarized) {
      SourceModel->SetAnisotropyAnalysis(polarized);
      Invalidate();
    }
    return;
  }
  FreeModel();
  TDllLoader* loader = ProgramLoader();
  if (name != kNone && loader != nullptr) {
    TTheoreticalModel* model = loader->CreateModel(name);
    if (model != nullptr) {
      model->SetFluorParametersEnabled(true);
      model->SetAnisParametersEnabled(true);
      model->SetAnisotropyAnalysis(polarized);
      model->SetCurrentDataSet(Owner);
      // A stand-alone model neither guesses nor takes constraints.
      for (const char* unused : {"FluorAutoInit", "Constraints", "AnisAutoInit"}) {
        if (TProperty* p = model->PropertyWithName(unused)) {
          // Removed from the list before it is deleted, so that the list does not hold a dead
          // pointer. A model without the property is left alone.
          model->Properties.Remove(p);
          delete p;
        }
      }
      SourceModel = model;
      // Linked only after the setup above, so those changes do not reach this source as
      // notifications; the Invalidate below covers them all.
      Link(model);
    }
  }
  Invalidate();
}

void TSimulatedDataSource::SetScatterType(const std::string& name) {
  if (name != GetScatterType()) {
    FreeScatter();
    if (name == kMeasured) {
      Scatter = new THScatter();
    } else if (name != kNone) {
      if (TDllLoader* loader = ProgramLoader()) Scatter = loader->CreateScatter(name);
    }
    if (Scatter != nullptr) Link(Scatter);
    Invalidate();
  }
  // Runs for an unchanged type as well, so setting the same type again fits the part to a data set
  // that has changed since. The background and noise setters do the same.
  if (Scatter != nullptr && Owner != nullptr) Scatter->AdjustToDataSet(Owner);
}

// Any name other than "None" and "Measured" gives the one-exponent reference, as no loader is
// asked here.
void TSimulatedDataSource::SetReferenceType(const std::string& name) {
  if (name == GetReferenceType()) return;
  DeletePart(Reference);
  if (name == kMeasured)
    Reference = new THReference();
  else if (name != kNone)
    Reference = new TOneExponentReference();
  if (Reference != nullptr) Link(Reference);
  Invalidate();
}

// As with the reference, any name besides "None" and "Measured" selects the one calculated
// background.
void TSimulatedDataSource::SetBackgroundType(const std::string& name) {
  if (name != GetBackgroundType()) {
    DeletePart(Background);
    if (name == kMeasured)
      Background = new THBackground();
    else if (name != kNone)
      Background = new TThBackground();
    if (Background != nullptr) Link(Background);
    Invalidate();
  }
  if (Background != nullptr && Owner != nullptr) Background->AdjustToDataSet(Owner);
}

void TSimulatedDataSource::SetNoiseType(const std::string& name) {
  if (name != GetNoiseType()) {
    DeletePart(Noise);
    // There is a single noise class, so any name but "None" creates it.
    if (name != kNone) {
      Noise = new TNoise();
      Link(Noise);
    }
    Invalidate();
  }
  if (Noise != nullptr && Owner != nullptr) Noise->AdjustToDataSet(Owner);
}

bool TSimulatedDataSource::HasMeasuredPart() {
  return GetScatterType() == kMeasured || GetReferenceType() == kMeasured || GetBackgroundType() == kMeasured;
}

bool TSimulatedDataSource::HasMeasuredReference() { return GetReferenceType() == kMeasured; }

// A null or empty curve gives 0, which the callers take as a scale that cannot be formed. The test
// is also needed because max_element on an empty range returns its end, which must not be read.
double TSimulatedDataSource::CurveMaximum(const double* values, int n) {
  if (values == nullptr || n < 1) return 0.0;
  return *std::max_element(values, values + n);
}

// Splits a shift into a non-negative part for the decay and a whole-channel delay for the
// response. A shift of 3.5 gives {3.5, 0}, -1.3 gives {0.7, 2} and -2 gives {0, 2}.
std::pair<double, double> TSimulatedDataSource::SplitShift(double shift) {
  if (shift >= 0.0) return {shift, 0.0};
  const double w = std::ceil(-shift);
  return {shift + w, w};
}

}  // namespace nv
