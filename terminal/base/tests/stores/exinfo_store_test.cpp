// The exchange information store handed broker_params and client_params
// rows: a limit row that means "no limit" files a deletion, the client
// lists and maps with their orders, clear-deleted and life-number changes;
// and the case folding its orders use.
#include "base/stores/exinfo_store.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ext/schemes/info.h"
#include "ext/stream_locker.h"
#include "plat/text.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using Store = CZvExInfoDataStream;
namespace t = ext::schemes::info;
using exttest::RowMaker;

// Rows go in through the two Put helpers and the results are read back under a reader lock. The
// helpers take the revision from the caller, because the clear-deleted test depends on exact
// revision numbers.
class ExInfoStoreTest : public StoreTest<Store> {
  protected:
    // With used left at 0, a negative limit is enough to turn the row into a removal; a non-zero
    // used keeps the entry.
    void PutBroker(int64_t id, int64_t revision, const std::string& broker, const std::string& code,
                   int32_t limit, int32_t used = 0) {
        RowMaker<t::broker_params> row(CreateInfoScheme);
        row.Repl(id, revision)
            .Set(t::broker_params::broker_code, broker)
            .Set(t::broker_params::code_vcb, code)
            .Set(t::broker_params::limit_spot_sell, limit)
            .Set(t::broker_params::used_limit_spot_sell, used);
        Feed(m_store, row);
    }
    // A non-zero action makes the row a deletion of that client and contract. The limit is fixed
    // at 1, so the action is what varies between filing and deleting.
    void PutClient(int64_t id, int64_t revision, const std::string& client, const std::string& code,
                   int64_t action = 0) {
        RowMaker<t::client_params> row(CreateInfoScheme);
        row.Repl(id, revision, action)
            .Set(t::client_params::client_code, client)
            .Set(t::client_params::code_vcb, code)
            .Set(t::client_params::limit_spot_sell, 1);
        Feed(m_store, row);
    }
    // The pairs come out in the list's own order, so comparing them checks the sorting as well as
    // the contents. The caller must hold the reader lock while the list is walked.
    template <class List>
    static std::vector<std::pair<std::string, std::string>> Codes(const List& list) {
        std::vector<std::pair<std::string, std::string>> codes;
        for (const auto& r : list) codes.emplace_back(r->client_code, r->code_vcb);
        return codes;
    }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST_F(ExInfoStoreTest, ANegativeLimitWithNothingUsedRemovesTheBrokersEntry) {
    PutBroker(1, 1, "FIRM", "SI", 10);
    PutBroker(2, 2, "FIRM", "BR", 5);
    PutBroker(3, 3, "FIRM", "RI", 7);
    PutBroker(1, 4, "FIRM", "SI", -1, 0);  // removed
    PutBroker(2, 5, "FIRM", "BR", -1, 3);  // something used: kept
    ext::CZvDSLockReader<Store> reader(m_store);
    // This reference points into the store, so it is used only while the reader above is alive.
    const auto& entries = reader->BrokerMap().at("FIRM");
    EXPECT_EQ(entries.count("SI"), 0u);
    EXPECT_EQ(entries.at("BR")->limit_spot_sell, -1);
    std::vector<std::string> list;
    for (const auto& r : reader->BrokerLists().at("FIRM")) list.push_back(r->code_vcb);
    // The list is in contract order and holds BR once, although two BR rows were fed: the second
    // replaced the first.
    EXPECT_EQ(list, (std::vector<std::string>{"BR", "RI"}));
}

// A client code splits by position: FIRMA01 is firm FIRM, its first four characters, and letter A,
// the fifth. FIR is too short for a letter, so it becomes firm FIR with an empty letter.
TEST_F(ExInfoStoreTest, ClientsFileUnderTheirFirmLetterContractAndCode) {
    PutClient(1, 1, "FIRMA01", "SI");
    PutClient(2, 2, "FIRMA01", "br");
    PutClient(3, 3, "FIRMB02", "Si");
    PutClient(4, 4, "FIRMA00", "SI");
    PutClient(5, 5, "FIR", "SI");  // shorter than 5: an empty letter
    {
        // The block ends the reader's lock before the next rows are fed.
        ext::CZvDSLockReader<Store> reader(m_store);
        const auto& letters = reader->ClientsByLetter().at("FIRM");
        // The order is client code first, then contract without regard to case: br comes before SI
        // although a small b has a higher byte value than a capital S.
        EXPECT_EQ(Codes(letters.at("A")),
                  (Pairs{{"FIRMA00", "SI"}, {"FIRMA01", "br"}, {"FIRMA01", "SI"}}));
        EXPECT_EQ(Codes(letters.at("B")), (Pairs{{"FIRMB02", "Si"}}));
        EXPECT_EQ(Codes(reader->ClientsByLetter().at("FIR").at("")), (Pairs{{"FIR", "SI"}}));
        // The contract key does keep case: FIRMB02 was filed under Si and is not in the SI list.
        EXPECT_EQ(Codes(reader->ClientsByContract().at("FIRM").at("SI")),
                  (Pairs{{"FIRMA00", "SI"}, {"FIRMA01", "SI"}}));
        EXPECT_EQ(Codes(reader->ClientsByContract2().at("FIRM").at("SI")),
                  (Pairs{{"FIRMA00", "SI"}, {"FIRMA01", "SI"}}));
        EXPECT_EQ(Codes(reader->ContractsByClient().at("FIRM").at("FIRMA01")),
                  (Pairs{{"FIRMA01", "br"}, {"FIRMA01", "SI"}}));
        EXPECT_EQ(reader->ClientMap().at("FIRM").at("FIRMA01").size(), 2u);
    }

    PutClient(2, 6, "FIRMA01", "br", 2);  // deleted
    m_store->ClearDeleted(1, 4);          // 1 and 3 are older
    ext::CZvDSLockReader<Store> reader(m_store);
    // Row 4 has revision exactly 4 and stays, so the bound passed to ClearDeleted is exclusive.
    // Row 2 went earlier through its own deletion row.
    EXPECT_EQ(Codes(reader->ClientsByLetter().at("FIRM").at("A")), (Pairs{{"FIRMA00", "SI"}}));
    // An emptied list keeps its key in the map, which is why at() still finds B and FIRMA01 here.
    // Code that walks these maps must expect empty lists.
    EXPECT_TRUE(reader->ClientsByLetter().at("FIRM").at("B").empty());
    EXPECT_TRUE(reader->ContractsByClient().at("FIRM").at("FIRMA01").empty());
    EXPECT_TRUE(reader->ClientMap().at("FIRM").at("FIRMA01").empty());
    EXPECT_EQ(reader->ClientMap().at("FIRM").at("FIRMA00").size(), 1u);
}

TEST_F(ExInfoStoreTest, ALifeNumberChangeClearsEverything) {
    PutBroker(1, 1, "FIRM", "SI", 10);
    PutClient(1, 1, "FIRMA01", "SI");
    // The probe starts listening after the rows are in, so the life-number change is the one event
    // it records.
    ListenerProbe probe;
    probe.Listen(m_store);
    m_store->LifeNumChanged(3);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_TRUE(reader->BrokerLists().empty());
    EXPECT_TRUE(reader->BrokerMap().empty());
    EXPECT_TRUE(reader->ClientMap().empty());
    EXPECT_TRUE(reader->ClientsByLetter().empty());
    EXPECT_EQ(probe.events, (std::vector<std::string>{"life 3"}));
}

// Contract codes that differ only in Cyrillic case (CP1251 in the rows) are
// two contracts: each keeps its own entries, in every list, through an
// update and the other's deletion.
TEST_F(ExInfoStoreTest, CyrillicCodesDifferingOnlyInCaseStayApart) {
    // The rows carry CP1251 bytes while the expected texts below are UTF-8, so the comparisons
    // also check the conversion made on the way in.
    PutClient(1, 1, "FIRMA01", "\xD1\xC8");  // СИ
    PutClient(2, 2, "FIRMA01", "\xF1\xE8");  // си
    PutClient(1, 3, "FIRMA01", "\xD1\xC8");  // СИ again: replaces its own entry
    {
        ext::CZvDSLockReader<Store> reader(m_store);
        // Three rows were fed but two entries exist. An order that ignored case altogether would
        // leave one; one that failed to match the repeated row would leave three.
        EXPECT_EQ(Codes(reader->ContractsByClient().at("FIRM").at("FIRMA01")).size(), 2u);
        EXPECT_EQ(Codes(reader->ClientsByLetter().at("FIRM").at("A")).size(), 2u);
        EXPECT_EQ(Codes(reader->ClientsByContract().at("FIRM").at("СИ")),
                  (Pairs{{"FIRMA01", "СИ"}}));
        EXPECT_EQ(Codes(reader->ClientsByContract().at("FIRM").at("си")),
                  (Pairs{{"FIRMA01", "си"}}));
        EXPECT_EQ(reader->ClientMap().at("FIRM").at("FIRMA01").size(), 2u);
    }
    PutClient(2, 4, "FIRMA01", "\xF1\xE8", 2);  // си deleted
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(Codes(reader->ContractsByClient().at("FIRM").at("FIRMA01")),
              (Pairs{{"FIRMA01", "СИ"}}));
    EXPECT_TRUE(reader->ClientsByContract().at("FIRM").at("си").empty());
}

TEST(CaseFolding, LatinAndCyrillicCapitalsFoldInEitherCodePage) {
    struct Case {
        plat::AnsiCodePage page;
        std::string text, folded;
    };
    // The UTF-8 cases cover more than a fixed byte offset: А to а changes the second byte alone, Я
    // to я changes the lead byte too, and Ё and Ї lie outside the main А to Я range. Text already
    // in small letters must come back unchanged.
    const std::vector<Case> cases = {
        {plat::AnsiCodePage::Utf8, "Si-6.13", "si-6.13"},
        // А Я Ё Ї -> а я ё ї
        {plat::AnsiCodePage::Utf8, "\xD0\x90\xD0\xAF\xD0\x81\xD0\x87",
         "\xD0\xB0\xD1\x8F\xD1\x91\xD1\x97"},
        {plat::AnsiCodePage::Utf8, "\xD0\xB0\xD1\x8F", "\xD0\xB0\xD1\x8F"},
        // Records hold UTF-8 whatever the ANSI code page.
        {plat::AnsiCodePage::Cp1251, "Si\xD0\x90\xD0\xAF", "si\xD0\xB0\xD1\x8F"},
    };
    // The code page is a process-wide setting, so it is saved here and put back at the end;
    // otherwise later tests would run under the last page set.
    const auto page = plat::GetAnsiCodePage();
    for (const Case& c : cases) {
        plat::SetAnsiCodePage(c.page);
        EXPECT_EQ(stores::FoldCase(c.text), c.folded) << c.text;
    }
    plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
    // а before Б with no case, though Б's bytes come first.
    EXPECT_TRUE(stores::LessNoCase("\xD0\xB0", "\xD0\x91"));
    // Neither is less than the other, so the two are equal in this order. A container that must
    // hold both SI and si needs a further comparison to part them.
    EXPECT_FALSE(stores::LessNoCase("SI", "si"));
    EXPECT_FALSE(stores::LessNoCase("si", "SI"));
    plat::SetAnsiCodePage(page);
}

}  // namespace
}  // namespace storetest
