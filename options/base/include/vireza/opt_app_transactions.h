// The options terminal's transaction wrappers: the futures terminal's
// wrappers (base/trade_transactions.h), whose pattern they share, plus the
// options order cancel and the four changes of the options exercise rules
// and settlement prices, each with its header:
//
//   ExecOptDelOrder      OptDelOrder        5110 "Заявка НЕ удалена"
//   OptSetExpRule        OptChangeExpRules  8290, action 3
//   OptDeleteExpRule     OptChangeExpRules  8291, action 4
//   OptSetExpPrice       OptChangeExpRules  8292, action 5
//   OptDeleteExpPrice    OptChangeExpRules  8293, action 6
//
// Each sends the user's firm code first and waits through the wait
// callback. Without the "transaction" connection each writes its
// not-created line and answers false. GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/trade_transactions.h"

namespace vireza {

inline constexpr uint32_t kOptOrderNotDeletedHeader = 5110;

class COptTradeTransactions : public CTradeTransactions {
  public:
    using CTradeTransactions::CTradeTransactions;

    // `cancelled` gets the amount the reply reports cancelled (untouched
    // when the cancel failed).
    bool ExecOptDelOrder(int64_t order_id, int32_t& cancelled);
    // `deny_out_of_money` 1 denies the exercise of out-of-the-money
    // options, 0 allows it; `status` 2 enabled, 0 disabled.
    bool OptSetExpRule(const std::string& contract, const std::string& rule,
                       int32_t deny_out_of_money, int32_t status);
    bool OptDeleteExpRule(const std::string& contract);
    bool OptSetExpPrice(int32_t futures_isin_id, const std::string& price);
    bool OptDeleteExpPrice(int32_t futures_isin_id);

    // The firm-code prefix the expiration dialogs group and filter by: two
    // characters of the firm code when the reference data hold more than
    // one brokerage firm or any clearing firm, else all four.
    std::string GetFirmCodeFilter(const ext::ref_ptr<CZvFutInfoDataStream>& store) const {
        return GetTransactionFirmCode(store);
    }

  private:
    bool ChangeExpRules(int32_t action, uint32_t header, const std::string& contract,
                        int32_t futures_isin_id, const std::string& text1, int32_t number2,
                        const std::string& text2, int32_t number3);
};

}  // namespace vireza
