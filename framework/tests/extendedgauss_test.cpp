/*
 * Checks SolveExtendedSystemByGauss on small systems with known answers and on one ill-conditioned
 * system. The solver takes the matrix row by row, the right side and room for the solution, and
 * returns 0 when solved or -2 when the system is singular.
 */
#include "framework/extendedgauss.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The matrix a holds n * n values row by row. For singular systems x is empty, which skips the
// comparison of the solution.
struct GaussCase {
  const char* name;
  int n;
  std::vector<long double> a;
  std::vector<long double> b;
  int result;
  std::vector<long double> x;  // expected when solved
};

// In the badly scaled case the rows differ by 40 orders of magnitude, yet each is solved by ones:
// (1 + 2 + 3) * 1e-20 = 6e-20.
TEST(ExtendedGauss, SolvesOrReportsSingularSystems) {
  const std::vector<GaussCase> cases = {
      {"second row all zero", 2, {1, 2, 0, 0}, {1, 1}, -2, {}},
      {"first row all zero", 2, {0, 0, 1, 2}, {1, 1}, -2, {}},
      {"dependent rows", 2, {1, 2, 2, 4}, {1, 2}, -2, {}},
      {"needs a row swap", 2, {0, 1, 1, 0}, {2, 3}, 0, {3, 2}},
      {"one unknown", 1, {4}, {2}, 0, {0.5L}},
      {"badly scaled rows",
       3,
       {1e-20L, 2e-20L, 3e-20L, 1e20L, 0, 1e20L, 0, 5, 1},
       {6e-20L, 2e20L, 6},
       0,
       {1, 1, 1}},
  };
  for (const auto& c : cases) {
    auto a = c.a;
    auto b = c.b;
    // The filler -99 is no expected answer, so an unknown the solver never wrote cannot pass.
    std::vector<long double> x(static_cast<std::size_t>(c.n), -99.0L);
    ASSERT_EQ(nv::SolveExtendedSystemByGauss(a.data(), b.data(), x.data(), c.n), c.result) << c.name;
    for (std::size_t i = 0; i < c.x.size(); ++i)
      EXPECT_NEAR(static_cast<double>(x[i]), static_cast<double>(c.x[i]), 1e-15) << c.name;
  }
}

TEST(ExtendedGauss, HilbertSystemIsSolvedInExtendedPrecision) {
  // The 8 × 8 Hilbert matrix has condition ≈ 1.5e10: extended precision (eps ≈ 1e-19) keeps
  // about 9 digits, beyond what double elimination would leave.
  const int n = 8;
  std::vector<long double> a(n * n), b(n, 0.0L), x(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      a[i * n + j] = 1.0L / static_cast<long double>(i + j + 1);
      // Building b from the chosen solution x[j] = j + 1 makes the exact answer known without
      // solving anything.
      b[i] += a[i * n + j] * static_cast<long double>(j + 1);
    }
  ASSERT_EQ(nv::SolveExtendedSystemByGauss(a.data(), b.data(), x.data(), n), 0);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(static_cast<double>(x[j]), j + 1.0, 1e-7 * (j + 1.0));
}

}  // namespace
