/*
 * Times nv::PolynomialRoots at degrees 2, 3, 5 and 8 on polynomials with known real roots, built
 * before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "syslib/lineq.h"

namespace {

// Coefficients of prod (x - r_k) for roots 1 .. n, highest power first.
std::vector<double> PolynomialWithRoots(int n) {
  std::vector<double> c = {1.0};
  for (int k = 1; k <= n; ++k) {
    // Multiplies c by (x - k/2), adding one coefficient, so the roots lie 0.5 apart: n = 2 gives
    // 1, -1.5, 0.5.
    std::vector<double> next(c.size() + 1, 0.0);
    for (std::size_t i = 0; i < c.size(); ++i) {
      next[i] += c[i];
      next[i + 1] -= c[i] * (0.5 * k);
    }
    c = next;
  }
  return c;
}

void BM_PolynomialRoots(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> c = PolynomialWithRoots(n);
  std::vector<double> roots(n);
  for (auto _ : state) {
    const int found = nv::PolynomialRoots(c.data(), roots.data(), n);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PolynomialRoots)->Arg(2)->Arg(3)->Arg(5)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
