// Prices as the records print them: printf's "%.<n>f".
#pragma once

#include <cstdint>
#include <string>

namespace ext {

// The most decimals a price is shown with, as the terminal's settings allow.
inline constexpr int32_t kMaxPriceDecimals = 15;

// A count of decimals from the exchange, kept to 0..kMaxPriceDecimals: the
// records take it through this so that no format ever asks for more.
inline int32_t ClampPriceDecimals(int32_t decimals) {
    return decimals < 0 ? 0 : decimals > kMaxPriceDecimals ? kMaxPriceDecimals : decimals;
}

// `price` with `decimals` decimals, clamped as above.
std::string PriceText(double price, int decimals);

}  // namespace ext
