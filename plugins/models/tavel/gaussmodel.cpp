#include "plugins/models/tavel/gaussmodel.h"

#include <cmath>
#include <vector>

#include "framework/dataset.h"
#include "plugins/models/tavel/errorfunction.h"

namespace nv {

long double GaussRateTerm(double mu, double sigma, double k0, double t) {
  sigma = std::fabs(sigma);
  if (sigma == 0) {
    if (mu > 0) return 2 * std::exp(-(mu + k0) * t);
    return mu == 0 ? std::exp(-k0 * t) : 0.0L;
  }
  const long double root2 = std::sqrt(2.0L);
  const long double c = sigma * t / root2;
  const long double m = mu / (sigma * root2);
  const long double x = c - m;
  // erfc(x) = exp(−x²) erfcx(x), and c² − mu t = x² − m²: for x >= 0 the large
  // exponentials cancel analytically.
  if (x >= 0) return std::exp(static_cast<double>(-m * m - k0 * t)) * Erfcx(x);
  // Here erfc(x) lies in (1, 2] and the exponent c² − (mu + k0) t is at most −k0 t.
  const long double tail = std::exp(static_cast<double>(-x * x)) * Erfcx(-x);
  return std::exp(static_cast<double>(c * c - (mu + k0) * t)) * (2 - tail);
}

void TGaussDistributionModel::UpdateFluorParameters() {
  if (FluorParameters != nullptr && !ParametersCreated) {
    AppendOwnParameter("A", 0, 10000, 1);
    AppendOwnParameter("mu", 0, 10000, 1);
    AppendOwnParameter("sigma", 0, 10000, 1);
    AppendOwnParameter("k0", 0, 10000, 1);
    AppendOwnParameter("alpha", 0, 1, 0.5);
    AppendOwnParameter("lambda2", 0, 10000, 1);
    ParametersCreated = true;
  }
  TTheoreticalModel::UpdateFluorParameters();
}

void TGaussDistributionModel::CalculateFluorInitialGuess() {
  TTheoreticalModel::CalculateFluorInitialGuess();
  std::vector<double> s;
  if (!AverageTermsEstimate(s)) return;
  const double a1 = s[0], tau1 = s[1], a2 = s[2], tau2 = s[3];
  PutInRange("A", a1);
  // A lifetime that is not positive and finite (a time step of 0) gives no rate:
  // those parameters keep their values.
  if (tau1 > 0 && std::isfinite(tau1)) {
    PutInRange("mu", 1 / tau1);
    PutInRange("sigma", 0.2 / tau1);
    PutInRange("k0", 0.1 / tau1);
  }
  if (tau2 > 0 && std::isfinite(tau2)) PutInRange("lambda2", 1 / tau2);
  PutInRange("alpha", a1 != 0 ? a2 / a1 : a2);
}

bool TGaussDistributionModel::GetDecayTerms(TFluorDataSet*, std::vector<TDecayTerm>& terms) {
  const double a = OwnValue("A");
  const double lambda2 = OwnValue("lambda2");
  // A · (alpha · exp(−lambda2 t) + the Gaussian rate term).
  terms.assign({{0, a * OwnValue("alpha"), {1 / lambda2, 0.0, 0.0}},
                {kGaussTerm, a, {OwnValue("mu"), OwnValue("sigma"), OwnValue("k0")}}});
  return true;
}

void TGaussDistributionModel::AddTermShape(TFluorDataSet* d, double shift, const TDecayTerm& term,
                                           double* curve) {
  if (term.Kind != kGaussTerm) return;
  const double dt = d->GetPointTimeStep();
  for (int i = 0; i < d->AnalysisPointsCount; ++i)
    curve[i] +=
        static_cast<double>(GaussRateTerm(term.Shape[0], term.Shape[1], term.Shape[2], dt * (i + shift)));
}

void TGaussDistributionModel::AddDecay(TFluorDataSet* d, double shift) {
  thread_local std::vector<TDecayTerm> terms;
  GetDecayTerms(d, terms);
  AddDecayTerms(d, shift, terms, d->TheoryTotal);
}

}  // namespace nv
