// The prohibitions of the futures reference-data store, handed rows made by
// the record library: their order (the first one, the two sort orders with
// the day's short codes, new rows placed by the current order), the
// filter's setters and the rebuilds they cause, the value lists as rows
// arrive and leave, and rows filed on a messaging thread while a reader
// filters and sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/instrument_codes.h"
#include "base/stores/fut_info_store.h"
#include "ext/stream_locker.h"
#include "store_fixture.h"

namespace storetest {
namespace {

namespace t = futinfo::t;
using exttest::RowMaker;
using Strings = std::vector<std::string>;
using Ids = std::vector<int32_t>;

// The day's short codes as the instruments store would answer them.
class FakeShortCodes : public IInstrumentShortCodes {
  public:
    std::string ShortCode(int32_t isin_id) const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = codes.find(isin_id);
        return found != codes.end() ? found->second : std::string();
    }
    void Set(int32_t isin_id, const std::string& code) {
        std::lock_guard<std::mutex> lock(m_mutex);
        codes[isin_id] = code;
    }
    std::map<int32_t, std::string> codes;

  private:
    mutable std::mutex m_mutex;
};

// Counts the rebuilds of the filtered list.
class CountingStore : public CZvFutInfoDataStream {
  public:
    explicit CountingStore(CZvMQConnection* connection) : CZvFutInfoDataStream(connection) {}
    void RebuildProhibitionList() override {
        ++rebuilds;
        CZvFutInfoDataStream::RebuildProhibitionList();
    }
    int rebuilds = 0;
};

struct Prohibition {
    int64_t repl_id;
    int32_t prohib_id;
    std::string client;
    std::string asset;
    int32_t isin_id = 0;
    int64_t group = 0x60000000;
    int32_t type = 2;
    int32_t is_legacy = 1;
};

class ProhibitionStoreTest : public StoreTest<CountingStore> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetInstrumentShortCodes(&m_codes);
    }
    void TearDown() override {
        SetInstrumentShortCodes(nullptr);
        StoreTest::TearDown();
    }

    void Put(const Prohibition& p, int64_t action = 0) {
        RowMaker<t::prohibition> row(CreateFutInfoScheme);
        row.Repl(p.repl_id, ++m_revision, action);
        row.Set(t::prohibition::prohib_id, p.prohib_id)
            .Set(t::prohibition::client_code, p.client)
            .Set(t::prohibition::code_vcb, p.asset)
            .Set(t::prohibition::isin_id, p.isin_id)
            .Set(t::prohibition::group_mask, p.group)
            .Set(t::prohibition::type, p.type)
            .Set(t::prohibition::is_legacy, p.is_legacy);
        Feed(m_store, row);
    }
    // An instrument of the reference data (the instrument list's codes).
    void PutInstrument(int64_t id, int32_t isin_id, const std::string& short_isin) {
        RowMaker<t::fut_instruments> row(CreateFutInfoScheme);
        row.Repl(id, ++m_revision, 0);
        row.Set(t::fut_instruments::isin_id, isin_id)
            .Set(t::fut_instruments::short_isin, short_isin);
        Feed(m_store, row);
    }
    void PutClient(int64_t id, const std::string& code, const std::string& name) {
        RowMaker<t::investr> row(CreateFutInfoScheme);
        row.Repl(id, ++m_revision, 0);
        row.Set(t::investr::client_code, code).Set(t::investr::name, name);
        Feed(m_store, row);
    }

    static Ids IdsOf(const futinfo::prohibition_list& list) {
        Ids ids;
        for (const auto& r : list) ids.push_back(ext::ReadField(r->data(), t::prohibition::prohib_id));
        return ids;
    }
    Ids All() {
        ext::CZvDSLockReader<CountingStore> reader(m_store);
        return IdsOf(reader->Prohibitions());
    }
    Ids Filtered() {
        ext::CZvDSLockReader<CountingStore> reader(m_store);
        return IdsOf(reader->FilteredProhibitions());
    }
    std::vector<Strings> Lists() {
        ext::CZvDSLockReader<CountingStore> reader(m_store);
        return {reader->ProhibitionClients(), reader->ProhibitionContracts(),
                reader->ProhibitionInstruments()};
    }

    FakeShortCodes m_codes;
    int64_t m_revision = 0;
};

TEST_F(ProhibitionStoreTest, RowsKeepTheirPlaceByIdAsTheyArriveChangeAndLeave) {
    PutInstrument(1, 100, "SiH7");
    PutInstrument(2, 200, "BRK7");
    PutClient(1, "FZ00001", "Ivanov");
    Put({3, 30, "FZ00002", "BR", 200});
    Put({1, 10, "FZ00001", "Si", 100});
    Put({2, 20, "FZ00", "", 0});
    Put({4, 40, "FZ00001", "Si", 100, 0x60000000, 2, 0});  // is_legacy 0: not kept
    EXPECT_EQ(All(), (Ids{10, 20, 30}));
    EXPECT_EQ(Filtered(), (Ids{10, 20, 30}));
    // Sorted and distinct, the firm-wide row giving the empty client entry.
    EXPECT_EQ(Lists(), (std::vector<Strings>{
                           {"", "001 Ivanov", "002"}, {"", "BR", "Si"}, {"", "BRK7", "SiH7"}}));

    // A changed row takes its replID's place; its new values join the lists
    // and the old ones leave with it.
    Put({3, 30, "FZ00003", "BR", 200, 0x80000000, 1});
    EXPECT_EQ(All(), (Ids{10, 20, 30}));
    EXPECT_EQ(Lists()[0], (Strings{"", "001 Ivanov", "003"}));
    // A deletion removes the row; a value another row still has stays.
    Put({1, 10, "FZ00001", "Si", 100}, 1);
    EXPECT_EQ(All(), (Ids{20, 30}));
    EXPECT_EQ(Lists(), (std::vector<Strings>{{"", "003"}, {"", "BR"}, {"", "BRK7"}}));
    // A kept row that turns legacy 0 leaves as a deleted one does.
    Put({3, 30, "FZ00003", "BR", 200, 0x80000000, 1, 0});
    EXPECT_EQ(All(), (Ids{20}));
    EXPECT_EQ(Filtered(), (Ids{20}));
    EXPECT_EQ(Lists(), (std::vector<Strings>{{""}, {""}, {""}}));
    // A deletion of a row never kept changes nothing.
    Put({9, 90, "FZ00009", "XX", 0}, 1);
    EXPECT_EQ(All(), (Ids{20}));
}

TEST_F(ProhibitionStoreTest, TheTwoOrdersReadTheDaysShortCodes) {
    m_codes.Set(100, "SiH7");
    m_codes.Set(101, "SiM7");
    m_codes.Set(200, "BRK7");
    // Equal client and asset: the unknown instrument 999 sorts as "", then
    // "SiH7", "SiM7"; equal all but the group: the signed group decides.
    Put({1, 1, "FZ00002", "Si", 101});
    Put({2, 2, "FZ00002", "Si", 999});
    Put({3, 3, "FZ00001", "BR", 200});
    Put({4, 4, "FZ00002", "Si", 100});
    Put({5, 5, "FZ00", "Si", 0});
    Put({6, 6, "FZ00001", "BR", 200, 0x80000000});
    Put({7, 7, "FZ00001", "BR", 200, -1});
    Put({8, 8, "FZ00003", "BR", 100});
    const struct {
        const char* name;
        futinfo::prohibition_less less;
        Ids order;
    } cases[] = {
        {"by client", &CZvFutInfoDataStream::CompareProhibitionsByClient, {5, 7, 3, 6, 2, 4, 1, 8}},
        {"by base asset", &CZvFutInfoDataStream::CompareProhibitionsByBaseAsset,
         {7, 3, 6, 8, 5, 2, 4, 1}},
        {"by id", &CZvFutInfoDataStream::CompareProhibitionsById, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_store->SortProhibitions(c.less);
        EXPECT_EQ(All(), c.order);
        EXPECT_EQ(Filtered(), c.order);
    }
}

TEST_F(ProhibitionStoreTest, TheCurrentOrderPlacesNewRowsAndIsNotAppliedTwice) {
    m_codes.Set(100, "AAA");
    m_codes.Set(200, "BBB");
    Put({1, 1, "FZ00001", "Si", 200});
    Put({2, 2, "FZ00001", "Si", 100});
    m_store->SortProhibitions(&CZvFutInfoDataStream::CompareProhibitionsByClient);
    EXPECT_EQ(All(), (Ids{2, 1}));
    // The codes change under the list: sorting again by the same order
    // leaves it as it stands.
    m_codes.Set(100, "ZZZ");
    m_store->SortProhibitions(&CZvFutInfoDataStream::CompareProhibitionsByClient);
    EXPECT_EQ(All(), (Ids{2, 1}));
    // A new row goes to its place by the current order; a row that no
    // longer sorts where it stands is still found when it changes.
    Put({3, 3, "FZ00000", "Si", 200});
    EXPECT_EQ(All(), (Ids{3, 2, 1}));
    Put({2, 2, "FZ00001", "Si", 100, 0x60000000, 1});
    EXPECT_EQ(All(), (Ids{3, 1, 2}));
    EXPECT_EQ(m_store->CurrentProhibitionOrder(),
              &CZvFutInfoDataStream::CompareProhibitionsByClient);
}

TEST_F(ProhibitionStoreTest, TheSettersFilterAndRebuildOnlyOnAChange) {
    m_codes.Set(100, "SiH7");
    Put({1, 1, "FZ00001", "Si", 100, 0x60000000});
    Put({2, 2, "FZ00001", "Si", 0, 0x80000000});
    Put({3, 3, "FZ00", "", 0, 0x60000000});
    Put({4, 4, "FZ01002", "BR", 100, 0});
    CountingStore& s = *m_store;
    const struct {
        const char* step;
        std::function<void()> set;
        int rebuilds;
        Ids filtered;
    } steps[] = {
        {"firm", [&] { s.SetFirmFilter("FZ00"); }, 1, {1, 2, 3}},
        {"same firm", [&] { s.SetFirmFilter("FZ00"); }, 0, {1, 2, 3}},
        {"futures group", [&] { s.SetGroupFilter(0x40000000); }, 1, {1, 3}},
        {"same group", [&] { s.SetGroupFilter(0x40000000); }, 0, {1, 3}},
        {"options group", [&] { s.SetGroupFilter(0x80000000); }, 1, {2}},
        {"no group", [&] { s.ClearGroupFilter(); }, 1, {1, 2, 3}},
        {"no group again", [&] { s.ClearGroupFilter(); }, 0, {1, 2, 3}},
        {"firm-wide rows", [&] { s.SetClientFilter(""); }, 1, {3}},
        {"client 001", [&] { s.SetClientFilter("001"); }, 1, {1, 2}},
        {"same client", [&] { s.SetClientFilter("001"); }, 0, {1, 2}},
        {"no client", [&] { s.ClearClientFilter(); }, 1, {1, 2, 3}},
        {"all base assets", [&] { s.SetBaseAssetFilter(""); }, 1, {3}},
        {"asset Si", [&] { s.SetBaseAssetFilter("Si"); }, 1, {1, 2}},
        {"same asset", [&] { s.SetBaseAssetFilter("Si"); }, 0, {1, 2}},
        {"all futures", [&] { s.SetInstrumentFilter(0); }, 1, {2}},
        {"future 100", [&] { s.SetInstrumentFilter(100); }, 1, {1}},
        {"same future", [&] { s.SetInstrumentFilter(100); }, 0, {1}},
        {"no future", [&] { s.ClearInstrumentFilter(); }, 1, {1, 2}},
        {"no asset", [&] { s.ClearBaseAssetFilter(); }, 1, {1, 2, 3}},
        {"no asset again", [&] { s.ClearBaseAssetFilter(); }, 0, {1, 2, 3}},
        {"group mask 0: rows of no group", [&] { s.SetFirmFilter(""); s.SetGroupFilter(0); }, 2, {4}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        const int before = s.rebuilds;
        step.set();
        EXPECT_EQ(s.rebuilds - before, step.rebuilds);
        EXPECT_EQ(Filtered(), step.filtered);
    }
    // The filter stays for rows that arrive later.
    Put({5, 5, "FZ00001", "Si", 100, 0});
    Put({6, 6, "FZ00001", "Si", 100, 0x60000000});
    EXPECT_EQ(Filtered(), (Ids{4, 5}));
}

// Rows filed on a messaging thread while the window's thread changes the
// filter, sorts and reads the lists (clean under ThreadSanitizer).
TEST_F(ProhibitionStoreTest, RowsArriveWhileAReaderFiltersAndSorts) {
    for (int32_t i = 1; i <= 20; ++i) m_codes.Set(i, "C" + std::to_string(100 - i));
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int round = 0; round < 200; ++round) {
            const int64_t id = round % 50 + 1;
            Put({id, static_cast<int32_t>(id), round % 2 ? "FZ00001" : "FZ01002",
                 round % 3 ? "Si" : "BR", static_cast<int32_t>(round % 20 + 1)},
                round % 7 == 6 ? 1 : 0);
        }
        done = true;
    });
    int passes = 0;
    while (!done || passes < 10) {
        ++passes;
        m_store->SetFirmFilter(passes % 2 ? "FZ00" : "");
        m_store->SortProhibitions(passes % 2 ? &CZvFutInfoDataStream::CompareProhibitionsByClient
                                             : &CZvFutInfoDataStream::CompareProhibitionsByBaseAsset);
        m_store->SetGroupFilter(0x40000000);
        m_store->ClearGroupFilter();
        ext::CZvDSLockReader<CountingStore> reader(m_store);
        const auto& filtered = reader->FilteredProhibitions();
        for (size_t i = 1; i < filtered.size(); ++i)
            EXPECT_FALSE(reader->CurrentProhibitionOrder()(filtered[i], filtered[i - 1]));
        const auto& clients = reader->ProhibitionClients();
        EXPECT_TRUE(std::is_sorted(clients.begin(), clients.end()));
        EXPECT_TRUE(std::adjacent_find(clients.begin(), clients.end()) == clients.end());
    }
    feeder.join();
}

}  // namespace
}  // namespace storetest
