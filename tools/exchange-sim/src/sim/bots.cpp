// The bots: fair values, ladders, cancels, crossings and the off-system
// orders they take.
#include <algorithm>
#include <cmath>
#include <set>

#include "market/black76.h"
#include "sim/market_sim.h"
#include "sim/sim_clock.h"

namespace exchsim {

namespace {

constexpr int64_t kLevels = 10;
// A future's fair value keeps this many ticks from its limits, so that its
// ladder, and the spread's legs, stay inside them.
constexpr int64_t kMargin = kLevels + 2;

// Calendar time over a 365-day year: 73 days give 0.2. The result is negative once `to` has
// passed.
double YearsTo(const ZvTIME& from, const ZvTIME& to) {
    return static_cast<double>(CalendarMs(to) - CalendarMs(from)) / (365.0 * 86400000);
}

}  // namespace

const FloorInstrument* MarketSim::Pick(Rng& rng) const {
    // The coin is drawn only when both lists hold something; with one kind of instrument the
    // stream spends a single draw per pick.
    const bool options = !m_options_list.empty() && (m_futures.empty() || rng.Chance(0.5));
    const std::vector<int32_t>& list = options ? m_options_list : m_futures;
    if (list.empty()) return nullptr;
    return m_floor.Listing().Find(list[rng.Below(list.size())]);
}

void MarketSim::Move(const std::string& asset) {
    const auto it = m_walks.find(asset);
    if (it == m_walks.end()) return;
    Walk& w = it->second;
    // Wide-open bounds, far enough from the type's ends to leave room for sums. Each limited
    // future narrows them, and the tightest pair holds for the whole asset.
    int64_t low = INT64_MIN / 4, high = INT64_MAX / 4;
    for (const int32_t id : w.futures) {
        const FloorInstrument* f = m_floor.Listing().Find(id);
        if (f == nullptr || !f->limited) continue;
        // With a settlement of 1000 and a lower limit of 900 the drift stops at -88: the fair
        // value is then 912 and the lowest ladder price 902.
        low = std::max(low, f->limit_down + kMargin - f->old_kotir);
        high = std::min(high, f->limit_up - kMargin - f->old_kotir);
    }
    // Drawn before the bounds are compared, so the walk's stream advances equally either way.
    // Bounds that cross leave no room for a drift, and std::clamp requires low <= high, hence the
    // 0.
    const int64_t step = std::llround(m_walk.Normal());
    w.drift = low > high ? 0 : std::clamp(w.drift + step, low, high);
}

// Works down to the asset's walk: a spread asks for its legs, an option for its future, and a
// future adds the shared drift to its settlement. One Move therefore shifts the whole asset at
// once.
int64_t MarketSim::Fair(const FloorInstrument& i, const TxClock& now) const {
    const FloorListing& l = m_floor.Listing();
    // Second leg minus first: legs at 1000 and 1030 give 30, and the result may be negative.
    if (i.spread) {
        const FloorInstrument* a = l.Find(i.leg_first);
        const FloorInstrument* b = l.Find(i.leg_second);
        return a && b ? Fair(*b, now) - Fair(*a, now) : i.old_kotir;
    }
    if (i.market == Market::kFutures) {
        const auto w = m_walks.find(i.code_vcb);
        return i.old_kotir + (w == m_walks.end() ? 0 : w->second.drift);
    }
    const FloorInstrument* future = l.Find(i.future);
    const auto v = m_volat.find(i.isin_id);
    if (future == nullptr || v == m_volat.end() || i.strike <= 0) return i.old_kotir;
    // Ticks become price steps through the future's own step, and the option's value returns to
    // ticks through the option's. A fair value of 250 ticks at step 10 enters the formula as 2500.
    const int64_t forward = Fair(*future, now) * future->step;
    return Black76Steps(forward, i.strike, v->second, YearsTo(now.local, i.expiry), i.put, i.step) /
           i.step;
}

int64_t MarketSim::BotOrder(const FloorInstrument& i, Side side, int64_t ticks, int32_t amount,
                            OrderKind kind, const TxClock& now, int64_t first) {
    const MarketConfig& m = m_gen.Market();
    FloorOrder o;
    o.market = i.market;
    o.isin_id = i.isin_id;
    o.sess_id = i.sess_id;
    o.side = side;
    o.kind = kind;
    o.amount = amount;
    o.ticks = ticks;
    o.price = PriceOf(i, ticks);
    o.second_price = PriceOf(i, 0);
    // A spread order carries two prices: `price` becomes the first leg's and `second_price` the
    // spread's own. The spread price must be copied across before `price` is overwritten.
    if (i.spread) {
        const FloorInstrument* leg = m_floor.Listing().Find(i.leg_first);
        o.multileg = true;
        o.status = TradingFloor::kMultiLeg;
        o.first = first;
        o.second_price = o.price;
        o.price = leg ? PriceOf(*leg, first) : o.price;
    }
    o.client = m.bots.code + "000";
    o.login = m.bot_login;
    o.firm = m.bots.code;
    const TradingFloor::Result r = m_floor.Enter(std::move(o), now);
    // Only what really rests enters the ladder. An order filled at once or a counter order leaves
    // nothing for Refresh or CancelOne to manage.
    if (r.code == 0 && r.rest > 0 && kind == OrderKind::kRest)
        m_ladder[i.isin_id][r.id] = {side, ticks};
    return r.id;
}

void MarketSim::Refresh(const FloorInstrument& i, const TxClock& now) {
    const int64_t fair = Fair(i, now);
    int64_t first = 0;
    if (i.spread) {
        const FloorInstrument* leg = m_floor.Listing().Find(i.leg_first);
        if (leg == nullptr) return;
        first = Fair(*leg, now);
    }
    // The prices that should be quoted. Levels already resting are struck off below, and what
    // remains is entered as new orders.
    std::set<std::pair<Side, int64_t>> want;
    for (int64_t k = 0; k < kLevels; ++k) {
        for (const Side side : {kBuy, kSell}) {
            const int64_t p = side == kBuy ? fair - 1 - k : fair + 1 + k;
            // A spread may be quoted at zero or below, so only outright prices are held to at
            // least one tick and to the limits; the ladder is shorter where levels fall outside.
            if (!i.spread && (p < 1 || (i.limited && (p < i.limit_down || p > i.limit_up))))
                continue;
            want.insert({side, p});
        }
    }
    auto& ladder = m_ladder[i.isin_id];
    for (auto it = ladder.begin(); it != ladder.end();) {
        // The level stays in `want`, so a filled order is replaced in this same pass.
        if (m_floor.Order(it->first) == nullptr) {
            it = ladder.erase(it);  // filled meanwhile
        } else if (want.erase(it->second) == 0) {
            // Cancels come before new orders so that the bots don't trade with themselves: when
            // the fair value goes from 100 to 105, old sells at 101 to 105 must leave before buys
            // up to 104 arrive. A second order at one level is cancelled too, as the first has
            // struck it off.
            m_floor.Cancel(it->first, now);
            it = ladder.erase(it);
        } else {
            ++it;
        }
    }
    // The set's order fixes which level gets which drawn amount, so a seed repeats the same
    // ladder. BotOrder adds to m_ladder here, which leaves map references valid.
    for (const auto& [side, p] : want)
        BotOrder(i, side, p, static_cast<int32_t>(m_bots.Between(1, 10)), OrderKind::kRest, now,
                 first);
}

void MarketSim::CancelOne(const FloorInstrument& i, const TxClock& now) {
    auto& ladder = m_ladder[i.isin_id];
    // Orders that are gone are dropped first, so the draw below falls on one that can still be
    // cancelled.
    for (auto it = ladder.begin(); it != ladder.end();)
        it = m_floor.Order(it->first) ? std::next(it) : ladder.erase(it);
    if (ladder.empty()) return;
    auto it = std::next(ladder.begin(), static_cast<long>(m_bots.Below(ladder.size())));
    m_floor.Cancel(it->first, now);
    ladder.erase(it);
}

void MarketSim::Cross(const FloorInstrument& i, const TxClock& now, Rng& rng) {
    const Side side = rng.Chance(0.5) ? kBuy : kSell;
    const Book* book = m_floor.Engine().BookOf(i.isin_id);
    int64_t best = 0;
    // Side and amount are both drawn before the book is looked at, so an empty book uses up the
    // same draws as a full one.
    const int32_t amount = static_cast<int32_t>(rng.Between(1, 5));
    if (book == nullptr || !book->Best(Opposite(side), &best)) return;
    int64_t first = 0;
    if (i.spread) {
        const FloorInstrument* leg = m_floor.Listing().Find(i.leg_first);
        if (leg == nullptr) return;
        first = Fair(*leg, now);
    }
    // The price is the best on the opposite side: a buy goes in at the lowest sell. A spread also
    // needs its first leg's fair price.
    BotOrder(i, side, best, amount, OrderKind::kCounter, now, first);
}

void MarketSim::BotEvent(const TxClock& now) {
    const FloorInstrument* i = Pick(m_bots);
    if (i == nullptr) return;
    const FloorInstrument* future =
        i->market == Market::kOptions ? m_floor.Listing().Find(i->future) : i;
    // The asset moves before the action, so a refresh quotes around the new value. An option moves
    // the asset of its future.
    if (future) Move(future->code_vcb);
    // Of ten equal outcomes, 0 to 3 refresh, 4 to 6 cancel and 7 to 9 cross.
    const uint64_t action = m_bots.Below(10);
    if (action < 4)
        Refresh(*i, now);
    else if (action < 7)
        CancelOne(*i, now);
    else
        Cross(*i, now, m_bots);
}

void MarketSim::Accept(int64_t order, const TxClock& now) {
    const FloorOrder* o = m_floor.Order(order);
    if (o == nullptr || !(o->status & TradingFloor::kOffSystem)) return;  // gone meanwhile
    const MarketConfig& m = m_gen.Market();
    // The copy keeps the instrument, price and amount; the lines below turn round the side and the
    // parties.
    FloorOrder mirror = *o;
    mirror.own = false;
    mirror.side = Opposite(o->side);
    mirror.client = m.bots.code + "000";
    mirror.login = m.bot_login;
    mirror.comment.clear();
    mirror.firm = m.bots.code;
    mirror.to_firm = o->firm;
    mirror.broker_to = o->firm + "000";
    // The two references swap places, so each order's "from" is the other's "to".
    mirror.broker_to_vqn = o->broker_from_vqn;
    mirror.broker_from_vqn = o->broker_to_vqn;
    m_floor.Enter(std::move(mirror), now);
}

}  // namespace exchsim
