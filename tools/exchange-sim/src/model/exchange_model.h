// ExchangeModel: what the trading service's transactions do to the
// exchange's rows. Each transaction is one step: its rows go out as one
// change set per stream (one DATA per channel), or, when it is refused, no
// row changes at all.
//
// First the checks every transaction shares, the first failure answering:
// a sender without a login (1); a firm in the first field the login does
// not trade for (2; for FutChangeRFOperatorInput the settlement firm); a
// session field that is not the open day's (3; the start-up check may also
// carry 0, sent before the terminal chose the day); a transaction of a
// firm's limits, money or rules from a client login (6). Then the desk of
// the transaction decides (AccountDesk, RuleDesk, OrderDesk, SessionDesk).
//
// Orders go to the trading floor (TradingFloor), which the model owns and
// the market's bots share; each step ends with the floor's rows of the
// books, the accounts and the market (Finish).
//
// One thread: the exchange's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "floor/trading_floor.h"
#include "model/account_desk.h"
#include "model/model_context.h"
#include "model/order_desk.h"
#include "model/rule_desk.h"
#include "model/session_desk.h"

namespace exchsim {

class ExchangeModel final : public ITxExecutor {
  public:
    ExchangeModel(zvexch::ReplServer& server, RowSink& sink, ModelOptions options);

    TxResult Execute(const TxCall& call) override;
    // What falls due by itself (withdrawal orders moving on), as one step.
    // False with the reason when its rows are refused.
    bool Tick(const TxClock& now, std::string* error);
    // Ends a step of others' making (the bots'): the floor's rows, applied.
    bool Commit(const TxClock& now, std::string* error);

    TradingFloor& Floor() { return m_floor; }
    const TradingFloor& Floor() const { return m_floor; }
    const SessionDesk& Sessions() const { return m_sessions; }
    ModelContext& Context() { return m_ctx; }

  private:
    struct Route {
        std::function<TxResult(const TxCall&)> run;
        bool client_may = false;  // a client login may send it
        // A session's own transaction: a terminal whose user has no firm
        // (no clients in its reference data) sends it for the firm "****".
        bool no_firm_may = false;
    };
    // The shared checks; 0 when they pass.
    TxResult Check(const TxCall& call, const Route& route) const;

    ModelContext m_ctx;
    TradingFloor m_floor;
    AccountDesk m_accounts;
    RuleDesk m_rules;
    OrderDesk m_orders;
    SessionDesk m_sessions;
    std::map<uint32_t, Route> m_routes;
};

}  // namespace exchsim
