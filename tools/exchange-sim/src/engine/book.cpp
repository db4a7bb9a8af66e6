/*
 * Keeps the orders of one instrument in price levels and answers questions about depth, best price
 * and volume. Each order sits in its level's queue, and an index by id holds its side, price and
 * list iterator. The level volumes and the side totals are kept up to date by each change, so Add,
 * Remove and TakeFront must alter queue, index and counts together.
 */
#include "engine/book.h"

#include <algorithm>

namespace exchsim {

namespace {

// Walks a side from its best price.
template <typename Levels, typename Fn>
void FromBest(const Levels& levels, Side side, Fn&& fn) {
    if (side == kBuy) {
        for (auto it = levels.rbegin(); it != levels.rend(); ++it)
            if (!fn(it->first, it->second)) return;
    } else {
        for (auto it = levels.begin(); it != levels.end(); ++it)
            if (!fn(it->first, it->second)) return;
    }
}

}  // namespace

std::vector<LevelView> Book::Top(Side side, size_t depth) const {
    std::vector<LevelView> out;
    FromBest(SideOf(side), side, [&](int64_t price, const Level& l) {
        if (out.size() >= depth) return false;
        out.push_back({price, l.volume, static_cast<int32_t>(l.queue.size())});
        return true;
    });
    return out;
}

bool Book::Best(Side side, int64_t* price) const {
    const Levels& levels = SideOf(side);
    if (levels.empty()) return false;
    *price = side == kBuy ? levels.rbegin()->first : levels.begin()->first;
    return true;
}

// Stops at the first level the limit does not reach, or once `enough` is met. With asks of 4 at
// 100, 7 at 101 and 5 at 102, limit 101 and enough 10 give 4, then 11: whole levels are added, so
// the result may exceed `enough`.
int64_t Book::CrossingVolume(Side resting, int64_t limit, int64_t enough) const {
    int64_t volume = 0;
    FromBest(SideOf(resting), resting, [&](int64_t price, const Level& l) {
        if (resting == kSell ? price > limit : price < limit) return false;
        volume += l.volume;
        return volume < enough;
    });
    return volume;
}

void Book::Count(Side s, int64_t orders, int64_t volume) {
    (s == kBuy ? m_bid_orders : m_ask_orders) += orders;
    (s == kBuy ? m_bid_volume : m_ask_volume) += volume;
}

void Book::Add(const RestingOrder& o) {
    Level& level = SideOf(o.side)[o.price];
    level.queue.push_back(o);
    level.volume += o.rest;
    // List iterators stay valid while other orders come and go, so the index can keep one. The id
    // must not be in the book already, or its older entry would be lost.
    m_where[o.id] = {o.side, o.price, std::prev(level.queue.end())};
    Count(o.side, 1, o.rest);
}

bool Book::Remove(int64_t id, RestingOrder* out) {
    const auto w = m_where.find(id);
    if (w == m_where.end()) return false;
    Levels& levels = SideOf(w->second.side);
    const auto level = levels.find(w->second.price);
    // A copy, because the erase below destroys the order while its side and rest are still needed.
    const RestingOrder o = *w->second.at;
    if (out) *out = o;
    level->second.volume -= o.rest;
    level->second.queue.erase(w->second.at);
    // No empty level is left behind, so the first or last key of a side is a real best price and
    // Front finds an order there.
    if (level->second.queue.empty()) levels.erase(level);
    m_where.erase(w);
    Count(o.side, -1, -o.rest);
    return true;
}

const RestingOrder* Book::Find(int64_t id) const {
    const auto w = m_where.find(id);
    return w == m_where.end() ? nullptr : &*w->second.at;
}

const RestingOrder* Book::Front(Side side) const {
    const Levels& levels = SideOf(side);
    if (levels.empty()) return nullptr;
    const Level& l = side == kBuy ? levels.rbegin()->second : levels.begin()->second;
    return &l.queue.front();
}

// The side must hold an order, since the level is taken without a check.
RestingOrder Book::TakeFront(Side side, int32_t amount) {
    Levels& levels = SideOf(side);
    const auto level = side == kBuy ? std::prev(levels.end()) : levels.begin();
    RestingOrder& o = level->second.queue.front();
    const int32_t take = std::min(amount, o.rest);
    o.rest -= take;
    level->second.volume -= take;
    Count(side, 0, -take);
    // Copied before Remove destroys the order. By then its rest is 0, so Remove lowers the order
    // count without taking the volume off twice.
    const RestingOrder after = o;
    if (o.rest == 0) Remove(o.id);
    return after;
}

}  // namespace exchsim
