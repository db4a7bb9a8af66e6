// The sending functions of the transactions, one per transaction of the
// catalogue (ext/tx_catalogue.h), each on the one sending routine
// (ext/tx_routine.h). Each builds the request from its arguments in the
// catalogue's field order, sends it on `connection` (the application's
// "transaction" connection) and hands the reply's values back. The only
// exception that leaves is ext::ZvTransactionError; a reply code other than
// 0 is a normal return, and the outputs are written only then.
//
// Texts go out as the caller holds them: a text longer than its field, or
// holding a zero byte, fails the transaction with code 0 before anything is
// sent. The second request field is the chosen session (g_nFutSessId or
// g_nOptSessId, ext/session_ids.h) where a function does not take it as an
// argument; the order transactions end with the local time of composing.
//
// The order transactions that always wait through a send job take the wait
// callback without a default (the terminal passes WaitPump); those whose
// caller chooses take it last with none meaning a direct send.
#pragma once

#include <cstdint>
#include <string>

#include "ext/mq_connection.h"

// Request 1036, reply 1101: an order of the order book (fields 11, 12, 14
// are 0). Outputs: the code, the new order's number, the text.
void FutAddOrder(CZvMQConnection& connection, const std::string& firm_code, const std::string& isin,
                 const std::string& client_code, int32_t order_type, int32_t direction,
                 int32_t amount, const std::string& price, const std::string& comment,
                 const std::string& second_code, const std::string& expiration_date,
                 int32_t no_client_limit_check, int32_t& reply_code, int64_t& order_number,
                 std::string& reply_text, const ext::WaitCallback& wait);

// Request 1041, reply 1109: the fields of FutAddOrder with the session, the
// integers of fields 11, 12, 15 and 13 (in this order of arguments), the
// expiration date (field 14) and the integer of field 16.
void OptAddOrder(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                 const std::string& isin, const std::string& client_code, int32_t order_type,
                 int32_t direction, int32_t amount, const std::string& price,
                 const std::string& comment, const std::string& second_code, int32_t field11,
                 int32_t field12, int32_t field15, int32_t check_order_limits,
                 const std::string& expiration_date, int32_t no_client_limit_check,
                 int32_t& reply_code, int64_t& order_number, std::string& reply_text,
                 const ext::WaitCallback& wait = {});

// Requests 1037 and 1042 (the options session), replies 1102 and 1110: the
// reply's integer goes back in `reply_value`.
void FutDelOrder(CZvMQConnection& connection, const std::string& firm_code, int64_t order_number,
                 int32_t& reply_code, std::string& reply_text, int32_t& reply_value,
                 const ext::WaitCallback& wait);
void OptDelOrder(CZvMQConnection& connection, const std::string& firm_code, int64_t order_number,
                 int32_t& reply_code, std::string& reply_text, int32_t& reply_value,
                 const ext::WaitCallback& wait);

// Request 1038, reply 1103: deletes the user's active orders that match.
// code_mode is field 8, direction field 3 (1 buy, 2 sell, 3 both),
// order_kind field 4 (0 the order book, 1 off-system), field7 field 7;
// `deleted` the number of orders deleted (also with a code other than 0).
void FutDelUserOrders(CZvMQConnection& connection, const std::string& firm_code, int32_t code_mode,
                      int32_t direction, int32_t order_kind, const std::string& client_code,
                      const std::string& isin, int32_t field7, const std::string& second_isin,
                      int32_t& reply_code, std::string& reply_text, int32_t& deleted,
                      const ext::WaitCallback& wait = {});
// Request 1043, reply 1111: the same with the session as an argument.
void OptDelUserOrders(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                      int32_t code_mode, int32_t direction, int32_t order_kind,
                      const std::string& client_code, const std::string& isin, int32_t field7,
                      const std::string& second_isin, int32_t& reply_code, std::string& reply_text,
                      int32_t& deleted, const ext::WaitCallback& wait = {});

// Request 1040, reply 1129: an order on a multi-leg instrument by its id
// (fields 11, 13, 14 are 0).
void FutAddMultiLegOrder(CZvMQConnection& connection, const std::string& firm_code, int32_t isin_id,
                         const std::string& client_code, int32_t order_type, int32_t direction,
                         int32_t amount, const std::string& price, const std::string& second_price,
                         const std::string& comment, const std::string& second_code,
                         const std::string& expiration_date, int32_t second_type,
                         int32_t no_client_limit_check, int32_t& reply_code, int64_t& order_number,
                         std::string& reply_text, const ext::WaitCallback& wait);

// Request 1012, reply 1112: an order to exercise options; the reply's
// third field is written back into `order_number`.
void OptChangeExpiration(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                         int32_t action, int32_t& order_number, const std::string& client_code,
                         const std::string& isin, int32_t amount, int32_t& reply_code,
                         std::string& reply_text, const ext::WaitCallback& wait = {});
