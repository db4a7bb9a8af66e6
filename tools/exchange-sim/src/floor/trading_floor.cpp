/*
 * Takes orders through checks, matching and bookkeeping. Enter submits an order to the engine and
 * plays the returned trades one by one through OnTrade, then stores what rests; Cancel undoes
 * that. The resting orders, the own levels and the own count mirror the engine's book, so they
 * have to change together with it. Order rows are made during these calls, while the market is
 * only marked as touched, and Finish writes the remaining rows once the step's orders are done.
 */
#include "floor/trading_floor.h"

namespace exchsim {

TradingFloor::TradingFloor(ModelContext& ctx) : m_ctx(ctx), m_accounts(ctx), m_market(ctx) {
    Read();
}

// The listing is read first because both the engine's instruments and the market rows are built
// from it.
void TradingFloor::Read() {
    const OpenDay day = m_ctx.ref.Day();
    m_listing.Read(m_ctx.server, day.fut, day.opt);
    for (const auto& [isin_id, i] : m_listing.All())
        m_engine.AddInstrument(
            {i.isin_id, i.limited, i.limit_down, i.limit_up, i.spread, i.leg_first, i.leg_second});
    m_market.Read(m_listing);
}

const std::string& TradingFloor::Vqn(const std::string& firm) {
    auto it = m_vqn.find(firm);
    // An empty answer is cached too, so each firm is looked up once. The returned reference stays
    // valid as the map grows.
    if (it == m_vqn.end()) it = m_vqn.emplace(firm, m_ctx.ref.VqnOf(firm)).first;
    return it->second;
}

const FloorOrder* TradingFloor::Order(int64_t id) const {
    const auto it = m_orders.find(id);
    return it == m_orders.end() ? nullptr : &it->second;
}

int64_t TradingFloor::Last(int32_t isin_id) const {
    const FloorInstrument* i = m_listing.Find(isin_id);
    return i ? m_market.Last(*i) : 0;
}

OwnBest TradingFloor::BestOwn(const std::string& client, int32_t isin_id, Side side) const {
    const auto it = m_own_levels.find({client, isin_id, side});
    if (it == m_own_levels.end() || it->second.empty()) return {};
    const auto& levels = it->second;
    // Levels are sorted by price, so the best buy is the last one and the best sell the first.
    const auto best = side == kBuy ? std::prev(levels.end()) : levels.begin();
    return {best->first, best->second};
}

// Applies a change of resting volume: positive when an order comes to rest, negative on a match or
// cancel. The instrument must be listed, as it is dereferenced unchecked.
void TradingFloor::Rested(FloorOrder& o, int64_t delta) {
    const FloorInstrument& i = *m_listing.Find(o.isin_id);
    m_accounts.Resting(o.client, o.own, i, o.side, delta);
    if (!o.own || (o.status & kOffSystem)) return;
    auto& levels = m_own_levels[{o.client, o.isin_id, o.side}];
    // Emptied levels are erased so that BestOwn cannot return a price with no volume. Orders of 5
    // and 3 at one price make 8; cancelling the 5 leaves 3, and matching the 3 removes the level.
    if ((levels[o.ticks] += delta) == 0) levels.erase(o.ticks);
}

TradingFloor::Result TradingFloor::Enter(FloorOrder o, const TxClock& now) {
    Result r;
    const FloorInstrument* i = m_listing.Find(o.isin_id);
    if (i == nullptr || o.amount <= 0) {
        r.code = code::kBadInput;
        r.reason = "no such instrument of the day: " + std::to_string(o.isin_id);
        return r;
    }
    const bool off_system = (o.status & kOffSystem) != 0;
    // Spreads, instruments without limits and orders that asked for no check pass here. Both
    // limits are themselves allowed prices.
    if (!i->spread && i->limited && o.check_limits &&
        (o.ticks < i->limit_down || o.ticks > i->limit_up)) {
        r.code = code::kPriceLimit;
        r.reason = "the price lies outside the limits";
        return r;
    }
    if (m_orders.size() >= kMaxResting) {
        r.code = code::kFailed;
        r.reason = "too many resting orders";
        return r;
    }
    if (o.own && !m_accounts.WithinLimit(o.client, o.isin_id, o.side, o.amount)) {
        r.code = code::kClientLimit;
        r.reason = o.client + " could hold more than " + std::to_string(Accounts::kMaxPosition) +
                   " contracts";
        return r;
    }
    o.id = m_next_id++;
    o.rest = o.amount;
    o.book_row = 0;
    EngineOrder e;
    e.id = o.id;
    e.isin_id = o.isin_id;
    e.side = o.side;
    e.price = o.ticks;
    e.first = o.first;
    e.amount = o.amount;
    e.kind = o.kind;
    e.check_limits = o.check_limits;
    e.off_system = off_system;
    e.firm = o.firm;
    e.to_firm = o.to_firm;
    const Outcome out = m_engine.Submit(e);
    if (out.code != EngineCode::kOk) {
        r.code = code::kFailed;
        r.reason = "the engine refused the order";
        return r;
    }
    // Logged before the trades, so the log reads added, matched, then deleted for a killed
    // remainder.
    if (o.own) LogRows(o, 1, o.amount, o.amount, now);
    for (const exchsim::Trade& t : out.trades) {
        // Set before OnTrade, whose log row shows what is left after this trade: an order for 10
        // that meets 4 and 3 logs rests of 6 and 3.
        o.rest = t.taker_rest;
        OnTrade(t, o, now);
    }
    o.rest = out.rest;
    if (out.killed && o.own) LogRows(o, 0, out.rest, 0, now);
    // An off-system order that merely waits does not mark the market.
    if (!off_system || !out.trades.empty()) m_market.Touch(o.isin_id);
    r.id = o.id;
    r.rest = out.rested ? out.rest : 0;
    if (!out.rested) return r;
    // The order joins m_orders only after its trades, so OnTrade adjusts resting volume for the
    // maker alone. From here `o` is moved from; use `kept`.
    FloorOrder& kept = m_orders.emplace(o.id, std::move(o)).first->second;
    Rested(kept, kept.rest);
    if (kept.own) {
        ++m_own_resting;
        BookRow(kept);
        // Called last, when the order is fully booked and can be found by its id.
        if (off_system && m_off_system_listener) m_off_system_listener(kept, now);
    }
    return r;
}

void TradingFloor::OnTrade(const exchsim::Trade& t, FloorOrder& taker, const TxClock& now) {
    const auto it = m_orders.find(t.maker);
    if (it == m_orders.end()) return;  // the engine and the floor hold the same orders
    FloorOrder& maker = it->second;
    const FloorInstrument& i = *m_listing.Find(taker.isin_id);
    Rested(maker, -t.amount);
    maker.rest = t.maker_rest;
    const Side2 sides = t.taker_side == kBuy ? Side2{&taker, &maker} : Side2{&maker, &taker};
    int64_t deal = 0;
    if (t.spread) {
        deal = m_next_deal;  // the first leg's
        SpreadRows(i, sides, t, now);
    } else {
        deal = DealRows(i, sides, t.price, t.amount, t.off_system, now);
    }
    const ZvBCDII price = PriceOf(i, t.price);
    for (FloorOrder* o : {&maker, &taker})
        if (o->own) LogRows(*o, 2, t.amount, o->rest, now, &price, deal);
    m_market.Touch(i.isin_id);
    // With a rest of 0 this removes the orderbook row, so it has to follow the update of
    // maker.rest.
    if (maker.own && maker.book_row != 0) BookRow(maker);
    if (maker.rest > 0) return;
    if (maker.own) --m_own_resting;
    // Ends the life of `maker` and of the pointer to it in `sides`, so nothing may use them
    // afterwards.
    m_orders.erase(it);
}

int32_t TradingFloor::Cancel(int64_t id, const TxClock& now) {
    const auto it = m_orders.find(id);
    if (it == m_orders.end()) return -1;
    FloorOrder& o = it->second;
    m_engine.Cancel(id);
    // Copied because o.rest is zeroed below, which makes BookRow remove the row, and because the
    // order is gone by the time of the return.
    const int32_t rest = o.rest;
    Rested(o, -rest);
    if (o.own) {
        LogRows(o, 0, rest, 0, now);
        o.rest = 0;
        BookRow(o);
        --m_own_resting;
    }
    if (!(o.status & kOffSystem)) m_market.Touch(o.isin_id);
    m_orders.erase(it);
    return rest;
}

void TradingFloor::Finish(const TxClock& now) {
    m_accounts.Flush(m_listing, now);
    m_market.Flush(
        m_engine, m_listing,
        [this](const std::string& client, int32_t isin_id, Side side) {
            return BestOwn(client, isin_id, side);
        },
        now);
    // Counts the log rows still pending in the sink, so it must run after the step's orders and
    // before the sink is applied.
    InfoRows(now);
}

void TradingFloor::Percent(const TxClock& now) {
    m_market.Percent(now);
}

}  // namespace exchsim
