#include "ext/row.h"

#include <algorithm>

#include "zvsys/bcd.h"

namespace ext {

double ReadField(const void* row, decimal_field field) {
    const auto* at = static_cast<const unsigned char*>(row) + field.offset;
    double out = 0.0;  // a value the library cannot convert leaves 0.0
    // The library reads as many data bytes as the type word claims: read in
    // place when they lie within the field, else from a private zeroed copy,
    // past whose end they never reach.
    const int word = at[0] | (at[1] << 8);
    const int precision = (word >> 8) & 0xFF;
    const int scale = static_cast<int8_t>(word & 0xFF);
    const uint32_t claimed =
        precision == 0 ? 0u : static_cast<uint32_t>(precision / 2 + ((precision | scale) & 1));
    if (claimed + 2 <= field.size()) {
        (void)ZvBCDII2DoubleTL(&out, at + 2, word);
        return out;
    }
    ZvBCDII value{};
    std::memcpy(&value, at, std::min<size_t>(field.size(), sizeof value));
    (void)ZvBCDII2Double(&out, &value);
    return out;
}

}  // namespace ext
