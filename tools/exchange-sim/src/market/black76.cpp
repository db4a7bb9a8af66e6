/*
 * Values an option in floating point and then, for prices that go into rows, rounds the value to
 * whole price steps.
 */
#include "market/black76.h"

#include <algorithm>
#include <cmath>

namespace exchsim {

namespace {

double NormalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

}  // namespace

double Black76(double forward, double strike, double sigma, double years, bool put) {
    // At least one day is assumed, so that on the expiry day `s` doesn't become zero and divide d1
    // by zero. Sigma itself has to be above zero.
    const double s = sigma * std::sqrt(std::max(years, 1.0 / 365));
    const double d1 = (std::log(forward / strike) + s * s / 2) / s, d2 = d1 - s;
    const double call = forward * NormalCdf(d1) - strike * NormalCdf(d2);
    // The put follows from the call by put-call parity, undiscounted.
    return put ? call - (forward - strike) : call;
}

// A volatility of 25 percent arrives as 2500000, and dividing by 1e7 gives the 0.25 that Black76
// takes.
int64_t Black76Steps(int64_t forward, int64_t strike, int64_t volat, double years, bool put,
                     int64_t step) {
    // volat: percent at 5 decimals.
    const double value = Black76(static_cast<double>(forward), static_cast<double>(strike),
                                 static_cast<double>(volat) / 1e7, years, put);
    // With a step of 50, a value of 1234 is 24.68 steps, rounded to 25, which gives 1250. A value
    // of 10 rounds to 0 steps and is raised to one, 50.
    const int64_t steps = std::llround(std::max(value, 0.0) / static_cast<double>(step));
    return std::max<int64_t>(steps, 1) * step;
}

}  // namespace exchsim
