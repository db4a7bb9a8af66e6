#include "print/print_decimal.h"

#include "bcd/bcd_format.h"
#include "zvsys/bcd.h"

namespace NS_ZvSys {

namespace {

// The decimal family's formatter, bounded by the room it is given; flag 3
// (a plus before positive values and zero) for the plus flag, mode 0.
size_t Format(char* out, size_t size, const uint8_t* digits, int type, bool plus, int decimals) {
    size_t length = 0;
    const ZvErrCode rc =
        bcd::FormatText(out, size, digits, type, plus ? ZV_BCD_FMT_PLUS | ZV_BCD_FMT_PLUS_ZERO : 0,
                        decimals, ZV_BCD_ROUND_HALF_UP, &length);
    return rc == zverr::COMMON_OK ? length : 0;
}

}  // namespace

size_t FormatDecimalDigits(char* out, size_t size, const unsigned char* digits, int type, bool plus,
                           int decimals) {
    if (digits == nullptr) return 0;
    return Format(out, size, digits, type, plus, decimals);
}

size_t FormatDecimalValue(char* out, size_t size, const void* value, bool plus, int decimals) {
    if (value == nullptr) return 0;
    const auto* v = static_cast<const ZvBCDII*>(value);
    const int type = v->type[0] | (v->type[1] << 8);
    return Format(out, size, v->data, type, plus, decimals);
}

}  // namespace NS_ZvSys
