// Accounts: what deals and resting orders do to the traders' accounts.
// Every account (the firm's clients, the bots' one) holds a position per
// instrument, so that the open interest counts everybody; the firm's own
// accounts also get their rows: position (VALMO_POS_REPL), the money a
// client's orders and positions block and the fees it paid (part of
// VALMO_PART_REPL), and the variation margin (fut_vm, opt_vm of
// VALMO_VM_REPL). A step's changes are gathered and written once by Flush.
//
// Money is exact: deposits and fees are decimals, a contract's money is
// ticks x step price rounded to kopecks as the terminals count it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "floor/listing.h"
#include "model/model_context.h"

namespace exchsim {

class Accounts {
  public:
    explicit Accounts(ModelContext& ctx) : m_ctx(ctx) {}

    // A client may hold at most this many contracts either way of one
    // instrument, orders that could fill counted: the rows keep positions
    // and the open interest in 32 bits.
    static constexpr int64_t kMaxPosition = 100000000;

    // Whether an order of `amount` on the side keeps the account within
    // kMaxPosition, whatever of its resting orders fills.
    bool WithinLimit(const std::string& account, int32_t isin_id, int8_t side,
                     int64_t amount) const;
    // Resting volume of the account's orders changes (it blocks money when
    // the account is own).
    void Resting(const std::string& account, bool own, const FloorInstrument& i, int8_t side,
                 int64_t delta);
    // A trade of `amount` at `ticks`: the buyer's and the seller's positions;
    // the open interest after it. Fees are charged to own accounts.
    int64_t Trade(const FloorInstrument& i, const std::string& buyer, bool buyer_own,
                  const std::string& seller, bool seller_own, int64_t ticks, int32_t amount,
                  int64_t last_ticks);
    int64_t OpenInterest(int32_t isin_id) const;
    // Writes the rows of what changed since the last Flush.
    void Flush(const FloorListing& listing, const TxClock& now);

    int64_t Position(const std::string& account, int32_t isin_id) const;

  private:
    struct Holding {
        int64_t pos = 0, buys = 0, sells = 0;
        int64_t resting_buy = 0, resting_sell = 0;
        ZvBCDII net_volume{}, cost{};  // money: bought minus sold, and the cost
        int64_t last = 0;              // ticks of the last deal the margin counts
        int64_t position_row = 0, vm_row = 0;
    };
    struct Money {
        ZvBCDII blocked{}, fee{};  // changes since the last Flush
        bool dirty = false;
    };
    Holding& Hold(const std::string& account, int32_t isin_id);
    // The money of one contract at the price, in kopecks as the terminals count.
    static ZvBCDII ContractMoney(const FloorInstrument& i, int64_t ticks);
    void Block(const std::string& client, const ZvBCDII& amount);
    static ZvBCDII Margin(const FloorInstrument& i, int64_t pos);
    void WritePart(const std::string& client, const Money& m);

    ModelContext& m_ctx;
    std::map<std::string, std::map<int32_t, Holding>> m_holdings;
    std::map<int32_t, int64_t> m_open_interest;
    std::set<std::pair<std::string, int32_t>> m_dirty;  // own holdings changed
    std::map<std::string, Money> m_money;
    std::map<std::string, int64_t> m_part_rows;  // client -> its part row
};

}  // namespace exchsim
