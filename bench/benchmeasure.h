// What the benchmarks measure besides Google Benchmark's own wall time, and
// the simulated counts several of them store.
#pragma once

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace nvbench {

// The process's CPU time (every thread).
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Starts the peak of the resident memory (what getrusage reports) afresh at
// the current size.
inline void ResetPeakMemory() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

inline double ResidentMegabytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

inline double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kB on Linux
}

// Poisson counts, as the text of an observation row, of channels channels of
// step ns: a two-exponential decay (0.8 and 4 ns, the fraction fast of the
// first) starting at 1 ns, or a Gaussian response there.
inline std::string Counts(std::mt19937& random, double fast, bool response, int channels, double step) {
  std::string text;
  for (int i = 0; i < channels; ++i) {
    const double t = i * step;
    const double z = (t - 1.0) / 0.06;
    const double mean =
        response
            ? 5000 * std::exp(-0.5 * z * z) + 1
            : 10 + (t < 1 ? 0
                          : 8000 * (fast * std::exp(-(t - 1) / 0.8) + (1 - fast) * std::exp(-(t - 1) / 4.0)));
    text += std::to_string(std::poisson_distribution<long>(mean)(random)) + " ";
  }
  return text;
}

}  // namespace nvbench
