/*
 * Implements dense matrix arithmetic, inversion and real eigenvalue work, with failures passed
 * back through the thread's error state and an empty or zero result. EigenValues turns traces of
 * matrix powers into a characteristic polynomial for PolynomialRoots; EigenVectors starts from
 * those values and repeatedly solves shifted systems with SolveEquationSystemByGauss. The steps
 * they call write the same state, so both set their own routine and code last. A caller has to
 * read the state before the next operation.
 */
#include "syslib/matrix.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "syslib/lineq.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

TMatrix Fail(int code, const char* routine) {
  LibErrorSet(static_cast<std::uint8_t>(code), routine);
  return TMatrix();
}

// Steps of inverse iteration allowed for one eigenvector; a converging run
// needs a few.
constexpr int kMaxInverseIterations = 100;

}  // namespace

TMatrix::TMatrix(int rows, int cols) : Rows(rows), Cols(cols) {
  // With a zero or negative size Items stays empty while Rows and Cols keep the given numbers, so
  // validity is tested with HasItems, not with the sizes.
  if (rows > 0 && cols > 0) Items.assign(static_cast<std::size_t>(rows) * cols, 0.0);
}

TMatrix::TMatrix(int rows, int cols, const double* values) : TMatrix(rows, cols) {
  if (values != nullptr) std::copy(values, values + Items.size(), Items.begin());
}

TMatrix::~TMatrix() = default;

void TMatrix::FillOnes() { std::fill(Items.begin(), Items.end(), 1.0); }

TMatrix TMatrix::Identity(int n) {
  TMatrix m(n, n);
  for (int i = 0; i < n; ++i) m(i, i) = 1;
  return m;
}

TMatrix TMatrix::Diagonalize(const TMatrix& v) {
  if (!v.HasItems()) return Fail(129, "Diagonalize");
  if (v.Rows != 1 && v.Cols != 1) return Fail(134, "Diagonalize");
  const int n = v.Size();
  TMatrix d(n, n);
  for (int i = 0; i < n; ++i) d(i, i) = v.Items[i];
  LibErrorCode = 0;
  return d;
}

// Orders 1 and 2 use the direct formula. Larger ones are reduced on a copy, exchanging entries of
// rp and cp instead of moving elements; the result is the product of the pivots, negated once per
// exchange.
double TMatrix::Determinant() const {
  if (!HasItems()) return Fail(129, "Determinant"), 0.0;
  if (!IsSquare()) return Fail(128, "Determinant"), 0.0;
  const int n = Rows;
  double result = 0;
  if (n == 1) {
    result = Items[0];
  } else if (n == 2) {
    result = Items[0] * Items[3] - Items[1] * Items[2];
  } else {
    std::vector<double> a = Items;
    std::vector<int> rp(n), cp(n);
    std::iota(rp.begin(), rp.end(), 0);
    std::iota(cp.begin(), cp.end(), 0);
    auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(rp[i]) * n + cp[j]]; };
    double d = 1, s = 1;
    for (int r = 0; r < n; ++r) {
      double best = 0;
      int br = r, bc = r;
      for (int i = r; i < n; ++i) {
        for (int j = r; j < n; ++j) {
          const double v = std::fabs(at(i, j));
          if (v > best) {
            best = v;
            br = i;
            bc = j;
          }
        }
      }
      d *= at(br, bc);
      if (d == 0) break;
      if (br != r) {
        std::swap(rp[r], rp[br]);
        s = -s;
      }
      if (bc != r) {
        std::swap(cp[r], cp[bc]);
        s = -s;
      }
      const double pivot = at(r, r);
      for (int q = r + 1; q < n; ++q) {
        const double f = at(q, r) / pivot;
        for (int j = r + 1; j < n; ++j) at(q, j) -= at(r, j) * f;
      }
    }
    result = d == 0 ? 0.0 : s * d;
  }
  // An overflow (or a non-finite element) leaves no determinant.
  if (!std::isfinite(result)) return Fail(131, "Determinant"), 0.0;
  LibErrorCode = 0;
  return result;
}

double TMatrix::Trace(int k) const {
  if (!HasItems()) return Fail(129, "Trace"), 0.0;
  if (!IsSquare()) return Fail(128, "Trace"), 0.0;
  TMatrix power = *this;
  // Takes k - 1 products: for rows 1 2 and 3 4 with k = 2 the power has 7 and 22 on its diagonal,
  // so the trace is 29.
  for (int i = 1; i < k; ++i) power = power * *this;
  double t = 0;
  for (int i = 0; i < Rows; ++i) t += power(i, i);
  LibErrorCode = 0;
  return t;
}

double TMatrix::Norm() const {
  if (!HasItems()) return Fail(129, "Norm"), 0.0;
  double sum = 0;
  for (double v : Items) sum += v * v;
  LibErrorCode = 0;
  return std::sqrt(sum);
}

TMatrix TMatrix::Transpose() const {
  if (!HasItems()) return Fail(129, "Transpose");
  TMatrix t(Cols, Rows);
  for (int i = 0; i < Rows; ++i) {
    for (int j = 0; j < Cols; ++j) t(j, i) = (*this)(i, j);
  }
  LibErrorCode = 0;
  return t;
}

TMatrix TMatrix::Invert() const {
  if (!HasItems()) return Fail(129, "Invert");
  if (!IsSquare()) return Fail(128, "Invert");
  const int n = Rows;
  TMatrix inv = *this;
  std::vector<int> swapped(n);
  // In-place Gauss-Jordan: row exchanges of the matrix become column
  // exchanges of the inverse, undone in reverse order at the end.
  for (int k = 0; k < n; ++k) {
    int p = k;
    double largest = std::fabs(inv(k, k));
    for (int i = k + 1; i < n; ++i) {
      const double v = std::fabs(inv(i, k));
      if (v > largest) {
        largest = v;
        p = i;
      }
    }
    if (largest == 0 || !std::isfinite(largest)) return Fail(130, "Invert");
    swapped[k] = p;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(inv(k, j), inv(p, j));
    }
    double* row_k = &inv(k, 0);
    const double scale = 1.0 / row_k[k];
    // The pivot's slot takes the identity's 1 before scaling, so the inverse grows in the columns
    // already eliminated. Rows 2 1 and 1 1 become 0.5 0.5 and -0.5 0.5 after k = 0, then 1 -1 and
    // -1 2, the inverse.
    row_k[k] = 1.0;
    for (int j = 0; j < n; ++j) row_k[j] *= scale;
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      double* row_i = &inv(i, 0);
      const double f = row_i[k];
      if (f == 0) continue;
      // f is saved first because this slot now starts from 0 and ends as -f / pivot.
      row_i[k] = 0.0;
      for (int j = 0; j < n; ++j) row_i[j] -= f * row_k[j];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    if (swapped[k] == k) continue;
    for (int i = 0; i < n; ++i) std::swap(inv(i, k), inv(i, swapped[k]));
  }
  // The pivot test looks at one column at a time; this scan catches an overflow in the other
  // elements.
  for (double v : inv.Items) {
    if (!std::isfinite(v)) return Fail(130, "Invert");
  }
  LibErrorCode = 0;
  return inv;
}

TMatrix TMatrix::EigenValues() const {
  LibErrorEnter("EigenValues");
  if (!HasItems()) return Fail(129, "EigenValues");
  if (!IsSquare()) return Fail(128, "EigenValues");
  const int n = Rows;
  std::vector<double> s(n + 1), p(n + 1);
  TMatrix b = *this;
  for (int i = 1; i <= n; ++i) {
    double t = 0;
    for (int j = 0; j < n; ++j) t += b(j, j);
    s[i] = t;
    if (i < n) b = b * *this;
  }
  // Newton's identities turn the power traces into coefficients. Eigenvalues 1 and 2 give s = 3,
  // 5, so p[1] = -3 and p[2] = -(5 + 3 * -3) / 2 = 2, that is x^2 - 3x + 2.
  p[0] = 1;
  for (int i = 1; i <= n; ++i) {
    double sum = s[i];
    for (int j = 1; j < i; ++j) sum += s[j] * p[i - j];
    p[i] = -sum / i;
  }
  TMatrix values(1, n);
  const int found = PolynomialRoots(p.data(), values.Items.data(), n);
  // PolynomialRoots has put its own name in the state, so the routine is set again. A repeated
  // eigenvalue counts once: the 2 x 2 identity yields one root and code 135.
  LibErrorSet(found == n && LibErrorCode == 0 ? 0 : 135, "EigenValues");
  return values;
}

TMatrix TMatrix::EigenVectors(TMatrix* D) const {
  LibErrorEnter("EigenVectors");
  if (!HasItems()) return Fail(129, "EigenVectors");
  if (!IsSquare()) return Fail(128, "EigenVectors");
  const int n = Rows;
  const TMatrix lambda = EigenValues();
  if (LibErrorCode != 0) {
    LibErrorRoutine = "EigenVectors>>" + LibErrorRoutine;
    return TMatrix();
  }
  const double norm_a = Norm();
  const TMatrix identity = Identity(n);
  TMatrix work(n, n);
  for (int q = 0; q < n; ++q) {
    const double lq = lambda.Items[q];
    auto shifted_is_regular = [&](double l) {
      TMatrix e = *this - l * identity;
      // Scaling a row does not change whether the exact determinant is zero, and it helps to keep
      // the product of the pivots within the range of a double.
      for (int i = 0; i < n; ++i) {
        double largest = 0;
        for (int j = 0; j < n; ++j) largest = std::fmax(largest, std::fabs(e(i, j)));
        if (largest != 0) {
          for (int j = 0; j < n; ++j) e(i, j) /= largest;
        }
      }
      if (e.Determinant() == 0) return false;
      // The iteration below solves by elimination with partial pivoting, which
      // can meet an exactly zero pivot where the determinant by full pivoting
      // did not: such a shift is taken as singular too. The pivots do not
      // depend on the right-hand side, so one trial solve settles it.
      std::vector<double> a = (*this - l * identity).Items;
      std::vector<double> rhs(static_cast<std::size_t>(n), 1.0);
      std::vector<double> y(static_cast<std::size_t>(n));
      return SolveEquationSystemByGauss(a.data(), rhs.data(), y.data(), n);
    };
    double l = lq;
    if (!shifted_is_regular(l)) {
      bool regular = false;
      // An exact eigenvalue makes the shifted matrix singular, so the shift is moved slightly.
      // Each try flips one fraction bit of lq itself, from the smallest change up: for lq = 1, bit
      // 2 adds about 8.9e-16 and bit 31 about 4.8e-7.
      for (int bit = 2; bit <= 31 && !regular; ++bit) {
        l = std::bit_cast<double>(std::bit_cast<std::uint64_t>(lq) ^ (std::uint64_t{1} << bit));
        regular = shifted_is_regular(l);
      }
      if (!regular) {
        LibErrorSet(136, "EigenVectors", FloatToStr(lq));
        return TMatrix();
      }
    }
    const TMatrix e = *this - l * identity;
    TMatrix v(n, 1);
    v.FillOnes();
    int steps = 0;
    // Each solve stretches the part of v that belongs to the eigenvalue nearest l; the residual is
    // measured against the size of the matrix. A column has length 1 only after a solve: for the 2
    // x 2 matrix of ones and eigenvalue 2, the starting ones pass at once and stay.
    while ((e * v).Norm() / norm_a > 1e-10) {
      if (++steps > kMaxInverseIterations) {
        LibErrorSet(136, "EigenVectors", FloatToStr(lq));
        return TMatrix();
      }
      // The solver overwrites both arrays, while e is needed again for the residual and the next
      // step.
      std::vector<double> a = e.Items;
      std::vector<double> rhs = v.Items;
      TMatrix y(n, 1);
      if (!SolveEquationSystemByGauss(a.data(), rhs.data(), y.Items.data(), n)) {
        LibErrorRoutine = "EigenVectors>>" + LibErrorRoutine;
        return TMatrix();
      }
      const double length = y.Norm();
      // The negated comparison rejects NaN as well as 0.
      if (!(length > 0) || !std::isfinite(length)) {
        LibErrorSet(136, "EigenVectors", FloatToStr(lq));
        return TMatrix();
      }
      v = y / length;
    }
    // Vectors are collected as rows; the transpose after the loop makes them columns.
    for (int i = 0; i < n; ++i) work(q, i) = v.Items[i];
  }
  TMatrix vectors = work.Transpose();
  // D is reached on success only, so the failure returns above leave it untouched.
  if (D != nullptr) *D = Diagonalize(lambda);
  LibErrorSet(0, "EigenVectors");
  return vectors;
}

TMatrix operator-(const TMatrix& a, const TMatrix& b) {
  if (!a.HasItems() || !b.HasItems()) return Fail(129, "TMatrix::operator-");
  if (a.Rows != b.Rows || a.Cols != b.Cols) return Fail(133, "TMatrix::operator-");
  TMatrix r = a;
  for (std::size_t i = 0; i < r.Items.size(); ++i) r.Items[i] -= b.Items[i];
  return r;
}

TMatrix operator*(const TMatrix& a, const TMatrix& b) {
  if (!a.HasItems() || !b.HasItems()) return Fail(129, "TMatrix::operator*");
  if (a.Cols != b.Rows) return Fail(127, "TMatrix::operator*");
  TMatrix r(a.Rows, b.Cols);
  // Adds multiples of whole rows of b to a zeroed result row: 1 2 times the rows 3 4 and 5 6 gives
  // 3 4 first, then 13 16.
  for (int i = 0; i < a.Rows; ++i) {
    double* out = &r(i, 0);
    for (int k = 0; k < a.Cols; ++k) {
      const double f = a(i, k);
      const double* in = &b.Items[static_cast<std::size_t>(k) * b.Cols];
      for (int j = 0; j < b.Cols; ++j) out[j] += f * in[j];
    }
  }
  LibErrorCode = 0;
  return r;
}

TMatrix operator*(double s, const TMatrix& a) {
  if (!a.HasItems()) return Fail(129, "TMatrix::operator*");
  TMatrix r = a;
  for (double& v : r.Items) v *= s;
  LibErrorCode = 0;
  return r;
}

TMatrix operator*(const TMatrix& a, double s) { return s * a; }

TMatrix operator/(const TMatrix& a, double s) {
  if (!a.HasItems()) return Fail(129, "TMatrix::operator/");
  if (s == 0) return Fail(124, "TMatrix::operator/");
  TMatrix r = a;
  for (double& v : r.Items) v /= s;
  return r;
}

}  // namespace nv
