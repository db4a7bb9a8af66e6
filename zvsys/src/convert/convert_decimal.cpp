#include "convert/convert_decimal.h"

namespace NS_ZvSys {

// The decimal family is not part of the library yet.
ZvErrCode DecimalToText(char*, uint64_t*, uint32_t, int32_t, const void*, uint64_t) {
    return zverr::COMMON_NOT_IMPLEMENTED;
}

ZvErrCode TextToDecimal(void*, uint64_t*, uint32_t, int32_t, const char*) {
    return zverr::COMMON_NOT_IMPLEMENTED;
}

ZvErrCode NullDecimal(void*, uint64_t*, uint32_t, int32_t) {
    return zverr::COMMON_NOT_IMPLEMENTED;
}

}  // namespace NS_ZvSys
