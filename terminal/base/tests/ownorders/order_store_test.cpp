// The own-orders stores on rows made by the record library: the snapshot
// and its switch to the orders log, the merge of each data block into the
// lists and the indexes, the firm filters and rebuilds, failures, and the
// multi-leg store's price key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/stores/fut_sess_contents_store.h"
#include "ext/errors.h"
#include "ext/schemes/fut_sess_contents.h"
#include "order_fixture.h"
#include "testing/failing_row.h"
#include "zvsys/errors.h"

namespace ownorderstest {
namespace {

using exttest::CountOf;
using ownorders::order_counts;

class BookTest : public OrderStoreTest {
  protected:
    order_counts CountsOf(const std::string& firm, int32_t isin) {
        auto reader = ext::CZvDSLockReader<Store>(m_book);
        const auto& counts = reader->GetIndexes().Counts();
        const auto f = counts.find(firm);
        if (f == counts.end()) return {};
        const auto i = f->second.find(isin);
        return i == f->second.end() ? order_counts{} : i->second;
    }
    int64_t VolumeAt(const std::string& firm, int32_t isin, double price) {
        auto reader = ext::CZvDSLockReader<Store>(m_book);
        const auto& v = reader->GetIndexes().PriceVolume();
        const auto f = v.find(firm);
        if (f == v.end()) return 0;
        const auto i = f->second.find(isin);
        if (i == f->second.end()) return 0;
        const auto p = i->second.find(price);
        return p == i->second.end() ? 0 : p->second;
    }
    Pairs All() { return Orders(ext::CZvDSLockReader<Store>(m_book)->GetAllOrders()); }
    Pairs Filtered() { return Orders(ext::CZvDSLockReader<Store>(m_book)->GetFilteredOrders()); }
    Pairs AllOtc() { return Orders(ext::CZvDSLockReader<Store>(m_book)->GetAllOtcOrders()); }
    Pairs FirmOtc() { return Orders(ext::CZvDSLockReader<Store>(m_book)->GetFirmOtcOrders()); }
    bool IndexesEmpty() {
        auto reader = ext::CZvDSLockReader<Store>(m_book);
        return reader->GetIndexes() == ownorders::order_indexes{};
    }
};

// The snapshot: orders of action 1 and 2 become active (a match with its
// remaining amount), a delete removes an order of the snapshot, the info
// row's logRev becomes the orders' revision and the log is asked from the
// revision after it, on the log's scheme and type.
TEST_F(BookTest, TheSnapshotSwitchesToTheOrdersLogFromItsRevision) {
    MakeBook();
    EXPECT_EQ(m_book->GetStreamType(), 0x100u);
    SnapshotRow({.id = 10, .action = 1, .amount = 5}, 1);
    SnapshotRow({.id = 11, .action = 2, .amount = 7, .rest = 3}, 2);
    SnapshotRow({.id = 12, .action = 1, .amount = 4}, 3);
    SnapshotRow({.id = 12, .action = 0, .amount = 4, .rest = 0}, 4);
    SnapshotRow({.id = 13, .action = 3, .amount = 4}, 5);
    InfoRow(1, 500);
    {
        auto reader = ext::CZvDSLockReader<Store>(m_book);
        EXPECT_EQ(reader->GetSnapshotRows().size(), 5u);
        EXPECT_TRUE(reader->GetAllOrders().empty());
    }
    Complete();
    EXPECT_EQ(CountOf(Log(), "Revision number for orders_log is : 500"), 1) << Log();
    EXPECT_EQ(m_book->GetNextRevisions(), std::vector<int64_t>{501});
    EXPECT_EQ(m_book->GetStreamType(), 0x101u);
    EXPECT_TRUE(m_book->IsSwitched());
    EXPECT_EQ((All()), (Pairs{{10, 5}, {11, 3}}));
    {
        auto reader = ext::CZvDSLockReader<Store>(m_book);
        for (const auto& r : reader->GetAllOrders()) {
            EXPECT_EQ(r->replRev(), 500);
            EXPECT_EQ(r->action(), 1);
            EXPECT_EQ(r->amount_rest(), r->amount());
        }
        EXPECT_TRUE(reader->GetSnapshotRows().empty());
    }
    EXPECT_EQ(CountsOf("FZ00", 1), (order_counts{0, 0, 2, 8}));

    // The log goes on from 501; 500 is old.
    LogRowAt({.id = 20, .amount = 2}, 500);
    LogRowAt({.id = 21, .amount = 2}, 501);
    End();
    EXPECT_EQ((All()), (Pairs{{10, 5}, {11, 3}, {21, 2}}));
    EXPECT_EQ(CountOf(Log(), "Recieved record with old revision : '500'"), 1);
}

TEST_F(BookTest, ASnapshotWithoutInfoSwitchesWithRevisionZero) {
    MakeBook();
    SnapshotRow({.id = 10, .amount = 5}, 1);
    Complete();
    EXPECT_EQ(CountOf(Log(), "ORDERBOOK info table empty."), 1);
    EXPECT_EQ(m_book->GetNextRevisions(), std::vector<int64_t>{1});
    EXPECT_EQ(m_book->GetSnapshotLogRev(), 0);
    EXPECT_EQ((All()), (Pairs{{10, 5}}));
    // A second completion changes nothing.
    m_book->OnCloseOnComplete();
    EXPECT_EQ(m_book->GetState(), Store::kCreated);
}

// A snapshot row older than one already read is dropped: kept, it would be
// a second active order with the same id.
TEST_F(BookTest, ASnapshotRowOfAnOldRevisionIsDropped) {
    MakeBook();
    SnapshotRow({.id = 10, .amount = 5}, 7);
    SnapshotRow({.id = 10, .amount = 5}, 3);
    InfoRow(1, 9);
    Complete();
    EXPECT_EQ((All()), (Pairs{{10, 5}}));
    EXPECT_EQ(CountOf(Log(), "Recieved record with old revision : '3'"), 1);
}

// The order actions of one block, as a table: the rows, then the lists and
// the counts of FZ00's instrument 1 after the block's end.
TEST_F(BookTest, EachBlockIsMergedIntoTheListsAndTheIndexes) {
    struct Case {
        const char* what;
        std::vector<std::vector<Row>> blocks;
        Pairs all;
        order_counts counts;  // {sell orders, sell volume, buy orders, buy volume}
        int64_t volume_at_100;
    };
    const Case cases[] = {
        {"added and matched to zero in one block",
         {{{.id = 1, .amount = 5}, {.id = 1, .action = 2, .rest = 0}}},
         {},
         {},
         0},
        {"a partial match",
         {{{.id = 1, .amount = 5}}, {{.id = 1, .action = 2, .rest = 2}}},
         {{1, 2}},
         {0, 0, 1, 2},
         2},
        {"a delete",
         {{{.id = 1, .amount = 5}, {.id = 2, .amount = 3}}, {{.id = 1, .action = 0}}},
         {{2, 3}},
         {0, 0, 1, 3},
         3},
        {"a sell and a buy at one price",
         {{{.id = 1, .amount = 5}, {.id = 2, .amount = 3, .dir = 2}},
          {{.id = 1, .action = 2, .rest = 1}}},
         {{1, 1}, {2, 3}},
         {1, 3, 1, 1},
         -2},
        {"nets that pass through zero",
         {{{.id = 1, .amount = 5}, {.id = 2, .amount = 5, .dir = 2}},
          {{.id = 1, .action = 2, .rest = 3}, {.id = 2, .action = 2, .rest = 3}},
          {{.id = 1, .action = 0}}},
         {{2, 3}},
         {1, 3, 0, 0},
         -3},
        {"a direction other than buy or sell is listed, not counted",
         {{{.id = 1, .amount = 5, .dir = 3}}},
         {{1, 5}},
         {},
         0},
        {"equal ids in one batch: the later first, both matched",
         {{{.id = 4, .amount = 5, .ext_id = 1}, {.id = 4, .amount = 6, .ext_id = 2}},
          {{.id = 4, .action = 2, .rest = 1}}},
         {{4, 1}, {4, 1}},
         {0, 0, 2, 2},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Switched();
        for (const auto& block : c.blocks) Block(block);
        EXPECT_EQ(All(), c.all);
        EXPECT_EQ(CountsOf("FZ00", 1), c.counts);
        EXPECT_EQ(VolumeAt("FZ00", 1, 100), c.volume_at_100);
        if (c.all.empty()) {
            EXPECT_TRUE(IndexesEmpty());
        }
    }
}

TEST_F(BookTest, EqualIdsInOneBatchKeepTheLaterFirst) {
    Switched();
    Block({{.id = 4, .amount = 5, .ext_id = 1}, {.id = 4, .amount = 6, .ext_id = 2}});
    Block({{.id = 4, .amount = 7, .ext_id = 3}, {.id = 3, .amount = 1, .ext_id = 4}});
    auto reader = ext::CZvDSLockReader<Store>(m_book);
    std::vector<int32_t> ext_ids;
    for (const auto& r : reader->GetAllOrders())
        ext_ids.push_back(ext::ReadField(r->row, Book::ext_id));
    EXPECT_EQ(ext_ids, (std::vector<int32_t>{4, 3, 2, 1}));
}

// A node text: other logins' orders are listed but neither shown nor
// counted; trailing blanks of login_from do not count.
TEST_F(BookTest, TheNodeFilterKeepsOtherLoginsOutOfTheShownListAndTheIndexes) {
    Switched();
    m_book->SetNodeFilter("N1");
    Block({{.id = 1, .amount = 5, .login = "N1   "}, {.id = 2, .amount = 3, .login = "N2"}});
    EXPECT_EQ(All(), (Pairs{{1, 5}, {2, 3}}));
    EXPECT_EQ(Filtered(), (Pairs{{1, 5}}));
    EXPECT_EQ(CountsOf("FZ00", 1), (order_counts{0, 0, 1, 5}));
    Block({{.id = 2, .action = 0}});
    EXPECT_EQ(CountsOf("FZ00", 1), (order_counts{0, 0, 1, 5}));

    // Every node: the list and the indexes are rebuilt at once.
    Block({{.id = 3, .amount = 4, .login = "N2"}});
    m_book->SetNodeFilter("");
    EXPECT_EQ(Filtered(), (Pairs{{1, 5}, {3, 4}}));
    EXPECT_EQ(CountsOf("FZ00", 1), (order_counts{0, 0, 2, 9}));
}

// OTC orders (status 0x4): in the all-OTC list, never counted; in the
// firm's list when they are the firm's or addressed to it.
TEST_F(BookTest, OtcOrdersOfTheFirmOrAddressedToItAreInTheFirmsList) {
    Switched();
    Block({{.id = 1, .amount = 5, .status = 0x4},
           {.id = 2, .amount = 3, .client = "FZ01002", .status = 0x4, .broker_to = "FZ00"},
           {.id = 3, .amount = 2, .client = "FZ01002", .status = 0x4, .broker_to = "FZ02"},
           {.id = 4, .amount = 1, .client = "FZ01002", .status = 0x4, .broker_to = "FZ00777"}});
    EXPECT_EQ(AllOtc(), (Pairs{{1, 5}, {2, 3}, {3, 2}, {4, 1}}));
    EXPECT_EQ(FirmOtc(), (Pairs{{1, 5}, {2, 3}, {4, 1}}));
    EXPECT_TRUE(All().empty());
    EXPECT_TRUE(Filtered().empty());
    EXPECT_TRUE(IndexesEmpty());
    Block({{.id = 2, .action = 2, .rest = 1}, {.id = 1, .action = 0}});
    EXPECT_EQ(FirmOtc(), (Pairs{{2, 1}, {4, 1}}));
}

// The view filter's four tests; the first failing one rejects.
TEST_F(BookTest, TheViewFilterComparesFirmInstrumentClientAndNode) {
    Switched();
    Block({{.id = 1, .client = "FZ00001", .isin = 5, .login = "N1  "}});
    struct Case {
        const char* firm;
        int32_t isin;
        const char* client;
        const char* node;
        bool shown;
    };
    const Case cases[] = {
        {"FZ00", 0, "", "", true},    {"FZ01", 0, "", "", false},     {"FZ00", -1, "", "", true},
        {"FZ00", 5, "", "", true},    {"FZ00", 6, "", "", false},     {"FZ00", 0, "001", "", true},
        {"FZ00", 0, "01", "", false}, {"FZ00", 0, "0010", "", false}, {"FZ00", 0, "002", "", false},
        {"FZ00", 0, "", "N1", true},  {"FZ00", 0, "", "N1  ", false}, {"FZ00", 0, "", "N", false},
        {"FZ0", 0, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.firm) + " " + std::to_string(c.isin) + " '" + c.client + "' '" +
                     c.node + "'");
        m_firm.Set(c.firm);
        m_book->SetViewFilter(c.isin, c.client);
        m_book->SetNodeFilter(c.node);
        EXPECT_EQ(Filtered().size(), c.shown ? 1u : 0u);
        auto reader = ext::CZvDSLockReader<Store>(m_book);
        EXPECT_EQ(reader->MatchesFilter(*reader->GetAllOrders().front()), c.shown);
    }
}

// A change of firm re-runs the rebuilds: the shown list and the firm's OTC
// list follow the new firm; an order addressed to a firm is in its OTC list
// and never in its shown list.
TEST_F(BookTest, TheRebuildsFollowTheCurrentFirm) {
    Switched();
    Block({{.id = 1, .client = "FZ00001"},
           {.id = 2, .client = "FZ01001"},
           {.id = 3, .client = "FZ00002", .status = 0x4, .broker_to = "FZ01"},
           {.id = 4, .client = "FZ02002", .status = 0x4}});
    EXPECT_EQ(Filtered(), (Pairs{{1, 1}}));
    EXPECT_EQ(FirmOtc(), (Pairs{{3, 1}}));
    {
        auto reader = ext::CZvDSLockReader<Store>(m_book);
        m_firm.Set("FZ01");
        reader->ApplyFilter();
        reader->RebuildFirmOrders();
    }
    EXPECT_EQ(Filtered(), (Pairs{{2, 1}}));
    EXPECT_EQ(FirmOtc(), (Pairs{{3, 1}}));
    m_firm.Set("FZ02");
    m_book->ApplyFilter();
    m_book->RebuildFirmOrders();
    EXPECT_TRUE(Filtered().empty());
    EXPECT_EQ(FirmOtc(), (Pairs{{4, 1}}));
}

// A view's sort order re-sorts the lists and orders every later merge.
TEST_F(BookTest, AViewsSortOrderSortsTheListsAndTheMerges) {
    Switched();
    Block({{.id = 1, .client = "FZ00003", .price = 100},
           {.id = 2, .client = "FZ00001", .price = 101},
           {.id = 3, .client = "FZ00001", .price = 99}});
    m_book->SetOrderListSort(CompareOrdersByCode, CompareNegotiatedOrdersByCode);
    EXPECT_EQ(Filtered(), (Pairs{{3, 1}, {2, 1}, {1, 1}}));
    Block({{.id = 4, .client = "FZ00002", .price = 1}, {.id = 2, .action = 0}});
    EXPECT_EQ(All(), (Pairs{{3, 1}, {4, 1}, {1, 1}}));
    EXPECT_EQ(Filtered(), (Pairs{{3, 1}, {4, 1}, {1, 1}}));
}

// The merge's statistics: with no new orders it logs 0 per order and
// leaves the running average alone; the close logs the average.
TEST_F(BookTest, MergeStatisticsWithAndWithoutNewOrders) {
    Switched();
    Block({{.id = 1, .amount = 5}, {.id = 2, .amount = 5, .status = 0x4}});
    EXPECT_EQ(m_book->GetMergedOrders(), 2);
    const double average = m_book->GetAverageMergeTime();
    Block({{.id = 1, .action = 0}});
    EXPECT_EQ(m_book->GetMergedOrders(), 2);
    EXPECT_EQ(m_book->GetAverageMergeTime(), average);
    EXPECT_EQ(CountOf(Log(), "msec:0.000 msec; orders 1:0; OTC orders 1:0)"), 1) << Log();
    EXPECT_EQ(CountOf(Log(), "Performance statistics; fut_orders_log update; time "), 3);
    // The switch closed the snapshot's stream once already.
    const int closes = CountOf(Log(), "Global performance statistics; fut_orders_log update; ");
    m_book->OnClose();
    EXPECT_EQ(CountOf(Log(), "Global performance statistics; fut_orders_log update; time "),
              closes + 1);
    m_book->ClearDeleted(0, 5);
    EXPECT_EQ(CountOf(Log(), "Do nothing on OnClearDeleted for orders_log."), 1);
}

// A new life number: before the switch it drops the snapshot read so far;
// the orders log's first life number keeps the revision the snapshot gave;
// a later one empties the store.
TEST_F(BookTest, LifeNumberChanges) {
    MakeBook();
    SnapshotRow({.id = 1, .amount = 5}, 1);
    m_book->LifeNumChanged(2);
    SnapshotRow({.id = 1, .amount = 5}, 2);
    InfoRow(1, 40);
    Complete();
    EXPECT_EQ(All(), (Pairs{{1, 5}}));
    m_book->LifeNumChanged(3);
    EXPECT_EQ(m_book->GetNextRevisions(), std::vector<int64_t>{41});
    EXPECT_EQ(All(), (Pairs{{1, 5}}));
    m_revision = 40;
    Block({{.id = 2, .amount = 1}});
    m_book->LifeNumChanged(4);
    EXPECT_TRUE(All().empty());
    EXPECT_TRUE(IndexesEmpty());
}

// A field that cannot be read throws code 3 out of OnData with its line;
// a table index outside the scheme and a modification as a new order are logged.
TEST_F(BookTest, FailuresAreLoggedAndThrown) {
    Switched();
    FillRow(m_log_row, {.id = 1}, 1);
    exttest::FailingRow failing(m_log_row.Record(), false, true);
    try {
        m_book->OnData(&failing, 0);
        ADD_FAILURE() << "no exception";
    } catch (const ext::zv_error& e) {
        EXPECT_EQ(e.code(), zverr::COMMON_INTERNAL_ERROR);
    }
    EXPECT_EQ(CountOf(Log(), "Couldn't get 'fut_orders_log.action' value;"), 1) << Log();
    exttest::FailingRow no_count(m_log_row.Record(), true, false);
    EXPECT_THROW(m_book->OnData(&no_count, 0), ext::zv_error);
    EXPECT_EQ(CountOf(Log(), "Couldn't get fields count;"), 1);

    m_book->OnData(m_log_row.Record(), 3);
    EXPECT_EQ(CountOf(Log(), "Couldn't get table scheme;"), 1);
    End();
    EXPECT_TRUE(All().empty());
}

// The multi-leg store: its own table from the start; the volume indexes
// count an order at its rate price when its instrument's signs has 0x1000,
// else at its swap price.
TEST_F(OrderStoreTest, MultilegOrdersAreCountedAtTheRateOrSwapPrice) {
    using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments(
        new ext::CZvFutSessContentsDataStream(nullptr));
    instruments->Create();
    exttest::RowMaker<Contents> row(CreateFutSessContentsScheme);
    row.Repl(1, 1)
        .Set(Contents::isin_id, 7)
        .Set(Contents::signs, 0x1000)
        .Set(Contents::short_isin, "RATE");
    instruments->OnData(row.Record(), Contents::kIndex);
    row.Repl(2, 2)
        .Set(Contents::isin_id, 8)
        .Set(Contents::signs, 0)
        .Set(Contents::short_isin, "SWAP");
    instruments->OnData(row.Record(), Contents::kIndex);
    instruments->OnDataEnd();

    MakeMultileg(instruments);
    RepoRow({.id = 1, .amount = 4, .isin = 7, .price = 10, .rate = 5.5, .swap = 1.25});
    RepoRow({.id = 2, .amount = 3, .isin = 8, .price = 10, .rate = 5.5, .swap = 1.25});
    RepoRow({.id = 3, .amount = 2, .isin = 8, .status = 0x4, .swap = 2});
    m_multileg->OnDataEnd();
    RepoRow({.id = 2, .action = 2, .rest = 1});
    m_multileg->OnDataEnd();
    auto reader = ext::CZvDSLockReader<MultilegStore>(m_multileg);
    EXPECT_EQ(Orders(reader->GetAllOrders()), (Pairs{{1, 4}, {2, 1}}));
    EXPECT_EQ(Orders(reader->GetFirmOtcOrders()), (Pairs{{3, 2}}));
    const auto& volumes = reader->GetIndexes().PriceVolume().at("FZ00");
    EXPECT_EQ(volumes.at(7), (std::map<double, int64_t>{{5.5, 4}}));
    EXPECT_EQ(volumes.at(8), (std::map<double, int64_t>{{1.25, 1}}));
    EXPECT_EQ(reader->GetAllOrders().front()->swap_price, 1.25);
    EXPECT_EQ(reader->GetAllOrders().front()->rate_price, 5.5);
    EXPECT_EQ(CountOf(Log(), "Performance statistics; multileg_orders_log update;"), 2);
}

}  // namespace
}  // namespace ownorderstest
