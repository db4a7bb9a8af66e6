// The trading periods and the schedule dialogs offscreen over a
// reference-data store handed session rows without a connection: the
// state icons and cell texts, the preselected row and the choice made at
// once with AutoEnter, the choice of a past day, a row arriving while the
// schedule is shown, and an empty table.
#include "firm/session_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/session_ids.h"
#include "stores/store_fixture.h"
#include "testing/protocol_box.h"
#include "zezize_ru.h"

namespace {

namespace fi = ext::schemes::fut_info;
using S = fi::session;

// The fixture resets the global session choice, catches message boxes in a fake and feeds session
// rows straight into the store. RunSchedule drives the modal schedule from a timer, so a test can
// act while DoModal is blocking, and m_waited then tells whether the dialog stayed open for the
// user or finished by itself.
class SessionDialogsTest : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        // These globals outlive a test, so a choice made by an earlier one would otherwise be
        // taken for this one's.
        g_bPastSessionChosen = false;
        g_nFutSessId = 0;
        g_nOptSessId = 0;
    }
    void TearDown() override {
        // The box is a member of the fixture, so the pointer to it must go before the fixture
        // does.
        SetProtocolBoxUi(nullptr);
        g_bPastSessionChosen = false;
        StoreTest::TearDown();
    }
    void AddSession(int32_t id, int32_t state, bool evening = true) {
        exttest::RowMaker<S> row(CreateFutInfoScheme);
        // The counter keeps growing for the life of the fixture, so no two rows share a
        // replication id. The options session is the futures one plus 100: 7001 gives 7101. The
        // evening times are filled in even when the evening is off, so a blank cell can only come
        // from the flag.
        ++m_repl;
        row.Repl(m_repl, m_repl, 0)
            .Set(S::sess_id, id)
            .Set(S::opt_sess_id, id + 100)
            .Set(S::state, state)
            .Set(S::begin, ZvTIME{2026, 12, 16, 10, 0, 0, 0, 0})
            .Set(S::end, ZvTIME{2026, 12, 16, 18, 45, 0, 0, 0})
            .Set(S::inter_cl_begin, ZvTIME{2026, 12, 16, 14, 0, 0, 0, 0})
            .Set(S::inter_cl_end, ZvTIME{2026, 12, 16, 14, 5, 0, 0, 0})
            .Set(S::eve_on, static_cast<int8_t>(evening ? 1 : 0))
            .Set(S::eve_begin, ZvTIME{2026, 12, 15, 19, 0, 0, 0, 0})
            .Set(S::eve_end, ZvTIME{2026, 12, 15, 23, 50, 0, 0, 0})
            .Set(S::mon_on, static_cast<int8_t>(0));
        storetest::Feed(m_store, row);
    }
    // Runs the schedule; `while_shown` acts on it once it waits for the user
    // (and must close it).
    int RunSchedule(bool auto_enter, const std::function<void(CSessionDlg&)>& while_shown) {
        CSessionDlg d(m_store, auto_enter);
        bool ran = false;
        // A zero timer fires from the event loop that DoModal runs. With the dialog as its
        // context, the timer cannot fire after the dialog is gone, and the locals captured by
        // reference are still alive whenever it does.
        QTimer::singleShot(0, &d, [&] {
            // A dialog closed at once lets events run while it drops keys.
            if (!d.isVisible()) return;
            ran = true;
            while_shown(d);
            // A callback that only looks leaves the dialog open; without this, DoModal would not
            // return. Such a run ends as Rejected.
            if (d.isVisible()) d.reject();
        });
        const int result = d.DoModal();
        m_waited = ran;
        return result;
    }
    static int Current(CSessionDlg& d) { return d.List()->currentIndex().row(); }
    static void Choose(CSessionDlg& d, int row) {
        d.List()->selectionModel()->setCurrentIndex(
            d.List()->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    basetest::FakeBox m_box;
    int64_t m_repl = 0;
    bool m_waited = false;
};

TEST_F(SessionDialogsTest, TradingPeriodsShowTheStateColoursAndThePeriodsThatAreOn) {
    // Row r holds state r, and only row 1 has its evening switched off.
    for (int32_t state = 0; state <= 5; ++state) AddSession(7000 + state, state, state != 1);
    CKwant d(m_store.get());
    ASSERT_EQ(d.List()->GetItemCount(), 6);
    std::vector<int> icons;
    // The expected icons read by state: 0 and 2 are yellow, 1 is green, 3 and 4 are red.
    for (int row = 0; row < 6; ++row) icons.push_back(d.RowIcon(row));
    // 0 red, 1 yellow, 2 green; state 5 none.
    EXPECT_EQ(icons, (std::vector<int>{1, 2, 1, 0, 0, -1}));
    auto* owner = d.List()->Owner();
    EXPECT_EQ(owner->CellText(0, 0), "");
    // The evening period comes first and carries the previous date, the 15th, while the main
    // period is on the 16th.
    EXPECT_EQ(owner->CellText(0, 1), "2026-12-15 19:00");
    EXPECT_EQ(owner->CellText(0, 2), "2026-12-15 23:50");
    EXPECT_EQ(owner->CellText(0, 3), "");  // no morning period
    EXPECT_EQ(owner->CellText(0, 5), "2026-12-16 10:00");
    EXPECT_EQ(owner->CellText(0, 6), "2026-12-16 18:45");
    EXPECT_EQ(owner->CellText(0, 7), "14:00-14:05");
    EXPECT_EQ(owner->CellText(1, 1), "");  // evening off: the main times stay
    EXPECT_EQ(owner->CellText(1, 5), "2026-12-16 10:00");
    EXPECT_EQ(owner->CellText(6, 5), "");  // past the rows

    // A new day arrives: the refresh message shows it.
    AddSession(7010, 1);
    // Feeding the store does not touch the list; it keeps six rows until the refresh message
    // rebuilds it.
    EXPECT_EQ(d.List()->GetItemCount(), 6);
    QorControls::SendMessage(&d, CKwant::kWmRefresh);
    EXPECT_EQ(d.List()->GetItemCount(), 7);
    EXPECT_EQ(d.RowIcon(6), 2);
}

TEST_F(SessionDialogsTest, ScheduleChoosesAtOnceOnlyOneOpenSessionWithAutoEnter) {
    struct Case {
        std::vector<int32_t> states;  // of days 7000, 7001, ...
        bool auto_enter;
        bool chosen_at_once;
        int preselected;  // when it waits
    };
    // States 0 and 1 count as open here, 3 and 4 as ended. With {3, 1} only day 7001 is open, so
    // AutoEnter takes it; without AutoEnter the same row is only preselected. With {0, 1, 4} rows
    // 0 and 1 are both open, so the user must choose, starting from row 1.
    const Case cases[] = {
        {{3, 1}, true, true, -1},
        {{3, 1}, false, false, 1},
        {{0, 1, 4}, true, false, 1},  // two open: the later one
        {{3, 4, 3}, true, false, 0},  // all ended: row 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.states.size() * 10 + c.auto_enter);
        // A new store for each case, as the cases reuse the same session ids. The futures id goes
        // back to 0 so that a cancelled run can be seen to leave it alone.
        m_store = storetest::MakeStore<CZvFutInfoDataStream>();
        g_nFutSessId = 0;
        for (size_t i = 0; i < c.states.size(); ++i)
            AddSession(7000 + static_cast<int32_t>(i), c.states[i]);
        // Neither a row nor Qt's -1 for no current row, so a callback that never ran cannot pass
        // for a preselection.
        int preselected = -2;
        const int result =
            RunSchedule(c.auto_enter, [&](CSessionDlg& d) { preselected = Current(d); });
        if (c.chosen_at_once) {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_FALSE(m_waited);
            EXPECT_EQ(g_nFutSessId.load(), 7001);
            EXPECT_EQ(g_nOptSessId.load(), 7101);
        } else {
            EXPECT_EQ(result, QDialog::Rejected);
            EXPECT_TRUE(m_waited);
            EXPECT_EQ(preselected, c.preselected);
            EXPECT_EQ(g_nFutSessId.load(), 0);
        }
        // Day 7001 is the newest in the case chosen at once, and a cancelled dialog must not set
        // the flag either.
        EXPECT_FALSE(g_bPastSessionChosen);
    }
}

TEST_F(SessionDialogsTest, ChoosingAnotherThanTheNewestDayMarksAPastSession) {
    // All three days have ended, so AutoEnter has nothing to take and the dialog waits for the
    // callback's choice.
    for (int32_t id : {7000, 7001, 7002}) AddSession(id, 3);
    EXPECT_EQ(RunSchedule(true,
                          [](CSessionDlg& d) {
                              Choose(d, 2);
                              d.accept();
                          }),
              QDialog::Accepted);
    EXPECT_EQ(g_nFutSessId.load(), 7002);
    EXPECT_FALSE(g_bPastSessionChosen);
    // The same store again, now with row 1: 7001 is below the newest id 7002, which makes it a
    // past session.
    EXPECT_EQ(RunSchedule(true,
                          [](CSessionDlg& d) {
                              Choose(d, 1);
                              d.accept();
                          }),
              QDialog::Accepted);
    EXPECT_EQ(g_nFutSessId.load(), 7001);
    EXPECT_TRUE(g_bPastSessionChosen);
}

TEST_F(SessionDialogsTest, ARowArrivingWhileShownRebuildsTheList) {
    AddSession(7000, 4);
    AddSession(7001, 1);
    int rows = 0, highest = 0, preselected = -1;
    RunSchedule(false, [&](CSessionDlg& d) {
        EXPECT_EQ(d.HighestSessId(), 7001);
        AddSession(7002, 0);
        QorControls::SendMessage(&d, CSessionDlg::kWmRefresh);
        // The values are copied out because the dialog is local to RunSchedule and gone by the
        // time they are checked.
        rows = d.List()->GetItemCount();
        highest = d.HighestSessId();
        preselected = Current(d);
    });
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(highest, 7002);
    // Day 7002 arrives in state 0, which is open, so the rebuild also moves the preselection to
    // the later open day, row 2.
    EXPECT_EQ(preselected, 2);
}

TEST_F(SessionDialogsTest, AnEmptyScheduleSaysTheSessionsAreOverAndCancels) {
    EXPECT_EQ(RunSchedule(true, [](CSessionDlg&) {}), QDialog::Rejected);
    // The callback never ran: the dialog closed by itself after its one message.
    EXPECT_FALSE(m_waited);
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(1951));
}

}  // namespace
