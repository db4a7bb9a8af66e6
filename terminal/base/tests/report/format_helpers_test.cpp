// The shared formatting functions on their documented cases, and the value
// of the "USD" column for each kind of instrument.
#include "base/format_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "base/app_globals.h"
#include "base/base_bond_table.h"
#include "ext/records/time_value.h"

namespace {

// Checks the shared formatting, contract value and day count functions against tables of inputs
// and expected results. The plain tests call a function for each row of a table, while the
// FormatInstruments fixture first puts a FakeStore behind the process-wide instrument source, so
// that lookups by id or code reach records the test has filled in. The dollar rate, bond table,
// session date, time zone and server offset are process-wide too. A test therefore sets what it
// needs before calling, and most of these values are put back afterwards so that they don't leak
// into the next test.
struct TextCase {
    const char* in;
    const char* out;
};

// Blanks already in the text are dropped before grouping, so "1 2 3 4" becomes "1 234". The sign
// counts as a character of the leading group here: "-123456" gives "- 123 456", which
// FormatMoneyText must avoid. Text with two points is left as it was.
TEST(FormatHelpers, DivideOnTriads) {
    const TextCase cases[] = {
        {"1234567.891", "1 234 567.891"},
        {"123456", "123 456"},
        {"-1234", "-1 234"},
        {"-123456", "- 123 456"},
        {"1 2 3 4", "1 234"},
        {"", ""},
        {".5", ".5"},
        {"123", "123"},
        {"12 345 678", "12 345 678"},
        {"1234.5678", "1 234.5678"},
        {"1.2.3", "1.2.3"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        DivideOnTriads(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// The amount is rounded to two decimals first, and only then are the decimals cut when keep is 0.
// So 999.999 becomes 1000.00 and then "1 000", while 0.994 becomes 0.99 and then "0". Parsing
// stops at the first character that can't belong to a number, a blank included: "1 234.5" is read
// as 1.
TEST(FormatHelpers, FormatMoneyText) {
    struct Case {
        const char* in;
        int keep;
        const char* out;
    };
    const Case cases[] = {
        {"1234.5", 1, "1 234.50"},
        {"1234.5", 0, "1 234"},
        {"abc", 1, "0.00"},
        {"1 234.5", 1, "1.00"},
        {"-1234567.899", 1, "-1 234 567.90"},
        {"999.999", 0, "1 000"},
        {"0.994", 0, "0"},
        {"1e3", 1, "1 000.00"},
        {"12abc", 1, "12.00"},
        // A negative amount's sign is not a digit of its first triad.
        {"-300", 1, "-300.00"},
        {"-123456.5", 0, "-123 456"},
        {"-0.5", 1, "-0.50"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(FormatMoneyText(text, c.keep), c.out) << c.in << " keep " << c.keep;
    }
    // Beyond the usual 32 characters the number is written whole, not cut.
    std::string huge = "1e40";
    // The result is also left in the argument, which the checks below read instead of the return
    // value.
    FormatMoneyText(huge, 1);
    std::string digits = huge;
    RemoveSpaces(digits);
    EXPECT_EQ(digits.substr(digits.size() - 3), ".00");
    // 1e40 has 41 digits before the point, and ".00" adds three, hence 44 once the group blanks
    // are gone.
    EXPECT_EQ(digits.size(), 44u);
}

TEST(FormatHelpers, FormatDoubleTrimmedKeepsThePointLocaleFree) {
    // Trailing zeros and a bare point are dropped, a value too small for the printed decimals
    // becomes "0", and negative zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {2.5, "2.5"},     {100, "100"}, {0, "0"},           {-0.0, "-0"},
        {0.0000001, "0"}, {0.1, "0.1"}, {-12.25, "-12.25"},
    };
    setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a comma locale where one is installed
    for (const auto& [x, want] : cases) {
        std::string out;
        EXPECT_EQ(FormatDoubleTrimmed(out, x), want) << x;
    }
    std::string money = "1234.5";
    EXPECT_EQ(FormatMoneyText(money, 1), "1 234.50");
    // The locale belongs to the whole process, so it goes back to "C" for the tests that follow.
    // The checks above are EXPECTs, which don't return early, so a mismatch can't skip this line.
    setlocale(LC_NUMERIC, "C");
}

TEST(FormatHelpers, AccelerateScrollCode) {
    // One call moves a code one step only: 0 gives 2, although 2 itself gives 6. Codes from 4 up
    // come back unchanged.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 3}, {2, 6}, {3, 7},
                                         {4, 4}, {5, 5}, {8, 8}, {6, 6}};
    for (const auto& [in, out] : cases) EXPECT_EQ(AccelerateScrollCode(in), out) << in;
}

// An instruments store of a few records.
class FakeStore : public ext::IInstrumentLookup {
  public:
    // The empty record stands for every id not in the map, so a lookup through this store gives a
    // record and not a null reference.
    FakeStore() : m_empty(new FutSessContentsRecord(this)) {}
    // Returns the same record the map holds, so a test can go on changing its fields after adding
    // it and later lookups see the changes. Adding an id again replaces its record in the map.
    InstrumentRef Add(int32_t id) {
        InstrumentRef r(new FutSessContentsRecord(this));
        r->isin_id = id;
        m_records[id] = r;
        return r;
    }
    InstrumentRef GetInstrument(int32_t id) override {
        const auto it = m_records.find(id);
        return it == m_records.end() ? m_empty : it->second;
    }

  private:
    std::map<int32_t, InstrumentRef> m_records;
    InstrumentRef m_empty;
};

class FormatInstruments : public ::testing::Test {
  protected:
    void SetUp() override {
        ext::SetTimeZone("Europe/Moscow");
        // Both lookups end in the same store. A code is simply the id in decimal, so "1" finds
        // record 1, and text that isn't a number becomes id 0.
        SetInstrumentSource({[this](int32_t id) { return m_store.GetInstrument(id); },
                             [this](const std::string& code) {
                                 return m_store.GetInstrument(std::atoi(code.c_str()));
                             }});
        g_dUsdRate.store(0);
    }
    void TearDown() override {
        // The lookups capture this fixture, so they must be removed before it is destroyed.
        SetInstrumentSource({});
        // The bond table is shared by the process. Loading an empty contract list keeps the
        // contracts of one test from being found by another.
        GetBaseBondTable().LoadFromIni({}, [](const std::string&, int32_t d) { return d; });
        g_dUsdRate.store(0);
    }
    FakeStore m_store;
};

TEST_F(FormatInstruments, PriceFormats) {
    auto rd = m_store.Add(2);
    rd->roundto = 3;
    auto plain = m_store.Add(1);
    plain->roundto = 2;
    auto five = m_store.Add(3);
    five->roundto = 1;
    // With this bit the order format has five decimals if the caller allows it. Otherwise roundto
    // decides, so record 3 gives "%.5f" or "%.1f".
    five->signs = 0x4;
    auto borrowed = m_store.Add(4);
    borrowed->roundto = 1;
    // This bit takes the decimals from the instrument named by isin_id_rd: record 4 has roundto 1
    // but is formatted with the 3 of record 2.
    borrowed->signs = 0x100;
    borrowed->isin_id_rd = 2;
    auto orphan = m_store.Add(5);
    orphan->roundto = 4;
    orphan->signs = 0x100;
    // No record 99 exists, so the lookup ends at the empty record and the orphan's own roundto of
    // 4 is not used as a fallback.
    orphan->isin_id_rd = 99;

    std::string f;
    EXPECT_EQ(MakePriceFormat(plain, f), "%.2f");
    EXPECT_EQ(MakePriceFormatById(2, f), "%.3f");
    EXPECT_EQ(MakePriceFormatByCode("1", f), "%.2f");
    EXPECT_EQ(MakePriceFormatById(77, f), "%.0f");

    struct Case {
        int32_t id;
        bool allowFive;
        const char* want;
    };
    const Case cases[] = {
        {1, true, "%.2f"},  {3, true, "%.5f"},
        {3, false, "%.1f"}, {4, false, "%.3f"},  // the decimals of the isin_id_rd instrument
        {5, false, "%.0f"},                      // an unknown isin_id_rd: the empty record's 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeOrderPriceFormatById(c.id, f, c.allowFive), c.want) << c.id;
}

TEST_F(FormatInstruments, DollarValue) {
    auto inst = m_store.Add(1);
    inst->min_step = 10;
    inst->step_price = 6.66666;
    EXPECT_EQ(CalcContractValueById(1, 1000), 0);  // no dollar rate yet
    g_dUsdRate.store(2);
    // 1000 / 10 * 6.66666 = 666.666 -> 666.67 money, halved.
    EXPECT_DOUBLE_EQ(CalcContractValueById(1, 1000), 333.335);
    // Money rounds half up: 0.125 is 0.13, not 0.12.
    g_dUsdRate.store(1);
    inst->min_step = 1;
    inst->step_price = 0.125;
    EXPECT_DOUBLE_EQ(CalcContractValueById(1, 1), 0.13);
    // A zero step can't be divided by, so the value is 0.
    inst->min_step = 0;
    EXPECT_EQ(CalcContractValueById(1, 1000), 0);
    EXPECT_EQ(CalcContractValueById(42, 1000), 0);  // the empty record
}

// Noon keeps the date the same even if the clock shifts by an hour. The -1 in tm_isdst lets mktime
// work out daylight saving itself, in the process's local zone.
int64_t LocalNoon(int y, int m, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = m - 1, tm.tm_mday = d, tm.tm_hour = 12, tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

TEST_F(FormatInstruments, RateValue) {
    auto rate = m_store.Add(1);
    rate->is_percent = 1;
    SetCurrentSessionDate(2020, 3, 10);
    struct Case {
        int64_t exp;
        double r;
        double want;
    };
    // The discount compounds daily: 1000000 / (1 + r / 36500) ^ days. For 36.5 and one day that is
    // 1000000 / 1.001. For 7.3 over 365 days it is 1000000 / 1.0002 ^ 365, about 929607.615.
    const Case cases[] = {
        {LocalNoon(2020, 3, 11), 36.5, 1000000 / 1.001},
        {LocalNoon(2020, 3, 10), 99.0, 1000000},  // same day: whatever the rate
        {LocalNoon(2020, 3, 9), 7.3, 0},          // expired before the session
        {LocalNoon(2021, 3, 10), 7.3, 929607.615},
    };
    for (const auto& c : cases) {
        rate->d_exp = c.exp;
        EXPECT_NEAR(CalcContractValueById(1, c.r), c.want, 0.001) << c.r;
    }
    // A rate so negative that the discount overflows.
    rate->d_exp = LocalNoon(2030, 3, 10);
    // The daily factor is about 0.00000027. Raised to 3652 days it underflows to zero, the
    // division gives infinity, and the function answers 0 instead.
    EXPECT_EQ(CalcContractValueById(1, -36499.99), 0);

    // Dates that fail their checks throw E_FAIL.
    SetCurrentSessionDate(2020, 13, 1);
    try {
        CalcContractValueById(1, 1);
        ADD_FAILURE() << "no exception";
    } catch (const CZvComError& e) {
        EXPECT_EQ(e.Error(), kE_FAIL);
    }
    SetCurrentSessionDate(0, 0, 0);
    int64_t out = 0;
    EXPECT_THROW(GetCurrentSessionDate(out), CZvComError);
}

TEST_F(FormatInstruments, BaseBondContracts) {
    auto contract = m_store.Add(7);
    contract->is_percent = 1;  // the table goes first
    g_dUsdRate.store(1);
    // Each contract lists its bonds as an id and whether that bond qualifies.
    const std::vector<CBaseBondTable::Contract> contracts = {
        {7, {{101, false}, {102, true}, {100, true}}},  // no saved value: the first qualifying
        {8, {{200, true}, {201, true}}},                // saved 200
        {9, {{300, true}}},                             // saved 301: none matches
        {10, {{400, false}}},                           // nothing qualifies
    };
    const std::map<std::string, int32_t> ini = {{"BaseBond8", 200}, {"BaseBond9", 301}};
    // The key is "BaseBond" followed by the contract id. A key that isn't saved must give back the
    // default it was asked with, since that is how the table learns there is no saved choice.
    GetBaseBondTable().LoadFromIni(contracts, [&](const std::string& key, int32_t def) {
        const auto it = ini.find(key);
        return it == ini.end() ? def : it->second;
    });
    int32_t bond = 0;
    ASSERT_TRUE(GetBaseBondTable().GetBond(7, bond));
    EXPECT_EQ(bond, 102);  // the first in list order, not the lowest id
    ASSERT_TRUE(GetBaseBondTable().GetBond(8, bond));
    EXPECT_EQ(bond, 200);
    EXPECT_TRUE(IsBaseBondContract(7));
    // A saved bond that isn't in the list leaves the contract without one, even though bond 300
    // qualifies.
    EXPECT_FALSE(IsBaseBondContract(9));
    EXPECT_FALSE(IsBaseBondContract(10));
    // Without the stores no yield: the value is 0 and the out value untouched.
    double value = 5;
    EXPECT_FALSE(GetBaseBondValue(7, 100, value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(CalcContractValueById(7, 100), 0);
}

TEST(FormatHelpers, Days360Examples) {
    ext::SetTimeZone("Europe/Moscow");
    struct Case {
        int y1, m1, d1, y2, m2, d2;
        int us, eu;
    };
    // From January 15 to March 31 is 2 * 30 + 16 = 76 in the US, where the 31st stays because the
    // start is before the 30th; Europe always turns it into the 30th and gets 75. From February
    // 28, 2011, the US counts the month's last day as the 30th and gets 30, while Europe gets 30 +
    // (30 - 28) = 32.
    const Case cases[] = {
        {2021, 1, 15, 2021, 3, 31, 76, 75},
        {2021, 1, 30, 2021, 3, 31, 60, 60},
        {2011, 2, 28, 2011, 3, 31, 30, 32},
        {2021, 12, 15, 2021, 12, 31, 16, 15},
        {2020, 12, 31, 2021, 12, 31, 360, 360},
        {2012, 2, 29, 2012, 3, 15, 15, 16},  // a leap day counts as the 30th (US)
        {2012, 2, 28, 2012, 3, 15, 17, 17},  // not the last day in a leap year
    };
    for (const auto& c : cases) {
        const int64_t a = LocalNoon(c.y1, c.m1, c.d1), b = LocalNoon(c.y2, c.m2, c.d2);
        EXPECT_EQ(Days360(a, b, false), c.us) << c.y1 << "-" << c.m1 << "-" << c.d1;
        EXPECT_EQ(Days360(a, b, true), c.eu) << c.y1 << "-" << c.m1 << "-" << c.d1;
    }
}

TEST(FormatHelpers, ServerTimeOffsetAcrossMidnight) {
    ext::SetTimeZone("UTC");
    // Integer division cuts the time to a whole day, which is midnight in the UTC zone set above.
    const int64_t day = 1700000000 / 86400 * 86400;
    // Each pair holds the local time, then the server's, and the offset is local minus server.
    // Exactly half a day is reported as +43200 in either direction.
    const std::pair<std::pair<int64_t, int64_t>, int32_t> cases[] = {
        {{day + 3600, day + 3600 - 5}, 5},
        {{day + 10, day - 20}, 30},   // server just before midnight
        {{day - 20, day + 10}, -30},  // server just after
        {{day + 43200, day}, 43200},
        {{day, day + 43200}, 43200},
    };
    for (const auto& [times, want] : cases) {
        // The server's time is the first argument, so the pair is passed in reverse.
        UpdateServerTimeOffset(times.second, times.first);
        EXPECT_EQ(g_nServerTimeOffset.load(), want) << times.first - day;
    }
    g_nServerTimeOffset.store(0);
}

}  // namespace
