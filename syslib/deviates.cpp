#include "syslib/deviates.h"

#include <cmath>

#include "syslib/liberror.h"
#include "syslib/numtext.h"

namespace nv {

std::int32_t NoiseGeneratorState = 123;

double UniformDeviate(std::int32_t& seed) {
  seed = static_cast<std::int32_t>((static_cast<std::int64_t>(seed) * 16807) % 2147483647);
  return seed / 2147483646.0;
}

int PoissonDeviate(std::int32_t& seed, double mean) {
  double p = std::exp(-mean);
  if (p == 0) {
    LibErrorSet(4, "PoissonDeviate", "Error input argument mean");
    return 0;
  }
  double d = UniformDeviate(seed) - p;
  int k = 0;
  // A deviate of exactly 1 is never passed by the rounded running sum: the
  // loop ends at the last count whose probability is not 0 in doubles.
  while (d >= 0) {
    const double next = p * mean / (k + 1);
    if (next == 0) break;
    ++k;
    p = next;
    d -= p;
  }
  return k;
}

double GaussDeviate(std::int32_t& seed, double mean, double sd) {
  double sum = 0;
  for (int i = 0; i < 12; ++i) sum += UniformDeviate(seed);
  return mean + sd * (sum - 6);
}

void AddPoissonNoise(double* values, int count, double peak, std::int32_t& seed, double* copy) {
  if (values == nullptr || count <= 0) return;
  double largest = values[0];
  for (int i = 1; i < count; ++i) largest = std::fmax(largest, values[i]);
  if (largest == 0 || !(peak > 0)) return;
  for (int i = 0; i < count; ++i) {
    const double m = peak * std::fabs(values[i]) / largest;
    // Rounded half up in double: a stored peak may be far beyond any integer type.
    const double g = m > 100 ? GaussDeviate(seed, m, std::sqrt(m)) : 0.0;
    const double noisy =
        m > 100 ? std::floor(g) + (g - std::floor(g) >= 0.5 ? 1.0 : 0.0) : PoissonDeviate(seed, m);
    values[i] = noisy;
    if (copy != nullptr) copy[i] = noisy;
  }
}

}  // namespace nv
