// Prices as the records print them: printf's "%.<n>f".
#pragma once

#include <string>

namespace ext {

// `price` with `decimals` decimals; a negative count prints none.
std::string PriceText(double price, int decimals);

}  // namespace ext
