// AccountDesk: the money and limit transactions. Client and firm limits
// live in the part rows (VALMO_PART_REPL), spot sell limits in
// client_params and broker_params (VALMO_INFO_REPL), withdrawal orders in
// money_transfers (VALMO_FUTINFO_REPL), which the clearing centre accepts
// two seconds after they are made and carries out two seconds later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/model_context.h"

namespace exchsim {

class AccountDesk {
  public:
    explicit AccountDesk(ModelContext& ctx) : m_ctx(ctx) {}

    TxResult ClientMoney(const TxCall& c);    // FutChangeClientMoney
    TxResult ClientVcb(const TxCall& c);      // FutChangeClientVcb
    TxResult FirmMoney(const TxCall& c);      // FutChangeBFMoney
    TxResult BrokerVcb(const TxCall& c);      // FutChangeBrokerVCB
    TxResult FirmSpotLimit(const TxCall& c);  // FutChangeMoney
    TxResult MoveMoney(const TxCall& c);      // FutExchangeBFMoney
    TxResult ReturnMoney(const TxCall& c);    // FutReturnMoney
    // The withdrawal orders whose next state has come, into the sink.
    void Tick(const TxClock& now);

  private:
    // What a transaction changes in a part row; fields left empty keep.
    struct PartChange {
        std::optional<ZvBCDII> money, pledge, liquidity, coeff_go, spot_buy;
        std::optional<int64_t> auto_limit, auto_spot, no_fut_discount, clearings;
        bool limits_set = false;
        bool check_free = false;  // free money must not fall below zero
    };
    TxResult ChangePart(const std::string& code, const PartChange& p);
    // Sets or deletes a spot sell limit row of `table` keyed by `key_field`.
    TxResult SpotSell(const std::string& table, const std::string& key_field,
                      const std::string& key, const std::string& asset, int64_t action,
                      const std::string& limit);

    struct Due {
        int64_t row = 0;
        int64_t at_ms = 0;
        int32_t from = 0, to = 0;  // the state it leaves and the one it takes
    };

    ModelContext& m_ctx;
    std::vector<Due> m_due;
    int32_t m_next_transfer = 0;  // 0: not read from the table yet
};

}  // namespace exchsim
