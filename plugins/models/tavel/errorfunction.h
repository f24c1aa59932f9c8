#pragma once

namespace nv {

// Error function by Cody's rational Chebyshev approximations (branches at |x| =
// 0.5 and 4): 1 for x > 26, −1 for x < −5.5.
long double Erf(long double x);
// 1 − Erf(x): 0 for x > 26, 2 for x < −5.5. Loses all relative precision in the
// far right tail; use Erfcx there.
long double Erfc(long double x);
// Scaled complement exp(x²) × erfc(x), finite and accurate for every x ≥ 0
// (about 1/(x √π) for large x, where erfc itself underflows). For x < 0 it is
// 2 exp(x²) − Erfcx(−x), which overflows below about −106.
long double Erfcx(long double x);

}  // namespace nv
