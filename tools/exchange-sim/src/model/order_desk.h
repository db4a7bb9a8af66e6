// OrderDesk: the order transactions. An accepted order goes to the trading
// floor (TradingFloor), which matches it and makes its rows: it gets the
// next order number, trades with what rests on the other side of its book
// at the resting prices, and what is left rests (kind 1), is cancelled
// (kind 2, counter), or the whole order is cancelled unless it fills whole
// (kind 3, fill or kill). Off-system orders (to a firm in the second code)
// wait for their counterpart. A deletion takes the rest out (action 0 with
// the amount taken out).
//
// Checks, the first failure answering: the client (34, or 7 for a client
// login acting for another), the values (35: instrument, kind, direction,
// amount, price as an exact multiple of the step, a multi-leg order's
// second price likewise, texts, expiry date, flags), the price limits (32;
// a multi-leg order's first price against its first leg's limits, and that
// price plus the spread against the second leg's), a prohibition of orders
// for the client or the firm (16, 22, 19, 25), the client's free money
// against the deposit unless the order skips the client limit (680), the
// counterparty of an off-system order (40), a position the client could
// not hold (680). A deletion answers 14 for an order number not resting on
// the market and 8 for an order of another firm (or client).
#pragma once

#include <cstdint>
#include <string>

#include "floor/trading_floor.h"
#include "model/model_context.h"

namespace exchsim {

class OrderDesk {
  public:
    OrderDesk(ModelContext& ctx, TradingFloor& floor) : m_ctx(ctx), m_floor(floor) {}

    TxResult AddOrder(const TxCall& c);          // FutAddOrder, OptAddOrder
    TxResult AddMultiLegOrder(const TxCall& c);  // FutAddMultiLegOrder
    TxResult DelOrder(const TxCall& c);          // FutDelOrder, OptDelOrder
    TxResult DelUserOrders(const TxCall& c);     // FutDelUserOrders, OptDelUserOrders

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
    // 0, or 32 when the order's prices leave the limits that bind them.
    int32_t OutsideLimits(const Request& q, const InstrumentInfo& i, const FloorOrder& o,
                          std::string* why) const;

    ModelContext& m_ctx;
    TradingFloor& m_floor;
};

}  // namespace exchsim
