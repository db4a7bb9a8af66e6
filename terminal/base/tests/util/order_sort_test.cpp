// The order lists' sort orders, over short codes from a stand-in for the
// instruments store.
#include "base/order_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "base/app_globals.h"
#include "base/instrument_codes.h"

namespace {

// Checks the order lists' comparison functions pair by pair, the choice of function from a combo
// entry, and the sorting of a large list. Codes acts as the global instruments store: the fixture
// registers it and the firm code before each test and clears both afterwards, so a comparison
// reaches them through globals and not through its arguments. Order builds the sort keys of one
// order, and the tests pass two such views to a predicate. An id that Codes doesn't know gives an
// empty code, which sorts before the known ones.
class Codes : public IInstrumentShortCodes {
  public:
    std::string ShortCode(int32_t isin_id) const override {
        ++calls;
        const auto it = codes.find(isin_id);
        return it == codes.end() ? std::string() : it->second;
    }
    // Ids 1 and 2 differ only in case and so must tie. Ignoring case, the codes run ED-6.25, RIH5,
    // SiM5, which is not the order of the ids.
    std::map<int32_t, std::string> codes = {{1, "RIH5"}, {2, "rih5"}, {3, "SiM5"}, {4, "ED-6.25"}};
    mutable int calls = 0;
};

const double kNaN = std::nan("");

class OrderSortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The store is registered by the address of a fixture member, so TearDown has to clear it
        // before codes_ is destroyed.
        SetInstrumentShortCodes(&codes_);
        g_szFirmCode.Set("FZ00");
    }
    void TearDown() override {
        SetInstrumentShortCodes(nullptr);
        g_szFirmCode.Set("");
    }
    Codes codes_;
};

OrderSortView Order(std::string_view client, int32_t isin, double price, int64_t id,
                    double swap = 0.0) {
    OrderSortView o;
    o.client_code = client;
    // The firm is the first four bytes of the client code: FZ00001 gives FZ00, and 001 is left as
    // the client's own part.
    o.firm = client.substr(0, 4);
    o.isin_id = isin;
    o.price = price;
    o.swap_price = swap;
    o.id_ord = id;
    return o;
}

// Each row: which predicate, a, b, and whether a comes before b and b
// before a.
TEST_F(OrderSortTest, KeysFollowEachOtherAsTheListsSay) {
    struct Case {
        const char* what;
        OrderLess less;
        OrderSortView a, b;
        bool ab, ba;
    };
    // Some rows traced: in the first, instrument and price tie, so id 7 goes before 9. In the
    // first multi-leg row the swap prices 20 and 10 decide against the prices 1 and 2, so b goes
    // first. ZZZZ001 goes before AAAA002 because 001 and 002 are compared and the firm is not.
    // Price 5 goes before NaN although its id 9 is the higher one.
    const Case cases[] = {
        {"same instrument and price: by id", CompareOrdersByIsin, Order("FZ00001", 1, 10, 7),
         Order("FZ00002", 1, 10, 9), true, false},
        {"codes ignore case", CompareOrdersByIsin, Order("FZ00001", 2, 10, 1),
         Order("FZ00001", 1, 11, 2), true, false},
        {"instrument before price", CompareOrdersByIsin, Order("FZ00001", 1, 99, 1),
         Order("FZ00001", 3, 1, 2), true, false},
        {"unknown instrument first", CompareOrdersByIsin, Order("FZ00001", 77, 10, 5),
         Order("FZ00001", 4, 10, 1), true, false},
        {"client before instrument", CompareOrdersByCode, Order("FZ00001", 3, 10, 5),
         Order("FZ00002", 1, 10, 1), true, false},
        {"client compares 3 bytes after the firm", CompareOrdersByCode, Order("ZZZZ001", 1, 10, 5),
         Order("AAAA002", 1, 10, 1), true, false},
        {"equal orders: neither", CompareOrdersByCode, Order("FZ00001", 1, 10, 5),
         Order("FZ00001", 2, 10, 5), false, false},
        {"multi-leg: swap price, not price", CompareMultilegOrdersByIsin,
         Order("FZ00001", 1, 1, 5, 20), Order("FZ00001", 1, 2, 6, 10), false, true},
        {"multi-leg by code", CompareMultilegOrdersByCode, Order("FZ00001", 1, 1, 5, 20),
         Order("FZ00001", 1, 2, 6, 10), false, true},
        {"NaN after a number", CompareOrdersByIsin, Order("FZ00001", 1, 5, 9),
         Order("FZ00001", 1, kNaN, 1), true, false},
        {"NaN level with NaN: by id", CompareOrdersByIsin, Order("FZ00001", 1, kNaN, 1),
         Order("FZ00001", 1, kNaN, 2), true, false},
        {"other firm before own", CompareNegotiatedOrdersByCode, Order("FZ00999", 1, 10, 1),
         Order("AB01001", 4, 99, 9), false, true},
        {"two other firms: clients ignored", CompareNegotiatedOrdersByCode,
         Order("AB01999", 1, 10, 1), Order("CD02001", 3, 10, 2), true, false},
        {"own firm: by client", CompareNegotiatedOrdersByCode, Order("FZ00002", 1, 10, 1),
         Order("FZ00001", 3, 10, 2), false, true},
        {"by instrument: firm after price", CompareNegotiatedOrdersByIsin,
         Order("FZ00001", 1, 10, 1), Order("AB01001", 1, 10, 2), false, true},
        {"by instrument: no order id key", CompareNegotiatedOrdersByIsin,
         Order("AB01001", 1, 10, 1), Order("CD02001", 1, 10, 2), false, false},
        {"by instrument: own clients", CompareNegotiatedOrdersByIsin, Order("FZ00001", 1, 10, 9),
         Order("FZ00002", 1, 10, 1), true, false},
        {"multi-leg off-system: swap price", CompareNegotiatedMultilegOrdersByIsin,
         Order("FZ00001", 1, 1, 1, 30), Order("FZ00001", 1, 2, 2, 20), false, true},
        {"multi-leg off-system by code", CompareNegotiatedMultilegOrdersByCode,
         Order("FZ00001", 1, 1, 1), Order("AB01001", 1, 1, 2), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.less(c.a, c.b), c.ab) << c.what;
        // The swapped call tells a tie, false both ways, from a real order, and would show a pair
        // in which each claims to come first.
        EXPECT_EQ(c.less(c.b, c.a), c.ba) << c.what;
    }
}

TEST_F(OrderSortTest, ComboEntriesChooseThePairs) {
    EXPECT_EQ(OrderSortForCombo(OrderList::kOwn, 1), &CompareOrdersByIsin);
    // Entry 1 sorts by instrument; the others tried here, -1 among them, fall back to sorting by
    // client code.
    for (int entry : {0, 2, -1}) {
        EXPECT_EQ(OrderSortForCombo(OrderList::kOwn, entry), &CompareOrdersByCode);
        EXPECT_EQ(OrderSortForCombo(OrderList::kNegotiatedMultileg, entry),
                  &CompareNegotiatedMultilegOrdersByCode);
    }
    EXPECT_EQ(OrderSortForCombo(OrderList::kMultileg, 1), &CompareMultilegOrdersByIsin);
    EXPECT_EQ(OrderSortForCombo(OrderList::kNegotiated, 1), &CompareNegotiatedOrdersByIsin);
}

TEST_F(OrderSortTest, EachComparisonLooksEveryInstrumentUpOnce) {
    codes_.calls = 0;
    CompareOrdersByIsin(Order("FZ00001", 1, 10, 1), Order("FZ00001", 3, 10, 2));
    EXPECT_EQ(codes_.calls, 2);
    // Without a store the comparison must still answer; price and id are equal here, so nothing
    // puts the first order ahead.
    SetInstrumentShortCodes(nullptr);
    EXPECT_FALSE(CompareOrdersByIsin(Order("FZ00001", 3, 10, 2), Order("FZ00001", 1, 10, 2)));
}

// 10,000 orders with NaN prices among them sort into a valid order under
// every predicate: no pair of the result is out of order.
TEST_F(OrderSortTest, OrdersWithNaNPricesSortValidly) {
    // The fixed seed gives the same sequence of numbers in each run, so a failure can be repeated.
    std::mt19937 rng(79);
    const char* clients[] = {"FZ00001", "FZ00002", "AB01001", "AB01002", "CD02003"};
    std::vector<OrderSortView> orders;
    for (int i = 0; i < 10000; ++i) {
        const int r = static_cast<int>(rng() % 100);
        // r from 0 to 19 gives a NaN price and, on the next line, r from 81 to 99 a NaN swap
        // price: about a fifth each, and no order has both.
        const double price = r < 20 ? kNaN : static_cast<double>(rng() % 50);
        const double swap = r > 80 ? kNaN : static_cast<double>(rng() % 50);
        // Instrument ids 0 and 5 are unknown to Codes and tie on an empty code; 10,000 orders over
        // 5,000 possible order ids bring in repeated ids.
        orders.push_back(Order(clients[rng() % 5], static_cast<int32_t>(rng() % 6), price,
                               static_cast<int64_t>(rng() % 5000), swap));
    }
    const OrderLess all[] = {CompareOrdersByCode,
                             CompareOrdersByIsin,
                             CompareMultilegOrdersByCode,
                             CompareMultilegOrdersByIsin,
                             CompareNegotiatedOrdersByCode,
                             CompareNegotiatedOrdersByIsin,
                             CompareNegotiatedMultilegOrdersByCode,
                             CompareNegotiatedMultilegOrdersByIsin};
    for (size_t k = 0; k < std::size(all); ++k) {
        const OrderLess less = all[k];
        std::vector<OrderSortView> sorted = orders;
        std::sort(sorted.begin(), sorted.end(), less);
        // Neighbours alone don't prove the order. With a plain < NaN ties with each number, so 1,
        // NaN, 0 would pass here although 0 belongs before 1; the pairs drawn below catch that.
        for (size_t i = 1; i < sorted.size(); ++i)
            ASSERT_FALSE(less(sorted[i], sorted[i - 1])) << "predicate " << k << " at " << i;
        // Every pair among 600 positions drawn across the whole result.
        std::vector<size_t> at;
        // 600 positions give 179,700 pairs, where the whole list has almost 50 million.
        for (int n = 0; n < 600; ++n) at.push_back(rng() % sorted.size());
        // With the positions in rising order, the order at j must not come before the one at i. A
        // position drawn twice compares an order with itself, which must also answer false.
        std::sort(at.begin(), at.end());
        for (size_t i = 0; i < at.size(); ++i)
            for (size_t j = i + 1; j < at.size(); ++j)
                ASSERT_FALSE(less(sorted[at[j]], sorted[at[i]]))
                    << "predicate " << k << ": " << at[i] << " and " << at[j];
    }
}

}  // namespace
