// The futures reference-data store, handed rows of its 15 tables made by the
// record library and read by its real row reader: each table's filing and
// deletion rule, the clients of each firm with those the user hid, the
// prohibition filter and its distinct values, the dollar rate, the session
// listeners, life-number changes and clear-deleted.
#include "base/stores/fut_info_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "ext/stream_locker.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using Store = CZvFutInfoDataStream;
namespace t = futinfo::t;
using exttest::RowMaker;
using Strings = std::vector<std::string>;

// The Put helpers number their rows from one rising counter, so a test can tell a row's revision
// by counting the calls before it. The static helpers reduce the store's containers to ids or
// codes in container order, so one comparison checks both membership and sorting; the containers
// must be read under a reader lock.
class FutInfoStoreTest : public StoreTest<Store> {
  protected:
    // A row of Table with the replication fields, then `set` on it.
    template <class Table, class Set>
    void Put(int64_t id, int64_t revision, int64_t action, Set set) {
        RowMaker<Table> row(CreateFutInfoScheme);
        // The replication fields are set first, so the caller's function adds to a row that
        // already has its identity.
        row.Repl(id, revision, action);
        set(row);
        Feed(m_store, row);
    }
    // On a deletion the action is more than a flag for this table: the instrument map takes it as
    // the replID of the entry to erase. Callers therefore pass particular numbers such as 1 or 77.
    void PutInstrument(int64_t id, int64_t action, int32_t isin, const std::string& short_isin) {
        Put<t::fut_instruments>(id, Next(), action, [&](auto& r) {
            r.Set(t::fut_instruments::isin_id, isin)
                .Set(t::fut_instruments::short_isin, short_isin);
        });
    }
    void PutClient(int64_t id, int64_t action, const std::string& code,
                   const std::string& name = "") {
        Put<t::investr>(id, Next(), action, [&](auto& r) {
            r.Set(t::investr::client_code, code).Set(t::investr::name, name);
        });
    }
    // is_legacy defaults to 1 because the store ignores prohibitions that have 0 there. Group mask
    // is not set here; a test that needs one builds its row with Put.
    void PutProhibition(int64_t id, int64_t action, int32_t prohib_id, const std::string& client,
                        const std::string& contract, int32_t isin, int32_t is_legacy = 1) {
        Put<t::prohibition>(id, Next(), action, [&](auto& r) {
            r.Set(t::prohibition::prohib_id, prohib_id)
                .Set(t::prohibition::client_code, client)
                .Set(t::prohibition::code_vcb, contract)
                .Set(t::prohibition::isin_id, isin)
                .Set(t::prohibition::is_legacy, is_legacy);
        });
    }
    // The counter is raised before it is returned, so the first row of a test has revision 1.
    int64_t Next() { return ++m_revision; }

    // The replIDs of a keyed row list, in its order.
    template <class List>
    static std::vector<int64_t> Ids(const List& list) {
        std::vector<int64_t> ids;
        for (const auto& r : list) ids.push_back(stores::ReplIdOf(*r));
        return ids;
    }
    // Each map entry's key and its row's replID.
    template <class Map>
    static std::vector<std::pair<typename Map::key_type, int64_t>> Entries(const Map& map) {
        std::vector<std::pair<typename Map::key_type, int64_t>> entries;
        for (const auto& [key, row] : map) entries.emplace_back(key, stores::ReplIdOf(*row));
        return entries;
    }
    // The client codes of a firm's list (none: no list).
    static std::optional<Strings> Codes(const std::map<std::string, futinfo::client_list>& lists,
                                        const std::string& firm) {
        // A firm without a list gives nullopt, while a firm whose list has become empty gives an
        // empty vector. The tests on hidden clients rely on telling these two apart.
        const auto found = lists.find(firm);
        if (found == lists.end()) return std::nullopt;
        Strings codes;
        for (const auto& r : found->second)
            codes.push_back(ext::ReadField(r->data(), t::investr::client_code));
        return codes;
    }
    // A client row with a code and no replication fields. That is enough for the hidden sets,
    // which recognise a client by code: the row for FIRM02 made here hides the one fed with replID
    // 2.
    futinfo::client_ref ClientRow(const std::string& code) {
        RowMaker<t::investr> row(CreateFutInfoScheme);
        row.Set(t::investr::client_code, code);
        futinfo::client_ref copy(new futinfo::row<t::investr>(row.Row()));
        return copy;
    }

    int64_t m_revision = 0;
};

using IdList = std::vector<int64_t>;

// One deletion row acts on the two containers by different numbers. The list drops the row with
// the same replID, while the map drops the entry whose row has a replID equal to the action.
TEST_F(FutInfoStoreTest, InstrumentDeletionsEraseTheMapEntryOfTheirReplAct) {
    PutInstrument(1, 0, 100, "A");
    PutInstrument(2, 0, 200, "B");
    PutInstrument(3, 0, 300, "C");
    PutInstrument(3, 1, 0, "");   // erases list row 3 and the entry of replID 1
    PutInstrument(2, 77, 0, "");  // list row 2 goes; no entry has replID 77
    ext::CZvDSLockReader<Store> reader(m_store);
    // Rows 3 and 2 were deleted by their own ids, which leaves 1.
    EXPECT_EQ(Ids(reader->Instruments()), (IdList{1}));
    using E = std::vector<std::pair<int32_t, int64_t>>;
    // Action 1 took out isin 100, the entry of row 1, and action 77 matched nothing, so 200 and
    // 300 are still mapped although their rows have left the list.
    EXPECT_EQ(Entries(reader->InstrumentMap()), (E{{200, 2}, {300, 3}}));
    // The lookup goes by the map, so 300 is still found after its list row was deleted.
    EXPECT_EQ(ext::ReadField(FindFutInstrument(m_store.get(), 300)->data(),
                             t::fut_instruments::short_isin),
              "C");
    // A miss does not give null: the store's shared empty instrument comes back, and callers can
    // read fields from it without a check.
    const auto missing = FindFutInstrument(m_store.get(), 100);
    EXPECT_EQ(missing, reader->EmptyInstrument());
    EXPECT_EQ(exttest::CountOf(Log(), "isin not found in fut_instruments  : 100"), 1);
    // A window paints such an instrument with every refresh: the line comes
    // once per id, the name stays empty.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(m_store->GetInstrumentName(100), "");
    // The lookup through FindFutInstrument already logged id 100, and the name lookups share that
    // memory, so the count stays at 1.
    EXPECT_EQ(exttest::CountOf(Log(), "isin not found in fut_instruments  : 100"), 1);
    EXPECT_EQ(m_store->GetInstrumentName(300), "C");
}

// Firms follow the same split as instruments: the list is kept by replID and the map by client
// code.
TEST_F(FutInfoStoreTest, FirmsWithACodeAreMappedAndDeletedByReplAct) {
    const auto firm = [&](int64_t id, int64_t action, const std::string& code) {
        Put<t::diler>(id, Next(), action, [&](auto& r) { r.Set(t::diler::client_code, code); });
    };
    firm(2, 0, "F002");
    firm(1, 0, "F001");
    firm(3, 0, "");  // listed, not mapped
    firm(1, 0, "F001");
    firm(9, 2, "");  // erases the entry whose row is replID 2
    ext::CZvDSLockReader<Store> reader(m_store);
    // Row 2 is still listed, since the deletion row carried replID 9, which the list does not
    // have. Its action, 2, removed F002 from the map. Feeding row 1 twice left one entry.
    EXPECT_EQ(Ids(reader->Firms()), (IdList{1, 2, 3}));
    using E = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ(Entries(reader->FirmMap()), (E{{"F001", 1}}));
}

// The tables here fall into two groups by how a deletion finds its target. The bond and RF maps
// use the action as the replID to erase; the contract and bond isin lists use the row's own key
// and id.
TEST_F(FutInfoStoreTest, KeyedTablesAndMapsFileByTheirKeys) {
    const auto contract = [&](int64_t id, int64_t action, const std::string& code) {
        Put<t::fut_vcb>(id, Next(), action, [&](auto& r) { r.Set(t::fut_vcb::code_vcb, code); });
    };
    // Contracts are sorted by code, and a new row goes in front of older rows with the same code.
    // A deletion looks at the first row of its code and does nothing if the replID differs. After
    // the four inserts the order is 4, 2, 1, 3; deleting 2 changes nothing and deleting 4 leaves
    // 2, 1, 3.
    contract(1, 0, "Si");
    contract(2, 0, "BR");
    contract(3, 0, "\xD0\x90");  // above every ASCII code
    contract(4, 0, "BR");        // the same code, another row: first of "BR"
    contract(2, 1, "BR");        // not first of its code: nothing
    contract(4, 1, "BR");        // deletes row 4
    const auto bond = [&](int64_t id, int64_t action, int32_t bond_id) {
        Put<t::fut_bond_registry>(id, Next(), action,
                                  [&](auto& r) { r.Set(t::fut_bond_registry::bond_id, bond_id); });
    };
    // The map goes from {10: row 1, 20: row 2} to {10: row 3, 20: row 2}; action 2 then erases 20,
    // and action 99 finds no row. A deletion row adds no entry of its own, so 30 does not appear.
    bond(1, 0, 10);
    bond(2, 0, 20);
    bond(3, 0, 10);   // replaces the entry of 10
    bond(5, 2, 0);    // erases 20
    bond(6, 99, 30);  // matches nothing
    const auto rf = [&](int64_t id, int64_t action, const std::string& code) {
        Put<t::RF>(id, Next(), action, [&](auto& r) { r.Set(t::RF::code, code); });
    };
    rf(1, 0, "R");
    rf(2, 0, "F");
    // Action 1 names row 1, so R is erased and F stays; the row's own id, 3, plays no part.
    rf(3, 1, "");
    const auto bond_isin = [&](int64_t id, int64_t action, int32_t isin) {
        Put<t::fut_bond_isin>(id, Next(), action,
                              [&](auto& r) { r.Set(t::fut_bond_isin::isin_id, isin); });
    };
    bond_isin(2, 0, 100);
    bond_isin(1, 0, 100);
    bond_isin(3, 0, 200);
    // Here the row's own id counts: row 2 leaves the list of isin 100 and row 1 stays. Had the
    // action been taken as the target, row 1 would have gone instead.
    bond_isin(2, 1, 100);
    Put<t::fut_bond_nkd>(1, Next(), 0, [](auto& r) { r.Set(t::fut_bond_nkd::bond_id, 10); });
    Put<t::fut_bond_nominal>(1, Next(), 0,
                             [](auto& r) { r.Set(t::fut_bond_nominal::bond_id, 20); });
    // Fed as 2 and then 1 so that the expected order 1, 2 shows sorting by replID and not by
    // arrival.
    Put<t::trade_modes>(2, Next(), 0, [](auto&) {});
    Put<t::trade_modes>(1, Next(), 0, [](auto&) {});
    Put<t::trf_accounts>(1, Next(), 0, [](auto&) {});
    Put<t::trf_accounts_map>(1, Next(), 0, [](auto&) {});

    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(Ids(reader->Contracts()), (IdList{2, 1, 3}));
    EXPECT_EQ(Entries(reader->BondMap()), (std::vector<std::pair<int32_t, int64_t>>{{10, 3}}));
    EXPECT_EQ(Entries(reader->RFMap()), (std::vector<std::pair<std::string, int64_t>>{{"F", 2}}));
    ASSERT_EQ(reader->BondIsins().size(), 2u);
    EXPECT_EQ(Ids(reader->BondIsins().at(100)), (IdList{1}));
    EXPECT_EQ(Ids(reader->BondIsins().at(200)), (IdList{3}));
    EXPECT_EQ(Ids(reader->BondNkd().at(10)), (IdList{1}));
    EXPECT_EQ(Ids(reader->BondNominals().at(20)), (IdList{1}));
    EXPECT_EQ(Ids(reader->TradeModes()), (IdList{1, 2}));
    EXPECT_EQ(reader->TransferAccounts().size(), 1u);
    EXPECT_EQ(reader->TransferAccountMap().size(), 1u);
}

TEST_F(FutInfoStoreTest, ClientsAreFiledByFirmAndHiddenClientsStayOutOfTheVisibleList) {
    // The hidden sets are in place before the clients arrive, so the filter is applied as each
    // client is filed. FIRM04 is hidden without ever being fed, which is allowed.
    m_store->SetHiddenInvestors("FIRM", {ClientRow("FIRM02"), ClientRow("FIRM04")});
    m_store->SetHiddenInvestors("ABCD", {ClientRow("ABCD01")});
    PutClient(1, 0, "FIRM03", "third");
    PutClient(2, 0, "FIRM02");  // hidden: not visible
    PutClient(3, 0, "FIRM01");
    PutClient(4, 0, "FI");      // shorter than 4: firm "FI"
    PutClient(5, 0, "");        // ignored
    PutClient(6, 0, "ABCD01");  // hidden: ABCD gets no visible list
    {
        ext::CZvDSLockReader<Store> reader(m_store);
        // The order is by client code: ABCD01, FI, FIRM01, FIRM02, FIRM03. FI sorts before the
        // longer codes it begins.
        EXPECT_EQ(Ids(reader->AllClients()), (IdList{6, 4, 3, 2, 1}));
        EXPECT_EQ(Codes(reader->FirmClients(), "FIRM"), (Strings{"FIRM01", "FIRM02", "FIRM03"}));
        EXPECT_EQ(Codes(reader->FirmClients(), "FI"), (Strings{"FI"}));
        EXPECT_EQ(Codes(reader->VisibleClients(), "FIRM"), (Strings{"FIRM01", "FIRM03"}));
        // A visible list is made when a firm gets its first visible client. ABCD has just a hidden
        // one, so there is no list at all, while FirmClients has it.
        EXPECT_EQ(Codes(reader->VisibleClients(), "ABCD"), std::nullopt);
        EXPECT_EQ(reader->FirmClients().count(""), 0u);
    }
    // The answer comes from the firm's hidden set and not from the clients on file: FIRM04 is
    // hidden though no such client was fed, and a firm without a set hides nobody.
    EXPECT_TRUE(m_store->IsInvestorHidden("FIRM", *ClientRow("FIRM04")));
    EXPECT_FALSE(m_store->IsInvestorHidden("FIRM", *ClientRow("FIRM03")));
    EXPECT_FALSE(m_store->IsInvestorHidden("NONE", *ClientRow("FIRM02")));

    // The user hides another set: the visible list is the firm's clients
    // less those, in code order.
    m_store->SetHiddenInvestors("FIRM", {ClientRow("FIRM01")});
    // The new set is stored first and the list is then rebuilt from it; FIRM02 returns and FIRM01
    // leaves.
    m_store->RebuildVisibleInvestors("FIRM");
    m_store->SetHiddenInvestors("ABCD", {});
    m_store->RebuildVisibleInvestors("ABCD");  // no visible list: nothing
    {
        ext::CZvDSLockReader<Store> reader(m_store);
        EXPECT_EQ(Codes(reader->VisibleClients(), "FIRM"), (Strings{"FIRM02", "FIRM03"}));
        // Nothing is hidden for ABCD any more, yet it still has no visible list, because a rebuild
        // works on an existing list and does not start one.
        EXPECT_EQ(Codes(reader->VisibleClients(), "ABCD"), std::nullopt);
    }
    // A deletion reaches all three lists, a hidden client's too.
    PutClient(1, 1, "FIRM03");
    PutClient(6, 1, "ABCD01");
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(Codes(reader->FirmClients(), "FIRM"), (Strings{"FIRM01", "FIRM02"}));
    EXPECT_EQ(Codes(reader->VisibleClients(), "FIRM"), (Strings{"FIRM02"}));
    // The deletion has left ABCD with an empty visible list where it had none before, so readers
    // must cope with both forms.
    EXPECT_EQ(Codes(reader->VisibleClients(), "ABCD"), Strings{});
    EXPECT_EQ(Ids(reader->AllClients()), (IdList{4, 3, 2}));
}

TEST_F(FutInfoStoreTest, OnlyALiveDollarRateOfIdOneSetsTheRate) {
    // The rate is a global outside the store, so it is zeroed here and again at the end to keep
    // this test from affecting others.
    g_dUsdRate = 0;
    // The cases run in order on one store, and the expected rate carries over from one to the
    // next: the deletion brings 99.0, but the rate stays at the 91.25 set before it.
    const struct {
        int64_t replID, action, id;
        double rate, expected;
    } cases[] = {
        {1, 0, 2, 95.5, 0},         // another id
        {2, 0, 1, 91.25, 91.25},    // id 1
        {2, 1, 1, 99.0, 91.25},     // a deletion of id 1
        {3, 0, 1, 92.125, 92.125},  // another row of id 1
    };
    for (const auto& c : cases) {
        Put<t::usd_online>(c.replID, Next(), c.action, [&](auto& r) {
            r.Set(t::usd_online::id, c.id).Set(t::usd_online::rate, c.rate);
        });
        EXPECT_EQ(g_dUsdRate.load(), c.expected) << c.replID << " " << c.action;
    }
    ext::CZvDSLockReader<Store> reader(m_store);
    // The table keeps rows whatever their id field: row 1, which did not touch the rate, is
    // listed, and row 2 is gone through its deletion.
    EXPECT_EQ(Ids(reader->DollarRates()), (IdList{1, 3}));
    g_dUsdRate = 0;
}

// The value lists are shared by many prohibitions, so a value may leave only when no filtered
// prohibition uses it. The deletions below each remove some values and must spare others.
TEST_F(FutInfoStoreTest, DistinctValuesGoOnlyWithTheirLastFilteredProhibition) {
    PutInstrument(1, 0, 100, "SiH7");
    PutInstrument(2, 0, 200, "BRK7");
    PutClient(1, 0, "FIRM01", "Ivanov");
    PutProhibition(1, 0, 10, "FIRM01", "Si", 100);
    PutProhibition(2, 0, 20, "FIRM01", "BR", 200);
    PutProhibition(3, 0, 30, "FIRM02", "BR", 0);       // unknown instrument: ""
    PutProhibition(4, 0, 40, "FIRM03", "XX", 100, 0);  // is_legacy 0: ignored
    // The reader lives only inside the lambda and the lists are copied out, so the lock is free
    // again before the next row is fed.
    const auto lists = [&] {
        ext::CZvDSLockReader<Store> reader(m_store);
        return std::vector<Strings>{reader->ProhibitionClients(), reader->ProhibitionContracts(),
                                    reader->ProhibitionInstruments()};
    };
    // A client's text is its code after the four firm characters, then a space and the name.
    // FIRM02 is not on file as a client, so its text is the bare 02 with no space. Prohibition 40
    // was ignored and adds neither 03 nor XX.
    EXPECT_EQ(lists(),
              (std::vector<Strings>{{"01 Ivanov", "02"}, {"BR", "Si"}, {"", "BRK7", "SiH7"}}));
    PutProhibition(2, 1, 20, "FIRM01", "BR", 200);  // client 01 stays with prohibition 10
    // BRK7 goes, since prohibition 20 was its last user. BR stays because 30 still has it.
    EXPECT_EQ(lists(), (std::vector<Strings>{{"01 Ivanov", "02"}, {"BR", "Si"}, {"", "SiH7"}}));
    PutProhibition(3, 1, 30, "FIRM02", "BR", 0);
    // Prohibition 30 was the last with client 02, contract BR and the empty instrument name, so
    // all three lists shrink at once.
    EXPECT_EQ(lists(), (std::vector<Strings>{{"01 Ivanov"}, {"Si"}, {"SiH7"}}));
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(Ids(reader->Prohibitions()), (IdList{1}));
    EXPECT_EQ(Ids(reader->FilteredProhibitions()), (IdList{1}));
    // A prohibition without an instrument looks none up.
    EXPECT_EQ(exttest::CountOf(Log(), "isin not found"), 0) << Log();
}

// Each case sets a filter and rebuilds, over the same four rows, so the results do not depend on
// what an earlier case left behind.
TEST_F(FutInfoStoreTest, TheFilterChoosesProhibitionsAndRebuildsTheirLists) {
    PutInstrument(1, 0, 100, "SiH7");
    PutProhibition(1, 0, 10, "FIRM01", "Si", 100);
    PutProhibition(2, 0, 20, "FIRM02", "BR", 200);
    PutProhibition(3, 0, 30, "OTHR01", "Si", 100);
    // The row with a group mask has no contract and no instrument, so the contract and instrument
    // filters must pass it over.
    Put<t::prohibition>(4, Next(), 0, [](auto& r) {
        r.Set(t::prohibition::prohib_id, 40)
            .Set(t::prohibition::client_code, "FIRM01")
            .Set(t::prohibition::group_mask, 6)
            .Set(t::prohibition::is_legacy, 1);
    });
    futinfo::prohibition_filter by_prefix;
    by_prefix.client_prefix = "FIRM";
    // The prefix is copied along, so this filter needs both: firm FIRM and, after it, 01. That
    // picks rows 1 and 4 and leaves out OTHR01.
    futinfo::prohibition_filter by_second = by_prefix;
    by_second.by_second_code = true;
    by_second.second_code = "01";
    futinfo::prohibition_filter by_contract;
    by_contract.by_contract = true;
    by_contract.contract = "Si";
    futinfo::prohibition_filter by_instrument;
    by_instrument.by_instrument = true;
    by_instrument.isin_id = 200;
    // The mask is a bit test and not an equality: 2 shares a bit with the 6 of row 4, so that row
    // passes.
    futinfo::prohibition_filter by_mask;
    by_mask.by_mask = true;
    by_mask.group_mask = 2;
    // With the mask switch on and a mask of 0, a shared bit is impossible, so this is a case of
    // its own: it picks the rows that have no mask, 1, 2 and 3.
    futinfo::prohibition_filter zero_mask;
    zero_mask.by_mask = true;
    const struct {
        const char* name;
        futinfo::prohibition_filter filter;
        IdList filtered;
        Strings clients;
    } cases[] = {
        {"none", {}, {1, 2, 3, 4}, {"01", "01", "02"}},
        {"prefix", by_prefix, {1, 2, 4}, {"01", "02"}},
        {"second code", by_second, {1, 4}, {"01"}},
        {"contract", by_contract, {1, 3}, {"01"}},
        {"instrument", by_instrument, {2}, {"02"}},
        {"mask", by_mask, {4}, {"01"}},
        {"zero mask", zero_mask, {1, 2, 3}, {"01", "02"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the filter stores it and the rebuild applies it to the rows on file, so the
        // order of these two calls matters.
        m_store->SetProhibitionFilter(c.filter);
        m_store->RebuildProhibitionList();
        ext::CZvDSLockReader<Store> reader(m_store);
        EXPECT_EQ(Ids(reader->FilteredProhibitions()), c.filtered);
        Strings clients = reader->ProhibitionClients();
        // Neighbouring repeats are dropped on both sides, so the check does not depend on whether
        // FIRM01 and OTHR01 give one 01 or two. The order of the texts is still compared.
        clients.erase(std::unique(clients.begin(), clients.end()), clients.end());
        Strings expected = c.clients;
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(clients, expected);
    }
    // A live row that the filter refuses is kept but not filtered.
    m_store->SetProhibitionFilter(by_second);
    m_store->RebuildProhibitionList();
    PutProhibition(5, 0, 50, "FIRM09", "Si", 100);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(Ids(reader->Prohibitions()), (IdList{1, 2, 3, 4, 5}));
    EXPECT_EQ(Ids(reader->FilteredProhibitions()), (IdList{1, 4}));
}

// Session rows go to the session listeners, newest first, live or deleted.
struct SessionProbe {
    // The listener gets the raw row, so it reads the field through the session table's layout.
    void OnSession(const void* row) {
        seen.push_back(name + std::to_string(ext::ReadField(row, t::session::sess_id)));
    }
    std::string name;
    // A reference, so that both probes write to one vector and the order between listeners can be
    // checked.
    Strings& seen;
};

TEST_F(FutInfoStoreTest, SessionRowsReachEveryListenerUntilItIsRemoved) {
    // The vector is declared before the probes that refer to it, and so outlives them.
    Strings seen;
    SessionProbe a{"a", seen}, b{"b", seen};
    m_store->AddSessionListener(&a, &SessionProbe::OnSession);
    m_store->AddSessionListener(&b, &SessionProbe::OnSession);
    Put<t::session>(1, Next(), 0, [](auto& r) { r.Set(t::session::sess_id, 5); });
    Put<t::session>(1, Next(), 1, [](auto& r) { r.Set(t::session::sess_id, 6); });
    m_store->RemoveListener(&b);
    Put<t::session>(2, Next(), 0, [](auto& r) { r.Set(t::session::sess_id, 7); });
    // b was added last and is called first. The deletion row with session 6 reaches both
    // listeners, and after b is removed a alone sees 7.
    EXPECT_EQ(seen, (Strings{"b5", "a5", "b6", "a6", "a7"}));
    ext::CZvDSLockReader<Store> reader(m_store);
    // The table drops row 1 on its deletion even though the listeners were told of it.
    EXPECT_EQ(Ids(reader->Sessions()), (IdList{2}));
    // The probe is a local whose address the store holds, so it is unregistered before it goes out
    // of scope.
    m_store->RemoveListener(&a);
}

// Two kinds of state are told apart: rows from the exchange go, while the hidden clients and the
// prohibition filter, which are set from outside the rows, stay.
TEST_F(FutInfoStoreTest, ALifeNumberChangeEmptiesTheTablesAndKeepsTheUsersChoices) {
    m_store->SetHiddenInvestors("FIRM", {ClientRow("FIRM02")});
    futinfo::prohibition_filter filter;
    filter.client_prefix = "FIRM";
    m_store->SetProhibitionFilter(filter);
    PutInstrument(1, 0, 100, "SiH7");
    PutClient(1, 0, "FIRM01");
    PutProhibition(1, 0, 10, "FIRM01", "Si", 100);
    Put<t::session>(1, Next(), 0, [](auto&) {});
    Put<t::fut_bond_isin>(1, Next(), 0, [](auto&) {});
    Put<t::RF>(1, Next(), 0, [](auto& r) { r.Set(t::RF::code, "R"); });
    // Listening starts after the rows are in, so the life-number event is the only one recorded.
    ListenerProbe probe;
    probe.Listen(m_store);
    m_store->LifeNumChanged(4);
    EXPECT_EQ(probe.events, Strings{"life 4"});
    m_store->RemoveListener(&probe);
    EXPECT_EQ(m_store->GetProhibitionFilter().client_prefix, "FIRM");
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_TRUE(reader->Instruments().empty() && reader->InstrumentMap().empty());
    EXPECT_TRUE(reader->AllClients().empty() && reader->FirmClients().empty() &&
                reader->VisibleClients().empty());
    EXPECT_TRUE(reader->Prohibitions().empty() && reader->FilteredProhibitions().empty());
    EXPECT_TRUE(reader->Sessions().empty() && reader->BondIsins().empty() &&
                reader->RFMap().empty());
    // The hidden set must survive, because clients fed after the change are filtered against it as
    // they arrive.
    EXPECT_EQ(Codes(reader->HiddenClients(), "FIRM"), Strings{"FIRM02"});
    // The distinct client texts are kept too, although the prohibitions they came from are gone.
    // The text ends in a space because the client is on file with an empty name, unlike a client
    // that is not on file, whose text has no space.
    EXPECT_EQ(reader->ProhibitionClients(), Strings{"01 "});  // a client without a name
}

// The revisions in the margin are counted by Next, so a row added in the middle would shift the
// bounds used below. The two bond rows have revisions 7 and 8.
TEST_F(FutInfoStoreTest, ClearDeletedErasesTheRowsBelowTheRevisionFromTheTablesContainers) {
    PutInstrument(1, 0, 100, "A");                  // revision 1
    PutInstrument(2, 0, 200, "B");                  // 2
    PutClient(1, 0, "FIRM01");                      // 3
    PutClient(2, 0, "FIRM02");                      // 4
    PutProhibition(1, 0, 10, "FIRM01", "Si", 100);  // 5
    PutProhibition(2, 0, 20, "FIRM01", "Si", 100);  // 6
    Put<t::fut_bond_nkd>(1, Next(), 0, [](auto& r) { r.Set(t::fut_bond_nkd::bond_id, 1); });
    Put<t::fut_bond_nkd>(2, Next(), 0, [](auto& r) { r.Set(t::fut_bond_nkd::bond_id, 1); });
    ListenerProbe probe;
    probe.Listen(m_store);
    // A row goes if its revision is below the bound: 2 removes instrument 1 and keeps instrument
    // 2, whose revision is exactly 2. The other three calls work the same way.
    m_store->ClearDeleted(t::fut_instruments::kIndex, 2);
    m_store->ClearDeleted(t::investr::kIndex, 4);
    m_store->ClearDeleted(t::prohibition::kIndex, 6);
    m_store->ClearDeleted(t::fut_bond_nkd::kIndex, 8);
    // The 15 tables have indexes 0 to 14, so 15 is one past the end. It is logged and no rows
    // change.
    m_store->ClearDeleted(15, 100);
    m_store->RemoveListener(&probe);
    // Listeners hear of the unknown table as well: four valid calls and this one make five events.
    EXPECT_EQ(probe.events.size(), 5u);
    EXPECT_EQ(exttest::CountOf(Log(), "Recieved unexpected table index : '15'"), 1);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(Ids(reader->Instruments()), (IdList{2}));
    // Clearing takes the entry of isin 100 along with its list row, so list and map agree here,
    // unlike after a deletion row, where the map goes by the action.
    EXPECT_EQ(Entries(reader->InstrumentMap()),
              (std::vector<std::pair<int32_t, int64_t>>{{200, 2}}));
    // Client 1 leaves the full, firm and visible lists together; the firm's lists must not keep a
    // row that the full list has dropped.
    EXPECT_EQ(Ids(reader->AllClients()), (IdList{2}));
    EXPECT_EQ(Codes(reader->FirmClients(), "FIRM"), Strings{"FIRM02"});
    EXPECT_EQ(Codes(reader->VisibleClients(), "FIRM"), Strings{"FIRM02"});
    EXPECT_EQ(Ids(reader->Prohibitions()), (IdList{2}));
    EXPECT_EQ(Ids(reader->FilteredProhibitions()), (IdList{2}));
    EXPECT_EQ(reader->ProhibitionClients(), Strings{"01 "});  // not touched
    // Both bond rows were filed under bond 1, so the clearing works inside the list: row 1 goes
    // and the key stays with row 2.
    EXPECT_EQ(Ids(reader->BondNkd().at(1)), (IdList{2}));
}

}  // namespace
}  // namespace storetest
