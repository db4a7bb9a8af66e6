// The index document handed rows made by the record library, without a
// connection: the display order, replacement in place, deletion,
// clear-deleted and life-number changes, the view's cells and arrow, and
// the refresh posts on the real timer queue until the view has handled
// them.
#include "base/index/index_vqn_doc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../../../gui/tests/tradeapp/recording_poster.h"
#include "ext/streams/window_streams.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"

namespace indextest {
namespace {

using vqn::table;
using Maker = exttest::RowMaker<table>;

// Counts the timer's ticks by the existence questions they ask.
class TickPoster : public RecordingPoster {
  public:
    bool Exists(ui_target target) override {
        ++asks;
        return RecordingPoster::Exists(target);
    }
    // Waits until `n` more ticks asked.
    bool WaitTicks(int n) {
        const int from = asks.load();
        return exttest::WaitUntil([&] { return asks.load() >= from + n; });
    }
    std::atomic<int> asks{0};
};

class IndexDocTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        Make();
    }
    void TearDown() override {
        m_doc.reset();
        ExtTest::TearDown();
    }
    void Make() {
        m_doc.reset();
        m_doc = std::make_unique<CIndexVqnDoc>(m_settings);
        m_stream = ext::ref_ptr<CZvIndexDataStream>(new CZvIndexDataStream(nullptr));
        m_doc->UseStream(m_stream);
    }
    void Send(int64_t id, int64_t rev, const std::string& name, double value = 1,
              int64_t act = 0) {
        Maker m(CreateVQNIndexScheme);
        m.Repl(id, rev, act).Set(table::name, name).Set(table::value, value);
        m_stream->NotifyRecord(m.data());
    }
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> lock(m_doc->Lock());
        std::vector<std::string> out;
        for (const auto& r : m_doc->Rows()) out.push_back(ext::ReadField(r->data(), table::name));
        return out;
    }
    bool Changed() {
        std::lock_guard<std::mutex> lock(m_doc->Lock());
        return m_doc->Changed();
    }
    void ClearChanged() {
        std::lock_guard<std::mutex> lock(m_doc->Lock());
        m_doc->ClearChanged();
    }

    CIndexVqnDocSettings m_settings;
    std::unique_ptr<CIndexVqnDoc> m_doc;
    ext::ref_ptr<CZvIndexDataStream> m_stream;
};

TEST_F(IndexDocTest, RowsKeepTheDisplayOrder) {
    int64_t id = 0;
    for (const char* name : {"ZVX-VOL", "VQNI2", "ABC", "VQNI1", "ZVX", "VQN", "abc"}) {
        ++id;
        Send(id, id, name);
    }
    // "VQNI" names first, then the collation (the C locale's here).
    EXPECT_EQ(Names(), (std::vector<std::string>{"VQNI1", "VQNI2", "ABC", "VQN", "ZVX", "ZVX-VOL",
                                                 "abc"}));
    // A known id under a new name keeps its place.
    Send(1, 10, "AAA", 2);
    EXPECT_EQ(Names()[5], "AAA");
    // A deleted row goes.
    Send(3, 11, "ABC", 0, 1);
    Send(42, 12, "none", 0, 1);  // not held: nothing
    EXPECT_EQ(Names(), (std::vector<std::string>{"VQNI1", "VQNI2", "VQN", "ZVX", "AAA", "abc"}));
}

TEST_F(IndexDocTest, ClearDeletedAndLifeNumberChanges) {
    Send(1, 5, "A");
    Send(2, 6, "B");
    Send(3, 7, "C");
    ClearChanged();
    m_stream->NotifyClearDeleted(1, 100);  // another table: nothing, no flag
    EXPECT_EQ(Names().size(), 3u);
    EXPECT_FALSE(Changed());
    m_stream->NotifyClearDeleted(0, 6);  // below 6
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(Changed());
    ClearChanged();
    m_stream->NotifyLifeNumChanged(3);
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(Changed());
}

TEST(IndexCells, TheColumnsAndTheArrow) {
    struct Case {
        double value, prev;
        ZvTIME moment;
        std::vector<std::string> cells;
        int arrow;
    };
    const Case cases[] = {
        {1050.5, 1000, {2026, 12, 16, 10, 5, 9, 0, 0},
         {"ZVX", "1050.50", "+50.50", "+5.05", "10:05:09", "1.00", "2.00", "3.00", "1000.00"}, 1},
        {990, 1000, {1969, 12, 31, 23, 59, 59, 0, 0},
         {"ZVX", "990.00", "-10.00", "-1.00", "", "1.00", "2.00", "3.00", "1000.00"}, 2},
        {12.25, 0, {1970, 1, 1, 0, 0, 0, 0, 0},
         {"ZVX", "12.25", "+12.25", "", "00:00:00", "1.00", "2.00", "3.00", "0.00"}, 1},
        {1000.000001, 1000, {}, {}, 0},
        {999.999999, 1000, {}, {}, 0},
        {1000.0001, 1000, {}, {}, 1},
        {999.9999, 1000, {}, {}, 2},
    };
    for (const Case& c : cases) {
        Maker m(CreateVQNIndexScheme);
        m.Repl(1, 1).Set(table::name, "ZVX").Set(table::moment, c.moment);
        m.Set(table::open_value, 1).Set(table::min_value, 2).Set(table::max_value, 3);
        m.Set(table::prev_close_value, c.prev);
        // The scheme keeps four decimals: the tiny changes are set as
        // decimals of the row itself.
        m.Set(table::value, c.value);
        vqn::row r;
        std::memcpy(r.data(), m.data(), vqn::row::kSize);
        for (size_t col = 0; col < c.cells.size(); ++col)
            EXPECT_EQ(IndexCellText(r, static_cast<int>(col)), c.cells[col]) << col;
        EXPECT_EQ(IndexArrow(r), c.arrow) << c.value;
    }
}

// Every tick posts while the flag is set and the view exists; the view's
// handling clears it.
TEST_F(IndexDocTest, PostsEveryTickUntilTheViewHandledIt) {
    TickPoster poster;
    m_settings.poster = &poster;
    m_settings.re_ask_period = 10;
    Make();
    Send(1, 1, "ZVX");
    EXPECT_TRUE(poster.WaitTicks(3));  // no view: nothing
    EXPECT_EQ(poster.Count(ui_target::index_view, kWmRefreshView), 0);
    poster.every_target = true;
    EXPECT_TRUE(exttest::WaitUntil(
        [&] { return poster.Count(ui_target::index_view, kWmRefreshView) >= 3; }));
    ClearChanged();
    // At most one tick was under way when the flag went.
    const int seen = poster.Count(ui_target::index_view, kWmRefreshView);
    EXPECT_TRUE(poster.WaitTicks(3));
    EXPECT_LE(poster.Count(ui_target::index_view, kWmRefreshView), seen + 1);
    m_doc.reset();
}

}  // namespace
}  // namespace indextest
