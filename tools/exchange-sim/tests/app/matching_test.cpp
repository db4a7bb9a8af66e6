// Trading on exchsim on a real router: orders sent through zvtx_probe meet
// the warmed-up books, and what they make is read back as the terminals
// read it (zvrepl_probe): deals, own deals, the orders log and the order
// book's switch to it, positions, money, the traded contracts and the
// aggregated books; the order kinds that never rest; and two runs of one
// seed writing one journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "trading_fixture.h"
#include "zvtest/files.h"

namespace exchsimtest {
namespace {

std::string Session(int sess) {
    return "(if(=(field rec sess_id) " + std::to_string(sess) + ")(set res 1)(set res 0))";
}

// "field <n> <value>" of a probe's answer ("" when missing).
std::string Field(const std::string& output, int n) {
    const std::string mark = "field " + std::to_string(n) + " ";
    const size_t at = output.find(mark);
    if (at == std::string::npos) return {};
    const size_t from = at + mark.size();
    return output.substr(from, output.find('\n', from) - from);
}

// A decimal text as a whole number of units (prices of whole units here).
// The first line where two texts differ, both sides, for a failure's message.
std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const auto line = [at](const std::string& t) {
        const size_t begin = t.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t from = begin == std::string::npos || at == 0 ? 0 : begin + 1;
        return t.substr(from, t.find('\n', from) - from);
    };
    return "line " + std::to_string(std::count(a.begin(), a.begin() + at, '\n') + 1) + ":\n  " +
           line(a) + "\n  " + line(b);
}

int64_t Whole(const std::string& text) {
    return std::stoll(text.substr(0, text.find('.')));
}

class MatchingTest : public TradingTest {
  protected:
    // The best sell level of an instrument as AGGR5 lists it: price, volume.
    struct Level {
        std::string price;
        int64_t volume = 0;
    };
    Level BestSell(const std::string& aggr, int32_t isin) const {
        Level best;
        for (const RowLine& r : m_listing.at(aggr + ".orders_aggr")) {
            if (std::stoi(r.fields.at("isin_id")) != isin || r.fields.at("dir") != "2") continue;
            if (best.price.empty() || Whole(r.fields.at("price")) < Whole(best.price))
                best = {r.fields.at("price"), std::stoll(r.fields.at("volume"))};
        }
        return best;
    }
    // An instrument of the session (by its table) whose best sell holds at
    // least `volume` of the bots' orders only: its code, id and that level.
    struct Pick {
        std::string code;
        int32_t isin = 0;
        Level sell;
        std::map<std::string, std::string> fields;
    };
    Pick Instrument(const std::string& contents, const std::string& aggr, int64_t volume) const {
        std::set<std::pair<std::string, std::string>> own;  // isin, price of own sells
        for (const char* book :
             {"VALMO_FUTORDERBOOK_REPL.orders", "VALMO_OPTORDERBOOK_REPL.orders"})
            for (const RowLine& r : m_listing.at(book))
                if (r.fields.at("dir") == "2")
                    own.insert({r.fields.at("isin_id"), r.fields.at("price")});
        for (const RowLine& r : m_listing.at(contents)) {
            const std::string sess = r.fields.at("sess_id");
            if ((sess != "7001" && sess != "7101") ||
                (r.fields.count("is_spread") && r.fields.at("is_spread") == "1"))
                continue;
            const int32_t isin = std::stoi(r.fields.at("isin_id"));
            const Level sell = BestSell(aggr, isin);
            if (sell.volume >= volume && !own.count({std::to_string(isin), sell.price}))
                return {r.fields.at("isin"), isin, sell, r.fields};
        }
        ADD_FAILURE() << "no instrument with " << volume << " to sell at its best price";
        return {};
    }
    // The rows of stream.table for one instrument's level.
    std::vector<RowLine> Matching(const std::vector<RowLine>& rows, const std::string& field,
                                  const std::string& value) const {
        std::vector<RowLine> out;
        for (const RowLine& r : rows)
            if (r.fields.count(field) && r.fields.at(field) == value) out.push_back(r);
        return out;
    }
    ProbeRun Order(const std::string& name, const std::map<size_t, std::string>& fields) {
        return Tx(Case(name, fields));
    }
    void StartMatching(std::vector<std::string> args = {}) {
        StartTrading(std::move(args));
        if (HasFatalFailure()) return;
        m_listing = ParseListing(m_exchange->Output());
    }

    std::map<std::string, std::vector<RowLine>> m_listing;
};

TEST_F(MatchingTest, ABuyAtTheBestSellTradesAndEveryRowShowsIt) {
    StartMatching();
    if (HasFatalFailure()) return;
    const Pick p = Instrument("VALMO_FUTINFO_REPL.fut_sess_contents", "VALMO_FUTAGGR5_REPL", 2);
    if (HasFailure()) return;
    const int64_t amount = p.sell.volume - 1;
    const std::string id = std::to_string(p.isin);
    int64_t position = 0;
    for (const RowLine& r : m_listing.at("VALMO_POS_REPL.position"))
        if (r.fields.at("client_code") == "FZ00001" && r.fields.at("isin_id") == id)
            position = std::stoll(r.fields.at("pos"));
    const std::string blocked =
        Matching(m_listing.at("VALMO_PART_REPL.part"), "client_code", "FZ00001")
            .at(0)
            .fields.at("money_blocked");
    const ProbeRun run = Order(
        "FutAddOrder", {{3, p.code}, {7, std::to_string(amount)}, {8, p.sell.price}, {9, "taker"}});
    ASSERT_NE(run.output.find(Answer(1101, 0)), std::string::npos) << run.output;
    const std::string order = Field(run.output, 3);
    ASSERT_FALSE(order.empty());

    // One deal a resting order it met, all at the best sell's price.
    const auto deals = Matching(Rows("VALMO_DEALS_REPL", "Deals", 0), "id_ord_buy", order);
    ASSERT_FALSE(deals.empty());
    const auto own_deals = Rows("VALMO_FUTTRADE_REPL", "FutUserDeal", 0);
    int64_t traded = 0;
    for (const RowLine& d : deals) {
        EXPECT_EQ(d.fields.at("price"), p.sell.price);
        traded += std::stoll(d.fields.at("amount"));
        const auto own = Matching(own_deals, "id_deal", d.fields.at("id_deal"));
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].fields.at("code_buy"), "FZ00001");
        EXPECT_EQ(own[0].fields.at("login_buy"), "N1");
        EXPECT_EQ(own[0].fields.at("comment_buy"), "taker");
        EXPECT_EQ(own[0].fields.at("code_sell"), "");
        EXPECT_EQ(own[0].fields.at("login_sell"), "");
        EXPECT_EQ(own[0].fields.at("fee_buy"),  // 2.00 a contract
                  std::to_string(2 * std::stoll(d.fields.at("amount"))) + ".00");
    }
    EXPECT_EQ(traded, amount);

    // Added whole, then matched down to nothing, each at the deal's price.
    const auto log = Matching(Rows("VALMO_FUTTRADE_REPL", "FutTradeOrders", 0), "id_ord", order);
    ASSERT_EQ(log.size(), 1 + deals.size());
    EXPECT_EQ(log[0].fields.at("action"), "1");
    EXPECT_EQ(log[0].fields.at("amount_rest"), std::to_string(amount));
    for (size_t k = 1; k < log.size(); ++k) {
        EXPECT_EQ(log[k].fields.at("action"), "2");
        EXPECT_EQ(log[k].fields.at("deal_price"), p.sell.price);
        EXPECT_LT(log[k - 1].rev, log[k].rev);
    }
    EXPECT_EQ(log.back().fields.at("amount_rest"), "0");

    const auto positions = Matching(Rows("VALMO_POS_REPL", "POS", 0), "client_code", "FZ00001");
    const auto held = Matching(positions, "isin_id", id);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(std::stoll(held[0].fields.at("pos")), position + amount);

    const auto common =
        Matching(Rows("VALMO_FUTCOMMON_REPL", "FutCommon", 0, {"--filter", "0=" + Session(7001)}),
                 "isin_id", id);
    ASSERT_EQ(common.size(), 1u);
    EXPECT_EQ(common[0].fields.at("price"), p.sell.price);
    EXPECT_EQ(common[0].fields.at("amount"), std::to_string(amount));

    // The level keeps one contract, alike in every depth.
    for (const char* aggr :
         {"VALMO_FUTAGGR5_REPL", "VALMO_FUTAGGR20_REPL", "VALMO_FUTAGGR50_REPL"}) {
        SCOPED_TRACE(aggr);
        const auto levels = Matching(Matching(Rows(aggr, "Aggr", 0), "isin_id", id), "dir", "2");
        const auto level = Matching(levels, "price", p.sell.price);
        ASSERT_EQ(level.size(), 1u);
        EXPECT_EQ(level[0].fields.at("volume"), "1");
    }

    // Its position blocks the deposit of each contract it grew by.
    const int64_t deposit = Whole(p.fields.at("buy_deposit"));
    const auto part = Matching(Rows("VALMO_PART_REPL", "PART", 0), "client_code", "FZ00001");
    ASSERT_EQ(part.size(), 1u);
    const int64_t grew = std::abs(position + amount) - std::abs(position);
    EXPECT_EQ(Whole(part[0].fields.at("money_blocked")) - Whole(blocked), deposit * grew)
        << blocked << " -> " << part[0].fields.at("money_blocked");
}

TEST_F(MatchingTest, TheOrderBookSnapshotNamesTheLogRevisionToGoOnFrom) {
    StartMatching();
    if (HasFatalFailure()) return;
    const ProbeRun added = Order("FutAddOrder", {{8, "113000"}});
    ASSERT_NE(added.output.find(Answer(1101, 0)), std::string::npos) << added.output;
    const std::string order = Field(added.output, 3);
    // What the log says rests: each order's last row leaves some of it.
    std::map<std::string, int64_t> rest;
    int64_t head = 0;
    for (const RowLine& r :
         Rows("VALMO_FUTTRADE_REPL", "FutTradeOrders", 0, {"--filter", "0=" + Session(7001)})) {
        rest[r.fields.at("id_ord")] = std::stoll(r.fields.at("amount_rest"));
        head = std::max(head, r.rev);
    }
    std::set<std::string> active;
    for (const auto& [id, left] : rest)
        if (left > 0) active.insert(id);
    ASSERT_TRUE(active.count(order));

    const ProbeRun snapshot = Probe({"--fields", "--filter", "0=" + Session(7001)},
                                    "VALMO_FUTORDERBOOK_REPL", "0x100", "FutOrderBook");
    EXPECT_EQ(snapshot.code, 0) << snapshot.output;
    EXPECT_NE(snapshot.output.find("notif 11 0x0"), std::string::npos) << snapshot.output;
    std::set<std::string> listed;
    std::vector<RowLine> info;
    for (const RowLine& r : ParseRows(snapshot.output)) {
        if (r.table == 0) {
            EXPECT_TRUE(listed.insert(r.fields.at("id_ord")).second);
        } else if (r.table == 1) {
            info.push_back(r);
        }
    }
    EXPECT_EQ(listed, active);
    ASSERT_EQ(info.size(), 1u);
    const int64_t log_rev = std::stoll(info[0].fields.at("logRev"));
    EXPECT_EQ(log_rev, head);

    // From logRev + 1 on, the log holds only what came after: one cancel.
    const ProbeRun cancel = Order("FutDelOrder", {{3, order}});
    ASSERT_NE(cancel.output.find(Answer(1102, 0)), std::string::npos) << cancel.output;
    const ProbeRun later =
        Probe({"--fields", "--filter", "0=" + Session(7001), "--revs", std::to_string(log_rev + 1)},
              "VALMO_FUTTRADE_REPL", "0x101", "FutOrdersLog");
    EXPECT_EQ(later.code, 0) << later.output;
    const std::vector<RowLine> rows = ParseRows(later.output);
    ASSERT_EQ(rows.size(), 1u) << later.output;
    EXPECT_EQ(rows[0].fields.at("id_ord"), order);
    EXPECT_EQ(rows[0].fields.at("action"), "0");
    EXPECT_EQ(rows[0].rev, log_rev + 1);
}

TEST_F(MatchingTest, AnOptionDealShowsThroughTheOptionsSessionFilterOnly) {
    StartMatching();
    if (HasFatalFailure()) return;
    const Pick p = Instrument("VALMO_OPTINFO_REPL.opt_sess_contents", "VALMO_OPTAGGR5_REPL", 1);
    if (HasFailure()) return;
    const ProbeRun run = Order("OptAddOrder", {{3, p.code}, {6, "1"}, {7, "1"}, {8, p.sell.price}});
    ASSERT_NE(run.output.find(Answer(1109, 0)), std::string::npos) << run.output;
    const std::string order = Field(run.output, 3);
    const std::string id = std::to_string(p.isin);
    for (const int sess : {7101, 7001}) {
        SCOPED_TRACE(sess);
        const std::vector<std::string> filter = {"--filter", "0=" + Session(sess)};
        const auto own =
            Matching(Rows("VALMO_OPTTRADE_REPL", "OptUserDeal", 0, filter), "isin_id", id);
        const auto deals =
            Matching(Rows("VALMO_DEALS_REPL", "Deals", 0, filter), "id_ord_buy", order);
        if (sess == 7001) {
            EXPECT_TRUE(own.empty());
            EXPECT_TRUE(deals.empty());
            continue;
        }
        // The option's best sell was the bots' alone: one deal.
        ASSERT_EQ(deals.size(), 1u);
        EXPECT_EQ(deals[0].fields.at("sess_id"), "7101");
        const auto mine = Matching(own, "id_deal", deals[0].fields.at("id_deal"));
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].fields.at("code_buy"), "FZ00001");
        EXPECT_EQ(mine[0].fields.at("price"), p.sell.price);
    }
}

TEST_F(MatchingTest, FillOrKillAndCounterOrdersNeverRest) {
    StartMatching();
    if (HasFatalFailure()) return;
    const Pick p = Instrument("VALMO_FUTINFO_REPL.fut_sess_contents", "VALMO_FUTAGGR5_REPL", 1);
    if (HasFailure()) return;
    const std::string more = std::to_string(p.sell.volume + 1);
    // Fill or kill: more than the best level holds at its price.
    const ProbeRun fok =
        Order("FutAddOrder", {{3, p.code}, {5, "3"}, {7, more}, {8, p.sell.price}});
    ASSERT_NE(fok.output.find(Answer(1101, 0)), std::string::npos) << fok.output;
    // Counter: takes the level, the rest is cancelled.
    const ProbeRun counter =
        Order("FutAddOrder", {{3, p.code}, {5, "2"}, {7, more}, {8, p.sell.price}});
    ASSERT_NE(counter.output.find(Answer(1101, 0)), std::string::npos) << counter.output;
    const auto log = Rows("VALMO_FUTTRADE_REPL", "FutTradeOrders", 0);
    const auto killed = Matching(log, "id_ord", Field(fok.output, 3));
    ASSERT_EQ(killed.size(), 2u);
    EXPECT_EQ(killed[0].fields.at("action"), "1");
    EXPECT_EQ(killed[1].fields.at("action"), "0");
    EXPECT_EQ(killed[1].fields.at("amount"), more);
    EXPECT_EQ(killed[1].fields.at("amount_rest"), "0");
    const auto countered = Matching(log, "id_ord", Field(counter.output, 3));
    ASSERT_GE(countered.size(), 3u);
    EXPECT_EQ(countered.front().fields.at("action"), "1");
    for (size_t k = 1; k + 1 < countered.size(); ++k)
        EXPECT_EQ(countered[k].fields.at("action"), "2");
    EXPECT_EQ(countered[countered.size() - 2].fields.at("amount_rest"), "1");
    EXPECT_EQ(countered.back().fields.at("action"), "0");
    EXPECT_EQ(countered.back().fields.at("amount"), "1");
    const auto deals = Rows("VALMO_DEALS_REPL", "Deals", 0);
    EXPECT_TRUE(Matching(deals, "id_ord_buy", Field(fok.output, 3)).empty());
    EXPECT_EQ(Matching(deals, "id_ord_buy", Field(counter.output, 3)).size(), countered.size() - 2);

    // Neither rests; the firm's system orders all go at once, their count answered.
    const auto book = [this] {
        return Rows("VALMO_FUTORDERBOOK_REPL", "FutOrderBook", 0,
                    {"--filter", "0=" + Session(7001)});
    };
    size_t firm = 0;
    for (const RowLine& r : book()) {
        EXPECT_NE(r.fields.at("id_ord"), Field(fok.output, 3));
        EXPECT_NE(r.fields.at("id_ord"), Field(counter.output, 3));
        firm += r.fields.at("client_code").compare(0, 4, "FZ00") == 0 &&
                (std::stoll(r.fields.at("status")) & 0x4) == 0;
    }
    ASSERT_GT(firm, 0u);
    const ProbeRun all = Order("FutDelUserOrders", {{3, "3"}, {4, "0"}});
    ASSERT_NE(all.output.find(Answer(1103, 0)), std::string::npos) << all.output;
    EXPECT_EQ(Field(all.output, 3), std::to_string(firm));
    for (const RowLine& r : book()) EXPECT_NE(r.fields.at("client_code").substr(0, 4), "FZ00");
}

TEST_F(MatchingTest, TwoRunsOfOneSeedAndScriptWriteOneJournal) {
    StartMatching();
    if (HasFatalFailure()) return;
    m_exchange->StopExchange();
    const auto run = [this](const std::string& seed, const std::string& name) {
        const std::string journal = m_exchange->Router().Path(name);
        m_exchange->StartExchange(
            {"--seed", seed, "--start", "2026-03-19T12:30:00", "--journal", journal});
        if (::testing::Test::HasFatalFailure()) return std::string();
        // A buy that trades, one that rests and its cancel, an option order:
        // each answered, else the runs' scripts differ.
        const ProbeRun trades = Order("FutAddOrder", {{7, "3"}, {8, "125500"}});
        const ProbeRun rests = Order("FutAddOrder", {{8, "113000"}});
        const ProbeRun cancel = Order("FutDelOrder", {{3, Field(rests.output, 3)}});
        const ProbeRun option = Order("OptAddOrder", {});
        for (const ProbeRun* r : {&trades, &rests, &cancel, &option})
            EXPECT_EQ(r->code, 0) << r->output;
        m_exchange->StopExchange();
        return zvtest::ReadFile(journal);
    };
    const std::string first = run("7", "seven.journal"), second = run("7", "again.journal");
    const std::string other = run("8", "eight.journal");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.find("VALMO_DEALS_REPL.deal + "), std::string::npos);
    EXPECT_NE(first.find("VALMO_FUTTRADE_REPL.orders_log + "), std::string::npos);
    EXPECT_TRUE(first == second) << "the journals of one seed differ at "
                                 << FirstDifference(first, second);
    EXPECT_FALSE(first == other) << "seeds 7 and 8 made one journal";
}

// A spread deal's legs: who sells the spread sells its first leg and buys
// its second. Client 002 sells the spread to 001; the stream rows of both
// legs and of the spread name each side as the exchange's journal of the
// deal does, with the comments (CP1251 in the rows) each side gave.
TEST_F(MatchingTest, ASpreadSellersLegsShowItsSidesAsTheJournalDoes) {
    StartMatching();
    if (HasFatalFailure()) return;
    // Again with a journal, and no bot to take the orders.
    m_exchange->StopExchange();
    const std::string journal = m_exchange->Router().Path("spread.journal");
    m_exchange->StartExchange({"--rate", "0", "--journal", journal});
    if (HasFatalFailure()) return;
    const std::string spread = std::to_string(m_codes.spread_id);
    const ProbeRun buy = Order("FutAddMultiLegOrder",
                               {{3, spread}, {4, "001"}, {6, "1"}, {10, "покупка"}});
    ASSERT_NE(buy.output.find(Answer(1129, 0)), std::string::npos) << buy.output;
    const ProbeRun sell = Order("FutAddMultiLegOrder",
                                {{3, spread}, {4, "002"}, {6, "2"}, {10, "продажа"}});
    ASSERT_NE(sell.output.find(Answer(1129, 0)), std::string::npos) << sell.output;

    const auto spreads = Matching(Rows("VALMO_FUTTRADE_REPL", "FutTradeRepoDeals", 0),
                                  "code_sell", "FZ00002");
    ASSERT_EQ(spreads.size(), 1u) << "002's spread sell did not trade";
    const auto& deal = spreads[0].fields;
    EXPECT_EQ(deal.at("comment_sell"), "продажа");
    const auto own = Rows("VALMO_FUTTRADE_REPL", "FutUserDeal", 0);
    const auto leg = [&](const std::string& id) {
        const auto rows = Matching(own, "id_deal", id);
        EXPECT_EQ(rows.size(), 1u) << "leg deal " << id;
        return rows.empty() ? std::map<std::string, std::string>() : rows[0].fields;
    };
    const auto first = leg(deal.at("id_deal_rd")), second = leg(deal.at("id_deal_rb"));
    EXPECT_EQ(first.at("code_sell"), "FZ00002");
    EXPECT_EQ(first.at("comment_sell"), "продажа");
    EXPECT_EQ(second.at("code_buy"), "FZ00002");
    EXPECT_EQ(second.at("comment_buy"), "продажа");
    EXPECT_EQ(first.at("isin_id"), deal.at("isin_id_rd"));
    EXPECT_EQ(second.at("isin_id"), deal.at("isin_id_rb"));

    // The journal, written as the rows were made, says the same.
    m_exchange->StopExchange();
    const std::string lines = zvtest::ReadFile(journal);
    for (const auto& [id, side] : {std::pair{deal.at("id_deal_rd"), "code_sell=FZ00002"},
                                   std::pair{deal.at("id_deal_rb"), "code_buy=FZ00002"}}) {
        std::string line;
        for (const std::string& l : Lines(lines))
            if (l.rfind("VALMO_FUTTRADE_REPL.user_deal + ", 0) == 0 &&
                l.find(" id_deal=" + id + " ") != std::string::npos)
                line = l;
        ASSERT_FALSE(line.empty()) << "no journal line of leg deal " << id;
        EXPECT_NE(line.find(" " + std::string(side) + " "), std::string::npos) << line;
        EXPECT_NE(line.find("продажа"), std::string::npos) << "the journal is UTF-8: " << line;
    }
}

}  // namespace
}  // namespace exchsimtest
