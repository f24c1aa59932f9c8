/*
 * Searches a grid of lifetime scales and term counts for the sum of exponentials that best
 * explains a measured pair. Run lets Prepare scale the data and build the base curve, then for
 * each trial builds the normal equations, solves them and takes the residual. These steps share
 * the basis, workspace and lifetime scale, so their order is fixed. Every trial's coefficients are
 * kept, so the winner is evaluated without solving again.
 */
#include "framework/deconvolution.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "framework/convolution.h"
#include "framework/curvehelpers.h"
#include "framework/extendedgauss.h"

namespace nv {

template <class V, class S, class I>
ExpDeconvolution<V, S, I>::ExpDeconvolution(int n, double dt, const DeconvolutionGrid* grid,
                                            const DeconvolutionOrders* orders)
    : Deconvolution<V, S, I>(n, dt) {
  if (grid != nullptr) {
    gridStart_ = grid->start;
    gridEnd_ = grid->end;
    gridStep_ = grid->step;
    threshold_ = static_cast<double>(grid->threshold);
  }
  if (orders != nullptr) {
    minimumOrder_ = orders->minimum;
    maximumOrder_ = orders->maximum;
  }
  assert(minimumOrder_ >= 1 && maximumOrder_ >= minimumOrder_);
  // Start 0, end 1 and step 0.25 give 4 grid points; Run adds g + 1 steps, so the fractions are
  // 0.25, 0.5, 0.75 and 1.
  gridCount_ = std::max(0, static_cast<int>(std::trunc((gridEnd_ - gridStart_) / gridStep_)));
  orderCount_ = maximumOrder_ - minimumOrder_;

  const auto points = static_cast<std::size_t>(std::max(0, n));
  const auto maximum = static_cast<std::size_t>(maximumOrder_);
  basis_.assign(maximum * points, V(0));
  // One block holds two columns and a square matrix: maximum + maximum + maximum². The pointers
  // below stay valid because the block is not resized afterwards.
  workspace_.assign(maximum * (maximum + 2), S(0));
  rightHandSide_ = workspace_.data();
  scratch_ = rightHandSide_ + maximum;
  normalMatrix_ = scratch_ + maximum;
  solutions_.assign(static_cast<std::size_t>(gridCount_) * static_cast<std::size_t>(orderCount_) * maximum,
                    S(0));
}

template <class V, class S, class I>
int ExpDeconvolution<V, S, I>::CountUsefulPoints(const V* x) const {
  const int n = this->n_;
  V peak = 0;
  int p = 0;
  for (int i = 0; i < n; ++i)
    if (x[i] > peak) {
      peak = x[i];
      p = i;
    }
  if (!(peak > 0)) return n;
  // Starting at the peak keeps the low points of the rising edge from ending the range. With peak
  // 1000 and threshold 0.005, the first magnitude below 5 ends it.
  for (int i = p; i < n; ++i)
    if (std::fabs(x[i] / peak) < threshold_) return i;
  return n;
}

template <class V, class S, class I>
int ExpDeconvolution<V, S, I>::Run(V* data, const V* response, V* variances, V* io) {
  data_ = data;
  response_ = response;
  variances_ = variances;
  io_ = io;
  this->Prepare();
  // Only the first curve sets the useful range, which serves both curves in the fit.
  usefulPoints_ = CountUsefulPoints(data_);
  const S span = S(usefulPoints_) * S(this->dt_);

  S best = 1e30L;
  int bestGrid = -1;
  int bestOrder = 0;
  for (int g = 0; g < gridCount_; ++g) {
    lifetimeScale_ = span * (gridStart_ + gridStep_ * S(g + 1));
    for (int m = minimumOrder_; m < maximumOrder_; ++m) {
      const auto size = static_cast<std::size_t>(m);
      std::fill(normalMatrix_, normalMatrix_ + size * size, S(0));
      std::fill(rightHandSide_, rightHandSide_ + size, S(0));
      BuildNormalEquations(m);
      // The trial fills only the lower triangle; the solver is given the full symmetric matrix.
      for (std::size_t a = 0; a < size; ++a)
        for (std::size_t b = 0; b < a; ++b) normalMatrix_[b * size + a] = normalMatrix_[a * size + b];
      // Each trial owns a slot of maximumOrder_ values. With orders 9 to 14 and stride 15, g = 1
      // and m = 10 give (1 + 6) * 15 = 105.
      const int offset = ((m - minimumOrder_) + orderCount_ * g) * maximumOrder_;
      const int result =
          SolveExtendedSystemByGauss(normalMatrix_, rightHandSide_, solutions_.data() + offset, m);
      // One failed solve ends the whole search, even if earlier trials succeeded; Finish still
      // runs to release the base curve.
      if (result != 0) {
        this->Finish();
        return result;
      }
      const S r = Residual(m, offset);
      // A residual that is not a number compares false and so cannot win.
      if (r < best) {
        best = r;
        bestGrid = g;
        bestOrder = m;
      }
    }
  }
  // Residuals that are all infinite or not a number leave no trial to take.
  if (bestGrid < 0) {
    this->Finish();
    return kNoUsableTrial;
  }

  // Dividing by the order here lets the loop use scale * (k + 1) as the lifetime of term k.
  lifetimeScale_ = span * (gridStart_ + gridStep_ * S(bestGrid + 1)) / S(bestOrder);
  const S* a = solutions_.data() + ((bestOrder - minimumOrder_) + orderCount_ * bestGrid) * maximumOrder_;
  S t = 0;
  // Covers all n points, not just the useful ones, and replaces the input curve only now that a
  // trial has won.
  for (int i = 0; i < this->n_; ++i) {
    S sum = 0;
    for (int k = 0; k < bestOrder; ++k) sum += a[k] * std::exp(-t / (lifetimeScale_ * S(k + 1)));
    io_[i] = static_cast<V>(sum);
    t += S(this->dt_);
  }
  this->Finish();
  return 0;
}

template <class V, class S, class I>
void TwoExpDeconvolution<V, S, I>::Prepare() {
  const int n = this->n_;
  const double f = factor_;
  base_.assign(static_cast<std::size_t>(n), V(0));
  for (int i = 0; i < n; ++i) {
    // Scaling a value by c scales its variance by c², so the relative weights of the points are
    // kept.
    this->data_[i] *= 3;
    this->variances_[i] *= 9;
    this->data_[n + i] *= 3 * f;
    this->variances_[n + i] *= 9 * f * f;
  }
  const Convolution<V, S, I> convolution(n, this->dt_);
  // Must run before the search result overwrites io, whose first n points are the input here.
  convolution.Convolve(this->io_, this->response_, base_.data(), 1);
}

template <class V, class S, class I>
void TwoExpDeconvolution<V, S, I>::Finish() {
  base_.clear();
  base_.shrink_to_fit();
}

template <class V, class S, class I>
void TwoExpDeconvolution<V, S, I>::BuildNormalEquations(int m) {
  const int n = this->n_;
  const auto points = static_cast<std::size_t>(n);
  const ExpConvolution<V, S, I> convolution(n, this->dt_);
  for (int k = 0; k < m; ++k) {
    // With scale 6 and m = 3 the lifetimes are 2, 4 and 6.
    const S tau = this->lifetimeScale_ * S(k + 1) / S(m);
    convolution.Convolve(this->response_, {S(1), tau}, this->basis_.data() + k * points, 1);
  }
  S* v = this->scratch_;
  S* matrix = this->normalMatrix_;
  S* rhs = this->rightHandSide_;
  // Both curves add to one system, so they share the coefficients; the signal enters the first
  // with factor 2 and the second with -1.
  for (int s = 0; s < 2; ++s) {
    const S c = s == 0 ? S(2) : S(-1);
    const V* data = this->data_ + s * n;
    const V* variances = this->variances_ + s * n;
    for (int j = 0; j < this->usefulPoints_; ++j) {
      const V w = variances[j];
      // Written as a negation so that a variance that is not a number is skipped as well.
      if (!(w > 0)) continue;
      for (int k = 0; k < m; ++k) v[k] = S(this->basis_[k * points + j]);
      // The factor c is folded into y once, while the matrix needs it squared.
      const S y = (S(data[j]) - S(base_[j])) * c;
      for (int a = 0; a < m; ++a) {
        rhs[a] += v[a] * y / S(w);
        for (int b = 0; b <= a; ++b) matrix[a * m + b] += v[b] * v[a] * c * c / S(w);
      }
    }
  }
}

template <class V, class S, class I>
S TwoExpDeconvolution<V, S, I>::Residual(int m, int offset) {
  const int n = this->n_;
  const auto points = static_cast<std::size_t>(n);
  const S* a = this->solutions_.data() + offset;
  // The fit goes to the second half of io, leaving the input half intact for a failed Run.
  V* fit = this->io_ + n;
  S residual = 0;
  for (int s = 0; s < 2; ++s) {
    const S c = s == 0 ? S(2) : S(-1);
    for (int j = 0; j < n; ++j) {
      S sum = 0;
      // Relies on the basis still being that of the trial just built.
      for (int k = 0; k < m; ++k) sum += a[k] * S(this->basis_[k * points + j]);
      fit[j] = static_cast<V>(c * sum + S(base_[j]));
    }
    // Judges the fit over all n points, although the coefficients came from the useful ones; the
    // return value averages the two curves.
    residual += S(MeanSquaredDeviation(this->data_ + s * n, fit, this->variances_ + s * n, n));
  }
  return residual * S(0.5);
}

// The template bodies live in this source file, so another type combination needs its own
// instantiation here to link.
template class ExpDeconvolution<double, long double, long>;
template class TwoExpDeconvolution<double, long double, long>;

}  // namespace nv
