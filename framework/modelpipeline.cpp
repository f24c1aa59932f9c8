// The model curve pipeline of TTheoreticalModel: the derived model's decay is
// convolved with the instrument response or a reference curve, split into
// parallel and perpendicular intensities for polarised data, given the artifact
// terms, optionally scaled to the measured curve, and in anisotropy analysis
// turned back into total and anisotropy curves.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "framework/dataset.h"
#include "framework/curvehelpers.h"
#include "framework/fastconvolution.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"

namespace nv {

namespace {

long AnalysisCount(const TFluorDataSet* d) { return std::max<long>(d->AnalysisPointsCount, 0); }

void Zero(double* curve, long n) {
  if (curve != nullptr && n > 0) std::memset(curve, 0, sizeof(double) * static_cast<std::size_t>(n));
}

// First point of the decay calculation relative to the analysis start.
long LeadIn(const TFluorDataSet* d) {
  if (!d->IsMultiexcitation) return 0;
  return std::max<long>(d->ConvolutionStartChannel - d->StartChannelForAnalysis, 0);
}

// G factor of the instrumental pair: the sample's for a reference curve, the
// scatter's otherwise.
double ResponseGFactor(const TFluorDataSet* d) {
  return d->IsReference ? d->SampleGFactor : d->ScatterGFactor;
}

// Puts a data-set curve pointer back when the scope ends, also on an exception.
class TCurveSwap {
 public:
  TCurveSwap(double*& slot, double* replacement) : slot_(slot), kept_(slot) { slot = replacement; }
  ~TCurveSwap() { slot_ = kept_; }
  TCurveSwap(const TCurveSwap&) = delete;
  TCurveSwap& operator=(const TCurveSwap&) = delete;
  double* Kept() const { return kept_; }

 private:
  double*& slot_;
  double* kept_;
};

}  // namespace

void TTheoreticalModel::CalculateCurves() {
  CalculateAllDataSetCurves();
  if (AnisotropyAnalysis)
    for (TFluorDataSet* d : DataSets) CalculateTotalAndAnisotropy(d);
}

void TTheoreticalModel::CalculateAllDataSetCurves() {
  for (TFluorDataSet* d : DataSets) CalculateDataSetCurves(d, true);
}

void TTheoreticalModel::CalculateDataSetCurves(TFluorDataSet* d, bool withBackgrounds) {
  const long n = AnalysisCount(d);
  if (AnisotropyAnalysis) {
    Zero(d->TheoryTotal, n);
    Zero(d->TheoryAnisotropy, n);
    Zero(d->TheoryParallel, n);
    Zero(d->TheoryPerpendicular, n);
    if (!d->Convolution)
      AddPolarizedDecays(d, 0);
    else if (!d->IsReference)
      AddConvolvedPolarizedDecays(d);
    else
      AddReferenceConvolvedPolarizedDecays(d);
    if (withBackgrounds) AddPolarizedBackgrounds(d);
    if (ScaleToDataFlag) ScalePolarizedToData(d);
    CheckDataSetCurves(d);
    return;
  }
  Zero(d->TheoryTotal, n);
  if (!d->Convolution)
    AddDecay(d, 0);
  else if (!d->IsReference)
    AddConvolvedDecay(d);
  else
    AddReferenceConvolvedDecay(d);
  if (withBackgrounds) AddBackgrounds(d);
  if (ScaleToDataFlag) ScaleToData(d);
  CheckDataSetCurves(d);
}

void TTheoreticalModel::AddDecay(TFluorDataSet*, double) {}
void TTheoreticalModel::AddAnisotropyDecay(TFluorDataSet*, double) {}

void TTheoreticalModel::AddConvolvedDecay(TFluorDataSet* d) {
  AddDecay(d, 0);
  const double* response;
  if (d->Polarization) {
    response = d->InstrumentalTotal;
  } else {
    PrepareResponse(d);
    response = ResponseWork1;
  }
  FastTrapezoidConvolution(d->TheoryTotal, response + d->StartChannelForAnalysis, AnalysisCount(d), LeadIn(d),
                           d->GetPointTimeStep());
}

void TTheoreticalModel::AddReferenceConvolvedDecay(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  AddDecay(d, 0);
  if (n > 0) d->DecayStartSquareTotal = d->TheoryTotal[0] * d->TheoryTotal[0];
  std::vector<double> later(static_cast<std::size_t>(n), 0.0);
  {
    TCurveSwap total(d->TheoryTotal, later.data());
    AddDecay(d, 0.1);
  }
  const double* reference;
  if (d->Polarization) {
    reference = d->InstrumentalTotal;
  } else {
    PrepareResponse(d);
    reference = ResponseWork1;
  }
  ReferenceConvolve(d->TheoryTotal, later.data(), d, reference);
}

void TTheoreticalModel::AddPolarizedDecays(TFluorDataSet* d, double shift) {
  AddDecay(d, shift);
  AddAnisotropyDecay(d, shift);
  const long n = AnalysisCount(d);
  const double g = d->SampleGFactor;
  const double* intensity = d->TheoryTotal;
  const double* r = d->TheoryAnisotropy;
  for (long i = 0; i < n; ++i) {
    d->TheoryParallel[i] += (2 * r[i] + 1) * intensity[i] / 3;
    d->TheoryPerpendicular[i] += (1 - r[i]) * intensity[i] / (3 * g);
  }
}

void TTheoreticalModel::AddConvolvedPolarizedDecays(TFluorDataSet* d) {
  AddPolarizedDecays(d, 0);
  PrepareResponse(d);
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  const long lead = LeadIn(d);
  const double dt = d->GetPointTimeStep();
  FastTrapezoidConvolution(d->TheoryParallel, ResponseWork1 + s, n, lead, dt);
  FastTrapezoidConvolution(d->TheoryPerpendicular, ResponseWork2 + s, n, lead, dt);
}

void TTheoreticalModel::AddReferenceConvolvedPolarizedDecays(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  AddPolarizedDecays(d, 0);
  if (n > 0) {
    d->DecayStartSquareParallel = d->TheoryParallel[0] * d->TheoryParallel[0];
    d->DecayStartSquarePerpendicular = d->TheoryPerpendicular[0] * d->TheoryPerpendicular[0];
  }
  std::vector<double> parallelLater(static_cast<std::size_t>(n), 0.0);
  std::vector<double> perpendicularLater(static_cast<std::size_t>(n), 0.0);
  {
    TCurveSwap parallel(d->TheoryParallel, parallelLater.data());
    TCurveSwap perpendicular(d->TheoryPerpendicular, perpendicularLater.data());
    Zero(d->TheoryTotal, n);
    Zero(d->TheoryAnisotropy, n);
    AddPolarizedDecays(d, 0.1);
  }
  PrepareResponse(d);
  ReferenceConvolve(d->TheoryParallel, parallelLater.data(), d, ResponseWork1);
  ReferenceConvolve(d->TheoryPerpendicular, perpendicularLater.data(), d, ResponseWork2);
}

void TTheoreticalModel::ReferenceConvolve(double* I, const double* Iplus, TFluorDataSet* d,
                                          const double* reference) {
  const long n = AnalysisCount(d);
  if (n == 0) return;
  const long s = d->StartChannelForAnalysis;
  const double dt = d->GetPointTimeStep();
  const double a = I[0];
  const double tau = ArtifactValue(artReferenceLifetime);
  // A lifetime of 0 or less (its margin allows 0) would divide by zero: the
  // decay term is left out then, and ReadyForAnalysis refuses such a model.
  const double rate = tau > 0 && std::isfinite(tau) ? 1.0 / tau : 0.0;
  for (long i = 0; i < n; ++i) I[i] = (Iplus[i] - I[i]) / (0.1 * dt) + I[i] * rate;
  FastTrapezoidConvolution(I, reference + s, n, 0, dt);
  for (long i = 0; i < n; ++i) I[i] += a * reference[s + i];
}

void TTheoreticalModel::PrepareResponse(TFluorDataSet* d) {
  const int points = d->PointsCount();
  // Data sets can grow after attaching (binning, channels): never write past
  // the work arrays.
  if (ResponseSize1 < points || (d->Polarization && ResponseSize2 < points)) FitWorkArraysToDataSet(d);
  if (ResponseWork1 == nullptr || (d->Polarization && ResponseWork2 == nullptr))
    throw std::runtime_error("Not enough memory for the instrument response of the model");
  const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(points);
  if (d->Polarization) {
    std::memcpy(ResponseWork1, d->InstrumentalTotal, bytes);
    std::memcpy(ResponseWork2, d->InstrumentalMain, bytes);
    if (d->CompoundShift != 0) ShiftCurve(ResponseWork2, -d->CompoundShift, points);
    const double g2 = 2 * ResponseGFactor(d);
    for (int i = 0; i < points; ++i) ResponseWork2[i] += g2 * d->InstrumentalAdd[i];
    return;
  }
  std::memcpy(ResponseWork1, d->InstrumentalTotal, bytes);
  if (const TParameter* shift = ArtifactParameter(artShift); shift != nullptr && shift->Value != 0)
    ShiftCurve(ResponseWork1, shift->Value, points);
  if (const TParameter* background = ArtifactParameter(artResponseBackground)) {
    const double b = background->Value;
    for (int i = 0; i < points; ++i) {
      const double v = ResponseWork1[i] - b;
      ResponseWork1[i] = v >= 0 ? v : 0.0;
    }
  }
}

void TTheoreticalModel::AddBackgrounds(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  const bool polarized = d->Polarization;
  const double g2 = 2 * d->SampleGFactor;
  double* theory = d->TheoryTotal;
  if (d->Background) {
    if (const double f = ArtifactValue(polarized ? artBackgroundFactorParallel : artBackgroundFactor); f != 0)
      for (long i = 0; i < n; ++i) theory[i] += f * d->BackgroundMain[s + i];
    if (polarized)
      if (const double f = ArtifactValue(artBackgroundFactorPerpendicular); f != 0)
        for (long i = 0; i < n; ++i) theory[i] += f * g2 * d->BackgroundAdd[s + i];
  }
  if (const double c = ArtifactValue(polarized ? artConstantParallel : artConstant); c != 0)
    for (long i = 0; i < n; ++i) theory[i] += c;
  if (polarized)
    if (const double c = ArtifactValue(artConstantPerpendicular); c != 0)
      for (long i = 0; i < n; ++i) theory[i] += c * g2;
  if (d->Convolution && !d->IsReference) {
    const double* q = (polarized ? d->InstrumentalTotal : ResponseWork1) + s;
    if (const double f = ArtifactValue(polarized ? artResponseShareParallel : artResponseShare); f != 0)
      for (long i = 0; i < n; ++i) theory[i] += f * q[i];
    if (polarized)
      if (const double f = ArtifactValue(artResponseSharePerpendicular); f != 0)
        for (long i = 0; i < n; ++i) theory[i] += f * g2 * q[i];
  }
}

void TTheoreticalModel::AddPolarizedBackgrounds(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  double* parallel = d->TheoryParallel;
  double* perpendicular = d->TheoryPerpendicular;
  if (d->Background) {
    if (const double f = ArtifactValue(artBackgroundFactorParallel); f != 0)
      for (long i = 0; i < n; ++i) parallel[i] += f * d->BackgroundMain[s + i];
    if (const double f = ArtifactValue(artBackgroundFactorPerpendicular); f != 0)
      for (long i = 0; i < n; ++i) perpendicular[i] += f * d->BackgroundAdd[s + i];
  }
  if (const double c = ArtifactValue(artConstantParallel); c != 0)
    for (long i = 0; i < n; ++i) parallel[i] += c;
  if (const double c = ArtifactValue(artConstantPerpendicular); c != 0)
    for (long i = 0; i < n; ++i) perpendicular[i] += c;
  if (d->Convolution && !d->IsReference) {
    if (const double f = ArtifactValue(artResponseShareParallel); f != 0)
      for (long i = 0; i < n; ++i) parallel[i] += f * ResponseWork1[s + i];
    if (const double f = ArtifactValue(artResponseSharePerpendicular); f != 0)
      for (long i = 0; i < n; ++i) perpendicular[i] += f * ResponseWork2[s + i];
  }
}

namespace {

// Ratio of the measured to the model sum, or 1 when either sum is not finite or
// the model sums to 0 (the curve then stays as it is).
double ScaleFactor(const double* measured, const double* model, long n) {
  const long double data = TTheoreticalModel::SumOfValues(measured, n);
  const long double theory = TTheoreticalModel::SumOfValues(model, n);
  if (theory == 0 || !std::isfinite(static_cast<double>(theory)) || !std::isfinite(static_cast<double>(data)))
    return 1.0;
  const double factor = static_cast<double>(data / theory);
  return std::isfinite(factor) ? factor : 1.0;
}

void Scale(double* curve, long n, double factor) {
  if (factor == 1.0) return;
  for (long i = 0; i < n; ++i) curve[i] *= factor;
}

}  // namespace

void TTheoreticalModel::ScaleToData(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  LastScaleFactor = ScaleFactor(d->CompoundTotal + d->StartChannelForAnalysis, d->TheoryTotal, n);
  Scale(d->TheoryTotal, n, LastScaleFactor);
}

void TTheoreticalModel::ScalePolarizedToData(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  Scale(d->TheoryParallel, n, ScaleFactor(d->CompoundMain + s, d->TheoryParallel, n));
  Scale(d->TheoryPerpendicular, n, ScaleFactor(d->CompoundAdd + s, d->TheoryPerpendicular, n));
}

long double TTheoreticalModel::SumOfValues(const double* values, long count) {
  // Accumulated in double on purpose: the stored factors must not depend on the
  // width of long double on the machine.
  double sum = 0;
  for (long i = 0; i < count; ++i) sum += values[i];
  return sum;
}

void TTheoreticalModel::ApplyScaleFactor() {
  static const char* const kScaled[] = {"TCBg_factor", "TCBg_factor_par", "TCBg_factor_perp",
                                        "Const_Bg",    "Const_Bg_par",    "Const_Bg_perp",
                                        "IRF_Contrib", "IRF_Contrib_par", "IRF_Contrib_perp"};
  for (const char* name : kScaled)
    if (TParameter* p = FluorParameterWithName(name)) p->SetValue(p->Value * LastScaleFactor);
}

void TTheoreticalModel::CalculateTotalAndAnisotropy(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  const double c = d->CompoundShift;
  const double g = d->SampleGFactor;
  double* total = d->TheoryTotal;
  double* anisotropy = d->TheoryAnisotropy;
  const double* parallel = d->TheoryParallel;
  if (n > 0) std::memcpy(anisotropy, d->TheoryPerpendicular, sizeof(double) * static_cast<std::size_t>(n));
  if (c != 0) ShiftCurve(anisotropy, c, n);
  for (long i = 0; i < n; ++i) {
    if (static_cast<double>(i) < static_cast<double>(n) + c) {
      total[i] = 2 * g * anisotropy[i] + parallel[i];
      anisotropy[i] = total[i] != 0 ? (parallel[i] - g * anisotropy[i]) / total[i] : 0.0;
    } else {
      total[i] = d->CompoundTotal[s + i];
      anisotropy[i] = d->CompoundAnisotropy[s + i];
    }
  }
}

}  // namespace nv
