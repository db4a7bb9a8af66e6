/*
 * Sends orders, cancellations and settings changes over a transaction connection and turns each
 * outcome into a result for the caller. Most methods wrap one send function in a lambda and hand
 * it to Run, which checks the connection, catches transaction errors, shows a message on failure
 * and returns true only for reply code 0. AddOrder goes its own way: it shows nothing and returns
 * the details in an AddOrderResult. The firm code given at construction goes with orders and some
 * other requests, while several methods take the firm as an argument. Two functions at the end
 * read the futures info store under its reader lock.
 */
#include "base/trade_transactions.h"

#include <cstdio>
#include <vector>

#include "base/order_send.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "ext/errors.h"
#include "ext/log.h"
#include "ext/service_transactions.h"
#include "ext/stream_locker.h"
#include "ext/transactions.h"
#include "ext/tx_values.h"
#include "zvsys/trace.h"

namespace {

// Id 0 stands for no header and gives an empty string without loading a resource.
std::string Header(uint32_t id) {
    return id == 0 ? std::string() : LoadResString(id);
}

// A timeout and a flood restriction have their own texts; every other code, kTxFailed included,
// gets the general one.
uint32_t FailureText(int32_t code) {
    switch (code) {
        case ext::kTxTimeout:
            return kTxTimeoutText;
        case ext::kTxFloodRestriction:
            return kTxFloodText;
        default:
            return kTxFailedText;
    }
}

}  // namespace

// The connection may be null: Run and AddOrder test it before each use and report a failure. Only
// the pointer is stored, so the connection has to outlive the calls made through it.
CTradeTransactions::CTradeTransactions(CZvMQConnection* connection, std::string firm_code)
    : m_connection(connection), m_firm_code(std::move(firm_code)) {}

// Three outcomes are told apart: an exception from the send, a reply with a nonzero code, and code
// 0. The first two show a message and return false. Only ZvTransactionError is caught, so an
// exception of another type passes to the caller.
template <class Send>
bool CTradeTransactions::Run(const char* name, uint32_t header, Send send) {
    if (m_connection == nullptr) {
        // A missing connection is only traced; no message is shown.
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "Trying to exec %s when transaction connection not created", name);
        return false;
    }
    // Starts as a failure, so a send that returns without setting the code is not taken for
    // success.
    int32_t code = -1;
    std::string text;
    try {
        send(*m_connection, code, text);
    } catch (const ext::ZvTransactionError& e) {
        std::string entry = Header(header) + LoadResString(FailureText(e.code()));
        // A text refused before sending says which character it was.
        if (e.code() == ext::kTxFailed && *e.what() != '\0') entry += std::string("\n") + e.what();
        ProtocolMessageBox(1, entry.c_str(), MB_OK);
        return false;
    }
    // On success a text that came with the reply is dropped.
    if (code == 0) return true;
    if (!text.empty()) {
        // The exchange's text is data, never a format.
        const std::string entry = Header(header) + text;
        ProtocolMessageBox(1, entry.c_str(), MB_OK);
    } else {
        char line[128];
        // Without a text the user gets the call's name and code, for example "FutDelOrder no error
        // message error_code = 14". snprintf cuts a longer line to the buffer and does not overrun
        // it.
        std::snprintf(line, sizeof line, "%s no error message error_code = %d", name, code);
        const std::string entry = Header(header) + line;
        ProtocolMessageBox(0, entry.c_str(), MB_OK);
    }
    return false;
}

// Gives code elsewhere a way into Run, whose template body is defined in this source alone and so
// cannot be instantiated from outside it.
bool CTradeTransactions::RunWrapper(const char* name, uint32_t header, const Sender& send) {
    return Run(name, header, send);
}

// The caller has to look at `failed` first. When it is set, `failure` says why and `code` is no
// reply of the exchange; otherwise `code`, `text` and `order_number` are what the send filled in.
AddOrderResult CTradeTransactions::AddOrder(const LastOrderParams& o) {
    AddOrderResult r;
    const char* name = o.multileg ? "FutAddMultiLegOrder" : "FutAddOrder";
    if (m_connection == nullptr) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "Trying to exec %s when transaction connection not created", name);
        // A missing connection is reported with the same code as a general send failure, so the
        // caller needs no separate case for it.
        r.failed = true;
        r.failure = ext::kTxFailed;
        return r;
    }
    try {
        // A multileg order names its instrument by multileg_isin_id and also carries a rate and a
        // kind. A plain order names it by the isin and uses neither of these.
        if (o.multileg)
            FutAddMultiLegOrder(*m_connection, m_firm_code, o.multileg_isin_id, o.client_code,
                                o.order_type, o.direction, o.amount, o.price, o.rate, o.comment,
                                o.firm, o.expiry, o.multileg_kind, o.no_limit_check, r.code,
                                r.order_number, r.text, m_wait);
        else
            FutAddOrder(*m_connection, m_firm_code, o.isin, o.client_code, o.order_type,
                        o.direction, o.amount, o.price, o.comment, o.firm, o.expiry,
                        o.no_limit_check, r.code, r.order_number, r.text, m_wait);
    } catch (const ext::ZvTransactionError& e) {
        r.failed = true;
        r.failure = e.code();
    }
    return r;
}

bool CTradeTransactions::ExecFutDelOrder(int64_t order_number, int32_t* remaining) {
    // The value is received in a local and copied out only on success, so a failed cancellation
    // leaves the caller's variable as it was. `remaining` may be null when the caller does not
    // need it.
    int32_t value = 0;
    const bool done = Run("FutDelOrder", kOrderNotDeletedHeader,
                          [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                              FutDelOrder(c, m_firm_code, order_number, code, text, value, m_wait);
                          });
    if (done && remaining) *remaining = value;
    return done;
}

bool CTradeTransactions::ExecOptDelOrder(int64_t order_number) {
    return Run("OptDelOrder", kOrderNotDeletedHeader,
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   // The value returned with the reply is dropped here, unlike in ExecFutDelOrder.
                   int32_t value = 0;
                   OptDelOrder(c, m_firm_code, order_number, code, text, value, m_wait);
               });
}

bool CTradeTransactions::ExecFutTestFirstConnect(
    const std::string& program, const std::string& build_stamp, const std::string& direction,
    const std::string& computer_name, const std::string& addresses, int32_t interface_language) {
    // Header 0 means that a failure message starts directly with the error text. No m_wait is
    // passed, unlike for orders and cancellations.
    return Run("FutTestFirstConnect", 0, [&](CZvMQConnection& c, int32_t& code, std::string& text) {
        FutTestFirstConnect(c, m_firm_code, program, build_stamp, direction, computer_name,
                            addresses, interface_language, code, text);
    });
}

bool CTradeTransactions::ExecOptTestFirstConnect(
    const std::string& program, const std::string& build_stamp, const std::string& direction,
    const std::string& computer_name, const std::string& addresses, int32_t interface_language) {
    return Run("OptTestFirstConnect", 0, [&](CZvMQConnection& c, int32_t& code, std::string& text) {
        OptTestFirstConnect(c, m_firm_code, program, build_stamp, direction, computer_name,
                            addresses, interface_language, code, text);
    });
}

bool CTradeTransactions::ExecFutGetUserProp(std::string& trading_code, int32_t& field5,
                                            std::string& field7, std::string& field8,
                                            std::string& field9, int32_t& field10) {
    // The output arguments go straight to the send, and nothing here restores them on failure.
    // They should be read only after a true result.
    return Run("FutGetUserProp", 0, [&](CZvMQConnection& c, int32_t& code, std::string& text) {
        FutGetUserProp(c, m_firm_code, trading_code, field5, field7, field8, field9, field10, code,
                       text);
    });
}

bool CTradeTransactions::ExecFutChangeRFOperatorInput(const std::string& firm_code, int32_t flag) {
    // The firm comes from the argument and not from m_firm_code, so the request can concern a firm
    // other than the one the object was built with.
    return Run("FutChangeRFOperatorInput", 0,
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   FutChangeRFOperatorInput(c, firm_code, flag, code, text);
               });
}

bool CTradeTransactions::ExecFutChangeBFOperatorInput(const std::string& firm_code, int32_t flag) {
    return Run("FutChangeBFOperatorInput", 0,
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   FutChangeBFOperatorInput(c, firm_code, flag, code, text);
               });
}

bool CTradeTransactions::ExecOptChangeExpRules(int32_t mode, const std::string& asset,
                                               int32_t futures_isin_id, int32_t field6,
                                               const std::string& rule_value,
                                               int32_t deny_out_of_money,
                                               const std::string& settlement_price,
                                               int32_t rule_status) {
    // The check also guards the header table below, indexed by mode - 3: modes 3 to 6 give 0 to 3.
    // A mode outside that range is only traced, with no message to the user.
    if (mode < 3 || mode > 6) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "OptChangeExpRules: no such mode %d", mode);
        return false;
    }
    return Run("OptChangeExpRules", kExpRuleHeaders[mode - 3],
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   OptChangeExpRules(c, m_firm_code, mode, asset, futures_isin_id, field6,
                                     rule_value, deny_out_of_money, settlement_price, rule_status,
                                     code, text);
               });
}

bool CTradeTransactions::FutSetClientProhibit(const std::string& firm_code,
                                              const std::string& client_code,
                                              const std::string& asset,
                                              const std::string& instrument, int32_t flags) {
    // Setting and deleting use the same call and the same name in messages. They differ in the
    // number passed after the firm, 12 here and 11 for deleting, and in the header shown on
    // failure.
    return Run("FutChangeClientProhibit", kSetProhibitionHeader,
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   FutChangeClientProhibit(c, firm_code, 12, client_code, asset, instrument, flags,
                                           3, code, text);
               });
}

bool CTradeTransactions::FutDeleteClientProhibit(const std::string& firm_code,
                                                 const std::string& client_code,
                                                 const std::string& asset,
                                                 const std::string& instrument) {
    return Run("FutChangeClientProhibit", kDeleteProhibitionHeader,
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   // Deleting carries no flags: both they and the number after them are passed as
                   // 0.
                   FutChangeClientProhibit(c, firm_code, 11, client_code, asset, instrument, 0, 0,
                                           code, text);
               });
}

bool CTradeTransactions::OptSetClientProhibit(const std::string& firm_code,
                                              const std::string& client_code,
                                              const std::string& asset,
                                              const std::string& instrument, int32_t flags) {
    return Run("OptChangeClientProhibit", kSetProhibitionHeader,
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   // The number after the flags is 27 here but 3 in FutSetClientProhibit, so the
                   // two calls cannot share one constant.
                   OptChangeClientProhibit(c, firm_code, 12, client_code, asset, instrument, flags,
                                           27, code, text);
               });
}

bool CTradeTransactions::OptDeleteClientProhibit(const std::string& firm_code,
                                                 const std::string& client_code,
                                                 const std::string& asset,
                                                 const std::string& instrument) {
    return Run("OptChangeClientProhibit", kDeleteProhibitionHeader,
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   OptChangeClientProhibit(c, firm_code, 11, client_code, asset, instrument, 0, 0,
                                           code, text);
               });
}

bool CTradeTransactions::ExecFutChangeBFTradeModeProhibition(const std::string& firm_code,
                                                             int32_t who, int32_t prohibit,
                                                             int64_t mask) {
    // `who`, `prohibit` and `mask` are passed on unchecked, so their ranges are up to the caller.
    return Run("FutChangeBFTradeModeProhibition", 0,
               [&](CZvMQConnection& c, int32_t& code, std::string& text) {
                   FutChangeBFTradeModeProhibition(c, firm_code, who, prohibit, mask, code, text);
               });
}

std::string CTradeTransactions::GetTransactionFirmCode(
    const ext::ref_ptr<CZvFutInfoDataStream>& store) const {
    // Without a store there is nothing to decide by, and the full code is used.
    if (!store) return m_firm_code;
    ext::CZvDSLockReader<CZvFutInfoDataStream> reader(store);
    // With more than one firm in the store, or any entry in RFMap, the code is cut to its first
    // two characters: "AB00" becomes "AB". A shorter code is returned whole. The reader keeps the
    // store locked for both tests.
    if (reader->Firms().size() > 1 || !reader->RFMap().empty()) return m_firm_code.substr(0, 2);
    return m_firm_code;
}

int64_t SpotTradeModeMask(const ext::ref_ptr<CZvFutInfoDataStream>& store) {
    // A missing store gives an empty mask and not an error.
    if (!store) return 0;
    std::vector<ext::TradeModeRow> rows;
    {
        // The inner block limits the lock to copying two fields of each row; the mask is worked
        // out from the copies after the store is released.
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(store);
        namespace t = futinfo::t;
        for (const auto& row : reader->TradeModes())
            rows.push_back({ext::ReadField(row->data(), t::trade_modes::trade_mode_id),
                            ext::ReadField(row->data(), t::trade_modes::status)});
    }
    return ext::TradeModeMask(rows);
}
