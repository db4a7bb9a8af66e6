/*
 * Prints a price into a local buffer and formats it a second time, into a string of the exact
 * length, only when it does not fit.
 */
#include "records/price_text.h"

#include <cstdio>

namespace ext {

std::string PriceText(double price, int decimals) {
    decimals = ClampPriceDecimals(decimals);
    char local[64];
    const int n = std::snprintf(local, sizeof local, "%.*f", decimals, price);
    if (n < 0) return {};
    // A text of 64 characters does not fit, as the closing zero needs a place.
    if (static_cast<size_t>(n) < sizeof local) return std::string(local, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n), '\0');
    // The extra one is the string's own terminator, where snprintf puts its zero.
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, price);
    return text;
}

}  // namespace ext
