// Black-76: the value of a European option on a future, undiscounted. The
// market uses it for the options' last settlement prices, the bots' fair
// values and the theoretical prices; every price made from it is then
// rounded to whole steps, so the model's floating point never reaches a row
// unrounded.
#pragma once

#include <cstdint>

namespace exchsim {

// forward and strike in the same unit, sigma a fraction (0.25), years > 0.
double Black76(double forward, double strike, double sigma, double years, bool put);
// The value in whole steps of `step` (both at 5 decimals), at least one step.
int64_t Black76Steps(int64_t forward, int64_t strike, int64_t volat, double years, bool put,
                     int64_t step);

}  // namespace exchsim
