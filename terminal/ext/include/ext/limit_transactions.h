// The money and limit transactions: the limits of clients and brokerage
// firms, their spot limits per underlying asset, money moved between
// brokerage firms, withdrawals through the clearing centre and the
// recalculation of a market maker's collateral. Each sends directly on the
// calling thread on the one sending routine (ext/tx_routine.h) and answers
// the reply code and text; the rules of ext/transactions.h hold (only
// ext::ZvTransactionError leaves; the outputs are written on a return).
//
// Texts go out as given: a value a dialog leaves unchanged ("-1", an empty
// text) is put in by the dialog. Where a function does not take it, the
// second request field is g_nFutSessId.
#pragma once

#include <cstdint>
#include <string>

#include "ext/mq_connection.h"

// Request 63, reply 104: the limits of one client. No session field; the
// action is 12 (set), 9 or 10 (delete the first or the second row of a
// client). The three choices are 1 yes, 0 no, -1 not chosen, except
// `futures_discount`: 0 yes, 1 no (ext/tx_values.h).
void FutChangeClientMoney(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                          const std::string& client_code, const std::string& money_limit,
                          const std::string& pledge_limit, const std::string& liquidity_ratio,
                          const std::string& margin_coefficient, int32_t limit_autocorrection,
                          int32_t spot_autocorrection, const std::string& spot_buy_limit,
                          int32_t futures_discount, int32_t check_free_money,
                          int32_t clearing_sessions, int32_t& reply_code, std::string& reply_text);

// Request 1006, reply 1106: a client's spot sell limit on one underlying
// asset (action 12 set, 11 delete).
void FutChangeClientVcb(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                        const std::string& client_code, const std::string& asset,
                        const std::string& field6, const std::string& sell_limit,
                        int32_t& reply_code, std::string& reply_text);

// Request 1007, reply 1107: a brokerage firm's money limit (action 12);
// `brokerage_firm` is characters 3 and 4 of its code.
void FutChangeBFMoney(CZvMQConnection& connection, const std::string& firm_code,
                      const std::string& brokerage_firm, const std::string& money_limit,
                      const std::string& pledge_limit, int32_t& reply_code,
                      std::string& reply_text);

// Request 1014, reply 1114: the chosen firm's spot sell limit on one
// underlying asset (action 12 set, 11 delete with an empty limit).
void FutChangeBrokerVCB(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                        const std::string& asset, const std::string& sell_limit,
                        int32_t& reply_code, std::string& reply_text);

// Request 1016, reply 1116: the chosen firm's spot buy limit (action 12,
// last field 0).
void FutChangeMoney(CZvMQConnection& connection, const std::string& firm_code,
                    const std::string& buy_limit, int32_t limit_autocorrection, int32_t& reply_code,
                    std::string& reply_text);

// Request 1034, reply 1130: money moved from the donor firm to the
// recipient (mode 3 through clearing, else 1).
void FutExchangeBFMoney(CZvMQConnection& connection, const std::string& firm_code, int32_t mode,
                        const std::string& donor, const std::string& recipient,
                        const std::string& amount, const std::string& field7, int32_t& reply_code,
                        std::string& reply_text);

// Request 1035, reply 1131: withdrawal orders to the clearing centre (mode
// 3, the list and total of ext::BuildWithdrawalList) or their cancellation
// (mode 4, every text empty).
void FutReturnMoney(CZvMQConnection& connection, const std::string& firm_code, int32_t mode,
                    const std::string& total, const std::string& recipient,
                    const std::string& settlement_account, const std::string& bank,
                    const std::string& correspondent_account, const std::string& bank_code,
                    const std::string& taxpayer_number, const std::string& withdrawal_list,
                    int32_t& reply_code, std::string& reply_text);

// Request 1045, reply 1132: the collateral of a market-maker obligation on
// the instrument `isin_id` recalculated (no session field).
void OptRecalcCS(CZvMQConnection& connection, const std::string& firm_code, int32_t isin_id,
                 int32_t& reply_code, std::string& reply_text);
