// The trade document's deals without a connection: the record built from
// own-deal rows, the filing and hand-over against a plain reference model
// of 100,000 deals, and the edge cases of the readers, the non-system
// lists, the totals and the last-deal filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/trade/deal_record.h"
#include "base/trade/trade_doc.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "ext/schemes/fut_user_deal.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "trade_test_support.h"

namespace dealstest {
namespace {

using deal_ref = CTradeDoc::deal_ref;
using deal_list = CTradeDoc::deal_list;

// The instruments store's look-up: records by id, replaceable.
class FakeInstruments : public tradetest::FakeInstruments {
  public:
    // Stores a record with the given short code. An empty code_vcb falls back to the short code,
    // so tests that do not care about the difference can leave it out.
    void Set(int32_t id, const std::string& short_isin, const std::string& code_vcb = "") {
        Put(id, short_isin, [&](FutSessContentsRecord& r) {
            r.code_vcb = code_vcb.empty() ? short_isin : code_vcb;
        });
    }
};

// Splits a code after its fourth character: "FA00C1" is firm "FA00" and client "C1", "FB00" a firm
// without a client, and "" neither. A deal with no client on either side is filed by AddDeal with
// the all-market deals, one with a client with the own deals. Kind "N" on a non-system deal also
// keeps it out of the totals.
deal_ref MakeDeal(int64_t id, int32_t isin, const std::string& buy, const std::string& sell,
                  int32_t amount = 1, double price = 100, bool non_system = false) {
    deal_ref d(new DealRecord);
    d->id_deal = id;
    // The revision equals the id, so a clear-deleted bound in the tests can be read as an id.
    d->replRev = id;
    d->isin_id = isin;
    d->amount = amount;
    d->price = price;
    d->buyer_firm = buy.substr(0, std::min<size_t>(4, buy.size()));
    d->buyer_client = buy.size() > 4 ? buy.substr(4) : "";
    d->seller_firm = sell.substr(0, std::min<size_t>(4, sell.size()));
    d->seller_client = sell.size() > 4 ? sell.substr(4) : "";
    d->non_system = non_system;
    if (non_system) d->kind = "N";
    return d;
}

// Sets up a trade document with two known instruments, login "node1" and firm "FA00", and no
// streams running: tests call AddDeal or the listener methods themselves. The firm code is a
// global that the by-code readers use when called, so a test may switch it after the deals are
// filed.
class DealsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_szFirmCode.Set("FA00");
        m_settings.instruments = &m_instruments;
        m_settings.node_name = "node1";
        m_settings.OptionAllCode = 0;
        m_instruments.Set(1, "SiZ6");
        m_instruments.Set(2, "RIH7");
        // Built last, from settings that are already filled in.
        m_doc = std::make_unique<CTradeDoc>(m_settings);
    }
    void TearDown() override {
        m_doc.reset();
        ExtTest::TearDown();
    }
    // Reduces a list to its ids, so two lists compare by value and a failure prints readable
    // numbers.
    std::vector<int64_t> Ids(const deal_list& list) {
        std::vector<int64_t> out;
        for (const auto& d : list) out.push_back(d->id_deal);
        return out;
    }

    FakeInstruments m_instruments;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
};

// --- the record ------------------------------------------------------------

TEST(DealKindCodeTest, FirstMatchingRuleGivesTheCode) {
    const struct {
        int32_t status, nosystem;
        const char* code;
    } cases[] = {
        {0x4 | 0x8 | 0x20, 0, "R"},
        {0x4, 0, ""},
        {0x20 | 0x800000, 1, "E"},
        {0x800000 | 0x800, 0, "D"},
        {0x800 | 0x2000, 0, "P"},
        {0x2000, 0, "1"},
        {0x2000 | 0x4000, 0, "2"},
        {0x20000, 0, "R1"},
        {0x20000 | 0x4000, 0, "R2"},
        {0x40000, 0, "S1"},
        {0x40000 | 0x4000, 0, "S2"},
        {0x4000, 1, "N"},
        {0, 2, ""},
    };
    // Several rows set the bits of two rules, and the result shows which is asked first: 0x20 with
    // 0x800000 gives "E", 0x800000 with 0x800 gives "D", 0x800 with 0x2000 gives "P". Bit 0x4
    // alone gives nothing; "R" needs 0x8 with it. Bit 0x4000 changes "1" to "2" but has no code of
    // its own. "N" comes for nosystem 1, and 2 gives an empty code.
    for (const auto& c : cases)
        EXPECT_EQ(DealKindCode(c.status, c.nosystem), c.code) << std::hex << c.status;
}

// A raw own-deal row with setters that write at a field's offset, the form in which the listener
// methods take it.
struct UserDealRow {
    ext::row_buffer<ext::schemes::fut_user_deal::user_deal> row;
    template <class T>
    void Int(ext::int_field<T> f, T v) {
        // T is deduced from the field and from the value, so a value of another width does not
        // compile; that is why callers write int64_t{77}.
        std::memcpy(row.data() + f.offset, &v, sizeof v);
    }
    void Text(ext::text_field f, const std::string& v) {
        // Cleared first, so a short text leaves no tail of an earlier one. Text longer than the
        // field is cut at its character count.
        std::memset(row.data() + f.offset, 0, f.size());
        std::memcpy(row.data() + f.offset, v.data(), std::min<size_t>(v.size(), f.chars));
    }
    void Decimal(ext::decimal_field f, double v) {
        const std::string b = exttest::DecimalBytes(f, v);
        std::memcpy(row.data() + f.offset, b.data(), b.size());
    }
};

TEST_F(DealsTest, OwnDealRowKeepsTheClientsTheTerminalMaySee) {
    using T = ext::schemes::fut_user_deal::user_deal;
    // Builds one deal with a client on each side, so an empty client in the record was removed by
    // the login rule. The statuses differ, 0x2000 for the buyer and 0x20 for the seller, so kind
    // "1" or "E" tells which side it was read from.
    const auto make = [](const std::string& login_buy, const std::string& login_sell,
                         int8_t nosystem) {
        UserDealRow r;
        r.Int(T::id_deal, int64_t{77});
        r.Int(T::isin_id, int32_t{1});
        r.Int(T::amount, int32_t{3});
        r.Decimal(T::price, 123.5);
        r.Decimal(T::fee_buy, 1.25);
        r.Text(T::code_buy, "FA00C01");
        r.Text(T::code_sell, "FB00C02");
        r.Text(T::login_buy, login_buy);
        r.Text(T::login_sell, login_sell);
        r.Text(T::code_vqn_sell, "VQN");
        r.Int(T::status_buy, int32_t{0x2000});
        r.Int(T::status_sell, int32_t{0x20});
        r.Int(T::nosystem, nosystem);
        return r;
    };
    const struct {
        const char* login_buy;
        const char* login_sell;
        int8_t nosystem;
        bool all_code;
        const char *buyer_client, *seller_client, *kind;
    } cases[] = {
        {"  node1 ", "other", 0, false, "C01", "", "1"},  // own login, blanks trimmed
        {"other", "node1", 0, false, "", "C02", "E"},     // kind from the seller's side
        {"other", "", 0, false, "", "", ""},              // no client: all-market
        {"other", "", 1, false, "", "", ""},              // non-system: see below
        {"other", "x", 0, true, "C01", "C02", "1"},       // all codes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login_buy + std::string("/") + c.login_sell);
        const UserDealRow r = make(c.login_buy, c.login_sell, c.nosystem);
        const deal_ref d = DealRecord::FromUserDeal(r.row.data(), c.all_code, "node1");
        // A non-system deal keeps both clients whatever the login.
        const bool ns = c.nosystem != 0;
        // The strings in the table are not used for the non-system row; its expected values are
        // chosen here.
        EXPECT_EQ(d->buyer_client, ns ? "C01" : c.buyer_client);
        EXPECT_EQ(d->seller_client, ns ? "C02" : c.seller_client);
        EXPECT_EQ(d->kind, ns ? "1" : c.kind);
        EXPECT_EQ(d->buyer_firm, "FA00");
        EXPECT_EQ(d->seller_firm, "FB00");
        // An empty seller login is replaced by the row's code_vqn_sell text, "VQN".
        EXPECT_EQ(d->seller_login, c.login_sell[0] ? c.login_sell : "VQN");
        EXPECT_EQ(d->id_deal, 77);
        EXPECT_EQ(d->amount, 3);
        EXPECT_DOUBLE_EQ(d->price, 123.5);
        EXPECT_DOUBLE_EQ(d->buyer_fee, 1.25);
        EXPECT_EQ(d->non_system, ns);
    }
    // The first row logs its seller, the second its buyer, and the third both sides, one with an
    // empty login. The non-system row and the all-codes row log nothing, which gives 2, 1 and 1.
    EXPECT_EQ(exttest::CountOf(Log(), "Received deal from another login (login_buy other)"), 2);
    EXPECT_EQ(exttest::CountOf(Log(), "Received deal from another login (login_sell other)"), 1);
    EXPECT_EQ(exttest::CountOf(Log(), "Received deal from another login (login_sell )"), 1);

    // Through the listener: the deal of an unknown instrument is logged and
    // dropped; one from another login is filed with the all-market deals.
    m_doc->InitTradeDealsStream();  // reads the login (no connection here)
    UserDealRow unknown = make("node1", "node1", 0);
    // No instrument 999 was set, so the look-up fails before anything is filed; the login is
    // right, so that cannot be the cause.
    unknown.Int(T::isin_id, int32_t{999});
    m_doc->OnNewDealFromEntry(unknown.row.data());
    EXPECT_EQ(exttest::CountOf(Log(), "isin not found  : 999"), 1);
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, ""), 0u);
    // With the login wrong on both sides the record keeps no client, which is what sends it to the
    // all-market deals: the own count stays 0 and the other becomes 1.
    const UserDealRow stranger = make("other", "other", 0);
    m_doc->OnNewDealFromEntry(stranger.row.data());
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, ""), 0u);
    EXPECT_EQ(m_doc->GetDealsCount(-1, false), 1u);
    // The buyer's login matches, so client C01 is kept, and its firm FA00 is the current firm
    // code; both are needed for the deal to be counted here.
    const UserDealRow mine = make("node1", "other", 0);
    m_doc->OnNewDealFromScratch(mine.row.data());
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, "C01"), 1u);
}

// --- filing against a reference model --------------------------------------

// The deals of one table as the model files them: the history part and the
// online part in arrival order.
struct ModelTable {
    deal_list scratch, online;
};

TEST_F(DealsTest, RandomDealsAgreeWithAReferenceModel) {
    // A fixed seed: a failure can be repeated with the same deals.
    std::mt19937 rng(84);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Eight instruments; 3 and 4 share a short code (case apart); 5's code
    // changes midway.
    const char* codes[] = {"", "SiZ6", "RIH7", "GdZ6", "gDz6", "BRF7", "EDZ6", "MXH7", "VBZ6"};
    // The index into the table is the instrument's id; entry 0 is a filler.
    for (int i = 1; i <= 8; ++i) m_instruments.Set(i, codes[i]);
    const std::vector<std::string> firms = {"FA00", "FB00", "FC00"};
    const std::vector<std::string> clients = {"", "C1", "C2", "C3"};
    // Chosen before any deal is filed, so the non-system lists are first built by insertion in
    // this order and not by a later re-sort.
    m_doc->SetDealSortMode(2);

    constexpr int kDeals = 100000;
    // Each table: the day's deals, ids ascending; the online stream starts
    // at a random point and its deals interleave with the history's.
    const auto day = [&](bool own, int count) {
        deal_list out;
        for (int i = 0; i < count; ++i) {
            const bool ns = pick(10) == 0;
            std::string buy, sell;
            if (own) {
                // Draws again until at least one side has a client; a length of 4 means a firm
                // alone. A deal with no client would land among the all-market deals and the own
                // model would be wrong.
                do {
                    buy = firms[pick(3)] + clients[pick(4)];
                    sell = firms[pick(3)] + clients[pick(4)];
                } while (buy.size() == 4 && sell.size() == 4);
            }
            // Ids rise by one from 1000. Prices are multiples of an eighth, exact in binary, so
            // the sums behind the averages gather no rounding error from them.
            out.push_back(MakeDeal(1000 + i, 1 + pick(8), buy, sell, 1 + pick(20),
                                   100 + pick(1000) / 8.0, ns));
        }
        return out;
    };
    // Both days use the same ids, so the overlap check must keep the own deals and the all-market
    // deals apart.
    const deal_list own_day = day(true, kDeals / 2), all_day = day(false, kDeals / 2);
    ModelTable own_model, all_model;
    std::set<int32_t> seen_isins;
    std::map<int32_t, std::string> first_code;
    // Keeps the lower-cased code an instrument had when its first deal was filed; later calls
    // change nothing. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    const auto note_isin = [&](int32_t isin) {
        if (first_code.count(isin) == 0) {
            std::string c = m_instruments.GetInstrument(isin)->short_isin;
            for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            first_code[isin] = c;
        }
    };
    for (int table = 0; table < 2; ++table) {
        const deal_list& deals = table == 0 ? own_day : all_day;
        ModelTable& model = table == 0 ? own_model : all_model;
        // The online stream starts in the middle half of the day: with 50,000 deals, at an index
        // from 12,500 to 37,499. Both parts therefore hold many deals.
        const size_t start = deals.size() / 4 + rng() % (deals.size() / 2);
        // `s` is the next deal of the history and `o` the next one online. The history runs from 0
        // up to `start`, whose deal the online stream also delivers.
        size_t s = 0, o = start;
        // Both streams until the history reaches the online stream's first
        // deal: that one ends the phase and is kept once.
        while (s <= start) {
            // While the history is short of `start` it takes about two turns in three, and every
            // turn once the online deals run out. At `start` the last branch lets the online
            // stream deliver its first deal, if it has not yet, before the overlap is sent.
            if (s < start && (o >= deals.size() || pick(3) != 0)) {
                note_isin(deals[s]->isin_id);
                m_doc->AddDeal(deals[s], false);
                model.scratch.push_back(deals[s]);
                ++s;
            } else if (s == start && o > start) {
                // This deal is not added to the model: the document already has it from the online
                // stream and must drop it, closing the history.
                m_doc->AddDeal(deals[s], false);  // the overlap
                ++s;
            } else {
                note_isin(deals[o]->isin_id);
                m_doc->AddDeal(deals[o], true);
                model.online.push_back(deals[o]);
                ++o;
            }
        }
        EXPECT_EQ(
            table == 0 ? m_doc->IsDealsFromScratchClosed() : m_doc->IsAllDealsFromScratchClosed(),
            true);
        // The remaining online deals arrive after the hand-over, when the history is closed.
        for (; o < deals.size(); ++o) {
            note_isin(deals[o]->isin_id);
            m_doc->AddDeal(deals[o], true);
            model.online.push_back(deals[o]);
        }
        // Midway: a code that changes does not move its instrument.
        m_instruments.Set(5, "AAAA");
    }
    // One message for each of the two tables.
    EXPECT_EQ(exttest::CountOf(Log(), "already loaded, stop loading deals from scratch."), 2);
    EXPECT_EQ(exttest::CountOf(Log(), "from scratch stream closed."), 2);

    // Readers by index: the history part then the online part.
    const auto check_indexed = [&](const deal_list& expected, size_t count, auto get) {
        ASSERT_EQ(count, expected.size());
        // Probes at most about 500 places: 50,000 deals give a step of 101. Descending index i
        // must be the deal at size - 1 - i, so the two directions are exact mirrors. An ASSERT
        // here leaves just the lambda.
        for (size_t i = 0; i < expected.size(); i += 1 + expected.size() / 500) {
            ASSERT_TRUE(get(int64_t(i), true) == expected[i]) << i;
            ASSERT_TRUE(get(int64_t(i), false) == expected[expected.size() - 1 - i]) << i;
        }
        // The step may jump over the last deal, so both ends are checked by themselves.
        if (!expected.empty()) {
            EXPECT_TRUE(get(0, false) == expected.back());
            EXPECT_TRUE(get(int64_t(expected.size() - 1), true) == expected.back());
        }
        // An index equal to the count or below zero gives an empty reference in place of a deal.
        EXPECT_FALSE(get(int64_t(expected.size()), true));
        EXPECT_FALSE(get(int64_t(expected.size()), false));
        EXPECT_FALSE(get(-1, true));
    };
    const auto select = [](const ModelTable& m, auto keep) {
        deal_list out;
        for (const auto& d : m.scratch)
            if (keep(*d)) out.push_back(d);
        for (const auto& d : m.online)
            if (keep(*d)) out.push_back(d);
        return out;
    };
    // Instrument -1 stands for all instruments together; 0 is skipped, as no deal carries it.
    for (const bool ns : {false, true}) {
        for (int32_t isin = -1; isin <= 8; ++isin) {
            if (isin == 0) continue;
            SCOPED_TRACE(testing::Message() << "all isin " << isin << " ns " << ns);
            const deal_list expected = select(all_model, [&](const DealRecord& d) {
                return (ns || !d.non_system) && (isin == -1 || d.isin_id == isin);
            });
            check_indexed(expected, m_doc->GetDealsCount(isin, ns),
                          [&](int64_t i, bool asc) { return m_doc->GetDeal(i, isin, ns, asc); });
        }
    }
    for (const std::string& firm : firms) {
        // The deals were filed while the code was FA00, yet the readers must answer for the firm
        // set now, so filing has to cover the firms of both sides.
        g_szFirmCode.Set(firm);
        for (const std::string& client : clients)
            for (int32_t isin = -1; isin <= 8; ++isin) {
                if (isin == 0) continue;
                SCOPED_TRACE(testing::Message() << firm << " " << client << " " << isin);
                const deal_list expected = select(own_model, [&](const DealRecord& d) {
                    // Firm and client are matched separately, each on either side. For a purchase
                    // by FA00C1 from FB00C2, firm FA00 with client C2 matches too, although C2
                    // belongs to the other firm.
                    return (d.buyer_firm == firm || d.seller_firm == firm) &&
                           (client.empty() || d.buyer_client == client ||
                            d.seller_client == client) &&
                           (isin == -1 || d.isin_id == isin);
                });
                check_indexed(expected, m_doc->GetDealsCountByCode(isin, client),
                              [&](int64_t i, bool asc) {
                                  return m_doc->GetDealByCode(i, isin, client, asc);
                              });
            }
    }

    // The walk: instruments in the order of their codes when first seen
    // (3 and 4 apart, 5 still under its old code); per instrument the online
    // deals first when ascending, the history's first (newest first) when
    // not.
    std::vector<int32_t> order;
    // By first code the order is 5 (brf7), 6 (edz6), 3 and 4 (both gdz6, told apart by id), 7
    // (mxh7), 2 (rih7), 1 (siz6), 8 (vbz6).
    for (const auto& [isin, code] : first_code) order.push_back(isin);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return std::tie(first_code[a], a) < std::tie(first_code[b], b);
    });
    ASSERT_EQ(order.size(), 8u);
    // For an instrument with history a, b and online c, d the ascending walk gives c, d, a, b and
    // the descending one b, a, d, c. The direction turns the deals within an instrument; the
    // instruments keep their order.
    const auto walk = [&](const ModelTable& m, bool asc, auto keep) {
        deal_list out;
        for (int32_t isin : order) {
            deal_list s, o;
            for (const auto& d : m.scratch)
                if (d->isin_id == isin && keep(*d)) s.push_back(d);
            for (const auto& d : m.online)
                if (d->isin_id == isin && keep(*d)) o.push_back(d);
            if (asc) {
                out.insert(out.end(), o.begin(), o.end());
                out.insert(out.end(), s.begin(), s.end());
            } else {
                out.insert(out.end(), s.rbegin(), s.rend());
                out.insert(out.end(), o.rbegin(), o.rend());
            }
        }
        return out;
    };
    // The copied list is compared whole by id; the reader by index is probed at up to about 300
    // places and must return the very deals of the model, and nothing one past the end.
    const auto check_walk = [&](const deal_list& expected, const deal_list& copied, auto get) {
        ASSERT_EQ(Ids(copied), Ids(expected));
        for (size_t i = 0; i < expected.size(); i += 1 + expected.size() / 300)
            ASSERT_TRUE(get(int64_t(i)) == expected[i]) << i;
        EXPECT_FALSE(get(int64_t(expected.size())));
    };
    for (const bool asc : {true, false})
        for (const bool ns : {false, true}) {
            SCOPED_TRACE(testing::Message() << "walk asc " << asc << " ns " << ns);
            deal_list copied;
            m_doc->CopySessionDeals(copied, ns, asc);
            check_walk(
                walk(all_model, asc, [&](const DealRecord& d) { return ns || !d.non_system; }),
                copied, [&](int64_t i) { return m_doc->GetSessionDeal(i, ns, asc); });
        }
    // Another firm than the one set during filing, so the own walk is tested for the current code
    // as well.
    g_szFirmCode.Set("FB00");
    for (const bool asc : {true, false})
        for (const std::string& client : clients) {
            SCOPED_TRACE(testing::Message() << "own walk asc " << asc << " " << client);
            deal_list copied;
            m_doc->CopyDealsByCode(copied, client, asc);
            check_walk(walk(own_model, asc,
                            [&](const DealRecord& d) {
                                return (d.buyer_firm == "FB00" || d.seller_firm == "FB00") &&
                                       (client.empty() || d.buyer_client == client ||
                                        d.seller_client == client);
                            }),
                       copied,
                       [&](int64_t i) { return m_doc->GetSessionDealByCode(i, client, asc); });
        }

    // The non-system lists in the order of the sort mode, before and after
    // a re-sort.
    for (const int mode : {2, 1}) {
        // Mode 2 is already in force, so the first round sees the lists as insertion left them and
        // the second as the re-sort does.
        if (mode != 2) m_doc->SetDealSortMode(mode);
        const auto less = [&](const deal_ref& a, const deal_ref& b) {
            const auto& ca = first_code[a->isin_id];
            const auto& cb = first_code[b->isin_id];
            // Mode 2 goes by code, then by rising id. Mode 1 goes by falling id, with the code as
            // a tie-breaker. Both use the code first seen, so instrument 5 still sorts as "brf7".
            if (mode == 2) return std::tie(ca, a->id_deal) < std::tie(cb, b->id_deal);
            return a->id_deal != b->id_deal ? a->id_deal > b->id_deal : ca < cb;
        };
        // The lists below are read through references into the document, so the lock is held for
        // the whole comparison. The sort mode is changed before the lock is taken.
        CZvLockGuard lock(m_doc->GetDealsLock());
        for (const std::string& firm : firms) {
            // A deal whose two sides share the firm is selected once, so its list must not hold it
            // twice.
            deal_list expected = select(own_model, [&](const DealRecord& d) {
                return d.non_system && (d.buyer_firm == firm || d.seller_firm == firm);
            });
            std::stable_sort(expected.begin(), expected.end(), less);
            EXPECT_EQ(Ids(m_doc->NonSystemDealsByFirm().at(firm)), Ids(expected)) << firm;
            for (const std::string& client : {std::string("C1"), std::string("C2")}) {
                deal_list by_client = select(own_model, [&](const DealRecord& d) {
                    return d.non_system && (d.buyer_firm == firm || d.seller_firm == firm) &&
                           (d.buyer_client == client || d.seller_client == client);
                });
                std::stable_sort(by_client.begin(), by_client.end(), less);
                EXPECT_EQ(Ids(m_doc->NonSystemDealsByClient().at(firm).at(client)), Ids(by_client))
                    << firm << client;
            }
        }
    }

    // The totals equal a recomputation over the own deals without a kind.
    for (const std::string& firm : firms)
        for (int32_t isin = 1; isin <= 8; ++isin)
            for (const std::string& client : clients) {
                // Recomputed side by side: a deal between two clients of one firm adds its amount
                // to both bought and sold. A side without a client counts for neither, and an
                // empty client asks for the firm as a whole. Non-system deals carry kind "N" here
                // and drop out.
                int64_t bought = 0, sold = 0;
                double buy_value = 0, sell_value = 0;
                for (const auto& d :
                     select(own_model, [](const DealRecord& d) { return d.kind.empty(); })) {
                    if (d->isin_id != isin) continue;
                    if (d->buyer_firm == firm && !d->buyer_client.empty() &&
                        (client.empty() || d->buyer_client == client)) {
                        bought += d->amount;
                        buy_value += d->amount * d->price;
                    }
                    if (d->seller_firm == firm && !d->seller_client.empty() &&
                        (client.empty() || d->seller_client == client)) {
                        sold += d->amount;
                        sell_value += d->amount * d->price;
                    }
                }
                const CTradeDoc::DealTotals t = m_doc->GetDealTotals(firm, isin, client);
                SCOPED_TRACE(testing::Message() << firm << " " << isin << " " << client);
                EXPECT_EQ(t.bought, bought);
                EXPECT_EQ(t.sold, sold);
                // The average is value over amount, and 0 when nothing was traded. The tolerance
                // allows for a different order of summing.
                EXPECT_NEAR(t.avg_buy, bought ? buy_value / bought : 0, 1e-6);
                EXPECT_NEAR(t.avg_sell, sold ? sell_value / sold : 0, 1e-6);
            }
}

// --- edge cases --------------------------------------------------------------

TEST_F(DealsTest, CountsReadersAndClearDeleted) {
    // With both histories closed from the start, AddDeal no longer looks for an overlap, which the
    // repeated deal below relies on.
    m_doc->CloseDealsFromScratchStream();
    m_doc->CloseAllDealsFromScratchStream();
    m_doc->AddDeal(MakeDeal(1, 1, "", ""), true);
    m_doc->AddDeal(MakeDeal(2, 1, "", "", 1, 100, true), true);
    m_doc->AddDeal(MakeDeal(3, 2, "", ""), true);
    EXPECT_EQ(m_doc->GetDealsCount(-1, false), 2u);
    EXPECT_EQ(m_doc->GetDealsCount(-1, true), 3u);
    EXPECT_EQ(m_doc->GetDealsCount(1, false), 1u);
    EXPECT_EQ(m_doc->GetDeal(0, -1, true, false)->id_deal, 3);  // newest first
    EXPECT_EQ(m_doc->GetDeal(0, -1, true, true)->id_deal, 1);

    // A repeat after the hand-over is filed again.
    m_doc->AddDeal(MakeDeal(3, 2, "", ""), true);
    EXPECT_EQ(m_doc->GetDealsCount(-1, false), 3u);

    // An own deal between two clients of one firm: once in the firm's
    // lists, under both clients.
    m_doc->AddDeal(MakeDeal(10, 1, "FA00C1", "FA00C2"), true);
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, ""), 1u);
    EXPECT_EQ(m_doc->GetDealsCountByCode(1, ""), 1u);
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, "C1"), 1u);
    EXPECT_EQ(m_doc->GetDealsCountByCode(1, "C2"), 1u);
    deal_list copied;
    m_doc->CopyDealsByCode(copied, "", true);
    EXPECT_EQ(Ids(copied), std::vector<int64_t>{10});

    // Clear-deleted: table 1 removes nothing; table 0 drops revisions below.
    m_doc->OnAllDealsClearDeleted(1, 100);
    m_doc->OnDealsClearDeleted(1, 100);
    EXPECT_EQ(m_doc->GetDealsCount(-1, true), 4u);
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, "C1"), 1u);
    // Revisions 1 and 2 go; both copies of deal 3 stay, and they belong to instrument 2, so the
    // list of instrument 1 ends up empty.
    m_doc->OnAllDealsClearDeleted(0, 3);
    EXPECT_EQ(m_doc->GetDealsCount(-1, true), 2u);
    EXPECT_EQ(m_doc->GetDealsCount(2, false), 2u);
    EXPECT_EQ(m_doc->GetDealsCount(1, true), 0u);
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, "C1"), 1u);  // own deals untouched
    // Deal 10 lies below 11 and leaves the lists of both its clients. The all-market deals also
    // lie below 11 but keep their count of 2.
    m_doc->OnDealsClearDeleted(0, 11);
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, "C2"), 0u);
    EXPECT_EQ(m_doc->GetDealsCount(-1, true), 2u);
    EXPECT_EQ(exttest::CountOf(Log(), "OnDealsClearDeleted(0, 11)"), 1);

    // A life-number change of the own deals empties every container but
    // keeps the last deal.
    const deal_ref last = m_doc->GetLastDeal();
    ASSERT_TRUE(last);
    m_doc->AddDeal(MakeDeal(11, 1, "FA00C1", ""), true);
    // Although the change concerns the own deals, the all-market count must fall to 0 as well.
    m_doc->OnDealsLifeNumChanged(2);
    EXPECT_EQ(m_doc->GetDealsCount(-1, true), 0u);
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, ""), 0u);
    EXPECT_TRUE(m_doc->GetLastDeal());
}

// Clear-deleted drops the old deals from every list of both parts, and the
// lists name the deals that stay, in their order.
TEST_F(DealsTest, ClearDeletedKeepsTheRightDealsInEveryList) {
    m_instruments.Set(1, "SiZ6");
    m_instruments.Set(2, "RIH7");
    // History: 1..4; online: 5..8 (the hand-over is left open).
    for (int64_t id = 1; id <= 8; ++id) {
        // Even ids go to instrument 1 and odd ones to instrument 2. Buyers are C2 for ids 3 and 6
        // and C1 for the rest, so the lists by instrument and by client cut across each other.
        const int32_t isin = 1 + static_cast<int32_t>(id % 2);
        const std::string buyer = id % 3 == 0 ? "FA00C2" : "FA00C1";
        m_doc->AddDeal(MakeDeal(id, isin, buyer, "FB00C9"), id > 4);
        m_doc->AddDeal(MakeDeal(100 + id, isin, "", ""), id > 4);
    }
    // The bounds fall inside the history part: own deals 1 to 3 and all-market deals 101 and 102
    // go. Any position a list kept from before would now point at the wrong deal.
    m_doc->OnDealsClearDeleted(0, 4);
    m_doc->OnAllDealsClearDeleted(0, 103);
    struct Case {
        int32_t isin;
        std::string client;
        std::vector<int64_t> ids;
    };
    // Client C9 belongs to the seller's firm FB00, yet its deals are found while the current firm
    // is FA00, because FA00 is on the other side of the same deals.
    for (const Case& c :
         {Case{-1, "", {4, 5, 6, 7, 8}}, Case{1, "", {4, 6, 8}}, Case{2, "C1", {5, 7}},
          Case{-1, "C2", {6}}, Case{-1, "C9", {4, 5, 6, 7, 8}}}) {
        SCOPED_TRACE(c.client + " " + std::to_string(c.isin));
        std::vector<int64_t> ids;
        for (size_t i = 0; i < m_doc->GetDealsCountByCode(c.isin, c.client); ++i)
            ids.push_back(
                m_doc->GetDealByCode(static_cast<int64_t>(i), c.isin, c.client, true)->id_deal);
        EXPECT_EQ(ids, c.ids);
    }
    std::vector<int64_t> all;
    for (size_t i = 0; i < m_doc->GetDealsCount(-1, true); ++i)
        all.push_back(m_doc->GetDeal(static_cast<int64_t>(i), -1, true, true)->id_deal);
    EXPECT_EQ(all, (std::vector<int64_t>{103, 104, 105, 106, 107, 108}));
    deal_list walked;
    m_doc->CopySessionDeals(walked, true, true);
    std::vector<int64_t> walked_ids = Ids(walked);
    // The walk goes instrument by instrument, so the ids are sorted before they are compared with
    // the arrival order.
    std::sort(walked_ids.begin(), walked_ids.end());
    EXPECT_EQ(walked_ids, all);
}

TEST_F(DealsTest, HistoryOverlapFromEitherSide) {
    // The history delivers the online stream's first deal.
    m_doc->AddDeal(MakeDeal(5, 1, "FA00C1", ""), true);
    m_doc->AddDeal(MakeDeal(4, 1, "FA00C1", ""), false);
    // The online stream began with 5, so this repeat is dropped and ends the history; 4 and 5
    // remain. The all-market table has its own hand-over and is still open.
    m_doc->AddDeal(MakeDeal(5, 1, "FA00C1", ""), false);
    EXPECT_TRUE(m_doc->IsDealsFromScratchClosed());
    EXPECT_FALSE(m_doc->IsAllDealsFromScratchClosed());
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, ""), 2u);
    // The online stream delivers the history's last deal.
    m_doc->AddDeal(MakeDeal(7, 2, "", ""), false);
    // The same meeting the other way round: here the online copy is the one dropped, and deal 7 is
    // kept once.
    m_doc->AddDeal(MakeDeal(7, 2, "", ""), true);
    EXPECT_TRUE(m_doc->IsAllDealsFromScratchClosed());
    EXPECT_EQ(m_doc->GetDealsCount(-1, true), 1u);
    EXPECT_EQ(exttest::CountOf(Log(), "Deal with id 5 already loaded"), 1);
    EXPECT_EQ(exttest::CountOf(Log(), "AllDeal with id 7 already loaded"), 1);
}

// Both streams bring a new batch and the history's comes first: the deals
// it ran ahead by are filed once; a later repeat is filed again.
TEST_F(DealsTest, HistoryAheadOfTheOnlineStreamFilesEachDealOnce) {
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own);
        const std::string buy = own ? "FA00C1" : "";
        for (const int64_t id : {1, 2, 3, 4}) m_doc->AddDeal(MakeDeal(id, 1, buy, ""), false);
        // Deals 2, 3 and 4 were filed by the history and are dropped here; 5 and 6 are new. The
        // second 6 arrives when the overlap is past and is filed again, which gives 1 to 6 and
        // another 6.
        for (const int64_t id : {2, 3, 4, 5, 6, 6}) m_doc->AddDeal(MakeDeal(id, 1, buy, ""), true);
        deal_list deals;
        if (own)
            m_doc->CopyDealsByCode(deals, "", true);
        else
            m_doc->CopySessionDeals(deals, true, true);
        std::vector<int64_t> ids = Ids(deals);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 6}));
    }
    EXPECT_TRUE(m_doc->IsDealsFromScratchClosed());
    EXPECT_TRUE(m_doc->IsAllDealsFromScratchClosed());
}

TEST_F(DealsTest, SortModeAndNonSystemDuplicates) {
    m_doc->AddDeal(MakeDeal(2, 2, "FA00C1", "", 1, 1, true), true);
    m_doc->AddDeal(MakeDeal(1, 1, "FA00C1", "", 1, 1, true), true);
    m_doc->AddDeal(MakeDeal(2, 2, "FA00C1", "", 1, 1, true), true);  // same id: not filed again
    // Takes and so resets the marks set by the filing above; the checks below then see just what
    // SetDealSortMode does.
    m_doc->TakeDealChanges();
    // A mode outside 0 to 3 is read as 0. That is the mode already in force, so nothing is
    // re-sorted and no change is reported.
    for (const int32_t mode : {4, -1}) {
        m_doc->SetDealSortMode(mode);
        EXPECT_EQ(m_doc->GetDealSortMode(), 0);
        EXPECT_FALSE(m_doc->TakeDealChanges().non_system) << mode;
    }
    const auto ids = [&] {
        CZvLockGuard lock(m_doc->GetDealsLock());
        return Ids(m_doc->NonSystemDealsByFirm().at("FA00"));
    };
    // Two entries from three deals: the repeat of id 2 is not filed again in the non-system list.
    // Mode 0 goes by rising id.
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2}));
    m_doc->SetDealSortMode(3);  // "rih7" before "siz6"
    EXPECT_TRUE(m_doc->TakeDealChanges().non_system);
    EXPECT_EQ(ids(), (std::vector<int64_t>{2, 1}));
    // Falling id gives 2, 1 as the code order did; the step back to mode 0 below then turns the
    // list round.
    m_doc->SetDealSortMode(1);
    EXPECT_EQ(ids(), (std::vector<int64_t>{2, 1}));
    m_doc->SetDealSortMode(0);
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2}));
}

TEST_F(DealsTest, LastDealFilter) {
    // The code_vcb differs from the short code "SiZ6", so a match below shows that the filter
    // compares code_vcb.
    m_instruments.Set(1, "SiZ6", "SI-12.26");
    m_doc->CloseDealsFromScratchStream();
    m_doc->CloseAllDealsFromScratchStream();
    m_doc->AddDeal(MakeDeal(1, 1, "", ""), true);
    m_doc->AddDeal(MakeDeal(2, 2, "", ""), true);
    m_doc->AddDeal(MakeDeal(3, 1, "FA00C1", "FB00"), true);
    // Without a filter the newest deal filed is the last one, own or all-market.
    EXPECT_EQ(m_doc->GetLastDeal()->id_deal, 3);
    const struct {
        const char* vcb;
        const char* investor;
        int64_t last;  // 0: none
    } cases[] = {
        {"", "", 2},          // the newest online system all-market deal
        {"SI-12.26", "", 1},  // the instrument's
        {"", "%%%", 0},       // no all-market deal has a client
        {"NONE", "", 0},
    };
    for (const auto& c : cases) {
        // Setting a filter searches the stored deals anew. That search goes through the all-market
        // deals: with both filters empty it gives 2, although own deal 3 is newer. If nothing
        // matches, the last deal becomes empty and is not left at its old value.
        m_doc->SetLastDealFilterVCBCode(c.vcb);
        m_doc->SetLastDealFilterInvestorCode(c.investor);
        EXPECT_TRUE(m_doc->TakeDealChanges().last);
        const deal_ref last = m_doc->GetLastDeal();
        EXPECT_EQ(last ? last->id_deal : 0, c.last) << c.vcb << "/" << c.investor;
    }
    // Filing: "%%%" takes an own deal with a client on either side, drops
    // all-market deals; an investor code takes its client's deals.
    m_doc->SetLastDealFilterVCBCode("");
    m_doc->SetLastDealFilterInvestorCode("%%%");
    // Neither side has a client, so the deal does not pass "%%%" and the last deal stays empty.
    m_doc->AddDeal(MakeDeal(4, 1, "", ""), true);
    EXPECT_FALSE(m_doc->GetLastDeal());
    m_doc->AddDeal(MakeDeal(5, 1, "FB00", "FA00C9"), true);
    EXPECT_EQ(m_doc->GetLastDeal()->id_deal, 5);
    m_doc->SetLastDealFilterInvestorCode("C1");
    // Deal 6 has client C9 and does not pass; 7 has C1 and becomes the last deal; 8 has C9 again
    // and must not displace it.
    m_doc->AddDeal(MakeDeal(6, 1, "FB00", "FA00C9"), true);
    m_doc->AddDeal(MakeDeal(7, 2, "FA00C1", "FB00"), true);
    m_doc->AddDeal(MakeDeal(8, 2, "FB00", "FA00C9"), true);
    EXPECT_EQ(m_doc->GetLastDeal()->id_deal, 7);
}

TEST_F(DealsTest, TotalsAveragesAndClear) {
    m_doc->AddDeal(MakeDeal(1, 1, "FA00C1", "FB00C2", 2, 100), true);
    m_doc->AddDeal(MakeDeal(2, 1, "FA00C1", "FA00C3", 3, 110), true);
    m_doc->AddDeal(MakeDeal(3, 1, "FA00C1", "", 0, 500), true);  // nothing to average
    deal_ref kinded = MakeDeal(4, 1, "FA00C1", "", 5, 999);
    // Set by hand, because MakeDeal gives a kind to non-system deals alone.
    kinded->kind = "R";  // a deal with a kind is not counted
    m_doc->AddDeal(kinded, true);
    // Bought is 2 + 3 = 5 at (200 + 330) / 5 = 106. Sold is 3, from client C3 on the other side of
    // the second deal; the 2 sold in the first belong to FB00. The purchase of 5 at 999 has a kind
    // and would otherwise double the amount.
    CTradeDoc::DealTotals t = m_doc->GetDealTotals("FA00", 1, "");
    EXPECT_EQ(t.bought, 5);
    EXPECT_DOUBLE_EQ(t.avg_buy, (2 * 100 + 3 * 110) / 5.0);
    EXPECT_EQ(t.sold, 3);
    EXPECT_DOUBLE_EQ(t.avg_sell, 110);
    t = m_doc->GetDealTotals("FA00", 1, "C3");
    EXPECT_EQ(t.bought, 0);
    EXPECT_EQ(t.sold, 3);
    EXPECT_EQ(m_doc->GetDealTotals("FB00", 1, "C2").sold, 2);
    m_doc->ClearDealMaps();
    EXPECT_EQ(m_doc->GetDealTotals("FA00", 1, "").bought, 0);
    // A deal of sides seen before the clear counts in the new totals.
    m_doc->AddDeal(MakeDeal(9, 1, "FA00C1", "FB00C2", 4, 120), true);
    t = m_doc->GetDealTotals("FA00", 1, "C1");
    EXPECT_EQ(t.bought, 4);
    EXPECT_DOUBLE_EQ(t.avg_buy, 120);
    EXPECT_EQ(m_doc->GetDealTotals("FB00", 1, "").sold, 4);
}

}  // namespace
}  // namespace dealstest
