/*
 * Prepares the input of phase-plane fits of fluorescence decays and runs them. One record is sized
 * for the largest of several data sets, so it can be refilled for one after another: a fill
 * overwrites the front of the arrays, points Response into the response copy, and resets that
 * pointer after the estimate. The caller has to set Results before a fill and free the record at
 * the end.
 */
#include "plugins/models/common/phaseplaneinput.h"

#include <algorithm>
#include <cstring>

#include "framework/dataset.h"
#include "framework/curvehelpers.h"

namespace nv {

TIGInput* AllocIGInput(const TTypifiedList<TFluorDataSet>& dataSets, bool anisotropy, int resultsCount) {
  int analysed = 0;
  int response = 0;
  for (const TFluorDataSet* d : dataSets) {
    analysed = std::max(analysed, d->AnalysisPointsCount);
    if (d->Convolution) response = std::max(response, d->PointsCount());
  }
  const long factor = anisotropy ? 2 : 1;
  auto* input = new TIGInput;
  // The chain stops at the first allocation that fails; FreeIGInput then sets input to null, which
  // is what the caller gets.
  bool ok = AllocDoubleArray(input->Data, factor * analysed) &&
            AllocDoubleArray(input->ModelCurve, factor * analysed) &&
            AllocDoubleArray(input->Variances, factor * analysed) && AllocDoubleArray(input->Mode, 3);
  if (ok && response > 0) ok = AllocDoubleArray(input->ResponseStorage, factor * response);
  if (ok && anisotropy) ok = AllocDoubleArray(input->Work, factor * analysed);
  input->Response = input->ResponseStorage;
  input->ResultsCount = resultsCount;
  if (!ok) FreeIGInput(input);
  return input;
}

// Takes the pointer by reference, so the caller's copy becomes null and a second call returns at
// once. Response is an alias into ResponseStorage and Results belongs to the caller, so neither is
// freed here.
void FreeIGInput(TIGInput*& input) {
  if (input == nullptr) return;
  FreeDoubleArray(input->Data);
  FreeDoubleArray(input->ModelCurve);
  FreeDoubleArray(input->Variances);
  FreeDoubleArray(input->ResponseStorage);
  FreeDoubleArray(input->Work);
  FreeDoubleArray(input->Mode);
  delete input;
  input = nullptr;
}

long double PrepareFluorPhasePlane(TFluorDataSet* d, const TArtifactValue& artifact, TIGInput* input,
                                   int termsCount) {
  const int n = termsCount;
  const int count = d->AnalysisPointsCount;
  const int start = d->StartChannelForAnalysis;
  const double g = d->SampleGFactor;
  const double factor = artifact("TCBg_factor");
  const double factorPar = artifact("TCBg_factor_par");
  const double factorPerp = artifact("TCBg_factor_perp");
  for (int i = 0; i < count; ++i) {
    const int at = start + i;
    const double total = d->CompoundTotal != nullptr ? d->CompoundTotal[at] : 0.0;
    double data = total;
    double variance = total;
    if (d->Background && d->BackgroundMain != nullptr) {
      const double bgMain = d->BackgroundMain[at];
      if (!d->Polarization) {
        data -= factor * bgMain;
        // A count's variance is the count itself, and scaling it by a factor scales the variance
        // by the square: total 100, background 10 and factor 2 give data 80 and variance 140.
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
      const double shift = artifact("Shift");
      if (shift != 0) ShiftCurve(input->ResponseStorage, shift, points);
      const double dark = artifact("IRF/REF_Bg");
      // Runs after the shift, and stops at 0 so that channels below the dark level do not turn
      // into negative response.
      for (int i = 0; i < points; ++i)
        input->ResponseStorage[i] = std::max(input->ResponseStorage[i] - dark, 0.0);
    }
    // Skips to the start channel so that Response[i] and Data[i] belong to the same channel.
    input->Response = input->ResponseStorage + start;
  }
  input->ResultsCount = 2 * n;
  if (d->IsReference) {
    // Results needs room for this extra value: with 2 terms it goes to index 4 and ResultsCount
    // becomes 5.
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
  // Undoes the offset by start, or the null, so the record again points at the front of its
  // storage.
  input->Response = input->ResponseStorage;
  return chi;
}

}  // namespace nv
