// The application's stream listeners driven by rows: the futures reference
// data and the heartbeat stores, made without a connection, are handed rows
// of the record library and tell the listeners as their message threads
// would; the posts are recorded.
#include "gui/app_listeners.h"

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/heartbeat_store.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "ext/schemes/heartbeat.h"
#include "ext/session_ids.h"
#include "gui/trade_app.h"
#include "recording_poster.h"
#include "stores/store_fixture.h"

namespace {

namespace t = ext::schemes::fut_info;
using Session = t::session;
using Heartbeat = ext::schemes::heartbeat::heartbeat;
using exttest::RowMaker;

// The narrowing casts check no range, and tests rely on that: month 13, month 0 and day 0 pass
// through as given to make values that are no date. Parts left out stay zero, so Time(2026, 3, 17,
// 10) is 10:00:00.
ZvTIME Time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    ZvTIME time{};
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint8_t>(month);
    time.day = static_cast<uint8_t>(day);
    time.hour = static_cast<uint8_t>(hour);
    time.minute = static_cast<uint8_t>(minute);
    time.second = static_cast<uint8_t>(second);
    return time;
}

// The day the tests live on, and the ones around it.
constexpr int kYear = 2026, kMonth = 3;
// Tests reach from kToday - 1 to kToday + 6, that is 16 to 23 March. Time() carries nothing over
// into the next month, so another value has to keep that whole span inside kMonth.
constexpr int kToday = 17;

// Joins two stores, the listeners and a recording poster. A session row fed to m_info runs
// OnSessionRecord, a heartbeat row runs OnServerTime, and what they post ends up in m_poster,
// where the tests count it.
class ListenersTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        // Makes session 10 the chosen day: rows with sess_id 10 describe it, and rows with another
        // id are further days.
        g_nFutSessId = 10;
        g_bSessionSwitch = false;
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        m_heartbeat = storetest::MakeStore<CZvHeartbeatDataStream>();
        m_listeners = std::make_unique<CAppListeners>(&m_poster, m_info.get());
        m_info->AddSessionListener(m_listeners.get(), &CAppListeners::OnSessionRecord);
        m_heartbeat->AddListener(m_listeners.get(), &CAppListeners::OnServerTime);
    }
    // The listeners are taken off the stores first, because m_listeners is declared last and so
    // destroyed first; a store still holding its pointer would be left with a dangling one. The
    // globals outlive the fixture and are put back for the next test.
    void TearDown() override {
        m_info->RemoveListener(m_listeners.get());
        m_heartbeat->RemoveListener(m_listeners.get());
        g_nFutSessId = 0;
        g_bSessionSwitch = false;
        ExtTest::TearDown();
    }

    // The counter serves as both row id and revision, so each beat is a new row and none replaces
    // an earlier one.
    void Beat(const ZvTIME& server_time) {
        RowMaker<Heartbeat> row(CreateHeartbeatScheme);
        ++m_beats;
        row.Repl(m_beats, m_beats).Set(Heartbeat::server_time, server_time);
        storetest::Feed(m_heartbeat, row);
    }
    // The evening fields have defaults, so a day without an evening period is written with its
    // first four values only.
    struct SessionRow {
        int32_t id;
        int32_t state;
        ZvTIME begin, end;
        int8_t eve_on = 0;
        ZvTIME eve_begin{}, eve_end{};
    };
    // The caller picks the row id: feeding id 1 again updates that row, a new id adds one. The
    // revision rises with each call, so a repeated id arrives as the newer state.
    void FeedSession(const SessionRow& s, int64_t repl_id) {
        RowMaker<Session> row(CreateFutInfoScheme);
        row.Repl(repl_id, ++m_revision)
            .Set(Session::sess_id, s.id)
            .Set(Session::state, s.state)
            .Set(Session::begin, s.begin)
            .Set(Session::end, s.end)
            .Set(Session::eve_on, s.eve_on)
            .Set(Session::eve_begin, s.eve_begin)
            .Set(Session::eve_end, s.eve_end);
        storetest::Feed(m_info, row);
    }
    // Counts what was posted since the test last cleared m_poster.posts, and only the messages to
    // the GUI thread; the schedule messages to the dialogs do not mix in.
    int Restarts() { return m_poster.Count(ui_target::gui_thread, WM_APP_RESTART); }
    int Refreshes() { return m_poster.Count(ui_target::gui_thread, WM_APP_REFRESH_COMMON); }

    // Declared before m_listeners, which is given its address, so that it is destroyed after them.
    RecordingPoster m_poster;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<CZvHeartbeatDataStream> m_heartbeat;
    std::unique_ptr<CAppListeners> m_listeners;
    int64_t m_beats = 0;
    int64_t m_revision = 0;
};

// The server's time comes from the fed heartbeat, 17 March 12:00, so the expected results do not
// hang on the date of the machine that runs the test.
TEST_F(ListenersTest, NewTradingDayAsksForOneRestartOnlyWhenTheRulesAllowIt) {
    struct Case {
        const char* name;
        bool auto_restart;
        bool by_hand;
        ZvTIME chosen_end;  // the chosen day's end
        SessionRow next;    // a further day of the reference data
        int restarts;
    };
    // Against the noon heartbeat of the 17th, this end (the 16th, 23:50) has passed and today_end
    // (the 17th, 23:50) has not. The two cases chosen by hand differ only in this.
    const ZvTIME yesterday_end = Time(kYear, kMonth, kToday - 1, 23, 50);
    const ZvTIME today_end = Time(kYear, kMonth, kToday, 23, 50);
    // The first case is the one that asks; the others vary its settings or its dates, so a 0
    // points to the rule named. In the evening case the day itself begins on the 18th, but its
    // evening period begins on the 17th at 19:00. That is later than the noon heartbeat and still
    // gives 1, so the date decides and not the hour.
    const Case cases[] = {
        {"a day beginning today",
         true,
         false,
         yesterday_end,
         {11, 1, Time(kYear, kMonth, kToday, 10), today_end},
         1},
        {"AutoRestart off",
         false,
         false,
         yesterday_end,
         {11, 1, Time(kYear, kMonth, kToday, 10), today_end},
         0},
        {"a day beginning tomorrow",
         true,
         false,
         yesterday_end,
         {11, 1, Time(kYear, kMonth, kToday + 1, 10), today_end},
         0},
        {"its evening period began today",
         true,
         false,
         yesterday_end,
         {11, 1, Time(kYear, kMonth, kToday + 1, 10), today_end, 1, Time(kYear, kMonth, kToday, 19),
          Time(kYear, kMonth, kToday, 23, 50)},
         1},
        {"a closed day",
         true,
         false,
         yesterday_end,
         {11, 3, Time(kYear, kMonth, kToday, 10), today_end},
         0},
        {"a cancelled day",
         true,
         false,
         yesterday_end,
         {11, 4, Time(kYear, kMonth, kToday, 10), today_end},
         0},
        {"chosen by hand, before its end",
         true,
         true,
         today_end,
         {11, 1, Time(kYear, kMonth, kToday, 10), today_end},
         0},
        {"chosen by hand, after its end",
         true,
         true,
         yesterday_end,
         {11, 1, Time(kYear, kMonth, kToday, 10), today_end},
         1},
        {"a begin that is no date",
         true,
         false,
         yesterday_end,
         {11, 1, Time(kYear, 13, kToday, 10), today_end},
         0},
        {"a year before 1900",
         true,
         false,
         yesterday_end,
         {11, 1, Time(1899, kMonth, kToday, 10), today_end},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_listeners->SetAutoRestart(c.auto_restart);
        m_listeners->SetChosenByHand(c.by_hand);
        // The chosen day first, then the heartbeat of today noon, then the
        // further day: its row is the one that asks.
        FeedSession({10, 1, Time(kYear, kMonth, kToday - 1, 10), c.chosen_end}, 1);
        Beat(Time(kYear, kMonth, kToday, 12));
        // The chosen day's row has already told the dialogs. Without the clear, the schedule
        // counts below would be 2 instead of 1.
        m_poster.posts.clear();
        FeedSession(c.next, 2);
        EXPECT_EQ(Restarts(), c.restarts);
        // Every row reaches the schedule dialogs.
        EXPECT_EQ(m_poster.Count(ui_target::session_dialog, kWmScheduleChanged), 1);
        EXPECT_EQ(m_poster.Count(ui_target::kwant_dialog, kWmScheduleChanged), 1);
        // The further day leaves the store again for the next case.
        RowMaker<Session> gone(CreateFutInfoScheme);
        // The same row id with a newer revision and 1 as the third argument makes this a deletion.
        // Without it the next case would update row 2 instead of adding it.
        gone.Repl(2, ++m_revision, 1);
        storetest::Feed(m_info, gone);
    }
}

TEST_F(ListenersTest, KeepsTheChosenDaysRowAndNothingWithoutAChosenDay) {
    const ZvTIME begin = Time(kYear, kMonth, kToday, 10);
    const ZvTIME end = Time(kYear, kMonth, kToday, 23, 50);
    FeedSession({10, 1, begin, end}, 1);
    // Arrives after the chosen day's row, so a listener that kept the latest row would now hold
    // session 12.
    FeedSession({12, 1, Time(kYear, kMonth, kToday + 5, 10), end}, 2);
    const auto kept = m_listeners->CurrentSession();
    EXPECT_EQ(ext::ReadField(kept.data(), Session::sess_id), 10);
    EXPECT_EQ(ext::ReadField(kept.data(), Session::begin).day, kToday);

    // A row of the chosen day without real dates is not taken.
    FeedSession({10, 1, Time(kYear, 0, 1), end}, 1);
    // The row just fed has month 0; had it been taken, this would read 0 and not 3.
    EXPECT_EQ(ext::ReadField(m_listeners->CurrentSession().data(), Session::begin).month, kMonth);

    // Before the day is chosen only the dialogs hear of rows.
    g_nFutSessId = 0;
    m_poster.posts.clear();
    // Heartbeat and further day share the 23rd, so the date alone would not hold a restart back.
    Beat(Time(kYear, kMonth, kToday + 6, 12));
    FeedSession({13, 1, Time(kYear, kMonth, kToday + 6, 10), end}, 3);
    EXPECT_EQ(Restarts(), 0);
    // One post to each of the two schedule dialogs for the single row; the heartbeat adds none.
    EXPECT_EQ(m_poster.posts.size(), 2u);
}

TEST_F(ListenersTest, EveningPeriodSwitchTurnsOffOnceTenMinutesAfterItsEnd) {
    // The chosen day begins tomorrow at 10:00; its evening period today
    // ends at 23:50.
    SessionRow day{10, 1, Time(kYear, kMonth, kToday + 1, 10),
                   Time(kYear, kMonth, kToday + 1, 23, 50)};
    day.eve_on = 1;
    day.eve_begin = Time(kYear, kMonth, kToday, 19);
    day.eve_end = Time(kYear, kMonth, kToday, 23, 50);
    FeedSession(day, 1);

    // The switch-off point is 23:50 plus 600 s, which is midnight. The beats stand one second
    // either side of it, so the limit is also crossed together with the date. Exactly 600 s is not
    // tried.
    const std::pair<ZvTIME, bool> beats[] = {
        {Time(kYear, kMonth, kToday, 20), true},
        {Time(kYear, kMonth, kToday, 23, 55), true},
        {Time(kYear, kMonth, kToday, 23, 59, 59), true},    // 599 s past the end
        {Time(kYear, kMonth, kToday + 1, 0, 0, 1), false},  // 601 s past
        {Time(kYear, kMonth, kToday + 1, 0, 5), false},
        {Time(kYear, kMonth, kToday + 1, 9, 59), false},
    };
    // Counts the flips the table expects: 1, 1, 1, 2, 2, 2 after the six beats. The refresh posts
    // must match after each beat, so a flip posts one refresh and a repeated state posts none.
    int changes = 0;
    bool was = false;
    for (const auto& [time, on] : beats) {
        SCOPED_TRACE(std::to_string(time.hour) + ":" + std::to_string(time.minute));
        Beat(time);
        EXPECT_EQ(g_bSessionSwitch.load(), on);
        changes += on != was ? 1 : 0;
        was = on;
        EXPECT_EQ(Refreshes(), changes);
    }
    // Checks the table itself: one switch on and one switch off must both have taken place.
    EXPECT_EQ(changes, 2);

    // A heartbeat that is no date changes nothing, not even the last time.
    const int64_t last = m_listeners->LastServerTime();
    Beat(Time(kYear, kMonth, 0, 12));
    EXPECT_EQ(m_listeners->LastServerTime(), last);
    EXPECT_FALSE(g_bSessionSwitch.load());
    EXPECT_EQ(Refreshes(), 2);
}

// Uses the real clock, unlike the other tests, because the offset is measured against the
// machine's own time.
TEST_F(ListenersTest, OffsetFollowsTheServerClock) {
    EXPECT_FALSE(m_listeners->ServerTimeReceived());
    // The offset is local time minus server time in seconds: 3600 is a server one hour behind,
    // -1800 one half an hour ahead. The final 0 shows that a later heartbeat replaces the earlier
    // offset.
    for (const int behind : {3600, -1800, 0}) {
        SCOPED_TRACE(behind);
        const time_t server = std::time(nullptr) - behind;
        std::tm tm{};
        localtime_r(&server, &tm);
        // The tm fields count years from 1900 and months from 0, so 126 and 2 become 2026 and
        // March.
        Beat(Time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
        EXPECT_TRUE(m_listeners->ServerTimeReceived());
        // The clock may tick between the row and the check.
        EXPECT_NEAR(g_nServerTimeOffset.load(), behind, 5);
    }
}

// A limit dialog is told only when both it and the main frame exist. The first case has both
// dialogs but no main frame, and nothing is posted.
TEST_F(ListenersTest, DataChangesReachOnlyTheLimitDialogsThatExist) {
    struct Case {
        std::set<ui_target> existing;
        int client_posts, firm_posts;
    };
    const Case cases[] = {
        {{ui_target::limit_client_vcb_dialog, ui_target::limit_firm_vcb_dialog}, 0, 0},
        {{ui_target::main_frame}, 0, 0},
        {{ui_target::main_frame, ui_target::limit_client_vcb_dialog}, 1, 0},
        {{ui_target::main_frame, ui_target::limit_client_vcb_dialog,
          ui_target::limit_firm_vcb_dialog},
         1,
         1},
    };
    for (const Case& c : cases) {
        m_poster.posts.clear();
        m_poster.existing = c.existing;
        m_listeners->PostDataChanged();
        EXPECT_EQ(m_poster.Count(ui_target::limit_client_vcb_dialog, kWmScheduleChanged),
                  c.client_posts);
        EXPECT_EQ(m_poster.Count(ui_target::limit_firm_vcb_dialog, kWmScheduleChanged),
                  c.firm_posts);
    }
}

// TakePositionsChanged() must be false before the second change: the one reported without a
// document is not kept and delivered later.
TEST_F(ListenersTest, OptionsChangesMarkThePositions) {
    CTradeAppSettings settings;
    CTradeDoc doc(settings);
    m_listeners->OnOptContentsChanged();  // no document yet: nothing
    m_listeners->SetTradeDoc(&doc);
    EXPECT_FALSE(doc.TakePositionsChanged());
    m_listeners->OnOptContentsChanged();
    EXPECT_TRUE(doc.TakePositionsChanged());
    // The document is local to this test while the listeners live until after TearDown(), so they
    // must let go of the pointer here.
    m_listeners->SetTradeDoc(nullptr);
}

}  // namespace
