/*
 * Checks nv::TMatrix arithmetic, determinants, inversion and eigen decomposition against results
 * worked out by hand or identities such as a matrix times its inverse. Items holds the elements
 * row by row, so literals and expected vectors are written in that order. A failing operation
 * returns an empty matrix or 0 and leaves its code and routine name in the global nv::LibError
 * state. The next operation may overwrite that state, so a code is read right after the call it
 * belongs to.
 */
#include "syslib/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "syslib/liberror.h"
#include "testsupport/tolerance.h"

namespace {

using nv::TMatrix;

// Only the address of the first value reaches the constructor, not the length, so the list must
// hold rows * cols values.
TMatrix M(int rows, int cols, std::initializer_list<double> values) {
  return TMatrix(rows, cols, values.begin());
}

// Shapes are compared with EXPECT because ASSERT cannot be used in a function that returns a
// value. After a mismatch the loop ends with the shorter Items.
double MaxAbsDiff(const TMatrix& a, const TMatrix& b) {
  EXPECT_EQ(a.Rows, b.Rows);
  EXPECT_EQ(a.Cols, b.Cols);
  double d = 0;
  for (std::size_t i = 0; i < a.Items.size() && i < b.Items.size(); ++i)
    d = std::fmax(d, std::fabs(a.Items[i] - b.Items[i]));
  return d;
}

TEST(Matrix, ConstructionAndAccess) {
  TMatrix z(2, 3);
  EXPECT_EQ(z.Size(), 6);
  EXPECT_EQ(z(1, 2), 0.0);
  EXPECT_FALSE(TMatrix(0, 3).HasItems());
  TMatrix a = M(2, 2, {1, 2, 3, 4});
  TMatrix b = a;
  b(0, 1) = 7;
  EXPECT_EQ(a(0, 1), 2);
  a = a;
  EXPECT_EQ(a(1, 0), 3);
  a.FillOnes();
  EXPECT_EQ(a.Items, std::vector<double>(4, 1.0));
  EXPECT_EQ(TMatrix::Identity(2).Items, (std::vector<double>{1, 0, 0, 1}));
}

TEST(Matrix, ArithmeticAndErrors) {
  const TMatrix a = M(2, 2, {1, 2, 3, 4});
  EXPECT_EQ((a * a).Items, (std::vector<double>{7, 10, 15, 22}));
  EXPECT_EQ((2.0 * a).Items, (std::vector<double>{2, 4, 6, 8}));
  EXPECT_EQ((a / 2).Items, (std::vector<double>{0.5, 1, 1.5, 2}));
  EXPECT_EQ((a - a).Items, std::vector<double>(4, 0.0));
  EXPECT_EQ(a.Transpose().Items, (std::vector<double>{1, 3, 2, 4}));
  EXPECT_DOUBLE_EQ(M(1, 2, {3, 4}).Norm(), 5);
  EXPECT_DOUBLE_EQ(M(2, 2, {1, 1, 0, 1}).Trace(3), 2);
  EXPECT_DOUBLE_EQ(a.Trace(0), 5);

  const TMatrix empty;
  const TMatrix m23(2, 3), m33 = TMatrix::Identity(3);
  // An empty operand takes precedence over a size mismatch: empty - a and a * empty give 129
  // although the sizes differ too. The lambdas delay each call until the loop below has reset the
  // error state.
  std::vector<std::pair<std::function<TMatrix()>, std::pair<int, std::string>>> cases = {
      {[&] { return m33 - a; }, {133, "TMatrix::operator-"}},
      {[&] { return empty - a; }, {129, "TMatrix::operator-"}},
      {[&] { return m23 * m23; }, {127, "TMatrix::operator*"}},
      {[&] { return a * empty; }, {129, "TMatrix::operator*"}},
      {[&] { return 2.0 * empty; }, {129, "TMatrix::operator*"}},
      {[&] { return a / 0.0; }, {124, "TMatrix::operator/"}},
      {[&] { return TMatrix::Diagonalize(a); }, {134, "Diagonalize"}},
      {[&] { return m23.Invert(); }, {128, "Invert"}},
      {[&] { return empty.Invert(); }, {129, "Invert"}},
      {[&] { return empty.Transpose(); }, {129, "Transpose"}},
      {[&] {
         // The second row is twice the first, so the determinant is 1*4 - 2*2 = 0 and no inverse
         // exists.
         return M(2, 2, {1, 2, 2, 4}).Invert();
       },
       {130, "Invert"}},
  };
  for (auto& [op, expected] : cases) {
    // Several neighbouring cases expect 129, so without this reset a code left by the case before
    // could satisfy the check.
    nv::LibErrorSet(0, "");
    const TMatrix r = op();
    EXPECT_FALSE(r.HasItems()) << expected.second;
    EXPECT_EQ(nv::LibErrorCode, expected.first) << expected.second;
    EXPECT_EQ(nv::LibErrorRoutine, expected.second);
  }
  nv::LibErrorSet(0, "");
  EXPECT_EQ(m23.Determinant(), 0);
  EXPECT_EQ(nv::LibErrorCode, 128);
  EXPECT_EQ(empty.Norm(), 0);
  EXPECT_EQ(nv::LibErrorCode, 129);
}

TEST(Matrix, DifferenceAndDivisionLeaveTheStateOnSuccess) {
  const TMatrix a = M(1, 1, {2});
  // A made-up code shows who touches the state: successful difference and division leave 77 in
  // place, while a successful product sets 0.
  nv::LibErrorSet(77, "earlier");
  (void)(a - a);
  (void)(a / 2);
  EXPECT_EQ(nv::LibErrorCode, 77);
  (void)(a * a);
  EXPECT_EQ(nv::LibErrorCode, 0);
}

TEST(Matrix, DeterminantAndInverse) {
  const TMatrix a = M(2, 2, {1, 2, 3, 4});
  EXPECT_DOUBLE_EQ(a.Determinant(), -2);
  const TMatrix inv = a.Invert();
  EXPECT_EQ(nv::LibErrorCode, 0);
  EXPECT_LT(MaxAbsDiff(inv, M(2, 2, {-2, 1, 1.5, -0.5})), 1e-15);
  EXPECT_DOUBLE_EQ(M(1, 1, {4}).Invert()(0, 0), 0.25);

  const TMatrix b = M(3, 3, {2, -1, 0, -1, 2, -1, 0, -1, 2});
  EXPECT_NEAR(b.Determinant(), 4, 1e-14);
  EXPECT_LT(MaxAbsDiff(b * b.Invert(), TMatrix::Identity(3)), 1e-15);
  // Swapping the outer rows gives the identity, hence -1. The first entry is zero and cannot serve
  // as a pivot; tolerance 0 demands the exact result.
  EXPECT_NEAR(M(3, 3, {0, 0, 1, 0, 1, 0, 1, 0, 0}).Determinant(), -1, 0);
}

TEST(Matrix, HugeEntriesOverflowTheDeterminantButStillInvert) {
  // The product of the diagonal is 8e600, beyond the double range of about 1.8e308, so Determinant
  // reports 131. Invert must not depend on that number: 1 / 4e200 is still an ordinary double.
  const TMatrix a = M(3, 3, {1e200, 0, 0, 0, 2e200, 0, 0, 0, 4e200});
  EXPECT_EQ(a.Determinant(), 0);
  EXPECT_EQ(nv::LibErrorCode, 131);
  const TMatrix inv = a.Invert();
  ASSERT_EQ(nv::LibErrorCode, 0);
  EXPECT_REL_NEAR(inv(2, 2), 0.25e-200, 1e-15);
}

TEST(Matrix, InverseOfALargeRandomMatrix) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 120;
  TMatrix a(n, n);
  for (double& v : a.Items) v = u(gen);
  // Random entries from -1 to 1 have variance 1/3, so their eigenvalues lie roughly within
  // sqrt(120 / 3) = 6.3 of zero. The shift of 30 keeps the matrix far from singular.
  for (int i = 0; i < n; ++i) a(i, i) += n / 4.0;
  const TMatrix inv = a.Invert();
  ASSERT_EQ(nv::LibErrorCode, 0);
  EXPECT_LT(MaxAbsDiff(a * inv, TMatrix::Identity(n)), 1e-12);
}

TEST(Matrix, EigenValuesAndVectors) {
  TMatrix d;
  TMatrix v = M(2, 2, {2, 0, 0, 3}).EigenVectors(&d);
  ASSERT_EQ(nv::LibErrorCode, 0);
  // Eigenvalues come from bisection of the characteristic polynomial: to the last bits.
  EXPECT_LT(MaxAbsDiff(d, M(2, 2, {2, 0, 0, 3})), 1e-14);
  // The sign of an eigenvector is arbitrary, so only magnitudes are compared.
  EXPECT_NEAR(std::fabs(v(0, 0)), 1, 1e-14);
  EXPECT_NEAR(v(1, 0), 0, 1e-14);
  EXPECT_NEAR(v(0, 1), 0, 1e-14);
  EXPECT_NEAR(std::fabs(v(1, 1)), 1, 1e-14);

  // The start vector of ones already passes for the eigenvalue 3.
  v = M(2, 2, {2, 1, 1, 2}).EigenVectors();
  ASSERT_EQ(nv::LibErrorCode, 0);
  // Since a * (1, 1) = (3, 3), the start vector comes back as it is, not scaled to length 1. The
  // column for eigenvalue 1 is scaled: (1, -1) / sqrt(2), up to sign.
  EXPECT_EQ(v(0, 1), 1);
  EXPECT_EQ(v(1, 1), 1);
  EXPECT_NEAR(std::fabs(v(0, 0)), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(v(0, 0), -v(1, 0), 1e-12);
}

// A rate matrix of three compartments whose smallest eigenvalue, as found,
// leaves the shifted matrix regular by the determinant but with an exactly
// zero last pivot in the elimination the inverse iteration uses.
TEST(Matrix, EigenVectorsWhereTheEliminationMeetsAZeroPivot) {
  // Hexadecimal literals fix every bit; a decimal rounding could move the zero pivot away.
  const TMatrix a = M(3, 3,
                      {-0x1.765885f60fbf4p+0, 0x1.999999999999ap-4, 0x1.47ae147ae147bp-6,
                       0x1.3333333333333p-2, -0x1.a406dcb729651p-2, 0x1.47ae147ae147bp-5,
                       0x1.47ae147ae147cp-3, 0x1.999999999999ap-5, -0x1.47ae147ae147bp-3});
  TMatrix d;
  const TMatrix v = a.EigenVectors(&d);
  ASSERT_EQ(nv::LibErrorCode, 0) << nv::LibErrorRoutine;
  for (int q = 0; q < 3; ++q) {
    TMatrix column(3, 1);
    for (int i = 0; i < 3; ++i) column(i, 0) = v(i, q);
    EXPECT_NEAR(column.Norm(), 1, 1e-12) << q;
    EXPECT_LT(MaxAbsDiff(a * column, d(q, q) * column), 1e-9) << q;
  }
}

TEST(Matrix, EigenFailures) {
  // The double eigenvalue 2 and the polynomial x^2 + 1, which has no real roots, both give 135.
  // For {1, 1, 1, 1} the values 0 and 2 are found but the vectors fail. A routine text with >>
  // names the caller first, then the callee that failed.
  struct Case {
    TMatrix a;
    int values_code;
    int vectors_code;
    const char* vectors_routine;
  } cases[] = {
      {M(2, 2, {2, 0, 0, 2}), 135, 135, "EigenVectors>>EigenValues"},
      {M(2, 2, {0, -1, 1, 0}), 135, 135, "EigenVectors>>EigenValues"},
      {M(2, 2, {1, 1, 1, 1}), 0, 136, "EigenVectors"},
      {TMatrix(2, 3), 128, 128, "EigenVectors"},
      {TMatrix(), 129, 129, "EigenVectors"},
  };
  for (const Case& c : cases) {
    // The third case expects 0 after the second left 135, so a successful call must clear the
    // code.
    c.a.EigenValues();
    EXPECT_EQ(nv::LibErrorCode, c.values_code) << c.vectors_routine;
    const TMatrix v = c.a.EigenVectors();
    EXPECT_FALSE(v.HasItems());
    EXPECT_EQ(nv::LibErrorCode, c.vectors_code);
    EXPECT_EQ(nv::LibErrorRoutine, c.vectors_routine);
  }
  const TMatrix row = M(2, 2, {1, 1, 1, 1}).EigenValues();
  EXPECT_EQ(row.Items, (std::vector<double>{0, 2}));
  M(2, 2, {1, 1, 1, 1}).EigenVectors();
  EXPECT_EQ(nv::LibErrorArgument, "0");
}

TEST(Matrix, EigenDecompositionReconstructsARateMatrix) {
  // A three-compartment rate matrix with eigenvalues -0.5, -2 and -5 (1/ns).
  const TMatrix p = M(3, 3, {1, 0.5, 0.2, 0.3, 1, 0.4, 0.1, 0.2, 1});
  const TMatrix lambda = M(3, 3, {-0.5, 0, 0, 0, -2, 0, 0, 0, -5});
  const TMatrix k = p * lambda * p.Invert();
  TMatrix d;
  const TMatrix v = k.EigenVectors(&d);
  ASSERT_EQ(nv::LibErrorCode, 0);
  // Eigenvalues come out in ascending order, whatever order lambda had.
  EXPECT_NEAR(d(0, 0), -5, 1e-12);
  EXPECT_NEAR(d(1, 1), -2, 1e-12);
  EXPECT_NEAR(d(2, 2), -0.5, 1e-12);
  const TMatrix back = v * d * v.Invert();
  EXPECT_LT(MaxAbsDiff(back, k) / k.Norm(), 1e-10);
  for (int q = 0; q < 3; ++q) {
    double len = 0;
    for (int i = 0; i < 3; ++i) len += v(i, q) * v(i, q);
    EXPECT_NEAR(len, 1, 1e-12);
  }
}

}  // namespace
