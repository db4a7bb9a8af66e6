// The matching engine by itself: each case rests some orders, sends one
// more, and reads the trades, what is left of it and the book after.
#include "engine/matching_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace exchsim {
namespace {

// Instrument ids shared by all the tests; kFirst and kSecond are the legs of kSpread.
constexpr int32_t kPlain = 1, kLimited = 2, kSpread = 3, kFirst = 4, kSecond = 5;

// A new engine with empty books for each use. Only kLimited has price limits, 90 to 110, and only
// kSpread has legs; the others are plain.
MatchingEngine Engine() {
    MatchingEngine e;
    e.AddInstrument({kPlain});
    e.AddInstrument({kLimited, true, 90, 110});
    e.AddInstrument({kSpread, false, 0, 0, true, kFirst, kSecond});
    e.AddInstrument({kFirst});
    e.AddInstrument({kSecond});
    return e;
}

// Sets the common fields and leaves the rest at their defaults. Tests that need `first` or
// `check_limits` set them on the returned order before submitting it.
EngineOrder Order(int64_t id, Side side, int64_t price, int32_t amount,
                  OrderKind kind = OrderKind::kRest, int32_t isin = kPlain) {
    EngineOrder o;
    o.id = id;
    o.isin_id = isin;
    o.side = side;
    o.price = price;
    o.amount = amount;
    o.kind = kind;
    return o;
}

// Starts from a plain order on kPlain, then marks it off-system and names the firm that sends it
// and the firm it is meant for.
EngineOrder OffSystem(int64_t id, Side side, int64_t price, int32_t amount, std::string firm,
                      std::string to) {
    EngineOrder o = Order(id, side, price, amount);
    o.off_system = true;
    o.firm = std::move(firm);
    o.to_firm = std::move(to);
    return o;
}

using Levels = std::vector<std::pair<int64_t, int64_t>>;  // price, volume, best first

// Folds the book to price and volume, so orders at one price appear as a single pair. It asks for
// 50 levels, far more than a test here builds; a deeper book would be cut off without notice.
Levels LevelsOf(const MatchingEngine& e, int32_t isin, Side side) {
    Levels out;
    for (const LevelView& l : e.Top(isin, side, 50)) out.emplace_back(l.price, l.volume);
    return out;
}

// One expected trade: the resting order's id, the price and amount, and what is left of the
// resting order afterwards.
struct Made {
    int64_t maker, price;
    int32_t amount, maker_rest;
};

// `rest` is the untraded part of the incoming order wherever it ends up: in the book when
// `rested`, cancelled when `killed`. A fully filled order has 0 and neither flag.
struct Case {
    const char* name;
    std::vector<EngineOrder> resting;
    EngineOrder incoming;
    std::vector<Made> trades;
    int32_t rest;
    bool rested, killed;
    Levels bids, asks;  // of the incoming order's instrument, after
};

TEST(MatchingEngineTest, OrdersTradeAtRestingPricesInPriceThenTimeOrder) {
    // In the first case a buy of 10 at 101 takes 3 from order 2 and 4 from order 3, both at 100,
    // then the last 3 from order 1 at 101, leaving 2 of its 5. In the last fill-or-kill case the
    // book holds 8, but only 3 are priced at 101 or better, so a buy of 5 is killed whole and both
    // levels stay untouched.
    const Case cases[] = {
        {"best price first, then first come at a price",
         {Order(1, kSell, 101, 5), Order(2, kSell, 100, 3), Order(3, kSell, 100, 4)},
         Order(9, kBuy, 101, 10),
         {{2, 100, 3, 0}, {3, 100, 4, 0}, {1, 101, 3, 2}},
         0,
         false,
         false,
         {},
         {{101, 2}}},
        {"a sell takes the highest bids first",
         {Order(1, kBuy, 100, 2), Order(2, kBuy, 101, 2)},
         Order(9, kSell, 100, 3),
         {{2, 101, 2, 0}, {1, 100, 1, 1}},
         0,
         false,
         false,
         {{100, 1}},
         {}},
        {"a partly filled order rests its rest",
         {Order(1, kSell, 100, 3)},
         Order(9, kBuy, 100, 5),
         {{1, 100, 3, 0}},
         2,
         true,
         false,
         {{100, 2}},
         {}},
        {"prices that do not cross rest side by side",
         {Order(1, kBuy, 99, 1), Order(2, kSell, 101, 1)},
         Order(9, kBuy, 100, 4),
         {},
         4,
         true,
         false,
         {{100, 4}, {99, 1}},
         {{101, 1}}},
        {"a counter order cancels its rest",
         {Order(1, kSell, 100, 3)},
         Order(9, kBuy, 101, 5, OrderKind::kCounter),
         {{1, 100, 3, 0}},
         2,
         false,
         true,
         {},
         {}},
        {"fill or kill fills whole over two levels",
         {Order(1, kSell, 100, 3), Order(2, kSell, 101, 3)},
         Order(9, kBuy, 101, 5, OrderKind::kFillOrKill),
         {{1, 100, 3, 0}, {2, 101, 2, 1}},
         0,
         false,
         false,
         {},
         {{101, 1}}},
        {"fill or kill short of volume trades nothing",
         {Order(1, kSell, 100, 3)},
         Order(9, kBuy, 100, 5, OrderKind::kFillOrKill),
         {},
         5,
         false,
         true,
         {},
         {{100, 3}}},
        {"fill or kill counts only the volume its price reaches",
         {Order(1, kSell, 100, 3), Order(2, kSell, 102, 5)},
         Order(9, kBuy, 101, 5, OrderKind::kFillOrKill),
         {},
         5,
         false,
         true,
         {},
         {{100, 3}, {102, 5}}},
        {"within the limits",
         {Order(1, kSell, 110, 1, OrderKind::kRest, kLimited)},
         Order(9, kBuy, 110, 1, OrderKind::kRest, kLimited),
         {{1, 110, 1, 0}},
         0,
         false,
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchingEngine e = Engine();
        // The resting orders of a case must not cross one another. Stopping here if one does not
        // rest keeps the checks below from judging a different book.
        for (const EngineOrder& o : c.resting) ASSERT_TRUE(e.Submit(o).rested);
        const Outcome out = e.Submit(c.incoming);
        EXPECT_EQ(out.code, EngineCode::kOk);
        // Has to be an ASSERT: the loop indexes both lists by the expected length.
        ASSERT_EQ(out.trades.size(), c.trades.size());
        for (size_t k = 0; k < c.trades.size(); ++k) {
            const Trade& t = out.trades[k];
            EXPECT_EQ(t.maker, c.trades[k].maker) << k;
            EXPECT_EQ(t.taker, c.incoming.id);
            EXPECT_EQ(t.taker_side, c.incoming.side);
            EXPECT_EQ(t.price, c.trades[k].price) << k;
            EXPECT_EQ(t.amount, c.trades[k].amount) << k;
            EXPECT_EQ(t.maker_rest, c.trades[k].maker_rest) << k;
            EXPECT_FALSE(t.off_system);
        }
        EXPECT_EQ(out.rest, c.rest);
        EXPECT_EQ(out.rested, c.rested);
        EXPECT_EQ(out.killed, c.killed);
        // Rest() speaks of the book, out.rest of the outcome. The counter order that is cancelled
        // with 2 left has out.rest 2 but Rest() 0.
        EXPECT_EQ(e.Rest(c.incoming.id), c.rested ? c.rest : 0);
        EXPECT_EQ(LevelsOf(e, c.incoming.isin_id, kBuy), c.bids);
        EXPECT_EQ(LevelsOf(e, c.incoming.isin_id, kSell), c.asks);
        const Book* book = e.BookOf(c.incoming.isin_id);
        int64_t volume = 0;
        for (const auto& level : c.asks) volume += level.second;
        // The book's own total for the sell side must agree with the sum of its levels, for
        // example 3 + 5 = 8 where a fill-or-kill left both levels alone.
        EXPECT_EQ(book->Volume(kSell), volume);
    }
}

// 111 and 89 lie one step outside 90 to 110, one at each end. Each refusal has its own code.
TEST(MatchingEngineTest, LimitsRefuseOutsidePricesUnlessAskedNotTo) {
    MatchingEngine e = Engine();
    EXPECT_EQ(e.Submit(Order(1, kBuy, 111, 1, OrderKind::kRest, kLimited)).code,
              EngineCode::kOutsideLimits);
    EXPECT_EQ(e.Submit(Order(2, kSell, 89, 1, OrderKind::kRest, kLimited)).code,
              EngineCode::kOutsideLimits);
    EXPECT_TRUE(LevelsOf(e, kLimited, kBuy).empty());
    // The same price and side that were refused above now rest, which pins the difference on
    // `check_limits` alone.
    EngineOrder unchecked = Order(3, kBuy, 111, 1, OrderKind::kRest, kLimited);
    unchecked.check_limits = false;
    EXPECT_TRUE(e.Submit(unchecked).rested);
    EXPECT_EQ(e.Submit(Order(4, kBuy, 100, 1, OrderKind::kRest, 99)).code,
              EngineCode::kUnknownInstrument);
    // Order 3 is resting in kLimited and this one is for kPlain, so ids must be unique over the
    // whole engine, not within one instrument.
    EXPECT_EQ(e.Submit(Order(3, kBuy, 100, 1)).code, EngineCode::kDuplicateId);
    EXPECT_EQ(e.Submit(Order(5, kBuy, 100, 0)).code, EngineCode::kBadOrder);
}

// The maker asks 15 with its first leg at 1000, so the second leg is priced 1000 + 15 = 1015. The
// taker bids 20 with 990, but neither figure enters the trade: both spread and first-leg price
// come from the resting order.
TEST(MatchingEngineTest, ASpreadTradesAtTheRestingSpreadWithItsLegsPrices) {
    MatchingEngine e = Engine();
    EngineOrder maker = Order(1, kSell, 15, 2, OrderKind::kRest, kSpread);
    maker.first = 1000;
    ASSERT_TRUE(e.Submit(maker).rested);
    EngineOrder taker = Order(2, kBuy, 20, 3, OrderKind::kRest, kSpread);
    taker.first = 990;
    const Outcome out = e.Submit(taker);
    ASSERT_EQ(out.trades.size(), 1u);
    const Trade& t = out.trades[0];
    EXPECT_TRUE(t.spread);
    EXPECT_EQ(t.price, 15);
    EXPECT_EQ(t.amount, 2);
    EXPECT_EQ(t.legs[0].isin_id, kFirst);
    EXPECT_EQ(t.legs[0].price, 1000);
    EXPECT_EQ(t.legs[1].isin_id, kSecond);
    EXPECT_EQ(t.legs[1].price, 1015);
    // The rest waits in the spread's book, at its spread; the legs' books
    // hold nothing.
    EXPECT_EQ(LevelsOf(e, kSpread, kBuy), (Levels{{20, 1}}));
    EXPECT_TRUE(LevelsOf(e, kFirst, kBuy).empty());
    // A spread's price may be below zero.
    EXPECT_TRUE(e.Submit(Order(3, kBuy, -5, 1, OrderKind::kRest, kSpread)).rested);
    // Levels are ordered by signed price, so the bid at -5 comes after the one at 20.
    EXPECT_EQ(LevelsOf(e, kSpread, kBuy), (Levels{{20, 1}, {-5, 1}}));
}

// Two off-system orders pair when instrument, price and amount agree, the sides are opposite and
// each names the other's firm. Anything short of that leaves both waiting.
TEST(MatchingEngineTest, OffSystemOrdersPairOnlyWithTheirAddresseesExactCounterpart) {
    MatchingEngine e = Engine();
    ASSERT_TRUE(e.Submit(OffSystem(1, kBuy, 100, 5, "FZ00", "FZ01")).rested);
    // Never in the book, and a plain order does not meet it.
    EXPECT_TRUE(LevelsOf(e, kPlain, kBuy).empty());
    // Sent as a counter order so that its unfilled amount is cancelled and doesn't stay in the
    // plain book.
    EXPECT_TRUE(e.Submit(Order(2, kSell, 100, 5, OrderKind::kCounter)).trades.empty());
    // Counterparts that differ in something wait too.
    const EngineOrder others[] = {
        OffSystem(3, kSell, 100, 4, "FZ01", "FZ00"),  // amount
        OffSystem(4, kSell, 101, 5, "FZ01", "FZ00"),  // price
        OffSystem(5, kSell, 100, 5, "FZ02", "FZ00"),  // another firm
        OffSystem(6, kSell, 100, 5, "FZ01", "FZ02"),  // addressed elsewhere
        OffSystem(7, kBuy, 100, 5, "FZ01", "FZ00"),   // the same side
    };
    // Each of these departs from order 1's counterpart in a single respect, and none of them
    // matches another in the list, so all five must still be waiting afterwards.
    for (const EngineOrder& o : others) {
        const Outcome out = e.Submit(o);
        EXPECT_TRUE(out.trades.empty()) << o.id;
        EXPECT_TRUE(out.rested) << o.id;
    }
    // The exact counterpart. It must find order 1 with five near misses waiting alongside, and use
    // it up whole.
    const Outcome paired = e.Submit(OffSystem(8, kSell, 100, 5, "FZ01", "FZ00"));
    ASSERT_EQ(paired.trades.size(), 1u);
    EXPECT_EQ(paired.trades[0].maker, 1);
    EXPECT_EQ(paired.trades[0].amount, 5);
    EXPECT_TRUE(paired.trades[0].off_system);
    EXPECT_FALSE(paired.rested);
    EXPECT_EQ(e.Rest(1), 0);
    // Cancelled, an order pairs no more.
    ASSERT_TRUE(e.Cancel(3));
    // Order 9 is the exact counterpart of order 3, a buy of 4 at 100 between the same two firms,
    // so had order 3 still been waiting the two would have traded and this would not rest.
    EXPECT_TRUE(e.Submit(OffSystem(9, kBuy, 100, 4, "FZ00", "FZ01")).rested);
}

// Two orders share the level at 100; after the first is cancelled the level must keep only the
// second, in volume, in order count and in matching.
TEST(MatchingEngineTest, ACancelTakesTheRestOutOfItsLevel) {
    MatchingEngine e = Engine();
    ASSERT_TRUE(e.Submit(Order(1, kSell, 100, 3)).rested);
    ASSERT_TRUE(e.Submit(Order(2, kSell, 100, 4)).rested);
    RestingOrder gone;
    // The removed order is copied out through the second argument, which may be left out. A second
    // cancel of the same id returns false.
    ASSERT_TRUE(e.Cancel(1, &gone));
    EXPECT_EQ(gone.rest, 3);
    EXPECT_FALSE(e.Cancel(1));
    EXPECT_EQ(LevelsOf(e, kPlain, kSell), (Levels{{100, 4}}));
    EXPECT_EQ(e.BookOf(kPlain)->Orders(kSell), 1);
    // The next buy meets the order that stayed.
    const Outcome out = e.Submit(Order(3, kBuy, 100, 1));
    ASSERT_EQ(out.trades.size(), 1u);
    EXPECT_EQ(out.trades[0].maker, 2);
    // The buy of 1 is filled whole and order 2 keeps 3 of its 4, so a single order is left in the
    // engine.
    EXPECT_EQ(e.Resting(), 1u);
}

}  // namespace
}  // namespace exchsim
