/*
 * Computes a decay curve as one exponential plus a quenched term that depends on the data set's
 * concentration, and supplies the model's parameters, start values and readiness check.
 * GetDecayTerms turns the parameter values and the concentration into term descriptions, AddDecay
 * passes them on to be summed into TheoryTotal, and AddTermShape evaluates the quenched kind. The
 * order of the three shape values is a contract between GetDecayTerms and AddTermShape, so change
 * both together.
 */
#include "plugins/models/rusk/poissonmodel.h"

#include <cmath>
#include <vector>

#include "framework/dataset.h"

namespace nv {

namespace {

const char* const kConcentration = "Concentration";

}  // namespace

bool TPoissonDistributionModel::ReadyForAnalysis(std::string& reason) {
  if (!TTheoreticalModel::ReadyForAnalysis(reason)) return false;
  // Writes reason only on failure, so a successful check leaves the caller's text alone.
  auto lacks = [&](const TFluorDataSet* d) {
    if (d->HasExternalParameter(kConcentration)) return false;
    reason = "Data set \"" + d->Name + "\" does not contain necessary external parameter \"Concentration\".";
    return true;
  };
  if (CurrentDataSet != nullptr) return !lacks(CurrentDataSet);
  // The first data set that fails is the one named; an empty list passes.
  for (const TFluorDataSet* d : DataSets)
    if (lacks(d)) return false;
  return true;
}

void TPoissonDistributionModel::UpdateFluorParameters() {
  // The flag stops a second call from appending duplicates. While FluorParameters is null it stays
  // false, so a later call can still create them.
  if (FluorParameters != nullptr && !ParametersCreated) {
    AppendOwnParameter("A", 0, 10000, 1);
    AppendOwnParameter("lambda1", 0, 10000, 1);
    AppendOwnParameter("beta1", 0, 10000, 1);
    AppendOwnParameter("mu", 0, 10000, 1);
    AppendOwnParameter("epsilon", 0, 10000, 1);
    AppendOwnParameter("alpha", 0, 1, 0.5);
    AppendOwnParameter("lambda2", 0, 10000, 1);
    ParametersCreated = true;
  }
  TTheoreticalModel::UpdateFluorParameters();
}

void TPoissonDistributionModel::CalculateFluorInitialGuess() {
  TTheoreticalModel::CalculateFluorInitialGuess();
  std::vector<double> s;
  if (!AverageTermsEstimate(s)) return;
  const double a1 = s[0], tau1 = s[1], a2 = s[2], tau2 = s[3];
  double sum = 0;
  int carrying = 0;
  for (const TFluorDataSet* d : DataSets) {
    // Skipped sets do not enter the divisor: concentrations 2 and 6 beside a set without one give
    // a mean of 4, not 8/3.
    if (!d->HasExternalParameter(kConcentration)) continue;
    sum += d->GetExternalParameter(kConcentration);
    ++carrying;
  }
  const double mean = carrying > 0 ? sum / carrying : 0.0;
  PutInRange("A", a1);
  PutInRange("epsilon", 0.01);
  // A lifetime that is not positive and finite (a time step of 0) gives no rate.
  if (tau1 > 0 && std::isfinite(tau1)) PutInRange("lambda1", 1 / tau1);
  PutInRange("beta1", 0);
  // A mean concentration of 0 leaves mu undetermined by the data: 1, as without any.
  PutInRange("mu", mean != 0 && std::isfinite(1 / mean) ? 1 / mean : 1.0);
  if (tau2 > 0 && std::isfinite(tau2)) PutInRange("lambda2", 1 / tau2);
  PutInRange("alpha", a1 != 0 ? a2 / a1 : a2);
}

bool TPoissonDistributionModel::GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) {
  // Read before terms is touched, so a missing concentration raises its error with terms
  // unchanged.
  const double q = d->GetExternalParameter(kConcentration);
  const double a = OwnValue("A");
  // A · (alpha · exp(−lambda2 t) + the quenched term).
  terms.assign({{0, a * OwnValue("alpha"), {1 / OwnValue("lambda2"), 0.0, 0.0}},
                {kQuenchedTerm,
                 a,
                 {OwnValue("lambda1") + q * OwnValue("beta1"), q * OwnValue("mu"), OwnValue("epsilon")}}});
  return true;
}

void TPoissonDistributionModel::AddTermShape(TFluorDataSet* d, double shift, const TDecayTerm& term,
                                             double* curve) {
  // Other kinds add nothing here. The quenched kind is added with unit height, as its amplitude is
  // not applied in this method: at t = 0 each curve gains exactly 1.
  if (term.Kind != kQuenchedTerm) return;
  const double rate = term.Shape[0];
  const double qMu = term.Shape[1];
  const double epsilon = term.Shape[2];
  const double dt = d->GetPointTimeStep();
  for (int i = 0; i < d->AnalysisPointsCount; ++i) {
    const double t = dt * (i + shift);
    // −expm1 keeps 1 − exp(−epsilon t) accurate for small epsilon t.
    curve[i] += std::exp(-t * rate + qMu * std::expm1(-epsilon * t));
  }
}

void TPoissonDistributionModel::AddDecay(TFluorDataSet* d, double shift) {
  // Reuses its storage between calls, one vector per thread; assign in GetDecayTerms replaces the
  // old contents.
  thread_local std::vector<TDecayTerm> terms;
  GetDecayTerms(d, terms);
  AddDecayTerms(d, shift, terms, d->TheoryTotal);
}

}  // namespace nv
