// What the modeless limit lists take from the application: the money
// document whose part rows they show, the reference data (the visible
// clients of a firm), the settings, the poster whose refresh reaches them,
// the transaction connection their restores and deletions go on, and the
// dialogs they open. The application sets them once its documents exist
// and clears them before they go. GUI thread only.
//
// The setting, transfer and client-limit dialogs are built elsewhere; the
// lists reach them through the three hooks, which the application sets at
// start-up (an empty hook opens nothing).
//
// The sender runs each transaction while the GUI thread keeps serving its
// events (WaitPump): no lock of a document is held across it, so the
// connection thread goes on filling the documents meanwhile.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class CMoneyDoc;
class QWidget;
class CQtUiPoster;
class CZvFutInfoDataStream;
class CZvMQConnection;
struct CTradeAppSettings;

// The values of one FutChangeClientMoney, in the request's field order.
struct ClientMoneyRequest {
    std::string firm_code;
    int32_t operation = 12;
    std::string client_number;
    std::string money_limit;
    std::string pledge_limit;
    std::string liquidity_ratio;
    std::string margin_coefficient;
    int32_t limit_autocorrection = -1;
    int32_t spot_autocorrection = -1;
    std::string spot_buy_limit;
    int32_t futures_discount = -1;
    int32_t check_free_money = 0;
    int32_t clearing_sessions = -1;
};

// One transaction's outcome as the lists report it.
struct LimitReply {
    int32_t code = 0;
    std::string text;
};

// Sends the lists' transactions; ext::ZvTransactionError leaves as the
// sending functions throw it.
class ILimitListSender {
  public:
    virtual ~ILimitListSender() = default;
    virtual LimitReply ChangeBFMoney(const std::string& firm_code,
                                     const std::string& brokerage_firm,
                                     const std::string& money_limit,
                                     const std::string& pledge_limit) = 0;
    virtual LimitReply ChangeClientMoney(const ClientMoneyRequest& request) = 0;
};

// The sender over a transaction connection: the send runs on a thread of
// its own while the calling (GUI) thread waits in WaitPump. Throws
// ext::ZvTransactionError (code 2) without a connection.
class CLimitListSender final : public ILimitListSender {
  public:
    explicit CLimitListSender(CZvMQConnection* connection) : m_connection(connection) {}
    LimitReply ChangeBFMoney(const std::string& firm_code, const std::string& brokerage_firm,
                             const std::string& money_limit,
                             const std::string& pledge_limit) override;
    LimitReply ChangeClientMoney(const ClientMoneyRequest& request) override;

  private:
    CZvMQConnection* m_connection;
};

// The dialogs the lists open, each run modally with the list as parent.
struct LimitDialogHooks {
    // The firm's limit setting and the transfer from the firm (its code).
    std::function<void(QWidget* parent, const std::string& firm_code)> firm_set;
    std::function<void(QWidget* parent, const std::string& firm_code)> firm_transfer;
    // A client's limit setting (its three-character number).
    std::function<void(QWidget* parent, const std::string& client_number)> client_set;
};

struct LimitListSources {
    // Null: the money view's document while it exists.
    CMoneyDoc* money = nullptr;
    CZvFutInfoDataStream* fut_info = nullptr;
    const CTradeAppSettings* settings = nullptr;
    // Registers the lists under their targets (null: no refresh posts).
    CQtUiPoster* poster = nullptr;
    // Null: a CLimitListSender over `transaction`.
    ILimitListSender* sender = nullptr;
    CZvMQConnection* transaction = nullptr;
    // Status-bar texts (null: the main frame's status bar while it exists).
    std::function<void(const QString&)> show_status;
};

void SetLimitListSources(const LimitListSources& sources);
const LimitListSources& AppLimitListSources();
void SetLimitDialogHooks(const LimitDialogHooks& hooks);
const LimitDialogHooks& AppLimitDialogHooks();

// Registers the brokerage-firm limits (command 326) and the client limits
// (328) as the main frame's windows: made on first use and shown at once.
void RegisterLimitListDialogs();
