#include "ext/records/time_value.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <unordered_map>

namespace ext {

namespace {

int64_t MakeTime(const ZvTIME& date) {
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

// The last conversions of this thread while TZ is unset (the system's zone,
// which glibc's mktime looks up on disk at every call): the zone is taken as
// it was when a date was first converted, as a program that reads its zone
// once at its start takes it. A set TZ is read from the environment by every
// conversion (once for all the dates of a row). At most kCachedTimes
// conversions are kept; the cache starts again empty when it is full.
constexpr size_t kCachedTimes = 4096;
thread_local std::unordered_map<uint64_t, int64_t> t_conversions;

// `zone_set`: whether TZ is set (read by the caller for this conversion).
int64_t LocalTimeValue(const ZvTIME& date, bool zone_set) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour > 23 ||
        date.minute > 59 || date.second > 59)
        throw std::invalid_argument("date or time out of range");
    if (zone_set) return MakeTime(date);
    const uint64_t key = (uint64_t{date.year} << 26) | (uint64_t{date.month} << 22) |
                         (uint64_t{date.day} << 17) | (uint64_t{date.hour} << 12) |
                         (uint64_t{date.minute} << 6) | uint64_t{date.second};
    if (const auto found = t_conversions.find(key); found != t_conversions.end())
        return found->second;
    const int64_t value = MakeTime(date);
    if (t_conversions.size() >= kCachedTimes) t_conversions.clear();
    t_conversions.emplace(key, value);
    return value;
}

int64_t LocalTimeValue(const ZvTIME& date) {
    return LocalTimeValue(date, std::getenv("TZ") != nullptr);
}

}  // namespace

int64_t TimeValueOf(const ZvTIME& date) {
    if (date.year < 1970) return 0;
    return LocalTimeValue(date);
}

void TimeValuesOf(const ZvTIME* dates, size_t count, int64_t* values) {
    const bool zone_set = std::getenv("TZ") != nullptr;
    for (size_t i = 0; i < count; ++i)
        values[i] = dates[i].year < 1970 ? 0 : LocalTimeValue(dates[i], zone_set);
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
