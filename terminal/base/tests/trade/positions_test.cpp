// The trade document's positions without a connection: the record, filing
// by replID with the sums and totals, deletion, the sort modes, the filter,
// the life-number and clear-deleted notifications, and 50,000 random rows
// against a model rebuilt from the last row of each replID.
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
#include "base/trade/trade_doc.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "ext/schemes/pos.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "trade_test_support.h"

namespace postest {
namespace {

using pos_list = CTradeDoc::pos_list;
using T = ext::schemes::pos::position;

// Instruments with their price steps and full codes.
class FakeInstruments : public tradetest::FakeInstruments {
  public:
    void Set(int32_t id, const std::string& short_isin, int64_t d_pg,
             const std::string& isin = "") {
        Put(id, short_isin, [&](FutSessContentsRecord& r) {
            r.isin = isin.empty() ? short_isin + "-full" : isin;
            r.d_pg = d_pg;
        });
    }
};

using PosRow = tradetest::RowImage<T>;

struct Pos {
    int64_t id, rev;
    std::string code;  // firm and client
    int32_t isin, pos;
    int32_t open = 0, buys = 0, sells = 0;
    double volume = 0;
    bool deleted = false;
};

PosRow MakeRow(const Pos& p) {
    PosRow r;
    r.Int(T::replID, p.id).Int(T::replRev, p.rev).Int(T::replAct, int64_t{p.deleted ? 1 : 0});
    r.Text(T::client_code, p.code).Int(T::isin_id, p.isin).Int(T::pos, p.pos);
    r.Int(T::open_qty, p.open).Int(T::buys_qty, p.buys).Int(T::sells_qty, p.sells);
    r.Decimal(T::net_volume_rur, p.volume);
    return r;
}

class PositionsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_szFirmCode.Set("FA00");
        g_bFullIsin.store(false);
        m_settings.instruments = &m_instruments;
        m_settings.pos_sort = 0;
        // Codes and expiry days deliberately in different orders.
        m_instruments.Set(1, "SiZ6", 300);
        m_instruments.Set(2, "RIH7", 100);
        m_instruments.Set(3, "brM7", 200);
        m_doc = std::make_unique<CTradeDoc>(m_settings);
    }
    void TearDown() override {
        m_doc.reset();
        ExtTest::TearDown();
    }
    void Feed(const Pos& p) {
        const PosRow r = MakeRow(p);
        m_doc->OnNewPosRecord(r.row.data());
    }
    // replIDs of a list, under the lock.
    std::vector<int64_t> Ids(const pos_list& list) {
        std::vector<int64_t> out;
        for (const auto& p : list) out.push_back(p->replID);
        return out;
    }
    std::vector<int64_t> FirmIds(const std::string& firm) {
        CZvLockGuard lock(m_doc->GetPosLock());
        const auto& m = m_doc->PositionsByFirm();
        const auto it = m.find(firm);
        return it == m.end() ? std::vector<int64_t>{} : Ids(it->second);
    }
    std::vector<int64_t> FilteredIds() {
        CZvLockGuard lock(m_doc->GetPosLock());
        return Ids(m_doc->FilteredPositions());
    }
    // The firm's sum rows as (isin, pos, short, long, volume).
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, double>> Sums(
        const std::string& firm) {
        CZvLockGuard lock(m_doc->GetPosLock());
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, double>> out;
        const auto& m = m_doc->PositionSumsByFirm();
        const auto it = m.find(firm);
        if (it == m.end()) return out;
        for (const auto& s : it->second) {
            EXPECT_EQ(s->replID, 0);
            EXPECT_TRUE(s->client.empty());
            out.emplace_back(s->isin_id, s->pos, s->short_qty, s->long_qty, s->net_volume_rur);
        }
        return out;
    }

    FakeInstruments m_instruments;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
};

TEST(PositionRecordTest, QuantitiesAndCodesFromTheRow) {
    const struct { int32_t pos, short_qty, long_qty; } cases[] = {{-5, 5, 0}, {0, 0, 0}, {7, 0, 7}};
    for (const auto& c : cases) {
        const PosRow r = MakeRow({11, 22, "FA00C01", 3, c.pos, 4, 5, 6, -12.25});
        const auto p = PositionRecord::FromPosition(r.row.data());
        EXPECT_EQ(p->short_qty, c.short_qty) << c.pos;
        EXPECT_EQ(p->long_qty, c.long_qty) << c.pos;
        EXPECT_EQ(p->pos, c.pos);
        EXPECT_EQ(p->replID, 11);
        EXPECT_EQ(p->replRev, 22);
        EXPECT_EQ(p->firm, "FA00");
        EXPECT_EQ(p->client, "C01");
        EXPECT_EQ(p->isin_id, 3);
        EXPECT_EQ(p->open_qty, 4);
        EXPECT_EQ(p->buys_qty, 5);
        EXPECT_EQ(p->sells_qty, 6);
        EXPECT_DOUBLE_EQ(p->net_volume_rur, -12.25);
    }
    // A firm code without a client.
    const PosRow r = MakeRow({1, 1, "FA0", 1, 0});
    const auto p = PositionRecord::FromPosition(r.row.data());
    EXPECT_EQ(p->firm, "FA0");
    EXPECT_EQ(p->client, "");
    // A Cyrillic code, CP1251 in the row: four letters of firm, the rest
    // the client, both as UTF-8.
    const PosRow cyrillic = MakeRow({1, 1, "\xD4\xC8\xD0\xCC\xCA\xEB", 1, 0});
    const auto q = PositionRecord::FromPosition(cyrillic.row.data());
    EXPECT_EQ(q->firm, "ФИРМ");
    EXPECT_EQ(q->client, "Кл");
}

TEST_F(PositionsTest, SameReplIdReplacesEverywhereAndMovesTotalsByTheDifference) {
    Feed({1, 1, "FA00C01", 1, 5, 1, 2, 3, 10.5});
    Feed({2, 2, "FA00C02", 1, -3, 0, 0, 0, 4});
    Feed({1, 3, "FA00C01", 1, -2, 0, 0, 0, 1.5});  // update of replID 1

    EXPECT_EQ(FirmIds("FA00"), (std::vector<int64_t>{1, 2}));
    {
        CZvLockGuard lock(m_doc->GetPosLock());
        const auto& p = m_doc->PositionsByFirm().at("FA00");
        EXPECT_EQ(p[0]->replRev, 3);
        EXPECT_EQ(p[0]->pos, -2);
        EXPECT_EQ(Ids(m_doc->PositionsByFirmByIsin().at("FA00")), (std::vector<int64_t>{1, 2}));
        EXPECT_EQ(m_doc->PositionsByClient().at("FA00").at("C01").size(), 1u);
        EXPECT_EQ(m_doc->PositionsByClient().at("FA00").at("C01")[0]->replRev, 3);
    }
    // Sums: pos -2 + -3, short 2 + 3, long 0, volume 1.5 + 4.
    EXPECT_EQ(
        Sums("FA00"),
        (std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, double>>{{1, -5, 5, 0, 5.5}}));
    const auto firm = m_doc->GetDealTotals("FA00", 1, "");
    EXPECT_EQ(firm.position, -5);
    EXPECT_EQ(firm.abs_position, 5);  // |-2| + |-3|
    const auto c1 = m_doc->GetDealTotals("FA00", 1, "C01");
    EXPECT_EQ(c1.position, -2);
    EXPECT_EQ(c1.abs_position, 2);
    EXPECT_TRUE(m_doc->TakePositionsChanged());
    EXPECT_FALSE(m_doc->TakePositionsChanged());
}

TEST_F(PositionsTest, DeletionRemovesThePositionAndTheLastOneTakesTheSumRow) {
    m_doc->SetPositionClientFilter("C01");
    Feed({1, 1, "FA00C01", 1, 5});
    Feed({2, 2, "FA00C02", 1, -5});  // the firm's sums in instrument 1 cancel out
    Feed({3, 3, "FA00C01", 2, 4});
    Feed({4, 4, "FB00C01", 1, 9});  // another firm
    // Mode 0: client, then code (rih7 before siz6).
    EXPECT_EQ(FilteredIds(), (std::vector<int64_t>{3, 1}));

    Feed({1, 5, "FA00C01", 1, 5, 0, 0, 0, 0, true});
    EXPECT_EQ(FirmIds("FA00"), (std::vector<int64_t>{3, 2}));
    EXPECT_EQ(FilteredIds(), (std::vector<int64_t>{3}));
    // Instrument 1 keeps its row while replID 2 is there.
    EXPECT_EQ(Sums("FA00").size(), 2u);
    EXPECT_EQ(m_doc->GetDealTotals("FA00", 1, "").position, -5);
    EXPECT_EQ(m_doc->GetDealTotals("FA00", 1, "C01").position, 0);
    // With replID 2 gone the sums cancel out again, and the row goes; the
    // sums it had stay right while it was there.
    Feed({2, 6, "FA00C02", 1, 0});
    EXPECT_EQ(std::get<1>(Sums("FA00")[0]) + std::get<1>(Sums("FA00")[1]), 4);
    Feed({2, 7, "FA00C02", 1, 0, 0, 0, 0, 0, true});
    EXPECT_EQ(
        Sums("FA00"),
        (std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, double>>{{2, 4, 0, 4, 0}}));
    EXPECT_EQ(FirmIds("FB00"), (std::vector<int64_t>{4}));
    // A deletion of an unknown replID changes nothing.
    Feed({99, 8, "FA00C01", 2, 4, 0, 0, 0, 0, true});
    EXPECT_EQ(FirmIds("FA00"), (std::vector<int64_t>{3}));
}

TEST_F(PositionsTest, SortModesFromTheSetting) {
    // (client, instrument): codes order brM7 < RIH7 < SiZ6 without case;
    // d_pg order RIH7 (100) < brM7 (200) < SiZ6 (300).
    Feed({1, 1, "FA00B", 1, 1});   // SiZ6
    Feed({2, 2, "FA00A", 2, 1});   // RIH7
    Feed({3, 3, "FA00B", 3, 1});   // brM7
    Feed({4, 4, "FA00A", 3, 1});   // brM7
    Feed({5, 5, "FA00C", 77, 1});  // unknown: code "77", d_pg 0
    const struct {
        int32_t setting, mode;
        std::vector<int64_t> ids;
    } cases[] = {
        {1, 1, {5, 4, 3, 2, 1}}, {0, 0, {4, 2, 3, 1, 5}},  {2, 2, {5, 2, 4, 3, 1}},
        {5, 2, {5, 2, 4, 3, 1}}, {-1, 2, {5, 2, 4, 3, 1}},
    };
    for (const auto& c : cases) {
        m_settings.pos_sort = c.setting;
        m_doc->ResortPositions();
        EXPECT_EQ(m_doc->GetPositionSortMode(), c.mode);
        EXPECT_EQ(FirmIds("FA00"), c.ids) << c.setting;
        // A new row goes to its place in the current order.
        Feed({6, 6, "FA00A", 1, 1});
        auto ids = FirmIds("FA00");
        ids.erase(std::find(ids.begin(), ids.end(), 6));
        EXPECT_EQ(ids, c.ids);
        Feed({6, 7, "FA00A", 1, 1, 0, 0, 0, 0, true});
    }
    // Sum rows follow the mode too (mode 2: by d_pg).
    std::vector<int32_t> isins;
    for (const auto& s : Sums("FA00")) isins.push_back(std::get<0>(s));
    EXPECT_EQ(isins, (std::vector<int32_t>{77, 2, 3, 1}));
}

// An instrument the store learns after its first position keeps the key it
// was filed under: later rows of the position replace it in every list and
// move the totals, in each sort mode.
TEST_F(PositionsTest, AnInstrumentLearntLaterKeepsItsPositionsKey) {
    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        m_settings.pos_sort = mode;
        const int32_t id = 70 + mode;  // unknown to the store yet
        m_doc = std::make_unique<CTradeDoc>(m_settings);
        Feed({1, 1, "FA00A", 1, 1});
        Feed({5, 2, "FA00C", id, 3});
        Feed({6, 3, "FA00B", id, 1});
        m_instruments.Set(id, "AAA", 50);  // first by code and by day now
        Feed({5, 4, "FA00C", id, -2});
        Feed({7, 5, "FA00D", id, 4});
        auto ids = FirmIds("FA00");
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int64_t>{1, 5, 6, 7}));
        EXPECT_EQ(m_doc->GetDealTotals("FA00", id, "").position, 3);
        EXPECT_EQ(m_doc->GetDealTotals("FA00", id, "").abs_position, 7);
        EXPECT_EQ(m_doc->GetDealTotals("FA00", id, "C").position, -2);
        int32_t sum = 0;
        for (const auto& s : Sums("FA00"))
            if (std::get<0>(s) == id) sum += std::get<1>(s);
        EXPECT_EQ(sum, 3);
        // Deleting every row leaves nothing of the instrument behind.
        for (const int64_t r : {5, 6, 7}) Feed({r, 9, "FA00C", id, 0, 0, 0, 0, 0, true});
        EXPECT_EQ(FirmIds("FA00"), (std::vector<int64_t>{1}));
        EXPECT_EQ(m_doc->GetDealTotals("FA00", id, "").position, 0);
        EXPECT_EQ(Sums("FA00").size(), 1u);
    }
}

TEST_F(PositionsTest, FilterByInstrumentNameAndClient) {
    Feed({1, 1, "FA00A", 1, 1});
    Feed({2, 2, "FA00B", 1, 1});
    Feed({3, 3, "FA00A", 2, 1});
    Feed({4, 4, "FB00A", 1, 1});  // not the user's firm
    EXPECT_FALSE(m_doc->HasPositionFilter());
    const struct {
        const char *isin, *client;
        bool full;
        std::vector<int64_t> ids;
    } cases[] = {
        {"SiZ6", "", false, {1, 2}},     {"SiZ6", "A", false, {1}}, {"", "A", false, {1, 3}},
        {"SiZ6-full", "", true, {1, 2}}, {"SiZ6", "", true, {}},    {"XXX", "", false, {}},
    };
    for (const auto& c : cases) {
        g_bFullIsin.store(c.full);
        m_doc->SetPositionClientFilter(c.client);
        m_doc->SetPositionInstrumentFilter(c.isin);
        EXPECT_TRUE(m_doc->HasPositionFilter());
        std::vector<int64_t> ids = FilteredIds();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.isin << "/" << c.client << "/" << c.full;
    }
    g_bFullIsin.store(false);
    // A row arriving while the filter is set joins the filtered positions.
    m_doc->SetPositionClientFilter("");
    m_doc->SetPositionInstrumentFilter("RIH7");
    Feed({5, 5, "FA00Z", 2, 1});
    Feed({6, 6, "FA00Z", 1, 1});
    EXPECT_EQ(FilteredIds(), (std::vector<int64_t>{3, 5}));
    m_doc->SetPositionInstrumentFilter("");
    EXPECT_FALSE(m_doc->HasPositionFilter());
}

TEST_F(PositionsTest, LifeNumberEmptiesAndClearDeletedDropsOldRevisions) {
    Feed({1, 10, "FA00A", 1, 3});
    Feed({2, 20, "FA00B", 1, -4});
    Feed({3, 30, "FA00B", 2, 2});
    m_doc->SetPositionInstrumentFilter("SiZ6");
    EXPECT_EQ(FilteredIds().size(), 2u);

    m_doc->OnPosClearDeleted(1, 100);  // another table: nothing
    EXPECT_EQ(FirmIds("FA00").size(), 3u);
    m_doc->OnPosClearDeleted(0, 21);
    EXPECT_EQ(FirmIds("FA00"), (std::vector<int64_t>{3}));
    EXPECT_TRUE(FilteredIds().empty());
    EXPECT_EQ(Sums("FA00").size(), 1u);
    EXPECT_EQ(m_doc->GetDealTotals("FA00", 1, "").position, 0);
    EXPECT_EQ(m_doc->GetDealTotals("FA00", 1, "").abs_position, 0);
    EXPECT_EQ(exttest::CountOf(Log(), "OnPosClearDeleted(0, 21)"), 1);

    m_doc->OnPosLifeNumChanged(2);
    EXPECT_TRUE(FirmIds("FA00").empty());
    EXPECT_TRUE(Sums("FA00").empty());
    EXPECT_EQ(m_doc->GetDealTotals("FA00", 2, "").position, 0);
    EXPECT_EQ(m_doc->GetDealTotals("FA00", 2, "B").abs_position, 0);
    // Rows after it start afresh.
    Feed({3, 40, "FA00B", 2, 2});
    EXPECT_EQ(m_doc->GetDealTotals("FA00", 2, "").position, 2);
}

// 50,000 random rows of 3 firms, 6 clients, 5 instruments (one unknown):
// updates, deletions and re-insertions of 90 replIDs, one per position; the sort mode is
// changed along the way. The containers, sums and totals then equal a model
// rebuilt from the last row of each replID, in every mode.
TEST_F(PositionsTest, RandomRowsMatchAModelOfTheLastRowOfEachReplId) {
    m_instruments.Set(4, "aaH7", 150);
    std::mt19937 rng(85);
    const std::vector<std::string> firms = {"FA00", "FB00", "FC00"};
    const std::vector<std::string> clients = {"01", "02", "x3", "X4", "a5", ""};
    const std::vector<int32_t> isins = {1, 2, 3, 4, 55};
    struct Fixed {
        std::string code;
        int32_t isin;
    };
    std::vector<Fixed> fixed;
    for (const auto& f : firms)
        for (const auto& c : clients)
            for (const int32_t isin : isins) fixed.push_back({f + c, isin});
    std::shuffle(fixed.begin(), fixed.end(), rng);
    std::map<int64_t, Pos> model;  // live rows by replID
    int64_t rev = 0;
    for (int i = 0; i < 50000; ++i) {
        const int64_t id = static_cast<int64_t>(rng() % fixed.size()) + 1;
        Pos p{id, ++rev, fixed[id - 1].code, fixed[id - 1].isin,
              static_cast<int32_t>(rng() % 41) - 20};
        p.open = static_cast<int32_t>(rng() % 7);
        p.buys = static_cast<int32_t>(rng() % 7);
        p.sells = static_cast<int32_t>(rng() % 7);
        p.volume = static_cast<double>(static_cast<int>(rng() % 20001) - 10000) / 100;
        p.deleted = rng() % 5 == 0;
        Feed(p);
        if (p.deleted)
            model.erase(id);
        else
            model[id] = p;
        if (i % 10000 == 9999) {
            m_settings.pos_sort = static_cast<int32_t>(rng() % 4);
            m_doc->ResortPositions();
        }
    }
    for (int32_t setting : {0, 1, 2}) {
        SCOPED_TRACE(setting);
        m_settings.pos_sort = setting;
        m_doc->ResortPositions();
        CZvLockGuard lock(m_doc->GetPosLock());
        std::map<std::string, std::set<int64_t>> by_firm;
        for (const auto& [id, p] : model) by_firm[p.code.substr(0, 4)].insert(id);
        for (const auto& firm : firms) {
            const auto& m = m_doc->PositionsByFirm();
            const pos_list empty;
            const pos_list& list = m.count(firm) != 0 ? m.at(firm) : empty;
            const auto ids = Ids(list);
            EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()), by_firm[firm]) << firm;
            EXPECT_EQ(ids.size(), by_firm[firm].size());
            for (const auto& p : list) {
                const Pos& want = model.at(p->replID);
                EXPECT_EQ(p->replRev, want.rev);
                EXPECT_EQ(p->pos, want.pos);
            }
            // Sorted in the mode (codes compared without case).
            const auto key = [&](const ext::ref_ptr<PositionRecord>& p) {
                const auto in = m_instruments.GetInstrument(p->isin_id);
                std::string code = in->isin_id != 0 ? in->short_isin : std::to_string(p->isin_id);
                for (char& ch : code) ch = static_cast<char>(std::tolower(ch));
                return std::make_tuple(in->d_pg, code, p->client);
            };
            for (size_t i = 1; i < list.size(); ++i) {
                const auto a = key(list[i - 1]), b = key(list[i]);
                if (setting == 0)
                    EXPECT_LE(std::tie(std::get<2>(a), std::get<1>(a)),
                              std::tie(std::get<2>(b), std::get<1>(b)));
                else if (setting == 1)
                    EXPECT_LE(std::tie(std::get<1>(a), std::get<2>(a)),
                              std::tie(std::get<1>(b), std::get<2>(b)));
                else
                    EXPECT_LE(a, b);
            }
            // The instrument-ordered copies hold the same positions.
            const auto& second = m_doc->PositionsByFirmByIsin();
            EXPECT_EQ(second.count(firm) != 0 ? second.at(firm).size() : 0u, ids.size());
            size_t by_client = 0;
            if (m_doc->PositionsByClient().count(firm) != 0)
                for (const auto& [client, l] : m_doc->PositionsByClient().at(firm))
                    by_client += l.size();
            EXPECT_EQ(by_client, ids.size());

            // Sum rows and totals.
            std::map<int32_t, Pos> sums;
            std::map<std::pair<int32_t, std::string>, int32_t> client_pos;
            for (const int64_t id : by_firm[firm]) {
                const Pos& p = model.at(id);
                Pos& s = sums[p.isin];
                s.pos += p.pos;
                s.open += p.open;
                s.buys += p.buys;
                s.sells += p.sells;
                s.volume += p.volume;
                client_pos[{p.isin, p.code.substr(4)}] = p.pos;
            }
            const auto& sum_map = m_doc->PositionSumsByFirm();
            const pos_list& rows = sum_map.count(firm) != 0 ? sum_map.at(firm) : empty;
            EXPECT_EQ(rows.size(), sums.size());
            for (const auto& r : rows) {
                ASSERT_EQ(sums.count(r->isin_id), 1u) << r->isin_id;
                const Pos& s = sums[r->isin_id];
                EXPECT_EQ(r->pos, s.pos);
                EXPECT_EQ(r->open_qty, s.open);
                EXPECT_EQ(r->buys_qty, s.buys);
                EXPECT_EQ(r->sells_qty, s.sells);
                EXPECT_NEAR(r->net_volume_rur, s.volume, 1e-6);
            }
            for (const int32_t isin : isins) {
                int64_t pos = 0, abs_pos = 0;
                for (const int64_t id : by_firm[firm]) {
                    const Pos& p = model.at(id);
                    if (p.isin != isin) continue;
                    pos += p.pos;
                    abs_pos += std::abs(p.pos);
                }
                const auto t = m_doc->GetDealTotals(firm, isin, "");
                EXPECT_EQ(t.position, pos) << firm << " " << isin;
                EXPECT_EQ(t.abs_position, abs_pos) << firm << " " << isin;
            }
            for (const auto& c : clients) {
                if (c.empty()) continue;  // the firm's record
                for (const int32_t isin : isins) {
                    const auto it = client_pos.find({isin, c});
                    const auto t = m_doc->GetDealTotals(firm, isin, c);
                    EXPECT_EQ(t.position, it == client_pos.end() ? 0 : it->second);
                    EXPECT_EQ(t.abs_position, std::abs(t.position));
                }
            }
        }
    }
}

}  // namespace
}  // namespace postest
