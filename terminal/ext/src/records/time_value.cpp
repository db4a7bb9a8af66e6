#include "ext/records/time_value.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ext {

namespace {

constexpr int64_t kDay = 86400;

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

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar;
// a day past the month's end runs on into the next month, as mktime has it.
int64_t DaysFrom1970(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468 + (day - 1);
}

// The date's fields read as if they were UTC: the local clock's seconds.
int64_t LocalSeconds(const ZvTIME& date) {
    return DaysFrom1970(date.year, date.month, 1) * kDay + (int64_t{date.day} - 1) * kDay +
           int64_t{date.hour} * 3600 + int64_t{date.minute} * 60 + int64_t{date.second};
}

// The zone's offset from UTC at `t`, in seconds east.
int64_t OffsetAt(int64_t t) {
    const std::time_t at = static_cast<std::time_t>(t);
    std::tm parts{};
    if (::localtime_r(&at, &parts) == nullptr) throw std::invalid_argument("time out of range");
    return static_cast<int64_t>(parts.tm_gmtoff);
}

// A stretch of time in which the zone keeps one offset. Between `utc_lo`
// and `utc_hi` (inclusive) the offset is `offset`; every local time from
// `local_lo` to `local_hi` (inclusive) is shown by exactly one instant,
// which lies in that stretch, so its time value is the local time less the
// offset: what mktime gives for it (a time the clock shows twice is read as
// its first showing, see Resolve). Where an end of the stretch is a change
// of the offset, `before` (the offset up to `utc_lo`) or `after` (from
// `utc_hi` on) is that change's other side.
//
// A stretch is found from one instant by asking the zone its offset a day
// apart, forwards and backwards, up to kScanDays each way; where the offset
// has changed, the change's second is found by halving. This relies on a
// zone changing its offset at most once in a day: in the zone database the
// changes since 1970 lie a week apart at least, and none moves the clock
// back by as much as a day (the largest, 7 hours).
constexpr int64_t kScanDays = 400;
struct zone_window {
    int64_t local_lo = 0, local_hi = -1;
    int64_t utc_lo = 0, utc_hi = -1;
    int64_t offset = 0;
    bool changes_before = false, changes_after = false;
    int64_t before = 0, after = 0;
};

// Of the seconds between `same` (whose offset is `offset`) and `other`
// (whose offset is another), before or after it, the one next to the
// change on `other`'s side, found by halving.
int64_t ChangeNear(int64_t same, int64_t other, int64_t offset) {
    while (same - other > 1 || other - same > 1) {
        const int64_t mid = same + (other - same) / 2;
        if (OffsetAt(mid) == offset)
            same = mid;
        else
            other = mid;
    }
    return other;
}

zone_window WindowAround(int64_t t) {
    zone_window w;
    w.offset = OffsetAt(t);
    // Forwards: up to the last second of the offset, or the last day asked.
    int64_t last = t;
    for (int64_t k = 1; k <= kScanDays && !w.changes_after; ++k) {
        const int64_t probe = t + k * kDay;
        if (OffsetAt(probe) == w.offset) {
            last = probe;
            continue;
        }
        const int64_t change = ChangeNear(last, probe, w.offset);
        w.changes_after = true;
        w.after = OffsetAt(change);
        w.utc_hi = change - 1;
        // Where the clock went back at the change, the local times just
        // before it come again after it; read in the offset before the
        // change, they are this stretch's.
        w.local_hi = w.utc_hi + w.offset;
    }
    if (!w.changes_after) {
        w.utc_hi = last;
        // What lies beyond is not known: a day's margin covers any step back.
        w.local_hi = w.utc_hi + w.offset - kDay;
    }
    // Backwards, the same.
    last = t;
    for (int64_t k = 1; k <= kScanDays && !w.changes_before; ++k) {
        const int64_t probe = t - k * kDay;
        if (OffsetAt(probe) == w.offset) {
            last = probe;
            continue;
        }
        const int64_t change = ChangeNear(last, probe, w.offset);
        w.changes_before = true;
        w.before = OffsetAt(change);
        w.utc_lo = change + 1;
        // Where the clock went back at the change, the local times just
        // after it were shown before it too, and where it went forward the
        // times it skipped are read in the offset before it: both belong
        // to the stretch before.
        w.local_lo = w.utc_lo + std::max(w.offset, w.before);
    }
    if (!w.changes_before) {
        w.utc_lo = last;
        w.local_lo = w.utc_lo + w.offset + kDay;
    }
    return w;
}

// The time value of local time `local` near a change of the offset, given
// the stretch `w` that holds `t`, an instant within a day of the answer.
// A local time the clock shows twice (it went back) or skips (it went
// forward) is read in the offset before the change: its first showing, or
// the instant as far past the change as the time lies into the skip. mktime
// reads them so when its last conversion was before the change; its choice
// otherwise depends on what was converted before, which a row's value must
// not.
int64_t Resolve(const zone_window& w, int64_t local, int64_t t) {
    // Shown before the stretch, in the offset before it (or skipped at its
    // start, which reads the same way).
    if (w.changes_before) {
        const int64_t earlier = local - w.before;
        if (earlier < w.utc_lo) return earlier;
        if (local - w.offset < w.utc_lo) return earlier;  // skipped
    }
    const int64_t in = local - w.offset;
    if (in >= w.utc_lo && in <= w.utc_hi) return in;
    // Skipped at the stretch's end: read in this stretch's offset.
    if (w.changes_after && in > w.utc_hi && local - w.after <= w.utc_hi) return in;
    return t;
}

// Each thread keeps what it learnt of the zone: the stretches it found (at
// most kWindows; more start the list again) in the order of their first
// local times, and its last conversions of dates, in a table of
// kCachedTimes slots, a date's slot found from the date, a new conversion
// taking the place of the one there. SetTimeZone moves the zone's
// generation on, and a thread that sees it moved drops what it kept.
constexpr size_t kCachedTimes = 4096;
constexpr size_t kWindows = 512;
struct kept_time {
    uint64_t key = 0;  // 0: empty (every date's key has its top bit set)
    int64_t value = 0;
};
struct kept_times {
    uint64_t generation = 0;
    std::vector<zone_window> windows;
    size_t last = 0;  // the stretch that held the last date found
    kept_time slots[kCachedTimes];

    void Clear() {
        windows.clear();
        last = 0;
        for (kept_time& slot : slots) slot = kept_time{};
    }
    static bool Holds(const zone_window& w, int64_t local) {
        return local >= w.local_lo && local <= w.local_hi;
    }
    // The stretch whose local times hold `local`, or null. Stretches found
    // from different dates may overlap (each is right where it holds), so
    // the one found by halving is tried, then the others.
    const zone_window* Find(int64_t local) {
        if (last < windows.size() && Holds(windows[last], local)) return &windows[last];
        const auto after = std::upper_bound(
            windows.begin(), windows.end(), local,
            [](int64_t l, const zone_window& w) { return l < w.local_lo; });
        if (after != windows.begin() && Holds(*(after - 1), local)) {
            last = static_cast<size_t>(after - 1 - windows.begin());
            return &windows[last];
        }
        for (size_t i = 0; i < windows.size(); ++i) {
            if (Holds(windows[i], local)) {
                last = i;
                return &windows[i];
            }
        }
        return nullptr;
    }
    // A stretch that holds instant `t` and, where it ends for want of
    // asking further, two days more: one kept, or found and kept.
    const zone_window& Learn(int64_t t) {
        for (const zone_window& w : windows) {
            if (t < w.utc_lo || t > w.utc_hi) continue;
            if (!w.changes_before && t - w.utc_lo < 2 * kDay) continue;
            if (!w.changes_after && w.utc_hi - t < 2 * kDay) continue;
            return w;
        }
        if (windows.size() == kWindows) Clear();
        const zone_window w = WindowAround(t);
        const auto at = std::upper_bound(
            windows.begin(), windows.end(), w.local_lo,
            [](int64_t l, const zone_window& x) { return l < x.local_lo; });
        return *windows.insert(at, w);
    }
};
std::atomic<uint64_t> g_zone_generation{1};
// Made at a thread's first conversion: most threads convert none.
thread_local std::unique_ptr<kept_times> t_kept;

int64_t LocalTimeValue(const ZvTIME& date) {
    if (!t_kept) t_kept = std::make_unique<kept_times>();
    kept_times& kept = *t_kept;
    const uint64_t generation = g_zone_generation.load(std::memory_order_acquire);
    if (kept.generation != generation) {
        kept.Clear();
        kept.generation = generation;
    }
    // A date converted before (the rows of a table repeat theirs: an
    // instrument's expiry in every update) is found in its slot, before it
    // is checked again or the stretches are searched. Its key is its bytes
    // from the year to the second as they stand, and a bit no date sets.
    uint64_t bytes;
    std::memcpy(&bytes, &date, sizeof bytes);
    const uint64_t key = (bytes & 0x00FFFFFFFFFFFFFFu) | (uint64_t{1} << 63);
    kept_time& slot = kept.slots[(key * 0x9E3779B97F4A7C15u) >> 52];
    if (slot.key == key) return slot.value;
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour > 23 ||
        date.minute > 59 || date.second > 59)
        throw std::invalid_argument("date or time out of range");
    const int64_t local = LocalSeconds(date);
    int64_t value;
    if (const zone_window* w = kept.Find(local)) {
        value = local - w->offset;
    } else {
        const int64_t t = MakeTime(date);
        value = Resolve(kept.Learn(t), local, t);
    }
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
