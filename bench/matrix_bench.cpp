/*
 * Times the inversion of n by n matrices and the eigenvectors of one fixed 3 by 3 matrix, each
 * iteration computing its result anew from the same input.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "syslib/matrix.h"

namespace {

// A well-conditioned random matrix like a fit's normal matrix (diagonally dominant).
nv::TMatrix RandomMatrix(int n) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  nv::TMatrix a(n, n);
  for (double& v : a.Items) v = u(gen);
  // With n = 10 the diagonal lies between 9 and 11, while the other nine entries of a row add up
  // to at most 9 in magnitude, so the inverse exists.
  for (int i = 0; i < n; ++i) a(i, i) += n;
  return a;
}

void BM_MatrixInvert(benchmark::State& state) {
  const nv::TMatrix a = RandomMatrix(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nv::TMatrix inv = a.Invert();
    benchmark::DoNotOptimize(inv.Items.data());
  }
}
BENCHMARK(BM_MatrixInvert)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_MatrixEigenVectors3(benchmark::State& state) {
  const double values[] = {-2.3, 0.4, 0.1, 1.2, -1.5, 0.3, 0.6, 0.5, -0.9};
  const nv::TMatrix k(3, 3, values);
  for (auto _ : state) {
    nv::TMatrix d;
    nv::TMatrix v = k.EigenVectors(&d);
    benchmark::DoNotOptimize(v.Items.data());
  }
}
BENCHMARK(BM_MatrixEigenVectors3);

}  // namespace

BENCHMARK_MAIN();
