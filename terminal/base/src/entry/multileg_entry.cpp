/*
 * Supports order entry for two-leg instruments: it finds the session's instruments comparable to a
 * chosen one, offers their dates and terms, and converts between a yearly rate and a swap value.
 * Candidates filters the session and reduces each match to an id, a first date and a term. ListsOf
 * builds the selectable values from that result, and ChooseByLegs turns a selected pair back into
 * an instrument id. The functions keep no state between calls.
 */
#include "base/entry/multileg_entry.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "base/format_helpers.h"
#include "base/order_send.h"
#include "ext/records/fut_sess_contents_record.h"

namespace multileg {

namespace {

constexpr uint32_t kTradableNow = 0x40, kTradableAtSwitch = 0x1;
constexpr uint32_t kBook = 0x10, kOffSystem = 0x20, kMultileg = 0x100;
constexpr uint32_t kByRate = 0x1000, kNoPriceField = 0x10000;

}  // namespace

bool IsPriceless(const FutSessContentsRecord& instrument) {
    return instrument.multileg_type == 2 || (instrument.signs & kNoPriceField) != 0;
}

bool QuotedByRate(const FutSessContentsRecord& instrument) {
    return (instrument.signs & kByRate) != 0;
}

Legs LegsOf(const FutSessContentsRecord& instrument) {
    Legs legs;
    const auto first = instrument.GetInstrumentRd();
    const auto second = instrument.GetInstrumentRb();
    // A leg that is not available leaves its date text empty; the term is asked for either way.
    if (first) legs.first_date = FormatShortDate(first->d_exp);
    if (second) legs.second_date = FormatShortDate(second->d_exp);
    legs.term = instrument.GetRbRdExpirationDays();
    return legs;
}

bool IsCandidate(const FutSessContentsRecord& chosen, const FutSessContentsRecord& other,
                 bool negotiated, bool session_switch) {
    const uint32_t s = other.signs;
    // Three signs must be present together: one picked by session_switch, one by negotiated, and
    // the multileg sign. The chosen instrument can itself pass.
    return (s & (session_switch ? kTradableAtSwitch : kTradableNow)) != 0 &&
           (s & (negotiated ? kOffSystem : kBook)) != 0 && (s & kMultileg) != 0 &&
           other.code_vcb == chosen.code_vcb && other.multileg_type == chosen.multileg_type;
}

std::vector<Candidate> Candidates(const FutSessContentsRecord& chosen,
                                  const std::vector<ext::ref_ptr<FutSessContentsRecord>>& session,
                                  bool negotiated, bool session_switch) {
    std::vector<Candidate> out;
    for (const auto& i : session) {
        if (!i || !IsCandidate(chosen, *i, negotiated, session_switch)) continue;
        const Legs legs = LegsOf(*i);
        out.push_back({i->isin_id, legs.first_date, legs.term});
    }
    return out;
}

LegLists ListsOf(const Legs& chosen, const std::vector<Candidate>& candidates) {
    LegLists lists;
    // The chosen legs go in first, so neither list is empty even without candidates. A duplicate
    // from the candidates is removed below.
    lists.dates.push_back(chosen.first_date);
    lists.terms.push_back(chosen.term);
    for (const Candidate& c : candidates) {
        lists.dates.push_back(c.first_date);
        // Terms are offered only for the chosen first date. With A/30 chosen and candidates A/60,
        // B/90 and A/30, the dates become A and B and the terms 30 and 60.
        if (c.first_date == chosen.first_date) lists.terms.push_back(c.term);
    }
    // unique drops only adjacent duplicates, so each list is sorted first. Dates are compared as
    // text.
    std::sort(lists.dates.begin(), lists.dates.end());
    lists.dates.erase(std::unique(lists.dates.begin(), lists.dates.end()), lists.dates.end());
    std::sort(lists.terms.begin(), lists.terms.end());
    lists.terms.erase(std::unique(lists.terms.begin(), lists.terms.end()), lists.terms.end());
    return lists;
}

int32_t ChooseByLegs(const std::vector<Candidate>& candidates, const std::string& date,
                     int64_t term) {
    const Candidate* shortest = nullptr;
    for (const Candidate& c : candidates) {
        if (c.first_date != date) continue;
        // An exact pair wins at once. Otherwise the shortest term of that date is used: asking for
        // 60 where 30 and 90 exist gives 30.
        if (c.term == term) return c.isin_id;
        if (!shortest || c.term < shortest->term) shortest = &c;
    }
    // 0 means nothing was chosen: no candidate has the date, or the shortest term there is 0. An
    // exact match on term 0 has already returned above.
    return shortest && shortest->term != 0 ? shortest->isin_id : 0;
}

int DaysInYear(int year) {
    // 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 366 : 365;
}

int DaysInYearOf(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    // A time that cannot be converted gives 0, which must not reach SwapOfRate as its divisor. The
    // year is taken in local time.
    if (localtime_r(&tt, &tm) == nullptr) return 0;
    return DaysInYear(tm.tm_year + 1900);
}

double SwapOfRate(int64_t term, double price, double rate, int days_in_year) {
    // The rate is in percent per year. A term of 73 days, price 1000 and rate 10 over 365 days
    // give 73 * 1000 * 10 / 36500 = 20.
    return static_cast<double>(term) * price * rate / (days_in_year * 100.0);
}

bool RateOfSwap(int64_t term, double price, double swap, int days_in_year, double& rate) {
    if (price == 0 || term == 0) return false;
    // The inverse of SwapOfRate: swap 20 with the same term, price and year gives 36500 * 20 /
    // 73000 = 10. When price or term is 0 the caller's rate is left as it was.
    rate = days_in_year * 100.0 * swap / (static_cast<double>(term) * price);
    return true;
}

std::string RateText(const FutSessContentsRecord& instrument, double rate) {
    return instrument.FormatPriceA(rate);
}

std::string SwapText(const FutSessContentsRecord& instrument, double swap) {
    return instrument.FormatPriceB(swap);
}

std::string SentValueText(const FutSessContentsRecord& instrument, double typed, bool& changed) {
    const double rounded = RoundToStep(typed, instrument.min_step);
    const std::string text =
        QuotedByRate(instrument) ? RateText(instrument, rounded) : SwapText(instrument, rounded);
    // The formatted text is parsed back and compared exactly, so a change made by the rounding or
    // by the number of printed digits is reported. Typed 1.26 sent as "1.25" sets changed.
    changed = std::strtod(text.c_str(), nullptr) != typed;
    return text;
}

}  // namespace multileg
