// The edge of every export (zvsys/export_guard.h), with this library's own
// exception: a missing storage becomes COMMON:INVALID_OBJECT_STATE.
#pragma once

#include "stream/stream.h"
#include "zvsys/errors.h"
#include "zvsys/export_guard.h"

namespace nm_ZvReplClient {

template <class Fn>
ZvErrCode Guarded(Fn&& fn) noexcept {
    return NS_ZvSys::Guarded([&]() -> ZvErrCode {
        try {
            return fn();
        } catch (const NullStoragePointerX&) {
            return zverr::COMMON_INVALID_OBJECT_STATE;
        }
    });
}

}  // namespace nm_ZvReplClient
