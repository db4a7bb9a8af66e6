// The edge of every export: no exception leaves the library. A failed
// allocation becomes COMMON:NO MEMORY, a missing storage
// COMMON:INVALID_OBJECT_STATE, anything else COMMON:INTERNAL_ERROR.
#pragma once

#include <new>

#include "stream/stream.h"
#include "zvsys/errors.h"

namespace nm_ZvReplClient {

template <class Fn>
ZvErrCode Guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    } catch (const NullStoragePointerX&) {
        return zverr::COMMON_INVALID_OBJECT_STATE;
    } catch (...) {
        return zverr::COMMON_INTERNAL_ERROR;
    }
}

}  // namespace nm_ZvReplClient
