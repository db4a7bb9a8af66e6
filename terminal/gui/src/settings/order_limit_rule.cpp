/*
 * Works out the new order limit and compares the depth classes of the old and new values to decide
 * on a new subscription.
 */
#include "order_limit_rule.h"

namespace {

// 0 for no class.
int LimitClass(int32_t value) {
    if (value < 0 || value > 50) return 4;
    if (value == 0) return 0;
    if (value <= 5) return 1;
    if (value <= 20) return 2;
    return 3;
}

}  // namespace

OrderLimitChange ChangeOrderLimit(int32_t old, bool limited, int32_t count) {
    OrderLimitChange change;
    change.value = old;
    if (!limited) {
        if (old == -1) return change;
        change.value = -1;
        change.recreate = true;
        // Above 50 the class is already that of no limit, so nothing is renewed.
        change.renew = old >= 0 && old <= 50;
        return change;
    }
    if (old == count) return change;
    change.value = count;
    change.recreate = true;
    const int from = LimitClass(old);
    // Going from 5 to 6 renews; 7 to 20 does not.
    change.renew = from != 0 && from != LimitClass(count);
    return change;
}
