/*
 * Turns one market-maker record, with its instrument or series, into the text of a single cell.
 * FutCellText and OptCellText answer columns 10 and 11 themselves and pass the others to Common,
 * along with a price formatter bound to the instrument, so both record types share one layout.
 * Nothing is kept between calls.
 */
#include "marketmaker/mm_cells.h"

#include <cstdio>
#include <ctime>

#include "base/format_helpers.h"
#include "base/res_string.h"

namespace mmcells {
namespace {

constexpr uint32_t IDS_PUT = 7760;
constexpr uint32_t IDS_CALL = 7761;

std::string Int(int32_t value) { return std::to_string(value); }

// Two decimals and no percent sign: 75.5 gives "75.50".
std::string Percent(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string Triads(std::string text, bool triads) {
    if (triads) DivideOnTriads(text);
    return text;
}

// The string of `id`, or the text the resource module gives it when the
// module lacks it.
std::string ResOr(uint32_t id, const char* text) {
    std::string s = LoadResString(id);
    return s.empty() ? text : s;
}

// The columns the two panes share (0 to 9).
template <class Record, class Price>
std::string Common(const Record& r, const std::string& name, int column, const Price& price) {
    // A spread of zero or less leaves column 1 blank, whereas column 7 shows its price whatever
    // the value.
    switch (column) {
        case 0: return name;
        case 1: return r.spread > 0 ? price(r.spread) : std::string();
        case 2: return price(r.price_edge_sell);
        case 3: return Int(r.amount_sells);
        case 4: return price(r.price_edge_buy);
        case 5: return Int(r.amount_buys);
        case 6: return Percent(r.percent_time);
        case 7: return price(r.mm_spread);
        case 8: return Int(r.mm_amount);
        case 9: return r.client_code;
        default: return std::string();
    }
}

}  // namespace

// The exact pairs are tested first and the rest falls through: (1, 1) gives 3, and so does (2, 0).
int SignPicture(int8_t spread_sign, int8_t amount_sign) {
    if (spread_sign == 0 && amount_sign == 0) return 0;
    if (spread_sign == 1 && amount_sign == 0) return 1;
    if (spread_sign == 0 && amount_sign == 1) return 2;
    return 3;
}

std::string TimeOfDay(int64_t time_value) {
    const std::time_t t = static_cast<std::time_t>(time_value);
    std::tm local{};
    // localtime_r fills the caller's struct, so calls on different threads share no buffer. It
    // returns null for a time whose year cannot be represented, and the cell stays blank.
    if (localtime_r(&t, &local) == nullptr) return std::string();
    char text[16];
    return std::strftime(text, sizeof text, "%H:%M:%S", &local) != 0 ? text : std::string();
}

std::string FutCellText(const FutMMInfoRecord& r, const FutSessContentsRecord& instrument,
                        const std::string& name, int column, bool triads) {
    const auto price = [&](double p) { return Triads(instrument.FormatPrice(p, false), triads); };
    switch (column) {
        case 10: return TimeOfDay(r.period_start);
        case 11: return TimeOfDay(r.period_end);
        default: return Common(r, name, column, price);
    }
}

std::string OptCellText(const OptMMInfoRecord& r, const OptSessContentsRecord& series,
                        const std::string& name, int column, bool triads) {
    const auto price = [&](double p) { return Triads(series.FormatPrice(p), triads); };
    switch (column) {
        case 10: return price(r.cstrike_offset);
        // Only the value 1 counts as a put; any other value reads as a call.
        case 11: return series.put == 1 ? ResOr(IDS_PUT, "PUT") : ResOr(IDS_CALL, "CALL");
        default: return Common(r, name, column, price);
    }
}

}  // namespace mmcells
