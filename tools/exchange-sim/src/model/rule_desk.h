// RuleDesk: prohibitions, the operator flags, the options exercise rules
// and orders, and the market maker's central strike. Prohibitions live in
// prohibition (VALMO_FUTINFO_REPL), the firms' flags in diler and RF, the
// exercise rules in opt_exprule and the exercise orders in opt_exp_orders
// (VALMO_OPTINFO_REPL), the market maker's obligations in opt_MM_info
// (VALMO_MM_REPL).
#pragma once

#include <cstdint>

#include "model/model_context.h"

namespace exchsim {

// The groups a prohibition row covers.
inline constexpr int64_t kFuturesGroup = 0x60000000, kOptionsGroup = 0x80000000;

class RuleDesk {
  public:
    explicit RuleDesk(ModelContext& ctx) : m_ctx(ctx) {}

    TxResult ClientProhibit(const TxCall& c);     // Fut/OptChangeClientProhibit
    TxResult TradeModeProhibit(const TxCall& c);  // FutChangeBFTradeModeProhibition
    TxResult RfOperator(const TxCall& c);         // FutChangeRFOperatorInput
    TxResult FirmOperator(const TxCall& c);       // FutChangeBFOperatorInput
    TxResult ExpRules(const TxCall& c);           // OptChangeExpRules
    TxResult ExpOrder(const TxCall& c);           // OptChangeExpiration
    TxResult RecalcStrike(const TxCall& c);       // OptRecalcCS

  private:
    // Sets or clears `bit` of the firm's diler signs.
    TxResult FirmSign(const std::string& firm, int64_t bit, bool on);

    ModelContext& m_ctx;
    int64_t m_next_exp_order = 0;  // 0: not read from the table yet
};

}  // namespace exchsim
