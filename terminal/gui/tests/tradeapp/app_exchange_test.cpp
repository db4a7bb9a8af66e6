// The application's stream listeners and combo fillers over stores fed
// through the router by the stand-in exchange: its heartbeat on a virtual
// clock, its two trading days (yesterday's finished, today's trading from
// 10:00 with an evening period from 19:00) and its instruments, which the
// combo fillers are checked against as the exchange lists them. The posts
// are recorded.
#include <gtest/gtest.h>

#include <QComboBox>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/heartbeat_store.h"
#include "base/trade/ui_post.h"
#include "exchange_fixture.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "gui/app_listeners.h"
#include "gui/combo_fillers.h"
#include "gui/trade_app.h"
#include "recording_poster.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class ListenersOnTheExchange : public apptest::ExchangeTest {
  protected:
    void TearDown() override {
        Disconnect();
        g_nFutSessId = 0;
        g_bSessionSwitch = false;
        ExchangeTest::TearDown();
    }

    // The exchange with its clock at `start` today when it starts, running
    // `speed` times as fast as the real one.
    void StartExchange(const std::string& start, const std::string& speed = "1") {
        StartExchangeWith({"--clock", "virtual", "--start", start, "--speed", speed});
    }

    // A connection with the heartbeat store and then, once the first beat
    // has come, the futures reference data: the listeners know the server's
    // day before the first session row.
    void Connect(bool auto_restart, bool by_hand = false) {
        Disconnect();
        m_poster = std::make_unique<RecordingPoster>();
        m_poster->every_target = true;
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(),
                                                   ("base" + std::to_string(++m_connections)).c_str());
        m_heartbeat = ext::ref_ptr<CZvHeartbeatDataStream>(new CZvHeartbeatDataStream(m_conn.get()));
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_conn.get()));
        m_listeners = std::make_unique<CAppListeners>(m_poster.get(), m_info.get());
        m_listeners->SetAutoRestart(auto_restart);
        m_listeners->SetChosenByHand(by_hand);
        m_heartbeat->AddListener(m_listeners.get(), &CAppListeners::OnServerTime);
        m_conn->AddDataStream(m_heartbeat);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_listeners->ServerTimeReceived(); }));
        m_info->AddSessionListener(m_listeners.get(), &CAppListeners::OnSessionRecord);
        m_conn->AddDataStream(m_info);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_info->IsOnline(); }));
    }
    void Disconnect() {
        if (m_listeners) {
            if (m_info) m_info->RemoveListener(m_listeners.get());
            if (m_heartbeat) m_heartbeat->RemoveListener(m_listeners.get());
        }
        if (m_info) m_info->RequestClose();
        if (m_heartbeat) m_heartbeat->RequestClose();
        m_conn.reset();
        m_info = {};
        m_heartbeat = {};
        m_listeners.reset();
    }
    int Restarts() { return m_poster->Count(ui_target::gui_thread, WM_APP_RESTART); }
    int Refreshes() { return m_poster->Count(ui_target::gui_thread, WM_APP_REFRESH_COMMON); }

    std::unique_ptr<CZvMQConnection> m_conn;
    std::unique_ptr<RecordingPoster> m_poster;
    ext::ref_ptr<CZvHeartbeatDataStream> m_heartbeat;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CAppListeners> m_listeners;
    int m_connections = 0;
};

// Chosen yesterday, today's day has begun: one restart when AutoRestart
// allows it; the day chosen today asks for none. The offset is the local
// clock less the exchange's, which began at 12:00 today.
TEST_F(ListenersOnTheExchange, TodaysDayAsksForARestartOfYesterdaysTerminal) {
    const time_t before = std::time(nullptr);
    StartExchange("12:00");
    if (HasFatalFailure()) return;
    struct Case {
        int32_t chosen;
        bool auto_restart;
        bool restarts;
    };
    const Case cases[] = {{7000, true, true}, {7000, false, false}, {7001, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chosen) + (c.auto_restart ? " auto" : " no auto"));
        g_nFutSessId = c.chosen;
        Connect(c.auto_restart);
        if (HasFatalFailure()) return;
        // Both days' rows reached the schedule dialogs.
        EXPECT_TRUE(zvtest::WaitUntil(
            [&] { return m_poster->Count(ui_target::session_dialog, kWmScheduleChanged) >= 2; }));
        EXPECT_EQ(Restarts() > 0, c.restarts) << Restarts();
        EXPECT_EQ(ext::ReadField(m_listeners->CurrentSession().data(),
                                 ext::schemes::fut_info::session::sess_id),
                  c.chosen);
    }
    // The exchange's clock started at 12:00 some time after `before`, at
    // most as long as the test has run.
    std::tm tm{};
    localtime_r(&before, &tm);
    const int behind = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec - 12 * 3600;
    const int ran = static_cast<int>(std::time(nullptr) - before);
    EXPECT_GE(g_nServerTimeOffset.load(), behind - 2);
    EXPECT_LE(g_nServerTimeOffset.load(), behind + ran + 2);
}

// Today's day begins at 10:00 after its evening period: the switch is on
// before the begin and turns off once, with one refresh each way. The
// exchange's clock runs four times as fast from 09:58.
TEST_F(ListenersOnTheExchange, TheSwitchTurnsOffAtTheDaysBegin) {
    StartExchange("09:58", "4");
    if (HasFatalFailure()) return;
    g_nFutSessId = 7001;
    Connect(true);
    if (HasFatalFailure()) return;
    // The session row is taken with the next beat.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return g_bSessionSwitch.load(); }));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return !g_bSessionSwitch.load(); }, 60000));
    EXPECT_EQ(Refreshes(), 2);
    EXPECT_EQ(Restarts(), 0);
}

// The instrument and asset combos over the exchange's session contents and
// reference data: each flag and the contract filter keep what the exchange
// lists for them, in the order of the shown code.
TEST_F(ListenersOnTheExchange, TheCombosHoldTheExchangesInstrumentsByTheirFlags) {
    StartExchangeWith({"--list"});
    if (HasFatalFailure()) return;
    using Listed = apptest::ListedInstrument;
    std::vector<Listed> listed = apptest::ListedInstruments(m_exchange->Output(), "7001");
    ASSERT_FALSE(listed.empty());
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.code < b.code; });

    g_nFutSessId = 7001;
    g_bFullIsin = false;
    g_bSessionSwitch = false;
    m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "base");
    auto info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_conn.get()));
    auto contents = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
        new ext::CZvFutSessContentsDataStream(m_conn.get()));
    contents->SetSessionFilter(7001);
    m_conn->AddDataStream(info);
    m_conn->AddDataStream(contents);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return info->IsOnline() && contents->IsOnline(); }));

    using namespace combo_flags;
    struct Case {
        const char* name;
        uint32_t flags;
        std::string contract;
        bool (*keeps)(const Listed&);
    };
    const std::string a_contract = listed.front().contract;
    const Case cases[] = {
        {"all", kFirstItem, "", [](const Listed&) { return true; }},
        {"no multi-leg", kFirstItem | kNoMultileg, "", [](const Listed& l) { return !(l.signs & 0x100); }},
        {"multi-leg only", kOnlyMultileg, "", [](const Listed& l) { return (l.signs & 0x100) != 0; }},
        {"without 0x04", kNoBit04, "", [](const Listed& l) { return !(l.signs & 0x04); }},
        {"one contract", 0, a_contract, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QComboBox combo;
        FillIsinCombo(&combo, contents.get(), c.flags, -1, {}, c.contract);
        std::vector<int> expected;
        if (c.flags & kFirstItem) expected.push_back(-1);
        for (const Listed& l : listed)
            if (c.keeps ? c.keeps(l) : l.contract == c.contract) expected.push_back(l.id);
        // Each filter keeps some of the exchange's instruments and drops some.
        const size_t kept = expected.size() - ((c.flags & kFirstItem) ? 1 : 0);
        if (std::string(c.name) != "all") {
            EXPECT_GT(kept, 0u);
            EXPECT_LT(kept, listed.size());
        }
        std::vector<int> shown;
        for (int i = 0; i < combo.count(); ++i) shown.push_back(combo.itemData(i).toInt());
        EXPECT_EQ(shown, expected);
    }
    // Every asset of the reference data, after the first item.
    QComboBox assets;
    FillVcbCombo(&assets, info.get(), kFirstItem, a_contract);
    const auto listing = exchsimtest::ParseListing(m_exchange->Output());
    EXPECT_EQ(assets.count(),
              static_cast<int>(listing.at("VALMO_FUTINFO_REPL.fut_vcb").size()) + 1);
    EXPECT_TRUE(assets.currentText().trimmed().startsWith(QString::fromStdString(a_contract)))
        << assets.currentText().toStdString();

    info->RequestClose();
    contents->RequestClose();
    m_conn.reset();
}

// The application's client sources over the exchange's reference data: the
// firm's own codes behind " All own codes" in code order, each as the code's
// last three characters and the name.
TEST_F(ListenersOnTheExchange, TheOwnCodesListTheExchangesClientsOfTheFirm) {
    StartExchangeWith({"--list"});
    if (HasFatalFailure()) return;
    std::vector<std::pair<std::string, std::string>> clients;
    const auto listing = exchsimtest::ParseListing(m_exchange->Output());
    const auto table = listing.find("VALMO_FUTINFO_REPL.investr");
    ASSERT_NE(table, listing.end());
    for (const auto& row : table->second)
        if (row.fields.at("client_code").starts_with("FZ00"))
            clients.emplace_back(row.fields.at("client_code"), row.fields.at("name"));
    ASSERT_GE(clients.size(), 2u);
    std::sort(clients.begin(), clients.end());

    SetResourceModule(&ZezizeRussianTable);
    const std::string old_firm = g_szFirmCode.Get();
    g_szFirmCode.Set("FZ00");
    m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "base");
    m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_conn.get()));
    m_conn->AddDataStream(m_info);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_info->IsOnline(); }));
    {
        CAppSelections app(m_info);
        std::vector<std::string> expected = {LoadResString(1432)};
        for (const auto& [code, name] : clients) expected.push_back(code.substr(4) + " " + name);
        std::vector<std::string> shown;
        for (int i = 0; i < app.own_codes_all.GetCount(); ++i)
            shown.push_back(app.own_codes_all.GetText(i));
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(expected.front(), " Все свои коды");
    }
    g_szFirmCode.Set(old_firm);
    SetResourceModule(nullptr);
}

}  // namespace
