// TradingFloor: the exchange's trading, as rows. It takes orders and
// cancels (from the trading service's order desk and from the market's
// bots), matches them in the MatchingEngine, and makes every row that
// follows, into the model's sink, for the caller to apply as one step:
// - the firm's own orders (orders_log actions 1 added, 2 matched, 0
//   deleted, with the multi-leg log for spreads; the orderbook's orders
//   rows; its info row's logRev, the log's head after the step);
// - each deal: deal (VALMO_DEALS_REPL, every deal, the open interest in
//   pos), user_deal where a side is the firm's (that side's code, login,
//   comment, status and fee; the other side's left empty), a spread's
//   multileg_deal and its legs' deals;
// - the accounts (Accounts) and the market's rows (MarketRows), by
//   Finish, once a step.
// Off-system orders pair in the engine and make deals with nosystem 1.
// The bots' orders (not own) make no order rows and no account rows.
//
// One thread: the exchange's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "engine/matching_engine.h"
#include "floor/accounts.h"
#include "floor/listing.h"
#include "floor/market_rows.h"
#include "model/model_context.h"

namespace exchsim {

// An order as the floor keeps it while it rests.
struct FloorOrder {
    int64_t id = 0;
    Market market = Market::kFutures;
    bool own = false;  // the firm's: its rows are published
    bool multileg = false, rate = false;
    int32_t isin_id = 0, sess_id = 0, status = 0;
    Side side = kBuy;
    OrderKind kind = OrderKind::kRest;
    bool check_limits = true;  // false: an option order that asked for no check
    int32_t amount = 0, rest = 0;
    int64_t ticks = 0, first = 0;     // the engine's price, a spread's first-leg price
    ZvBCDII price{}, second_price{};  // as its rows show them
    std::string client, login, comment, broker_to, broker_to_vqn, broker_from_vqn;
    std::string firm, to_firm;  // off-system: the sending and the addressed firm
    ZvTIME date_exp{};
    int64_t book_row = 0;  // its row of orders (own orders)
};

class TradingFloor {
  public:
    static constexpr size_t kMaxResting = 200000;
    static constexpr int32_t kOffSystem = 0x4, kRepo = 0x20000, kMultiLeg = 0x40000;

    explicit TradingFloor(ModelContext& ctx);
    // Reads the open day's instruments, traded-contracts rows and obligations.
    void Read();
    const FloorListing& Listing() const { return m_listing; }

    struct Result {
        int32_t code = 0;  // a reply code of the order entry (code::*), 0 taken
        std::string reason;
        int64_t id = 0;
        int32_t rest = 0;  // what rests of it
    };
    // An order: its fields as FloorOrder (id, rest and book_row are the
    // floor's to set). Refused without a change: an instrument not listed,
    // a price outside the limits (32), a position that could pass
    // Accounts::kMaxPosition (680), too many resting orders (5).
    Result Enter(FloorOrder order, const TxClock& now);
    // Takes a resting order out: what rested of it, or -1 when none rests.
    int32_t Cancel(int64_t id, const TxClock& now);
    // The step's rows of the accounts and the market.
    void Finish(const TxClock& now);
    // The obligations' percent of time met (a timer's).
    void Percent(const TxClock& now);
    // Told of every own off-system order that comes to wait for its
    // counterpart.
    using OffSystemListener = std::function<void(const FloorOrder&, const TxClock&)>;
    void SetOffSystemListener(OffSystemListener l) { m_off_system_listener = std::move(l); }

    const FloorOrder* Order(int64_t id) const;
    const std::map<int64_t, FloorOrder>& Resting() const { return m_orders; }
    size_t OwnResting() const { return m_own_resting; }
    const MatchingEngine& Engine() const { return m_engine; }
    const Accounts& Holdings() const { return m_accounts; }
    int64_t Last(int32_t isin_id) const;
    int64_t NextDealId() const { return m_next_deal; }

  private:
    struct Side2 {
        const FloorOrder* buy;
        const FloorOrder* sell;
    };
    void OnTrade(const exchsim::Trade& t, FloorOrder& taker, const TxClock& now);
    void Rested(FloorOrder& o, int64_t delta);
    // Order rows (order_rows.cpp).
    void LogRows(const FloorOrder& o, int32_t action, int32_t amount, int32_t rest,
                 const TxClock& now, const ZvBCDII* deal_price = nullptr, int64_t deal = 0);
    void BookRow(FloorOrder& o);
    void InfoRows(const TxClock& now);
    // Deal rows (deal_rows.cpp): one deal of an instrument between two
    // orders, and a spread's.
    int64_t DealRows(const FloorInstrument& i, const Side2& s, int64_t ticks, int32_t amount,
                     bool off_system, const TxClock& now);
    void SpreadRows(const FloorInstrument& i, const Side2& s, const exchsim::Trade& t,
                    const TxClock& now);
    OwnBest BestOwn(const std::string& client, int32_t isin_id, Side side) const;
    // A firm's VQN code (empty for none), as the diler table names it.
    const std::string& Vqn(const std::string& firm);

    ModelContext& m_ctx;
    FloorListing m_listing;
    MatchingEngine m_engine;
    Accounts m_accounts;
    MarketRows m_market;
    std::map<int64_t, FloorOrder> m_orders;  // resting
    size_t m_own_resting = 0;
    // Own resting volume by (client, instrument, side) and price.
    std::map<std::tuple<std::string, int32_t, int8_t>, std::map<int64_t, int64_t>> m_own_levels;
    std::map<std::string, std::string> m_vqn;
    OffSystemListener m_off_system_listener;
    int64_t m_next_id = 1, m_next_deal = 1;
};

}  // namespace exchsim
