// Initial guesses of the multi-exponential model: per data set an amplitude and
// a lifetime per term (empirical, phase plane with the estimator, or the direct
// phase plane on the raw curves), averaged over the data sets and written into
// the parameters of the current parameter type through the in-range setter.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/dataset.h"
#include "framework/curvehelpers.h"
#include "framework/convolution.h"
#include "framework/parameter.h"
#include "plugins/models/common/expmodel.h"
#include "plugins/models/common/igestimator.h"
#include "plugins/models/common/phaseplaneinput.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/lineq.h"
#include "syslib/scopeguard.h"

namespace nv {

namespace {

std::string Num(const char* text, int k) { return text + std::to_string(k); }

// Lifetimes spread evenly on a logarithmic scale between dt and dt × points,
// slot j of count (from 0) of count + 1 parts.
double LogSpaced(double dt, int points, int j, int count) {
  // The two ends are left out. With dt 0.1, 1000 points and count 2, the logarithms run from -1 to
  // 2, slots 0 and 1 fall on 0 and 1, and the lifetimes are 1 and 10.
  const double low = std::log10(dt);
  const double high = std::log10(dt * points);
  return std::pow(10.0, low + (j + 1) * (high - low) / (count + 1));
}

// Every lifetime of the pairs is finite and positive and every amplitude finite:
// a guess that could start a fit.
bool UsableGuess(const double* pairs, int terms) {
  for (int j = 0; j < terms; ++j) {
    const double amplitude = pairs[2 * j];
    const double lifetime = pairs[2 * j + 1];
    // A lifetime of zero counts as unusable, so a buffer still holding its initial zeros is
    // recognised as no guess. A zero or negative amplitude passes.
    if (!std::isfinite(amplitude) || !std::isfinite(lifetime) || !(lifetime > 0)) return false;
  }
  return true;
}

// Kernel (dt × i)^(q−1)/(q−1)! of the q-fold repeated integral.
std::vector<double> RepeatedKernel(int q, double dt, long count) {
  std::vector<double> kernel(static_cast<std::size_t>(count));
  double factorial = 1;
  // The loop stops before q and so yields (q−1)!: for q = 3 the factorial is 2 and the kernel (dt
  // × i)²/2. For q = 1 the kernel is 1 throughout, because pow(0, 0) is 1 as well.
  for (int k = 2; k < q; ++k) factorial *= k;
  for (long i = 0; i < count; ++i) kernel[static_cast<std::size_t>(i)] = std::pow(dt * i, q - 1) / factorial;
  return kernel;
}

// Shows the system library's text of its current error, as the direct methods do
// after a failed solve.
void ShowLibraryError() {
  Host().MessageBox(GetLibErrorText(LibErrorCode), Host().ApplicationTitle(), mkError, true);
}

// Lifetimes from polynomial roots and amplitudes by partial fractions:
// A_j = Σ_k (−1)^k e_k τ_j^k / Π_{l≠j} (1 − τ_j/τ_l).
void PartialFractions(const std::vector<double>& tau, const double* e, int n, double* results) {
  // With lifetimes 1 and 4 and e = {5, 2.75}, the first amplitude is (5 − 2.75) / (1 − 1/4) = 3
  // and the second (5 − 11) / (1 − 4) = 2. Their sum is e[0].
  for (int j = 0; j < n; ++j) {
    const double t = tau[static_cast<std::size_t>(j)];
    double denominator = 1;
    // Two equal lifetimes make a factor zero, and the amplitude is then infinite or not a number,
    // which UsableGuess turns down.
    for (int l = 0; l < n; ++l)
      if (l != j) denominator *= 1 - t / tau[static_cast<std::size_t>(l)];
    double sum = 0;
    double power = 1;
    for (int k = 0; k < n; ++k) {
      sum += ((k % 2 == 0) ? 1 : -1) * e[k] * power;
      power *= t;
    }
    results[2 * j] = sum / denominator;
    results[2 * j + 1] = t;
  }
}

// Lets a unique_ptr own the work record in the anisotropy guess, so leaving the scope by an
// exception frees it in the same way as a normal return.
struct RecordDeleter {
  void operator()(TIGInput* input) const { nv::FreeIGInput(input); }
};

}  // namespace

// ---- dispatch and averaging

void TExponentialModel::CalculateFluorInitialGuess() {
  TTheoreticalModel::CalculateFluorInitialGuess();
  // The empty check also protects the averaging below, which divides by the number of data sets.
  if (FluorIGType == "None" || DataSets.IsEmpty()) return;
  const int n = PositiveCount;
  std::vector<double> sums(static_cast<std::size_t>(2 * n), 0.0);
  // One slot longer than the amplitude and lifetime pairs, to match the results count given to
  // AllocIGInput. The extra slot is not averaged.
  std::vector<double> one(static_cast<std::size_t>(2 * n + 1), 0.0);
  TIGInput* input = nullptr;
  if (FluorIGType == "Phase plane method") {
    input = AllocIGInput(false, 2 * n + 1);
    // The record points straight into this vector, so the vector must keep its storage while the
    // record is in use. Clearing it with std::fill is fine, but a resize could move it.
    if (input != nullptr) input->Results = one.data();
  }
  for (TFluorDataSet* d : DataSets) {
    std::fill(one.begin(), one.end(), 0.0);
    bool estimated = false;
    if (FluorIGType == "Phase plane method") {
      // A return value below kIGFailure means the estimator produced a result. Without a record
      // the test is false and the empirical estimate takes over.
      estimated = input != nullptr && PreparePhasePlane(d, input) < kIGFailure;
    } else if (FluorIGType == "Own PPM v1") {
      // Called through the replaceable function member, which the constructor sets to
      // OwnPhasePlaneV1. The method may write nothing, so estimated = true says just that it ran,
      // and UsableGuess decides.
      OwnPhasePlaneV1Function(d, one.data());
      estimated = true;
    } else if (FluorIGType == "Own PPM v5") {
      OwnPhasePlaneV5(d, one.data());
      estimated = true;
    }
    // A method that gave no usable lifetimes leaves this data set to the
    // empirical estimate rather than writing zeros or infinities.
    if (!estimated || !UsableGuess(one.data(), n)) EmpiricalGuess(d, one.data());
    for (int k = 0; k < 2 * n; ++k) sums[static_cast<std::size_t>(k)] += one[static_cast<std::size_t>(k)];
  }
  FreeIGInput(input);
  for (double& s : sums) s /= DataSets.Count();
  switch (ParametersType) {
    case ptAmplitudes:
      ApplyAmplitudesGuess(sums.data());
      break;
    case ptContributions:
      ApplyContributionsGuess(sums.data());
      break;
    case ptRatio:
      ApplyRatioGuess(sums.data());
      break;
    case ptPairedRatio:
      ApplyPairedRatioGuess(sums.data());
      break;
    case ptSternVollmer:
      ApplySternVollmerGuess(sums.data());
      break;
    default:
      ApplyArrheniusGuess(sums.data());
      break;
  }
}

// Fallback that needs no curve, just the time step and the number of analysed points: unit
// amplitudes and log-spaced lifetimes, so the lifetimes differ and stay positive.
void TExponentialModel::EmpiricalGuess(TFluorDataSet* d, double* results) {
  const int n = PositiveCount;
  for (int j = 0; j < n; ++j) {
    results[2 * j] = 1;
    results[2 * j + 1] = LogSpaced(d->GetPointTimeStep(), d->AnalysisPointsCount, j, n);
  }
}

// ---- work record

TIGInput* TExponentialModel::AllocIGInput(bool anisotropy, int resultsCount) {
  return nv::AllocIGInput(DataSets, anisotropy, resultsCount);
}

void TExponentialModel::FreeIGInput(TIGInput*& input) { nv::FreeIGInput(input); }

// ---- phase plane with the estimator

long double TExponentialModel::PreparePhasePlane(TFluorDataSet* d, TIGInput* input) {
  // The lambda gives the shared preparation access to this model's artifact values by name, so
  // that function needs no knowledge of the model class.
  return PrepareFluorPhasePlane(
      d, [this](const char* name) { return ArtifactValue(name); }, input, PositiveCount);
}

// ---- direct phase plane

void TExponentialModel::RepeatedIntegrals(int first, int last, double dt, long count, const double* in,
                                          double* out) {
  // The output holds one block of count values per order, the lowest order first, so the caller
  // must provide (last − first + 1) × count values.
  for (int q = first; q <= last; ++q) {
    double* block = out + static_cast<long>(q - first) * count;
    if (q == 0) {
      std::memcpy(block, in, sizeof(double) * static_cast<std::size_t>(count));
    } else if (q == 1) {
      double running = 0;
      for (long i = 0; i < count; ++i) {
        running += in[i];
        // Trapezoid rule from a running sum: half of the first and half of the current sample are
        // taken off. For samples 2, 4, 6 and dt 1 the block becomes 0, 3, 8.
        block[i] = dt * (running - (in[0] + in[i]) / 2);
      }
    } else {
      // The convolution works in place, so the samples are copied into the block first and the
      // input stays untouched for the next order.
      std::memcpy(block, in, sizeof(double) * static_cast<std::size_t>(count));
      const std::vector<double> kernel = RepeatedKernel(q, dt, count);
      TrapezoidConvolution(block, kernel.data(), count, 0, dt);
    }
  }
}

// Fits the curve by linear least squares to its own repeated integrals and those of the response.
// For one term the decay obeys data = A∫response − (1/τ)∫data, so the coefficients hold the rate
// and the amplitude. With more terms they give a polynomial whose roots are the lifetimes, and
// PartialFractions supplies the amplitudes. An early return leaves results as the caller filled
// it.
void TExponentialModel::OwnPhasePlaneV1(TFluorDataSet* d, double* results) {
  const int n = PositiveCount;
  const long count = d->AnalysisPointsCount;
  // The method needs the response; without one the caller's empirical guess stands in.
  if (!d->Convolution || d->InstrumentalTotal == nullptr || d->CompoundTotal == nullptr || count < 1) return;
  const double dt = d->GetPointTimeStep();
  // Data and response are both read from the first analysed channel, so the integrals start there
  // and not at channel 0.
  const double* data = d->CompoundTotal + d->StartChannelForAnalysis;
  const double* response = d->InstrumentalTotal + d->StartChannelForAnalysis;
  const int columns = 2 * n;
  std::vector<double> x(static_cast<std::size_t>(columns * count));
  auto column = [&](int c) { return x.data() + static_cast<long>(c) * count; };
  double sumData = 0;
  double sumResponse = 0;
  for (long i = 0; i < count; ++i) {
    sumData += data[i];
    sumResponse += response[i];
    // Unlike order 1 in RepeatedIntegrals, just half of the current sample is taken off, as if the
    // curve rose from zero one step earlier. Samples 2, 4, 6 with dt 1 give 1, 4, 9.
    column(0)[i] = dt * (sumData - data[i] / 2);
    // The minus sign moves the response to the data's side of the equation, so its solved
    // coefficients come out with the sign PartialFractions expects.
    column(n)[i] = -dt * (sumResponse - response[i] / 2);
  }
  // Columns 0 to n−1 hold the data integrals of order 1 to n, and columns n to 2n−1 the response
  // integrals in the same order. The split of g below depends on this layout.
  for (int q = 2; q <= n; ++q) {
    const std::vector<double> kernel = RepeatedKernel(q, dt, count);
    double* dq = column(q - 1);
    double* eq = column(n + q - 1);
    for (long i = 0; i < count; ++i) {
      dq[i] = data[i];
      eq[i] = -response[i];
    }
    TrapezoidConvolution(dq, kernel.data(), count, 0, dt);
    TrapezoidConvolution(eq, kernel.data(), count, 0, dt);
  }
  std::vector<double> a(static_cast<std::size_t>(columns * columns), 0.0);
  std::vector<double> b(static_cast<std::size_t>(columns), 0.0);
  // One slot more than there are unknowns: g[0] is the fixed coefficient 1 of the data itself, and
  // the solver fills the slots after it.
  std::vector<double> g(static_cast<std::size_t>(columns + 1), 0.0);
  for (long i = 0; i < count; ++i) {
    for (int r = 0; r < columns; ++r) {
      const double xr = column(r)[i];
      // Subtracted because the equation is data + Σ g × column = 0, which puts minus the data on
      // the right-hand side of the normal equations.
      b[static_cast<std::size_t>(r)] -= data[i] * xr;
      for (int c = 0; c < columns; ++c) a[static_cast<std::size_t>(r * columns + c)] += xr * column(c)[i];
    }
  }
  // A failed solve shows the message and does not end the method; the root count and UsableGuess
  // decide later whether a guess comes out.
  if (!SolveEquationSystemByGauss(a.data(), b.data(), g.data() + 1, columns)) ShowLibraryError();
  g[0] = 1;
  // Coefficients go in with the highest power first and alternating signs. For g = 1, 1.25, 0.25
  // the polynomial is 0.25x² − 1.25x + 1, whose roots 1 and 4 are the lifetimes.
  std::vector<double> poly(static_cast<std::size_t>(n + 1));
  for (int i = 0; i <= n; ++i)
    poly[static_cast<std::size_t>(n - i)] = ((i % 2 == 0) ? 1 : -1) * g[static_cast<std::size_t>(i)];
  std::vector<double> tau(static_cast<std::size_t>(n), 0.0);
  const int found = PolynomialRoots(poly.data(), tau.data(), n);
  // Too few real roots: no lifetimes to write (the caller falls back).
  if (found < n) return;
  // The response coefficients start after g[0] and the n data coefficients, hence the offset n +
  // 1.
  PartialFractions(tau, g.data() + n + 1, n, results);
}

// Extends the V1 equation by the artifact parameters that are free: time shift, direct response
// share, background factor, constant and dark level. Each adds columns to the least-squares
// system, and its value is then recovered from ratios of the solved coefficients. A fixed
// parameter adds no column of its own. Lifetimes and amplitudes go to results, artifact values
// straight into the parameters.
void TExponentialModel::OwnPhasePlaneV5(TFluorDataSet* d, double* results) {
  const int n = PositiveCount;
  const long count = d->AnalysisPointsCount;
  if (!d->Convolution || d->InstrumentalTotal == nullptr || d->CompoundTotal == nullptr || count < 1) return;
  auto isFree = [this](const char* name) {
    const TParameter* p = FluorParameterWithName(name);
    return p != nullptr && !p->Fixed;
  };
  const bool shiftFree = isFree("Shift");
  const bool contribFree = isFree("IRF_Contrib");
  // Free on paper is not enough: without a background curve there would be nothing to fill the
  // columns with.
  const bool bgFactorFree = isFree("TCBg_factor") && d->Background && d->BackgroundMain != nullptr;
  const bool constFree = isFree("Const_Bg");
  const bool darkFree = isFree("IRF/REF_Bg");
  // The number of extra integrations applied to the whole equation. A free shift brings in
  // derivatives of the response, and integrating once more, or twice with a free response share,
  // keeps them out of the columns.
  const int o = !shiftFree ? 0 : (contribFree ? 2 : 1);
  const double dt = d->GetPointTimeStep();
  const int start = d->StartChannelForAnalysis;
  const double* data = d->CompoundTotal + start;
  std::vector<double> minusResponse(static_cast<std::size_t>(count));
  std::vector<double> minusData(static_cast<std::size_t>(count));
  std::vector<double> minusBackground(static_cast<std::size_t>(count), 0.0);
  for (long i = 0; i < count; ++i) {
    minusResponse[static_cast<std::size_t>(i)] = -d->InstrumentalTotal[start + i];
    minusData[static_cast<std::size_t>(i)] = -data[i];
    if (bgFactorFree) minusBackground[static_cast<std::size_t>(i)] = -d->BackgroundMain[start + i];
  }
  // The response itself, order 0, takes part with a free shift or response share. Otherwise its
  // integrals start at order 1 as in V1.
  const int r0 = (shiftFree || contribFree) ? 0 : 1;
  // A constant enters at order o like the data. A dark level reaches the curve through the
  // convolution, one order later, unless a free response share also passes it on directly.
  const int c0 = (constFree || (contribFree && darkFree)) ? o : o + 1;
  const int dataColumns = n;
  const int responseColumns = n + o - r0 + 1;
  const int backgroundColumns = bgFactorFree ? n + 1 : 0;
  const int polyColumns = (constFree || darkFree) ? n + o - c0 + 1 : 0;
  // With two terms and shift, response share and constant free, o is 2, r0 is 0 and c0 is 2: 2
  // data, 5 response and 3 polynomial columns make 10. With nothing free there are 4, as in V1.
  const int columns = dataColumns + responseColumns + backgroundColumns + polyColumns;
  std::vector<double> x(static_cast<std::size_t>(columns * count));
  double* at = x.data();
  RepeatedIntegralsFunction(o + 1, n + o, dt, count, data, at);
  at += static_cast<long>(dataColumns) * count;
  RepeatedIntegralsFunction(r0, n + o, dt, count, minusResponse.data(), at);
  at += static_cast<long>(responseColumns) * count;
  if (bgFactorFree) {
    RepeatedIntegralsFunction(o, n + o, dt, count, minusBackground.data(), at);
    at += static_cast<long>(backgroundColumns) * count;
  }
  // The repeated integral of a constant 1 of order p is t^p/p!, so these columns are computed
  // directly, without a convolution.
  for (int k = 0; k < polyColumns; ++k) {
    double factorial = 1;
    for (int f = 2; f <= c0 + k; ++f) factorial *= f;
    for (long i = 0; i < count; ++i)
      at[static_cast<long>(k) * count + i] = std::pow(dt * i, c0 + k) / factorial;
  }
  std::vector<double> rhs(static_cast<std::size_t>(count));
  // The right-hand side is minus the data integrated o times, the same order at which the data
  // stands with coefficient 1.
  RepeatedIntegralsFunction(o, o, dt, count, minusData.data(), rhs.data());
  std::vector<double> a(static_cast<std::size_t>(columns * columns), 0.0);
  std::vector<double> b(static_cast<std::size_t>(columns), 0.0);
  std::vector<double> s(static_cast<std::size_t>(columns), 0.0);
  auto col = [&](int c) { return x.data() + static_cast<long>(c) * count; };
  for (int r = 0; r < columns; ++r) {
    for (long i = 0; i < count; ++i)
      b[static_cast<std::size_t>(r)] += col(r)[i] * rhs[static_cast<std::size_t>(i)];
    // The matrix is symmetric, so the lower triangle is computed and mirrored, which saves nearly
    // half of the long sums over the points.
    for (int c = 0; c <= r; ++c) {
      double sum = 0;
      for (long i = 0; i < count; ++i) sum += col(r)[i] * col(c)[i];
      a[static_cast<std::size_t>(r * columns + c)] = sum;
      a[static_cast<std::size_t>(c * columns + r)] = sum;
    }
  }
  if (!SolveEquationSystemByGauss(a.data(), b.data(), s.data(), columns)) ShowLibraryError();
  const double* av = s.data();
  // A copy, since bv[2] is corrected for the shift below. The other three groups are read in place
  // from s.
  std::vector<double> bv(s.begin() + dataColumns, s.begin() + dataColumns + responseColumns);
  const double* gv = s.data() + dataColumns + responseColumns;
  const double* qv = gv + backgroundColumns;

  // Lifetimes: roots of Σ_k (−1)^k a_(k−1) x^k, a_(−1) = 1.
  std::vector<double> poly(static_cast<std::size_t>(n + 1));
  for (int k = 0; k <= n; ++k)
    poly[static_cast<std::size_t>(n - k)] = ((k % 2 == 0) ? 1 : -1) * (k == 0 ? 1.0 : av[k - 1]);
  std::vector<double> tau(static_cast<std::size_t>(n), 0.0);
  const int found = PolynomialRoots(poly.data(), tau.data(), n);

  // The data coefficient of the highest order, equal to the product of the decay rates. For
  // lifetimes 1 and 4, u is 0.25 and u1, the sum of the rates, is 1.25.
  const double u = av[n - 1];
  const double u1 = n >= 2 ? av[n - 2] : 0.0;
  // At the highest order the background coefficient is the factor times u, so dividing by u gives
  // the factor itself.
  const double bgFactor = bgFactorFree && u != 0 ? gv[backgroundColumns - 1] / u : 0.0;

  double s0 = 0;
  if (shiftFree) {
    const int w = responseColumns;
    int order = (n == 2 && contribFree) ? w - 2 : w - 1;
    std::vector<double> shiftPoly;
    double factorial = 1;
    for (int p = 0; p < order; ++p) {
      if (p > 0) factorial *= p;
      // The shift appears in the response coefficients like the terms of a Taylor series, which is
      // where the factorials come from. For one term with just the shift free, bv[1] = −0.6 and
      // bv[2] = 3 give 3x − 0.6, hence a shift of 0.2.
      shiftPoly.push_back(bv[static_cast<std::size_t>(p + 1)] / factorial);
    }
    // Highest power first.
    std::reverse(shiftPoly.begin(), shiftPoly.end());
    std::vector<double> roots(shiftPoly.size() + 1, 0.0);
    int rootCount = shiftPoly.size() >= 2 ? PolynomialRoots(shiftPoly.data(), roots.data(), order - 1) : 0;
    // With too few real roots and a free response share, a second try uses the polynomial without
    // its highest power, one degree lower.
    if (contribFree && rootCount < order - 1 && order >= 3) {
      std::vector<double> lower(shiftPoly.begin() + 1, shiftPoly.end());
      lower[0] *= 2;
      rootCount = PolynomialRoots(lower.data(), roots.data(), order - 2);
    }
    // The last root reported is taken. With none the shift is zero, and the corrections below
    // change nothing.
    s0 = rootCount > 0 ? roots[static_cast<std::size_t>(rootCount - 1)] : 0.0;
  }
  // Number of response coefficients that stand before the amplitude ones: two belong to the shift
  // and one to the direct response share.
  const int offset = 2 * (shiftFree ? 1 : 0) + (contribFree ? 1 : 0);
  std::vector<double> e(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < n && offset + k < responseColumns; ++k)
    e[static_cast<std::size_t>(k)] = bv[static_cast<std::size_t>(offset + k)];
  if (shiftFree) {
    // Takes the first-order effect of the shift back out. The loop runs downwards because each
    // coefficient needs its already corrected right neighbour, and the last one needs no
    // correction.
    for (int k = n - 2; k >= 0; --k)
      e[static_cast<std::size_t>(k)] += s0 * e[static_cast<std::size_t>(k + 1)];
    // The direct share sits just before e[0] and is corrected in the same way, so this has to
    // follow the loop.
    if (contribFree && responseColumns > 2) bv[2] += s0 * e[0];
  }
  const double h = contribFree ? bv[static_cast<std::size_t>(2 * (shiftFree ? 1 : 0))] : 0.0;
  double dark = 0;
  double constant = 0;
  const double z = bv[static_cast<std::size_t>(responseColumns - 1)];
  const double z1 = responseColumns >= 2 ? bv[static_cast<std::size_t>(responseColumns - 2)] : 0.0;
  const double y = polyColumns >= 1 ? qv[polyColumns - 1] : 0.0;
  const double y1 = polyColumns >= 2 ? qv[polyColumns - 2] : 0.0;
  if (constFree && darkFree) {
    // Two equations hold here: y = z × dark − u × constant, and the same one order lower with y1,
    // z1 and u1. Eliminating the constant gives dark. With one term the lower equation is y1 = h ×
    // dark − constant, hence the separate form.
    const double denominator = n == 1 ? z - h * u : z * u1 - z1 * u;
    dark = denominator != 0 ? (n == 1 ? (y - y1 * u) : (y * u1 - y1 * u)) / denominator : 0.0;
    constant = u != 0 ? (z * dark - y) / u : 0.0;
  } else if (constFree) {
    // Without a dark level the equation shrinks to y = −u × constant: y = −0.5 and u = 0.25 give
    // 2.
    constant = u != 0 ? -y / u : 0.0;
  } else if (darkFree) {
    dark = z != 0 ? y / z : 0.0;
  }
  // The direct share h adds h × av[k] to each coefficient, which must go before the partial
  // fractions. With h = 0.1 and av[0] = 0.25, a coefficient of 3.025 becomes 3.
  if (contribFree)
    for (int k = 0; k < n; ++k) e[static_cast<std::size_t>(k)] -= h * av[k];
  // Leaves before the artifact parameters are written too, so a failed search for lifetimes
  // changes no parameter.
  if (found < n) return;
  PartialFractions(tau, e.data(), n, results);

  // These values are written as each data set is handled and do not pass through the averaging.
  // Fixed parameters and values that are not finite are skipped.
  auto write = [this](const char* name, double value) {
    TParameter* p = FluorParameterWithName(name);
    if (p != nullptr && !p->Fixed && std::isfinite(value)) SetParameterValueInRange(p, value);
  };
  // s0 is a time, and the parameter counts in time steps: 0.2 with dt 0.05 is written as 4.
  if (shiftFree) write("Shift", s0 / dt);
  if (darkFree) write("IRF/REF_Bg", dark);
  if (bgFactorFree) write("TCBg_factor", bgFactor);
  if (constFree) write("Const_Bg", constant);
  if (contribFree) write("IRF_Contrib", h);
}

// ---- writing the averaged guess

void TExponentialModel::PutNamed(const std::string& name, double value) {
  // A name absent from the current parameter set is passed over silently, so the callers need not
  // check which parameters exist.
  if (TParameter* p = FluorParameterWithName(name)) SetParameterValueInRange(p, value);
}

void TExponentialModel::ApplyAmplitudesGuess(const double* averages) {
  for (int j = 1; j <= PositiveCount; ++j) {
    PutNamed(Num("p", j), averages[2 * (j - 1)]);
    PutNamed(Num("tau", j), averages[2 * (j - 1) + 1]);
  }
}

// Splits the amplitudes into a common multiplier and shares, then gives the negative terms
// starting values, since the estimate covers positive terms alone. The multiplier is the sum of
// the amplitudes when it is fitted and its present value otherwise.
void TExponentialModel::ApplyContributionsGuess(const double* averages) {
  const int n = PositiveCount;
  const int m = NegativeCount;
  double sigma = 0;
  if (Normalization == nmNegative) {
    ApplyAmplitudesGuess(averages);
  } else {
    std::vector<double> amplitudes(static_cast<std::size_t>(n));
    bool positive = true;
    for (int j = 0; j < n; ++j) {
      amplitudes[static_cast<std::size_t>(j)] = averages[2 * j];
      positive = positive && averages[2 * j] > 0;
    }
    // Shares need positive amplitudes. If one is zero or negative, all are replaced by equal
    // parts, which makes sigma 1.
    if (!positive) std::fill(amplitudes.begin(), amplitudes.end(), 1.0 / n);
    for (double a : amplitudes) sigma += a;
    const TParameter* multiplier = FluorParameterWithName("N");
    const double c = FitCommonMultiplier ? sigma : (multiplier != nullptr ? multiplier->Value : 0.0);
    // Division by zero is avoided here. In this layout the set has N and a names, so the amplitude
    // writes of the called method find no parameter and the lifetimes alone are set.
    if (c == 0) {
      ApplyAmplitudesGuess(averages);
    } else {
      if (FitCommonMultiplier) PutNamed("N", sigma);
      for (int j = 1; j <= n; ++j) {
        // Amplitudes 3 and 1 give N = 4 and shares 0.75 and 0.25 when the multiplier is fitted.
        PutNamed(Num("a", j), amplitudes[static_cast<std::size_t>(j - 1)] / c);
        PutNamed(Num("tau", j), averages[2 * (j - 1) + 1]);
      }
    }
  }
  if (m <= 0) return;
  if (Normalization == nmPositive) {
    for (int j = 1; j <= m; ++j) PutNamed(Num("p_n", j), -1);
  } else if (FitCommonMultiplier) {
    // The first negative slot holds the multiplier. With both groups normalised it is relative to
    // N, hence m / sigma: for m = 2 and sigma = 4 it is 0.5, and 4 × 0.5 × −0.5 gives each
    // negative term an amplitude of −1.
    if (TParameter* first = NegativeAmplitude(1))
      SetParameterValueInRange(first, Normalization != nmNegative && sigma != 0 ? m / sigma : m);
    for (int j = 1; j <= m; ++j) PutNamed(Num("a_n", j), -1.0 / m);
  } else {
    const TParameter* firstPositive = PositiveAmplitude(1);
    const TParameter* firstNegative = NegativeAmplitude(1);
    const double c = (firstPositive != nullptr ? firstPositive->Value : 0.0) *
                     (firstNegative != nullptr ? firstNegative->Value : 0.0);
    for (int j = 1; j <= m; ++j) PutNamed(Num("a_n", j), c != 0 ? -1.0 / c : -1.0);
  }
  for (int j = 1; j <= m; ++j) PutNamed(Num("tau_n", j), 1);
}

// Shared by three parameter types: the first amplitude is written as it is and the others relative
// to it, so 4 and 1 become 4 and 0.25. If the first is not positive, the others are written
// undivided.
void TExponentialModel::ApplyRatioAmplitudes(const double* averages) {
  const double first = averages[0];
  if (TParameter* p = PositiveAmplitude(1)) SetParameterValueInRange(p, first);
  for (int j = 2; j <= PositiveCount; ++j) {
    const double a = averages[2 * (j - 1)];
    if (TParameter* p = PositiveAmplitude(j)) SetParameterValueInRange(p, first > 0 ? a / first : a);
  }
}

void TExponentialModel::ApplyRatioGuess(const double* averages) {
  ApplyRatioAmplitudes(averages);
  for (int j = 1; j <= PositiveCount; ++j) PutNamed(Num("tau", j), averages[2 * (j - 1) + 1]);
}

// Odd terms carry a plain amplitude, even ones their ratio to the term before. Amplitudes 2, 1, 6,
// 3 are written as 2, 0.5, 6, 0.5.
void TExponentialModel::ApplyPairedRatioGuess(const double* averages) {
  for (int j = 1; j <= PositiveCount; ++j) {
    const double a = averages[2 * (j - 1)];
    TParameter* p = PositiveAmplitude(j);
    if (p != nullptr) {
      if (j % 2 == 1) {
        SetParameterValueInRange(p, a);
      } else {
        const double previous = averages[2 * (j - 2)];
        SetParameterValueInRange(p, previous > 0 ? a / previous : a);
      }
    }
    PutNamed(Num("tau", j), averages[2 * (j - 1) + 1]);
  }
}

// The averaged lifetimes are not used: this type has no plain lifetime parameter, and one lifetime
// does not determine both tau0 and kq. Both restart at 1.
void TExponentialModel::ApplySternVollmerGuess(const double* averages) {
  ApplyRatioAmplitudes(averages);
  for (int j = 1; j <= PositiveCount; ++j) {
    PutNamed(Num("tau0_", j), 1);
    PutNamed(Num("kq", j), 1);
  }
}

// As for Stern Vollmer, the amplitudes come from the estimate, while the three parameters behind
// each lifetime restart at 1.
void TExponentialModel::ApplyArrheniusGuess(const double* averages) {
  ApplyRatioAmplitudes(averages);
  for (int j = 1; j <= PositiveCount; ++j) {
    PutNamed(Num("tau0_", j), 1);
    PutNamed(Num("A", j), 1);
    PutNamed(Num("E", j), 1);
  }
}

// ---- anisotropy guess

void TExponentialModel::CalculateAnisInitialGuess() {
  TTheoreticalModel::CalculateAnisInitialGuess();
  // Only with an anisotropy part and data to guess from.
  if (AnisIGType == "None" || AnisParameters == nullptr || DataSets.IsEmpty()) return;
  const int k = AnisotropyCount;
  std::vector<double> sums(static_cast<std::size_t>(2 * k), 0.0);
  // Two slots beyond the pairs, for the G factor and the reference lifetime that
  // PreparePhasePlaneAnis hands to the estimator.
  std::vector<double> one(static_cast<std::size_t>(2 * k + 2), 0.0);
  // The model's decay, which the preparation calls, may raise (an external
  // parameter that is not a number): the record is freed on that way out too.
  std::unique_ptr<TIGInput, RecordDeleter> input;
  // The preparation computes the model's fluorescence decay, so this method needs the fluorescence
  // part as well.
  const bool phasePlane = FluorPart && AnisIGType == "Phase plane method";
  if (phasePlane) {
    input.reset(AllocIGInput(true, 2 * k + 2));
    // The record is declared after the vector and therefore destroyed before it, so Results does
    // not outlive its target during unwinding.
    if (input != nullptr) input->Results = one.data();
  }
  for (TFluorDataSet* d : DataSets) {
    std::fill(one.begin(), one.end(), 0.0);
    bool estimated = false;
    // The two-curve estimate needs a polarized data set; another one gets the empirical values
    // even when the phase plane method is chosen.
    if (input != nullptr && d->Polarization) estimated = PreparePhasePlaneAnis(d, input.get()) < kIGFailure;
    if (!estimated || !UsableGuess(one.data(), k)) EmpiricalAnisGuess(d, one.data());
    for (int i = 0; i < 2 * k; ++i) sums[static_cast<std::size_t>(i)] += one[static_cast<std::size_t>(i)];
  }
  input.reset();
  for (double& s : sums) s /= DataSets.Count();
  ApplyAnisGuess(sums.data());
}

// The beta values divide the range up to 0.4, the upper margin set in UpdateAnisParameters, into
// equal steps: 0.2 for one term, and 0.1, 0.2, 0.3 for three.
void TExponentialModel::EmpiricalAnisGuess(TFluorDataSet* d, double* results) {
  const int k = AnisotropyCount;
  for (int j = 0; j < k; ++j) {
    results[2 * j] = 0.4 * (j + 1) / (k + 1);
    results[2 * j + 1] = LogSpaced(d->GetPointTimeStep(), d->AnalysisPointsCount, j, k);
  }
}

// Fills the record with the two polarized curves, the response and the model's current decay, then
// runs the estimator. The result arrives in input->Results, and the returned value is compared
// with kIGFailure by the caller.
long double TExponentialModel::PreparePhasePlaneAnis(TFluorDataSet* d, TIGInput* input) {
  const int k = AnisotropyCount;
  const int count = d->AnalysisPointsCount;
  const int start = d->StartChannelForAnalysis;
  input->PointsCount = count;
  input->TimeStep = d->GetPointTimeStep();
  input->StartTime = 0;
  input->CurvesCount = 2;
  for (int i = 0; i < count; ++i) {
    const int at = start + i;
    double parallel = d->CompoundMain != nullptr ? d->CompoundMain[at] : 0.0;
    double perpendicular = d->CompoundAdd != nullptr ? d->CompoundAdd[at] : 0.0;
    if (d->Background) {
      if (d->BackgroundMain != nullptr) parallel -= d->BackgroundMain[at];
      if (d->BackgroundAdd != nullptr) perpendicular -= d->BackgroundAdd[at];
    }
    // Both curves share one array, the parallel one in the first count values and the
    // perpendicular one after it. The variances use the same layout and equal the counts, as for
    // Poisson data.
    input->Data[i] = parallel;
    input->Data[count + i] = perpendicular;
    input->Variances[i] = parallel;
    input->Variances[count + i] = perpendicular;
  }
  input->Response = nullptr;
  if (d->Convolution && d->InstrumentalTotal != nullptr && input->ResponseStorage != nullptr) {
    // The whole response is copied and the pointer then moved to the start channel, so the samples
    // before the analysed range remain in storage.
    std::memcpy(input->ResponseStorage, d->InstrumentalTotal,
                sizeof(double) * static_cast<std::size_t>(d->PointsCount()));
    input->Response = input->ResponseStorage + start;
  }
  // The decay routines add to the buffer they are given, so it must start at zero.
  std::fill(input->Work, input->Work + 2L * count, 0.0);
  {
    double* saved = d->TheoryTotal;
    const double savedSquare = d->DecayStartSquareTotal;
    // The decay routines write through the data set's own pointer, so it is turned to the work
    // buffer for a moment. The scope guard restores it and the start square even if the decay
    // calculation throws.
    d->TheoryTotal = input->Work;
    const auto restore = OnScopeExit([d, saved, savedSquare] {
      d->TheoryTotal = saved;
      d->DecayStartSquareTotal = savedSquare;
    });
    if (!d->Convolution)
      AddDecay(d, 0);
    else if (!d->IsReference)
      AddConvolvedDecay(d);
    else
      AddReferenceConvolvedDecay(d);
  }
  input->ResultsCount = 2 * k + 1;
  // Known values follow the pairs: for two terms, slots 0 to 3 are the pairs, slot 4 the G factor
  // and slot 5, with a reference, its lifetime. ResultsCount is then 5 or 6.
  input->Results[2 * k] = d->SampleGFactor;
  if (d->Convolution && d->IsReference) {
    input->Results[2 * k + 1] = d->ReferenceLifeTime;
    ++input->ResultsCount;
  }
  input->Mode[0] = 1;
  input->Mode[1] = !d->Convolution ? 1 : (d->IsReference ? 3 : 2);
  input->Mode[2] = 1;
  ReduceIGInput(*input);
  long double chi = kIGFailure;
  {
    // The inner block ends the generator's life before the record's response pointer is changed
    // below.
    TIGGenerator generator(*input);
    chi = generator.Estimate();
  }
  // Moves the pointer back from the start channel to the beginning of the storage, so the record
  // is ready for the next data set.
  input->Response = input->ResponseStorage;
  return chi;
}

void TExponentialModel::ApplyAnisGuess(const double* averages) {
  for (int j = 1; j <= AnisotropyCount; ++j) {
    if (TParameter* beta = AnisParameterWithName(Num("beta", j)))
      SetParameterValueInRange(beta, averages[2 * (j - 1)]);
    if (TParameter* phi = AnisParameterWithName(Num("phi", j)))
      SetParameterValueInRange(phi, averages[2 * (j - 1) + 1]);
  }
}

}  // namespace nv
