/*
 * Convolves curves with a response through zero-padded FFTs, and computes autocorrelation sums the
 * same way. A call picks the workspace of its transform length, fills the real buffers, runs the
 * forward plans, multiplies the spectra and transforms back, dividing by the length at the end.
 * The response's transforms can be made once by ResponseSpectrum and passed to many Convolve
 * calls. Workspaces and scratch vectors are shared by the calls on one object, so calls must not
 * overlap.
 */
#include "framework/fastconvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <mutex>
#include <new>

#include "framework/convolution.h"

namespace nv {

namespace {

// Smallest length >= minimum whose only prime factors are 2, 3, 5 and 7, the lengths FFTW
// transforms fastest.
long SmoothLength(long minimum) {
  // The next power of two is the first candidate and the upper bound of the search.
  long best = 2;
  while (best < minimum) best *= 2;
  for (long p7 = 1; p7 < best; p7 *= 7)
    for (long p5 = p7; p5 < best; p5 *= 5)
      for (long p3 = p5; p3 < best; p3 *= 3) {
        // For minimum 199 the search starts from 256; 25 doubled three times gives 200, which
        // wins.
        long length = p3;
        while (length < minimum) length *= 2;
        best = std::min(best, length);
      }
  return best;
}

// FFTW's planner and plan destruction are not thread-safe; executing a plan is. Never destroyed:
// workspaces of threads may still be released after static destruction began.
std::mutex& PlannerMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

// Buffers and plans of one transform length. Each plan is bound to the addresses of these buffers,
// so input has to be copied into them before the plan runs, and the object cannot be copied.
struct FastConvolution::Workspace {
  // A real sequence of length N is fully described by N / 2 + 1 complex values, for example 101
  // for length 200; the rest are their conjugates.
  explicit Workspace(long length) : length(length), spectrumLength(length / 2 + 1) {
    const auto real = static_cast<std::size_t>(length);
    const auto complex = static_cast<std::size_t>(spectrumLength);
    curve = fftw_alloc_real(real);
    response = fftw_alloc_real(real);
    curveSpectrum = fftw_alloc_complex(complex);
    responseSpectrum = fftw_alloc_complex(complex);
    if (curve != nullptr && response != nullptr && curveSpectrum != nullptr && responseSpectrum != nullptr) {
      assert(length <= INT_MAX);  // FFTW's one-dimensional plans take an int length
      const int size = static_cast<int>(length);
      // The lock ends with this block; Release below takes the same non-recursive mutex and would
      // deadlock if it were still held.
      std::lock_guard<std::mutex> lock(PlannerMutex());
      forwardCurve = fftw_plan_dft_r2c_1d(size, curve, curveSpectrum, FFTW_ESTIMATE);
      forwardResponse = fftw_plan_dft_r2c_1d(size, response, responseSpectrum, FFTW_ESTIMATE);
      // The complex-to-real transform destroys its input, so curveSpectrum holds nothing usable
      // after it.
      backward = fftw_plan_dft_c2r_1d(size, curveSpectrum, curve, FFTW_ESTIMATE);
    }
    // The plans stay null when a buffer could not be allocated, so this one test covers both
    // failures. A destructor does not run for an object whose constructor throws, hence the
    // explicit Release.
    if (forwardCurve == nullptr || forwardResponse == nullptr || backward == nullptr) {
      Release();
      throw std::bad_alloc();
    }
  }
  ~Workspace() { Release(); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Copes with a partly built workspace: null plans are skipped, fftw_free accepts null, and the
  // pointers are reset afterwards.
  void Release() {
    std::lock_guard<std::mutex> lock(PlannerMutex());
    if (forwardCurve != nullptr) fftw_destroy_plan(forwardCurve);
    if (forwardResponse != nullptr) fftw_destroy_plan(forwardResponse);
    if (backward != nullptr) fftw_destroy_plan(backward);
    forwardCurve = forwardResponse = backward = nullptr;
    fftw_free(curve);
    fftw_free(response);
    fftw_free(curveSpectrum);
    fftw_free(responseSpectrum);
    curve = response = nullptr;
    curveSpectrum = responseSpectrum = nullptr;
  }

  long length;
  long spectrumLength;
  double* curve = nullptr;
  double* response = nullptr;
  fftw_complex* curveSpectrum = nullptr;
  fftw_complex* responseSpectrum = nullptr;
  fftw_plan forwardCurve = nullptr;
  fftw_plan forwardResponse = nullptr;
  fftw_plan backward = nullptr;
};

FastConvolution::FastConvolution() = default;
FastConvolution::~FastConvolution() = default;

FastConvolution::Workspace& FastConvolution::WorkspaceFor(long n) {
  // Cyclic convolution of this length holds the linear one's first n points without wrap-around.
  return WorkspaceOfLength(SmoothLength(2 * n - 1));
}

FastConvolution::Workspace& FastConvolution::WorkspaceOfLength(long length) {
  auto& slot = workspaces_[length];
  // If construction throws, the slot stays empty and the next call with this length tries again.
  // The reference returned stays valid while other lengths are added, since the map holds
  // pointers.
  if (!slot) slot = std::make_unique<Workspace>(length);
  return *slot;
}

void FastConvolution::Convolve(double* curve, const double* response, long n, long lead, double step) {
  if (n < kDirectBelow) {
    ChannelConvolution(curve, response, n, lead, step);
    return;
  }
  ResponseSpectrum(response, n, spectrum_);
  Convolve(curve, response, spectrum_, n, lead, step);
}

void FastConvolution::ResponseSpectrum(const double* response, long n, std::vector<double>& spectrum) {
  // Cleared before the length test, so a short curve leaves an empty spectrum even in a reused
  // vector.
  spectrum.clear();
  if (n < kDirectBelow) return;
  Workspace& w = WorkspaceFor(n);
  // The spectrum is stored as real and imaginary pairs. For n = 100 the transform length is 200,
  // so half is 202 doubles: the counts' transform fills the first 202 and the slopes' the next
  // 202.
  const auto half = 2 * static_cast<std::size_t>(w.spectrumLength);
  spectrum.resize(2 * half);
  // The counts, then their slopes (ResponseSlopes), each zero-padded and transformed.
  slopes_.resize(static_cast<std::size_t>(n));
  ResponseSlopes(response, n, slopes_.data());
  const double* parts[2] = {response, slopes_.data()};
  for (std::size_t part = 0; part < 2; ++part) {
    std::copy(parts[part], parts[part] + n, w.response);
    std::fill(w.response + n, w.response + w.length, 0.0);
    fftw_execute(w.forwardResponse);
    double* out = spectrum.data() + part * half;
    for (long i = 0; i < w.spectrumLength; ++i) {
      out[2 * i] = w.responseSpectrum[i][0];
      out[2 * i + 1] = w.responseSpectrum[i][1];
    }
  }
}

void FastConvolution::Convolve(double* curve, const double* response, const std::vector<double>& spectrum,
                               long n, long lead, double step) {
  if (n < kDirectBelow) {
    ChannelConvolution(curve, response, n, lead, step);
    return;
  }
  // A negative lead counts as 0. When lead reaches n every point would be zeroed, so the
  // transforms are skipped.
  lead = std::clamp(lead, 0L, n);
  if (lead == n) {
    std::fill(curve, curve + n, 0.0);
    return;
  }
  Workspace& w = WorkspaceFor(n);
  const auto half = 2 * static_cast<std::size_t>(w.spectrumLength);
  // The spectrum must come from ResponseSpectrum with the same response and n.
  assert(spectrum.size() == 2 * half);
  // K1 ⊗ D into the response's spectrum buffer (free here), then K0 ⊗ R added in the curve's.
  kernel_.resize(static_cast<std::size_t>(n));
  // K0 goes straight into the curve's transform buffer and K1 into kernel_. The caller's curve is
  // still intact here and is overwritten only after the inverse transform.
  ChannelKernel(curve, n, step, w.curve, kernel_.data());
  std::copy(kernel_.begin(), kernel_.end(), w.response);
  std::fill(w.response + n, w.response + w.length, 0.0);
  fftw_execute(w.forwardResponse);
  std::fill(w.curve + n, w.curve + w.length, 0.0);
  fftw_execute(w.forwardCurve);
  const double* r = spectrum.data();
  const double* d = spectrum.data() + half;
  // Multiplying spectra point by point convolves the sequences, and adding the two products first
  // means one inverse transform serves both. For a = 1 + 2i and r = 3 + 4i the first product is -5
  // + 10i.
  for (long i = 0; i < w.spectrumLength; ++i) {
    const double ar = w.curveSpectrum[i][0], ai = w.curveSpectrum[i][1];
    const double br = w.responseSpectrum[i][0], bi = w.responseSpectrum[i][1];
    w.curveSpectrum[i][0] = (ar * r[2 * i] - ai * r[2 * i + 1]) + (br * d[2 * i] - bi * d[2 * i + 1]);
    w.curveSpectrum[i][1] = (ar * r[2 * i + 1] + ai * r[2 * i]) + (br * d[2 * i + 1] + bi * d[2 * i]);
  }
  fftw_execute(w.backward);  // unnormalised: w.curve = length × cyclic convolution
  const double scale = 1.0 / static_cast<double>(w.length);
  // Points from n onwards in w.curve belong to the tail of the linear convolution and are dropped.
  for (long k = lead; k < n; ++k) curve[k] = w.curve[k] * scale;
  std::fill(curve, curve + lead, 0.0);
}

void FastConvolution::AutocorrelationSums(const double* r, long n, long lags, double* sums) {
  // There is no quadratic route here; short inputs are transformed too.
  if (lags <= 0) return;
  // Padded so that no lag below `lags` wraps around.
  Workspace& w = WorkspaceOfLength(SmoothLength(n + lags));
  std::copy(r, r + n, w.curve);
  std::fill(w.curve + n, w.curve + w.length, 0.0);
  fftw_execute(w.forwardCurve);
  for (long i = 0; i < w.spectrumLength; ++i) {
    const double re = w.curveSpectrum[i][0];
    const double im = w.curveSpectrum[i][1];
    // The squared magnitude of the spectrum is the transform of the autocorrelation. With n = 100
    // and 20 lags the length is 120; lag 19 could only mix with lag 120 - 19 = 101, which is zero
    // for 100 values.
    w.curveSpectrum[i][0] = re * re + im * im;
    w.curveSpectrum[i][1] = 0.0;
  }
  fftw_execute(w.backward);
  const double scale = 1.0 / static_cast<double>(w.length);
  for (long j = 0; j < lags; ++j) sums[j] = w.curve[j] * scale;
}

// The reference must stay on the calling thread: the object ends with that thread, and its scratch
// vectors have no lock.
FastConvolution& ThreadConvolution() {
  // One workspace set per thread: curves of several data sets are convolved at once.
  thread_local FastConvolution perThread;
  return perThread;
}

}  // namespace nv
