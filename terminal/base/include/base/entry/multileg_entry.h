// The arithmetic of entering a multi-leg (repo) order, without a window:
// the legs' dates and the term an instrument is chosen by, the instruments
// a choice by legs may go to and the rule that picks one, the rate and the
// swap price derived from each other, and the value sent with the order
// kept to the instrument's own step. Records are read as the store's
// snapshots (their legs looked up through the record's owner, which takes
// the store's lock itself): call without holding a store's lock only when
// the caller holds no other lock ordered before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ext/ref_ptr.h"

struct FutSessContentsRecord;

namespace multileg {

// No price field: multileg_type 2 or signs bit 0x10000.
bool IsPriceless(const FutSessContentsRecord& instrument);
// Quoted by rate: signs bit 0x1000.
bool QuotedByRate(const FutSessContentsRecord& instrument);

// What an instrument is chosen by: the first and the second leg's expiry
// ("%d/%m/%y") and the whole days between them (half a day rounds up).
struct Legs {
    std::string first_date, second_date;
    int64_t term = 0;
};
Legs LegsOf(const FutSessContentsRecord& instrument);

// Whether `other` may take the place of `chosen` in the choice by legs:
// tradable in the current period (bit 0x40; 0x1 while the session switch is
// on), on the mode's way (0x20 negotiated, else 0x10), multi-leg (0x100),
// with the chosen one's code_vcb and multileg_type.
bool IsCandidate(const FutSessContentsRecord& chosen, const FutSessContentsRecord& other,
                 bool negotiated, bool session_switch);

struct Candidate {
    int32_t isin_id = 0;
    std::string first_date;
    int64_t term = 0;
};
// The candidates among the session's instruments, in the session's order.
std::vector<Candidate> Candidates(const FutSessContentsRecord& chosen,
                                  const std::vector<ext::ref_ptr<FutSessContentsRecord>>& session,
                                  bool negotiated, bool session_switch);

// The lists the trader chooses from: the first-part dates (the chosen one's
// and every candidate's, distinct, in text order) and the terms (the chosen
// one's and those of the candidates of its first-part date, distinct,
// ascending).
struct LegLists {
    std::vector<std::string> dates;
    std::vector<int64_t> terms;
};
LegLists ListsOf(const Legs& chosen, const std::vector<Candidate>& candidates);

// The instrument a choice of date and term goes to: the first candidate of
// that date with that term; else the candidate of that date with the
// shortest term (the first on ties), unless that term is 0; 0 for none.
int32_t ChooseByLegs(const std::vector<Candidate>& candidates, const std::string& date,
                     int64_t term);

// 365 or 366; and those of the local calendar year of a time value (0 when
// it has no local date).
int DaysInYear(int year);
int DaysInYearOf(int64_t t);

// The swap price of a rate in percent over `term` days of a year of
// `days_in_year` days: term * price * rate / (days_in_year * 100).
double SwapOfRate(int64_t term, double price, double rate, int days_in_year);
// The rate of a swap price: days_in_year * 100 * swap / (term * price);
// false (no rate) when the price or the term is 0.
bool RateOfSwap(int64_t term, double price, double swap, int days_in_year, double& rate);

// The rate's and the swap price's texts: the rate with five decimals unless
// the instrument is quoted by rate (then its own), the swap price the other
// way round.
std::string RateText(const FutSessContentsRecord& instrument, double rate);
std::string SwapText(const FutSessContentsRecord& instrument, double swap);

// The value sent with the order (the rate of an instrument quoted by rate,
// else the swap price) kept to the instrument's own min_step and written in
// its format; `changed` when that text reads back as another number than
// `typed`.
std::string SentValueText(const FutSessContentsRecord& instrument, double typed, bool& changed);

}  // namespace multileg
