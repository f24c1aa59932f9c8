/*
 * Times two ways of convolving a decay with an instrument response, at 1024, 4096 and 16384
 * channels. Both benchmarks build the same curves from a fixed seed and pass the same arguments,
 * so their times can be compared length by length.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "framework/convolution.h"
#include "framework/fastconvolution.h"

namespace {

// A decay over the whole record and a response peak with a flat floor, as measured curves have.
struct Curves {
  // The decay constant is a fifth of the record, 204.8 channels for n = 1024, so the decay
  // stretches with n. The response peak stays at channel 60 with a width of 8.
  explicit Curves(long n) : decay(static_cast<std::size_t>(n)), response(static_cast<std::size_t>(n)) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (long i = 0; i < n; ++i) {
      const double t = static_cast<double>(i);
      decay[static_cast<std::size_t>(i)] =
          1e4 * std::exp(-t / (0.2 * static_cast<double>(n))) + uniform(random);
      response[static_cast<std::size_t>(i)] =
          5e3 * std::exp(-0.5 * std::pow((t - 60.0) / 8.0, 2)) + uniform(random);
    }
  }
  std::vector<double> decay;
  std::vector<double> response;
};

void BM_QuadraticConvolution(benchmark::State& state) {
  const long n = state.range(0);
  const Curves curves(n);
  std::vector<double> work(curves.decay.size());
  for (auto _ : state) {
    // Each pass starts from the untouched decay. The copy is inside the timing here and in the
    // fast benchmark alike.
    work = curves.decay;
    nv::ChannelConvolution(work.data(), curves.response.data(), n, 0, 0.01);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(n);
}

void BM_FastConvolution(benchmark::State& state) {
  const long n = state.range(0);
  const Curves curves(n);
  std::vector<double> work(curves.decay.size());
  nv::FastConvolution fast;
  work = curves.decay;
  fast.Convolve(work.data(), curves.response.data(), n, 0, 0.01);  // plans once, outside the timing
  for (auto _ : state) {
    work = curves.decay;
    fast.Convolve(work.data(), curves.response.data(), n, 0, 0.01);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_QuadraticConvolution)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastConvolution)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
