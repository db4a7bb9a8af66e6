/*
 * Checks and converts the plain values used by the market: decimal text to and from scaled
 * integers, whole numbers, and calendar days with times. The parsers write their result only on
 * success, so a caller's default survives a false. Day arithmetic goes through std::chrono, which
 * handles month lengths and leap years, and expects a valid Day.
 */
#include "market/values.h"

#include <chrono>
#include <cstdio>

#include "plat/clock.h"

namespace exchsim {

bool ParseScaled(std::string_view text, int scale, int64_t* out) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int64_t value = 0;
    // decimals is -1 until the point is met and then counts the digits after it.
    int digits = 0, decimals = -1;
    for (const char c : text) {
        if (c == '.') {
            if (decimals >= 0) return false;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        if (decimals >= 0 && ++decimals > scale) return false;
        // At scale 5 this allows 13 digits before the point, leading zeros included, so the value
        // padded to 18 digits cannot overflow.
        if (decimals < 0 && ++digits > 18 - scale) return false;
        value = value * 10 + (c - '0');
    }
    // Refuses "", "-", ".5" and "5.": a point needs digits on both sides.
    if (digits == 0 || decimals == 0) return false;
    // At scale 2, "7.5" has given 75 with one decimal, and one more zero makes it 750.
    for (int i = decimals < 0 ? 0 : decimals; i < scale; ++i) value *= 10;
    *out = negative ? -value : value;
    return true;
}

bool ParseInt(std::string_view text, int64_t min, int64_t max, int64_t* out) {
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max) return false;
    *out = v;
    return true;
}

std::string FormatScaled(int64_t value, int scale) {
    const bool negative = value < 0;
    // Negating as unsigned also works for the lowest int64_t, which has no positive counterpart.
    uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint64_t unit = 1;
    for (int i = 0; i < scale; ++i) unit *= 10;
    std::string text = std::to_string(v / unit);
    if (scale > 0) {
        std::string fraction = std::to_string(v % unit);
        // The zeros after the point must be put back: -5 at scale 2 splits into 0 and 5 and comes
        // out as -0.05.
        text += "." + std::string(static_cast<size_t>(scale) - fraction.size(), '0') + fraction;
    }
    return negative ? "-" + text : text;
}

bool operator==(const Day& a, const Day& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

namespace {

std::chrono::year_month_day Ymd(const Day& d) {
    return std::chrono::year{d.year} / std::chrono::month{static_cast<unsigned>(d.month)} /
           std::chrono::day{static_cast<unsigned>(d.day)};
}

Day FromYmd(const std::chrono::year_month_day& ymd) {
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

}  // namespace

Day Today() {
    const plat::LocalTime now = plat::NowLocal();
    return {now.year, now.month, now.day};
}

Day AddDays(const Day& d, int days) {
    return FromYmd(std::chrono::sys_days{Ymd(d)} + std::chrono::days{days});
}

Day AddMonths(const Day& d, int months) {
    std::chrono::year_month_day ymd = Ymd(d) + std::chrono::months{months};
    // 31 January plus one month gives 31 February, which is not ok() and becomes the 28th or 29th.
    if (!ymd.ok()) ymd = ymd.year() / ymd.month() / std::chrono::last;
    return FromYmd(ymd);
}

ZvTIME At(const Day& d, int hour, int minute, int second, int millisecond) {
    ZvTIME t{};
    t.year = static_cast<uint16_t>(d.year);
    t.month = static_cast<uint8_t>(d.month);
    t.day = static_cast<uint8_t>(d.day);
    t.hour = static_cast<uint8_t>(hour);
    t.minute = static_cast<uint8_t>(minute);
    t.second = static_cast<uint8_t>(second);
    t.millisecond = static_cast<uint16_t>(millisecond);
    return t;
}

std::string TimeText(const ZvTIME& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u.%03u", unsigned{t.year},
                  unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                  unsigned{t.second}, unsigned{t.millisecond});
    return text;
}

}  // namespace exchsim
