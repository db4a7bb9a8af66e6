// The edge of every export: no exception leaves the library. An exception
// that reaches it becomes a code: COMMON:NO MEMORY for a failed allocation,
// COMMON:INTERNAL_ERROR for anything else. Public, so that every library
// built on this one guards its exports the same way instead of keeping a
// copy; a library with exceptions of its own catches those inside `fn`.
#pragma once

#include <new>

#include "zvsys/errors.h"

namespace NS_ZvSys {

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

}  // namespace NS_ZvSys
