// The instruments store of the day, handed rows of fut_sess_contents and
// multileg_dict made by the record library and read by its real row reader:
// the order of the instruments and selected lists (the later of equal
// sort_order first, an update in place), the code maps, deletions that
// remove nothing, the legs' upsert and clear, life-number changes,
// revisions, the empty record and the instrument-code switch.
#include "base/stores/fut_sess_contents_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/app_globals.h"
#include "base/instrument_codes.h"
#include "ext/errors.h"
#include "ext/stream_locker.h"
#include "store_fixture.h"
#include "testing/failing_row.h"

namespace storetest {
namespace {

using Store = ext::CZvFutSessContentsDataStream;
using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
using Legs = ext::schemes::fut_sess_contents::multileg_dict;
using exttest::RowMaker;

constexpr uint32_t kSelected = 0x10 | 0x40;

struct Instrument {
    int64_t replID;
    int64_t replRev;
    int32_t isin_id;
    int32_t sort_order;
    uint32_t signs = 0;
    std::string short_isin = {};
    int64_t replAct = 0;
};

class InstrumentsStoreTest : public StoreTest<Store> {
  protected:
    void Put(const Instrument& i) {
        RowMaker<Contents> row(CreateFutSessContentsScheme);
        row.Repl(i.replID, i.replRev, i.replAct)
            .Set(Contents::isin_id, i.isin_id)
            .Set(Contents::sort_order, i.sort_order)
            .Set(Contents::signs, i.signs)
            .Set(Contents::short_isin,
                 i.short_isin.empty() ? "S" + std::to_string(i.isin_id) : i.short_isin)
            .Set(Contents::isin, "ISIN" + std::to_string(i.isin_id));
        Feed(m_store, row);
    }
    void PutLeg(int64_t id, int64_t revision, int32_t leg, int64_t action = 0) {
        RowMaker<Legs> row(CreateFutSessContentsScheme);
        row.Repl(id, revision, action).Set(Legs::isin_id_leg, leg);
        Feed(m_store, row);
    }

    // (isin_id, replRev) of each record of a list, in its order.
    static std::vector<std::pair<int32_t, int64_t>> Ids(const Store::record_list& list) {
        std::vector<std::pair<int32_t, int64_t>> ids;
        for (const auto& r : list) ids.emplace_back(r->isin_id, r->replRev);
        return ids;
    }
    std::vector<std::pair<int32_t, int64_t>> Instruments() {
        ext::CZvDSLockReader<Store> reader(m_store);
        return Ids(reader->GetInstruments());
    }
    std::vector<std::pair<int32_t, int64_t>> Selected() {
        ext::CZvDSLockReader<Store> reader(m_store);
        return Ids(reader->GetSelectedInstruments());
    }
    // (replID, isin_id_leg) of each leg.
    std::vector<std::pair<int64_t, int32_t>> LegRows() {
        ext::CZvDSLockReader<Store> reader(m_store);
        std::vector<std::pair<int64_t, int32_t>> legs;
        for (const auto& r : reader->GetLegs())
            legs.emplace_back(stores::ReplIdOf(*r), ext::ReadField(r->data(), Legs::isin_id_leg));
        return legs;
    }
    std::vector<int64_t> NextRevisions() { return m_store->GetNextRevisions(); }
};

using Order = std::vector<std::pair<int32_t, int64_t>>;

TEST_F(InstrumentsStoreTest, EqualSortOrderPutsTheLaterFirstAndAnUpdateKeepsItsPlace) {
    Put({1, 1, 100, 5, kSelected});
    Put({2, 2, 200, 5, kSelected});  // same sort_order: before 100
    Put({3, 3, 300, 1, 0x10 | 0x01});
    Put({4, 4, 400, 9});  // not selected: no 0x10
    Put({5, 5, 500, 7, 0x40});
    EXPECT_EQ(Instruments(), (Order{{300, 3}, {200, 2}, {100, 1}, {500, 5}, {400, 4}}));
    EXPECT_EQ(Selected(), (Order{{300, 3}, {200, 2}, {100, 1}}));

    // 200 moves to sort_order 99 and stops qualifying; 400 moves to 0 and
    // qualifies: each keeps its place in the instruments list, 200 keeps its
    // older record in the selected list, 400 enters it at its new order.
    Put({2, 6, 200, 99, 0});
    Put({4, 7, 400, 0, kSelected});
    EXPECT_EQ(Instruments(), (Order{{300, 3}, {200, 6}, {100, 1}, {500, 5}, {400, 7}}));
    EXPECT_EQ(Selected(), (Order{{400, 7}, {300, 3}, {200, 2}, {100, 1}}));

    // A new instrument is placed by the first keys of the others.
    Put({6, 8, 600, 5, kSelected});
    EXPECT_EQ(Instruments(), (Order{{300, 3}, {600, 8}, {200, 6}, {100, 1}, {500, 5}, {400, 7}}));
    EXPECT_EQ(Selected(), (Order{{400, 7}, {300, 3}, {600, 8}, {200, 2}, {100, 1}}));

    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(reader->GetIdMap().size(), 6u);
    EXPECT_EQ(reader->GetIdMap().at(200)->replRev, 6);
    EXPECT_EQ(reader->GetInstruments()[2], reader->GetIdMap().at(200));
}

TEST_F(InstrumentsStoreTest, CodeMapsFollowTheLatestRecordAndKeepOldCodes) {
    Put({1, 1, 100, 1, 0, "A"});
    Put({2, 2, 200, 1, 0, "B"});
    Put({1, 3, 100, 1, 0, "C"});  // a new short code; "A" stays
    Put({1, 4, 100, 1, 0, "A"});  // back to "A": "C" keeps revision 3
    Put({1, 5, 100, 1, 0, "A"});
    ext::CZvDSLockReader<Store> reader(m_store);
    std::vector<std::tuple<std::string, int32_t, int64_t>> short_codes;
    for (const auto& [code, r] : reader->GetShortCodeMap())
        short_codes.emplace_back(code, r->isin_id, r->replRev);
    EXPECT_EQ(short_codes, (std::vector<std::tuple<std::string, int32_t, int64_t>>{
                               {"A", 100, 5}, {"B", 200, 2}, {"C", 100, 3}}));
    EXPECT_EQ(reader->GetShortCodeMap().at("C")->short_isin, "C");
    EXPECT_EQ(reader->GetCodeMap().at("ISIN100")->replRev, 5);
    EXPECT_EQ(m_store->FindInstrumentByCode("C")->replRev, 3);
    EXPECT_EQ(m_store->FindInstrumentByCode("ISIN200")->isin_id, 200);
    EXPECT_EQ(m_store->FindInstrumentByCode("none")->isin_id, 0);
}

// A record handed out never changes, whether the update that follows it is
// filed in a new record or in the store's own one; every container shows
// the latest values either way.
TEST_F(InstrumentsStoreTest, AnUpdateNeverChangesARecordHeldOutsideTheStore) {
    Put({1, 1, 100, 5, kSelected, "A"});
    const auto first = m_store->GetInstrument(100);
    Put({1, 2, 100, 5, kSelected, "A"});
    EXPECT_EQ(first->replRev, 1);
    // Stops qualifying: the selected list keeps revision 2 through the
    // updates that follow while no one else holds a record.
    Put({1, 3, 100, 6, 0, "A"});
    Put({1, 4, 100, 7, 0, "A"});
    const auto fourth = m_store->GetInstrument(100);
    Put({1, 5, 100, 8, 0, "A"});
    Put({1, 6, 100, 9, 0, "A"});
    EXPECT_EQ(Instruments(), (Order{{100, 6}}));
    EXPECT_EQ(Selected(), (Order{{100, 2}}));
    EXPECT_EQ(first->replRev, 1);
    EXPECT_EQ(fourth->replRev, 4);
    EXPECT_EQ(fourth->sort_order, 7);
    // A new short code: "A" keeps the record of revision 6.
    Put({1, 7, 100, 9, kSelected, "B"});
    Put({1, 8, 100, 9, kSelected, "B"});
    {
        ext::CZvDSLockReader<Store> reader(m_store);
        EXPECT_EQ(reader->GetShortCodeMap().at("A")->replRev, 6);
        EXPECT_EQ(reader->GetShortCodeMap().at("B")->replRev, 8);
        EXPECT_EQ(reader->GetCodeMap().at("ISIN100")->replRev, 8);
        EXPECT_EQ(reader->GetIdMap().at(100)->replRev, 8);
    }
    EXPECT_EQ(Instruments(), (Order{{100, 8}}));
    EXPECT_EQ(Selected(), (Order{{100, 8}}));
}

// Two instruments under one short code take its entry in turn; a record
// held outside the store stays as it was whichever holds the entry, and
// the maps and lists end with the latest records.
TEST_F(InstrumentsStoreTest, InstrumentsSharingACodeNeverChangeAHeldRecord) {
    Put({1, 1, 100, 5, kSelected, "S"});
    Put({2, 2, 200, 6, kSelected, "S"});  // takes "S"
    const auto held_100 = m_store->GetInstrument(100);
    Put({1, 3, 100, 5, kSelected, "S"});  // takes "S" back
    const auto held_200 = m_store->GetInstrument(200);
    Put({2, 4, 200, 6, 0, "S"});
    Put({1, 5, 100, 5, 0, "S"});
    Put({2, 6, 200, 6, kSelected, "S"});
    EXPECT_EQ(held_100->replRev, 1);
    EXPECT_EQ(held_200->replRev, 2);
    EXPECT_EQ(Instruments(), (Order{{100, 5}, {200, 6}}));
    EXPECT_EQ(Selected(), (Order{{100, 3}, {200, 6}}));
    // 100 qualifies again while its latest record is held.
    Put({1, 7, 100, 5, 0, "S"});
    const auto held_again = m_store->GetInstrument(100);
    Put({1, 8, 100, 5, kSelected, "S"});
    EXPECT_EQ(held_again->replRev, 7);
    EXPECT_EQ(Selected(), (Order{{100, 8}, {200, 6}}));
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(reader->GetShortCodeMap().at("S")->replRev, 8);
    EXPECT_EQ(reader->GetCodeMap().at("ISIN100")->replRev, 8);
    EXPECT_EQ(reader->GetIdMap().at(100)->replRev, 8);
}

// Readers on other threads, holding records and lock readers while rows
// flow, never see a record half made: every row carries its revision in
// three fields and the name.
TEST_F(InstrumentsStoreTest, ReadersSeeWholeRecordsWhileRowsFlow) {
    constexpr int kIds = 4;
    const auto put = [this](int64_t revision, int32_t id) {
        RowMaker<Contents> row(CreateFutSessContentsScheme);
        const auto n = static_cast<int32_t>(revision);
        row.Repl(id, revision)
            .Set(Contents::isin_id, id)
            .Set(Contents::sort_order, n)
            .Set(Contents::signs, n % 3 == 0 ? kSelected : 0u)
            .Set(Contents::ticker, n)
            .Set(Contents::limit_up, static_cast<double>(n))
            .Set(Contents::short_isin, "S" + std::to_string(id))
            .Set(Contents::isin, "ISIN" + std::to_string(id))
            .Set(Contents::name, std::string(static_cast<size_t>(n % 40), 'n'));
        Feed(m_store, row);
    };
    const auto whole = [](const FutSessContentsRecord& r) {
        const auto n = static_cast<int32_t>(r.replRev);
        return r.sort_order == n && r.ticker == n && r.limit_up == static_cast<double>(n) &&
               r.name.size() == static_cast<size_t>(n % 40);
    };
    for (int32_t id = 1; id <= kIds; ++id) put(id, id);
    std::atomic<bool> done{false};
    std::atomic<int> broken{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            std::vector<ext::ref_ptr<FutSessContentsRecord>> kept;
            while (!done.load()) {
                const auto r = m_store->GetInstrument(1 + t % kIds);
                if (!whole(*r)) ++broken;
                if (kept.size() < 8) kept.push_back(r);  // held while rows flow
                if (t % 2 == 0) {
                    ext::CZvDSLockReader<Store> reader(m_store);
                    for (const auto& i : reader->GetInstruments())
                        if (!whole(*i)) ++broken;
                }
                for (const auto& k : kept)
                    if (!whole(*k)) ++broken;
                if (kept.size() == 8 && r->replRev % 5 == 0) kept.clear();
            }
        });
    for (int64_t revision = kIds + 1; revision <= 6000; ++revision)
        put(revision, static_cast<int32_t>(1 + revision % kIds));
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(Instruments().size(), static_cast<size_t>(kIds));
}

TEST_F(InstrumentsStoreTest, ShortCodesComeBeforeFullCodesAndCompareAsBytes) {
    Put({1, 1, 100, 1, 0, "ISIN200"});   // the short code of 100 is the isin of 200
    Put({2, 2, 200, 1, 0, "\xD0\x90"});  // UTF-8 above every ASCII code
    Put({3, 3, 300, 1, 0, "Z"});
    EXPECT_EQ(m_store->FindInstrumentByCode("ISIN200")->isin_id, 100);
    // An instrument without a short code: the empty text still finds nothing.
    RowMaker<Contents> no_short(CreateFutSessContentsScheme);
    no_short.Repl(4, 4, 0).Set(Contents::isin_id, 400).Set(Contents::isin, "ISIN400");
    Feed(m_store, no_short);
    EXPECT_EQ(m_store->FindInstrumentByCode("ISIN400")->isin_id, 400);
    EXPECT_EQ(m_store->FindInstrumentByCode("")->isin_id, 0);
    EXPECT_EQ(m_store->FindInstrumentByCode("Z")->isin_id, 300);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(reader->GetShortCodeMap().rbegin()->second->isin_id, 200);
}

TEST_F(InstrumentsStoreTest, DeletedInstrumentRowsRemoveNothingAndTheyNeverGo) {
    Put({1, 1, 100, 1, kSelected});
    Put({1, 2, 100, 1, kSelected, "", 1});
    ListenerProbe probe;
    probe.Listen(m_store);
    m_store->ClearDeleted(0, 50);
    m_store->LifeNumChanged(9);
    EXPECT_EQ(Instruments(), (Order{{100, 1}}));
    EXPECT_EQ(Selected(), (Order{{100, 1}}));
    EXPECT_EQ(m_store->GetInstrument(100)->replRev, 1);
    EXPECT_EQ(probe.events, (std::vector<std::string>{"clear 0 50", "life 9"}));
    // The deletion's revision counts all the same.
    EXPECT_EQ(NextRevisions()[0], 3);
    m_store->RemoveListenersBoundTo(&probe);
}

TEST_F(InstrumentsStoreTest, LegsAreUpsertedDeletedAndClearedByRevision) {
    PutLeg(3, 1, 30);
    PutLeg(1, 2, 10);
    PutLeg(2, 3, 20);
    PutLeg(1, 4, 11);     // update
    PutLeg(2, 5, 0, 1);   // deletion
    PutLeg(9, 6, 90, 1);  // deletion of a row never filed
    EXPECT_EQ(LegRows(), (std::vector<std::pair<int64_t, int32_t>>{{1, 11}, {3, 30}}));
    ListenerProbe probe;
    probe.Listen(m_store);
    m_store->ClearDeleted(1, 4);  // leg 3 is of revision 1
    m_store->ClearDeleted(7, 4);  // no such table: logged, told
    EXPECT_EQ(LegRows(), (std::vector<std::pair<int64_t, int32_t>>{{1, 11}}));
    EXPECT_EQ(probe.events, (std::vector<std::string>{"clear 1 4", "clear 7 4"}));
    EXPECT_EQ(exttest::CountOf(Log(), "Recieved unexpected table index : '7'"), 1);
    m_store->RemoveListenersBoundTo(&probe);
}

TEST_F(InstrumentsStoreTest, AnOldRevisionIsLoggedAndFiledAndTheNextRevisionStays) {
    Put({1, 10, 100, 1});
    Put({2, 4, 200, 1});
    EXPECT_EQ(NextRevisions()[0], 11);
    EXPECT_EQ(exttest::CountOf(Log(), "Recieved record with old revision : '4'"), 1);
    EXPECT_EQ(m_store->GetInstrument(200)->replRev, 4);
    PutLeg(1, 3, 10);
    EXPECT_EQ(NextRevisions(), (std::vector<int64_t>{11, 4}));
}

TEST_F(InstrumentsStoreTest, UnknownIdsGiveTheEmptyRecordAndTheSwitchChoosesTheName) {
    Put({1, 1, 100, 1, 0, "SHORT"});
    const auto empty = m_store->GetInstrument(7);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->isin_id, 0);
    EXPECT_EQ(empty->owner, m_store.get());
    EXPECT_EQ(m_store->GetInstrumentName(7), "");
    EXPECT_EQ(m_store->GetInstrumentName(100), "SHORT");
    g_bFullIsin = true;
    EXPECT_EQ(m_store->GetInstrumentName(100), "ISIN100");
    g_bFullIsin = false;
    // The store answers the order lists' short codes.
    EXPECT_EQ(InstrumentShortCode(100), "SHORT");
    // A record's look-ups go through the store.
    EXPECT_EQ(m_store->GetInstrument(100)->GetTickerInstrument(), empty);
}

TEST_F(InstrumentsStoreTest, ARowThatCannotBeReadIsRefusedAndFilesNothing) {
    RowMaker<Contents> good(CreateFutSessContentsScheme);
    good.Repl(1, 1).Set(Contents::isin_id, 100);
    const struct {
        bool count_fails, fields_fail;
        const char* line;
    } cases[] = {
        {true, false, "Couldn't get fields count;"},
        {false, true, "Couldn't copy record;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        exttest::FailingRow row(good.Record(), c.count_fails, c.fields_fail);
        const int before = exttest::CountOf(Log(), c.line);
        try {
            m_store->OnData(&row, Contents::kIndex);
            ADD_FAILURE() << "no error";
        } catch (const ext::zv_error& e) {
            EXPECT_EQ(e.code(), 3u);
        }
        EXPECT_EQ(exttest::CountOf(Log(), c.line), before + 1);
        EXPECT_TRUE(Instruments().empty());
        EXPECT_EQ(NextRevisions()[0], 0);
        // The lock was left: another thread can take it.
        std::thread([&] { ext::CZvDSLockReader<Store> reader(m_store); }).join();
    }
}

TEST_F(InstrumentsStoreTest, AnIndexOutsideTheSchemeChangesNothing) {
    Put({1, 1, 100, 1});
    RowMaker<Legs> leg(CreateFutSessContentsScheme);
    leg.Repl(2, 2);
    m_store->OnData(leg.Record(), 2);
    EXPECT_EQ(Instruments(), (Order{{100, 1}}));
    EXPECT_TRUE(LegRows().empty());
    EXPECT_EQ(NextRevisions(), (std::vector<int64_t>{2, 0}));
}

}  // namespace
}  // namespace storetest
