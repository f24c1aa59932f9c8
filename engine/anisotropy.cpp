/*
 * Computes fluorescence anisotropy curves from two data sets of an experiment. The candidates are
 * listed first, a pair of positions in that list is then tested, and only an accepted pair may go
 * to BuildAnisotropy, which relies on the tests instead of repeating them. The build aligns B with
 * A, forms the experimental curve and, when both fits are current, the theoretical curve, the
 * residuals and their autocorrelation. A TAnisotropyPair carries the aligned pointers and factors
 * to AnisotropyResiduals; some of them point into local copies, so it must not outlive the build.
 */
#include "engine/anisotropy.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "framework/dataset.h"
#include "framework/datasource.h"
#include "engine/experim.h"
#include "framework/autocorrelation.h"
#include "framework/criterion.h"
#include "framework/curvehelpers.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

const char* const kAngle = "Polarization angle";
const char* const kAnisotropyModel = "Anisotropy";
const char* const k2DAnisotropyModel = "2D Anisotropy";

int CommonStart(const TFluorDataSet* a, const TFluorDataSet* b) {
  return std::max(a->StartChannelForAnalysis, b->StartChannelForAnalysis);
}

// Both end channels are inclusive, hence the + 1: starts 10 and 20 with ends 100 and 90 share
// channels 20 to 90, which is 71. Without overlap the result is 0 or negative.
int CommonCount(const TFluorDataSet* a, const TFluorDataSet* b) {
  return std::min(a->GetEndAnalysisChannel(), b->GetEndAnalysisChannel()) - CommonStart(a, b) + 1;
}

// For angles 0 and 90 with k = 3, qA is -2 and qB is 1, which gives the familiar (a - b) / (a +
// 2b): a = 0.6 and b = 0.3 yield 0.25. Swapping the two sets together with their factors leaves
// the result unchanged.
double Anisotropy(double a, double b, double qA, double qB) {
  if (a == 0.0 && b == 0.0) return 0.0;
  return (b - a) / (qA * b - qB * a);
}

double AngleInRadians(const TFluorDataSet* d) {
  return d->GetExternalParameter(kAngle) * std::numbers::pi / 180.0;
}

}  // namespace

std::vector<TFluorDataSet*> AnisotropyPairCandidates(TExperiment* experiment) {
  std::vector<TFluorDataSet*> list;
  for (TFluorDataSet* d : experiment->DataSets) {
    // Leaving out data sets without a model lets the functions that take this list use Model
    // unchecked.
    if (d->Model == nullptr) continue;
    const std::string type = d->Model->GetType();
    if (type == kAnisotropyModel || type == k2DAnisotropyModel) list.push_back(d);
  }
  return list;
}

std::string AnisotropyPairError(int index1, int index2, const std::vector<TFluorDataSet*>& list) {
  assert(index1 >= 0 && index1 < static_cast<int>(list.size()));
  assert(index2 >= 0 && index2 < static_cast<int>(list.size()));
  if (index1 == index2) return "Data sets must be different";
  const TFluorDataSet* a = list[static_cast<std::size_t>(index1)];
  const TFluorDataSet* b = list[static_cast<std::size_t>(index2)];
  if (a->Source->Modified) return "Data set 1 is bad";
  if (b->Source->Modified) return "Data set 2 is bad";
  // The reference setting counts only when both sets are convolved.
  if (a->Convolution != b->Convolution || (a->Convolution && a->IsReference != b->IsReference))
    return "Both data sets must have the same convolution settings";
  // Points are paired by index and timed with A's step alone, so the steps must be exactly equal.
  if (a->GetPointTimeStep() != b->GetPointTimeStep()) return "Both data sets must have the same Time Step";
  // BuildAnisotropy takes k from A's model only, so B's must be of the same type.
  if (a->Model->GetType() != b->Model->GetType())
    return "Data sets with models of different type cannot be used";
  // The build sizes its vectors with this count; a negative one would turn into a huge size.
  if (CommonCount(a, b) < 1) return "Data sets do not have cross data";
  if (!a->HasExternalParameter(kAngle)) return "Data set 1 does not have Polarization angle";
  if (!b->HasExternalParameter(kAngle)) return "Data set 2 does not have Polarization angle";
  return {};
}

bool CheckAnisotropyPair(int index1, int index2, const std::vector<TFluorDataSet*>& list) {
  const std::string error = AnisotropyPairError(index1, index2, list);
  if (error.empty()) return true;
  Host().MessageBox(error, kAnisotropyErrorCaption, mkError, false);
  return false;
}

TAnisotropyCurves BuildAnisotropy(TExperiment* experiment, int index1, int index2,
                                  const std::vector<TFluorDataSet*>& list) {
  TFluorDataSet* A = list[static_cast<std::size_t>(index1)];
  TFluorDataSet* B = list[static_cast<std::size_t>(index2)];
  const int start = CommonStart(A, B);
  const int n = CommonCount(A, B);
  TAnisotropyCurves curves;
  curves.Count = n;
  curves.Time.assign(static_cast<std::size_t>(n), 0.0);
  curves.Experimental.assign(static_cast<std::size_t>(n), 0.0);

  TAnisotropyPair pair;
  pair.Experiment = experiment;
  pair.AmplitudeA = static_cast<double>(A->Model->GetTotalAmplitude());
  pair.AmplitudeB = static_cast<double>(B->Model->GetTotalAmplitude());
  pair.Dimension = A->Model->GetType() == k2DAnisotropyModel ? 2 : 3;
  const double alphaA = AngleInRadians(A);
  const double alphaB = AngleInRadians(B);
  pair.Cos2A = std::cos(alphaA) * std::cos(alphaA);
  pair.Cos2B = std::cos(alphaB) * std::cos(alphaB);
  const double qA = 1.0 - pair.Dimension * pair.Cos2A;
  const double qB = 1.0 - pair.Dimension * pair.Cos2B;

  const double s = A->Convolution ? PeakOffset(A->InstrumentalTotal, B->InstrumentalTotal,
                                               std::min(A->PointsCount(), B->PointsCount()))
                                  : 0.0;
  // The shift works on a copy so that B's own data stay as measured. The whole curve is shifted
  // before the common window is cut out, so points from outside the window can move into it.
  std::vector<double> copyData(B->CompoundTotal, B->CompoundTotal + B->PointsCount());
  if (s != 0.0) ShiftCurve(copyData.data(), s, B->PointsCount());
  pair.DataA = A->CompoundTotal + start;
  pair.DataB = copyData.data() + start;
  const double step = A->GetPointTimeStep();
  for (int i = 0; i < n; ++i) {
    const double a = pair.DataA[i] / pair.AmplitudeA;
    const double b = pair.DataB[i] / pair.AmplitudeB;
    curves.Experimental[static_cast<std::size_t>(i)] = Anisotropy(a, b, qA, qB);
    // Time counts from channel 0, not from the window: a step of 0.02 and a start of 100 give 2.0
    // for the first point.
    curves.Time[static_cast<std::size_t>(i)] = step * (start + i);
  }

  // The G factor needs one set at 0 and one at 90 degrees; a later match wins.
  const TFluorDataSet* at0 = nullptr;
  const TFluorDataSet* at90 = nullptr;
  for (const TFluorDataSet* d : {A, B}) {
    const double angle = d->GetExternalParameter(kAngle);
    if (angle == 0.0) at0 = d;
    if (angle == 90.0) at90 = d;
  }
  if (at0 != nullptr && at90 != nullptr)
    curves.Label = FormatNumberShort(
        static_cast<double>(at0->Model->GetTotalAmplitude() / at90->Model->GetTotalAmplitude()));
  else
    curves.Label = "Data sets with angles 0 and 90 are required.";

  // Fitted curves exist only while the models are up to date after their fit.
  if (A->Model->Modified || B->Model->Modified || A->TheoryTotal == nullptr || B->TheoryTotal == nullptr)
    return curves;
  curves.Theoretical.assign(static_cast<std::size_t>(n), 0.0);
  curves.Residuals.assign(static_cast<std::size_t>(n), 0.0);
  const int countB = B->AnalysisPointsCount;
  std::vector<double> copyTheory(B->TheoryTotal, B->TheoryTotal + countB);
  if (s != 0.0) ShiftCurve(copyTheory.data(), s, countB);
  // Unlike the data curves, a theory curve begins at its own set's first analysis channel. With A
  // starting at 10 and B at 20, the common start is 20, so A's pointer moves on by 10 and B's by
  // 0.
  pair.TheoryA = A->TheoryTotal + (start - A->StartChannelForAnalysis);
  pair.TheoryB = copyTheory.data() + (start - B->StartChannelForAnalysis);
  for (int j = 0; j < n; ++j) {
    const double a = pair.TheoryA[j] / pair.AmplitudeA;
    const double b = pair.TheoryB[j] / pair.AmplitudeB;
    // u is the position in B's theory curve. After a shift of s = -3, a curve of 100 points has no
    // source for positions 97 to 99; there the experimental value stands in, which makes the
    // residual 0.
    const int u = j + start - B->StartChannelForAnalysis;
    curves.Theoretical[static_cast<std::size_t>(j)] =
        countB + s > u ? Anisotropy(a, b, qA, qB) : curves.Experimental[static_cast<std::size_t>(j)];
  }
  AnisotropyResiduals(pair, curves.Residuals.data(), curves.Experimental.data(), curves.Theoretical.data(),
                      n);
  curves.Autocorrelation.assign(curves.Residuals.size(), 0.0);
  ResidualAutocorrelation(curves.Residuals.data(), static_cast<int>(curves.Residuals.size()),
                          curves.Autocorrelation.data(), false);
  return curves;
}

// The standard deviation follows from the derivatives of r by A and B: the variance of r is
// 9·AmplitudeA²·AmplitudeB²·W·(B²·varA + A²·varB) / f⁴, f being the denominator of r scaled by
// both amplitudes. The 9 is k², so the formula holds for k = 3 only.
void AnisotropyResiduals(const TAnisotropyPair& pair, double* residuals, const double* experimental,
                         const double* theoretical, int n) {
  const int k = pair.Dimension;
  const double qA = 1.0 - k * pair.Cos2A;
  const double qB = 1.0 - k * pair.Cos2B;
  const double W = (pair.Cos2A - pair.Cos2B) * (pair.Cos2A - pair.Cos2B);
  const double F = 3.0 * pair.AmplitudeA * pair.AmplitudeB;
  std::string type;
  if (pair.Experiment != nullptr && pair.Experiment->Criterion != nullptr)
    type = pair.Experiment->Criterion->GetType();
  const bool poissonian = type == "Verisim Poissonian";
  const bool multinomial = type == "Verisim Multinomial";
  for (int i = 0; i < n; ++i) {
    const double A = pair.DataA[i];
    const double B = pair.DataB[i];
    const double f = qA * B * pair.AmplitudeA - qB * A * pair.AmplitudeB;
    double sigma = 0.0;
    if (k == 3 && type == "Quadra") {
      // With counting statistics varA = A and varB = B, so B²·varA + A²·varB becomes A·B·(A + B).
      // For angles 0 and 90, amplitudes 1 and A = B = 100, D is 2000000, f is -300 and sigma about
      // 0.047.
      const double D = W * A * B * (A + B);
      if (D >= 0.0 && f != 0.0) sigma = std::sqrt(D) * F / (f * f);
    } else if (k == 3 && (poissonian || multinomial)) {
      const double At = pair.TheoryA[i];
      const double Bt = pair.TheoryB[i];
      // The logarithms need positive ratios, so a point with a zero count or zero theory keeps
      // sigma 0 and its plain difference.
      if (Bt != 0.0 && B / Bt > 0.0 && At != 0.0 && A / At > 0.0) {
        double dB = 2.0 * B * std::log(B / Bt);
        double dA = 2.0 * A * std::log(A / At);
        if (poissonian) {
          // The squared deviation over this term estimates the variance: B = 110 and Bt = 100 give
          // 0.968, and 100 / 0.968 is about 103, close to the Poisson variance.
          dB = 2.0 * (B * std::log(B / Bt) - B + Bt);
          dA = 2.0 * (A * std::log(A / At) - A + At);
        } else {
          // A single multinomial term is negative where the data lie below the theory, about -19
          // for 90 against 100; the absolute value keeps D from going negative under the root.
          dB = std::fabs(dB);
          dA = std::fabs(dA);
        }
        // Data equal to the theory make a term 0, which cannot be divided by.
        if (dB != 0.0 && dA != 0.0) {
          const double VB = A * A * (B - Bt) * (B - Bt) / dB;
          const double VA = B * B * (A - At) * (A - At) / dA;
          const double D = (VB + VA) * W;
          if (f != 0.0) sigma = std::sqrt(D) * F / (f * f);
        }
      }
    }
    residuals[i] = experimental[i] - theoretical[i];
    if (sigma != 0.0) residuals[i] /= sigma;
  }
}

}  // namespace nv
