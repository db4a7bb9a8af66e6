// MarketRows: the market's public rows that follow the books and the
// deals, written once a step for what the step touched:
// - the aggregated books, orders_aggr of VALMO_FUT/OPTAGGR5/20/50_REPL: the
//   best 5, 20 and 50 price levels a side, each level a row that is
//   inserted when it enters the depth, updated when its volume changes and
//   deleted when it leaves (dir 1 buy, 2 sell);
// - the traded contracts, common of VALMO_FUT/OPTCOMMON_REPL: best prices,
//   the orders and volume resting a side, and after deals the last price,
//   its trend against the deal before (the first against the last
//   settlement), the day's open, low, high and average, counts, turnover
//   and open interest;
// - the market maker's obligations, fut_MM_info and opt_MM_info of
//   VALMO_MM_REPL: its best own prices and their volumes, the spread they
//   make and whether spread and volume fall short (1) of the obligation;
//   Percent() adds the share of the period they were met.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/matching_engine.h"
#include "floor/listing.h"
#include "model/model_context.h"

namespace exchsim {

// The best own price of a client on a side and the volume there; volume 0
// when the client has no order there.
struct OwnBest {
    int64_t price = 0, volume = 0;
};
using OwnBestFn = std::function<OwnBest(const std::string& client, int32_t isin_id, Side side)>;

class MarketRows {
  public:
    explicit MarketRows(ModelContext& ctx) : m_ctx(ctx) {}

    // Finds the instruments' traded-contracts rows and the obligations.
    void Read(const FloorListing& listing);
    // A deal of the instrument; the open interest after it.
    void Deal(const FloorInstrument& i, int64_t ticks, int32_t amount, int64_t open_interest,
              const TxClock& now);
    void Touch(int32_t isin_id) { m_touched.insert(isin_id); }
    void Flush(const MatchingEngine& engine, const FloorListing& listing, const OwnBestFn& own,
               const TxClock& now);
    // The obligations' percent of the period met so far.
    void Percent(const TxClock& now);
    // The last deal's price (ticks) of the instrument; its last settlement
    // when it has not traded.
    int64_t Last(const FloorInstrument& i) const;

  private:
    struct Stats {
        int64_t row = 0;
        bool traded = false;
        int64_t last = 0, previous = 0, low = 0, high = 0, open = 0;
        int32_t last_amount = 0;
        int64_t deals = 0, contracts = 0, open_interest = 0;
        ZvBCDII capital{}, turnover{};  // money, and the sum of price x amount
        ZvTIME deal_time{};
        bool dealt = false;  // a deal in this step
    };
    struct Level {
        int64_t row = 0, volume = 0;
    };
    struct Obligation {
        std::string table, client;
        int64_t row = 0;
        int32_t isin_id = 0;
        int64_t spread = 0, amount = 0;    // ticks, contracts
        int32_t start_ms = 0, end_ms = 0;  // of the day
        OwnBest sell, buy;
        bool met = false;
        int64_t met_since = 0, met_total = 0;  // TxClock ms
        int64_t percent = -1;                  // hundredths, as written
    };
    void WriteCommon(const FloorInstrument& i, Stats& s, const Book& book, const TxClock& now);
    void WriteAggr(const FloorInstrument& i, const MatchingEngine& engine);
    void WriteObligation(Obligation& o, const FloorInstrument& i, const OwnBestFn& own,
                         const TxClock& now);

    ModelContext& m_ctx;
    std::map<int32_t, Stats> m_stats;
    std::set<int32_t> m_touched;
    // (depth index, isin, side) -> price -> its row
    std::map<std::tuple<int, int32_t, int8_t>, std::map<int64_t, Level>> m_published;
    std::vector<Obligation> m_obligations;
};

}  // namespace exchsim
