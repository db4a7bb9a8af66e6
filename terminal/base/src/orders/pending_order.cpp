/*
 * Keeps the pending order's fields in globals and moves them in and out of a PendingOrder as a
 * whole through Take and Publish. Beside that it parses and formats the typed values: prices,
 * integers and expiry dates. The parsers share one contract, returning false and leaving the
 * output untouched on bad input. GetPriceLimit and CascadeOffset work out an instrument's price
 * limits and the shift of a new dialog.
 */
#include "base/pending_order.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/app_globals.h"
#include "ext/records/fut_sess_contents_record.h"

// Zero is a valid price, and so is a tiny negative number; neither may be mistaken for the
// no-price marker.
static_assert(IsNoPrice(NO_PRICE) && !IsNoPrice(0.0) && !IsNoPrice(-1.7e-308));

double g_dOrderPrice = 0;
int32_t g_nOrderAmount = 0;
double g_dOrderSwapPrice = 0;
double g_dOrderRate = 0;
int32_t g_nOrderTypePreset = 1;
int32_t g_nRepoOrderTypePreset = 1;
int32_t g_bOrderIsNew = 1;
int32_t g_nBuyOrderDialogs = 0;
int32_t g_nSellOrderDialogs = 0;

// Returns a reference so the caller can change the count in place. A direction other than 1 counts
// as a sell.
int32_t& OrderDialogCounter(int32_t direction) {
    return direction == 1 ? g_nBuyOrderDialogs : g_nSellOrderDialogs;
}

// Copies the globals without clearing them. A field added here also has to be added to Publish, or
// a round trip loses it.
PendingOrder PendingOrder::Take() {
    PendingOrder o;
    o.price = g_dOrderPrice;
    o.amount = g_nOrderAmount;
    o.swap_price = g_dOrderSwapPrice;
    o.rate = g_dOrderRate;
    o.client_code = g_strOrderClientCode;
    o.firm = g_strOrderFirm;
    o.comment = g_strOrderComment;
    o.expiry = g_strOrderExpiry;
    o.profit = g_strOrderProfit;
    return o;
}

void PendingOrder::Publish() const {
    g_dOrderPrice = price;
    g_nOrderAmount = amount;
    g_dOrderSwapPrice = swap_price;
    g_dOrderRate = rate;
    g_strOrderClientCode = client_code;
    g_strOrderFirm = firm;
    g_strOrderComment = comment;
    g_strOrderExpiry = expiry;
    g_strOrderProfit = profit;
}

// Client code, profit, rate and swap price survive, so they carry over to the next entry.
void PendingOrder::ClearEntered() {
    price = 0;
    amount = 0;
    comment.clear();
    firm.clear();
    expiry.clear();
}

void PendingOrder::ResetFromPrice(double last_price) {
    price = last_price;
    amount = 0;
    profit.assign(1, '?');
    comment.clear();
}

namespace {

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; ParseExpiryText checks that before calling.
int DaysIn(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

OrderDate ExpiryUpperBound(const OrderDate& today) {
    OrderDate upper{today.year + 1, today.month, today.day};
    // The year after a leap year is never a leap year, so 29 February 2024 gives 28 February 2025.
    if (upper.month == 2 && upper.day == 29) upper.day = 28;
    return upper;
}

std::string ExpiryText(const OrderDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%.4d%.2d%.2d", date.year % 10000, date.month % 100,
                  date.day % 100);
    return text;
}

// Takes exactly eight digits and checks the calendar: "20240229" passes and "20230229" fails. The
// digit test comes first so that std::stoi cannot throw.
bool ParseExpiryText(const std::string& text, OrderDate& out) {
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; })) return false;
    const OrderDate d{std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)),
                      std::stoi(text.substr(6, 2))};
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysIn(d.year, d.month)) return false;
    out = d;
    return true;
}

// The largest price with the given decimals below 10^10: roundto 2 gives 9999999999.99.
double MaxPriceText(int32_t roundto) {
    return 1e10 - std::pow(10.0, -std::clamp(roundto, 0, 15));
}

bool ParseOrderPrice(const std::string& text, int32_t roundto, double& out) {
    const double limit = MaxPriceText(roundto);
    double value = 0;
    // The limit of many decimals rounds to 10^10 itself, which is out.
    if (!ParseOrderNumber(text, -limit, limit, value) || std::fabs(value) >= 1e10) return false;
    out = value;
    return true;
}

bool ParseOrderNumber(const std::string& text, double lower, double upper, double& out) {
    std::string t = Trimmed(text);
    if (t.empty() || t.size() > 64) return false;
    // A decimal comma is accepted as a point; from_chars itself knows only the point.
    std::replace(t.begin(), t.end(), ',', '.');
    // Only a plain decimal number: no hexadecimal, exponent, inf or nan.
    if (t.find_first_not_of("+-0123456789.") != std::string::npos) return false;
    // from_chars reads the same in every locale; it takes no '+'.
    const char* first = t.data();
    // The plus is skipped only when no minus follows, so "+-5" still fails in from_chars.
    if (*first == '+' && t.size() > 1 && t[1] != '-') ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), value,
                                           std::chars_format::fixed);
    // The whole text has to be consumed, which rejects inputs such as "1.2.3" or "5-".
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    if (!(value >= lower && value <= upper)) return false;
    out = value;
    return true;
}

bool ParseOrderInteger(const std::string& text, int64_t lower, int64_t upper, int64_t& out) {
    const std::string t = Trimmed(text);
    // Twenty characters fit the longest 64-bit value, a minus sign with 19 digits.
    if (t.empty() || t.size() > 20) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long value = std::strtoll(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    if (value < lower || value > upper) return false;
    out = value;
    return true;
}

// Limits are rounded inward to the step. With quote 100, both limits 7, step 5 and roundto 0, the
// upper 107 becomes 105 and the lower 93 becomes 95. An instrument without limits gets plus or
// minus 1e15.
double GetPriceLimit(const FutSessContentsRecord& instrument, bool upper) {
    if (!instrument.is_limited) return upper ? 1e15 : -1e15;
    const int32_t roundto = std::clamp(instrument.roundto, 0, 15);
    const double unit = std::pow(10.0, -roundto);
    const double scale = std::pow(10.0, roundto);
    // Taking at least one decimal unit keeps the divisor above zero when min_step is 0.
    const double step = std::max(instrument.min_step, unit);
    double m = upper ? instrument.last_cl_quote + instrument.limit_up
                     : instrument.last_cl_quote - instrument.limit_down;
    m = upper ? std::floor(m / step + 1e-6) * step : std::ceil(m / step - 1e-6) * step;
    // Puts the product back on the decimal grid; the 1e-6 stops noise just above a grid value from
    // pushing it up one unit.
    return std::ceil(scale * m - 1e-6) / scale;
}

void CascadeOffset(int32_t count, int32_t centre_x, int32_t centre_y, const CascadeArea& work,
                   int32_t& dx, int32_t& dy) {
    // Each dialog moves 22 further and the sequence restarts after 15: count 1 gives 0, count 3
    // gives 44 and count 16 gives 0 again.
    const int32_t n = ((std::max(count, 1) - 1) % 15) * 22;
    const int64_t mid_x = (int64_t{work.left} + work.right) / 2;
    const int64_t mid_y = (int64_t{work.top} + work.bottom) / 2;
    // The shift points toward the middle of the work area, away from the nearer edge.
    dx = centre_x > mid_x ? -n : n;
    dy = centre_y > mid_y ? -n : n;
}
