// Shared part of the Gaussian and Poisson rate-distribution models: own
// parameters, the "Empirical" guess kind and the averaged two-term estimate.
#include "plugins/models/ratemodels/ratedistmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/dataset.h"
#include "framework/curvehelpers.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "plugins/models/common/igestimator.h"
#include "plugins/models/common/phaseplaneinput.h"
#include "plugins/models/common/modelloaders.h"

namespace nv {

namespace {

// Accepts n (amplitude, lifetime) pairs when both numbers are finite and the lifetime is above
// zero. The amplitude's sign is not tested, so a zero or negative amplitude still passes.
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

// The ends of the span are left out. With dt = 0.1, 1000 analysed points and n = 2 the logs run
// from -1 to 2 in steps of 1, so k = 1 gives 1 and k = 2 gives 10.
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
  // The margins are already set here, so the default written next meets the parameter's own range.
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
  // One slot longer than the 2n values averaged below, matching the size asked of AllocIGInput;
  // the last slot is not summed.
  std::vector<double> one(static_cast<std::size_t>(2 * n + 1), 0.0);
  // For a kind other than the phase plane method input stays null, and each data set then takes
  // the empirical terms.
  TIGInput* input = FluorIGType == "Phase plane method" ? AllocIGInput(DataSets, false, 2 * n + 1) : nullptr;
  if (input != nullptr) input->Results = one.data();
  for (TFluorDataSet* d : DataSets) {
    std::fill(one.begin(), one.end(), 0.0);
    const bool estimated =
        input != nullptr &&
        PrepareFluorPhasePlane(
            d, [this](const char* name) { return ArtifactValue(name); }, input, n) < kIGFailure;
    // The replacement covers all n terms of this data set, even if just one was unusable, with
    // amplitude 1 for each.
    if (!estimated || !UsableTerms(one.data(), n)) {
      for (int k = 1; k <= n; ++k) {
        one[static_cast<std::size_t>(2 * k - 2)] = 1;
        one[static_cast<std::size_t>(2 * k - 1)] = EmpiricalLifetime(d, k, n);
      }
    }
    for (int k = 0; k < 2 * n; ++k) sums[static_cast<std::size_t>(k)] += one[static_cast<std::size_t>(k)];
  }
  FreeIGInput(input);
  // Count() cannot be zero here, because an empty list has already returned false.
  for (double& s : sums) s /= DataSets.Count();
  averages = sums;
  return true;
}

}  // namespace nv
