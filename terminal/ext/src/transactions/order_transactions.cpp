// The eight order transactions.
#include "ext/session_ids.h"
#include "ext/transactions.h"
#include "ext/tx_routine.h"

using ext::TxId;
using ext::TxReply;

// Sends a futures order under the session ID current at the call and copies reply values 0, 1 and
// 2 to the outputs. Failure is reported by a throw from SendTransaction, and the outputs then keep
// what the caller had in them. The row's rule is kAlways, so a send job is used even when `wait`
// is empty.
void FutAddOrder(CZvMQConnection& connection, const std::string& firm_code, const std::string& isin,
                 const std::string& client_code, int32_t order_type, int32_t direction,
                 int32_t amount, const std::string& price, const std::string& comment,
                 const std::string& second_code, const std::string& expiration_date,
                 int32_t no_client_limit_check, int32_t& reply_code, int64_t& order_number,
                 std::string& reply_text, const ext::WaitCallback& wait) {
    TxReply r;
    // Values pair by position with the row's format, c4i4c25c3i4i4i4c17c20c20i4i4c8i4i4t: the two
    // zeros after second_code fill i4i4, expiration_date fills c8 and the next zero an i4. The
    // closing t takes no value here, as the composer supplies the time stamp.
    ext::SendTransaction(
        connection, TxId::FutAddOrder,
        {firm_code, g_nFutSessId.load(), isin, client_code, order_type, direction, amount, price,
         comment, second_code, 0, 0, expiration_date, 0, no_client_limit_check},
        r, wait);
    // No value of the reply code causes a throw here, so the caller must look at reply_code
    // itself.
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    order_number = r.Int64(2);
}

// Unlike FutAddOrder, this sends the session the caller passes and does not read g_nOptSessId. A
// send job is used only when `wait` holds a callback; with an empty one the request goes out
// directly.
void OptAddOrder(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                 const std::string& isin, const std::string& client_code, int32_t order_type,
                 int32_t direction, int32_t amount, const std::string& price,
                 const std::string& comment, const std::string& second_code, int32_t field11,
                 int32_t field12, int32_t field15, int32_t check_order_limits,
                 const std::string& expiration_date, int32_t no_client_limit_check,
                 int32_t& reply_code, int64_t& order_number, std::string& reply_text,
                 const ext::WaitCallback& wait) {
    TxReply r;
    // Wire order differs from parameter order: check_order_limits is the 13th value and field15
    // the 15th, after expiration_date. The integers are all int32_t, so swapping two of them
    // compiles and passes the composer's type check.
    ext::SendTransaction(connection, TxId::OptAddOrder,
                         {firm_code, session, isin, client_code, order_type, direction, amount,
                          price, comment, second_code, field11, field12, check_order_limits,
                          expiration_date, field15, no_client_limit_check},
                         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    order_number = r.Int64(2);
}

namespace {

// Serves both single-order deletions, whose rows share the formats c4i4i8t and i4c255i4.
// order_number must stay int64_t, because the composer refuses an int32_t for an i8 field.
void DelOrder(TxId id, int32_t session, CZvMQConnection& connection, const std::string& firm_code,
              int64_t order_number, int32_t& reply_code, std::string& reply_text,
              int32_t& reply_value, const ext::WaitCallback& wait) {
    TxReply r;
    ext::SendTransaction(connection, id, {firm_code, session, order_number}, r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    reply_value = r.Int(2);
}

void DelUserOrders(TxId id, int32_t session, CZvMQConnection& connection,
                   const std::string& firm_code, int32_t code_mode, int32_t direction,
                   int32_t order_kind, const std::string& client_code, const std::string& isin,
                   int32_t field7, const std::string& second_isin, int32_t& reply_code,
                   std::string& reply_text, int32_t& deleted, const ext::WaitCallback& wait) {
    TxReply r;
    // code_mode precedes direction in the parameters but goes out as the 8th value, between field7
    // and second_isin. Its neighbour field7 is an i4 too, so a swap of the two would not be caught
    // by type.
    ext::SendTransaction(connection, id,
                         {firm_code, session, direction, order_kind, client_code, isin, field7,
                          code_mode, second_isin},
                         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    deleted = r.Int(2);
}

}  // namespace

void FutDelOrder(CZvMQConnection& connection, const std::string& firm_code, int64_t order_number,
                 int32_t& reply_code, std::string& reply_text, int32_t& reply_value,
                 const ext::WaitCallback& wait) {
    // The session ID is loaded before DelOrder runs, so a change made while the transaction waits
    // for the connection lock does not alter this request.
    DelOrder(TxId::FutDelOrder, g_nFutSessId.load(), connection, firm_code, order_number,
             reply_code, reply_text, reply_value, wait);
}

void OptDelOrder(CZvMQConnection& connection, const std::string& firm_code, int64_t order_number,
                 int32_t& reply_code, std::string& reply_text, int32_t& reply_value,
                 const ext::WaitCallback& wait) {
    DelOrder(TxId::OptDelOrder, g_nOptSessId.load(), connection, firm_code, order_number,
             reply_code, reply_text, reply_value, wait);
}

// Takes the session from g_nFutSessId, while OptDelUserOrders takes it as a parameter. For both,
// an empty `wait` selects a direct send.
void FutDelUserOrders(CZvMQConnection& connection, const std::string& firm_code, int32_t code_mode,
                      int32_t direction, int32_t order_kind, const std::string& client_code,
                      const std::string& isin, int32_t field7, const std::string& second_isin,
                      int32_t& reply_code, std::string& reply_text, int32_t& deleted,
                      const ext::WaitCallback& wait) {
    DelUserOrders(TxId::FutDelUserOrders, g_nFutSessId.load(), connection, firm_code, code_mode,
                  direction, order_kind, client_code, isin, field7, second_isin, reply_code,
                  reply_text, deleted, wait);
}

void OptDelUserOrders(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                      int32_t code_mode, int32_t direction, int32_t order_kind,
                      const std::string& client_code, const std::string& isin, int32_t field7,
                      const std::string& second_isin, int32_t& reply_code, std::string& reply_text,
                      int32_t& deleted, const ext::WaitCallback& wait) {
    DelUserOrders(TxId::OptDelUserOrders, session, connection, firm_code, code_mode, direction,
                  order_kind, client_code, isin, field7, second_isin, reply_code, reply_text,
                  deleted, wait);
}

void FutAddMultiLegOrder(CZvMQConnection& connection, const std::string& firm_code, int32_t isin_id,
                         const std::string& client_code, int32_t order_type, int32_t direction,
                         int32_t amount, const std::string& price, const std::string& second_price,
                         const std::string& comment, const std::string& second_code,
                         const std::string& expiration_date, int32_t second_type,
                         int32_t no_client_limit_check, int32_t& reply_code, int64_t& order_number,
                         std::string& reply_text, const ext::WaitCallback& wait) {
    TxReply r;
    // Seventeen values for c4i4i4c3i4i4i4c17c17c20i4c20i4i4c8i4i4t. The instrument is an integer
    // here, and a zero stands between comment and second_code. Without that zero the text
    // second_code would meet an i4 field and composing would fail.
    ext::SendTransaction(connection, TxId::FutAddMultiLegOrder,
                         {firm_code, g_nFutSessId.load(), isin_id, client_code, order_type,
                          direction, amount, price, second_price, comment, 0, second_code, 0, 0,
                          expiration_date, second_type, no_client_limit_check},
                         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    order_number = r.Int64(2);
}

// order_number goes in as the 4th value and is overwritten by reply value 2, so a caller that
// still needs the old number must keep a copy. It is an int32_t here, matching i4 in both request
// and reply. If sending throws, it is unchanged.
void OptChangeExpiration(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                         int32_t action, int32_t& order_number, const std::string& client_code,
                         const std::string& isin, int32_t amount, int32_t& reply_code,
                         std::string& reply_text, const ext::WaitCallback& wait) {
    TxReply r;
    // This row's format, c4i4i4i4c3c25i4, has no closing t, so no time stamp is taken or sent.
    ext::SendTransaction(connection, TxId::OptChangeExpiration,
                         {firm_code, session, action, order_number, client_code, isin, amount}, r,
                         wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    order_number = r.Int(2);
}
