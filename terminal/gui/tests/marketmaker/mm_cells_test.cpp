// The market-maker panes' cells: the sign picture over every pair of signs
// 0, 1 and 2, and the texts of a futures and an options obligation (the
// empty spread cell for a spread of 0, the period's time of day, put or
// call, triads).
#include "marketmaker/mm_cells.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "ext/row.h"
#include "ext/schemes/mm.h"

namespace mmtest {
namespace {

// Either sign alone has its own picture: a spread sign of 1 with amount 0 gives 1, and spread 0
// with amount 1 gives 2. Both signs at 1, or a 2 on either side, give 3.
TEST(MMCellsTest, SignPictureOverEveryPairOfSigns) {
    // picture[spread_sign][amount_sign]
    const int picture[3][3] = {{0, 2, 3}, {1, 3, 3}, {3, 3, 3}};
    // The signs are cast to int in the failure message because an int8_t would be streamed as a
    // character.
    for (int8_t s = 0; s < 3; ++s)
        for (int8_t a = 0; a < 3; ++a)
            EXPECT_EQ(mmcells::SignPicture(s, a), picture[s][a]) << int(s) << " " << int(a);
}

// Only the spread varies between cases; the other fields are fixed values whose texts the table of
// cases spells out.
FutMMInfoRecord Future(double spread) {
    ext::row_buffer<ext::schemes::mm::fut_MM_info> row;
    FutMMInfoRecord r(row.data());
    r.spread = spread;
    r.price_edge_sell = 1234567.5;
    r.amount_sells = 10;
    r.price_edge_buy = 1234500;
    r.amount_buys = 11;
    r.mm_spread = 70;
    r.mm_amount = 5;
    r.percent_time = 99.456;
    r.client_code = "MM1";
    // tm_year counts from 1900 and tm_mon from 0, so this is 1 January 2000. mktime reads it as
    // local time, and the expected 10:05:07 is that same local time of day.
    std::tm local{};
    local.tm_year = 100;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_hour = 10;
    local.tm_min = 5;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    r.period_start = std::mktime(&local);
    local.tm_hour = 18;
    local.tm_min = 45;
    local.tm_sec = 0;
    // mktime writes its own answer into tm_isdst, so the flag goes back to -1 for the second call
    // to work out daylight saving afresh.
    local.tm_isdst = -1;
    r.period_end = std::mktime(&local);
    return r;
}

// With roundto at 1 the prices and spreads carry one decimal, so 1234500 becomes "1234500.0" and
// 70 becomes "70.0". Amounts stay whole, and the percent is rounded to two decimals, 99.456 to
// "99.46".
TEST(MMCellsTest, FuturesCellsWithTheSpreadShownOnlyAboveZero) {
    FutSessContentsRecord instrument(nullptr);
    instrument.roundto = 1;
    struct Case {
        double spread;
        int column;
        bool triads;
        std::string text;
    };
    // A negative spread is as empty as a zero one, and column 12, which has no text, gives an
    // empty cell rather than a failure.
    const Case cases[] = {
        {0, 1, false, ""},      {-1, 1, false, ""},        {2.5, 1, false, "2.5"},
        {0, 0, false, "SiZ6"},  {0, 2, false, "1234567.5"}, {0, 2, true, "1 234 567.5"},
        {0, 3, false, "10"},    {0, 4, false, "1234500.0"}, {0, 5, false, "11"},
        {0, 6, false, "99.46"}, {0, 7, false, "70.0"},      {0, 8, false, "5"},
        {0, 9, false, "MM1"},   {0, 10, false, "10:05:07"}, {0, 11, false, "18:45:00"},
        {0, 12, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mmcells::FutCellText(Future(c.spread), instrument, "SiZ6", c.column, c.triads),
                  c.text)
            << c.column << " " << c.spread;
}

// The same series record is read before and after put is set, so the two checks of column 11
// differ by that field alone.
TEST(MMCellsTest, OptionsShowTheStrikeOffsetAndPutOrCall) {
    ext::row_buffer<ext::schemes::mm::opt_MM_info> row;
    OptMMInfoRecord r(row.data());
    r.cstrike_offset = 2500;
    OptSessContentsRecord series(nullptr);
    series.roundto = 0;
    EXPECT_EQ(mmcells::OptCellText(r, series, "Si", 10, true), "2 500");
    EXPECT_EQ(mmcells::OptCellText(r, series, "Si", 11, false), "CALL");
    series.put = 1;
    EXPECT_EQ(mmcells::OptCellText(r, series, "Si", 11, false), "PUT");
    EXPECT_EQ(mmcells::OptCellText(r, series, "Si", 1, false), "");  // spread 0
}

}  // namespace
}  // namespace mmtest
