// The trade document's repo deals without a connection: the record built
// from multileg_deal rows, filing with ShowNoSystemDeals 7 and 11, the
// non-system lists and their sort modes, and the notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/trade/trade_doc.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "ext/schemes/fut_trade_repo_deals.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "trade_test_support.h"

namespace repotest {
namespace {

using T = ext::schemes::fut_trade_repo_deals::multileg_deal;
using repo_list = CTradeDoc::repo_list;

// The numbers beside the texts are their lengths, 4 for "repo" and 8 for "multileg", and have to
// follow a changed text. The kind_text checks and the by-kind look-ups below use these two words.
const ZvLangString kStrings[] = {{3224, 4, "repo"}, {3225, 8, "multileg"}};
const ZvLangResourceTable kTable = {
    ZV_LANG_TABLE_VERSION, 2, kStrings, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

// Instruments filed by short code; the tests fill in the rest.
class FakeInstruments : public tradetest::FakeInstruments {
  public:
    ext::ref_ptr<FutSessContentsRecord> Set(int32_t id, const std::string& short_isin) {
        return Put(id, short_isin);
    }
};

using RepoRow = tradetest::RowImage<T>;

// The tests fill this by position, so the order of the fields matters: {15, 4, 2, "FA00C1", "", 1}
// is deal 15 at revision 4 on instrument 2, bought by FA00C1, with no seller and nosystem 1.
struct Deal {
    int64_t id, rev;
    int32_t isin;
    std::string code_buy, code_sell;
    int8_t nosystem = 0;
    int32_t status_buy = 0;
};

// The buyer's login is set only along with a buyer code, because a kind is read from status_buy
// only when the buyer has a login.
RepoRow MakeRow(const Deal& d) {
    RepoRow r;
    r.Int(T::replRev, d.rev).Int(T::id_deal, d.id).Int(T::isin_id, d.isin);
    r.Text(T::code_buy, d.code_buy).Text(T::code_sell, d.code_sell);
    r.Text(T::login_buy, d.code_buy.empty() ? "" : "lb").Int(T::status_buy, d.status_buy);
    r.Int(T::nosystem, d.nosystem).Int(T::amount, int32_t{1});
    return r;
}

class RepoTest : public exttest::ExtTest {
  protected:
    // The document is made last, from settings that already name the instruments. It goes on
    // seeing m_settings afterwards: a test changes ShowNoSystemDeals on a living document and
    // expects the next deals to be filed by the new value.
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&kTable);
        m_settings.instruments = &m_instruments;
        // Shown codes: 1 and 2 show themselves (ticker), 3 shows 2.
        m_instruments.Set(1, "zz")->ticker = 1;
        m_instruments.Set(2, "aa")->ticker = 2;
        m_instruments.Set(3, "mm")->ticker = 2;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
    }
    void TearDown() override {
        m_doc.reset();
        SetResourceModule(nullptr);
        ExtTest::TearDown();
    }
    // The row image is a local and dies on return, so what the document keeps of a deal has to be
    // taken from it during the call.
    void Feed(const Deal& d) {
        const RepoRow r = MakeRow(d);
        m_doc->OnNewRepoDealRecord(r.row.data());
    }
    // Keeps the order and any repeats of the list, so a comparison checks sorting and double
    // filing as well as membership.
    static std::vector<int64_t> Ids(const repo_list& list) {
        std::vector<int64_t> out;
        for (const auto& d : list) out.push_back(d->id_deal);
        return out;
    }
    // A missing key gives an empty vector, the same as an empty list. Where the tests use at()
    // instead, a missing outer key throws.
    template <class M, class K>
    static std::vector<int64_t> At(const M& map, const K& key) {
        const auto it = map.find(key);
        return it == map.end() ? std::vector<int64_t>{} : Ids(it->second);
    }

    FakeInstruments m_instruments;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
};

TEST_F(RepoTest, RecordFromTheRow) {
    // The near leg of instrument 10 is 11; 10 has no ticker.
    const auto repo = m_instruments.Set(10, "RPSi");
    repo->isin_id_rd = 11;
    const auto near = m_instruments.Set(11, "SiZ6");
    const auto far = m_instruments.Set(12, "SiH7");
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026. With tm_isdst
    // at -1, mktime itself decides on summer time; it writes the answer back into tm, which is
    // reused for the far date. At 18:00 an hour's shift cannot change the day.
    tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 15, tm.tm_hour = 18, tm.tm_isdst = -1;
    near->d_exp = std::mktime(&tm);
    tm.tm_year = 127, tm.tm_mon = 2, tm.tm_mday = 1;
    far->d_exp = std::mktime(&tm);

    RepoRow r;
    r.Int(T::replRev, int64_t{5}).Int(T::id_deal, int64_t{900}).Int(T::isin_id, int32_t{10});
    r.Int(T::isin_id_rd, int32_t{11}).Int(T::isin_id_rb, int32_t{12});
    r.Int(T::amount, int32_t{7}).Decimal(T::price, 101.5).Decimal(T::swap_price, 0.25);
    r.Decimal(T::rate_price, 7.125);
    // The first four characters of a code are the firm and the rest the client: FA00C01 gives FA00
    // and C01, while FB00 leaves the client empty.
    r.Text(T::code_buy, "FA00C01").Text(T::code_sell, "FB00");
    // With an empty login_buy the buyer's login is taken from code_vqn_buy, so VQB is expected
    // below.
    r.Text(T::login_buy, "").Text(T::code_vqn_buy, "VQB").Text(T::login_sell, "ls");
    r.Text(T::comment_buy, "cb").Text(T::comment_sell, "cs");
    // No buyer login: the seller's status gives the kind.
    r.Int(T::status_buy, int32_t{0x20000}).Int(T::status_sell, int32_t{0x40000});
    const auto d = RepoDealRecord::FromMultilegDeal(r.row.data(), &m_instruments);
    EXPECT_EQ(d->replRev, 5);
    EXPECT_EQ(d->id_deal, 900);
    EXPECT_EQ(d->shown_isin_id, 11);
    EXPECT_EQ(d->near_date, "15/12/26");
    EXPECT_EQ(d->far_date, "01/03/27");
    EXPECT_EQ(d->amount, 7);
    EXPECT_DOUBLE_EQ(d->price, 101.5);
    EXPECT_DOUBLE_EQ(d->swap_price, 0.25);
    EXPECT_DOUBLE_EQ(d->rate_price, 7.125);
    EXPECT_EQ(d->buyer_login, "VQB");
    EXPECT_EQ(d->seller_login, "ls");
    EXPECT_EQ(d->buyer_firm, "FA00");
    EXPECT_EQ(d->buyer_client, "C01");
    EXPECT_EQ(d->seller_firm, "FB00");
    EXPECT_EQ(d->seller_client, "");
    EXPECT_EQ(d->buyer_comment, "cb");
    EXPECT_EQ(d->seller_comment, "cs");
    // Had the buyer's 0x20000 been used, the kind would be "repo" and "R"; the seller's 0x40000
    // gives "multileg" and "S".
    EXPECT_EQ(d->kind_text, "multileg");
    EXPECT_EQ(d->kind_code, "S");
    EXPECT_TRUE(d->IsOwn());

    // Kinds, and the shown id of unknown instruments.
    const struct {
        const char *login_buy, *login_sell;
        int32_t status_buy, status_sell;
        int8_t nosystem;
        const char *text, *code;
    } cases[] = {
        {"lb", "ls", 0x20000, 0x40000, 0, "repo", "R"},
        {"lb", "", 0x40000, 0, 1, "multileg", "NS"},
        {"lb", "", 0x60000, 0, 0, "repo", "R"},
        {"", "", 0x20000, 0x20000, 0, "", ""},
        {"lb", "", 0x4, 0, 1, "", "N"},
    };
    // The first case has both logins and follows the buyer. 0x60000 holds both bits and yields
    // "repo", so 0x20000 takes precedence over 0x40000. With no login on either side the statuses
    // count for nothing. A non-system deal has N in its code, as in NS, and N alone when its
    // status gives no kind.
    for (const auto& c : cases) {
        RepoRow k;
        k.Int(T::isin_id, int32_t{99}).Int(T::isin_id_rd, int32_t{98});
        k.Text(T::login_buy, c.login_buy).Text(T::login_sell, c.login_sell);
        k.Int(T::status_buy, c.status_buy).Int(T::status_sell, c.status_sell);
        k.Int(T::nosystem, c.nosystem);
        const auto e = RepoDealRecord::FromMultilegDeal(k.row.data(), &m_instruments);
        EXPECT_EQ(e->kind_text, c.text) << std::hex << c.status_buy;
        EXPECT_EQ(e->kind_code, c.code) << std::hex << c.status_buy;
        EXPECT_EQ(e->shown_isin_id, 0);
        EXPECT_EQ(e->near_date, "");
        EXPECT_EQ(e->non_system, c.nosystem != 0);
    }
}

TEST_F(RepoTest, NonSystemDealsWithShowNoSystemDeals7And11) {
    for (const int32_t setting : {7, 11}) {
        SCOPED_TRACE(setting);
        m_settings.ShowNoSystemDeals = setting;
        // Empties the lists of the previous pass, or deals 1 to 3 would meet their earlier copies.
        // A life number change raises change flags itself, so they are taken and dropped before
        // the feed.
        m_doc->OnRepoDealsLifeNumChanged(0);
        m_doc->TakeRepoChanges();
        Feed({1, 1, 1, "FA00C01", "FB00C02", 1, 0x20000});  // non-system, both firms
        Feed({2, 2, 1, "FA00C01", "", 0});                  // own
        Feed({3, 3, 2, "", "", 0});                         // market
        const auto changes = m_doc->TakeRepoChanges();
        EXPECT_TRUE(changes.all && changes.own && changes.non_system);
        CZvLockGuard lock(m_doc->GetRepoLock());
        using V = std::vector<int64_t>;
        const bool also = setting == 11;
        EXPECT_EQ(Ids(m_doc->RepoDeals()), (also ? V{1, 2, 3} : V{2, 3}));
        EXPECT_EQ(At(m_doc->RepoDealsByIsin(), 1), (also ? V{1, 2} : V{2}));
        EXPECT_EQ(At(m_doc->OwnRepoDealsByFirm(), "FA00"), (also ? V{1, 2} : V{2}));
        EXPECT_EQ(At(m_doc->OwnRepoDealsByFirm(), "FB00"), (also ? V{1} : V{}));
        const auto& by_client = m_doc->OwnRepoDealsByClient();
        if (also) {
            EXPECT_EQ(At(by_client.at("FA00"), "C01"), (std::vector<int64_t>{1, 2}));
            EXPECT_EQ(At(by_client.at("FB00"), "C02"), (std::vector<int64_t>{1}));
            EXPECT_EQ(At(m_doc->OwnRepoDealsByFirmIsinClient().at("FA00").at(1), "C02"),
                      (std::vector<int64_t>{1}));
        }
        // The non-system lists either way.
        EXPECT_EQ(At(m_doc->NonSystemRepoDealsByFirm(), "FA00"), (std::vector<int64_t>{1}));
        EXPECT_EQ(At(m_doc->NonSystemRepoDealsByFirm(), "FB00"), (std::vector<int64_t>{1}));
        EXPECT_EQ(At(m_doc->NonSystemRepoDealsByKind().at("FA00"), "repo"),
                  (std::vector<int64_t>{1}));
        EXPECT_EQ(At(m_doc->NonSystemRepoDealsByKindClient().at("FB00").at("repo"), "C02"),
                  (std::vector<int64_t>{1}));
        EXPECT_EQ(At(m_doc->NonSystemRepoDealsByClient().at("FA00"), "C01"),
                  (std::vector<int64_t>{1}));
    }
    EXPECT_EQ(exttest::CountOf(Log(), "NonsystemRepoDeals insert new deal 1"), 2);
}

// With both codes empty there is no firm to file the deal under, so no list entry and no log line
// results, yet the change is still reported.
TEST_F(RepoTest, NonSystemDealWithoutFirmsOnlySetsTheFlag) {
    Feed({1, 1, 1, "", "", 1});
    const auto changes = m_doc->TakeRepoChanges();
    EXPECT_TRUE(changes.non_system);
    EXPECT_FALSE(changes.all);
    EXPECT_FALSE(changes.own);
    CZvLockGuard lock(m_doc->GetRepoLock());
    EXPECT_TRUE(m_doc->NonSystemRepoDealsByFirm().empty());
    EXPECT_TRUE(m_doc->RepoDeals().empty());
    EXPECT_EQ(exttest::CountOf(Log(), "NonsystemRepoDeals insert new deal"), 0);
}

TEST_F(RepoTest, SortModesAndClearByRevision) {
    // Shown codes: id 1 "zz", ids 2 and 3 "aa".
    Feed({10, 1, 1, "FA00C1", "", 1});
    Feed({20, 2, 3, "FA00C1", "", 1});
    Feed({30, 3, 2, "FA00C2", "", 1});
    Feed({15, 4, 2, "FA00C1", "", 1});
    Feed({15, 5, 2, "FA00C1", "", 1});  // sent again: listed once
    const auto firm = [&] {
        CZvLockGuard lock(m_doc->GetRepoLock());
        return At(m_doc->NonSystemRepoDealsByFirm(), "FA00");
    };
    const struct {
        int32_t mode;
        std::vector<int64_t> ids;
    } cases[] = {
        {1, {30, 20, 15, 10}}, {2, {15, 20, 30, 10}},
        {3, {30, 20, 15, 10}}, {9, {30, 20, 15, 10}},  // ignored
        {0, {10, 15, 20, 30}},
    };
    EXPECT_EQ(firm(), (std::vector<int64_t>{10, 15, 20, 30}));
    for (const auto& c : cases) {
        // The cases run in sequence on one document, so 9 is checked against the order left by 3.
        // In mode 2 the shown code comes first and the id second: 15, 20 and 30 are "aa", 10 is
        // "zz".
        m_doc->SetRepoDealSortMode(c.mode);
        EXPECT_EQ(firm(), c.ids) << c.mode;
    }
    m_doc->SetRepoDealSortMode(2);
    // A new deal is put in its place under the current mode: 25 is "aa", so it goes between 20 and
    // 30, ahead of 10.
    Feed({25, 6, 2, "FA00C1", "", 1});
    EXPECT_EQ(firm(), (std::vector<int64_t>{15, 20, 25, 30, 10}));

    m_doc->TakeRepoChanges();
    m_doc->OnRepoDealsClearDeleted(1, 100);  // another table
    EXPECT_EQ(firm().size(), 5u);
    // Deals with a revision below 3 go: 10 with 1 and 20 with 2. Deal 30 has exactly 3 and stays,
    // as do 15 and 25 with higher ones.
    m_doc->OnRepoDealsClearDeleted(0, 3);
    EXPECT_EQ(firm(), (std::vector<int64_t>{15, 25, 30}));
    {
        CZvLockGuard lock(m_doc->GetRepoLock());
        EXPECT_EQ(At(m_doc->NonSystemRepoDealsByClient().at("FA00"), "C1"),
                  (std::vector<int64_t>{15, 25}));
    }
    const auto changes = m_doc->TakeRepoChanges();
    EXPECT_FALSE(changes.all || changes.own || changes.non_system);
    EXPECT_EQ(exttest::CountOf(Log(), "OnRepoDealsClearDeleted(0, 3)"), 1);
    m_doc->OnRepoDealsLifeNumChanged(2);
    EXPECT_TRUE(firm().empty());
    EXPECT_TRUE(m_doc->TakeRepoChanges().non_system);
}

}  // namespace
}  // namespace repotest
