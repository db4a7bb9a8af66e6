// The ten prohibition, operator, exercise-rule and start-up transactions.
#include "ext/service_transactions.h"

#include <initializer_list>

#include "ext/session_ids.h"
#include "ext/tx_routine.h"

// Set from reply value 3 by each FutGetUserProp call whose reply was parsed.
std::string g_strDealerName;
// Set from reply value 5 in the same call.
std::string g_strUserCode;

namespace {

using ext::TxId;

// Serves the transactions whose reply is just i4c255, a code and a text. It passes no wait
// callback, which fits their kDirect rows: the request goes out without a send job. Texts in
// `fields` are views, so the strings behind them must live until the call returns.
void Send(CZvMQConnection& connection, TxId id, std::initializer_list<ext::TxValue> fields,
          int32_t& reply_code, std::string& reply_text) {
    ext::TxReply r;
    ext::SendTransaction(connection, id, fields, r);
    // Reached only if SendTransaction did not throw; otherwise both outputs keep their earlier
    // contents.
    reply_code = r.Int(0);
    reply_text = r.Text(1);
}

// The three text parameters are non-const references because empty ones are replaced in place. The
// public wrappers take these strings by value, so the replacement lands in their copies and not in
// the caller's strings.
void ChangeClientProhibit(TxId id, int32_t session, CZvMQConnection& connection,
                          const std::string& firm_code, int32_t action, std::string& client_code,
                          std::string& asset, std::string& instrument, int32_t flags,
                          int32_t field8, int32_t& reply_code, std::string& reply_text) {
    // Empty texts go out as percent signs: three for the c3 client code, one for each c25 field.
    // For example client_code "", asset "" and instrument "X" are sent as %%%, % and X. This must
    // precede Send, whose field list holds views of these strings.
    if (client_code.empty()) client_code = "%%%";
    if (asset.empty()) asset = "%";
    if (instrument.empty()) instrument = "%";
    Send(connection, id,
         {firm_code, session, action, client_code, asset, instrument, flags, field8}, reply_code,
         reply_text);
}

// Both rows share the format c4i4c20c20c1c30c90i4, so direction goes to a c1 field, computer_name
// to c30 and addresses to c90. Five string parameters stand in a row, and a wrong order among them
// would still compile and pass the type check.
void TestFirstConnect(TxId id, int32_t session, CZvMQConnection& connection,
                      const std::string& firm_code, const std::string& program,
                      const std::string& build_stamp, const std::string& direction,
                      const std::string& computer_name, const std::string& addresses,
                      int32_t interface_language, int32_t& reply_code, std::string& reply_text) {
    Send(connection, id,
         {firm_code, session, program, build_stamp, direction, computer_name, addresses,
          interface_language},
         reply_code, reply_text);
}

}  // namespace

void FutChangeClientProhibit(CZvMQConnection& connection, const std::string& firm_code,
                             int32_t action, std::string client_code, std::string asset,
                             std::string instrument, int32_t flags, int32_t field8,
                             int32_t& reply_code, std::string& reply_text) {
    ChangeClientProhibit(TxId::FutChangeClientProhibit, g_nFutSessId.load(), connection, firm_code,
                         action, client_code, asset, instrument, flags, field8, reply_code,
                         reply_text);
}

void OptChangeClientProhibit(CZvMQConnection& connection, const std::string& firm_code,
                             int32_t action, std::string client_code, std::string asset,
                             std::string instrument, int32_t flags, int32_t field8,
                             int32_t& reply_code, std::string& reply_text) {
    ChangeClientProhibit(TxId::OptChangeClientProhibit, g_nOptSessId.load(), connection, firm_code,
                         action, client_code, asset, instrument, flags, field8, reply_code,
                         reply_text);
}

// mask must stay int64_t: the row ends in i8, and the composer refuses an int32_t there instead of
// widening it.
void FutChangeBFTradeModeProhibition(CZvMQConnection& connection, const std::string& firm_code,
                                     int32_t who, int32_t prohibit, int64_t mask,
                                     int32_t& reply_code, std::string& reply_text) {
    Send(connection, TxId::FutChangeBFTradeModeProhibition,
         {firm_code, g_nFutSessId.load(), who, prohibit, mask}, reply_code, reply_text);
}

// This request carries no session ID. Its format, c4i4, is also that of FutGetLastVersion, where
// the i4 is the session, so the type check cannot tell a flag from a session.
void FutChangeRFOperatorInput(CZvMQConnection& connection, const std::string& firm_code,
                              int32_t flag, int32_t& reply_code, std::string& reply_text) {
    Send(connection, TxId::FutChangeRFOperatorInput, {firm_code, flag}, reply_code, reply_text);
}

void FutChangeBFOperatorInput(CZvMQConnection& connection, const std::string& firm_code,
                              int32_t flag, int32_t& reply_code, std::string& reply_text) {
    Send(connection, TxId::FutChangeBFOperatorInput, {firm_code, flag}, reply_code, reply_text);
}

void OptChangeExpRules(CZvMQConnection& connection, const std::string& firm_code, int32_t mode,
                       const std::string& asset, int32_t futures_isin_id, int32_t field6,
                       const std::string& rule_value, int32_t deny_out_of_money,
                       const std::string& settlement_price, int32_t rule_status,
                       int32_t& reply_code, std::string& reply_text) {
    // Ten values for c4i4i4c25i4i4c17i4c17i4. rule_value and settlement_price are both texts for
    // c17 fields, so exchanging them would not be caught by type.
    Send(connection, TxId::OptChangeExpRules,
         {firm_code, g_nOptSessId.load(), mode, asset, futures_isin_id, field6, rule_value,
          deny_out_of_money, settlement_price, rule_status},
         reply_code, reply_text);
}

void FutTestFirstConnect(CZvMQConnection& connection, const std::string& firm_code,
                         const std::string& program, const std::string& build_stamp,
                         const std::string& direction, const std::string& computer_name,
                         const std::string& addresses, int32_t interface_language,
                         int32_t& reply_code, std::string& reply_text) {
    TestFirstConnect(TxId::FutTestFirstConnect, g_nFutSessId.load(), connection, firm_code, program,
                     build_stamp, direction, computer_name, addresses, interface_language,
                     reply_code, reply_text);
}

void OptTestFirstConnect(CZvMQConnection& connection, const std::string& firm_code,
                         const std::string& program, const std::string& build_stamp,
                         const std::string& direction, const std::string& computer_name,
                         const std::string& addresses, int32_t interface_language,
                         int32_t& reply_code, std::string& reply_text) {
    TestFirstConnect(TxId::OptTestFirstConnect, g_nOptSessId.load(), connection, firm_code, program,
                     build_stamp, direction, computer_name, addresses, interface_language,
                     reply_code, reply_text);
}

// Calls SendTransaction itself because Send drops everything past reply value 1, and this reply
// has ten values.
void FutGetUserProp(CZvMQConnection& connection, const std::string& firm_code,
                    std::string& trading_code, int32_t& field5, std::string& field7,
                    std::string& field8, std::string& field9, int32_t& field10, int32_t& reply_code,
                    std::string& reply_text) {
    ext::TxReply r;
    ext::SendTransaction(connection, TxId::FutGetUserProp, {firm_code, g_nFutSessId.load()}, r);
    // Indexes count from 0 while the fieldN names count from 1: value 4 goes to field5 and value 9
    // to field10. Values 3 and 5 go to the globals, whatever the reply code is.
    reply_code = r.Int(0);
    reply_text = r.Text(1);
    trading_code = r.Text(2);
    g_strDealerName = r.Text(3);
    field5 = r.Int(4);
    g_strUserCode = r.Text(5);
    field7 = r.Text(6);
    field8 = r.Text(7);
    field9 = r.Text(8);
    field10 = r.Int(9);
}

// reply_text comes before reply_code here, the reverse of Send's order.
void FutGetLastVersion(CZvMQConnection& connection, const std::string& firm_code,
                       std::string& reply_text, int32_t& reply_code) {
    Send(connection, TxId::FutGetLastVersion, {firm_code, g_nFutSessId.load()}, reply_code,
         reply_text);
}
