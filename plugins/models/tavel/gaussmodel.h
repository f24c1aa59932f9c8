#pragma once
#include <string>
#include <vector>

#include "plugins/models/ratemodels/ratedistmodel.h"

namespace nv {

// Main term of the Gaussian rate distribution at time t: twice the integral over
// rates k >= 0 of the normal density of centre mu and width sigma times
// exp(−(k + k0) t), that is exp(sigma² t²/2 − (mu + k0) t) ×
// erfc(sigma t/√2 − mu/(sigma √2)). Computed through the scaled complement, so
// it neither overflows nor underflows early; the width counts by its size, and
// width 0 gives the limit 2 exp(−(mu + k0) t) for mu > 0, exp(−k0 t) for mu = 0
// (0 for mu < 0).
long double GaussRateTerm(double mu, double sigma, double k0, double t);

// Decay of a Gaussian distribution of decay rates, type "Gauss distribution":
// A × (alpha × exp(−lambda2 t) + GaussRateTerm(mu, sigma, k0, t)).
class TGaussDistributionModel : public TRateDistributionModel {
 public:
  TGaussDistributionModel() = default;

  std::string GetType() override { return "Gauss distribution"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 0; }
  // "A", "mu", "sigma", "k0", "alpha", "lambda2" once, then the base part.
  void UpdateFluorParameters() override;
  // Base part, then A = a1, mu = 1/τ1, sigma = 0.2/τ1, k0 = 0.1/τ1,
  // lambda2 = 1/τ2, alpha = a2/a1 (a2 when a1 is 0) from the averaged estimate.
  void CalculateFluorInitialGuess() override;
  void AddDecay(TFluorDataSet* d, double shift) override;
  // The exponential and the Gaussian rate term (kind kGaussTerm, shape mu, sigma, k0).
  bool GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) override;
  void AddTermShape(TFluorDataSet* d, double shift, const TDecayTerm& term, double* curve) override;

  static constexpr int kGaussTerm = 1;
};

}  // namespace nv
