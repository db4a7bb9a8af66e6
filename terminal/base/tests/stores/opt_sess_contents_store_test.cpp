// The options store of the day, handed rows made by the record library over
// an instruments store that holds the underlying futures: series numbers
// and texts, the strike cache's choice, deletions and life-number changes
// that keep the options, the expiration rules, prices and orders.
#include "base/stores/opt_sess_contents_store.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ext/stream_locker.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using Store = CZvOptSessContentsDataStream;
using Futures = ext::CZvFutSessContentsDataStream;
using FutRow = ext::schemes::fut_sess_contents::fut_sess_contents;
namespace t = ext::schemes::opt_sess_contents;
using exttest::RowMaker;

// The time of day is fixed at 18:45, so two options given the same date have equal expirations and
// can share a series. The casts are needed because braces refuse to narrow the int parameters to
// the fields of ZvTIME.
constexpr ZvTIME At(int year, int month, int day) {
    return ZvTIME{static_cast<uint16_t>(year),
                  static_cast<uint8_t>(month),
                  static_cast<uint8_t>(day),
                  18,
                  45,
                  0,
                  0,
                  0};
}

// The fields from strike on have defaults, so a test names values only as far as it needs them. A
// nonzero replAct makes the row a deletion.
struct Option {
    int64_t replID;
    int32_t isin_id;
    int32_t fut_isin_id;
    double strike = 0;
    uint32_t signs = 0;
    int8_t europe = 0;
    std::string code_vcb = "RI";
    ZvTIME expiration = At(2013, 6, 21);
    int64_t replAct = 0;
};

// Each test gets its own options store over its own instruments store. Futures rows go to the one
// and all other rows to the other, and the options store looks to the futures for the code and
// price of the underlying.
class OptionsStoreTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        // The instruments store has to exist first, since the options store takes it in its
        // constructor.
        m_futures = MakeStore<Futures>();
        m_store = ext::ref_ptr<Store>(new Store(nullptr, m_futures));
        m_store->Create();
        ASSERT_EQ(m_store->GetState(), ext::CZvDataStreamBase::kCreated);
    }
    void TearDown() override {
        // Released in the reverse order of creation: the options store goes before the instruments
        // store it was given, and both go before the base fixture is torn down.
        m_store.reset();
        m_futures.reset();
        ExtTest::TearDown();
    }

    // The isin_id doubles as replID, so a second call with the same id updates the same futures.
    // The price goes to old_kotir, the value that the strike choice is measured against.
    void PutFutures(int32_t isin_id, double price, const std::string& code) {
        RowMaker<FutRow> row(CreateFutSessContentsScheme);
        row.Repl(isin_id, ++m_revision)
            .Set(FutRow::isin_id, isin_id)
            .Set(FutRow::short_isin, code)
            .Set(FutRow::old_kotir, price);
        Feed(m_futures, row);
    }
    // Files one option. The revision comes from the counter shared with PutFutures, so a later
    // call has a higher revision, and the codes are built from the id: option 101 becomes "O101"
    // and "OPT101".
    void Put(const Option& o) {
        RowMaker<t::opt_sess_contents> row(CreateOptSessContentsScheme);
        using O = t::opt_sess_contents;
        row.Repl(o.replID, ++m_revision, o.replAct)
            .Set(O::isin_id, o.isin_id)
            .Set(O::fut_isin_id, o.fut_isin_id)
            .Set(O::strike, o.strike)
            .Set(O::signs, o.signs)
            .Set(O::europe, o.europe)
            .Set(O::code_vcb, o.code_vcb)
            .Set(O::short_isin, "O" + std::to_string(o.isin_id))
            .Set(O::isin, "OPT" + std::to_string(o.isin_id))
            .Set(O::d_exec_end, o.expiration);
        Feed(m_store, row);
    }
    // The revision is passed in rather than counted, because the tests compare it with the bound
    // given to ClearDeleted. A fut_isin_id of 0 makes a rule for the contract code, any other
    // value in these tests a price entry for that futures.
    void PutRule(int64_t id, int64_t revision, const std::string& broker, int32_t fut_isin_id,
                 const std::string& code_vcb, int64_t action = 0) {
        RowMaker<t::opt_exprule> row(CreateOptSessContentsScheme);
        row.Repl(id, revision, action)
            .Set(t::opt_exprule::broker_code, broker)
            .Set(t::opt_exprule::fut_isin_id, fut_isin_id)
            .Set(t::opt_exprule::code_vcb, code_vcb);
        Feed(m_store, row);
    }
    void PutExpOrder(int64_t id, int64_t revision, const std::string& client, int32_t isin_id,
                     int64_t action = 0) {
        RowMaker<t::opt_exp_orders> row(CreateOptSessContentsScheme);
        row.Repl(id, revision, action)
            .Set(t::opt_exp_orders::client_code, client)
            .Set(t::opt_exp_orders::isin_id, isin_id);
        Feed(m_store, row);
    }
    void PutContract(int64_t id, int64_t revision, const std::string& code) {
        RowMaker<t::opt_vcb> row(CreateOptSessContentsScheme);
        row.Repl(id, revision).Set(t::opt_vcb::code_vcb, code);
        Feed(m_store, row);
    }
    // Gives the number and the text together, so that one comparison of two options checks both.
    // The series fields are read while the reader holds the store.
    std::pair<int32_t, std::string> SeriesOf(int32_t isin_id) {
        const auto record = m_store->GetRecord(isin_id);
        ext::CZvDSLockReader<Store> reader(m_store);
        return {record->seriesNumber, record->seriesText};
    }
    // (number, contract code) of each series, in the list's order.
    std::vector<std::pair<int32_t, std::string>> SeriesList() {
        ext::CZvDSLockReader<Store> reader(m_store);
        std::vector<std::pair<int32_t, std::string>> list;
        for (const auto& s : reader->Series()) list.emplace_back(s.number, s.code_vcb);
        return list;
    }

    ext::ref_ptr<Futures> m_futures;
    ext::ref_ptr<Store> m_store;
    // Raised before use, so the first row has revision 1. Futures and options share it, which
    // leaves gaps within a table: after two futures the first option has revision 3.
    int64_t m_revision = 0;
};

TEST_F(OptionsStoreTest, SeriesAreNumberedInOrderOfAppearanceAndSortedForDisplay) {
    PutFutures(10, 100, "SiM3");
    PutFutures(20, 100, "BRM3");
    Put({1, 101, 10, 90, 0x2, 0, "SI"});
    Put({2, 102, 10, 95, 0x2, 1, "SI"});                   // same series: europe is not its key
    Put({3, 103, 10, 95, 0x0, 1, "SI"});                   // bit 0x2 differs: a new series
    Put({4, 104, 20, 50, 0x2, 0, "BR"});                   // sorts first, keeps number 3
    Put({5, 105, 10, 95, 0x2, 0, "SI", At(2013, 3, 15)});  // earlier expiration

    const auto first = SeriesOf(101);
    EXPECT_EQ(first.first, 1);
    EXPECT_EQ(SeriesOf(102), first);
    // The exact wording of the text is left open: it has to be non-empty, hold the short code of
    // the futures and differ between series 1 and 2.
    EXPECT_FALSE(first.second.empty());
    EXPECT_NE(first.second.find("SiM3"), std::string::npos);
    EXPECT_EQ(SeriesOf(103).first, 2);
    EXPECT_NE(SeriesOf(103).second, first.second);
    EXPECT_EQ(SeriesOf(104).first, 3);
    // Numbers follow arrival, but the list goes by contract code and then expiration. Series 3
    // leads because "BR" sorts before "SI", and series 4 comes next because March is earlier than
    // June.
    EXPECT_EQ(SeriesOf(105).first, 4);
    // Stable: series 1 and 2 share code and expiration and keep their order.
    EXPECT_EQ(SeriesList(), (std::vector<std::pair<int32_t, std::string>>{
                                {3, "BR"}, {4, "SI"}, {1, "SI"}, {2, "SI"}}));

    // An update of a known option keeps the series; its record is the new one.
    Put({1, 101, 10, 91, 0x2, 0, "SI"});
    // The strike went from 90 to 91. It is no part of the series key, so the option stays in
    // series 1 and the list still has four entries.
    EXPECT_EQ(SeriesOf(101), first);
    EXPECT_EQ(SeriesList().size(), 4u);
}

// No futures with id 77 was fed. The series is made and numbered all the same, and only its
// futures code is left empty.
TEST_F(OptionsStoreTest, AnOptionOfAnUnknownFuturesMakesASeriesWithAnEmptyCode) {
    Put({1, 101, 77, 90});
    EXPECT_EQ(SeriesOf(101).first, 1);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(reader->Series().at(0).futCode, "");
}

// Builds a store of its own, since the fixture's has an instruments store, and feeds it directly
// because Put writes to the fixture's. A seriesNumber of 0 means no series, as real numbers start
// at 1.
TEST_F(OptionsStoreTest, WithoutTheInstrumentsStoreNoSeriesIsMade) {
    ext::ref_ptr<Store> store(new Store(nullptr, {}));
    store->Create();
    RowMaker<t::opt_sess_contents> row(CreateOptSessContentsScheme);
    row.Repl(1, 1).Set(t::opt_sess_contents::isin_id, 5).Set(t::opt_sess_contents::strike, 9.0);
    Feed(store, row);
    EXPECT_EQ(store->GetRecord(5)->seriesNumber, 0);
    EXPECT_EQ(store->GetRecord(5)->GetSeriesStrike(), 0);
}

TEST_F(OptionsStoreTest, TheCachedStrikeIsTheNearestTheLowerOnATie) {
    struct Case {
        const char* name;
        double price;
        std::vector<double> strikes;
        double expected;
    };
    // In the first case 95 and 105 both lie 5 away from 100, and the lower is chosen. The decimal
    // pair is 4.9 away on either side, though doubles hold such values only approximately, so the
    // tie must not be decided by rounding.
    const std::vector<Case> cases = {
        {"tie goes to the lower", 100, {90, 95, 105, 110}, 95},
        {"the nearer above", 100, {95, 104}, 104},
        {"the nearer below", 100, {96, 105}, 96},
        {"a tie in decimals goes lower", 100, {95.1, 104.9}, 95.1},
        {"price above every strike", 100, {80, 90}, 90},
        {"price below every strike", 100, {110, 120}, 110},
        {"a strike at the price", 100, {90, 100, 110}, 100},
        {"price 0", 0, {10, 20}, 10},
    };
    // Each case takes a new futures, 1001 for the first, so its strikes form a series apart from
    // the other cases. Option ids run on through all cases: the first uses 1 to 4, the second 5
    // and 6.
    int32_t futures = 1000;
    int32_t option = 1;
    for (const Case& c : cases) {
        ++futures;
        PutFutures(futures, c.price, "F" + std::to_string(futures));
        for (double strike : c.strikes) {
            Put({option, option, futures, strike, 0, 1});
            ++option;
        }
        // Asked after all strikes of the case are in. The loop leaves option one past the last id
        // used, hence option - 1. The look-up by key and the record's own method must agree.
        EXPECT_DOUBLE_EQ(
            m_store->FindSeriesStrike(futures, m_store->GetRecord(option - 1)->d_exec_end, 1),
            c.expected)
            << c.name;
        EXPECT_DOUBLE_EQ(m_store->GetRecord(option - 1)->GetSeriesStrike(), c.expected) << c.name;
    }
    // The strike key uses europe: the options above have europe 1.
    EXPECT_EQ(m_store->FindSeriesStrike(1001, m_store->GetRecord(1)->d_exec_end, 0), 0);
    // No series exists for futures 4242, and the answer is 0.
    EXPECT_EQ(m_store->FindSeriesStrike(4242, 0, 1), 0);

    // Cached once: a later price of the futures changes nothing.
    PutFutures(1001, 200, "F1001");
    // At the new price of 200 the nearest strike would be 110, so 95 shows that the earlier choice
    // was kept.
    EXPECT_DOUBLE_EQ(m_store->GetRecord(1)->GetSeriesStrike(), 95);
}

TEST_F(OptionsStoreTest, DeletionsAndLifeNumberChangesKeepEveryOptionAndSeries) {
    PutFutures(10, 100, "SiM3");
    Put({1, 101, 10, 90, 0x10 | 0x40});
    Put({2, 102, 10, 95});
    Put({2, 102, 10, 95, 0, 0, "RI", At(2013, 6, 21), 2});  // deleted: kept
    PutContract(1, 1, "RI");
    PutExpOrder(1, 1, "FIRM001", 101);
    PutRule(1, 1, "FIRM", 0, "RI");
    ListenerProbe probe;
    probe.Listen(m_store);
    m_store->LifeNumChanged(7);
    // All options fed here have revisions far below 1000, yet none is removed. The contracts,
    // orders and rules are empty after these two calls.
    m_store->ClearDeleted(0, 1000);

    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_EQ(reader->Options().size(), 2u);
    // Option 101 carries the signs 0x10 and 0x40 and is selected; 102 has no signs and is not.
    EXPECT_EQ(reader->SelectedOptions().size(), 1u);
    EXPECT_EQ(reader->IdMap().size(), 2u);
    EXPECT_EQ(reader->ShortCodeMap().size(), 2u);
    EXPECT_EQ(reader->CodeMap().size(), 2u);
    EXPECT_EQ(reader->Series().size(), 1u);
    EXPECT_EQ(reader->IdMap().at(102)->seriesNumber, 1);
    EXPECT_TRUE(reader->Contracts().empty());
    EXPECT_TRUE(reader->ExpirationOrders().empty());
    EXPECT_TRUE(reader->ExpirationRules().empty());
    EXPECT_EQ(probe.events, (std::vector<std::string>{"life 7", "clear 0 1000"}));
}

TEST_F(OptionsStoreTest, ExpirationRulesAndPricesGoByTheUnderlying) {
    PutFutures(10, 100, "ZZ");
    PutFutures(20, 100, "AA");
    PutRule(1, 1, "FIRM", 0, "SI");
    PutRule(2, 2, "FIRM", 0, "BR");
    PutRule(3, 3, "FIRM", 10, "SI");
    PutRule(4, 4, "FIRM", 20, "BR");
    PutRule(5, 5, "GRP2", 20, "BR");
    PutRule(2, 6, "FIRM", 0, "BR", 2);  // deletes the rule of BR
    {
        // The inner block ends the reader, and with it the reference to the price list, before
        // ClearDeleted changes the store.
        ext::CZvDSLockReader<Store> reader(m_store);
        ASSERT_EQ(reader->ExpirationRules().at("FIRM").size(), 1u);
        EXPECT_EQ(reader->ExpirationRules().at("FIRM")[0]->code_vcb, "SI");
        const auto& prices = reader->ExpirationPrices().at("FIRM");
        ASSERT_EQ(prices.size(), 2u);
        // The futures "AA" was fed last and has the higher id, so its place in front can come only
        // from the order by short code.
        EXPECT_EQ(prices[0]->fut_isin_id, 20);  // "AA" before "ZZ"
        EXPECT_EQ(prices[1]->fut_isin_id, 10);
        EXPECT_EQ(reader->ExpirationPrices().at("GRP2").size(), 1u);
    }
    // The bound is exclusive: the remaining FIRM rows have revisions 1, 3 and 4 and go, while the
    // GRP2 row of revision 5 stays. The FIRM keys remain with empty lists, so at() still finds
    // them.
    m_store->ClearDeleted(3, 5);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_TRUE(reader->ExpirationRules().at("FIRM").empty());
    EXPECT_TRUE(reader->ExpirationPrices().at("FIRM").empty());
    EXPECT_EQ(reader->ExpirationPrices().at("GRP2").size(), 1u);
}

// The client code is split after four characters: "FIRM001" files under firm "FIRM" and client
// "001", and then by option id.
TEST_F(OptionsStoreTest, ExpirationOrdersFileByFirmClientAndOption) {
    PutExpOrder(1, 1, "FIRM001", 101);
    PutExpOrder(2, 2, "FIRM001", 102);
    PutExpOrder(3, 3, "FIRM002", 101);
    PutExpOrder(1, 4, "FIRM001", 101, 1);  // erased
    PutExpOrder(9, 5, "GRP3XYZ", 101, 9);  // a client never seen: empty levels
    {
        ext::CZvDSLockReader<Store> reader(m_store);
        const auto& orders = reader->ExpirationOrders();
        EXPECT_EQ(orders.at("FIRM").at("001").size(), 1u);
        EXPECT_EQ(orders.at("FIRM").at("001").count(102), 1u);
        EXPECT_EQ(orders.at("FIRM").at("002").size(), 1u);
        EXPECT_TRUE(orders.at("GRP3").at("XYZ").empty());
    }
    // Order 2 has revision 2 and goes; order 3 has revision 3, equal to the bound, and stays. The
    // emptied level of client "001" is kept.
    m_store->ClearDeleted(2, 3);
    ext::CZvDSLockReader<Store> reader(m_store);
    EXPECT_TRUE(reader->ExpirationOrders().at("FIRM").at("001").empty());
    EXPECT_EQ(reader->ExpirationOrders().at("FIRM").at("002").size(), 1u);
}

TEST_F(OptionsStoreTest, GetRecordAnswersTheEmptyOptionForAnUnknownId) {
    Put({1, 101, 10, 90});
    EXPECT_EQ(m_store->GetRecord(101)->isin_id, 101);
    const auto empty = m_store->GetRecord(5);
    EXPECT_EQ(empty->isin_id, 0);
    EXPECT_EQ(empty->fut_isin_id, 0);
    // Two different unknown ids give the same object, so the empty option is shared and not made
    // anew for each call.
    EXPECT_EQ(empty.get(), m_store->GetRecord(6).get());
}

}  // namespace
}  // namespace storetest
