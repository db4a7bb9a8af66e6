// The eight money and limit transactions.
#include "ext/limit_transactions.h"

#include <initializer_list>

#include "ext/session_ids.h"
#include "ext/tx_routine.h"

namespace {

// Sends `id` and hands back the reply's code and text.
void Send(CZvMQConnection& connection, ext::TxId id, std::initializer_list<ext::TxValue> fields,
          int32_t& reply_code, std::string& reply_text) {
    // The reply is local, so if SendTransaction throws, the caller's reply_code and reply_text
    // keep their previous values.
    ext::TxReply r;
    ext::SendTransaction(connection, id, fields, r);
    // Reply field 0 is the code and field 1 the text. The code is passed on without being
    // examined, so callers have to check it themselves.
    reply_code = r.Int(0);
    reply_text = r.Text(1);
}

}  // namespace

// Amounts, limits and coefficients travel as text exactly as given; nothing here parses or
// range-checks them.
void FutChangeClientMoney(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                          const std::string& client_code, const std::string& money_limit,
                          const std::string& pledge_limit, const std::string& liquidity_ratio,
                          const std::string& margin_coefficient, int32_t limit_autocorrection,
                          int32_t spot_autocorrection, const std::string& spot_buy_limit,
                          int32_t futures_discount, int32_t check_free_money,
                          int32_t clearing_sessions, int32_t& reply_code, std::string& reply_text) {
    // Fields are matched by position, not by name, so the order in the braces is part of the
    // message. Unlike the other Fut transactions here, this one carries no session id.
    Send(connection, ext::TxId::FutChangeClientMoney,
         {firm_code, action, client_code, money_limit, pledge_limit, liquidity_ratio,
          margin_coefficient, limit_autocorrection, spot_autocorrection, spot_buy_limit,
          futures_discount, check_free_money, clearing_sessions},
         reply_code, reply_text);
}

// The session id is not a parameter: it is read from g_nFutSessId at the moment of the call, so
// that variable has to be set before this is used.
void FutChangeClientVcb(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                        const std::string& client_code, const std::string& asset,
                        const std::string& field6, const std::string& sell_limit,
                        int32_t& reply_code, std::string& reply_text) {
    // The session id sits between firm_code and action, although the parameter list runs straight
    // from one to the other.
    Send(connection, ext::TxId::FutChangeClientVcb,
         {firm_code, g_nFutSessId.load(), action, client_code, asset, field6, sell_limit},
         reply_code, reply_text);
}

// There is no action parameter, unlike in FutChangeClientMoney; the caller cannot choose that
// value.
void FutChangeBFMoney(CZvMQConnection& connection, const std::string& firm_code,
                      const std::string& brokerage_firm, const std::string& money_limit,
                      const std::string& pledge_limit, int32_t& reply_code,
                      std::string& reply_text) {
    // The constant 12 takes the third position, where FutChangeClientVcb and FutChangeBrokerVCB
    // send their action. The int32_t braces fix the field's integer type.
    Send(connection, ext::TxId::FutChangeBFMoney,
         {firm_code, g_nFutSessId.load(), int32_t{12}, brokerage_firm, money_limit, pledge_limit},
         reply_code, reply_text);
}

void FutChangeBrokerVCB(CZvMQConnection& connection, const std::string& firm_code, int32_t action,
                        const std::string& asset, const std::string& sell_limit,
                        int32_t& reply_code, std::string& reply_text) {
    // The same leading layout as FutChangeClientVcb, but without a client code: the asset follows
    // the action directly.
    Send(connection, ext::TxId::FutChangeBrokerVCB,
         {firm_code, g_nFutSessId.load(), action, asset, sell_limit}, reply_code, reply_text);
}

void FutChangeMoney(CZvMQConnection& connection, const std::string& firm_code,
                    const std::string& buy_limit, int32_t limit_autocorrection, int32_t& reply_code,
                    std::string& reply_text) {
    // Two of the six fields are fixed, 12 in third place and a trailing 0. The trailing one must
    // stay even though no parameter feeds it, since leaving it out would shorten the message.
    Send(connection, ext::TxId::FutChangeMoney,
         {firm_code, g_nFutSessId.load(), int32_t{12}, buy_limit, limit_autocorrection, int32_t{0}},
         reply_code, reply_text);
}

// Donor and recipient are both plain strings, so the compiler cannot notice if a caller swaps
// them; donor comes first.
void FutExchangeBFMoney(CZvMQConnection& connection, const std::string& firm_code, int32_t mode,
                        const std::string& donor, const std::string& recipient,
                        const std::string& amount, const std::string& field7, int32_t& reply_code,
                        std::string& reply_text) {
    // field7 is forwarded untouched as the last field, after the amount.
    Send(connection, ext::TxId::FutExchangeBFMoney,
         {firm_code, g_nFutSessId.load(), mode, donor, recipient, amount, field7}, reply_code,
         reply_text);
}

// Eight string parameters stand in a row, so a misplaced argument compiles without complaint.
// Check calls against this order.
void FutReturnMoney(CZvMQConnection& connection, const std::string& firm_code, int32_t mode,
                    const std::string& total, const std::string& recipient,
                    const std::string& settlement_account, const std::string& bank,
                    const std::string& correspondent_account, const std::string& bank_code,
                    const std::string& taxpayer_number, const std::string& withdrawal_list,
                    int32_t& reply_code, std::string& reply_text) {
    // The strings go out in parameter order after firm code, session id and mode, eleven fields in
    // all. withdrawal_list is sent as a single text field and is not split here.
    Send(connection, ext::TxId::FutReturnMoney,
         {firm_code, g_nFutSessId.load(), mode, total, recipient, settlement_account, bank,
          correspondent_account, bank_code, taxpayer_number, withdrawal_list},
         reply_code, reply_text);
}

void OptRecalcCS(CZvMQConnection& connection, const std::string& firm_code, int32_t isin_id,
                 int32_t& reply_code, std::string& reply_text) {
    // Only the firm code and isin_id are sent. The futures session id is left out, so this call
    // does not depend on g_nFutSessId being set.
    Send(connection, ext::TxId::OptRecalcCS, {firm_code, isin_id}, reply_code, reply_text);
}
