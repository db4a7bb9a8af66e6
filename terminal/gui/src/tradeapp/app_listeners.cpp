#include "gui/app_listeners.h"

#include <cstring>
#include <stdexcept>

#include "base/format_helpers.h"
#include "base/stores/fut_info_store.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "ext/records/time_value.h"
#include "ext/schemes/heartbeat.h"
#include "ext/scoped_lock.h"
#include "ext/session_ids.h"
#include "gui/trade_app.h"

std::atomic<bool> g_bSessionSwitch{false};

namespace {

namespace t = ext::schemes::fut_info;

// What the exchange may send as a date: a year from 1900, a month and a
// day of month in range. Anything else is not a date and changes nothing.
bool ValidDate(const ZvTIME& time) {
    return time.year >= 1900 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
           time.day <= 31;
}

int32_t DateKey(int year, int month, int day) {
    return year * 10000 + month * 100 + day;
}
int32_t DateKey(const ZvTIME& time) {
    return DateKey(time.year, time.month, time.day);
}

// The local calendar time the fields name, as the records convert it (0
// for one that names no time).
int64_t LocalSeconds(const ZvTIME& time) {
    try {
        return ext::TimeValueOf(time);
    } catch (const std::invalid_argument&) {
        return 0;
    }
}

// The local date of a calendar time, as DateKey gives it.
int32_t LocalDateKey(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return DateKey(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Where a session's trading day begins: its evening period when that is
// on, else its morning period when that is on, else its main period.
ZvTIME DayBegin(const void* row) {
    if (ext::ReadField(row, t::session::eve_on) != 0)
        return ext::ReadField(row, t::session::eve_begin);
    if (ext::ReadField(row, t::session::mon_on) != 0)
        return ext::ReadField(row, t::session::mon_begin);
    return ext::ReadField(row, t::session::begin);
}

}  // namespace

CAppListeners::CAppListeners(IUiPoster* poster, CZvFutInfoDataStream* fut_info)
    : m_poster(poster), m_fut_info(fut_info) {}

CAppListeners::session_row CAppListeners::CurrentSession() const {
    std::lock_guard<std::mutex> lock(m_session_lock);
    return m_session;
}

void CAppListeners::OnSessionRecord(const void* row) {
    if (!row) return;
    // The schedule dialogs show every session row: a post to a dialog that
    // is not open is dropped by the poster.
    if (m_poster) {
        m_poster->Post(ui_target::session_dialog, kWmScheduleChanged, 0, 0);
        m_poster->Post(ui_target::kwant_dialog, kWmScheduleChanged, 0, 0);
    }
    const int32_t chosen = g_nFutSessId.load();
    if (chosen == 0) return;
    const bool ours = ext::ReadField(row, t::session::sess_id) == chosen &&
                      ext::ReadField(row, t::session::replAct) == 0;
    // A row of the chosen day without real dates is not taken.
    if (ours && (!ValidDate(ext::ReadField(row, t::session::begin)) ||
                 !ValidDate(ext::ReadField(row, t::session::end))))
        return;
    session_row current;
    {
        std::lock_guard<std::mutex> lock(m_session_lock);
        if (ours) std::memcpy(m_session.data(), row, session_row::kSize);
        current = m_session;
    }

    const int32_t today = LocalDateKey(m_last_server_time.load());
    if (m_chosen_by_hand.load()) {
        // A day the user chose by hand stays until it has ended.
        const ZvTIME end = ext::ReadField(current.data(), t::session::end);
        if (!ValidDate(end)) return;
        if (today <= DateKey(end)) return;
    }
    CZvFutInfoDataStream* store = m_fut_info.load();
    if (!m_auto_restart.load() || !store || !m_poster) return;

    ext::scoped_lock lock(store->GetLock());
    for (const auto& session : store->Sessions()) {
        const void* other = session->data();
        if (ext::ReadField(other, t::session::sess_id) == chosen) continue;
        const int32_t state = ext::ReadField(other, t::session::state);
        if (state == 3 || state == 4) continue;
        const ZvTIME begin = DayBegin(other);
        if (!ValidDate(begin)) return;
        if (today >= DateKey(begin)) {
            // One restart is all a new day needs.
            m_poster->Post(ui_target::gui_thread, WM_APP_RESTART, 0, 0);
            return;
        }
    }
}

void CAppListeners::OnServerTime(const void* row) {
    if (!row) return;
    const ZvTIME server = ext::ReadField(row, ext::schemes::heartbeat::heartbeat::server_time);
    if (!ValidDate(server)) return;
    const int64_t now = LocalSeconds(server);
    m_last_server_time.store(now);
    m_server_time_received.store(true);
    UpdateServerTimeOffset(now);
    if (g_nFutSessId.load() == 0) return;

    const session_row current = CurrentSession();
    const void* s = current.data();
    const ZvTIME eve_end = ext::ReadField(s, t::session::eve_end);
    const ZvTIME mon_end = ext::ReadField(s, t::session::mon_end);
    const ZvTIME begin = ext::ReadField(s, t::session::begin);
    const bool eve_on = ext::ReadField(s, t::session::eve_on) != 0;
    const bool mon_on = ext::ReadField(s, t::session::mon_on) != 0;
    if (!ValidDate(begin) || (eve_on && !ValidDate(eve_end)) || (mon_on && !ValidDate(mon_end)))
        return;
    const bool in_eve = eve_on && now - LocalSeconds(eve_end) <= kSwitchGraceSeconds;
    const bool in_mon = mon_on && now - LocalSeconds(mon_end) <= kSwitchGraceSeconds;
    const bool on = (in_eve || in_mon) && now < LocalSeconds(begin);
    if (g_bSessionSwitch.exchange(on) != on && m_poster)
        m_poster->Post(ui_target::gui_thread, WM_APP_REFRESH_COMMON, 0, 0);
}

void CAppListeners::PostDataChanged() {
    if (!m_poster || !m_poster->Exists(ui_target::main_frame)) return;
    for (const ui_target dialog :
         {ui_target::limit_client_vcb_dialog, ui_target::limit_firm_vcb_dialog})
        if (m_poster->Exists(dialog)) m_poster->Post(dialog, kWmScheduleChanged, 0, 0);
}

void CAppListeners::OnOptContentsChanged() {
    if (CTradeDoc* doc = m_trade_doc.load()) doc->SetPositionsChanged();
}
