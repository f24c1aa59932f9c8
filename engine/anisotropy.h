#pragma once
#include <string>
#include <vector>

namespace nv {

class TExperiment;
class TFluorDataSet;

// Fluorescence anisotropy r(t) from two data sets of one experiment measured at
// different polariser angles (external parameter "Polarization angle", in
// degrees), each fitted with an anisotropy model. With k = 3 (k = 2 for a
// "2D Anisotropy" model) and qX = 1 - k·cos²(angle X), the normalised
// intensities a = IA/AmplitudeA and b = IB/AmplitudeB give
//   r = (b - a) / (qA·b - qB·a)    (0 where a and b are both 0).
// Views pick the pair by positions in the candidate list; the pickers
// themselves are Qt code outside this library.

// Working record of one build: pointers into the curves at the common start
// point (not owned), the models' total amplitudes, cos² of the angles, the
// experiment (for its target criterion) and k.
struct TAnisotropyPair {
  const double* DataA = nullptr;
  const double* DataB = nullptr;
  const double* TheoryA = nullptr;
  const double* TheoryB = nullptr;
  double AmplitudeA = 0.0;
  double AmplitudeB = 0.0;
  double Cos2A = 0.0;
  double Cos2B = 0.0;
  TExperiment* Experiment = nullptr;
  int Dimension = 3;
};

// The curves of one build, each of Count points over the channels the two data
// sets share. Time and Experimental always; Theoretical, Residuals and
// Autocorrelation only when both models are up to date (else empty). Label is
// the G-factor estimate (amplitude of the 0-degree model over that of the
// 90-degree one, three digits) or "Data sets with angles 0 and 90 are required.".
struct TAnisotropyCurves {
  int Count = 0;
  std::vector<double> Time;
  std::vector<double> Experimental;
  std::vector<double> Theoretical;
  std::vector<double> Residuals;
  std::vector<double> Autocorrelation;
  std::string Label;
};

// Caption of the box CheckAnisotropyPair shows.
inline constexpr const char* kAnisotropyErrorCaption = "Error while building anisotropy!";

// The data sets of the experiment whose model type is "Anisotropy" or
// "2D Anisotropy", in order: the list the two pickers show (by name) and whose
// positions the operations below take.
std::vector<TFluorDataSet*> AnisotropyPairCandidates(TExperiment* experiment);

// Empty when the pair at positions index1 and index2 of list may be built;
// otherwise the message of the first failed test, in this order: same position,
// data set 1 or 2 not current, different convolution settings, different time
// steps, different model types, no common channel, no polarisation angle on
// data set 1 or 2. Both positions must lie in the list.
std::string AnisotropyPairError(int index1, int index2, const std::vector<TFluorDataSet*>& list);

// AnisotropyPairError, shown in an error box (kAnisotropyErrorCaption) when
// not empty; true when the pair may be built.
bool CheckAnisotropyPair(int index1, int index2, const std::vector<TFluorDataSet*>& list);

// Builds the curves of an accepted pair (CheckAnisotropyPair true): A is
// list[index1], B list[index2]; B's curves are moved so that its instrumental
// peak falls on A's.
TAnisotropyCurves BuildAnisotropy(TExperiment* experiment, int index1, int index2,
                                  const std::vector<TFluorDataSet*>& list);

// Overwrites residuals[0..n-1] with experimental - theoretical, divided by the
// propagated standard deviation of r where the experiment's target criterion
// ("Quadra", "Verisim Poissonian" or "Verisim Multinomial", k = 3) gives one
// that is not 0. pair's four curve pointers must reach n values.
void AnisotropyResiduals(const TAnisotropyPair& pair, double* residuals, const double* experimental,
                         const double* theoretical, int n);

}  // namespace nv
