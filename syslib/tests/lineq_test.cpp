/*
 * Checks the linear equation solver and the search for real polynomial roots, on small cases that
 * can be worked out by hand. Both report failure through the global error state as well as their
 * return value, so the tests read the code after each kind of call. The last test takes the steps
 * of the root search one by one: evaluating, bisecting, and finding the derivative's roots and
 * those within an interval.
 */
#include "syslib/lineq.h"

#include <gtest/gtest.h>

#include <vector>

#include "syslib/liberror.h"

namespace {

TEST(Gauss, SolvesThroughRowExchange) {
  // The matrix is stored row by row. Its first pivot is 0, so the rows must change places before
  // anything can be divided: the equations say x[1] = 2 and x[0] = 3.
  double a[] = {0, 1, 1, 0}, b[] = {2, 3}, x[2] = {};
  ASSERT_TRUE(nv::SolveEquationSystemByGauss(a, b, x, 2));
  EXPECT_EQ(nv::LibErrorCode, 0);
  EXPECT_DOUBLE_EQ(x[0], 3);
  EXPECT_DOUBLE_EQ(x[1], 2);

  double a3[] = {2, 1, -1, -3, -1, 2, -2, 1, 2}, b3[] = {8, -11, -3}, x3[3] = {};
  ASSERT_TRUE(nv::SolveEquationSystemByGauss(a3, b3, x3, 3));
  EXPECT_NEAR(x3[0], 2, 1e-14);
  EXPECT_NEAR(x3[1], 3, 1e-14);
  EXPECT_NEAR(x3[2], -1, 1e-14);
}

TEST(Gauss, Failures) {
  struct Case {
    std::vector<double> a;
    int code;
  } cases[] = {
      {{1, 2, 0, 0}, 125},                 // a row of zeros, before elimination
      {{1, 2, 2, 4}, 124},                 // zero last pivot
      {{1, 1, 1, 1, 1, 1, 0, 0, 1}, 124},  // column all zeros at step 1
  };
  for (Case& c : cases) {
    const int n = c.a.size() == 4 ? 2 : 3;
    // The 42s are marks: they must still be there after a failure, which shows that x is not
    // written unless the system is solved.
    std::vector<double> b(n, 1.0), x(n, 42.0);
    nv::LibErrorSet(0, "");
    EXPECT_FALSE(nv::SolveEquationSystemByGauss(c.a.data(), b.data(), x.data(), n));
    EXPECT_EQ(nv::LibErrorCode, c.code);
    EXPECT_EQ(nv::LibErrorRoutine, "SolveEquationSystemByGauss");
    EXPECT_EQ(x, std::vector<double>(n, 42.0));
  }
}

TEST(PolynomialRoots, Table) {
  struct Case {
    std::vector<double> c;
    std::vector<double> roots;
  } cases[] = {
      {{1, -3, 2}, {1, 2}},
      {{1, 0, 1}, {}},
      {{1, -2, 1}, {1}},  // the derivative's root hits the double root exactly
      {{2, -4}, {2}},
      {{1, -2, -5, 6}, {-2, 1, 3}},
      {{1, 0, -2}, {-1.4142135623730951, 1.4142135623730951}},
      {{-1, 0, 0, 0, 1}, {-1, 1}},
  };
  for (const Case& c : cases) {
    // Coefficients start with the highest power, so {1, -3, 2} is x^2 - 3x + 2 with degree 2.
    // There can be as many roots as the degree, which sets the size of the result array.
    const int n = static_cast<int>(c.c.size()) - 1;
    std::vector<double> roots(n, 0.0);
    const int found = nv::PolynomialRoots(c.c.data(), roots.data(), n);
    EXPECT_EQ(nv::LibErrorCode, 0);
    // Roots come in rising order and a double root counts once: x^2 - 2x + 1 gives a single 1.
    ASSERT_EQ(found, static_cast<int>(c.roots.size())) << c.c[1];
    for (int i = 0; i < found; ++i)
      EXPECT_NEAR(roots[i], c.roots[i], 4e-16 * std::max(1.0, std::abs(c.roots[i])));
  }
}

TEST(PolynomialRoots, InvalidArguments) {
  // A leading 0 means the polynomial is not of the degree stated, and it is refused. Code 4 has no
  // text of its own, so the argument tells the reasons apart.
  double c[] = {0, 1, 2}, roots[2];
  EXPECT_EQ(nv::PolynomialRoots(c, roots, 2), 0);
  EXPECT_EQ(nv::LibErrorCode, 4);
  EXPECT_EQ(nv::LibErrorArgument, "First polynomial factor is Zero");
  EXPECT_EQ(nv::GetLibErrorMessage(false, true), "Undefined error.");
  EXPECT_EQ(nv::PolynomialRoots(nullptr, roots, 2), 0);
  EXPECT_EQ(nv::LibErrorArgument, "Error input arguments");
  EXPECT_EQ(nv::PolynomialRoots(c, roots, 0), 0);
  EXPECT_EQ(nv::LibErrorCode, 4);
}

TEST(PolynomialRoots, Helpers) {
  const double c[] = {1, -3, 2};
  EXPECT_DOUBLE_EQ(nv::PolynomialValue(c, 2, 3), 2);
  // The ends must enclose a change of sign: the value is -0.25 at 1.5 and 2 at 3.
  EXPECT_DOUBLE_EQ(nv::BisectRoot(c, 2, 1.5, 3), 2);
  double roots[2];
  // The derivative 2x - 3 is zero at 1.5, the turning point that separates the roots 1 and 2.
  EXPECT_EQ(nv::DerivativeRoots(c, 2, roots, -4, 4), 1);
  EXPECT_DOUBLE_EQ(roots[0], 1.5);
  // Starting at 1.5 leaves the root 1 outside, so 2 is the only one found.
  EXPECT_EQ(nv::RealRootsInInterval(c, 2, roots, 1.5, 4), 1);
  EXPECT_DOUBLE_EQ(roots[0], 2);
}

}  // namespace
