/*
 * Validates incoming orders, matches them and keeps track of what stays behind. Submit runs its
 * checks before it changes any state, then either trades against the instrument's book or hands a
 * negotiated order to PairOffSystem. m_resting indexes both kinds of waiting order by id and says
 * where each one lives, so Cancel and Rest start from it. That index has to change together with
 * the books, m_waiting and m_off_system, because lookups that follow it use at() or an unchecked
 * find.
 */
#include "engine/matching_engine.h"

#include <algorithm>

namespace exchsim {

void MatchingEngine::AddInstrument(const EngineInstrument& instrument) {
    m_instruments[instrument.isin_id] = instrument;
    // Indexing creates an empty book on first use and keeps an existing one, so adding an
    // instrument again replaces its settings without dropping its resting orders.
    m_books[instrument.isin_id];
}

const EngineInstrument* MatchingEngine::Instrument(int32_t isin_id) const {
    const auto it = m_instruments.find(isin_id);
    return it == m_instruments.end() ? nullptr : &it->second;
}

// The price is always the maker's. For a spread both legs also come from the maker: with first 100
// and price 5, the legs trade at 100 and 105.
Trade MatchingEngine::MakeTrade(const EngineInstrument& i, const EngineOrder& taker,
                                const RestingOrder& maker, int32_t amount, int32_t maker_rest,
                                int32_t taker_rest) const {
    Trade t;
    t.maker = maker.id;
    t.taker = taker.id;
    t.taker_side = taker.side;
    t.price = maker.price;
    t.amount = amount;
    t.maker_rest = maker_rest;
    t.taker_rest = taker_rest;
    t.off_system = taker.off_system;
    if (i.spread) {
        t.spread = true;
        t.legs[0] = {i.leg_first, maker.first};
        t.legs[1] = {i.leg_second, maker.first + maker.price};
    }
    return t;
}

Outcome MatchingEngine::Submit(const EngineOrder& o) {
    Outcome out;
    const auto it = m_instruments.find(o.isin_id);
    if (it == m_instruments.end()) {
        out.code = EngineCode::kUnknownInstrument;
        return out;
    }
    const EngineInstrument& i = it->second;
    if (o.amount <= 0 || (o.side != kBuy && o.side != kSell)) {
        out.code = EngineCode::kBadOrder;
        return out;
    }
    // An id is taken only while its order rests; once filled or cancelled it has left m_resting
    // and is accepted again.
    if (m_resting.count(o.id) != 0) {
        out.code = EngineCode::kDuplicateId;
        return out;
    }
    // Bounds are inclusive. The check comes before the off-system branch, so negotiated orders are
    // held to the limits too.
    if (!i.spread && i.limited && o.check_limits &&
        (o.price < i.limit_down || o.price > i.limit_up)) {
        out.code = EngineCode::kOutsideLimits;
        return out;
    }
    if (o.off_system) return PairOffSystem(o);
    Book& book = m_books[o.isin_id];
    const Side other = Opposite(o.side);
    // Volume is measured before the first TakeFront, so an order that cannot be filled whole
    // leaves the book untouched.
    if (o.kind == OrderKind::kFillOrKill &&
        book.CrossingVolume(other, o.price, o.amount) < o.amount) {
        out.rest = o.amount;
        out.killed = true;
        return out;
    }
    int32_t rest = o.amount;
    // A buy of 10 against resting sells of 4 and 8 makes two trades: 4 (maker rest 0, taker rest
    // 6), then 6 (maker rest 2, taker rest 0).
    while (rest > 0) {
        const RestingOrder* front = book.Front(other);
        if (front == nullptr || (o.side == kBuy ? front->price > o.price : front->price < o.price))
            break;
        // Copied because front points into the book, which TakeFront changes; MakeTrade still
        // needs the maker's price and id afterwards.
        const RestingOrder before = *front;
        const int32_t amount = std::min(rest, before.rest);
        const RestingOrder after = book.TakeFront(other, amount);
        rest -= amount;
        if (after.rest == 0) m_resting.erase(after.id);
        out.trades.push_back(MakeTrade(i, o, before, amount, after.rest, rest));
    }
    out.rest = rest;
    if (rest == 0) return out;
    if (o.kind != OrderKind::kRest) {
        out.killed = true;
        return out;
    }
    book.Add({o.id, o.side, o.price, o.first, rest});
    // The book and the index are filled together; Cancel and Rest could not find the order by its
    // id otherwise.
    m_resting[o.id] = {o.isin_id, false};
    out.rested = true;
    return out;
}

MatchingEngine::PairKey MatchingEngine::KeyOf(const EngineOrder& o) {
    return {o.isin_id, o.side, o.price, o.first, o.amount, o.firm, o.to_firm};
}

Outcome MatchingEngine::PairOffSystem(const EngineOrder& o) {
    Outcome out;
    // The firms are swapped as well as the side: an order from AAAA to BBBB waits under (AAAA,
    // BBBB), and the answer from BBBB to AAAA looks for exactly that key.
    const PairKey wanted{o.isin_id, Opposite(o.side), o.price, o.first,
                         o.amount,  o.to_firm,        o.firm};
    const auto match = m_waiting.find(wanted);
    if (match != m_waiting.end()) {
        // The set is ordered by id, so the lowest waiting id pairs first. It cannot be empty,
        // since a key is erased along with its last id.
        const int64_t id = *match->second.begin();
        const EngineOrder& w = m_off_system.at(id);
        // The maker is built by value while w is still valid; erasing from m_off_system below ends
        // that reference. Both rests are 0 because the amount is part of the key.
        const RestingOrder maker{w.id, w.side, w.price, w.first, w.amount};
        out.trades.push_back(MakeTrade(m_instruments.at(o.isin_id), o, maker, o.amount, 0, 0));
        match->second.erase(match->second.begin());
        if (match->second.empty()) m_waiting.erase(match);
        m_resting.erase(id);
        m_off_system.erase(id);
        return out;
    }
    m_waiting[KeyOf(o)].insert(o.id);
    m_off_system[o.id] = o;
    m_resting[o.id] = {o.isin_id, true};
    out.rest = o.amount;
    out.rested = true;
    return out;
}

bool MatchingEngine::Cancel(int64_t id, RestingOrder* out) {
    const auto it = m_resting.find(id);
    if (it == m_resting.end()) return false;
    if (it->second.off_system) {
        const EngineOrder& w = m_off_system.at(id);
        if (out) *out = {w.id, w.side, w.price, w.first, w.amount};
        // The stored order is unchanged since it was queued, so KeyOf yields the key it was filed
        // under and the find needs no check.
        const auto key = m_waiting.find(KeyOf(w));
        key->second.erase(id);
        if (key->second.empty()) m_waiting.erase(key);
        m_off_system.erase(id);
    } else {
        m_books[it->second.isin_id].Remove(id, out);
    }
    // Erased last, because the branches above still read the entry through the iterator.
    m_resting.erase(it);
    return true;
}

int32_t MatchingEngine::Rest(int64_t id) const {
    const auto it = m_resting.find(id);
    if (it == m_resting.end()) return 0;
    // Off-system orders pair whole or not at all, so the rest is the full amount.
    if (it->second.off_system) return m_off_system.at(id).amount;
    const RestingOrder* o = m_books.at(it->second.isin_id).Find(id);
    return o ? o->rest : 0;
}

std::vector<LevelView> MatchingEngine::Top(int32_t isin_id, Side side, size_t depth) const {
    const auto it = m_books.find(isin_id);
    return it == m_books.end() ? std::vector<LevelView>{} : it->second.Top(side, depth);
}

const Book* MatchingEngine::BookOf(int32_t isin_id) const {
    const auto it = m_books.find(isin_id);
    return it == m_books.end() ? nullptr : &it->second;
}

}  // namespace exchsim
