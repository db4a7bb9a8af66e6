// The aggregated order books handed rows made by the record library, as the
// "aggr_orders" thread hands them: the level cases one row sequence each,
// the clear-deleted and life-number resets, and many random rows against
// the books rebuilt from the rows the stream keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/trade/aggr_stream.h"
#include "ext/schemes/aggr.h"
#include "ext/stream_locker.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"

namespace tradetest {
namespace {

using Row = ext::schemes::aggr::orders_aggr;
using Levels = std::vector<std::pair<double, int64_t>>;

// One row to feed, written as a braced list in member order, so {2, 1, 100, 7, 1, 1} is id 2,
// instrument 1, price 100, volume 7, dir 1, deleted. The act member comes last and defaults to 0,
// which lets live rows leave it out. In the expected books dir 2 lands among the bids and dir 1
// among the offers.
struct RowSpec {
    int64_t id;
    int32_t isin;
    double price;
    int64_t volume;
    int8_t dir;
    int64_t act = 0;
};

// Hands rows straight to the stream's OnData and reads the result back under the stream's reader
// lock. Feed and Book are the two ends the cases work with; the revision counter between them
// lasts for one test, since gtest builds a new fixture for each.
class AggrBookTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_stream = ext::ref_ptr<CZvAggrDataStream>(new CZvFutAggr50DataStream(nullptr));
        m_stream->Create();
        ASSERT_EQ(m_stream->GetState(), ext::CZvDataStreamBase::kCreated);
    }
    void TearDown() override {
        // The stream is released before the base fixture is torn down, the reverse of the order in
        // SetUp.
        m_stream.reset();
        ExtTest::TearDown();
    }

    // Sets all seven fields on the one shared row, so nothing of the row fed before can leak into
    // this one. The revision is raised before use: the first row of a test gets 1, the second 2,
    // whatever their ids.
    void Feed(const RowSpec& r) {
        m_row.Set(Row::replID, r.id)
            .Set(Row::replRev, ++m_rev)
            .Set(Row::replAct, r.act)
            .Set(Row::isin_id, r.isin)
            .Set(Row::price, r.price)
            .Set(Row::volume, r.volume)
            .Set(Row::dir, r.dir);
        m_stream->OnData(m_row.Record(), Row::kIndex);
    }
    static Levels Of(const std::vector<AggrLevel>& list) {
        Levels out;
        for (const AggrLevel& l : list) out.emplace_back(l.price, l.volume);
        return out;
    }
    // Copies both lists into plain pairs while the reader lock is held; the result is built before
    // the reader goes out of scope, so callers compare without holding the lock. Bids come first
    // in the pair, offers second.
    std::pair<Levels, Levels> Book(int32_t isin) {
        ext::CZvDSLockReader<CZvAggrDataStream> reader(m_stream);
        const AggrBook& book = reader->GetBook(isin);
        return {Of(book.bids), Of(book.offers)};
    }
    // Counts the stored records, not the levels: a row with dir 3 counts here although neither
    // list shows it.
    size_t Records() {
        ext::CZvDSLockReader<CZvAggrDataStream> reader(m_stream);
        return reader->GetRecords().size();
    }

    ext::ref_ptr<CZvAggrDataStream> m_stream;
    exttest::RowMaker<Row> m_row{CreateAggrScheme};
    // Feed stamps the next higher number; a test that sets this to n gets a row of revision n + 1.
    int64_t m_rev = 0;
};

TEST_F(AggrBookTest, LevelCases) {
    struct Case {
        const char* name;
        std::vector<RowSpec> rows;
        Levels bids, offers;
        size_t records;
    };
    // Rows of one price show where a newcomer goes: volumes 5, 7 and 9 arrive at 100 and stand as
    // 9, 7, 5, so deleting row 2 leaves 9, 5. A changed volume keeps its place: 5 then 7 stand as
    // 7, 5, and row 1 going to 8 gives 7, 8. A search by price alone would have changed the 7.
    const Case cases[] = {
        {"bids descend, offers ascend",
         {{1, 1, 100, 5, 2},
          {2, 1, 102, 1, 2},
          {3, 1, 101, 2, 2},
          {4, 1, 105, 3, 1},
          {5, 1, 103, 4, 1},
          {6, 1, 104, 6, 1}},
         {{102, 1}, {101, 2}, {100, 5}},
         {{103, 4}, {104, 6}, {105, 3}},
         6},
        {"a level moved to another price",
         {{1, 1, 100, 5, 2}, {2, 1, 99, 3, 2}, {1, 1, 98, 5, 2}},
         {{99, 3}, {98, 5}},
         {},
         2},
        {"a level moved to the other side",
         {{1, 1, 100, 5, 2}, {1, 1, 100, 5, 1}},
         {},
         {{100, 5}},
         1},
        {"a new volume at the same price",
         {{1, 1, 100, 5, 1}, {1, 1, 100, 8, 1}},
         {},
         {{100, 8}},
         1},
        {"volume 0 removes the level",
         {{1, 1, 100, 5, 2}, {2, 1, 99, 3, 2}, {1, 1, 100, 0, 2}},
         {{99, 3}},
         {},
         1},
        {"a deleted row removes the level", {{1, 1, 100, 5, 2}, {1, 1, 100, 5, 2, 1}}, {}, {}, 0},
        {"two levels of one price: removal takes the one whose volume matches",
         {{1, 1, 100, 5, 1}, {2, 1, 100, 7, 1}, {3, 1, 100, 9, 1}, {2, 1, 100, 7, 1, 1}},
         {},
         {{100, 9}, {100, 5}},
         2},
        // The row's own level changes, not the first one of its price.
        {"two levels of one price: a new volume changes the row's own level",
         {{1, 1, 100, 5, 1}, {2, 1, 100, 7, 1}, {1, 1, 100, 8, 1}},
         {},
         {{100, 7}, {100, 8}},
         2},
        {"dir 3 is kept out of the lists",
         {{1, 1, 100, 5, 3}, {2, 1, 101, 1, 1}},
         {},
         {{101, 1}},
         2},
        {"unknown rows: a deletion and a new row without volume change nothing",
         {{1, 1, 100, 5, 2, 1}, {2, 1, 100, 0, 2}},
         {},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One stream serves the whole table, so the life-number change empties it between cases.
        // Without it the second case, which reuses ids 1 and 2, would still find rows 3 to 6 of
        // the first.
        m_stream->LifeNumChanged(1);
        for (const RowSpec& r : c.rows) Feed(r);
        EXPECT_EQ(Book(1), std::make_pair(c.bids, c.offers));
        EXPECT_EQ(Records(), c.records);
    }
}

TEST_F(AggrBookTest, MovingARowToAnotherInstrumentLeavesTheOldBook) {
    Feed({1, 1, 100, 5, 2});
    // The same replID arrives under instrument 2. The level has to be taken out of the book of the
    // instrument stored before, not of the one the new row names.
    Feed({1, 2, 100, 5, 2});
    EXPECT_EQ(Book(1), std::make_pair(Levels{}, Levels{}));
    EXPECT_EQ(Book(2), std::make_pair(Levels{{100, 5}}, Levels{}));
}

TEST_F(AggrBookTest, ClearDeletedAndLifeNumber) {
    Feed({1, 1, 100, 5, 2});  // revision 1
    Feed({2, 1, 101, 4, 1});  // revision 2
    Feed({3, 1, 102, 3, 1});  // revision 3

    // The count is taken first, so the check below weighs just the message this call adds. The
    // spelling has to match the logged text letter for letter.
    const int errors = exttest::CountOf(Log(), "Recieved unexpected table index : '1'");
    // Revision 100 lies above all three rows; were the table index not checked, the books would be
    // empty and the count below would not be 3.
    m_stream->ClearDeleted(1, 100);
    EXPECT_EQ(exttest::CountOf(Log(), "Recieved unexpected table index : '1'"), errors + 1);
    EXPECT_EQ(Records(), 3u);

    // The bound is exclusive: revisions 1 and 2 go, taking the bid at 100 and the offer at 101,
    // while the row of revision 3 itself stays.
    m_stream->ClearDeleted(0, 3);  // rows below revision 3 go
    EXPECT_EQ(Book(1), std::make_pair(Levels{}, Levels{{102, 3}}));
    EXPECT_EQ(Records(), 1u);

    m_stream->LifeNumChanged(2);
    EXPECT_EQ(Book(1), std::make_pair(Levels{}, Levels{}));
    EXPECT_EQ(Records(), 0u);
}

TEST_F(AggrBookTest, AnOldRevisionIsLoggedAndAppliedAllTheSame) {
    Feed({1, 1, 100, 5, 2});
    m_rev = -1;  // the next row has revision 0
    Feed({2, 1, 99, 2, 2});
    EXPECT_NE(Log().find("Recieved record with old revision : '0'"), std::string::npos);
    EXPECT_EQ(Book(1), std::make_pair(Levels{{100, 5}, {99, 2}}, Levels{}));
}

TEST_F(AggrBookTest, OtherTableIndexIsLoggedAndDropped) {
    // The row carries a volume and a valid side, so an empty store afterwards comes from the table
    // index 1 passed below, not from a zero volume.
    m_row.Set(Row::replID, 1).Set(Row::replRev, 1).Set(Row::volume, 5).Set(Row::dir, 1);
    m_stream->OnData(m_row.Record(), 1);
    EXPECT_EQ(Records(), 0u);
}

// Random rows over few prices (so that levels of one price meet), every
// direction, new volumes, zero volumes and deletions: each instrument's
// lists are those rebuilt from the rows the stream keeps, in their order.
// A known row is read into its record in place only while the store alone
// holds it: a record a reader keeps does not change under it.
TEST_F(AggrBookTest, ARecordAReaderKeepsStaysAsItWas) {
    Feed({5, 1, 100.0, 3, 1});
    Feed({5, 1, 100.0, 4, 1});  // read in place: nobody else holds the record
    // Holds a counted reference that outlives the reader lock taken below.
    CZvAggrDataStream::record_ref kept;
    {
        ext::CZvDSLockReader<CZvAggrDataStream> reader(m_stream);
        kept = reader->GetRecords().at(5);
    }
    EXPECT_EQ(kept->volume, 4);
    // The record now has two holders, the store and `kept`, so the row must go into a fresh
    // record: `kept` stays at 4 while the store shows 7.
    Feed({5, 1, 100.0, 7, 1});
    EXPECT_EQ(kept->volume, 4);
    {
        ext::CZvDSLockReader<CZvAggrDataStream> reader(m_stream);
        EXPECT_EQ(reader->GetRecords().at(5)->volume, 7);
        EXPECT_FALSE(reader->GetRecords().at(5) == kept);
    }
    EXPECT_EQ(Book(1).second, (Levels{{100.0, 7}}));
}

TEST_F(AggrBookTest, RandomRowsGiveTheBooksOfTheKeptRows) {
    // The fixed seed repeats the same rows on every run, and the braced initialiser below draws
    // its numbers from left to right by the language's rules.
    std::mt19937 random(83);
    std::map<int64_t, RowSpec> model;  // the last live row of each replID
    // With 400 ids, an id comes up about 250 times, so updates far outnumber first arrivals.
    // Prices are 100 to 101.75 in steps of 0.25, exact in binary, so comparing them for equality
    // is sound.
    for (int i = 0; i < 100000; ++i) {
        RowSpec r{static_cast<int64_t>(random() % 400), static_cast<int32_t>(1 + random() % 12),
                  100 + static_cast<double>(random() % 8) * 0.25,
                  static_cast<int64_t>(random() % 6), static_cast<int8_t>(1 + random() % 3)};
        // About one row in ten is a deletion. For a live id it repeats the last live values with
        // act 1; for an id the model does not hold it keeps its random values and must change
        // nothing.
        if (random() % 10 == 0) {
            r.act = 1;
            if (const auto known = model.find(r.id); known != model.end())
                r = {known->second.id,     known->second.isin, known->second.price,
                     known->second.volume, known->second.dir,  1};
        }
        Feed(r);
        // The model follows the rule of the cases above: a deletion or a zero volume ends the row,
        // anything else replaces it whole, side and instrument included.
        if (r.act != 0 || r.volume == 0)
            model.erase(r.id);
        else
            model[r.id] = r;
    }
    std::map<int32_t, std::pair<Levels, Levels>> expected;
    for (const auto& [id, r] : model) {
        if (r.dir == 2) expected[r.isin].first.emplace_back(r.price, r.volume);
        if (r.dir == 1) expected[r.isin].second.emplace_back(r.price, r.volume);
    }
    ext::CZvDSLockReader<CZvAggrDataStream> reader(m_stream);
    // The model also holds the rows with dir 3, so the sizes agree although those rows are in
    // neither list.
    EXPECT_EQ(reader->GetRecords().size(), model.size());
    for (int32_t isin = 1; isin <= 12; ++isin) {
        SCOPED_TRACE(isin);
        // Copies, which can be sorted freely; an instrument without live rows gets an empty pair
        // from the map.
        auto [bids, offers] = expected[isin];
        Levels ours_bids = Of(reader->GetBook(isin).bids);
        Levels ours_offers = Of(reader->GetBook(isin).offers);
        // The lists are in price order; within one price, the order of the
        // rows is their arrival, so compare those as sets.
        EXPECT_TRUE(std::is_sorted(ours_bids.begin(), ours_bids.end(),
                                   [](auto& a, auto& b) { return a.first > b.first; }));
        // Price order is checked on the lists as they came; after the sorts below a misplaced
        // level would no longer show.
        EXPECT_TRUE(std::is_sorted(ours_offers.begin(), ours_offers.end(),
                                   [](auto& a, auto& b) { return a.first < b.first; }));
        // Volume serves as a second key just to give both sides one order within a price; equal
        // volumes there are interchangeable.
        const auto by_bid = [](auto& a, auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        };
        const auto by_offer = [](auto& a, auto& b) {
            return a.first != b.first ? a.first < b.first : a.second < b.second;
        };
        std::sort(bids.begin(), bids.end(), by_bid);
        std::sort(ours_bids.begin(), ours_bids.end(), by_bid);
        std::sort(offers.begin(), offers.end(), by_offer);
        std::sort(ours_offers.begin(), ours_offers.end(), by_offer);
        EXPECT_EQ(ours_bids, bids);
        EXPECT_EQ(ours_offers, offers);
    }
}

}  // namespace
}  // namespace tradetest
