// The send-queue statistics of a link (links publish their other
// statistics with RegisterStatBlock, frame/stat_block.h).
//
// CSendQueueStat counts the buffers and bytes waiting in a link's send
// queues and keeps their time-weighted means over a window. After every
// change (only while the owning connection is set) it logs in category
// "router_stat": with a non-zero interval, once the interval has passed, the
// sizes with the window's means, and a new window starts; otherwise, at
// every hundredth buffer (100, 200, ...), the sizes. Times come from the
// monotonic clock unless a test gives a clock of its own. Not thread-safe:
// the owner's send-queue lock guards it.
#pragma once

#include <cstdint>
#include <string>


class CSendQueueStat {
  public:
    using Clock = uint64_t (*)();  // nanoseconds

    CSendQueueStat(const char* name, const void* owner, int64_t luid, uint64_t max_queue_bytes,
                   uint32_t interval_ms);

    void Add(uint64_t bytes);     // one buffer more
    void Remove(uint64_t bytes);  // one buffer less
    void Clear();                 // count and bytes back to 0

    uint64_t Count() const { return m_count; }
    uint64_t Bytes() const { return m_bytes; }
    uint64_t MaxQueueBytes() const { return m_max_queue_bytes; }
    // The limit has been reached (never without a limit).
    bool Overflowed() const { return m_max_queue_bytes != 0 && m_bytes >= m_max_queue_bytes; }

    void SetOwner(const void* owner, int64_t luid) {
        m_owner = owner;
        m_luid = luid;
    }
    // Starts new windows on the given clock.
    void SetClock(Clock clock);

  private:
    // A value's time-weighted mean since the window start.
    struct Accumulator {
        double value = 0;
        double accumulated = 0;  // value x ns up to last_change
        uint64_t window_start = 0;
        uint64_t last_change = 0;

        void Change(double v, uint64_t now);
        double Mean(uint64_t now) const;
        void Restart(uint64_t now);
    };

    void Changed();

    Accumulator m_count_acc;
    Accumulator m_bytes_acc;
    uint64_t m_count = 0;
    uint64_t m_bytes = 0;
    std::string m_name;
    const void* m_owner;
    int64_t m_luid;
    uint64_t m_max_queue_bytes;
    uint32_t m_interval_ms;
    Clock m_clock;
};
