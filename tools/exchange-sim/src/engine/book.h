// Book: one instrument's resting orders, a side each, prices in whole
// ticks, each price level a FIFO queue with its volume. Orders are found by
// id in constant time, so a cancel costs no search of its level.
//
// One thread: the engine's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

namespace exchsim {

enum Side : int8_t { kBuy = 1, kSell = 2 };

inline Side Opposite(Side s) {
    return s == kBuy ? kSell : kBuy;
}

// A resting order as the book keeps it.
struct RestingOrder {
    int64_t id = 0;
    Side side = kBuy;
    int64_t price = 0;  // the book's key, in ticks
    int64_t first = 0;  // a spread order's first-leg price, in ticks
    int32_t rest = 0;
};

// One price level as a reader sees it.
struct LevelView {
    int64_t price = 0;
    int64_t volume = 0;  // 64 bits: a level may hold many orders of any size
    int32_t orders = 0;
};

class Book {
  public:
    // The side's best first: bids from the highest price, asks from the lowest.
    std::vector<LevelView> Top(Side side, size_t depth) const;
    // The best price of the side; false when the side is empty.
    bool Best(Side side, int64_t* price) const;
    // Orders and volume resting on the side.
    int64_t Orders(Side side) const { return side == kBuy ? m_bid_orders : m_ask_orders; }
    int64_t Volume(Side side) const { return side == kBuy ? m_bid_volume : m_ask_volume; }
    // Volume of the side at prices that an order of the other side priced
    // `limit` would take, counted until `enough`.
    int64_t CrossingVolume(Side resting, int64_t limit, int64_t enough) const;

    void Add(const RestingOrder& o);
    // Takes the order out; false when the book does not hold it.
    bool Remove(int64_t id, RestingOrder* out = nullptr);
    const RestingOrder* Find(int64_t id) const;
    // The order first in time at the best price of the side (null: none).
    const RestingOrder* Front(Side side) const;
    // Lowers the front order of the side by `amount` (at most its rest),
    // removing it when nothing rests; returns its state after.
    RestingOrder TakeFront(Side side, int32_t amount);
    size_t Size() const { return m_where.size(); }

  private:
    struct Level {
        std::list<RestingOrder> queue;
        int64_t volume = 0;
    };
    using Levels = std::map<int64_t, Level>;
    struct Where {
        Side side;
        int64_t price;
        std::list<RestingOrder>::iterator at;
    };
    Levels& SideOf(Side s) { return s == kBuy ? m_bids : m_asks; }
    const Levels& SideOf(Side s) const { return s == kBuy ? m_bids : m_asks; }
    void Count(Side s, int64_t orders, int64_t volume);

    Levels m_bids, m_asks;
    std::unordered_map<int64_t, Where> m_where;
    int64_t m_bid_orders = 0, m_ask_orders = 0, m_bid_volume = 0, m_ask_volume = 0;
};

}  // namespace exchsim
