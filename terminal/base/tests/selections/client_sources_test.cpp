// The six item sources over a reference-data store with 0, 1, 2 and 5
// visible clients of the current firm: counts, texts, item data and indexes
// out of range; a firm switch and a hidden client show at the next call.
#include "base/selections/client_sources.h"

#include <gtest/gtest.h>

#include <vector>

#include "selections_fixture.h"

namespace selectionstest {
namespace {

using Items = std::vector<std::string>;

// Builds sources over a client store and reads them back as plain lists of texts, so that a whole
// list can be compared at once. The sources keep no copy of the clients: they look at the store
// and the current firm on each call, and the tests change both under a living source to prove it.
// The fixture supplies the store and the clients, and this one adds the global captions the
// sources show as their first items. String lists, which take fixed items and a text for empty
// entries, are covered at the end.
Items All(const QorControls::CComboDataSource& source) {
    Items items;
    for (int i = 0; i < source.GetCount(); ++i) items.push_back(source.GetText(i));
    return items;
}

class ClientSourcesTest : public ClientStoreTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the captions are changed only
        // while it is in place.
        ClientStoreTest::SetUp();
        g_strGlobalCaptions[2] = " All own codes";
        g_strGlobalCaptions[3] = " All deals";
    }
    void TearDown() override {
        g_strGlobalCaptions[2].clear();
        g_strGlobalCaptions[3].clear();
        ClientStoreTest::TearDown();
    }
};

TEST_F(ClientSourcesTest, ClientCountsGiveTheSourcesTheirItems) {
    struct Case {
        int clients;
        Items own_all, own, deals;
    };
    // The caption for all own codes appears only from two clients up, as with one client it would
    // mean the same as that client. The caption for all deals is there even with no clients.
    const std::vector<Case> cases = {
        {0, {}, {}, {" All deals"}},
        {1, {"001 c1"}, {"001 c1"}, {" All deals", "001 c1"}},
        {2,
         {" All own codes", "001 c1", "002 c2"},
         {"001 c1", "002 c2"},
         {" All deals", " All own codes", "001 c1", "002 c2"}},
        {5,
         {" All own codes", "001 c1", "002 c2", "003 c3", "004 c4", "005 c5"},
         {"001 c1", "002 c2", "003 c3", "004 c4", "005 c5"},
         {" All deals", " All own codes", "001 c1", "002 c2", "003 c3", "004 c4", "005 c5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clients);
        // A new store for each case keeps clients of the previous one from adding up. The sources
        // are made after it, because they are given the store in their constructors.
        m_store = storetest::MakeStore<CZvFutInfoDataStream>();
        PutClients(c.clients);
        PutClients(3, "FZ01");  // another firm's clients never show
        COwnCodesAllDataSource own_all(m_store);
        COwnCodesDataSource own(m_store);
        CDealCodesDataSource deals(m_store);
        const std::string firm = "FZ00";
        CFirmCodesAllDataSource firm_all(m_store, firm, " On all Clients");
        EXPECT_EQ(All(own_all), c.own_all);
        EXPECT_EQ(All(own), c.own);
        EXPECT_EQ(All(deals), c.deals);
        // The firm source differs from own_all only in its caption, and that is present only with
        // two or more clients.
        Items with_caption = c.own_all;
        if (c.clients >= 2) with_caption[0] = " On all Clients";
        EXPECT_EQ(All(firm_all), with_caption);
        // Item data follows the order of the clients: 10, 20, 30 and so on.
        for (int i = 0; i < c.clients; ++i) EXPECT_EQ(own.GetItemData(i), 10 * (i + 1));
        for (const QorControls::CComboDataSource* s :
             std::vector<const QorControls::CComboDataSource*>{&own_all, &own, &deals, &firm_all}) {
            // An index below zero, one just past the end and one far beyond it all give an empty
            // text.
            EXPECT_EQ(s->GetText(-1), "");
            EXPECT_EQ(s->GetText(s->GetCount()), "");
            EXPECT_EQ(s->GetText(1000), "");
        }
        EXPECT_EQ(own.GetItemData(-1), 0);
        EXPECT_EQ(own.GetItemData(c.clients), 0);
    }
}

TEST_F(ClientSourcesTest, FirmSwitchAndHiddenClientsShowAtTheNextCall) {
    PutClients(2);
    PutClients(1, "FZ01");
    COwnCodesAllDataSource own_all(m_store);
    // The source refers to this string, so changing it later switches the firm. It has to outlive
    // the source.
    std::string firm = "FZ00";
    CFirmCodesAllDataSource firm_all(m_store, firm, "*");
    // The caption and two clients.
    EXPECT_EQ(own_all.GetCount(), 3);
    // own_all follows the global firm code and firm_all its own string, so both must be changed.
    g_szFirmCode.Set("FZ01");
    firm = "FZ01";
    EXPECT_EQ(All(own_all), (Items{"001 c1"}));
    EXPECT_EQ(All(firm_all), (Items{"001 c1"}));
    g_szFirmCode.Set("FZ00");
    exttest::RowMaker<t::investr> hidden(CreateFutInfoScheme);
    // A row with only the client code is enough to hide the stored client of that code.
    hidden.Set(t::investr::client_code, "FZ00002");
    m_store->SetHiddenInvestors("FZ00",
                                {futinfo::client_ref(new futinfo::row<t::investr>(hidden.Row()))});
    // The visible list is derived from the hidden one and is rebuilt here before the source is
    // read again. With one client left the caption goes as well.
    m_store->RebuildVisibleInvestors("FZ00");
    EXPECT_EQ(All(own_all), (Items{"001 c1"}));
    // A firm unknown to the store, and no store at all: no clients.
    g_szFirmCode.Set("NONE");
    EXPECT_EQ(own_all.GetCount(), 0);
    const ext::ref_ptr<CZvFutInfoDataStream> none;
    CDealCodesDataSource deals(none);
    EXPECT_EQ(All(deals), (Items{" All deals"}));
}

TEST_F(ClientSourcesTest, ClientTextsAreProgramTextOfTheLastThreeCharacters) {
    // The code is shown by its last three characters, "0AB" here, and the name is converted to
    // UTF-8.
    PutClient("FZ00AB", "\xCA\xEB\xE8\xE5\xED\xF2");  // CP1251 on the wire
    // A code shorter than four characters is its own firm, and its text shows the whole code.
    PutClient("FZ0", "short");
    g_szFirmCode.Set("FZ0");
    COwnCodesDataSource own(m_store);
    EXPECT_EQ(own.GetText(0), "FZ0 short");
    g_szFirmCode.Set("FZ00");
    EXPECT_EQ(own.GetText(0), "0AB Клиент");
}

TEST_F(ClientSourcesTest, StringListsPutFixedTextsFirstAndReplaceEmptyOnes) {
    std::vector<std::string> list = {"b", "", "c"};
    CStringListDataSource plain(list);
    EXPECT_EQ(All(plain), (Items{"b", "", "c"}));
    plain.AddFixedItem(" all");
    plain.AddFixedItem(" none");
    plain.SetEmptyText("(empty)");
    EXPECT_EQ(All(plain), (Items{" all", " none", "b", "(empty)", "c"}));
    EXPECT_EQ(plain.GetText(-1), "");
    // Two fixed items and three strings make indexes 0 to 4. Index 5 gives an empty text and not
    // the "(empty)" replacement, which is only for entries of the list.
    EXPECT_EQ(plain.GetText(5), "");
    list.push_back("d");  // referenced, not copied
    EXPECT_EQ(plain.GetCount(), 6);

    // This list belongs to the store, so the source is also given the store's lock to read it
    // under.
    CLockedStringListDataSource locked(m_store->ProhibitionClients(), *m_store->GetLock());
    locked.AddFixedItem("*");
    EXPECT_EQ(All(locked), (Items{"*"}));
}

}  // namespace
}  // namespace selectionstest
