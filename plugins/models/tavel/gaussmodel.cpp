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

void TGaussDistributionModel::AddDecay(TFluorDataSet* d, double shift) {
  const double a = OwnValue("A");
  const double mu = OwnValue("mu");
  const double sigma = OwnValue("sigma");
  const double k0 = OwnValue("k0");
  const double alpha = OwnValue("alpha");
  const double lambda2 = OwnValue("lambda2");
  const double dt = d->GetPointTimeStep();
  for (int i = 0; i < d->AnalysisPointsCount; ++i) {
    const double t = dt * (i + shift);
    const long double value =
        a * (alpha * static_cast<long double>(std::exp(-lambda2 * t)) + GaussRateTerm(mu, sigma, k0, t));
    d->TheoryTotal[i] += static_cast<double>(value);
  }
}

}  // namespace nv
