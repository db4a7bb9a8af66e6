/*
 * Keeps running figures for each instrument and turns them into row edits in the model's sink.
 * Read finds the rows to edit and resets the figures. Deal then only adds to the figures and marks
 * the instrument as touched; the deal fields are written later. Flush walks the touched
 * instruments and writes price levels, the common row and obligations from the books as they stand
 * at that moment, so it belongs after the step's matching. Percent runs apart from this, on the
 * met time that WriteObligation collects.
 */
#include "floor/market_rows.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "model/decimal.h"
#include "sim/sim_clock.h"

namespace exchsim {

namespace {

// Ascending, and in the same order as the stream names in AggrStream. WriteAggr fetches kDepths[2]
// levels once and cuts the smaller depths from them, so the last entry must stay the largest.
constexpr size_t kDepths[] = {5, 20, 50};

const char* CommonStream(Market m) {
    return m == Market::kOptions ? "VALMO_OPTCOMMON_REPL" : "VALMO_FUTCOMMON_REPL";
}

// `depth` is an index into kDepths (0 to 2), not a number of levels, and it is not range checked.
const char* AggrStream(Market m, int depth) {
    static const char* const kFut[] = {"VALMO_FUTAGGR5_REPL", "VALMO_FUTAGGR20_REPL",
                                       "VALMO_FUTAGGR50_REPL"};
    static const char* const kOpt[] = {"VALMO_OPTAGGR5_REPL", "VALMO_OPTAGGR20_REPL",
                                       "VALMO_OPTAGGR50_REPL"};
    return (m == Market::kOptions ? kOpt : kFut)[depth];
}

// Saturates instead of wrapping: a total of 3,000,000,000 is written as 2,147,483,647.
int64_t Clamp32(int64_t v) {
    return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

// 10:30:15.250 gives ((10 * 60 + 30) * 60 + 15) * 1000 + 250 = 37,815,250. A whole day stays below
// 86,400,000, well inside 32 bits.
int32_t TimeOfDayMs(const ZvTIME& t) {
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

// Milliseconds since midnight of `now`'s day.
int64_t DayMs(const TxClock& now) {
    return TimeOfDayMs(now.local);
}

}  // namespace

void MarketRows::Read(const FloorListing& listing) {
    m_stats.clear();
    m_published.clear();
    m_obligations.clear();
    for (const auto& [isin_id, i] : listing.All()) {
        const TableView v = m_ctx.ref.View(CommonStream(i.market), "common");
        const zvexch::ReplRow* row =
            v.First({{"isin_id", std::to_string(isin_id)}, {"sess_id", std::to_string(i.sess_id)}});
        Stats& s = m_stats[isin_id];
        // Row 0 means that no common row was found for this session. WriteCommon then does
        // nothing, while the figures are still kept for Last.
        s.row = row ? row->id : 0;
        // Deal adds to both sums, so they have to start as real zeros of the wide decimal type.
        s.capital = s.turnover = dec::Zero(dec::kWide);
    }
    for (const char* table : {"fut_MM_info", "opt_MM_info"}) {
        const TableView v = m_ctx.ref.View(kMm, table);
        for (const zvexch::ReplRow* row : v.Rows()) {
            Obligation o;
            o.table = table;
            o.row = row->id;
            o.isin_id = static_cast<int32_t>(v.Int(*row, "isin_id"));
            o.client = v.Text(*row, "client_code");
            const FloorInstrument* i = listing.Find(o.isin_id);
            // An obligation is dropped when its instrument is not listed or its spread cannot be
            // expressed in ticks, because WriteObligation compares it with prices in ticks.
            if (i == nullptr || !TicksOf(*i, v.Decimal(*row, "mm_spread"), &o.spread)) continue;
            o.amount = v.Int(*row, "mm_amount");
            const zvexch::ReplTable* t = v.Table();
            ZvTIME start{}, end{};
            // The times are copied straight from the row image at the offsets the table gives. A
            // field that is not found leaves its time at zero; without an end, Percent skips the
            // obligation.
            for (size_t f = 0; f < t->Fields().size(); ++f) {
                const std::string& name = t->FieldName(f);
                if (name == "period_start" || name == "period_end")
                    std::memcpy(name == "period_start" ? &start : &end,
                                row->image.data() + t->Fields()[f].offset, sizeof(ZvTIME));
            }
            o.start_ms = TimeOfDayMs(start);
            o.end_ms = TimeOfDayMs(end);
            m_obligations.push_back(o);
        }
    }
}

int64_t MarketRows::Last(const FloorInstrument& i) const {
    const auto it = m_stats.find(i.isin_id);
    return it != m_stats.end() && it->second.traded ? it->second.last : i.old_kotir;
}

void MarketRows::Deal(const FloorInstrument& i, int64_t ticks, int32_t amount,
                      int64_t open_interest, const TxClock& now) {
    Stats& s = m_stats[i.isin_id];
    // Must be taken before `last` is overwritten. With a settlement of 100 and deals at 103 and
    // 101, `previous` is 100 and then 103, so the trend is 3 and then -2.
    s.previous = s.traded ? s.last : i.old_kotir;
    // The first deal seeds the range. Starting from the default 0, the minimum would stay at 0 for
    // positive prices.
    if (!s.traded) {
        s.open = s.low = s.high = ticks;
        s.traded = true;
    }
    s.last = ticks;
    s.low = std::min(s.low, ticks);
    s.high = std::max(s.high, ticks);
    s.last_amount = amount;
    ++s.deals;
    s.contracts += amount;
    s.open_interest = open_interest;
    ZvBCDII money, price;
    // The money of one contract is rounded to 2 decimals before it is multiplied: 12.344 for 3
    // contracts adds 12.34 * 3 = 37.02, not 37.03.
    dec::Round(MoneyOf(i, ticks), 2, dec::kWide, &money);
    dec::Mul(money, dec::FromInt(amount, dec::kWide), dec::kWide, &money);
    dec::Add(s.capital, money, dec::kWide, &s.capital);
    // The price weighted by amount, summed so that WriteCommon can divide it by the contracts for
    // the average.
    dec::Mul(PriceOf(i, ticks), dec::FromInt(amount, dec::kWide), dec::kWide, &price);
    dec::Add(s.turnover, price, dec::kWide, &s.turnover);
    s.deal_time = now.local;
    s.dealt = true;
    m_touched.insert(i.isin_id);
}

void MarketRows::WriteCommon(const FloorInstrument& i, Stats& s, const Book& book,
                             const TxClock& now) {
    if (s.row == 0) return;
    RowImage& r = m_ctx.sink.Edit(CommonStream(i.market), "common", s.row);
    // Best() fills `best` only as a side result; a side without a price is written as 0.
    int64_t best = 0;
    r.SetDecimal("best_sell", PriceOf(i, book.Best(kSell, &best) ? best : 0));
    r.SetDecimal("best_buy", PriceOf(i, book.Best(kBuy, &best) ? best : 0));
    r.SetInt("orders_sell_qty", Clamp32(book.Orders(kSell)));
    r.SetInt("orders_sell_amount", Clamp32(book.Volume(kSell)));
    r.SetInt("orders_buy_qty", Clamp32(book.Orders(kBuy)));
    r.SetInt("orders_buy_amount", Clamp32(book.Volume(kBuy)));
    r.SetTime("mod_time", now.local);
    // When only the book changed, the deal fields keep what the last deal wrote. Clearing the flag
    // makes several deals in one step give one write, with the trend of the last deal.
    if (!s.dealt) return;
    s.dealt = false;
    r.SetDecimal("price", PriceOf(i, s.last));
    r.SetDecimal("trend", PriceOf(i, s.last - s.previous));
    r.SetInt("amount", s.last_amount);
    r.SetTime("deal_time", s.deal_time);
    r.SetDecimal("min_price", PriceOf(i, s.low));
    r.SetDecimal("max_price", PriceOf(i, s.high));
    r.SetDecimal("open_price", PriceOf(i, s.open));
    ZvBCDII average, count = dec::FromInt(s.contracts, dec::kWide);
    // The result's type is set before the division. Two contracts at 100 and one at 103 give 303 /
    // 3 = 101.
    ZvBCDIIInit(&average, dec::kPrice);
    ZvBCDIIDivEx(&average, &s.turnover, &count, ZV_BCD_ROUND_HALF_UP);
    r.SetDecimal("avr_price", average);
    r.SetInt("deal_count", Clamp32(s.deals));
    r.SetInt("contr_count", Clamp32(s.contracts));
    ZvBCDII capital;
    // Adding zero converts the wide sum to the money type. If that fails, the field is left
    // unchanged.
    if (dec::Add(s.capital, dec::Zero(dec::kMoney), dec::kMoney, &capital))
        r.SetDecimal("capital", capital);
    r.SetInt("pos", Clamp32(s.open_interest));
}

// Compares the levels each depth should show with those in m_published and sends only the
// difference. If buy levels 105 to 101 fill the depth of 5 and 106 appears, that stream removes
// 101 and adds 106, while a depth of 20 with room left only adds 106.
void MarketRows::WriteAggr(const FloorInstrument& i, const MatchingEngine& engine) {
    for (const Side side : {kBuy, kSell}) {
        const std::vector<LevelView> top = engine.Top(i.isin_id, side, kDepths[2]);
        for (int d = 0; d < 3; ++d) {
            const char* stream = AggrStream(i.market, d);
            auto& shown = m_published[{d, i.isin_id, side}];
            std::map<int64_t, int64_t> want;
            for (size_t k = 0; k < top.size() && k < kDepths[d]; ++k)
                want[top[k].price] = top[k].volume;
            for (auto it = shown.begin(); it != shown.end();) {
                if (want.count(it->first)) {
                    ++it;
                    continue;
                }
                m_ctx.sink.Remove(stream, "orders_aggr", it->second.row);
                it = shown.erase(it);
            }
            for (const auto& [price, volume] : want) {
                auto it = shown.find(price);
                // A level whose volume is unchanged produces no row edit.
                if (it != shown.end() && it->second.volume == volume) continue;
                const bool added = it == shown.end();
                if (added) it = shown.emplace(price, Level{}).first;
                // Add receives the address of the level's row number. Map nodes do not move, so
                // the address holds while other levels come and go, until this one is erased.
                RowImage& r = added ? m_ctx.sink.Add(stream, "orders_aggr", &it->second.row)
                                    : m_ctx.sink.Update(stream, "orders_aggr", it->second.row);
                it->second.volume = volume;
                r.SetInt("isin_id", i.isin_id);
                r.SetDecimal("price", PriceOf(i, price));
                r.SetInt("volume", volume);
                r.SetInt("dir", side);
                r.SetInt("sess_id", i.sess_id);
            }
        }
    }
}

void MarketRows::WriteObligation(Obligation& o, const FloorInstrument& i, const OwnBestFn& own,
                                 const TxClock& now) {
    const OwnBest sell = own(o.client, o.isin_id, kSell), buy = own(o.client, o.isin_id, kBuy);
    // Nothing to write when both best prices and volumes are the same. A percent of -1 marks a row
    // not yet written, so the first call goes through even with no orders.
    if (sell.price == o.sell.price && sell.volume == o.sell.volume && buy.price == o.buy.price &&
        buy.volume == o.buy.volume && o.percent >= 0)
        return;
    o.sell = sell;
    o.buy = buy;
    // With one side missing the spread is written as 0, yet both signs are set. For an obligation
    // of spread 5 and amount 10, a sell at 105 for 12 and a buy at 101 for 9 give spread 4 and
    // sign 0, but amount sign 1, so it is not met.
    const bool both = sell.volume > 0 && buy.volume > 0;
    const int64_t spread = both ? sell.price - buy.price : 0;
    const bool no_spread = !both || spread > o.spread;
    const bool no_amount = !both || sell.volume < o.amount || buy.volume < o.amount;
    const bool met = !no_spread && !no_amount;
    // Time is added only when a met stretch ends. A stretch still running is in met_since alone,
    // and Percent adds it for itself.
    if (met != o.met) {
        if (o.met) o.met_total += now.ms - o.met_since;
        o.met = met;
        o.met_since = now.ms;
    }
    if (o.percent < 0) o.percent = 0;  // the row is ours from now on
    RowImage& r = m_ctx.sink.Edit(kMm, o.table, o.row);
    r.SetDecimal("spread", PriceOf(i, spread));
    r.SetDecimal("price_edge_sell", PriceOf(i, sell.volume ? sell.price : 0));
    r.SetInt("amount_sells", Clamp32(sell.volume));
    r.SetDecimal("price_edge_buy", PriceOf(i, buy.volume ? buy.price : 0));
    r.SetInt("amount_buys", Clamp32(buy.volume));
    r.SetInt("spread_sign", no_spread ? 1 : 0);
    r.SetInt("amount_sign", no_amount ? 1 : 0);
}

void MarketRows::Flush(const MatchingEngine& engine, const FloorListing& listing,
                       const OwnBestFn& own, const TxClock& now) {
    for (const int32_t isin_id : m_touched) {
        const FloorInstrument* i = listing.Find(isin_id);
        const Book* book = engine.BookOf(isin_id);
        // Without a listed instrument or a book there is nothing to write, and the mark is still
        // dropped below.
        if (i == nullptr || book == nullptr) continue;
        WriteAggr(*i, engine);
        WriteCommon(*i, m_stats[isin_id], *book, now);
        for (Obligation& o : m_obligations)
            if (o.isin_id == isin_id) WriteObligation(o, *i, own, now);
    }
    m_touched.clear();
}

void MarketRows::Percent(const TxClock& now) {
    const int64_t day = DayMs(now);
    for (Obligation& o : m_obligations) {
        // The period so far, ending at now or at the period's end, whichever is earlier. Zero or
        // less means it has not begun.
        const int64_t elapsed = std::min<int64_t>(day, o.end_ms) - o.start_ms;
        if (elapsed <= 0) continue;
        const int64_t met = o.met_total + (o.met ? now.ms - o.met_since : 0);
        // In hundredths of a percent: 3 hours met out of 4 elapsed is 10,800,000 * 10000 /
        // 14,400,000 = 7500, written as 75.00. Met time is not cut to the period, so the ratio is
        // clamped to 10000.
        const int64_t percent = std::clamp<int64_t>(met * 10000 / elapsed, 0, 10000);
        if (percent == o.percent) continue;
        o.percent = percent;
        m_ctx.sink.Edit(kMm, o.table, o.row)
            .SetDecimal("percent_time", dec::FromScaled(percent, 2, ZV_BCD_TYPE(6, 2)));
    }
}

}  // namespace exchsim
