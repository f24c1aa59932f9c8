#pragma once

#include <map>
#include <memory>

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

  // Curves shorter than this go to the quadratic routine.
  static constexpr long kDirectBelow = 64;

 private:
  struct Workspace;
  Workspace& WorkspaceFor(long n);

  std::map<long, std::unique_ptr<Workspace>> workspaces_;  // by transform length
};

// FastConvolution::Convolve on an object of the calling thread: a drop-in for TrapezoidConvolution
// in the curve pipeline, safe to call from several threads at once.
void FastTrapezoidConvolution(double* curve, const double* response, long n, long lead, double step);

}  // namespace nv
