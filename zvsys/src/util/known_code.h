// Whether a number read from a peer is a code of the error table. A peer's
// answer that is not one is malformed and must not become a caller's result.
#pragma once

#include "zvsys/errors.h"

namespace NS_ZvSys {

inline bool IsKnownErrCode(ZvErrCode code) {
    static constexpr ZvErrCode kAll[] = {
#define ZV_ERR_CATEGORY(cat, num, name)
#define ZV_ERR(cat, idx, ident, text) zverr::cat##_##ident,
#include "zvsys/errcodes.def"
    };
    for (ZvErrCode known : kAll)
        if (known == code) return true;
    return false;
}

}  // namespace NS_ZvSys
