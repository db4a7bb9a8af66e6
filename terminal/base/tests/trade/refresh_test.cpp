// The trade document's refresh timer, running at its real period, against a
// recording poster: which flags post what to whom, again every period until
// the window clears its flag, and nothing for a window that does not exist.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/app_globals.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "ext/row.h"
#include "ext/schemes/pos.h"
#include "testing/ext_fixture.h"

namespace refreshtest {
namespace {

class RecordingPoster : public IUiPoster {
  public:
    bool Exists(ui_target target) override {
        std::lock_guard<std::mutex> g(m_guard);
        return m_existing.count(target) != 0;
    }
    void Post(ui_target target, uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        std::lock_guard<std::mutex> g(m_guard);
        EXPECT_EQ(wparam, 0u);
        EXPECT_EQ(lparam, 0);
        m_posts[target].push_back(message);
    }
    void SetExisting(std::set<ui_target> targets) {
        std::lock_guard<std::mutex> g(m_guard);
        m_existing = std::move(targets);
    }
    std::vector<uint32_t> Posts(ui_target target) {
        std::lock_guard<std::mutex> g(m_guard);
        return m_posts[target];
    }
    size_t Count(ui_target target) { return Posts(target).size(); }
    // Waits (seconds, scaled for a sanitizer build) until the target has
    // had `n` posts.
    bool WaitFor(ui_target target, size_t n) {
        return exttest::WaitUntil([&] { return Count(target) >= n; });
    }

  private:
    std::mutex m_guard;
    std::set<ui_target> m_existing;
    std::map<ui_target, std::vector<uint32_t>> m_posts;
};

class RefreshTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_szFirmCode.Set("FA00");
        m_settings.poster = &m_poster;
        m_settings.re_ask_period = 250;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
    }
    void TearDown() override {
        m_doc.reset();
        ExtTest::TearDown();
    }
    void FeedPosition(int64_t id) {
        ext::row_buffer<ext::schemes::pos::position> row;
        std::memcpy(row.data() + ext::schemes::pos::position::replID.offset, &id, sizeof id);
        std::memcpy(row.data() + ext::schemes::pos::position::client_code.offset, "FA00C1", 6);
        m_doc->OnNewPosRecord(row.data());
    }

    RecordingPoster m_poster;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
};

TEST_F(RefreshTest, SetFlagPostsEveryPeriodUntilTheViewClearsIt) {
    m_poster.SetExisting({ui_target::main_frame, ui_target::deals_view, ui_target::positions_view,
                          ui_target::repo_deals_view});
    // Nothing changed: the positions flag, set later, is the only post.
    FeedPosition(1);
    ASSERT_TRUE(m_poster.WaitFor(ui_target::positions_view, 3));
    for (const auto t : {ui_target::main_frame, ui_target::deals_view, ui_target::repo_deals_view})
        EXPECT_EQ(m_poster.Count(t), 0u);
    for (const uint32_t m : m_poster.Posts(ui_target::positions_view)) EXPECT_EQ(m, kWmRefreshView);

    // The view redraws and clears its flag under the group lock: no post
    // after that, while another group's flag keeps posting.
    EXPECT_TRUE(m_doc->TakePositionsChanged());
    const size_t cleared_at = m_poster.Count(ui_target::positions_view);
    ext::ref_ptr<RepoDealRecord> repo(new RepoDealRecord);
    repo->id_deal = 5;
    {
        CZvLockGuard lock(m_doc->GetRepoLock());
        m_doc->AddRepoDeal(repo);
    }
    ASSERT_TRUE(m_poster.WaitFor(ui_target::repo_deals_view, 3));
    EXPECT_EQ(m_poster.Count(ui_target::positions_view), cleared_at);

    // A deal of the market: the deals view's refresh and the main frame's
    // last-deal message.
    ext::ref_ptr<DealRecord> deal(new DealRecord);
    deal->id_deal = 7;
    deal->isin_id = 1;
    {
        CZvLockGuard lock(m_doc->GetDealsLock());
        m_doc->AddDeal(deal, true);
    }
    ASSERT_TRUE(m_poster.WaitFor(ui_target::deals_view, 2));
    ASSERT_TRUE(m_poster.WaitFor(ui_target::main_frame, 2));
    for (const uint32_t m : m_poster.Posts(ui_target::main_frame)) EXPECT_EQ(m, kWmLastDealChanged);
}

TEST_F(RefreshTest, WindowThatDoesNotExistGetsNothing) {
    // A non-system repo deal of a firm with ShowNoSystemDeals 11: flags for
    // the off-system dialog (not created) and the repo views (only the
    // all-deals view open).
    m_settings.ShowNoSystemDeals = 11;
    m_poster.SetExisting({ui_target::repo_deals_view});
    ext::ref_ptr<RepoDealRecord> repo(new RepoDealRecord);
    repo->id_deal = 5;
    repo->non_system = true;
    repo->buyer_firm = "FA00";
    repo->buyer_client = "C1";
    {
        CZvLockGuard lock(m_doc->GetRepoLock());
        m_doc->AddRepoDeal(repo);
    }
    ASSERT_TRUE(m_poster.WaitFor(ui_target::repo_deals_view, 3));
    EXPECT_EQ(m_poster.Count(ui_target::no_system_repo_deal_dialog), 0u);
    EXPECT_EQ(m_poster.Count(ui_target::own_repo_deals_view), 0u);
    // Once the dialog exists it gets the flag that is still set.
    m_poster.SetExisting({ui_target::no_system_repo_deal_dialog});
    ASSERT_TRUE(m_poster.WaitFor(ui_target::no_system_repo_deal_dialog, 2));
}

}  // namespace
}  // namespace refreshtest
