#pragma once
#include <functional>

#include "framework/typedlists.h"
#include "plugins/models/common/igestimator.h"

namespace nv {

class TFluorDataSet;

// The work record of the phase-plane estimator, sized for the data sets of one
// model: Data, ModelCurve and Variances hold the longest analysis range (twice
// that for anisotropy, which also gets Work), ResponseStorage the longest
// convolved curve, Mode 3 values. ResultsCount is set; Results is the caller's.
// Returns null when memory runs out. Free with FreeIGInput.
TIGInput* AllocIGInput(const TTypifiedList<TFluorDataSet>& dataSets, bool anisotropy, int resultsCount);
void FreeIGInput(TIGInput*& input);

// A model's artifact parameter by name ("TCBg_factor", "Shift", "IRF/REF_Bg", ...),
// 0 when the model has none.
using TArtifactValue = std::function<double(const char* name)>;

// Fills the record with the background-corrected total decay of d over its
// analysis range and its variances, and the shifted, dark-corrected response
// when d is convolved, then runs the estimator for termsCount exponential terms
// (a reference lifetime follows them in Results for reference data). Returns the
// estimator's chi-square, kIGFailure or more when it failed; Results then holds
// amplitude and lifetime pairs.
long double PrepareFluorPhasePlane(TFluorDataSet* d, const TArtifactValue& artifact, TIGInput* input,
                                   int termsCount);

}  // namespace nv
