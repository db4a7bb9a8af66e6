// The options terminal's own forms of eight transactions. They are the
// futures terminal's transactions of the same names (ext/transactions.h,
// ext/limit_transactions.h), sent by the same routine (ext/tx_routine.h)
// with the same request and reply types and formats; what differs is where
// the fields come from and how the sender waits:
//
//   OptAddOrder, OptDelUserOrders, OptChangeExpiration, OptChangeExpRules
//       read the chosen options session (g_nOptSessId) when they start and
//       send the fields the options terminal never fills as zero or empty;
//   FutAddOrder, FutDelUserOrders, FutAddMultiLegOrder, FutReturnMoney
//       take every field but the time stamp from the caller, the session
//       included, in body order.
//
// OptAddOrder, OptChangeExpiration and OptChangeExpRules always wait through
// a send job with the caller's wait callback (the terminal's pump: windows
// keep painting, input is dropped); the others wait through it when a
// callback is given and block the calling thread otherwise.
//
// The 18 other transactions are the futures terminal's as they stand. Every
// failure leaves as ext::ZvTransactionError; a reply code other than 0 is a
// normal return with the exchange's text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ext/mq_connection.h"
#include "ext/tx_catalogue.h"

namespace vireza {

// The eight rows of the options terminal, in this order: OptAddOrder,
// OptDelUserOrders, OptChangeExpiration, OptChangeExpRules, FutAddOrder,
// FutDelUserOrders, FutAddMultiLegOrder, FutReturnMoney. Each is the
// catalogue's row with the options terminal's wait rule.
inline constexpr size_t kOptTxCount = 8;
std::span<const ext::TxRow, kOptTxCount> OptTxCatalogue();
// The options terminal's row of `id`; the catalogue's own for the 18 others.
const ext::TxRow& OptTxRow(ext::TxId id);

// Request 1041, reply 1109. order_type 1 standing, 2 against standing
// orders, 3 all or nothing; direction 1 buy, 2 sell; addressee the firm an
// order is addressed to (empty: an ordinary order); check_limits 1 checks
// the premium against its limits; expiry "YYYYMMDD" or empty;
// no_client_limit 1 skips the client's limit. Fields 11, 12 and 15 are 0.
void OptAddOrder(CZvMQConnection& connection, const std::string& firm_code, const std::string& isin,
                 const std::string& client_code, int32_t order_type, int32_t direction,
                 int32_t amount, const std::string& premium, const std::string& comment,
                 const std::string& addressee, int32_t check_limits, const std::string& expiry,
                 int32_t no_client_limit, int32_t& reply_code, int64_t& order_id,
                 std::string& reply_text, const ext::WaitCallback& wait);

// Request 1043, reply 1111. code_scope field 8 (11 with OptionAllCode, 1
// otherwise), direction field 3 (1 buy, 2 sell, 3 all), order_kind field 4
// (0 ordinary, 1 off-system), field7 and field9 the options terminal sends
// as 0 and empty. `deleted` gets the reply's count, whatever the code.
void OptDelUserOrders(CZvMQConnection& connection, const std::string& firm_code, int32_t code_scope,
                      int32_t direction, int32_t order_kind, const std::string& client_code,
                      const std::string& isin, int32_t field7, const std::string& field9,
                      int32_t& reply_code, std::string& reply_text, int32_t& deleted,
                      const ext::WaitCallback& wait = {});

// Request 1012, reply 1112. action 12 sets the exercise request to
// `amount`, 11 cancels it (the caller sends 0). `in_out` is field 4 and
// gets the reply's third field.
void OptChangeExpiration(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                         int32_t& in_out, const std::string& client_code, const std::string& isin,
                         int32_t amount, int32_t& reply_code, std::string& reply_text,
                         const ext::WaitCallback& wait);

// Request 1052, reply 1139. action 3 sets a contract's rule, 4 deletes it,
// 5 sets the settlement price of a futures instrument, 6 deletes it; the
// caller fills the fields each action uses (contract for 3 and 4, futures
// id for 5 and 6, price7 "0" with 3, out_of_money and status with 3,
// price9 with 5). Field 6 is 0.
void OptChangeExpRules(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                       const std::string& contract, int32_t futures_isin_id,
                       const std::string& price7, int32_t out_of_money, const std::string& price9,
                       int32_t status, int32_t& reply_code, std::string& reply_text,
                       const ext::WaitCallback& wait);

// Request 1036, reply 1101: every field from the caller, in body order.
void FutAddOrder(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                 const std::string& isin, const std::string& client_code, int32_t order_type,
                 int32_t direction, int32_t amount, const std::string& price,
                 const std::string& comment, const std::string& second_code, int32_t field11,
                 int32_t field12, const std::string& expiry, int32_t field14,
                 int32_t no_client_limit, int32_t& reply_code, int64_t& order_number,
                 std::string& reply_text, const ext::WaitCallback& wait = {});

// Request 1038, reply 1103: every field from the caller, in body order.
void FutDelUserOrders(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                      int32_t direction, int32_t order_kind, const std::string& client_code,
                      const std::string& isin, int32_t field7, int32_t code_scope,
                      const std::string& field9, int32_t& reply_code, int32_t& deleted,
                      std::string& reply_text, const ext::WaitCallback& wait = {});

// Request 1040, reply 1129: every field from the caller, in body order.
void FutAddMultiLegOrder(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                         int32_t isin_id, const std::string& client_code, int32_t order_type,
                         int32_t direction, int32_t amount, const std::string& price,
                         const std::string& second_price, const std::string& comment,
                         int32_t field11, const std::string& second_code, int32_t field13,
                         int32_t field14, const std::string& expiry, int32_t second_type,
                         int32_t no_client_limit, int32_t& reply_code, int64_t& order_number,
                         std::string& reply_text, const ext::WaitCallback& wait = {});

// Request 1035, reply 1131: every field from the caller, in body order.
void FutReturnMoney(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                    int32_t mode, const std::string& total, const std::string& recipient,
                    const std::string& settlement_account, const std::string& bank,
                    const std::string& correspondent_account, const std::string& bank_code,
                    const std::string& taxpayer_number, const std::string& withdrawal_list,
                    int32_t& reply_code, std::string& reply_text,
                    const ext::WaitCallback& wait = {});

}  // namespace vireza
