// The multi-leg order entry's arithmetic over records of a small store of
// our own: the candidates of a choice by legs, the choice itself, the legs'
// dates and term, and the rate, the swap price and the value sent against
// an independent python3 working-out.
#include "base/entry/multileg_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ext/records/fut_sess_contents_record.h"
#include "zvtest/scratch_dir.h"

namespace {

using Record = FutSessContentsRecord;
using RecordRef = ext::ref_ptr<FutSessContentsRecord>;

// The local time of a day at 18:45 plus `seconds`.
int64_t LocalDay(int year, int month, int day, int64_t seconds = 0) {
    // std::tm counts years from 1900 and months from 0, so 2026, 3, 16 becomes 126, 2, 16.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 18;
    tm.tm_min = 45;
    // Lets mktime work out whether summer time applies on that day; a fixed value could move the
    // result by an hour.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm)) + seconds;
}

// Instruments by id, looked up as the session store does (an empty record
// for an unknown id).
class FakeStore : public ext::IInstrumentLookup {
  public:
    RecordRef GetInstrument(int32_t isin_id) override {
        const auto it = m_records.find(isin_id);
        // The empty record is not kept in the map, so looking up an unknown id does not add it to
        // the store.
        return it != m_records.end() ? it->second : RecordRef(new Record(this));
    }
    // Calling it again with the same id replaces the leg, which lets a test move one date. Legs do
    // not go into `session`, so they are not offered as candidates.
    RecordRef Leg(int32_t id, int64_t d_exp) {
        RecordRef r(new Record(this));
        r->isin_id = id;
        r->d_exp = d_exp;
        m_records[id] = r;
        return r;
    }
    // A multi-leg instrument of the legs (made when new).
    RecordRef Multileg(int32_t id, uint32_t signs, int32_t rd, int32_t rb,
                       const std::string& contract = "Si", int32_t type = 1) {
        RecordRef r(new Record(this));
        r->isin_id = id;
        r->signs = signs;
        r->isin_id_rd = rd;
        r->isin_id_rb = rb;
        r->code_vcb = contract;
        r->multileg_type = type;
        m_records[id] = r;
        // A repeated id replaces the record in the map but adds another one here, so a test that
        // reads `session` should use each id once.
        session.push_back(r);
        return r;
    }
    std::vector<RecordRef> session;

  private:
    std::map<int32_t, RecordRef> m_records;
};

constexpr uint32_t kMl = 0x100, kNow = 0x40, kSwitch = 0x1, kBook = 0x10, kOff = 0x20;

// Instrument 100 has both the book and the off-system bits, so it is listed in either mode, itself
// included among its own candidates. Negotiated at the switch gives nothing, since 102, the only
// one with kSwitch, lacks kOff.
TEST(MultilegEntry, CandidatesKeepTheTradableOnesOfTheModeContractAndKind) {
    FakeStore store;
    store.Leg(1, LocalDay(2026, 3, 16));
    store.Leg(2, LocalDay(2026, 6, 15));
    const RecordRef chosen = store.Multileg(100, kMl | kNow | kBook | kOff, 1, 2);
    store.Multileg(101, kMl | kNow | kBook, 1, 2);           // book, now
    store.Multileg(102, kMl | kSwitch | kBook, 1, 2);        // book, at the switch
    store.Multileg(103, kMl | kNow | kOff, 1, 2);            // off-system only
    store.Multileg(104, kNow | kBook, 1, 2);                 // not multi-leg
    store.Multileg(105, kMl | kNow | kBook, 1, 2, "RTS");    // another contract
    store.Multileg(106, kMl | kNow | kBook, 1, 2, "Si", 2);  // another kind
    struct Case {
        bool negotiated, session_switch;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {false, false, {100, 101}},
        {false, true, {102}},
        {true, false, {100, 103}},
        {true, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ids;
        for (const auto& candidate :
             multileg::Candidates(*chosen, store.session, c.negotiated, c.session_switch)) {
            ids.push_back(candidate.isin_id);
            EXPECT_EQ(candidate.first_date, "16/03/26");
            // From 16 March to 15 June is 15 + 30 + 31 + 15 = 91 days. A clock change in between
            // moves the distance by an hour, which the rounding to days absorbs.
            EXPECT_EQ(candidate.term, 91);
        }
        // Vectors compare in order, so this also holds the candidates to the order of the session
        // list.
        EXPECT_EQ(ids, c.ids) << c.negotiated << c.session_switch;
    }
}

TEST(MultilegEntry, TheTermRoundsAtHalfADayAndTheDatesAreTheLegs) {
    FakeStore store;
    const int64_t first = LocalDay(2026, 3, 16);
    constexpr int64_t kDay = 86400, kHour = 3600;
    struct Case {
        int64_t apart;
        int64_t term;
    };
    // The terms fit adding half a day and dividing with the fraction cut off. 10 days 12 hours is
    // 907200 + 43200 = 950400 seconds, exactly 11 days; an hour less gives 10.96, cut to 10. The
    // cut goes towards zero, so legs in reverse order give -903600 + 43200 = -860400, or -9.96
    // days, and a term of -9 where rounding down would give -10.
    const Case cases[] = {{10 * kDay + 11 * kHour, 10},
                          {10 * kDay + 12 * kHour, 11},
                          {10 * kDay + 13 * kHour, 11},
                          {11 * kHour, 0},
                          {0, 0},
                          {-(10 * kDay + 11 * kHour), -9}};
    store.Leg(1, first);
    for (const Case& c : cases) {
        // Replaces the second leg before the instrument's legs are read, so each case gets its own
        // distance from the same first date.
        store.Leg(2, first + c.apart);
        const RecordRef r = store.Multileg(100, kMl, 1, 2);
        const multileg::Legs legs = multileg::LegsOf(*r);
        EXPECT_EQ(legs.term, c.term) << c.apart;
        EXPECT_EQ(legs.first_date, "16/03/26");
    }
    store.Leg(2, LocalDay(2026, 6, 15));
    EXPECT_EQ(multileg::LegsOf(*store.Multileg(100, kMl, 1, 2)).second_date, "15/06/26");
}

TEST(MultilegEntry, TheListsAndTheChoiceByLegs) {
    using multileg::Candidate;
    const std::vector<Candidate> candidates = {
        {1, "16/03/26", 91}, {2, "16/03/26", 30}, {3, "16/03/26", 7}, {4, "15/06/26", 30},
        {5, "16/03/26", 7},  {6, "01/12/26", 0},  {7, "16/04/26", 0}, {8, "16/04/26", 14},
    };
    struct Case {
        const char* date;
        int64_t term;
        int32_t id;
    };
    // An exact date and term wins; otherwise the shortest term of that date is taken, if it is not
    // 0. For 16/03/26 and 60 the terms are 91, 30, 7 and 7, so the first 7, id 3, is chosen over
    // id 5. For 16/04/26 and 5 the shortest is 0, and the 14 beside it is not tried instead.
    const Case cases[] = {
        {"16/03/26", 30, 2},                       // exact
        {"16/03/26", 60, 3},                       // the shortest of the date, the first of two
        {"15/06/26", 91, 4},                       // the date's only one
        {"01/12/26", 5, 0},                        // only a term of 0
        {"16/04/26", 5, 0},                        // exact nowhere, the shortest is 0: none
        {"16/04/26", 14, 8}, {"02/02/27", 30, 0},  // no such date
    };
    for (const Case& c : cases)
        EXPECT_EQ(multileg::ChooseByLegs(candidates, c.date, c.term), c.id)
            << c.date << " " << c.term;
    // An id of 0 means that nothing was chosen, here because the list is empty.
    EXPECT_EQ(multileg::ChooseByLegs({}, "16/03/26", 30), 0);

    // The dates are those of all candidates, without repeats and sorted as text: 01/12/26 comes
    // before 15/06/26 although it is the later day. The terms are only those of the given first
    // date, 16/03/26, so the 14 and the 0 of other dates are absent, and the 7 that two candidates
    // share appears once.
    const multileg::LegLists lists = multileg::ListsOf({"16/03/26", "15/06/26", 91}, candidates);
    EXPECT_EQ(lists.dates,
              (std::vector<std::string>{"01/12/26", "15/06/26", "16/03/26", "16/04/26"}));
    EXPECT_EQ(lists.terms, (std::vector<int64_t>{7, 30, 91}));
}

TEST(MultilegEntry, PricelessAndDaysOfTheYear) {
    FakeStore store;
    // Kind 1 without the 0x10000 bit has a price; either kind 2 or that bit alone makes the
    // instrument priceless.
    EXPECT_FALSE(multileg::IsPriceless(*store.Multileg(1, kMl, 0, 0, "Si", 1)));
    EXPECT_TRUE(multileg::IsPriceless(*store.Multileg(2, kMl, 0, 0, "Si", 2)));
    EXPECT_TRUE(multileg::IsPriceless(*store.Multileg(3, kMl | 0x10000, 0, 0, "Si", 1)));
    // The century years test the full leap rule: 2000 divides by 400 and is a leap year, 2100 does
    // not and is not.
    for (const auto& [year, days] :
         std::vector<std::pair<int, int>>{{2023, 365}, {2024, 366}, {2000, 366}, {2100, 365}})
        EXPECT_EQ(multileg::DaysInYear(year), days) << year;
    // The last and first days of a year, where taking the wrong year would change the count.
    EXPECT_EQ(multileg::DaysInYearOf(LocalDay(2028, 12, 31)), 366);
    EXPECT_EQ(multileg::DaysInYearOf(LocalDay(2027, 1, 1)), 365);
}

// 10,000 random prices, terms, rates and swap prices in 365- and 366-day
// years, with prices and terms of 0 among them: the swap price of the rate,
// the rate of the swap price and the text sent equal, bit for bit, those of
// an independent python3 implementation.
TEST(MultilegEntry, RateSwapAndTheValueSentEqualAnIndependentImplementation) {
    // A missing python3 skips the test instead of failing it.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // The fixed seed makes a failing row come up again on the next run with the same library.
    std::mt19937_64 random(11);
    struct Row {
        int64_t term;
        int year;
        // No store is needed: the rows have no legs, and only the rounding, step and sign fields
        // are filled in.
        Record r{nullptr};
        double price, rate, swap;
    };
    std::vector<Row> rows(10000);
    std::string input;
    char line[512];
    const double steps[] = {0, 1, 5, 0.5, 0.05, 0.01, 0.001, 0.25, 0.0001, 0.00001};
    std::uniform_real_distribution<double> price(0, 200000), rate(-30, 60), swap(-5000, 5000);
    for (Row& row : rows) {
        // One draw in ten forces a term of 0, and the price below does the same, so the cases
        // without a rate are certain to be well represented among 10,000 rows.
        row.term = random() % 10 == 0 ? 0 : static_cast<int64_t>(random() % 400);
        row.year = random() % 2 ? 365 : 366;
        row.r.roundto = static_cast<int32_t>(random() % 7);
        row.r.min_step = steps[random() % std::size(steps)];
        // The 0x1000 bit picks what is sent: the rate when set, the swap price when clear. The
        // script gets the same choice as 1 or 0.
        row.r.signs = random() % 2 ? 0x1100u : 0x100u;
        row.price = random() % 10 == 0 ? 0 : std::round(price(random) * 100) / 100;
        // Typed values: a few decimals, often on the step.
        row.rate = std::round(rate(random) * 1000) / 1000;
        // Five decimals match the finest step, 0.00001; against the coarser steps many of these
        // values need adjusting, which exercises `changed`.
        row.swap = std::round(swap(random) * 100000) / 100000;
        // %a writes a double in hexadecimal without loss. A decimal form with too few digits would
        // hand the script slightly different inputs, and the exact comparison below would fail.
        std::snprintf(line, sizeof line, "%lld %d %d %d %a %a %a %a\n",
                      static_cast<long long>(row.term), row.year, row.r.roundto,
                      (row.r.signs & 0x1000) ? 1 : 0, row.price, row.rate, row.swap,
                      row.r.min_step);
        input += line;
    }
    const zvtest::ScratchDir dir("rate_swap");
    const std::string in = dir.Path("rows.in"), out = dir.Path("rows.out");
    {
        FILE* f = std::fopen(in.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    const std::string command =
        std::string("python3 ") + ZV_RATE_SWAP_SCRIPT + " <" + in + " >" + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    FILE* f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    size_t n = 0, differ = 0, without_rate = 0, changed_count = 0;
    // 64 bytes hold the 63 characters that %63s may read and the terminating null.
    char swap_text[64], rate_text[64], sent_text[64];
    int changed_py = 0;
    while (n < rows.size() &&
           std::fscanf(f, "%63s %63s %63s %d", swap_text, rate_text, sent_text, &changed_py) == 4) {
        // Stepping `n` here makes the row number in a failure message count from 1.
        const Row& row = rows[n++];
        const double swap = multileg::SwapOfRate(row.term, row.price, row.rate, row.year);
        double rate = 0;
        const bool has_rate = multileg::RateOfSwap(row.term, row.price, row.swap, row.year, rate);
        bool changed = false;
        const std::string sent =
            multileg::SentValueText(row.r, (row.r.signs & 0x1000) ? row.rate : row.swap, changed);
        // Zero and minus zero compare equal, so the sign of the swap price is compared separately.
        // The rate is compared only where one exists, as `rate` holds no result otherwise; the
        // sent value is compared as text, so its number of decimals must match too.
        const bool same = std::strtod(swap_text, nullptr) == swap &&
                          std::signbit(std::strtod(swap_text, nullptr)) == std::signbit(swap) &&
                          has_rate == (std::string(rate_text) != "none") &&
                          (!has_rate || std::strtod(rate_text, nullptr) == rate) &&
                          sent == sent_text && changed == (changed_py != 0);
        // The counter moves only for rows that differ. It counts all of them, but just the first
        // five are printed.
        if (!same && differ++ < 5)
            ADD_FAILURE() << "row " << n << ": " << swap_text << " " << rate_text << " "
                          << sent_text << " vs " << swap << " " << rate << " " << sent;
        without_rate += has_rate ? 0 : 1;
        changed_count += changed ? 1 : 0;
    }
    std::fclose(f);
    // The loop also stops at a short or malformed line, so without this check a script that broke
    // off early would pass on the rows it did write.
    EXPECT_EQ(n, rows.size());
    EXPECT_EQ(differ, 0u);
    // Both branches were taken.
    EXPECT_GT(without_rate, 0u);
    EXPECT_GT(changed_count, 0u);
    // Some values must also go through unchanged, or the flag could be constantly true unnoticed.
    EXPECT_LT(changed_count, rows.size());
}

}  // namespace
