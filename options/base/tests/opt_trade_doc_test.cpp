// The options trade document without a router: its positions reach the
// positions view through the refresh timer, and the timer, three listener
// threads and the destruction race over many short lives.
#include "vireza/opt_trade_doc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/app_globals.h"
#include "base/trade/ui_post.h"
#include "ext/row.h"
#include "ext/schemes/pos.h"
#include "no_options.h"
#include "testing/ext_fixture.h"

#ifndef ZV_OPT_DOC_CYCLES
// Used only when the build has not set its own number of cycles for the race test.
#define ZV_OPT_DOC_CYCLES 100
#endif

namespace {

using T = ext::schemes::pos::position;

// Takes the place of the GUI and records the messages by target. The timer posts while the test
// thread reads, so both go through the mutex.
class RecordingPoster : public IUiPoster {
  public:
    // Only the positions view is reported as present.
    bool Exists(ui_target target) override { return target == ui_target::positions_view; }
    void Post(ui_target target, uint32_t message, uintptr_t, intptr_t) override {
        std::lock_guard<std::mutex> g(m_guard);
        m_posts[target].push_back(message);
    }
    size_t Count(ui_target target) {
        std::lock_guard<std::mutex> g(m_guard);
        // A target with no posts yet gets an empty list here, so the count is 0.
        return m_posts[target].size();
    }
    // Returns a copy made under the lock, so the caller can loop over it while new posts arrive.
    std::vector<uint32_t> Posts(ui_target target) {
        std::lock_guard<std::mutex> g(m_guard);
        return m_posts[target];
    }

  private:
    std::mutex m_guard;
    std::map<ui_target, std::vector<uint32_t>> m_posts;
};

// Fills only the fields these tests need. The id serves as the revision too, which ties the clear
// thresholds of the race test to row ids.
ext::row_buffer<T> Row(int64_t id, int32_t isin, int8_t opt_type, int32_t pos, bool deleted) {
    ext::row_buffer<T> row;
    const int64_t act = deleted ? 1 : 0;
    std::memcpy(row.data() + T::replID.offset, &id, sizeof id);
    std::memcpy(row.data() + T::replRev.offset, &id, sizeof id);
    std::memcpy(row.data() + T::replAct.offset, &act, sizeof act);
    // Seven characters without a terminator: firm "FA00", client "001".
    std::memcpy(row.data() + T::client_code.offset, "FA00001", 7);
    std::memcpy(row.data() + T::isin_id.offset, &isin, sizeof isin);
    std::memcpy(row.data() + T::opt_type.offset, &opt_type, sizeof opt_type);
    std::memcpy(row.data() + T::pos.offset, &pos, sizeof pos);
    return row;
}

// The tests create their documents as locals, so each is destroyed before the poster and lookup it
// points to.
class OptTradeDocTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_szFirmCode.Set("FA00");
        m_settings.poster = &m_poster;
        m_settings.re_ask_period = 250;
        m_settings.firm_count = 1;
    }
    RecordingPoster m_poster;
    NoOptions m_lookup;
    CTradeAppSettings m_settings;
};

TEST_F(OptTradeDocTest, APositionTellsThePositionsViewUntilItRedraws) {
    COptTradeDoc doc(m_settings, &m_lookup);
    const auto row = Row(1, 5, 1, 3, false);
    doc.OnNewPosRecord(row.data());
    {
        // Held only for this check and released before the wait below.
        CZvLockGuard lock(doc.Positions().PositionsLock());
        ASSERT_EQ(doc.Positions().Rows().size(), 1u);
    }
    // Again every period while the flag stays.
    ASSERT_TRUE(exttest::WaitUntil([&] { return m_poster.Count(ui_target::positions_view) >= 2; }));
    for (uint32_t m : m_poster.Posts(ui_target::positions_view)) EXPECT_EQ(m, kWmRefreshView);
    // Still set after at least two posts: posting does not take the mark, only this call does.
    EXPECT_TRUE(doc.TakePositionsChanged());
    // A futures row tells the view too (its counters changed).
    const size_t before = m_poster.Count(ui_target::positions_view);
    const auto fut = Row(2, 100, 0, 4, false);
    doc.OnNewPosRecord(fut.data());
    ASSERT_TRUE(
        exttest::WaitUntil([&] { return m_poster.Count(ui_target::positions_view) > before; }));
    EXPECT_TRUE(doc.TakePositionsChanged());
}

// The end of a history phase is written once per deal table.
TEST_F(OptTradeDocTest, ASecondFromScratchCloseLogsNothing) {
    COptTradeDoc doc(m_settings, &m_lookup);
    // The second round closes streams that are already closed, and must add no line to the log.
    for (int i = 0; i < 2; ++i) {
        doc.CloseDealsFromScratchStream();
        doc.CloseAllDealsFromScratchStream();
    }
    EXPECT_TRUE(doc.IsDealsFromScratchClosed());
    EXPECT_TRUE(doc.IsAllDealsFromScratchClosed());
    const std::string log = Log();
    EXPECT_EQ(exttest::CountOf(log,
                               "Deals from scratch stream closed. Deals containers now "
                               "consistent."),
              1);
    EXPECT_EQ(exttest::CountOf(log,
                               "AllDeals from scratch stream closed. AllDeals containers "
                               "now consistent."),
              1);
}

// Three threads stand in for the connections (position rows, life-number
// and clear-deleted notices, snapshots) while the timer runs and the GUI
// thread sets filters and reads; then the document goes.
TEST_F(OptTradeDocTest, ListenersTimerAndDestructionRace) {
    for (int cycle = 0; cycle < ZV_OPT_DOC_CYCLES; ++cycle) {
        // A new document in each cycle, so construction and destruction are exercised as often as
        // the calls between them.
        auto doc = std::make_unique<COptTradeDoc>(m_settings, &m_lookup);
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        // The thread gets the plain pointer by value and does not touch the unique_ptr, which the
        // main thread resets later.
        threads.emplace_back([&, d = doc.get()] {
            for (int i = 0; i < 200 && !stop; ++i) {
                const auto row =
                    Row(1 + i % 17, 1 + i % 5, i % 4 == 0 ? 0 : 1, i % 7 - 3, i % 5 == 0);
                // Ids 1 to 17 keep coming back, every fourth row is a futures row and every fifth
                // a deletion, so rows are added, replaced and removed.
                d->OnNewPosRecord(row.data());
            }
        });
        threads.emplace_back([&, d = doc.get()] {
            for (int i = 0; i < 20 && !stop; ++i) {
                // Thresholds run from 0 to 95. Revisions go up to 17, so from 20 on (i = 4) a
                // clear covers all option rows held at that moment.
                d->OnPosClearDeleted(0, i * 5);
                if (i % 7 == 0) d->OnPosLifeNumChanged(static_cast<uint32_t>(i));
            }
        });
        threads.emplace_back([&, d = doc.get()] {
            for (int i = 0; i < 10 && !stop; ++i) {
                // Rows from the first thread can fall between these two calls and so arrive inside
                // an open snapshot.
                d->OnPosDataBegin();
                d->OnPosDataEnd();
            }
        });
        for (int i = 0; i < 20; ++i) {
            COptPositionBook& book = doc->Positions();
            if (i % 3 == 0) book.SetPosGroupHolders();
            if (i % 3 == 1) book.ResortPositions(i % 3);
            if (i % 3 == 2) book.SetPosGroupAll();
            // The setters above run before the locks are taken. Positions come first and totals
            // second, the order the position tests use too.
            CZvLockGuard lock(book.PositionsLock());
            CZvLockGuard totals(book.TotalsLock());
            size_t n = 0;
            for (const auto& [firm, isins] : book.OptFirmTotals()) n += isins.size();
            (void)n;
        }
        doc->TakePositionsChanged();
        // Lets the threads leave their loops early, so the cycle does not wait for all the rounds.
        stop = true;
        // The threads use plain pointers to the document, so they must have finished before it is
        // destroyed. What is left to race with the destruction is the timer.
        for (auto& t : threads) t.join();
        doc.reset();
    }
}

}  // namespace
