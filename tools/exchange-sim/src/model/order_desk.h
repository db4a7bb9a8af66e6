// OrderDesk: the order transactions. An accepted order rests in the book
// as it came (nothing is matched yet): it gets the next order number, a
// row of orders_log with action 1 and a row of orders (VALMO_FUT/OPTTRADE_REPL
// and VALMO_FUT/OPTORDERBOOK_REPL), a multi-leg order also a row of
// multileg_orders_log, and the book's info row the log's new head as
// logRev. A deletion logs action 0 with the amount taken out, removes the
// orders row and moves logRev on.
//
// Checks, the first failure answering: the client (34, or 7 for a client
// login acting for another), the values (35: instrument, kind, direction,
// amount, price as an exact multiple of the step, texts, expiry date,
// flags), the price limits (32), a prohibition of orders for the client or
// the firm (16, 22, 19, 25), the client's free money against the deposit
// unless the order skips the client limit (680), and the counterparty of
// an off-system order (40). A deletion answers 14 for an order number not
// active on the market and 8 for an order of another firm (or client).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "model/model_context.h"

namespace exchsim {

struct Order {
    int64_t id = 0;
    Market market = Market::kFutures;
    bool multileg = false;
    int64_t book_row = 0;  // its row of orders
    std::string client, login, comment, broker_to, broker_to_vqn, broker_from_vqn;
    int32_t isin_id = 0, dir = 0, amount = 0, amount_rest = 0, status = 0, sess_id = 0;
    ZvBCDII price{}, second_price{};
    bool rate = false;  // a multi-leg order's second price is a rate, not a swap price
    ZvTIME date_exp{};
};

class OrderDesk {
  public:
    static constexpr size_t kMaxActive = 200000;
    static constexpr int32_t kOffSystem = 0x4, kRepo = 0x20000, kMultiLeg = 0x40000;

    explicit OrderDesk(ModelContext& ctx) : m_ctx(ctx) {}

    TxResult AddOrder(const TxCall& c);          // FutAddOrder, OptAddOrder
    TxResult AddMultiLegOrder(const TxCall& c);  // FutAddMultiLegOrder
    TxResult DelOrder(const TxCall& c);          // FutDelOrder, OptDelOrder
    TxResult DelUserOrders(const TxCall& c);     // FutDelUserOrders, OptDelUserOrders

    const std::map<int64_t, Order>& Active() const { return m_orders; }

  private:
    // An order request as its transaction carries it.
    struct Request {
        Market market = Market::kFutures;
        bool multileg = false;
        std::string firm, client, code, price, second_price, comment, second_code, expiry;
        int32_t isin_id = 0;  // a multi-leg order names its instrument by id
        int64_t type = 0, second_type = 1, dir = 0, amount = 0;
        bool check_limits = true, skip_client_limit = false;
    };
    TxResult Place(const TxCall& c, const Request& q);
    // 0, or the code of a prohibition of orders for the client on the instrument.
    int32_t Prohibited(const Request& q, const InstrumentInfo& i, std::string* why) const;
    // The rows of an order's new state: a log row with `action` (and the
    // multi-leg log's), the book row added or removed, the info row.
    void LogRows(const Order& o, int32_t action, int32_t amount, int32_t rest, const TxClock& now);
    void BookRow(Order& o);
    void InfoRow(Market market, const TxClock& now);
    void Remove(const Order& o, const TxClock& now);

    ModelContext& m_ctx;
    std::map<int64_t, Order> m_orders;
    int64_t m_next_id = 1;
};

}  // namespace exchsim
