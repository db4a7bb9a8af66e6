#include "ext/records/time_value.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>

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

// Each thread keeps its last conversions (mktime looks the system's zone up
// on disk at every call, and a row carries the same few dates again and
// again): a table of kCachedTimes slots, a date's slot found from the date,
// a new conversion taking the place of the one there. SetTimeZone moves the
// zone's generation on, and a thread that sees it moved drops what it kept.
constexpr size_t kCachedTimes = 4096;
struct kept_time {
    uint64_t key = 0;  // 0: empty (no date from 1970 on has key 0)
    int64_t value = 0;
};
struct kept_times {
    uint64_t generation = 0;
    kept_time slots[kCachedTimes];
};
std::atomic<uint64_t> g_zone_generation{1};
// Made at a thread's first conversion: most threads convert none.
thread_local std::unique_ptr<kept_times> t_kept;

int64_t LocalTimeValue(const ZvTIME& date) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour > 23 ||
        date.minute > 59 || date.second > 59)
        throw std::invalid_argument("date or time out of range");
    const uint64_t key = (uint64_t{date.year} << 26) | (uint64_t{date.month} << 22) |
                         (uint64_t{date.day} << 17) | (uint64_t{date.hour} << 12) |
                         (uint64_t{date.minute} << 6) | uint64_t{date.second};
    if (!t_kept) t_kept = std::make_unique<kept_times>();
    kept_times& kept = *t_kept;
    const uint64_t generation = g_zone_generation.load(std::memory_order_acquire);
    if (kept.generation != generation) {
        for (kept_time& slot : kept.slots) slot = kept_time{};
        kept.generation = generation;
    }
    kept_time& slot = kept.slots[(key * 0x9E3779B97F4A7C15u) >> 52];
    if (slot.key == key) return slot.value;
    const int64_t value = MakeTime(date);
    slot = kept_time{key, value};
    return value;
}

static_assert(kCachedTimes == size_t{1} << 12, "the slot is the hash's top 12 bits");

}  // namespace

void SetTimeZone(const char* zone) {
    if (zone != nullptr)
        ::setenv("TZ", zone, 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    g_zone_generation.fetch_add(1, std::memory_order_acq_rel);
}

int64_t TimeValueOf(const ZvTIME& date) {
    if (date.year < 1970) return 0;
    return LocalTimeValue(date);
}

void TimeValuesOf(const ZvTIME* dates, size_t count, int64_t* values) {
    for (size_t i = 0; i < count; ++i)
        values[i] = dates[i].year < 1970 ? 0 : LocalTimeValue(dates[i]);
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
