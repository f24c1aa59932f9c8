#pragma once

#include <map>
#include <memory>
#include <vector>

namespace nv {

// Trapezoid convolution in O(n log n) by real FFTs (FFTW), giving the values of
// TrapezoidConvolution (framework/convolution.h) to rounding: the trapezoid weights are a full
// linear convolution corrected at its two ends, so the correction is applied after one
// zero-padded cyclic convolution. Short curves go to the quadratic routine, which is faster there.
//
// Each transform length gets its workspace and FFTW plans (FFTW_ESTIMATE: cheap and
// deterministic) the first time it is used; later calls of that length allocate nothing.
// One object must not be used by two threads at once; objects of different threads may convolve
// at the same time (the FFTW planner is serialised).
class FastConvolution {
 public:
  FastConvolution();
  ~FastConvolution();
  FastConvolution(const FastConvolution&) = delete;
  FastConvolution& operator=(const FastConvolution&) = delete;

  // Same contract as TrapezoidConvolution: replaces curve[0..n-1] by its convolution with
  // response[0..n-1] scaled by `step`; points below `lead` (clamped to n) become 0.
  void Convolve(double* curve, const double* response, long n, long lead, double step);

  // The transform of response[0..n-1] that Convolve with a spectrum multiplies by: for curves
  // convolved with one response many times, the response is transformed once. Empty for curves
  // that go to the quadratic routine.
  void ResponseSpectrum(const double* response, long n, std::vector<double>& spectrum);
  // Convolve with spectrum = ResponseSpectrum(response, n): the same values, one transform less.
  void Convolve(double* curve, const double* response, const std::vector<double>& spectrum, long n, long lead,
                double step);

  // sums[j] = Σ_{k=0}^{n-1-j} r[k] r[k+j] for j = 0 .. lags-1 (lags <= n), by one real transform and
  // its inverse.
  void AutocorrelationSums(const double* r, long n, long lags, double* sums);

  // Curves shorter than this go to the quadratic routine.
  static constexpr long kDirectBelow = 64;

 private:
  struct Workspace;
  Workspace& WorkspaceFor(long n);
  Workspace& WorkspaceOfLength(long length);
  // The end of Convolve: the spectrum product in w is transformed back and the trapezoid weights applied.
  static void Finish(Workspace& w, double* curve, const double* response, long n, long lead, double step);

  std::map<long, std::unique_ptr<Workspace>> workspaces_;  // by transform length
};

// FastConvolution::Convolve on the object of the calling thread: a drop-in for TrapezoidConvolution,
// safe to call from several threads at once.
void FastTrapezoidConvolution(double* curve, const double* response, long n, long lead, double step);

// The FastConvolution object of the calling thread.
FastConvolution& ThreadConvolution();

}  // namespace nv
