// The edge of every scheme export: no exception leaves the library.
#pragma once

#include <new>

#include "zvsys/errors.h"

namespace NS_ZvSysScheme {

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

}  // namespace NS_ZvSysScheme
