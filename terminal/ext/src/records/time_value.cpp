#include "ext/records/time_value.h"

#include <ctime>
#include <stdexcept>

namespace ext {

namespace {

int64_t LocalTimeValue(const ZvTIME& date) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour > 23 ||
        date.minute > 59 || date.second > 59)
        throw std::invalid_argument("date or time out of range");
    std::tm parts{};
    parts.tm_year = date.year - 1900;
    parts.tm_mon = date.month - 1;
    parts.tm_mday = date.day;
    parts.tm_hour = date.hour;
    parts.tm_min = date.minute;
    parts.tm_sec = date.second;
    parts.tm_isdst = -1;
    // mktime sets the weekday when it succeeds: -1 tells a failure from the
    // one second whose value is -1.
    parts.tm_wday = -1;
    const std::time_t value = std::mktime(&parts);
    if (value == static_cast<std::time_t>(-1) && parts.tm_wday == -1)
        throw std::invalid_argument("date not convertible to a time value");
    return static_cast<int64_t>(value);
}

}  // namespace

int64_t TimeValueOf(const ZvTIME& date) {
    if (date.year < 1970) return 0;
    return LocalTimeValue(date);
}

int64_t MarketMakerTimeValueOf(const ZvTIME& date) {
    if (date.year >= 1970) return LocalTimeValue(date);
    ZvTIME on_2000 = date;
    on_2000.year = 2000;
    on_2000.month = 1;
    on_2000.day = 1;
    return LocalTimeValue(on_2000);
}

}  // namespace ext
