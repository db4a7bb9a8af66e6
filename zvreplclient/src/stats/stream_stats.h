// CStreamStats: a stream's figures in the process's statistics registry:
// the module "Datastream@ReplClient" (name, state, server) and one
// "Table@Datastream" per client table (records, execution times in
// microseconds, last id and revision, time deltas per minute and their
// histograms).
//
// The registry reads the figures in place from its own requests, without
// the stream's lock: every value it reads is a relaxed atomic, and no entry
// moves while registered (each table's entry is allocated once). Written
// under the stream's lock only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "stream/layouts.h"
#include "zvsys/mqstat.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsys/zv_time.h"

namespace nm_ZvReplClient {

// A ZvTIME the registry reads as 10 bytes while the stream writes it.
struct AtomicTime {
    std::atomic<uint64_t> low{0};
    std::atomic<uint16_t> high{0};
    void Store(const ZvTIME& t);
    ZvTIME Load() const;
};

struct DeltaStats {
    bool valid = false;  // a sample was ever taken
    bool empty = false;  // local delta: the local time was not set
    std::atomic<int32_t> last{0};
    int32_t avg = 0, max = 0, min = 0, count = 0;
    int64_t sum = 0;
    std::atomic<int32_t> last_avg{0}, last_max{0}, last_min{0}, last_count{0};
    int32_t width = 0, buckets = 0;
    std::vector<uint32_t> current;                       // this minute's counts
    std::unique_ptr<std::atomic<uint32_t>[]> completed;  // the last minute's

    void Size(int32_t step, int32_t number);
    void Add(int32_t d);
    void CloseMinute();
};

struct TableStats {
    char name[65] = {};
    std::atomic<uint64_t> records{0};
    std::atomic<uint32_t> last_exec{0}, min_exec{0}, max_exec{0}, avg_exec{0};
    uint64_t total_exec = 0;
    std::atomic<int64_t> last_id{0}, last_rev{0};
    DeltaStats delta, local;
    int32_t time_field = -1, local_time_field = -1;
    ZvTIME minute_start{};
    AtomicTime last_minute_start;
};

class CStreamStats {
  public:
    CStreamStats() = default;
    CStreamStats(const CStreamStats&) = delete;
    CStreamStats& operator=(const CStreamStats&) = delete;
    ~CStreamStats() { Reset(); }

    // Registers the stream's modules; `state` is read in place.
    ZvErrCode Register(const void* owner, const std::string& name,
                       const std::atomic<uint32_t>* state, const std::string& server,
                       NS_ZvSysScheme::ZvDBScheme* desired, const std::vector<TableLayout>& layouts,
                       const char* tag);
    void Reset();
    // One record handed over in `elapsed_us` microseconds. `row`, when given,
    // is the record's live row (every field set), from which the three
    // system fields are read without asking the record.
    void Record(uint32_t table, ZvDBRecord* record, const unsigned char* row, uint32_t elapsed_us,
                const char* tag);
    // Closes the minute of every table whose minute has passed.
    void CloseMinutes();

    // Replaceable for tests: the current time.
    using Clock = void (*)(ZvTIME*);
    static void SetClock(Clock clock);

  private:
    struct Stat {
        const char* name;
        uint32_t type;
        const void* data;
        uint64_t size;
    };
    ZvErrCode RegisterModule(const void* owner, const char* module, const std::vector<Stat>& stats);
    void MoveMinute(TableStats& t, const ZvTIME& now);
    const char* Keep(std::string text);

    std::vector<ZvMQStatModule*> m_modules;
    std::vector<std::unique_ptr<TableStats>> m_tables;
    std::deque<std::string> m_names;
    char m_stream_name[64] = {};
    char m_server[1025] = {};
};

}  // namespace nm_ZvReplClient
