// The market's bots in one process over the exchange's real tables, on a
// clock the test moves: after 10,000 bot events the aggregated books of
// every depth, the traded contracts and the deals agree with the engine's
// books; one seed makes one market.
#include "sim/market_sim.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/exchange_data.h"
#include "market/row_image.h"
#include "model/decimal.h"
#include "model/exchange_model.h"
#include "sim/rng.h"
#include "sim/sim_clock.h"
#include "trade/tx_body.h"
#include "trade/tx_catalogue.h"

namespace exchsim {
namespace {

// Runs the exchange model and its trading bots in memory and compares the tables they publish with
// the engine's own books. Open loads the data, hooks a journal onto the row sink, then builds the
// model and the simulator on top, so it has to come before RunBots. RunBots drives the simulator
// by moving the shared clock `now`. The tests then read the published tables through TableView and
// the books through the model's Floor. The observer keeps a pointer to its Market, so an opened
// Market must stay where it is.
struct Market {
    ExchangeData data;
    std::unique_ptr<ExchangeModel> model;
    std::unique_ptr<MarketSim> sim;
    std::vector<std::string> journal;
    TxClock now;

    // The day at noon, warmed up, with bots at 200 events a second.
    void Open(uint64_t seed) {
        zvexch::ReplServerOptions o;
        o.address = "N1.exchsim";
        now.local = At({2026, 3, 19}, 12, 0);
        now.ms = CalendarMs(now.local);
        std::string error;
        // The 7 here is fixed, whatever seed Open was given; only SimOptions takes the caller's
        // seed. A failed ASSERT returns from Open alone, which is why the tests check
        // HasFatalFailure before they use the market.
        ASSERT_TRUE(LoadExchangeData(EXCHSIM_DATA, 7, o, {2026, 3, 19}, now.local, &data, &error))
            << error;
        // Set after the load but before the model and the warm-up, so the journal also holds the
        // rows that warm-up sends through this sink.
        data.gen->Sink().SetObserver([this](const std::string& stream,
                                            const zvexch::ReplTable& table, char op, int64_t id,
                                            int64_t rev, const RowImage* row) {
            // Row 12 at revision 34 of table deal in stream S gives "S.deal", the op character,
            // then "12/34". The raw row image follows when there is one, so a single differing
            // byte makes two journals unequal.
            std::string line =
                stream + "." + table.Name() + op + std::to_string(id) + "/" + std::to_string(rev);
            if (row) line.append(row->Image().begin(), row->Image().end());
            journal.push_back(line);
        });
        model = std::make_unique<ExchangeModel>(*data.server, data.gen->Sink(),
                                                ModelOptions{"FZ", "", "", ""});
        SimOptions s;
        s.seed = seed;
        // Thousandths of an event per second: 200000 / 1000 = 200.
        s.rate_milli = 200000;
        s.virtual_clock = true;
        sim = std::make_unique<MarketSim>(*model, *data.gen, s);
        ASSERT_TRUE(sim->WarmUp(now, "N1", &error)) << error;
        sim->Start(now);
    }
    // Moves the clock from one thing due to the next until `events` bot events.
    void RunBots(uint64_t events) {
        std::string error;
        // The target is compared with the simulator's running total, so a second call with the
        // same number does nothing.
        while (sim->BotEvents() < events) {
            now.ms = sim->NextDue();
            // Both halves of the clock must name the same moment, so the local time is derived
            // again from each new ms.
            now.local = TimeOfCalendarMs(now.ms);
            ASSERT_TRUE(sim->Run(now, 1, &error)) << error;
        }
    }
};

// Live rows of a table: (isin, dir) -> price -> volume.
using Aggr = std::map<std::pair<int64_t, int64_t>, std::map<int64_t, int64_t>>;

Aggr Levels(const zvexch::ReplServer& server, const std::string& stream) {
    const TableView v(server, stream, "orders_aggr");
    Aggr out;
    for (const zvexch::ReplRow* row : v.Rows()) {
        int64_t price = 0;
        const ZvBCDII d = v.Decimal(*row, "price");
        // Scale 5 turns the decimal into an integer, 1.25 into 125000, which gives exact map keys
        // in the unit of the engine's price times step.
        ZvBCDII2Int64(&price, &d, 5);
        auto& side = out[{v.Int(*row, "isin_id"), v.Int(*row, "dir")}];
        // Checked before the assignment, because the map would otherwise overwrite the first row
        // and hide the duplicate.
        EXPECT_EQ(side.count(price), 0u) << stream << " holds a level twice";
        side[price] = v.Int(*row, "volume");
    }
    return out;
}

// The best `depth` levels of each side: the highest bids, the lowest asks.
Aggr Best(const Aggr& all, size_t depth) {
    Aggr out;
    for (const auto& [key, levels] : all) {
        // Creates the side even if it has no levels, so the result keeps the same keys as its
        // input and the two can be compared whole.
        auto& side = out[key];
        // Prices ascend in the map, so bids (dir 1) are read from the back. With bids at 100, 101
        // and 102 and depth 2, it keeps 102 and 101.
        if (key.second == 1)
            for (auto it = levels.rbegin(); it != levels.rend() && side.size() < depth; ++it)
                side.insert(*it);
        else
            for (auto it = levels.begin(); it != levels.end() && side.size() < depth; ++it)
                side.insert(*it);
    }
    return out;
}

TEST(MarketSimTest, AfterTenThousandBotEventsTheAggregatedBooksAgree) {
    Market m;
    m.Open(7);
    if (::testing::Test::HasFatalFailure()) return;
    m.RunBots(10000);
    if (::testing::Test::HasFatalFailure()) return;
    const TradingFloor& floor = m.model->Floor();
    for (const char* market : {"FUT", "OPT"}) {
        SCOPED_TRACE(market);
        const std::string prefix = std::string("VALMO_") + market + "AGGR";
        const Aggr five = Levels(*m.data.server, prefix + "5_REPL");
        const Aggr twenty = Levels(*m.data.server, prefix + "20_REPL");
        const Aggr fifty = Levels(*m.data.server, prefix + "50_REPL");
        // The deepest book is the reference: cut to 5 or 20 levels, it must equal the shallower
        // streams in both prices and volumes.
        EXPECT_EQ(Best(five, 5), Best(fifty, 5));
        EXPECT_EQ(Best(twenty, 20), Best(fifty, 20));
        EXPECT_EQ(five, Best(five, 5));  // no stale level beyond the depth
        // And AGGR50 is the engine's book.
        Aggr engine;
        for (const auto& [isin, i] : floor.Listing().All()) {
            // Keeps options for "OPT" and the rest for "FUT". The name is qualified because plain
            // Market means the test's struct here.
            if ((i.market == exchsim::Market::kOptions) != (market[0] == 'O')) continue;
            // The side's numeric value becomes the dir key, so the enum must match the codes in
            // the table's dir column.
            for (const Side side : {kBuy, kSell})
                for (const LevelView& l : floor.Engine().Top(isin, side, 50))
                    engine[{isin, side}][l.price * i.step] = l.volume;
        }
        // Map equality tells an empty side from a missing one, so empty sides are dropped from
        // both maps before comparing. erase returns the next valid iterator.
        for (auto it = engine.begin(); it != engine.end();)
            it = it->second.empty() ? engine.erase(it) : std::next(it);
        Aggr shown = fifty;
        for (auto it = shown.begin(); it != shown.end();)
            it = it->second.empty() ? shown.erase(it) : std::next(it);
        EXPECT_EQ(shown, engine);
    }
    // The traded contracts show the books' best prices and volumes; every
    // deal lies inside its instrument's limits.
    const TableView common(*m.data.server, "VALMO_FUTCOMMON_REPL", "common");
    for (const zvexch::ReplRow* row : common.Rows()) {
        const int32_t isin = static_cast<int32_t>(common.Int(*row, "isin_id"));
        const FloorInstrument* i = floor.Listing().Find(isin);
        const Book* book = floor.Engine().BookOf(isin);
        if (i == nullptr || book == nullptr) continue;
        int64_t best = 0;
        const ZvBCDII buy = common.Decimal(*row, "best_buy");
        // With no bid in the book the expected best price is that of 0 ticks.
        EXPECT_EQ(dec::Cmp(buy, PriceOf(*i, book->Best(kBuy, &best) ? best : 0)), 0) << isin;
        EXPECT_EQ(common.Int(*row, "orders_sell_amount"), book->Volume(kSell)) << isin;
    }
    const TableView deals(*m.data.server, "VALMO_DEALS_REPL", "deal");
    // Makes sure the loop below has a real number of deals to check.
    EXPECT_GT(deals.Rows().size(), 1000u);
    for (const zvexch::ReplRow* row : deals.Rows()) {
        const FloorInstrument* i =
            floor.Listing().Find(static_cast<int32_t>(deals.Int(*row, "isin_id")));
        ASSERT_NE(i, nullptr);
        int64_t ticks = 0;
        ASSERT_TRUE(TicksOf(*i, deals.Decimal(*row, "price"), &ticks));
        // Limits are in ticks and inclusive, so a deal exactly at a limit passes.
        if (i->limited) {
            EXPECT_GE(ticks, i->limit_down);
            EXPECT_LE(ticks, i->limit_up);
        }
    }
    // The floor's record of resting orders and the engine's count must not drift apart.
    EXPECT_EQ(floor.Resting().size(), floor.Engine().Resting());
}

TEST(MarketSimTest, OneSeedMakesOneMarketAndAnotherSeedAnother) {
    Market a, b, c;
    a.Open(7);
    b.Open(7);
    c.Open(8);
    if (::testing::Test::HasFatalFailure()) return;
    for (Market* m : {&a, &b, &c}) m->RunBots(500);
    // Two empty journals would also be equal, so this gives the comparison below its meaning.
    EXPECT_GT(a.journal.size(), 1000u);
    // Compared as a bool, so a failure does not print both journals with their binary images.
    EXPECT_TRUE(a.journal == b.journal);
    EXPECT_FALSE(a.journal == c.journal);
}

TEST(MarketSimTest, TheBotsTakeAnOffSystemOrderAddressedToThemAfterTheirDelay) {
    Market m;
    m.Open(7);
    if (::testing::Test::HasFatalFailure()) return;
    const FloorInstrument& future = m.model->Floor().Listing().All().begin()->second;
    const TxRow* row = TxCatalogue::Find("FutAddOrder");
    CZvComposeBuffer body;
    TxCall call;
    std::string why;
    // Values go by position and must follow the row's format. "FZ00" and "001" come back joined as
    // the buyer's code, "2" as the deal's amount and "BT00" as the seller's firm.
    ASSERT_TRUE(ComposeBody(row->format,
                            {"FZ00", "7001", future.isin, "001", "1", "1", "2", "125000", "otc",
                             "BT00", "0", "0", "", "0", "0", "now"},
                            &body, &why))
        << why;
    // The composed bytes are parsed back, so the call carries fields that went through the body
    // encoding.
    ASSERT_TRUE(ParseBody(row->format, body.data, body.length, &call.fields, &why)) << why;
    call.row = row;
    call.login = "N1";
    call.now = m.now;
    const TxResult placed = m.model->Execute(call);
    ASSERT_EQ(placed.code, 0) << placed.reason;
    const int64_t order = placed.values.at(0).number;
    ASSERT_NE(m.model->Floor().Order(order), nullptr);
    // Just before the delay it waits; after it, it is taken whole.
    std::string error;
    TxClock before = m.now;
    // Both moments count from the unchanged m.now: at 1999 ms the order must still rest, and one
    // millisecond later it must be gone.
    before.ms += 1999;
    ASSERT_TRUE(m.sim->Run(before, 100000, &error)) << error;
    EXPECT_NE(m.model->Floor().Order(order), nullptr);
    TxClock after = m.now;
    after.ms += 2000;
    ASSERT_TRUE(m.sim->Run(after, 100000, &error)) << error;
    EXPECT_EQ(m.model->Floor().Order(order), nullptr);
    const TableView deals(*m.data.server, "VALMO_DEALS_REPL", "deal");
    // A missing order alone does not prove a trade; the deal that names it as the buy order does.
    const zvexch::ReplRow* deal = deals.First({{"id_ord_buy", std::to_string(order)}});
    ASSERT_NE(deal, nullptr);
    EXPECT_EQ(deals.Int(*deal, "nosystem"), 1);
    EXPECT_EQ(deals.Int(*deal, "amount"), 2);
    const TableView own(*m.data.server, "VALMO_FUTTRADE_REPL", "user_deal");
    // The user's own trade row is found by the deal's id, which ties the two streams together.
    const zvexch::ReplRow* mine = own.First({{"id_deal", deals.Text(*deal, "id_deal")}});
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(own.Text(*mine, "code_buy"), "FZ00001");
    EXPECT_EQ(own.Text(*mine, "code_sell"), "");
    EXPECT_EQ(own.Text(*mine, "code_vqn_sell"), "BT00");
    EXPECT_EQ(own.Int(*mine, "nosystem"), 1);
}

TEST(MarketSimTest, TheRandomStreamsRepeatAndStayApart) {
    // The same pair of arguments must repeat the sequence, while changing either one must give
    // another.
    Rng a(7, 1), b(7, 1), c(7, 2), d(8, 1);
    for (int i = 0; i < 100; ++i) {
        const uint64_t x = a.Next();
        EXPECT_EQ(x, b.Next());
        EXPECT_NE(x, c.Next());
        EXPECT_NE(x, d.Next());
    }
    // Draws within their bounds, every value of a small range reached.
    std::vector<int> seen(7);
    for (int i = 0; i < 7000; ++i) {
        const int64_t v = a.Between(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        // The bounds asserted above keep the index within 0 to 6.
        ++seen[static_cast<size_t>(v + 3)];
        const double u = a.Uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    // 7000 draws over 7 values average 1000 each with a deviation near 29, so 800 leaves a wide
    // margin.
    for (const int n : seen) EXPECT_GT(n, 800);
    double sum = 0, squares = 0;
    for (int i = 0; i < 20000; ++i) {
        const double x = a.Normal();
        sum += x;
        squares += x * x;
    }
    // The mean of 20000 standard normal draws deviates by about 0.007 and the mean of their
    // squares by about 0.01, so 0.05 is generous for both.
    EXPECT_NEAR(sum / 20000, 0.0, 0.05);
    EXPECT_NEAR(squares / 20000, 1.0, 0.05);
}

}  // namespace
}  // namespace exchsim
