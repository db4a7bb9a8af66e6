// CAppListeners: what the application hears from three application-wide
// streams. The session listener (futures reference data, table session)
// refreshes the open schedule dialogs, keeps the chosen session's row and
// asks for a restart once a new trading day has begun; the server-time
// listener (heartbeat) keeps the last server time, the clock offset and the
// evening/morning period switch; the extended-information and the options
// listeners tell the limit dialogs and the positions that data changed.
//
// Threads: the listeners run on the connections' message threads inside
// their stream's lock. They never touch a window: every message goes out
// through the posting interface (thread messages to ui_target::gui_thread).
// The session row, the last server time and the switch are read on the GUI
// thread; the row is guarded by a small lock of its own (taken inside the
// stream locks, never around one), the rest are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "ext/ref_ptr.h"
#include "ext/row.h"
#include "ext/schemes/fut_info.h"

class IUiPoster;
class CZvFutInfoDataStream;
class CTradeDoc;

// Set while the evening or morning trading period lasts (any thread).
extern std::atomic<bool> g_bSessionSwitch;

// The refresh message of the schedule and limit dialogs.
inline constexpr uint32_t kWmScheduleChanged = 2561;

class CAppListeners {
  public:
    using session_row = ext::row_buffer<ext::schemes::fut_info::session>;
    // How far past an evening or morning period's end it still counts.
    static constexpr int64_t kSwitchGraceSeconds = 600;

    // The poster and the store outlive the listeners (the application
    // removes them from the streams first).
    explicit CAppListeners(IUiPoster* poster, CZvFutInfoDataStream* fut_info = nullptr);
    // The store the session listener reads; set before it listens.
    void SetFutInfo(CZvFutInfoDataStream* store) { m_fut_info.store(store); }

    // The ini's AutoRestart and the trading-day dialog's chosen-by-hand
    // flag; any thread.
    void SetAutoRestart(bool on) { m_auto_restart.store(on); }
    void SetChosenByHand(bool by_hand) { m_chosen_by_hand.store(by_hand); }
    // The trade document whose positions flag the options listener sets;
    // set on the GUI thread before the options stream delivers rows.
    void SetTradeDoc(CTradeDoc* doc) { m_trade_doc.store(doc); }

    // The listeners (a row of table session; a row of the heartbeat table).
    void OnSessionRecord(const void* row);
    void OnServerTime(const void* row);
    void PostDataChanged();
    void OnOptContentsChanged();

    // Copies for the GUI thread.
    session_row CurrentSession() const;
    bool ServerTimeReceived() const { return m_server_time_received.load(); }
    // The last server time as local calendar time (seconds).
    int64_t LastServerTime() const { return m_last_server_time.load(); }

  private:
    IUiPoster* m_poster;
    std::atomic<CZvFutInfoDataStream*> m_fut_info;
    std::atomic<bool> m_auto_restart{true};
    std::atomic<bool> m_chosen_by_hand{false};
    std::atomic<CTradeDoc*> m_trade_doc{nullptr};
    mutable std::mutex m_session_lock;
    session_row m_session;  // the chosen session's last live row
    std::atomic<int64_t> m_last_server_time{0};
    std::atomic<bool> m_server_time_received{false};
};
