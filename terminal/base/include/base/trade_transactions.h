// The application's transaction wrappers: windows, dialogs and the start-up
// call these instead of the senders. Each checks that the "transaction"
// connection exists, sends on it and turns every failure into one protocol
// entry, so its caller only decides what to do next:
//
//   no connection     the line "Trying to exec <X> when transaction
//                     connection not created" (error, "zvterminal"); false
//   reply code 0      true
//   a code and text   shown: the header (where the wrapper has one) and the
//                     exchange's text as it came; false
//   a code, no text   silent: the header and "<X> no error message
//                     error_code = <code>"; false
//   a failure         shown: the header and string 6231 (time-out), 6232
//                     (flood restriction) or 6230 (anything else); false
//
// The exchange's texts are data: nothing in them is read as a format. The
// transaction is sent on the calling thread (the GUI thread); the order
// deletions pump through the wait callback while they wait.
//
// The application object owns one CTradeTransactions and forwards its
// Exec... calls to it. GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ext/mq_connection.h"
#include "ext/ref_ptr.h"

class CZvFutInfoDataStream;
struct LastOrderParams;

// What sending an order came to: the exchange's reply, or the failure of
// the call (its ext::ZvTransactionError code; the order dialog chooses the
// message itself).
struct AddOrderResult {
    bool failed = false;
    int32_t failure = 0;
    int32_t code = -1;
    int64_t order_number = 0;
    std::string text;
};

// The headers of shown entries.
inline constexpr uint32_t kOrderNotDeletedHeader = 2190;  // "Заявка НЕ удалена \n\n"
inline constexpr uint32_t kExpRuleHeaders[4] = {8290, 8291, 8292, 8293};  // modes 3 to 6
inline constexpr uint32_t kSetProhibitionHeader = 8350;
inline constexpr uint32_t kDeleteProhibitionHeader = 8351;
// The texts of failed transactions: a time-out, a flood restriction, any
// other failure.
inline constexpr uint32_t kTxTimeoutText = 6231;
inline constexpr uint32_t kTxFloodText = 6232;
inline constexpr uint32_t kTxFailedText = 6230;

class CTradeTransactions {
  public:
    // `connection` null: making the "transaction" connection failed.
    // `firm_code` is the user's firm ("****" while the user's properties
    // have not arrived).
    explicit CTradeTransactions(CZvMQConnection* connection = nullptr,
                                std::string firm_code = "****");

    void SetConnection(CZvMQConnection* connection) { m_connection = connection; }
    CZvMQConnection* GetConnection() const { return m_connection; }
    void SetFirmCode(std::string firm_code) { m_firm_code = std::move(firm_code); }
    const std::string& GetFirmCode() const { return m_firm_code; }
    // What the order deletions run while they wait (the terminal's pump);
    // none blocks the calling thread.
    void SetWaitCallback(ext::WaitCallback wait) { m_wait = std::move(wait); }

    // The order of the block (FutAddMultiLegOrder for a multi-leg block,
    // FutAddOrder otherwise) with the user's firm, pumping through the wait
    // callback while it waits; nothing is shown. No connection: a failure
    // with the protocol line.
    AddOrderResult AddOrder(const LastOrderParams& order);

    // Header 2190; `remaining` (when given) gets the quantity the reply
    // reports for the deleted order, untouched when the deletion failed.
    bool ExecFutDelOrder(int64_t order_number, int32_t* remaining = nullptr);
    bool ExecOptDelOrder(int64_t order_number);
    // No header; `direction` "+" at start-up, "-" at exit.
    bool ExecFutTestFirstConnect(const std::string& program, const std::string& build_stamp,
                                 const std::string& direction, const std::string& computer_name,
                                 const std::string& addresses, int32_t interface_language);
    bool ExecOptTestFirstConnect(const std::string& program, const std::string& build_stamp,
                                 const std::string& direction, const std::string& computer_name,
                                 const std::string& addresses, int32_t interface_language);
    // No header; FutGetUserProp's outputs (its two kept texts go into
    // g_strDealerName and g_strUserCode).
    bool ExecFutGetUserProp(std::string& trading_code, int32_t& field5, std::string& field7,
                            std::string& field8, std::string& field9, int32_t& field10);
    // No header; the firm chosen in the dialog: a clearing firm's code as
    // listed, the first 4 characters of a brokerage firm's.
    bool ExecFutChangeRFOperatorInput(const std::string& firm_code, int32_t flag);
    bool ExecFutChangeBFOperatorInput(const std::string& firm_code, int32_t flag);
    // Mode 3 set a rule (header 8290), 4 delete it (8291), 5 set a
    // settlement price (8292), 6 delete it (8293); the fields as each mode
    // has them. Another mode is refused with a log line, nothing sent.
    bool ExecOptChangeExpRules(int32_t mode, const std::string& asset, int32_t futures_isin_id,
                               int32_t field6, const std::string& rule_value,
                               int32_t deny_out_of_money, const std::string& settlement_price,
                               int32_t rule_status);
    // The prohibitions dialog: set (action 12, last field 3 or 27, header
    // 8350) or delete (action 11, flags and last field 0, header 8351) for
    // the firm chosen in the dialog.
    bool FutSetClientProhibit(const std::string& firm_code, const std::string& client_code,
                              const std::string& asset, const std::string& instrument,
                              int32_t flags);
    bool FutDeleteClientProhibit(const std::string& firm_code, const std::string& client_code,
                                 const std::string& asset, const std::string& instrument);
    bool OptSetClientProhibit(const std::string& firm_code, const std::string& client_code,
                              const std::string& asset, const std::string& instrument,
                              int32_t flags);
    bool OptDeleteClientProhibit(const std::string& firm_code, const std::string& client_code,
                                 const std::string& asset, const std::string& instrument);
    // No header; the firm chosen in the spot limit dialog.
    bool ExecFutChangeBFTradeModeProhibition(const std::string& firm_code, int32_t who,
                                             int32_t prohibit, int64_t mask);

    // The firm code of the options exercise dialogs: its first two
    // characters when the futures reference data hold more than one
    // brokerage firm (diler) or any clearing firm (RF), else the whole
    // code. Read through a lock reader of `store` (null: the whole code).
    std::string GetTransactionFirmCode(const ext::ref_ptr<CZvFutInfoDataStream>& store) const;

  protected:
    // The wrappers' one pattern (above) around `send`, for the terminal
    // variants' own wrappers; the wait callback they send with.
    using Sender = std::function<void(CZvMQConnection&, int32_t& code, std::string& text)>;
    bool RunWrapper(const char* name, uint32_t header, const Sender& send);
    const ext::WaitCallback& Pump() const { return m_wait; }

  private:
    template <class Send>
    bool Run(const char* name, uint32_t header, Send send);

    CZvMQConnection* m_connection;
    std::string m_firm_code;
    ext::WaitCallback m_wait;
};

// The trade-mode mask of FutChangeBFTradeModeProhibition (ext::TradeModeMask)
// from the trade_modes rows of the futures reference data, read through a
// lock reader of `store` (null: 0).
int64_t SpotTradeModeMask(const ext::ref_ptr<CZvFutInfoDataStream>& store);
