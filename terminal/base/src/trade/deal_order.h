// The order of the deal lists by their sort mode: 0 and 1 by deal number up
// or down, then by instrument code; 2 and 3 (and any other mode) by
// instrument code, then by deal number up or down. The codes are asked only
// when needed.
#pragma once

#include <cstdint>
#include <string>

namespace trade_order {

template <class CodeOfA, class CodeOfB>
bool DealOrderLess(int32_t mode, int64_t id_a, int64_t id_b, CodeOfA code_a, CodeOfB code_b) {
    if (mode == 0 || mode == 1) {
        if (id_a != id_b) return mode == 0 ? id_a < id_b : id_a > id_b;
        return code_a() < code_b();
    }
    const std::string ca = code_a(), cb = code_b();
    if (ca != cb) return ca < cb;
    return mode == 2 ? id_a < id_b : id_a > id_b;
}

}  // namespace trade_order
