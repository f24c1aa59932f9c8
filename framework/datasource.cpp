/*
 * Derives the polarised curves of a data set in place, from raw curves already in its arrays. With
 * convolution on, the instrumental pair is shifted and dark corrected first, because the compound
 * shift is detected from that corrected pair. Totals follow, and the anisotropy comes last since
 * it divides by them. A second preparation without refilling the raw curves would shift and
 * subtract again.
 */
#include "framework/datasource.h"

#include <cassert>

#include "framework/dataset.h"
#include "framework/curvehelpers.h"

namespace nv {

constinit TSimulatedSourceHooks SimulatedSourceHooks{};

TFluorDataSource::TFluorDataSource() = default;
TFluorDataSource::~TFluorDataSource() = default;

void TFluorDataSource::Invalidate() {
  if (Modified) return;
  if (Owner != nullptr) Owner->HideDataCurves();
  TBaseObject::Invalidate();
}

std::int32_t TFluorDataSource::GetCompoundMainID() { return 0; }
std::int32_t TFluorDataSource::GetCompoundAddID() { return 0; }
std::int32_t TFluorDataSource::GetInstrumentalMainID() { return 0; }
std::int32_t TFluorDataSource::GetInstrumentalAddID() { return 0; }
std::int32_t TFluorDataSource::GetBackgroundMainID() { return 0; }
std::int32_t TFluorDataSource::GetBackgroundAddID() { return 0; }
void TFluorDataSource::Store(TStoredDataSet&) {}
void TFluorDataSource::LoadStored(const TStoredDataSet&) {}

void TFluorDataSource::PreparePolarizedCurves() {
  assert(Owner != nullptr);
  TFluorDataSet& d = *Owner;
  if (!d.Polarization) return;
  const long n = d.PointsCount();
  const double gs = d.SampleGFactor;
  // Reference data takes the sample G factor for its instrumental pair too.
  const double gi = d.IsReference ? d.SampleGFactor : d.ScatterGFactor;

  if (d.Convolution) {
    if (d.MainShift != 0.0) ShiftCurve(d.InstrumentalMain, d.MainShift, n);
    if (d.AddShift != 0.0) ShiftCurve(d.InstrumentalAdd, d.AddShift, n);
    // Copied after the channel shifts but before the dark correction, so the raw curves still
    // contain the dark counts.
    for (long i = 0; i < n; ++i) {
      d.RawInstrumentalMain[i] = d.InstrumentalMain[i];
      d.RawInstrumentalAdd[i] = d.InstrumentalAdd[i];
    }
    for (long i = 0; i < n; ++i) {
      const double main = d.InstrumentalMain[i] - d.MainDarkNoise;
      const double add = d.InstrumentalAdd[i] - d.AddDarkNoise;
      // Negative (or NaN) counts after the dark correction mean no signal.
      d.InstrumentalMain[i] = main >= 0.0 ? main : 0.0;
      d.InstrumentalAdd[i] = add >= 0.0 ? add : 0.0;
    }
    // With no points the flag stays set, so detection waits for a call that has data.
    if (DetectCompoundShift && n > 0) {
      d.SetCompoundShift(PeakOffset(d.InstrumentalMain, d.InstrumentalAdd, n));
      DetectCompoundShift = false;
    }
    // The totals first serve as work copies of the second channel, so the compound shift leaves
    // the Add arrays untouched.
    for (long i = 0; i < n; ++i) {
      d.CompoundTotal[i] = d.CompoundAdd[i];
      d.InstrumentalTotal[i] = d.InstrumentalAdd[i];
      d.RawInstrumentalTotal[i] = d.RawInstrumentalAdd[i];
    }
    if (d.CompoundShift != 0.0) {
      ShiftCurve(d.InstrumentalTotal, d.CompoundShift, n);
      ShiftCurve(d.RawInstrumentalTotal, d.CompoundShift, n);
      ShiftCurve(d.CompoundTotal, d.CompoundShift, n);
    }
    // Keeps the shifted second channel for the last loop before the total overwrites it.
    for (long i = 0; i < n; ++i) d.CompoundAnisotropy[i] = d.CompoundTotal[i];
    for (long i = 0; i < n; ++i) {
      d.InstrumentalTotal[i] = d.InstrumentalMain[i] + 2.0 * gi * d.InstrumentalTotal[i];
      d.RawInstrumentalTotal[i] = d.RawInstrumentalMain[i] + 2.0 * gi * d.RawInstrumentalTotal[i];
      d.CompoundTotal[i] = 2.0 * gs * d.CompoundTotal[i] + d.CompoundMain[i];
    }
  } else {
    for (long i = 0; i < n; ++i) {
      d.CompoundTotal[i] = 2.0 * gs * d.CompoundAdd[i] + d.CompoundMain[i];
      d.CompoundAnisotropy[i] = d.CompoundAdd[i];
    }
  }
  // With gs 1, main 100 and add 40 the total is 180 and the anisotropy 60 / 180, about 0.33.
  for (long i = 0; i < n; ++i) {
    const double total = d.CompoundTotal[i];
    d.CompoundAnisotropy[i] = total != 0.0 ? (d.CompoundMain[i] - gs * d.CompoundAnisotropy[i]) / total : 0.0;
  }
}

}  // namespace nv
