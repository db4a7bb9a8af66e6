// What the instruments window's sources share: the own-order indexes read
// under the store's lock, and the exception line of the protocol file.
#pragma once

#include <type_traits>

#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/protocol.h"
#include "gui/my_form_view.h"

namespace instwnd {

// The readers of the stores' own-order indexes of an instrument kind; `f`
// runs under the store's lock. A default answer without a store.
template <class F, class R = std::invoke_result_t<F, const ownorders::order_indexes&>>
R WithIndexes(const CMyFormContext& c, bool multileg, F f) {
    if (multileg) {
        if (!c.multileg_orders) return R{};
        auto reader = c.multileg_orders();
        return reader ? f(reader->GetIndexes()) : R{};
    }
    if (!c.order_book) return R{};
    auto reader = c.order_book();
    return reader ? f(reader->GetIndexes()) : R{};
}

// Written to the protocol file without a box.
inline void LogException(const char* text) {
    ProtocolMessageBox(0, text, 0);
}

}  // namespace instwnd
