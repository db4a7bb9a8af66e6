/*
 * Loads the day's futures and options into one map and converts between decimal prices and whole
 * ticks. Prices pass through integers scaled by 100,000, so tick arithmetic involves no floating
 * point. Read fills the step and the other fields first; PriceOf, MoneyOf and TicksOf then work
 * from a FloorInstrument alone.
 */
#include "floor/listing.h"

#include "model/decimal.h"

namespace exchsim {

namespace {

// A decimal at 5 decimals as an integer; 0 for one that does not fit.
int64_t Scaled5(const ZvBCDII& v) {
    int64_t out = 0;
    const uint32_t status = ZvBCDII2Int64(&out, &v, 5);
    // The zero and negative flags describe valid values, so they are masked out; any other flag
    // means the conversion failed. 12.5 becomes 1250000.
    return (status & ~(ZV_BCD_ZERO | ZV_BCD_NEGATIVE)) == 0 ? out : 0;
}

// Integer division drops a remainder toward zero, so 12 over a step of 5 gives 2. A step that is
// not positive gives 0 instead of dividing.
int64_t Ticks(int64_t scaled, int64_t step) {
    return step > 0 ? scaled / step : 0;
}

}  // namespace

// Clearing the map ends the life of the instruments from the previous read, so pointers obtained
// from Find must not be kept across this call.
void FloorListing::Read(const zvexch::ReplServer& server, int32_t fut, int32_t opt) {
    m_all.clear();
    for (const Market market : {Market::kFutures, Market::kOptions}) {
        const bool futures = market == Market::kFutures;
        const TableView v(server, futures ? kFutInfo : kOptInfo,
                          futures ? "fut_sess_contents" : "opt_sess_contents");
        const std::string sess = std::to_string(futures ? fut : opt);
        for (const zvexch::ReplRow* row : v.All({{"sess_id", sess}})) {
            FloorInstrument i;
            i.market = market;
            i.isin_id = static_cast<int32_t>(v.Int(*row, "isin_id"));
            i.sess_id = futures ? fut : opt;
            i.isin = v.Text(*row, "isin");
            i.code_vcb = v.Text(*row, "code_vcb");
            i.step = Scaled5(v.Decimal(*row, "min_step"));
            if (i.step <= 0) continue;  // no price could be a whole number of its steps
            i.step_price = v.Decimal(*row, "step_price");
            i.limited = v.Int(*row, "is_limited") != 0;
            i.old_kotir = Ticks(Scaled5(v.Decimal(*row, "old_kotir")), i.step);
            // Limits are widths around the base price (a future's last
            // settlement price, an option's theoretical price).
            const int64_t base =
                Ticks(Scaled5(v.Decimal(*row, futures ? "last_cl_quote" : "old_kotir")), i.step);
            // With a step of 0.5 (stored as 50000), a base of 100 is 200 ticks and widths of 5 are
            // 10 ticks each, which makes the limits 190 and 210.
            i.limit_up = base + Ticks(Scaled5(v.Decimal(*row, "limit_up")), i.step);
            i.limit_down = base - Ticks(Scaled5(v.Decimal(*row, "limit_down")), i.step);
            i.exch_pay = v.Decimal(*row, "exch_pay");
            i.signs = static_cast<int32_t>(v.Int(*row, "signs"));
            if (futures) {
                i.spread = v.Int(*row, "is_spread") != 0;
                if (i.spread) {
                    i.leg_first = static_cast<int32_t>(v.Int(*row, "isin_id_rd"));
                    i.leg_second = static_cast<int32_t>(v.Int(*row, "isin_id_rb"));
                }
                i.buy_deposit = v.Decimal(*row, "buy_deposit");
                i.sell_deposit = v.Decimal(*row, "sell_deposit");
                i.expiry = v.Time(*row, "d_exp");
            } else {
                i.future = static_cast<int32_t>(v.Int(*row, "fut_isin_id"));
                i.put = v.Int(*row, "put") != 0;
                i.strike = Scaled5(v.Decimal(*row, "strike"));
                i.buy_deposit = v.Decimal(*row, "bgo_buy");
                i.sell_deposit = v.Decimal(*row, "bgo_nc");
                i.expiry = v.Time(*row, "d_exec_end");
            }
            // Futures and options share this map, keyed by isin_id alone.
            m_all[i.isin_id] = i;
        }
    }
}

const FloorInstrument* FloorListing::Find(int32_t isin_id) const {
    const auto it = m_all.find(isin_id);
    return it == m_all.end() ? nullptr : &it->second;
}

// The inverse of TicksOf: 201 ticks at a stored step of 50000 make 10050000, which is 100.50000.
ZvBCDII PriceOf(const FloorInstrument& i, int64_t ticks) {
    ZvBCDII v;
    ZvBCDIIInit(&v, dec::kPrice);
    ZvBCDIIGetFromInt64(&v, ticks * i.step, 5);
    return v;
}

// Left unrounded; Accounts::ContractMoney does the rounding to two decimals.
ZvBCDII MoneyOf(const FloorInstrument& i, int64_t ticks) {
    ZvBCDII v;
    dec::Mul(i.step_price, dec::FromInt(ticks, dec::kWide), dec::kWide, &v);
    return v;
}

// With a step of 0.5, a price of 100.5 gives 201 ticks, while 100.25 leaves a remainder and is
// refused. Negative prices convert as well, which spreads need. On failure *ticks is left as it
// was.
bool TicksOf(const FloorInstrument& i, const ZvBCDII& price, int64_t* ticks) {
    int64_t scaled = 0;
    const uint32_t status = ZvBCDII2Int64(&scaled, &price, 5);
    // The step is tested before the remainder is taken, which keeps a zero step from causing a
    // division by zero.
    if ((status & ~(ZV_BCD_ZERO | ZV_BCD_NEGATIVE)) != 0 || i.step <= 0 || scaled % i.step != 0)
        return false;
    *ticks = scaled / i.step;
    return true;
}

}  // namespace exchsim
