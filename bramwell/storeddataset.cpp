/*
 * Rebuilds the curves of one stored data set for display. Rebuild first has LoadMeasuredCurves
 * derive measured decay, response and background from the observations, then reads the stored
 * theory and residuals and computes autocorrelations from the residuals. A curve that cannot be
 * obtained stays an empty vector, and later steps test for that before combining components. The
 * free functions at the end bin curves and scale them to a maximum.
 */
#include "bramwell/storeddataset.h"

#include <algorithm>
#include <cmath>

#include "analysisdb/storedcurves.h"
#include "framework/curvehelpers.h"
#include "syslib/curvememo.h"

namespace nv::bramwell {
namespace {

// Channels a stored range may reach (the settings are 16-bit fields).
constexpr long long kMaxChannels = 65536;

// Looks for a character above the space, so a memo of blanks and line breaks counts as absent. The
// unsigned type keeps bytes above 127 from turning negative and being missed.
bool Present(const std::string& memo) {
  return std::any_of(memo.begin(), memo.end(), [](unsigned char c) { return c > ' '; });
}

// The first n numbers of a memo, 0 once the text is used up.
std::vector<double> ReadValues(const std::string& memo, int n) {
  std::vector<double> values = ReadCurveMemo(memo);
  values.resize(static_cast<size_t>(n), 0.0);
  return values;
}

double Total(double g, double par, double perp) { return StoredTotal(g, par, perp); }
double Anisotropy(double g, double par, double perp) { return StoredAnisotropy(g, par, perp); }

// The test keeps the two pointers, not copies of the texts, so the arguments must outlive it; the
// string literals passed below do.
std::function<bool(const TMeasuredObservation&)> Kind(const char* type, const char* polarization) {
  return [type, polarization](const TMeasuredObservation& o) {
    return o.type == type && o.polarization == polarization;
  };
}

// Accepts both kinds of response. If a data set has both for one polarization, ReadSummedCurve
// averages them together.
std::function<bool(const TMeasuredObservation&)> Response(const char* polarization) {
  return [polarization](const TMeasuredObservation& o) {
    return (o.type == "Scatter" || o.type == "Reference") && o.polarization == polarization;
  };
}

}  // namespace

// The flags choose the paths later: is_polarization_ and is_convolution_ steer the measured
// curves, while is_anisotropy_ steers the stored theory and residuals.
TDS::TDS(int channelCount, const TStoredDataSetRow& row)
    : row_(row),
      channel_count_(channelCount),
      g_(row.Number("GFactorSam")),
      is_anisotropy_(row.AnalysisType() == "Anisotropy"),
      is_polarization_(row.Flag("IsPolarization")),
      is_convolution_(row.Flag("IsConvolution")) {}

void TDS::Rebuild() {
  const long long a = std::llround(row_.Number("StartAnalysisAt"));
  const long long b = std::llround(row_.Number("EndAnalysisAt"));
  const long long c = std::llround(row_.Number("StartCriterionAt"));
  // Measured curves depend on the channel count and the found measurements, not on the stored fit,
  // so they are loaded before the checks that can end the method. The upper limit also bounds the
  // memory taken.
  if (channel_count_ > 0 && channel_count_ <= kMaxChannels && channel_count_ >= b && row_.MeasurementsFound())
    LoadMeasuredCurves();
  // With a modified model, the stored theory and residuals are left out and only the measured
  // curves remain.
  if (row_.ModelModified()) return;
  // A range that does not lie inside the stored channels gives no stored curve.
  if (!(0 <= a && a <= c && c <= b && b < kMaxChannels)) return;
  // Both ends belong to the range: a start of 10 and an end of 100 give 91 values. Element 0 of a
  // stored curve is therefore channel a, while measured curves start at channel 0.
  const int n = static_cast<int>(b - a + 1);
  const int ia = static_cast<int>(a), ib = static_cast<int>(b), ic = static_cast<int>(c);

  // Theory and residuals are taken only as a pair; if either memo is blank, the component gets
  // neither.
  const auto both = [this](const char* theory, const char* residuals) {
    return Present(row_.Memo(theory)) && Present(row_.Memo(residuals));
  };
  if (is_anisotropy_) {
    if (both("ParTheorData", "ParResiduals")) {
      ParTheory = ReadValues(row_.Memo("ParTheorData"), n);
      ParResidual = ReadValues(row_.Memo("ParResiduals"), n);
      ParAutocorr = StoredResidualAutocorrelation(ParResidual, ia, ic, ib, true);
    }
    if (both("PerpTheorData", "PerpResiduals")) {
      PerpTheory = ReadValues(row_.Memo("PerpTheorData"), n);
      PerpResidual = ReadValues(row_.Memo("PerpResiduals"), n);
      PerpAutocorr = StoredResidualAutocorrelation(PerpResidual, ia, ic, ib, true);
    }
    // Total and anisotropy theory are calculated from the two component theories, so both must be
    // there. Only their residuals are read from memos of their own.
    const bool components = !ParTheory.empty() && !PerpTheory.empty();
    if (components && Present(row_.Memo("TotalResiduals"))) {
      TotalResidual = ReadValues(row_.Memo("TotalResiduals"), n);
      TotalTheory.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) TotalTheory[i] = Total(g_, ParTheory[i], PerpTheory[i]);
      TotalAutocorr = StoredResidualAutocorrelation(TotalResidual, ia, ic, ib, false);
    }
    if (components && Present(row_.Memo("AnisResiduals"))) {
      AnisTheory.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) AnisTheory[i] = Anisotropy(g_, ParTheory[i], PerpTheory[i]);
      AnisResidual = ReadValues(row_.Memo("AnisResiduals"), n);
      AnisAutocorr = StoredResidualAutocorrelation(AnisResidual, ia, ic, ib, true);
    }
  } else if (both("ParTheorData", "ParResiduals")) {
    // The stored parallel curve stands for the whole curve.
    TotalTheory = ReadValues(row_.Memo("ParTheorData"), n);
    TotalResidual = ReadValues(row_.Memo("ParResiduals"), n);
    TotalAutocorr = StoredResidualAutocorrelation(TotalResidual, ia, ic, ib, false);
  }
}

// Averages the matching observations channel by channel. Counts beyond the channel count are
// dropped, and a short row adds nothing to the rest but still counts in the divisor: {10, 20} and
// {30} give {20, 10}. No match gives an empty curve, which callers take as absent.
std::vector<double> TDS::ReadSummedCurve(const std::vector<TMeasuredObservation>& observations,
                                         const std::function<bool(const TMeasuredObservation&)>& test) const {
  std::vector<double> curve;
  int rows = 0;
  for (const TMeasuredObservation& o : observations) {
    if (!test(o)) continue;
    if (curve.empty()) curve.assign(static_cast<size_t>(channel_count_), 0.0);
    const std::vector<double>& values = o.counts;
    const size_t n = std::min(values.size(), curve.size());
    for (size_t i = 0; i < n; ++i) curve[i] += values[i];
    ++rows;
  }
  if (rows > 1)
    for (double& v : curve) v /= rows;
  return curve;
}

// The test is for presence, so a stored parameter of 0 still wins over the row's field.
double TDS::GetStoredParameter(const std::string& name, const std::string& fallbackField) const {
  const std::optional<double> value = row_.StoredParameter(name);
  return value ? *value : row_.Number(fallbackField);
}

void TDS::LoadMeasuredCurves() {
  const std::vector<TMeasuredObservation> files = row_.Observations();
  const long n = channel_count_;
  const double g = g_;
  if (is_polarization_) {
    ParMeasured = ReadSummedCurve(files, Kind("Sample", "Parallel"));
    PerpMeasured = ReadSummedCurve(files, Kind("Sample", "Perpendicular"));
    if (row_.Flag("IsBackground")) {
      ParBackground = ReadSummedCurve(files, Kind("Background", "Parallel"));
      PerpBackground = ReadSummedCurve(files, Kind("Background", "Perpendicular"));
      if (!ParBackground.empty() && !PerpBackground.empty()) {
        const double gp = GetStoredParameter("Gamma_par", "ParBMFactor");
        const double gq = GetStoredParameter("Gamma_perp", "PerpBMFactor");
        TotalBackground.resize(static_cast<size_t>(n));
        // One pass scales both components and combines them, so the total is made from the scaled
        // values.
        for (long i = 0; i < n; ++i) {
          ParBackground[i] *= gp;
          PerpBackground[i] *= gq;
          TotalBackground[i] = Total(g, ParBackground[i], PerpBackground[i]);
        }
      }
    }
    const bool measured = !ParMeasured.empty() && !PerpMeasured.empty();
    if (is_convolution_) {
      const double s = row_.Number("CompoundShift");
      ParIrf = ReadSummedCurve(files, Response("Parallel"));
      PerpIrf = ReadSummedCurve(files, Response("Perpendicular"));
      if (!ParIrf.empty() && !PerpIrf.empty()) {
        const double parShift = row_.Number("ParShift");
        const double perpShift = row_.Number("PerpShift");
        if (parShift != 0) ShiftCurve(ParIrf.data(), parShift, n);
        if (perpShift != 0) ShiftCurve(PerpIrf.data(), perpShift, n);
        // The copy is taken after the perpendicular shift, so the compound shift adds to it.
        // PerpIrf itself keeps only its own shift.
        TotalIrf = PerpIrf;
        if (s != 0) ShiftCurve(TotalIrf.data(), s, n);
        // A reference response is combined with the sample's G factor, a scatter response with its
        // own.
        const double gi = row_.Flag("IsReference") ? g : row_.Number("GFactorScat");
        // TotalIrf still holds the shifted perpendicular curve here; each element is read before
        // the total overwrites it.
        for (long i = 0; i < n; ++i) TotalIrf[i] = Total(gi, ParIrf[i], TotalIrf[i]);
      }
      if (measured) {
        // The compound shift acts on a copy, so PerpMeasured stays unshifted for its own display
        // and for AnisMeasured below.
        TotalMeasured = PerpMeasured;
        if (s != 0) ShiftCurve(TotalMeasured.data(), s, n);
        for (long i = 0; i < n; ++i) TotalMeasured[i] = Total(g, ParMeasured[i], TotalMeasured[i]);
      }
    } else if (measured) {
      TotalMeasured.resize(static_cast<size_t>(n));
      for (long i = 0; i < n; ++i) TotalMeasured[i] = Total(g, ParMeasured[i], PerpMeasured[i]);
    }
    if (measured) {
      AnisMeasured.resize(static_cast<size_t>(n));
      for (long i = 0; i < n; ++i) AnisMeasured[i] = Anisotropy(g, ParMeasured[i], PerpMeasured[i]);
    }
  } else {
    TotalMeasured = ReadSummedCurve(files, Kind("Sample", "Not Polarized"));
    if (row_.Flag("IsBackground")) {
      TotalBackground = ReadSummedCurve(files, Kind("Background", "Not Polarized"));
      if (!TotalBackground.empty()) {
        const double gamma = GetStoredParameter("Gamma", "ParBMFactor");
        for (double& v : TotalBackground) v *= gamma;
      }
    }
    if (is_convolution_) {
      TotalIrf = ReadSummedCurve(files, Response("Not Polarized"));
      if (!TotalIrf.empty()) {
        const double d = GetStoredParameter("Delta", "ParShift");
        if (d != 0) ShiftCurve(TotalIrf.data(), d, n);
        // The dark noise is taken off the response only; what falls below 0 is 0.
        const double z = GetStoredParameter("b", "ParDarkNoise");
        for (double& v : TotalIrf) {
          v -= z;
          // The negated comparison also turns a NaN into 0, which v < 0 would let through.
          if (!(v >= 0)) v = 0;
        }
      }
    }
  }

  // Binning comes last because the shifts and combinations above work on the full channels. A
  // factor below 2 leaves the curves as they are.
  const int f = static_cast<int>(std::llround(row_.Number("Binning")));
  if (f < 2) return;
  for (std::vector<double>* curve :
       {&ParMeasured, &ParIrf, &ParBackground, &PerpMeasured, &PerpIrf, &PerpBackground, &TotalMeasured,
        &TotalIrf, &TotalBackground, &AnisMeasured})
    if (!curve->empty()) BinCurve(*curve, channel_count_, f);
}

// Sums groups of f channels in place. With n = 8 and f = 3, elements 0 and 1 receive the sums of
// channels 0 to 2 and 3 to 5, and channels 6 and 7 enter no sum. The vector keeps its length, so
// only the first n / f elements are binned values.
void BinCurve(std::vector<double>& curve, int n, int f) {
  if (f < 2) return;
  n = std::min(n, static_cast<int>(curve.size()));
  const int m = n / f;
  for (int k = 0; k < m; ++k) {
    double sum = 0;
    for (int j = 0; j < f; ++j) sum += curve[static_cast<size_t>(k * f + j)];
    // The target index k is never beyond the group just read, so no unread channel is overwritten.
    curve[static_cast<size_t>(k)] = sum;
  }
}

// Starting from the first element rather than 0 gives the true maximum of a wholly negative curve.
// With n below 1 the pointer is not touched.
double MaxOfCurve(const double* curve, int n) {
  if (n < 1) return 0;
  double m = curve[0];
  for (int i = 1; i < n; ++i)
    if (curve[i] > m) m = curve[i];
  return m;
}

void NormalizeToMax(const double* source, double* destination, double target, int n) {
  // The maximum is taken before anything is written, so source and destination may be the same
  // array. For {2, 4} and a target of 1 the result is {0.5, 1}; a maximum of 0 copies the values
  // and avoids the division.
  const double m = MaxOfCurve(source, n);
  for (int i = 0; i < n; ++i) destination[i] = m == 0 ? source[i] : target * source[i] / m;
}

}  // namespace nv::bramwell
