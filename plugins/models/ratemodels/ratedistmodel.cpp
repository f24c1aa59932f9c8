// Shared part of the Gaussian and Poisson rate-distribution models: own
// parameters, the "Empirical" guess kind and the averaged two-term estimate.
#include "plugins/models/ratemodels/ratedistmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dataset.h"
#include "framework/curvehelpers.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "plugins/models/common/igestimator.h"
#include "plugins/models/common/modelloaders.h"

namespace nv {

namespace {

bool UsableTerms(const double* pairs, int n) {
  for (int k = 0; k < n; ++k) {
    if (!std::isfinite(pairs[2 * k]) || !std::isfinite(pairs[2 * k + 1]) || !(pairs[2 * k + 1] > 0))
      return false;
  }
  return true;
}

}  // namespace

TRateDistributionModel::TRateDistributionModel() {
  ConstraintsLoader = &PluginLoaders().Constraints;
  FluorIGType = "Empirical";
}

void TRateDistributionModel::CreateFluorProperties() {
  TTheoreticalModel::CreateFluorProperties();
  if (TProperty* kinds = PropertyWithName("Fluor IG type"))
    kinds->Values.insert(kinds->Values.begin(), "Empirical");
}

double TRateDistributionModel::EmpiricalLifetime(const TFluorDataSet* d, int k, int n) {
  const double dt = d->GetPointTimeStep();
  const double low = std::log10(dt);
  const double high = std::log10(dt * d->AnalysisPointsCount);
  return std::pow(10.0, low + k * (high - low) / (n + 1));
}

TParameter* TRateDistributionModel::AppendOwnParameter(const std::string& name, double left, double right,
                                                       double value) {
  auto* p = new TParameter;
  p->Name = name;
  p->SetLeftMargin(left);
  p->SetRightMargin(right);
  AddFluorParameter(p, -1);
  SetParameterValueInRange(p, value);
  return p;
}

double TRateDistributionModel::OwnValue(const char* name) {
  const TParameter* p = FluorParameterWithName(name);
  return p != nullptr ? p->Value : 0.0;
}

void TRateDistributionModel::PutInRange(const char* name, double x) {
  if (TParameter* p = FluorParameterWithName(name)) SetParameterValueInRange(p, x);
}

bool TRateDistributionModel::AverageTermsEstimate(std::vector<double>& averages) {
  if (FluorIGType == "None" || DataSets.IsEmpty()) return false;
  const int n = GuessTermsCount;
  std::vector<double> sums(static_cast<std::size_t>(2 * n), 0.0);
  std::vector<double> one(static_cast<std::size_t>(2 * n + 1), 0.0);
  TIGInput* input = FluorIGType == "Phase plane method" ? AllocIGInput(one.data()) : nullptr;
  for (TFluorDataSet* d : DataSets) {
    std::fill(one.begin(), one.end(), 0.0);
    const bool estimated = input != nullptr && PreparePhasePlane(d, input, n) < kIGFailure;
    if (!estimated || !UsableTerms(one.data(), n)) {
      for (int k = 1; k <= n; ++k) {
        one[static_cast<std::size_t>(2 * k - 2)] = 1;
        one[static_cast<std::size_t>(2 * k - 1)] = EmpiricalLifetime(d, k, n);
      }
    }
    for (int k = 0; k < 2 * n; ++k) sums[static_cast<std::size_t>(k)] += one[static_cast<std::size_t>(k)];
  }
  FreeIGInput(input);
  for (double& s : sums) s /= DataSets.Count();
  averages = sums;
  return true;
}

TIGInput* TRateDistributionModel::AllocIGInput(double* results) {
  int analysed = 0;
  int response = 0;
  for (const TFluorDataSet* d : DataSets) {
    analysed = std::max(analysed, d->AnalysisPointsCount);
    if (d->Convolution) response = std::max(response, d->PointsCount());
  }
  auto* input = new TIGInput;
  bool ok = AllocDoubleArray(input->Data, analysed) && AllocDoubleArray(input->ModelCurve, analysed) &&
            AllocDoubleArray(input->Variances, analysed) && AllocDoubleArray(input->Mode, 3);
  if (ok && response > 0) ok = AllocDoubleArray(input->ResponseStorage, response);
  input->Response = input->ResponseStorage;
  input->Results = results;
  if (!ok) FreeIGInput(input);
  return input;
}

void TRateDistributionModel::FreeIGInput(TIGInput*& input) {
  if (input == nullptr) return;
  FreeDoubleArray(input->Data);
  FreeDoubleArray(input->ModelCurve);
  FreeDoubleArray(input->Variances);
  FreeDoubleArray(input->ResponseStorage);
  FreeDoubleArray(input->Mode);
  delete input;
  input = nullptr;
}

long double TRateDistributionModel::PreparePhasePlane(TFluorDataSet* d, TIGInput* input, int n) {
  const int count = d->AnalysisPointsCount;
  const int start = d->StartChannelForAnalysis;
  const double g = d->SampleGFactor;
  const double factor = ArtifactValue("TCBg_factor");
  const double factorPar = ArtifactValue("TCBg_factor_par");
  const double factorPerp = ArtifactValue("TCBg_factor_perp");
  for (int i = 0; i < count; ++i) {
    const int at = start + i;
    double data = d->CompoundTotal != nullptr ? d->CompoundTotal[at] : 0.0;
    double variance = data;
    if (d->Background && d->BackgroundMain != nullptr) {
      const double bgMain = d->BackgroundMain[at];
      if (!d->Polarization) {
        data -= factor * bgMain;
        variance += factor * factor * bgMain;
      } else {
        const double bgAdd = d->BackgroundAdd != nullptr ? d->BackgroundAdd[at] : 0.0;
        const double perp = d->CompoundAdd != nullptr ? d->CompoundAdd[at] : 0.0;
        data -= factorPar * bgMain + 2 * g * factorPerp * bgAdd;
        variance += 2 * g * perp + factorPar * factorPar * bgMain + 2 * g * factorPerp * factorPerp * bgAdd;
      }
    }
    input->Data[i] = data;
    input->Variances[i] = variance;
  }
  input->Response = nullptr;
  if (d->Convolution && d->InstrumentalTotal != nullptr && input->ResponseStorage != nullptr) {
    const int points = d->PointsCount();
    std::memcpy(input->ResponseStorage, d->InstrumentalTotal,
                sizeof(double) * static_cast<std::size_t>(points));
    if (!d->Polarization) {
      const double shift = ArtifactValue("Shift");
      if (shift != 0) ShiftCurve(input->ResponseStorage, shift, points);
      const double dark = ArtifactValue("IRF/REF_Bg");
      for (int i = 0; i < points; ++i)
        input->ResponseStorage[i] = std::max(input->ResponseStorage[i] - dark, 0.0);
    }
    input->Response = input->ResponseStorage + start;
  }
  input->ResultsCount = 2 * n;
  if (d->IsReference) {
    input->Results[2 * n] = d->ReferenceLifeTime;
    ++input->ResultsCount;
  }
  input->PointsCount = count;
  input->TimeStep = d->GetPointTimeStep();
  input->StartTime = 0;
  input->CurvesCount = 1;
  input->Mode[0] = 1;
  input->Mode[1] = !d->Convolution ? 1 : (d->IsReference ? 3 : 2);
  input->Mode[2] = 0;
  ReduceIGInput(*input);
  long double chi = kIGFailure;
  {
    TIGGenerator generator(*input);
    chi = generator.Estimate();
  }
  input->Response = input->ResponseStorage;
  return chi;
}

}  // namespace nv
