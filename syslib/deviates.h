#pragma once
#include <cstdint>

namespace nv {

// Random deviates for counting noise, from the minimal standard generator
// (multiplier 16807, modulus 2^31 - 1). The seed belongs to the caller and is
// advanced by every deviate; seeds 1 .. 2147483646 stay in that range.

// The process-wide seed of the noise put on simulated curves (123 at start).
extern std::int32_t NoiseGeneratorState;

// Advances the seed; returns seed / 2147483646, in (0, 1].
double UniformDeviate(std::int32_t& seed);
// A Poisson count of the given mean, by inversion. A mean whose e^-mean
// underflows (above about 745) cannot be drawn this way: 0 with library error
// code 4 (routine "PoissonDeviate"); the error state is left alone otherwise.
int PoissonDeviate(std::int32_t& seed, double mean);
// mean + sd * (sum of 12 uniform deviates - 6).
double GaussDeviate(std::int32_t& seed, double mean, double sd);
// Replaces values[0 .. count) by noisy counts, scaled so that the largest value
// (by sign) corresponds to `peak` counts: a channel's mean m = peak * |v| / max
// takes a Poisson count up to 100 and a rounded Gauss deviate above. copy
// (count values, optional) receives the same numbers. Nothing changes when the
// largest value is 0 or peak is not above 0.
void AddPoissonNoise(double* values, int count, double peak, std::int32_t& seed, double* copy = nullptr);

}  // namespace nv
