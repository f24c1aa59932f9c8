#pragma once

#include <map>
#include <memory>
#include <vector>

namespace nv {

// Channel convolution in O(n log n) by real FFTs (FFTW), giving the values of ChannelConvolution
// (framework/convolution.h) to rounding: the two channel kernels of the samples (ChannelKernel)
// are convolved with the response's counts and slopes by zero-padded cyclic convolutions,
// summed in the spectrum. Short curves go to the quadratic routine, which is faster there.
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

  // Same contract as ChannelConvolution: replaces curve[0..n-1] (samples of a decay) by its
  // channel convolution with response[0..n-1]; points below `lead` (clamped to n) become 0.
  void Convolve(double* curve, const double* response, long n, long lead, double step);

  // The transforms of response[0..n-1] and of its slopes (ResponseSlopes) that Convolve with a
  // spectrum multiplies by: for curves convolved with one response many times, the response is
  // transformed once. Empty for curves that go to the quadratic routine.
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

  std::map<long, std::unique_ptr<Workspace>> workspaces_;  // by transform length
  std::vector<double> spectrum_, slopes_, kernel_;         // scratch of one call
};

// The FastConvolution object of the calling thread.
FastConvolution& ThreadConvolution();

}  // namespace nv
