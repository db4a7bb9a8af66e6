/*
 * Measures how long rows take to process and how late they arrive, per table, and publishes the
 * figures through the ZvMQStat library. Register hands the library the addresses of counters
 * inside heap-held table entries, Record then updates those counters in place, and Reset withdraws
 * the modules before freeing the memory. Delays gather in plain working fields and reach the
 * published atomics when a minute closes, either in Record or, for tables without new rows, in
 * CloseMinutes. Counters are updated by a load and a separate store, so calls that change them
 * must not overlap.
 */
#include "stats/stream_stats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "stream/log.h"

namespace nm_ZvReplClient {

namespace {

using zvmqstat::INT32;
using zvmqstat::TEXT;
using zvmqstat::TIME;
using zvmqstat::UINT32;
using zvmqstat::UINT64;

// One clock serves all CStreamStats objects in the process; SetClock with null brings back
// ZvTimeGetCurrent.
std::atomic<CStreamStats::Clock> g_clock{&ZvTimeGetCurrent};

void CurrentTime(ZvTIME* t) {
    g_clock.load(std::memory_order_relaxed)(t);
}

// The local time of a row that was never set.
const ZvTIME& UnsetTime() {
    static const ZvTIME unset = [] {
        ZvTIME t{};
        ZvTimeGetFromStr(&t, "1900/01/01");
        return t;
    }();
    return unset;
}

// The most buckets a histogram keeps.
constexpr int32_t kMaxBuckets = 100;

// A decimal custom field of the table; 0 when it is missing.
ZvErrCode CustomNumber(NS_ZvSysScheme::ZvDBTableScheme* table, const char* key, int32_t* out) {
    // Twelve bytes hold the longest int32_t text, the 11 characters of -2147483648, and its
    // terminator.
    char buffer[12] = {};
    uint32_t size = sizeof buffer;
    *out = 0;
    const ZvErrCode rc = ZvSchemeGetCustomField(table, key, buffer, &size);
    // The settings are optional: a missing one counts as 0, which later gives the table no
    // histogram instead of failing the registration.
    if (rc == zverr::DB_NO_SUCH_FIELD) return 0;
    if (rc) {
        REPL_ERROR_CODE(rc, "ZvSchemeGetCustomField %s failed", key);
        return rc;
    }
    // strtol needs a terminated string, so the last byte is forced to zero whatever the call
    // wrote. Text that does not start with a number yields 0.
    buffer[sizeof buffer - 1] = 0;
    *out = static_cast<int32_t>(std::strtol(buffer, nullptr, 10));
    return 0;
}

template <class T>
void Relaxed(std::atomic<T>& a, T v) {
    a.store(v, std::memory_order_relaxed);
}

}  // namespace

void AtomicTime::Store(const ZvTIME& t) {
    uint64_t lo;
    uint16_t hi;
    std::memcpy(&lo, &t, 8);
    std::memcpy(&hi, reinterpret_cast<const unsigned char*>(&t) + 8, 2);
    low.store(lo, std::memory_order_relaxed);
    high.store(hi, std::memory_order_relaxed);
}

ZvTIME AtomicTime::Load() const {
    ZvTIME t;
    const uint64_t lo = low.load(std::memory_order_relaxed);
    const uint16_t hi = high.load(std::memory_order_relaxed);
    std::memcpy(&t, &lo, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&t) + 8, &hi, 2);
    return t;
}

// The registry reads an AtomicTime as the ten bytes of a ZvTIME.
static_assert(sizeof(std::atomic<uint64_t>) == 8 && sizeof(std::atomic<uint16_t>) == 2);
static_assert(offsetof(AtomicTime, high) == 8);

// A width or bucket count of zero or less turns the histogram off: buckets becomes 0 and completed
// null, which Add, CloseMinute and Register test through buckets. The new array is zeroed by its
// trailing parentheses.
void DeltaStats::Size(int32_t step, int32_t number) {
    width = step > 0 ? step : 0;
    // Buckets of no width would count nothing, under names all alike.
    buckets = number > 0 && width > 0 ? number : 0;
    current.assign(static_cast<size_t>(buckets), 0);
    completed.reset(buckets ? new std::atomic<uint32_t>[static_cast<size_t>(buckets)]() : nullptr);
}

void DeltaStats::Add(int32_t d) {
    ++count;
    sum += d;
    // Integer division drops the fraction: delays of 5 and 8 give 13 / 2 = 6.
    avg = static_cast<int32_t>(sum / count);
    // The first sample of a minute sets both limits. CloseMinute leaves them at 0, and comparing
    // with that would report a minimum of 0 for a minute whose delays were all positive.
    max = count == 1 ? d : std::max(max, d);
    min = count == 1 ? d : std::min(min, d);
    if (buckets != 0 && width != 0) {
        // With width 10 and 5 buckets, a delay of 37 falls in bucket 3, 120 would be bucket 12 and
        // is held to the last one, 4, and a negative delay goes to bucket 0.
        const int32_t b = std::clamp(d / width, 0, buckets - 1);
        ++current[static_cast<size_t>(b)];
    }
}

// Moves the working figures into the published ones and starts again from zero. Closing again
// without samples in between publishes zeros, so old figures do not linger.
void DeltaStats::CloseMinute() {
    Relaxed(last_avg, avg);
    Relaxed(last_max, max);
    Relaxed(last_min, min);
    Relaxed(last_count, count);
    avg = max = min = count = 0;
    sum = 0;
    if (buckets != 0 && width != 0)
        for (size_t b = 0; b < current.size(); ++b) {
            Relaxed(completed[b], current[b]);
            current[b] = 0;
        }
}

void CStreamStats::SetClock(Clock clock) {
    g_clock.store(clock ? clock : &ZvTimeGetCurrent, std::memory_order_relaxed);
}

// Register collects these pointers in a list while adding further names, so m_names must be a
// container that does not move its strings as it grows; short strings hold their text inside the
// object.
const char* CStreamStats::Keep(std::string text) {
    return m_names.emplace_back(std::move(text)).c_str();
}

// A module counts only when all its statistics are announced: a failure unregisters the handle at
// once, and only complete modules enter m_modules for Reset to withdraw.
ZvErrCode CStreamStats::RegisterModule(const void* owner, const char* module,
                                       const std::vector<Stat>& stats) {
    ZvMQStatModule* handle = nullptr;
    if (ZvErrCode rc = ZvMQStatRegisterModule(owner, module, &handle)) {
        REPL_ERROR_CODE(rc, "Cannot register statistics module;module name %s", module);
        return rc;
    }
    for (const Stat& s : stats) {
        if (ZvErrCode rc = ZvMQStatAnnounceStatisticForUserData(handle, s.name, s.type, s.data,
                                                                s.size, 0, nullptr)) {
            REPL_ERROR_CODE(rc, "Cannot announce statistics data;module '%s'; statistics name '%s'",
                            module, s.name);
            ZvMQStatUnregisterModule(handle);
            return rc;
        }
    }
    m_modules.push_back(handle);
    return 0;
}

// The stream's own module must be registered first, since Reset tells it from the table modules by
// its place at the front of m_modules. After a failure the modules already registered stay until
// the next Reset.
ZvErrCode CStreamStats::Register(const void* owner, const std::string& name,
                                 const std::atomic<uint32_t>* state, const std::string& server,
                                 NS_ZvSysScheme::ZvDBScheme* desired,
                                 const std::vector<TableLayout>& layouts, const char* tag) {
    Reset();
    std::snprintf(m_stream_name, sizeof m_stream_name, "%s", name.c_str());
    std::snprintf(m_server, sizeof m_server, "%s", server.c_str());
    if (ZvErrCode rc = RegisterModule(owner, "Datastream@ReplClient",
                                      {{"Stream name", TEXT, m_stream_name, sizeof m_stream_name},
                                       {"Stream state", UINT32, state, 4},
                                       {"Stream source", TEXT, m_server, sizeof m_server}}))
        return rc;
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetTableCount(desired, &count)) return rc;
    m_tables.reserve(count);
    ZvTIME now;
    CurrentTime(&now);
    for (uint32_t i = 0; i < count; ++i) {
        // Held through a pointer so that the entry's address, which the announced statistics point
        // into, stays the same when m_tables changes.
        auto entry = std::make_unique<TableStats>();
        TableStats& t = *entry;
        ZvTimeSetMin(&t.minute_start);
        t.last_minute_start.Store(now);
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        if (ZvErrCode rc = ZvSchemeGetTableByIndex(desired, i, &table)) return rc;
        uint32_t size = sizeof t.name - 1;
        ZvSchemeGetTableName(table, t.name, &size);
        t.name[sizeof t.name - 1] = 0;
        int32_t step = 0, number = 0, local_step = 0, local_number = 0;
        ZvErrCode rc = CustomNumber(table, "histStepSize", &step);
        if (rc == 0) rc = CustomNumber(table, "histStepNum", &number);
        if (rc == 0) rc = CustomNumber(table, "histLocStepSize", &local_step);
        if (rc == 0) rc = CustomNumber(table, "histLocStepNum", &local_number);
        // Freed before rc is tested, so a bad custom field does not leak the table reference.
        ZvSchemeFreeTableScheme(table);
        if (rc) return rc;
        // The settings may come with the server's scheme: each bucket is a
        // statistic of its own, so their number is bounded.
        if (number > kMaxBuckets || local_number > kMaxBuckets)
            REPL_WARN("Histogram of table '%s' cut to %d buckets;%s", t.name, kMaxBuckets, tag);
        t.delta.Size(step, std::min(number, kMaxBuckets));
        t.local.Size(local_step, std::min(local_number, kMaxBuckets));
        // Layouts are matched to tables by index; a table past the end of the list keeps the
        // default field numbers of its entry.
        if (i < layouts.size()) {
            t.time_field = layouts[i].time_field;
            t.local_time_field = layouts[i].local_time_field;
        }
        m_tables.push_back(std::move(entry));

        std::vector<Stat> stats = {
            {"Table name", TEXT, t.name, std::strlen(t.name) + 1},
            {"Stream name", TEXT, m_stream_name, std::strlen(m_stream_name) + 1},
            {"Records processed", UINT64, &t.records, 8},
            {"Max execution time", UINT32, &t.max_exec, 4},
            {"Min execution time", UINT32, &t.min_exec, 4},
            {"Average execution time", UINT32, &t.avg_exec, 4},
            {"Last execution time", UINT32, &t.last_exec, 4},
            {"Last ID", UINT64, &t.last_id, 8},
            {"Last REV", UINT64, &t.last_rev, 8},
            {"Last time delta", INT32, &t.delta.last, 4},
            {"Last time delta avg", INT32, &t.delta.last_avg, 4},
            {"Last time delta min", INT32, &t.delta.last_min, 4},
            {"Last time delta max", INT32, &t.delta.last_max, 4},
            {"Last time delta time", TIME, &t.last_minute_start, 10},
            {"Last local time delta", INT32, &t.local.last, 4},
            {"Last local time delta avg", INT32, &t.local.last_avg, 4},
            {"Last local time delta min", INT32, &t.local.last_min, 4},
            {"Last local time delta max", INT32, &t.local.last_max, 4},
        };
        for (int pass = 0; pass < 2; ++pass) {
            DeltaStats& d = pass == 0 ? t.delta : t.local;
            const char* prefix =
                pass == 0 ? "Recs Number with delta from " : "Local delta number from ";
            for (int32_t b = 0; b < d.buckets; ++b) {
                // Computed in 64 bits because bucket number times width can exceed int32_t. Width
                // 10 and 3 buckets give the ranges 0 to 10, 10 to 20 and 20 to infinity.
                const int64_t lower = int64_t{b} * d.width;
                const std::string upper =
                    b + 1 == d.buckets ? "infinity" : std::to_string(lower + d.width);
                // Announces completed rather than current, so the published histogram is that of
                // the last closed minute.
                stats.push_back({Keep(prefix + std::to_string(lower) + " to " + upper + " msec"),
                                 UINT32, &d.completed[static_cast<size_t>(b)], 4});
            }
        }
        if ((rc = RegisterModule(&t, "Table@Datastream", stats))) {
            REPL_ERROR_CODE(rc, "Cannot register statistics module for table '%s';%s", t.name, tag);
            return rc;
        }
        REPL_INFO("Statistics module for table '%s' was successfully registered;%s", t.name, tag);
    }
    return 0;
}

// The modules go first because their statistics point into m_tables; clearing the tables earlier
// would leave the library with addresses of freed memory.
void CStreamStats::Reset() {
    for (ZvMQStatModule* m : m_modules) {
        ZvMQStatUnregisterModule(m);
        REPL_INFO("Statistics module was unregistered, module name %s",
                  m == m_modules.front() ? "Datastream@ReplClient" : "Table@Datastream");
    }
    m_modules.clear();
    m_tables.clear();
    m_names.clear();
}

void CStreamStats::MoveMinute(TableStats& t, const ZvTIME& now) {
    // Must precede the assignment below, which overwrites the start of the minute just closed.
    t.last_minute_start.Store(t.minute_start);
    t.minute_start = now;
    ZvTimeSetMinEx(&t.minute_start, zvtime::SECONDS);
}

void CStreamStats::Record(uint32_t table, ZvDBRecord* record, const unsigned char* row,
                          uint32_t elapsed_us, const char* tag) {
    if (table >= m_tables.size()) {
        REPL_WARN("Cannot update table statistics data, tbl %P exceeds vector size %P;%s",
                  uint64_t{table}, uint64_t{m_tables.size()}, tag);
        return;
    }
    TableStats& t = *m_tables[table];
    const uint64_t records = t.records.load(std::memory_order_relaxed) + 1;
    Relaxed(t.records, records);
    Relaxed(t.last_exec, elapsed_us);
    Relaxed(t.max_exec, std::max(t.max_exec.load(std::memory_order_relaxed), elapsed_us));
    // The first row sets the minimum; comparing it with a starting value of 0 would keep the
    // minimum at 0 for good.
    Relaxed(t.min_exec, records == 1
                            ? elapsed_us
                            : std::min(t.min_exec.load(std::memory_order_relaxed), elapsed_us));
    t.total_exec += elapsed_us;
    Relaxed(t.avg_exec, static_cast<uint32_t>(t.total_exec / records));
    int64_t id = 0, rev = 0, mark = 0;
    // A raw row must begin with three 8-byte integers, the same values as record fields 0, 1 and
    // 2. memcpy reads them without requiring an aligned row.
    if (row) {
        std::memcpy(&id, row, 8);
        std::memcpy(&rev, row + 8, 8);
        std::memcpy(&mark, row + 16, 8);
    } else {
        ZvRecordGetFieldByIndexINT64(record, 0, &id);
        ZvRecordGetFieldByIndexINT64(record, 1, &rev);
        ZvRecordGetFieldByIndexINT64(record, 2, &mark);
    }
    Relaxed(t.last_id, id);
    Relaxed(t.last_rev, rev);
    // Rows with a nonzero third field still count in the totals above but add no delay, and
    // neither do tables without a time field.
    if (mark != 0 || (t.time_field < 0 && t.local_time_field < 0)) return;
    ZvTIME now{};
    bool have_now = false, took_delta = false, took_local = false;
    if (t.time_field >= 0) {
        ZvTIME at{};
        if (ZvRecordGetFieldByIndexZvTIME(record, static_cast<uint32_t>(t.time_field), &at) == 0) {
            CurrentTime(&now);
            have_now = took_delta = true;
            Relaxed(t.delta.last, ZvTimeDiffEx(&now, &at, zvtime::MILLISECONDS));
            t.delta.valid = true;
        }
    }
    if (t.local_time_field >= 0) {
        ZvTIME at{};
        if (ZvRecordGetFieldByIndexZvTIME(record, static_cast<uint32_t>(t.local_time_field), &at) ==
            0) {
            // Both delays of a row use one clock reading, so they can be compared with each other
            // and fall in the same minute.
            if (!have_now) CurrentTime(&now);
            have_now = took_local = true;
            // An unset local time shows a last delay of 0 and is kept out of the average, limits
            // and histogram further down.
            t.local.empty = ZvTimeCmp(&at, &UnsetTime()) == 0;
            Relaxed(t.local.last,
                    t.local.empty ? 0 : ZvTimeDiffEx(&now, &at, zvtime::MILLISECONDS));
            t.local.valid = true;
        }
    }
    // Without a clock reading, because no time field could be read, the row cannot end a minute.
    const bool same_minute = !have_now || ZvTimeDiffEx(&now, &t.minute_start, zvtime::MINUTES) < 1;
    // The old minute is closed before this row's delays are added, so a row that arrives after the
    // minute has run out counts in the new one.
    if (!same_minute) {
        if (t.delta.valid) t.delta.CloseMinute();
        if (t.local.valid) t.local.CloseMinute();
        MoveMinute(t, now);
    }
    if (took_delta) t.delta.Add(t.delta.last.load(std::memory_order_relaxed));
    if (took_local && !t.local.empty) t.local.Add(t.local.last.load(std::memory_order_relaxed));
}

// Does for quiet tables what Record does when a row arrives; without it the last minute's samples
// would wait unpublished until the next timed row. It changes the same working fields as Record,
// so the two must not run at once.
void CStreamStats::CloseMinutes() {
    ZvTIME now;
    CurrentTime(&now);
    for (const auto& entry : m_tables) {
        TableStats& t = *entry;
        if (t.time_field < 0 && t.local_time_field < 0) continue;
        if (ZvTimeDiffEx(&now, &t.minute_start, zvtime::MINUTES) < 1) continue;
        if (t.delta.valid) t.delta.CloseMinute();
        if (t.local.valid) t.local.CloseMinute();
        MoveMinute(t, now);
    }
}

}  // namespace nm_ZvReplClient
