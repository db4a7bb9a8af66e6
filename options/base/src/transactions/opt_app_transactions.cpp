/*
 * Wraps option transactions for the application: every call passes RunWrapper a transaction name,
 * a message header and a lambda that does the sending with the connection, code and text it is
 * given. The four expiration methods share ChangeExpRules and differ in action number, header and
 * the fields they fill.
 */
#include "vireza/opt_app_transactions.h"

#include "ext/transactions.h"
#include "vireza/opt_transactions.h"

namespace vireza {

bool COptTradeTransactions::ExecOptDelOrder(int64_t order_id, int32_t& cancelled) {
    int32_t value = 0;
    const bool done =
        RunWrapper("OptDelOrder", kOptOrderNotDeletedHeader,
                   [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                       ::OptDelOrder(c, GetFirmCode(), order_id, code, text, value, Pump());
                   });
    // The count is copied only on success, so after a failure cancelled keeps the value the caller
    // put there.
    if (done) cancelled = value;
    return done;
}

bool COptTradeTransactions::ChangeExpRules(int32_t action, uint32_t header,
                                           const std::string& contract, int32_t futures_isin_id,
                                           const std::string& text1, int32_t number2,
                                           const std::string& text2, int32_t number3) {
    return RunWrapper("OptChangeExpRules", header,
                      [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                          // By position text1 becomes price7, number2 out_of_money, text2 price9
                          // and number3 status.
                          OptChangeExpRules(c, GetFirmCode(), action, contract, futures_isin_id,
                                            text1, number2, text2, number3, code, text, Pump());
                      });
}

bool COptTradeTransactions::OptSetExpRule(const std::string& contract, const std::string& rule,
                                          int32_t deny_out_of_money, int32_t status) {
    return ChangeExpRules(3, 8290, contract, 0, rule, deny_out_of_money, "", status);
}

bool COptTradeTransactions::OptDeleteExpRule(const std::string& contract) {
    return ChangeExpRules(4, 8291, contract, 0, "", 0, "", 0);
}

bool COptTradeTransactions::OptSetExpPrice(int32_t futures_isin_id, const std::string& price) {
    // Actions 5 and 6 select by futures id and leave the contract empty, the reverse of 3 and 4;
    // the price travels as price9.
    return ChangeExpRules(5, 8292, "", futures_isin_id, "", 0, price, 0);
}

bool COptTradeTransactions::OptDeleteExpPrice(int32_t futures_isin_id) {
    return ChangeExpRules(6, 8293, "", futures_isin_id, "", 0, "", 0);
}

}  // namespace vireza
