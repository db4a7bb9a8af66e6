/*
 * Sends order, expiration and money transactions and unpacks their replies. Each function passes a
 * positional field list to Send, which finds the transaction's row through OptTxRow, and then
 * reads the reply by position: the code at 0, the text at 1 and, where there is one, a number at
 * 2. The Opt functions read the session from g_nOptSessId at the moment of the call, while the Fut
 * ones take it from the caller. The rows are catalogue rows whose wait rule is replaced by the one
 * in kVariants.
 */
#include "vireza/opt_transactions.h"

#include <array>

#include "ext/session_ids.h"
#include "ext/tx_routine.h"

namespace vireza {

namespace {

using ext::TxId;
using ext::TxReply;
using ext::TxWait;

// One override: the id to find in the catalogue and the wait rule that replaces the catalogue's.
struct Variant {
    TxId id;
    TxWait wait;
};

// The options terminal's wait rules; types and formats are the catalogue's.
constexpr std::array<Variant, kOptTxCount> kVariants = {{
    {TxId::OptAddOrder, TxWait::kAlways},
    {TxId::OptDelUserOrders, TxWait::kCaller},
    {TxId::OptChangeExpiration, TxWait::kAlways},
    {TxId::OptChangeExpRules, TxWait::kAlways},
    {TxId::FutAddOrder, TxWait::kCaller},
    {TxId::FutDelUserOrders, TxWait::kCaller},
    {TxId::FutAddMultiLegOrder, TxWait::kCaller},
    {TxId::FutReturnMoney, TxWait::kCaller},
}};

// Built on first use and kept until the program ends. The language makes the initialisation of a
// local static thread-safe, and later calls return the same array, so references and spans into it
// stay valid.
const std::array<ext::TxRow, kOptTxCount>& Rows() {
    static const std::array<ext::TxRow, kOptTxCount> rows = [] {
        std::array<ext::TxRow, kOptTxCount> r{};
        for (size_t i = 0; i < kOptTxCount; ++i) {
            // The whole row is copied first and wait set afterwards; the other way round the copy
            // would wipe the override. Row i belongs to kVariants[i], which the index lookup in
            // OptTxRow relies on.
            r[i] = ext::TxCatalogueRow(kVariants[i].id);
            r[i].wait = kVariants[i].wait;
        }
        return r;
    }();
    return rows;
}

// The functions below all send through here, and the lookup by id is what brings this terminal's
// wait rule into play. The fields carry no names, so their order in the list must match the
// transaction's format.
void Send(CZvMQConnection& connection, TxId id, std::initializer_list<ext::TxValue> fields,
          TxReply& reply, const ext::WaitCallback& wait) {
    ext::SendTransaction(connection, OptTxRow(id), fields, reply, wait);
}

}  // namespace

std::span<const ext::TxRow, kOptTxCount> OptTxCatalogue() {
    return Rows();
}

// An id that is not in kVariants is no error: it gets the catalogue row with the catalogue's own
// wait rule.
const ext::TxRow& OptTxRow(TxId id) {
    for (size_t i = 0; i < kOptTxCount; ++i)
        if (kVariants[i].id == id) return Rows()[i];
    return ext::TxCatalogueRow(id);
}

void OptAddOrder(CZvMQConnection& connection, const std::string& firm_code, const std::string& isin,
                 const std::string& client_code, int32_t order_type, int32_t direction,
                 int32_t amount, const std::string& premium, const std::string& comment,
                 const std::string& addressee, int32_t check_limits, const std::string& expiry,
                 int32_t no_client_limit, int32_t& reply_code, int64_t& order_id,
                 std::string& reply_text, const ext::WaitCallback& wait) {
    // Loaded once before sending, so a session change during the wait does not affect this order.
    const int32_t session = g_nOptSessId.load();
    TxReply r;
    // Sixteen fields. The literal zeros hold places that have no parameter here: two after
    // addressee and one between expiry and no_client_limit.
    Send(connection, TxId::OptAddOrder,
         {firm_code, session, isin, client_code, order_type, direction, amount, premium, comment,
          addressee, 0, 0, check_limits, expiry, 0, no_client_limit},
         r, wait);
    // The outputs are overwritten whatever the code says, so a caller should look at reply_code
    // before using order_id.
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    order_id = r.Int64(2);
}

void OptDelUserOrders(CZvMQConnection& connection, const std::string& firm_code, int32_t code_scope,
                      int32_t direction, int32_t order_kind, const std::string& client_code,
                      const std::string& isin, int32_t field7, const std::string& field9,
                      int32_t& reply_code, std::string& reply_text, int32_t& deleted,
                      const ext::WaitCallback& wait) {
    const int32_t session = g_nOptSessId.load();
    TxReply r;
    // The field order is not the parameter order: code_scope comes early in the signature but goes
    // out eighth, between field7 and field9, whose names give their places counted from 1.
    Send(connection, TxId::OptDelUserOrders,
         {firm_code, session, direction, order_kind, client_code, isin, field7, code_scope, field9},
         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    deleted = r.Int(2);
}

// in_out is both a request field and a result: it goes out fourth and is then replaced by the
// reply's value at 2, also when the code reports a refusal. A caller that still needs the sent
// value must keep a copy.
void OptChangeExpiration(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                         int32_t& in_out, const std::string& client_code, const std::string& isin,
                         int32_t amount, int32_t& reply_code, std::string& reply_text,
                         const ext::WaitCallback& wait) {
    const int32_t session = g_nOptSessId.load();
    TxReply r;
    Send(connection, TxId::OptChangeExpiration,
         {firm_code, session, action, in_out, client_code, isin, amount}, r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    in_out = r.Int(2);
}

void OptChangeExpRules(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                       const std::string& contract, int32_t futures_isin_id,
                       const std::string& price7, int32_t out_of_money, const std::string& price9,
                       int32_t status, int32_t& reply_code, std::string& reply_text,
                       const ext::WaitCallback& wait) {
    const int32_t session = g_nOptSessId.load();
    TxReply r;
    // The sixth field is fixed at 0, which puts price7 and price9 in the seventh and ninth places
    // that their names give.
    Send(connection, TxId::OptChangeExpRules,
         {firm_code, session, action, contract, futures_isin_id, 0, price7, out_of_money, price9,
          status},
         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
}

void FutAddOrder(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                 const std::string& isin, const std::string& client_code, int32_t order_type,
                 int32_t direction, int32_t amount, const std::string& price,
                 const std::string& comment, const std::string& second_code, int32_t field11,
                 int32_t field12, const std::string& expiry, int32_t field14,
                 int32_t no_client_limit, int32_t& reply_code, int64_t& order_number,
                 std::string& reply_text, const ext::WaitCallback& wait) {
    TxReply r;
    // Fifteen fields; field11, field12 and field14 are named after their places counted from 1, so
    // inserting a field before them would make the names wrong.
    Send(connection, TxId::FutAddOrder,
         {firm_code, session, isin, client_code, order_type, direction, amount, price, comment,
          second_code, field11, field12, expiry, field14, no_client_limit},
         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    order_number = r.Int64(2);
}

// Sends the same nine fields as OptDelUserOrders, but the signature differs: code_scope follows
// field7, and the outputs come as code, count, text instead of code, text, count.
void FutDelUserOrders(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                      int32_t direction, int32_t order_kind, const std::string& client_code,
                      const std::string& isin, int32_t field7, int32_t code_scope,
                      const std::string& field9, int32_t& reply_code, int32_t& deleted,
                      std::string& reply_text, const ext::WaitCallback& wait) {
    TxReply r;
    Send(connection, TxId::FutDelUserOrders,
         {firm_code, session, direction, order_kind, client_code, isin, field7, code_scope, field9},
         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    deleted = r.Int(2);
}

// Selects the instrument by the number isin_id where FutAddOrder takes a text isin. Of the
// seventeen fields sent, second_price, second_code and second_type come in addition to their plain
// counterparts.
void FutAddMultiLegOrder(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                         int32_t isin_id, const std::string& client_code, int32_t order_type,
                         int32_t direction, int32_t amount, const std::string& price,
                         const std::string& second_price, const std::string& comment,
                         int32_t field11, const std::string& second_code, int32_t field13,
                         int32_t field14, const std::string& expiry, int32_t second_type,
                         int32_t no_client_limit, int32_t& reply_code, int64_t& order_number,
                         std::string& reply_text, const ext::WaitCallback& wait) {
    TxReply r;
    Send(connection, TxId::FutAddMultiLegOrder,
         {firm_code, session, isin_id, client_code, order_type, direction, amount, price,
          second_price, comment, field11, second_code, field13, field14, expiry, second_type,
          no_client_limit},
         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    order_number = r.Int64(2);
}

// The eight parameters from total to withdrawal_list are all strings, so two swapped arguments
// would still compile and reach the wrong fields. The sum goes as text, and only a code and a text
// are read back.
void FutReturnMoney(CZvMQConnection& connection, const std::string& firm_code, int32_t session,
                    int32_t mode, const std::string& total, const std::string& recipient,
                    const std::string& settlement_account, const std::string& bank,
                    const std::string& correspondent_account, const std::string& bank_code,
                    const std::string& taxpayer_number, const std::string& withdrawal_list,
                    int32_t& reply_code, std::string& reply_text, const ext::WaitCallback& wait) {
    TxReply r;
    Send(connection, TxId::FutReturnMoney,
         {firm_code, session, mode, total, recipient, settlement_account, bank,
          correspondent_account, bank_code, taxpayer_number, withdrawal_list},
         r, wait);
    reply_code = r.Int(0);
    reply_text = r.Text(1);
}

}  // namespace vireza
