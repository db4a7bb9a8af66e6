/*
 * Keeps running order counts and volumes in nested maps, so that totals by firm, instrument,
 * client and price need no walk over the orders. An order is added once with its full amount, and
 * later changes pass the amount counted so far together with the new rest. Both calls must use the
 * same key, or the difference lands in another entry. A level that becomes empty is removed from
 * its parent on the way back up.
 */
#include "base/ownorders/order_indexes.h"

#include <cmath>

namespace ownorders {

namespace {

// Finds or makes the entry of `key` in `map`, hands it to `change`, then
// removes it when `empty` says so. Answers whether `map` is empty then.
template <class Map, class Key, class Change, class Empty>
bool ChangeAt(Map& map, const Key& key, Change&& change, Empty&& empty) {
    auto at = map.find(key);
    if (at == map.end()) at = map.emplace(key, typename Map::mapped_type{}).first;
    change(at->second);
    if (empty(at->second)) map.erase(at);
    return map.empty();
}

template <class Map>
bool IsEmptyMap(const Map& map) {
    return map.empty();
}

// A NaN price would make a key that no look-up finds again.
double PriceKey(double price) {
    return std::isnan(price) ? 0.0 : price;
}

}  // namespace

// Anything but dir 1 lands on the sell side here, which is why the callers let through just 1 and
// 2.
void order_indexes::ChangeCounts(const index_key& key, int64_t orders, int64_t volume) {
    const auto add = [&](order_counts& c) {
        if (key.dir == 1) {
            c.buy_orders += orders;
            c.buy_volume += volume;
        } else {
            c.sell_orders += orders;
            c.sell_volume += volume;
        }
    };
    const auto empty_counts = [](const order_counts& c) { return c.empty(); };
    const std::string firm(key.firm), client(key.client);
    ChangeAt(
        m_counts, firm, [&](auto& isins) { ChangeAt(isins, key.isin_id, add, empty_counts); },
        [](const auto& m) { return IsEmptyMap(m); });
    ChangeAt(
        m_client_counts, firm,
        [&](auto& isins) {
            ChangeAt(
                isins, key.isin_id,
                [&](auto& clients) { ChangeAt(clients, client, add, empty_counts); },
                [](const auto& m) { return IsEmptyMap(m); });
        },
        [](const auto& m) { return IsEmptyMap(m); });
}

// One signed change goes into three maps that differ in nesting: by price, by price then client,
// and by client then price. They must change together to stay in agreement.
void order_indexes::ChangeVolumes(const index_key& key, int64_t delta) {
    if (delta == 0) return;
    const auto add = [&](int64_t& v) { v += delta; };
    // An entry goes when its net volume is zero, even with orders still behind it: a buy of 5 and
    // a sell of 5 at one price leave none. When the buy is then filled, the entry comes back as
    // -5.
    const auto zero = [](int64_t v) { return v == 0; };
    const auto empty = [](const auto& m) { return IsEmptyMap(m); };
    const std::string firm(key.firm), client(key.client);
    const double price = PriceKey(key.price);
    ChangeAt(
        m_price_volume, firm,
        [&](auto& isins) {
            ChangeAt(
                isins, key.isin_id, [&](auto& prices) { ChangeAt(prices, price, add, zero); },
                empty);
        },
        empty);
    ChangeAt(
        m_price_client_volume, firm,
        [&](auto& isins) {
            ChangeAt(
                isins, key.isin_id,
                [&](auto& prices) {
                    ChangeAt(
                        prices, price, [&](auto& clients) { ChangeAt(clients, client, add, zero); },
                        empty);
                },
                empty);
        },
        empty);
    ChangeAt(
        m_client_price_volume, firm,
        [&](auto& isins) {
            ChangeAt(
                isins, key.isin_id,
                [&](auto& clients) {
                    ChangeAt(
                        clients, client, [&](auto& prices) { ChangeAt(prices, price, add, zero); },
                        empty);
                },
                empty);
        },
        empty);
}

void order_indexes::AddToCountIndex(const index_key& key, int64_t amount) {
    if (key.dir == 1 || key.dir == 2) ChangeCounts(key, 1, amount);
}

void order_indexes::AddToVolumeIndex(const index_key& key, int64_t amount) {
    if (key.dir == 1) ChangeVolumes(key, amount);
    if (key.dir == 2) ChangeVolumes(key, -amount);
}

// Moves an order from `amount` to `rest`. From 10 to 4 the number of orders stays and the volume
// changes by -6; from 10 to 0 the order itself is taken off too.
void order_indexes::UpdateCountIndex(const index_key& key, int64_t amount, int64_t rest) {
    if (key.dir == 1 || key.dir == 2) ChangeCounts(key, rest == 0 ? -1 : 0, rest - amount);
}

// Sells are stored as negative volume, so the sign turns round: a sell of 10 stands as -10, and a
// rest of 4 adds 6 to make it -4.
void order_indexes::UpdateVolumeIndex(const index_key& key, int64_t amount, int64_t rest) {
    if (key.dir == 1) ChangeVolumes(key, rest - amount);
    if (key.dir == 2) ChangeVolumes(key, amount - rest);
}

void order_indexes::Clear() {
    m_counts.clear();
    m_client_counts.clear();
    m_price_volume.clear();
    m_price_client_volume.clear();
    m_client_price_volume.clear();
}

}  // namespace ownorders
