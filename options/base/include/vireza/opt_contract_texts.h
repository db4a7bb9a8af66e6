// What the option contract card shows, without a window: the texts of an
// options contract (a row of opt_vcb) and of one of its series (an option
// of the options session), the premium limits by GetOptPremiumLimit. The
// empty option record shows zeros and empty texts. Any thread; the card
// calls them on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

struct OptSessContentsRecord;

namespace vireza {

// String ids of the texts the card shows (the execution type and the
// trading form are the futures card's).
inline constexpr uint32_t kMargined = 7010, kPremiumPaid = 7011;
inline constexpr uint32_t kPut = 7760, kCall = 7761, kEuropean = 7762, kAmerican = 7763;

// What the contract part shows: a row of opt_vcb.
struct OptContractTexts {
    std::string code;
    uint32_t exec_type = 0;  // string id, 0 for none
    std::string unit;
    uint32_t trade_form = 0;  // string id, 0 for none
    bool fee_scalped = false;
};
// The texts of an opt_vcb row buffer (null: the empty contract).
OptContractTexts MakeOptContractTexts(const void* opt_vcb_row);

// What the series part shows.
struct OptSeriesTexts {
    std::string name;
    std::string exch_pay;                                   // "%.2f"
    uint32_t settlement = 0;                                // kMargined or kPremiumPaid
    uint32_t option_type = 0;                               // kPut or kCall
    uint32_t option_style = 0;                              // kEuropean or kAmerican
    std::string strike, central;                            // price format, grouped
    std::string volume;                                     // "%10ld"
    std::string last_day, exec_begin, exec_end;             // "%d/%m/%y", empty for none
    std::string last_quote, step;                           // price format, grouped
    std::string step_price;                                 // "%.5f"
    std::string synthetic_margin, base_margin, buy_margin;  // "%.2f"
    std::string lower_limit, upper_limit;  // price format, grouped; empty without is_limited
};
// The texts of the series; `central_strike` is its series' central strike.
OptSeriesTexts MakeOptSeriesTexts(const OptSessContentsRecord& series, double central_strike);

}  // namespace vireza
