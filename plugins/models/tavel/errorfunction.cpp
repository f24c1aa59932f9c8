/*
 * Evaluates the error function, its complement and the scaled complement from shared rational
 * fits. SmallErf serves arguments up to 0.5 in size and TailFactor the larger ones, already scaled
 * by exp(a²). Erf multiplies that scaling away again, while Erfcx returns it directly.
 */
#include "plugins/models/tavel/errorfunction.h"

#include <cmath>

namespace nv {

namespace {

// Horner's rule over coefficients c[0] + c[1] z + … in extended precision.
template <int N>
long double Horner(const long double (&c)[N], long double z) {
  // Coefficients run from the lowest power up, so the loop starts at the last: {1, 2, 3} at z = 2
  // gives 3, then 8, then 17.
  long double r = c[N - 1];
  for (int k = N - 2; k >= 0; --k) r = r * z + c[k];
  return r;
}

constexpr long double kSmallP[] = {242.667955230532L, 21.9792616182942L, 6.99638348861914L,
                                   -0.0356098437018154L};
constexpr long double kSmallQ[] = {215.058875869861L, 91.1649054045149L, 15.0827976304078L, 1.0L};
constexpr long double kMiddleP[] = {300.459261020162L,  451.918953711873L,    339.320816734344L,
                                    152.98928504694L,   43.1622272220567L,    7.21175825088309L,
                                    0.564195517478974L, -1.36864857382717e-7L};
constexpr long double kMiddleQ[] = {
    300.459260956983L, 790.950925327898L, 931.35409485061L,  638.980264465631L,
    277.585444743988L, 77.0001529352295L, 12.7827273196294L, 1.0L};
constexpr long double kLargeP[] = {0.00299610707703542L, 0.0494730910623251L, 0.226956593539687L,
                                   0.278661308609648L, 0.0223192459734185L};
constexpr long double kLargeQ[] = {0.0106209230528468L, 0.19130892610783L, 1.05167510706793L,
                                   1.98733201817135L, 1.0L};
constexpr long double kInverseSqrtPi = 0.564189583547756L;

// x × P(x²)/Q(x²), the erf of |x| <= 0.5.
long double SmallErf(long double x) {
  const long double z = x * x;
  return x * Horner(kSmallP, z) / Horner(kSmallQ, z);
}

// exp(a²) erfc(a) for a > 0.5.
long double TailFactor(long double a) {
  // The middle fit is in a itself, the far one in 1/a², which stays at or below 1/16 there.
  if (a < 4) return Horner(kMiddleP, a) / Horner(kMiddleQ, a);
  const long double z = 1 / (a * a);
  return (kInverseSqrtPi - z * Horner(kLargeP, z) / Horner(kLargeQ, z)) / a;
}

}  // namespace

long double Erf(long double x) {
  if (x > 26) return 1;
  if (x < -5.5L) return -1;
  const long double a = std::fabs(x);
  if (a <= 0.5L) return SmallErf(x);
  const long double r = 1 - std::exp(-static_cast<double>(x * x)) * TailFactor(a);
  // The tail was computed for |x|; erf is odd, so the sign goes back on here.
  return x >= 0 ? r : -r;
}

long double Erfc(long double x) { return 1 - Erf(x); }

long double Erfcx(long double x) {
  // Recurses once at most, since −x is positive.
  if (x < 0) return 2 * std::exp(x * x) - Erfcx(-x);
  if (x <= 0.5L) return std::exp(x * x) * (1 - SmallErf(x));
  // No exponential is formed on this path, so a large x cannot overflow one.
  return TailFactor(x);
}

}  // namespace nv
