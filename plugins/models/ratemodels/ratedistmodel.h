#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/thmodel.h"

namespace nv {

class TParameter;
struct TIGInput;

// What the two rate-distribution models (Gaussian and Poisson distributions of
// decay rates) share: their own parameters made once, the "Empirical" guess kind,
// and the per-data-set estimate of a two-exponential decay (amplitude and
// lifetime of each term) averaged over the attached data sets, from which each
// model derives its own starting values.
class TRateDistributionModel : public TTheoreticalModel {
 public:
  // Sets the library's constraints loader and the guess kind "Empirical".
  TRateDistributionModel();

  // The model's own parameters exist (made by the first UpdateFluorParameters).
  bool ParametersCreated = false;
  // Exponential terms asked of each per-data-set estimate.
  std::int32_t GuessTermsCount = 2;

  // Base part, then "Empirical" first in the value list of "Fluor IG type".
  void CreateFluorProperties() override;

  // Lifetime k (1 .. n) of the empirical estimate of d with n terms: the
  // analysed span dt .. dt × N divided into n + 1 equal parts on a log scale.
  static double EmpiricalLifetime(const TFluorDataSet* d, int k, int n);

 protected:
  // Appends a new parameter to the fluorescence list, left margin set first, and
  // gives it its default through SetParameterValueInRange.
  TParameter* AppendOwnParameter(const std::string& name, double left, double right, double value);
  // Value of the named fluorescence parameter; 0 when there is none.
  double OwnValue(const char* name);
  // Writes x into the named parameter through SetParameterValueInRange.
  void PutInRange(const char* name, double x);

  // The guess kind's estimate of every attached data set, averaged: averages
  // receives a1, τ1, a2, … (2 × GuessTermsCount values). A data set whose
  // phase-plane estimate fails or gives a lifetime that is not positive and
  // finite takes the empirical estimate instead. False, and averages untouched,
  // when the kind is "None" or no data set is attached.
  bool AverageTermsEstimate(std::vector<double>& averages);
};

}  // namespace nv
