// The variation-margin store over an options store: the futures and options
// totals as rows come, change and go, an option's three totals, the
// underlying 0 of an unknown option, and the totals after many random rows
// against a recomputation from the rows that remain.
#include "base/stores/vm_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "ext/schemes/vm.h"
#include "ext/stream_locker.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using Store = CZvVMDataStream;
using Options = CZvOptSessContentsDataStream;
using Futures = ext::CZvFutSessContentsDataStream;
namespace t = ext::schemes::vm;
using OptRow = ext::schemes::opt_sess_contents::opt_sess_contents;
using exttest::RowMaker;

// Chains three stores with no connection between them and a server: the futures store is given to
// the options store, and that one to the store under test. Rows enter through Feed, so the tests
// run on one thread and see each effect at once.
class VMStoreTest : public exttest::ExtTest {
  protected:
    // The order matters: each store takes the one before it in its constructor. MakeStore serves
    // only the futures store, because it passes a lone null connection and the other two need a
    // second argument.
    void SetUp() override {
        ExtTest::SetUp();
        m_futures = MakeStore<Futures>();
        m_options = ext::ref_ptr<Options>(new Options(nullptr, m_futures));
        m_options->Create();
        m_store = ext::ref_ptr<Store>(new Store(nullptr, m_options));
        m_store->Create();
        ASSERT_EQ(m_store->GetState(), ext::CZvDataStreamBase::kCreated);
        // Options 501 and 502 on futures 50, 601 on futures 60.
        PutOption(501, 50);
        PutOption(502, 50);
        PutOption(601, 60);
    }
    // Releases the stores in the reverse of the order they were made, each before the one it was
    // given, and all before the base fixture is torn down.
    void TearDown() override {
        m_store.reset();
        m_options.reset();
        m_futures.reset();
        ExtTest::TearDown();
    }
    // The isin_id doubles as the row's id and revision, which keeps both distinct and the
    // revisions rising over the calls in SetUp.
    void PutOption(int32_t isin_id, int32_t fut_isin_id) {
        RowMaker<OptRow> row(CreateOptSessContentsScheme);
        row.Repl(isin_id, isin_id)
            .Set(OptRow::isin_id, isin_id)
            .Set(OptRow::fut_isin_id, fut_isin_id);
        Feed(m_options, row);
    }
    // Table picks fut_vm or opt_vm, whose rows come from the same scheme. An action other than 0
    // marks the row as deleted. The client code is given whole: the store splits "FIRM001" into
    // the firm "FIRM" and the client "001".
    template <class Table>
    void Put(int64_t id, int64_t revision, int32_t isin_id, const std::string& client, double vm,
             double vm_real, int64_t action = 0) {
        RowMaker<Table> row(CreateVMScheme);
        row.Repl(id, revision, action)
            .Set(Table::isin_id, isin_id)
            .Set(Table::client_code, client)
            .Set(Table::vm, vm)
            .Set(Table::vm_real, vm_real);
        Feed(m_store, row);
    }

    ext::ref_ptr<Futures> m_futures;
    ext::ref_ptr<Options> m_options;
    ext::ref_ptr<Store> m_store;
};

using Amounts = std::pair<double, double>;

// Lets both amounts be compared in one EXPECT_EQ. The comparison is exact, which holds for the
// small whole numbers of the fixed tests; the random test uses a tolerance instead.
Amounts Of(const VmRecord& r) {
    return {r.vm, r.vm_real};
}

TEST_F(VMStoreTest, FuturesTotalsFollowRowsComingChangingAndGoing) {
    Put<t::fut_vm>(1, 1, 7, "FIRM001", 100, 10);
    Put<t::fut_vm>(2, 2, 7, "FIRM002", 20, 2);
    {
        // The block ends this reader before the next rows are fed from the same thread.
        ext::CZvDSLockReader<Store> reader(m_store);
        const VmRecord& total = reader->FuturesTotals().at("FIRM").at(7);
        EXPECT_EQ(Of(total), (Amounts{120, 12}));
        // A total stands for many rows, so it carries the instrument but no client code or row id.
        EXPECT_EQ(total.clientCode, "");
        EXPECT_EQ(total.replID, 0);
        EXPECT_EQ(total.isin_id, 7);
        EXPECT_EQ(reader->FuturesByClient().at("FIRM").at(7).at("002")->vm, 20);
    }
    // The three rows take the total from 120 to 120 - 100 + 50 = 70, then to 70 - 20 = 50, and the
    // last leaves it there.
    Put<t::fut_vm>(1, 3, 7, "FIRM001", 50, 5);      // an update replaces its share
    Put<t::fut_vm>(2, 4, 7, "FIRM002", 0, 0, 2);    // a deletion takes it away
    Put<t::fut_vm>(9, 5, 7, "FIRM009", 999, 9, 9);  // an unknown deletion: nothing
    {
        ext::CZvDSLockReader<Store> reader(m_store);
        EXPECT_EQ(Of(reader->FuturesTotals().at("FIRM").at(7)), (Amounts{50, 5}));
        EXPECT_EQ(reader->FuturesByClient().at("FIRM").at(7).count("002"), 0u);
        EXPECT_EQ(reader->Futures().at("FIRM").size(), 1u);
    }
    // Row 1 is at revision 3, below the 4 given here, so it goes as well. The firm and instrument
    // keys stay behind with zero totals and empty lists, which is why at() can still be used
    // below.
    m_store->ClearDeleted(0, 4);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(Of(reader->FuturesTotals().at("FIRM").at(7)), (Amounts{0, 0}));
    EXPECT_TRUE(reader->Futures().at("FIRM").empty());
    EXPECT_TRUE(reader->FuturesByClient().at("FIRM").at(7).empty());
}

// A row whose client code moves it to another firm leaves the old firm's
// list, entries and totals, in both tables; so does a Cyrillic firm code
// (CP1251 in the row, one byte a letter).
TEST_F(VMStoreTest, ARowMovedToAnotherFirmLeavesTheOldFirm) {
    Put<t::fut_vm>(1, 1, 7, "FIRM001", 100, 10);
    Put<t::fut_vm>(2, 2, 7, "FIRM002", 5, 1);
    // The same row id with another firm: FIRM drops from 105 to 5 and GRP1 starts at 30.
    Put<t::fut_vm>(1, 3, 7, "GRP1001", 30, 3);
    Put<t::opt_vm>(4, 4, 501, "FIRM001", 40, 4);
    // The literal is split because a hex escape takes every hex digit that follows, so "\xCC001"
    // would be read as one oversized character.
    Put<t::opt_vm>(4, 5, 501, "\xD4\xC8\xD0\xCC" "001", 60, 6);  // ФИРМ001
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(reader->Futures().at("FIRM").size(), 1u);
    EXPECT_EQ(reader->Futures().at("GRP1").size(), 1u);
    EXPECT_EQ(Of(reader->FuturesTotals().at("FIRM").at(7)), (Amounts{5, 1}));
    EXPECT_EQ(Of(reader->FuturesTotals().at("GRP1").at(7)), (Amounts{30, 3}));
    EXPECT_EQ(reader->FuturesByClient().at("FIRM").at(7).count("001"), 0u);
    EXPECT_EQ(reader->FuturesByClient().at("GRP1").at(7).at("001")->vm, 30);

    // The old firm's key remains with an empty list; only its row has moved.
    EXPECT_TRUE(reader->Options().at("FIRM").empty());
    EXPECT_EQ(reader->Options().at("ФИРМ").size(), 1u);
    EXPECT_EQ(Of(reader->OptionsTotals().at("FIRM").at(501)), (Amounts{0, 0}));
    EXPECT_EQ(Of(reader->OptionsTotals().at("ФИРМ").at(501)), (Amounts{60, 6}));
    EXPECT_EQ(Of(reader->OptionsTotalsByUnderlying().at("FIRM").at(50)), (Amounts{0, 0}));
    EXPECT_EQ(reader->OptionsByClient().at("FIRM").at(501).count("001"), 0u);
}

TEST_F(VMStoreTest, AnOptionRowCountsInItsThreeTotalsAndAnUnknownOptionUnderZero) {
    Put<t::opt_vm>(1, 1, 501, "FIRM001", 10, 1);
    Put<t::opt_vm>(2, 2, 502, "FIRM001", 20, 2);
    Put<t::opt_vm>(3, 3, 502, "FIRM002", 40, 4);
    Put<t::opt_vm>(4, 4, 999, "FIRM001", 80, 8);  // unknown to the options store
    ext::CZvDSLockReader<Store> reader(m_store);
    const auto& by_option = reader->OptionsTotals().at("FIRM");
    EXPECT_EQ(Of(by_option.at(501)), (Amounts{10, 1}));
    // Both clients of option 502: 20 + 40 and 2 + 4.
    EXPECT_EQ(Of(by_option.at(502)), (Amounts{60, 6}));
    const auto& by_underlying = reader->OptionsTotalsByUnderlying().at("FIRM");
    // Options 501 and 502 share futures 50, so their rows add up here: 10 + 20 + 40 = 70.
    EXPECT_EQ(Of(by_underlying.at(50)), (Amounts{70, 7}));
    EXPECT_EQ(Of(by_underlying.at(0)), (Amounts{80, 8}));
    const auto& by_client = reader->OptionsTotalsByUnderlyingAndClient().at("FIRM");
    // Client 001 alone, over both options: 10 + 20 = 30. Unlike the other totals, these name their
    // client.
    EXPECT_EQ(Of(by_client.at(50).at("001")), (Amounts{30, 3}));
    EXPECT_EQ(by_client.at(50).at("001").clientCode, "001");
    EXPECT_EQ(Of(by_client.at(50).at("002")), (Amounts{40, 4}));
    EXPECT_EQ(Of(by_client.at(0).at("001")), (Amounts{80, 8}));
    EXPECT_EQ(reader->OptionsByClient().at("FIRM").at(502).size(), 2u);
}

// Random rows of both tables, deletions and clears, then every total
// against the sums of the rows the lists hold.
TEST_F(VMStoreTest, TotalsAfterManyRandomRowsEqualARecomputation) {
    // The fixed seed gives the same engine sequence on every run, so a failure can be repeated.
    std::mt19937 random(82);
    const int32_t futures[] = {7, 8};
    const int32_t options[] = {501, 502, 601, 999};
    // The last code is a firm with nothing after it, which covers an empty client part beside
    // client 003 of the same firm.
    const char* clients[] = {"FIRM001", "FIRM002", "GRP1003", "GRP1"};
    int64_t revision = 0;
    for (int step = 0; step < 100000; ++step) {
        const bool option = random() % 2 == 0;
        // Only 200 ids for 100000 steps, so rows are mostly updated, deleted and brought back
        // rather than new.
        const int64_t id = 1 + random() % 200;
        const int kind = random() % 100;
        ++revision;
        if (kind == 0) {
            // Drops rows left untouched for about 500 steps. In the early steps the bound is
            // negative, below any revision in use.
            m_store->ClearDeleted(option ? 1 : 0, revision - 500);
            continue;
        }
        // Each row keeps its instrument and client; its amounts change.
        const int32_t isin = option ? options[id % 4] : futures[id % 2];
        // Instrument and client come from different parts of the id, so they mix: option row 6 has
        // options[2] = 601 and clients[1] = "FIRM002".
        const std::string client = clients[(id / 4) % 4];
        const double vm = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
        const double vm_real = std::round(vm * 0.37 * 1e5) / 1e5;
        // Kinds 1 to 19 delete, kind 0 having been handled above. The id serves as the action
        // since it is never 0.
        const int64_t action = kind < 20 ? id : 0;
        if (option)
            Put<t::opt_vm>(id, revision, isin, client, std::round(vm * 1e5) / 1e5, vm_real, action);
        else
            Put<t::fut_vm>(id, revision, isin, client, std::round(vm * 1e5) / 1e5, vm_real, action);
    }

    // Repeats the links made in SetUp instead of asking the store, so the expected sums do not
    // depend on its own lookup.
    const auto underlying = [](int32_t isin) { return isin == 601 ? 60 : isin == 999 ? 0 : 50; };
    using Key = std::tuple<std::string, int32_t, std::string>;
    // The last part of the key stays empty in the first three maps and holds the client only in
    // the fourth.
    std::map<Key, Amounts> fut, opt, by_underlying, by_underlying_client;
    ext::CZvDSLockReader<Store> reader(m_store);
    const auto add = [](Amounts& sum, const VmRecord& r) {
        sum.first += r.vm;
        sum.second += r.vm_real;
    };
    size_t rows = 0;
    for (const auto& [firm, list] : reader->Futures())
        for (const auto& r : list) add(fut[{firm, r->isin_id, ""}], *r), ++rows;
    for (const auto& [firm, list] : reader->Options())
        for (const auto& r : list) {
            // One option row counts in three sums, as it should in the store's three totals.
            add(opt[{firm, r->isin_id, ""}], *r);
            add(by_underlying[{firm, underlying(r->isin_id), ""}], *r);
            add(by_underlying_client[{firm, underlying(r->isin_id), r->clientCode}], *r);
            ++rows;
        }
    // Without enough rows left, the comparisons below would prove little.
    EXPECT_GT(rows, 100u);
    // Running totals gather rounding errors as amounts are added and taken away, so an exact match
    // cannot be asked. The floor of 1e6 allows a gap of 0.001 even where the sum is 0; a sum of
    // 5e6 allows 0.005.
    const auto near = [](double total, double sum) {
        return std::abs(total - sum) <= 1e-9 * std::max(std::abs(sum), 1e6);
    };
    // Compares in both directions: a total whose rows have all gone must be near zero, and the
    // count of matched keys must equal the number of sums, or a sum has no total.
    const auto check = [&](const char* name, const vmstore::totals& totals,
                           const std::map<Key, Amounts>& sums) {
        size_t compared = 0;
        for (const auto& [firm, by_key] : totals)
            for (const auto& [key, total] : by_key) {
                const auto found = sums.find({firm, key, ""});
                const Amounts sum = found != sums.end() ? found->second : Amounts{0, 0};
                EXPECT_TRUE(near(total.vm, sum.first)) << name << " " << firm << " " << key;
                EXPECT_TRUE(near(total.vm_real, sum.second)) << name << " " << firm << " " << key;
                compared += found != sums.end();
            }
        EXPECT_EQ(compared, sums.size()) << name;
    };
    check("futures", reader->FuturesTotals(), fut);
    check("options", reader->OptionsTotals(), opt);
    check("underlying", reader->OptionsTotalsByUnderlying(), by_underlying);
    // The same two-way check, written out because these maps have a further level for the client.
    size_t compared = 0;
    for (const auto& [firm, by_key] : reader->OptionsTotalsByUnderlyingAndClient())
        for (const auto& [key, by_client] : by_key)
            for (const auto& [client, total] : by_client) {
                const auto found = by_underlying_client.find({firm, key, client});
                const Amounts sum =
                    found != by_underlying_client.end() ? found->second : Amounts{0, 0};
                EXPECT_TRUE(near(total.vm, sum.first)) << firm << " " << key << " " << client;
                EXPECT_TRUE(near(total.vm_real, sum.second)) << firm << " " << key;
                compared += found != by_underlying_client.end();
            }
    EXPECT_EQ(compared, by_underlying_client.size());
}

// Here even the firm keys go, unlike after ClearDeleted. The two rows share id 1 and revision 1
// without clashing, being of different tables.
TEST_F(VMStoreTest, ALifeNumberChangeClearsListsAndTotals) {
    Put<t::fut_vm>(1, 1, 7, "FIRM001", 100, 10);
    Put<t::opt_vm>(1, 1, 501, "FIRM001", 10, 1);
    m_store->LifeNumChanged(2);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_TRUE(reader->Futures().empty());
    EXPECT_TRUE(reader->FuturesTotals().empty());
    EXPECT_TRUE(reader->Options().empty());
    EXPECT_TRUE(reader->OptionsTotalsByUnderlyingAndClient().empty());
}

}  // namespace
}  // namespace storetest
