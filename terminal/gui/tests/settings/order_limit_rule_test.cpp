// The order-count limit's change and the renewal of the aggregated book.
#include "settings/order_limit_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(OrderLimitRule, ChangesAndRenewals) {
    constexpr int32_t kNone = -1;
    const struct {
        int32_t old;
        bool limited;
        int32_t count;
        int32_t value;
        bool recreate, renew;
    } cases[] = {
        {50, true, 20, 20, true, true},       // C to B
        {20, true, 10, 10, true, false},      // B to B
        {3, true, 5, 5, true, false},         // A to A
        {3, true, 6, 6, true, true},          // A to B
        {60, true, 100, 100, true, false},    // D to D
        {kNone, true, 30, 30, true, true},    // D to C
        {30, false, 20, kNone, true, true},   // C to none
        {80, false, 20, kNone, true, false},  // D to none
        {kNone, false, 20, kNone, false, false},
        {20, true, 20, 20, false, false},  // the same number
        {0, true, 30, 30, true, false},    // a hand-written 0: no class
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.old) + (c.limited ? " -> " : " -> off ") +
                     std::to_string(c.count));
        const OrderLimitChange change = ChangeOrderLimit(c.old, c.limited, c.count);
        EXPECT_EQ(change.value, c.value);
        EXPECT_EQ(change.recreate, c.recreate);
        EXPECT_EQ(change.renew, c.renew);
    }
}

}  // namespace
