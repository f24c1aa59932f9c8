#pragma once
#include <string>
#include <vector>

#include "plugins/models/ratemodels/ratedistmodel.h"

namespace nv {

// Decay of a Poisson distribution of decay rates, type "Poisson distribution",
// at the concentration Q of each data set's external parameter "Concentration":
// A × (alpha × exp(−lambda2 t) + exp(−(lambda1 + Q beta1) t − Q mu (1 − exp(−epsilon t)))).
class TPoissonDistributionModel : public TRateDistributionModel {
 public:
  TPoissonDistributionModel() = default;

  // The base check, then every data set checked (only the current one in
  // stand-alone use) must carry "Concentration".
  bool ReadyForAnalysis(std::string& reason) override;
  std::string GetType() override { return "Poisson distribution"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 0; }
  // "A", "lambda1", "beta1", "mu", "epsilon", "alpha", "lambda2" once, then the base part.
  void UpdateFluorParameters() override;
  // Base part, then A = a1, epsilon = 0.01, lambda1 = 1/τ1, beta1 = 0,
  // mu = 1/(mean concentration), lambda2 = 1/τ2, alpha = a2/a1 (a2 when a1 is 0).
  void CalculateFluorInitialGuess() override;
  // Raises the conversion error, adding nothing, when d has no "Concentration".
  void AddDecay(TFluorDataSet* d, double shift) override;
  // The exponential and the quenched term (kind kQuenchedTerm, shape
  // lambda1 + Q beta1, Q mu, epsilon).
  bool GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) override;
  void AddTermShape(TFluorDataSet* d, double shift, const TDecayTerm& term, double* curve) override;

  static constexpr int kQuenchedTerm = 1;
};

}  // namespace nv
