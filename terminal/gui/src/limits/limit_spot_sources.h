// What the spot-limit windows take from the application: the money
// document (the firm's buy limit), the futures reference data (firms,
// their prohibitions, trade modes), the extra reference data (the sell
// limits per underlying asset), the day's instruments (the asset combo),
// the poster whose refresh (0x0A01) reaches them and the sender of their
// transactions. The application sets them once its stores exist and clears
// them before they go. GUI thread only.
//
// Every send runs on a worker thread while the GUI thread keeps serving its
// events (WaitPump); a failed transaction leaves as ext::ZvTransactionError.
// How a reply is reported is the limit dialogs' shared rule
// (limits::ReportSendResult, limits::ReportSendFailure).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/stores/exinfo_store.h"
#include "base/stores/fut_info_store.h"
#include "ext/ref_ptr.h"

class CMoneyDoc;
class CQtUiPoster;
class CZvMQConnection;
namespace ext {
class CZvFutSessContentsDataStream;
}

class ISpotLimitSender {
  public:
    virtual ~ISpotLimitSender() = default;
    // FutChangeMoney: the firm's spot buy limit and its autocorrection.
    virtual void ChangeMoney(const std::string& firm, const std::string& limit,
                             int32_t autocorrection, int32_t& code, std::string& text) = 0;
    // FutChangeBrokerVCB: the firm's sell limit on one asset (12 set, 11 delete).
    virtual void ChangeBrokerVcb(const std::string& firm, int32_t mode, const std::string& asset,
                                 const std::string& limit, int32_t& code, std::string& text) = 0;
    // FutChangeBFTradeModeProhibition: who 0 the firm, 1 the chief trader.
    virtual void ChangeProhibition(const std::string& firm, int32_t who, int32_t prohibit,
                                   int64_t mask, int32_t& code, std::string& text) = 0;
    // FutChangeClientVcb: a client's sell limit on one asset (12 set, 11
    // delete); `client` is the 3-character client code.
    virtual void ChangeClientVcb(const std::string& firm, int32_t mode, const std::string& client,
                                 const std::string& asset, const std::string& limit, int32_t& code,
                                 std::string& text) = 0;
};

// The sender on a transaction connection (null: code 2 failures).
class CSpotLimitSender final : public ISpotLimitSender {
  public:
    explicit CSpotLimitSender(CZvMQConnection* connection) : m_connection(connection) {}
    void ChangeMoney(const std::string& firm, const std::string& limit, int32_t autocorrection,
                     int32_t& code, std::string& text) override;
    void ChangeBrokerVcb(const std::string& firm, int32_t mode, const std::string& asset,
                         const std::string& limit, int32_t& code, std::string& text) override;
    void ChangeProhibition(const std::string& firm, int32_t who, int32_t prohibit, int64_t mask,
                           int32_t& code, std::string& text) override;
    void ChangeClientVcb(const std::string& firm, int32_t mode, const std::string& client,
                         const std::string& asset, const std::string& limit, int32_t& code,
                         std::string& text) override;

  private:
    CZvMQConnection& Connection() const;
    CZvMQConnection* m_connection;
};

// The control numbers that differ in the options terminal.
struct SpotLimitControlIds {
    int firm = 433;
    int list = 426;
    int asset = 431;
    int client = 500;
};
inline constexpr SpotLimitControlIds kOptionsSpotLimitIds{394, 386, 391, 436};

struct SpotLimitSources {
    // Null: the money window's document while it exists.
    CMoneyDoc* money = nullptr;
    ext::ref_ptr<CZvFutInfoDataStream> fut_info;
    // The extra reference data, made late by the application: asked anew
    // at every read (empty function or null store: no rows).
    std::function<ext::ref_ptr<CZvExInfoDataStream>()> ex_info;
    ext::CZvFutSessContentsDataStream* contents = nullptr;
    CQtUiPoster* poster = nullptr;
    // Null: a CSpotLimitSender on `transaction`.
    ISpotLimitSender* sender = nullptr;
    CZvMQConnection* transaction = nullptr;
    // Status-bar texts (null: the main frame's status bar while it exists).
    std::function<void(const QString&)> show_status;
    SpotLimitControlIds ids;
};
void SetSpotLimitSources(const SpotLimitSources& sources);
const SpotLimitSources& AppSpotLimitSources();

// Registers the brokerage-firm spot limits (command 359) and the clients'
// spot limits (command 358) as main-frame windows: made on the first
// command and shown.
void RegisterSpotLimitDialogs();

// What the spot-limit dialogs share.
class QGroupBox;
class QWidget;
namespace QorControls {
class IListOwnerData;
}

namespace limits {
class BusyCursor;
class CLimitListView;
// The sell limits' list of both spot-limit windows in `group`: list `id`,
// one selected row shown always, typed text to `find`; the group's buttons
// `add` and `remove` under it.
CLimitListView* MakeSpotSellList(QorControls::IListOwnerData* owner, QGroupBox* group, int id,
                                 std::function<int(const std::string&)> find, QWidget* add,
                                 QWidget* remove);
// The extra reference data of `sources`, or null.
ext::ref_ptr<CZvExInfoDataStream> SpotExInfo(const SpotLimitSources& sources);
// The sources' sender, else one on their transaction connection kept in `own`.
ISpotLimitSender& SpotSender(const SpotLimitSources& sources,
                             std::unique_ptr<ISpotLimitSender>& own);
// Text `id` into the status bar (the sources' own, else the main frame's).
void ShowSpotStatus(const SpotLimitSources& sources, uint32_t id);
// Runs `send`, reports a refusal or a failure by the limit dialogs' shared
// rule, the wait cursor taken away before a box. The reply's code, -1 on a
// failure.
int32_t SpotSendAndTell(const char* name, BusyCursor& cursor,
                        const std::function<void(int32_t&, std::string&)>& send);
// `text` without trailing blanks.
std::string TrimRightBlanks(std::string text);
}  // namespace limits

// The mask of the prohibitions: bit (trade_mode_id - 1) for every trade
// mode whose status has 0x100; an id outside 1 to 64 names no bit and is
// skipped with a protocol line. Under a reader of the store (null: 0).
int64_t BuildTradeModeMask(const ext::ref_ptr<CZvFutInfoDataStream>& store);
