#pragma once
// Phase-plane estimator of starting values for a sum of exponentials.
//
// A decay made of n exponentials (optionally convolved with an instrument
// response) obeys a linear differential equation of order n; integrated
// repeatedly from the start of the analysed range it becomes a linear relation
// between repeated integrals of the decay and of the response. The estimator fits
// that relation by weighted least squares (weight 1/counts), repeats the solve for
// a scan of diagonal shifts, turns every solution into lifetimes (roots of a
// polynomial) and amplitudes (partial fractions), scores each candidate by the
// reduced chi-square of the curve it predicts and keeps the best. Everything
// inside runs in extended precision.

namespace nv {

// The record a model fills for one estimate. Arrays are owned by the record's
// allocator (the calling model) and sized for the largest data set.
struct TIGInput {
  // CurvesCount curves of PointsCount points one after the other.
  double* Data = nullptr;
  // Work curve of the same layout: the curve a candidate predicts.
  double* ModelCurve = nullptr;
  // Variance of every point of Data; points whose variance is not positive are
  // left out of the chi-square.
  double* Variances = nullptr;
  // Instrument response aligned with the first analysed point, PointsCount
  // values a curve; null for a plain decay.
  double* Response = nullptr;
  // Extra curve of the anisotropy preparation; null otherwise.
  double* Work = nullptr;
  int PointsCount = 0;
  int CurvesCount = 0;
  double TimeStep = 0;
  // Time of the first point of a plain decay.
  double StartTime = 0;
  // Result slots in use: 2 × n × CurvesCount plus the extra slots a caller appends.
  int ResultsCount = 0;
  // Output: curve c, exponent j: amplitude at 2 × (c + j × CurvesCount), lifetime
  // right after it; extra slots (reference lifetime, G factor) follow the pairs.
  double* Results = nullptr;
  // [0] always 1; [1] data kind: 1 plain decay, 2 convolved with Response, 3
  // convolved with a reference measurement; [2] 1 for the anisotropy preparation.
  double* Mode = nullptr;
  // The array Response points at when present (preparations set Response to
  // null for data without convolution; the array itself stays here).
  double* ResponseStorage = nullptr;
};

// The value the estimate reports when it fails (and the starting best chi-square).
inline constexpr long double kIGFailure = 1e30L;

// Turns kind 3 into kind 2 (data convolved with the reference decay) and reduces
// anisotropy data to one anisotropy curve of kind 1; see the implementation.
// Overwrites Data, Variances, Work and the counts of the record.
void ReduceIGInput(TIGInput& input);

// The estimator of one record: n = ResultsCount / CurvesCount / 2 exponents.
class TIGGenerator {
 public:
  explicit TIGGenerator(TIGInput& input);
  ~TIGGenerator();
  TIGGenerator(const TIGGenerator&) = delete;
  TIGGenerator& operator=(const TIGGenerator&) = delete;

  // Writes lifetimes and amplitudes of the best candidate into Results and
  // returns its reduced chi-square, or kIGFailure (1e30) when a solve failed, the
  // matrix could not be built or no candidate became the best (Results then
  // hold the last candidate or what they held before).
  long double Estimate();

  // Number of shifts the last Estimate tried (100 for a complete scan).
  int ShiftsTried() const { return shifts_tried_; }
  int ExponentsCount() const { return n_; }

 private:
  friend class TIGPlane;
  TIGInput& input_;
  int n_ = 0;
  int shifts_tried_ = 0;
  // One cut-off index per curve.
  int* cut_off_ = nullptr;
  // PointsCount doubles for the convolution of the response (with a response only).
  double* work_curve_ = nullptr;
};

// Real roots of the monic polynomial x^q + c[0] x^(q-1) + … + c[q-1] by Newton's
// method with step halving and deflation, each root started at 0 (c is not
// changed). roots receives q values; a root that does not converge is the last
// iterate. Exposed for tests.
void NewtonPolynomialRoots(const long double* c, int q, long double* roots);

}  // namespace nv
