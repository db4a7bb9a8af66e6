// The edge of every export of the database library: no exception leaves
// it. An exception that reaches it, the driver's included, becomes a code:
// COMMON:NO MEMORY for a failed allocation, COMMON:INTERNAL_ERROR for
// anything else.
#pragma once

#include <new>

#include "zvsys/errors.h"

namespace NS_ZvDB {

template <class Fn>
ZvErrCode Guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    } catch (...) {
        return zverr::COMMON_INTERNAL_ERROR;
    }
}

}  // namespace NS_ZvDB
