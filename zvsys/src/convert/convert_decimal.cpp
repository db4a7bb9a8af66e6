// The decimal letters over the decimal family: its formatter for the text,
// its reader and initialisers for the value. The type (n, m) is checked
// before anything is read or written, so that a value is never taken to be
// longer than the caller's bytes.
#include "convert/convert_decimal.h"

#include <algorithm>
#include <cstring>

#include "bcd/bcd_format.h"
#include "types/type_letters.h"
#include "zvsys/bcd.h"

namespace NS_ZvSys {

namespace {

// The type word of (n, m), or 0 when they make no valid decimal type.
int TypeWord(uint32_t n, int32_t m) {
    if (n < 1 || n > 63 || m < -62 || m > 62) return 0;
    const int type = ZV_BCD_TYPE(n, m);
    return ZvBCDIICheckTypeTL(type) ? type : 0;
}

}  // namespace

ZvErrCode DecimalToText(char* out, uint64_t* size, uint32_t n, int32_t m, const void* value,
                        uint64_t value_size) {
    const int type = TypeWord(n, m);
    if (type == 0 || value_size < DecimalStorageSize(n, static_cast<uint32_t>(m)))
        return zverr::COMMON_WRONG_ARGUMENTS;
    const auto* v = static_cast<const ZvBCDII*>(value);
    if ((v->type[0] | (v->type[1] << 8)) != type) return zverr::COMMON_WRONG_ARGUMENTS;

    // Sign, up to 125 integer positions, point, 62 decimals, terminator.
    char text[200];
    size_t len = 0;
    const ZvErrCode rc =
        bcd::FormatText(text, sizeof text, v->data, type, 0, -1, ZV_BCD_ROUND_HALF_UP, &len);
    // The sign, the digits, the point and the terminator; a negative scale's
    // zeros may need more.
    uint64_t need = uint64_t{n} + 3;
    if (rc == zverr::COMMON_OK) need = std::max<uint64_t>(need, uint64_t{len} + 1);
    const uint64_t have = *size;
    *size = need;
    if (out == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (rc != zverr::COMMON_OK) return rc;
    if (have < need) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(out, text, len + 1);
    *size = uint64_t{len} + 1;
    return zverr::COMMON_OK;
}

ZvErrCode TextToDecimal(void* out, uint64_t* size, uint32_t n, int32_t m, const char* text) {
    const int type = TypeWord(n, m);
    if (type == 0) return zverr::DB_INVALID_TYPE;
    const uint64_t need = DecimalStorageSize(n, static_cast<uint32_t>(m));
    if (*size < need) {
        *size = need;
        return zverr::COMMON_BUFFER_TOO_SMALL;
    }
    auto* v = static_cast<ZvBCDII*>(out);
    ZvBCDIIInit(v, type);
    const uint32_t status = ZvBCDIIGetFromStr(v, text);
    if ((status & ~(ZV_BCD_ZERO | ZV_BCD_NEGATIVE | ZV_BCD_INEXACT)) == 0) {
        *size = need;
        return zverr::COMMON_OK;
    }
    if (status & ZV_BCD_OVERFLOW) return zverr::COMMON_OVERFLOW;
    if (status & (ZV_BCD_NAN | ZV_BCD_INVALID)) return zverr::COMMON_WRONG_ARGUMENTS;
    return zverr::COMMON_INTERNAL_ERROR;
}

ZvErrCode NullDecimal(void* out, uint64_t* size, uint32_t n, int32_t m) {
    const int type = TypeWord(n, m);
    if (type == 0) return zverr::DB_INVALID_TYPE;
    const uint64_t need = DecimalStorageSize(n, static_cast<uint32_t>(m));
    if (*size < need) {
        *size = need;
        return zverr::COMMON_BUFFER_TOO_SMALL;
    }
    auto* v = static_cast<ZvBCDII*>(out);
    ZvBCDIIInit(v, type);
    ZvBCDIISetZero(v);
    *size = 0;
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSys
