// The texts the options terminal's deals windows and last-deal strip make
// of an option deal: the series' code (full or short by the full-names
// switch), its price in the series' own format (roundto decimals, never the
// five-decimal form), the premium's value in dollars, and the strip's line.
// A series the options store does not know comes as its empty record: no
// code, a price without decimals. Any thread; nothing is kept.
#pragma once

#include <string>

#include "ext/records/fut_sess_contents_record.h"

struct DealRecord;

namespace vireza {

// The series' full code while the full-names switch is on, else its short
// code.
std::string OptDealSeriesCode(const FutSessContentsRecord& series, bool full_names);

// The deal price in the series' format, before any division into triads.
std::string OptDealPriceText(const FutSessContentsRecord& series, double price);

// The money value of one contract at the price (PriceToMoney) divided by the
// dollar rate; 0 while the rate is 0 or not a finite number.
double OptDealUsdValue(const FutSessContentsRecord& series, double price, double usd_rate);

// The last-deal strip's line: "<code>, <price>, <amount>, <buyer's client>,
// <seller's client>, HH:MM:SS, <kind>", each of hour, minute and second -1
// when the deal time cannot be read as local time.
std::string OptLastDealLine(const DealRecord& deal, const FutSessContentsRecord& series,
                            bool full_names);

// The strip's left edge: the saved one, or three quarters of the work
// area's width when the saved edge lies beyond the work area's right edge.
int OptLastDealLeft(int saved_left, int work_left, int work_width);

}  // namespace vireza
