/*
 * Formats the pieces of a log line into buffers the caller owns, without allocating. The thread id
 * and its suffix text share one thread-local record: CallerThreadId fills in the id, and
 * AppendThreadId adds the text the first time that id is written. A fork counter makes the record
 * stale in a child, which works only if WatchForks ran before the fork. TimePrefixLength and
 * WriteTimePrefix describe the same layouts and have to change together.
 */
#include "log/log_line.h"

#include <atomic>
#include <cstring>

#include "plat/thread.h"

namespace NS_ZvSysLog {

namespace {

// (2^63 - 1) / 1,000,000: the largest tick count whose product with a
// million still fits into 63 bits when the frequency is 1.
constexpr uint64_t kChunkLimit = 9'223'372'036'854u;

// Fills from the right, so short values get leading zeros and digits beyond the count are dropped:
// 7 with count 3 gives "007", 1234 gives "234". No zero byte is written.
void Digits(char* out, unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Counts forks: a thread's kept id is good only for the generation it was
// asked in.
std::atomic<uint32_t> g_fork_generation{0};

// The child inherits the forking thread's record with the parent's id in it; the new generation
// makes CallerThreadId ask again.
void OnForkChild() {
    g_fork_generation.fetch_add(1, std::memory_order_relaxed);
}

struct KeptThreadId {
    uint32_t id = 0;
    uint32_t generation = 0;
    bool known = false;
    uint8_t length = 0;  // of the suffix text
    char text[16];       // ";TID <id>"
};
// Initial-exec: read on every line, without a call to find the block.
thread_local __attribute__((tls_model("initial-exec"))) KeptThreadId t_thread_id;

}  // namespace

void WatchForks() {
    plat::OnForkInChild(OnForkChild);
}

uint32_t ForkGeneration() {
    return g_fork_generation.load(std::memory_order_relaxed);
}

uint32_t CallerThreadId() {
    KeptThreadId& kept = t_thread_id;
    const uint32_t generation = g_fork_generation.load(std::memory_order_relaxed);
    if (!kept.known || kept.generation != generation) {
        kept.id = plat::CurrentThreadId();
        kept.generation = generation;
        kept.known = true;
        // The text still spells the previous id; zero makes AppendThreadId build it anew.
        kept.length = 0;
    }
    return kept.id;
}

namespace {

// The longest 32-bit id has ten digits, so 5 + 10 characters and the zero byte fill the 16 bytes
// exactly.
uint8_t ThreadIdText(char (&text)[16], uint32_t thread_id) {
    std::memcpy(text, ";TID ", 5);
    char digits[10];
    int count = 0;
    // Digits come out lowest first and are reversed below; testing at the end gives id 0 its one
    // digit.
    do {
        digits[count++] = static_cast<char>('0' + thread_id % 10);
        thread_id /= 10;
    } while (thread_id != 0);
    for (int i = 0; i < count; ++i) text[5 + i] = digits[count - 1 - i];
    text[5 + count] = '\0';
    return static_cast<uint8_t>(5 + count);
}

}  // namespace

size_t AppendThreadId(char* out, size_t room, uint32_t thread_id) {
    // Zeroed because the copy below may take all 16 bytes, including those past the text's end.
    char other[16] = {};
    const char* text = other;
    size_t length;
    KeptThreadId& kept = t_thread_id;
    // The id may belong to another thread, whose text is then built locally. The generation needs
    // no test here, as the text depends on the id alone.
    if (kept.known && kept.id == thread_id) {
        if (kept.length == 0) kept.length = ThreadIdText(kept.text, thread_id);
        text = kept.text;
        length = kept.length;
    } else {
        length = ThreadIdText(other, thread_id);
    }
    if (length >= room) return 0;
    // The whole 16 bytes when there is room: a fixed-size copy is two moves,
    // where a copy of a variable size becomes a string instruction.
    if (room >= sizeof other)
        std::memcpy(out, text, sizeof other);
    else
        std::memcpy(out, text, length + 1);
    return length;
}

const char* SeverityWord(uint32_t severity) {
    switch (severity) {
        case 1:
            return "warning";
        case 2:
            return "error";
        case 3:
            return "fatal";
        default:
            return "";
    }
}

void MarkCut(char* end) {
    std::memcpy(end - 4, kCutMark, sizeof kCutMark);
}

// A chunk is the largest whole number of seconds within the limit, so its microseconds are exact.
// At 10,000,000 ticks a second it is 922,337 seconds: 9,223,370,000,000 ticks.
CounterScale CounterScale::For(uint64_t frequency) {
    CounterScale scale;
    scale.frequency = frequency;
    if (frequency != 0) {
        scale.chunk_ticks = kChunkLimit / frequency * frequency;
        scale.chunk_micros = scale.chunk_ticks * 1'000'000u / frequency;
    }
    return scale;
}

uint64_t CounterScale::Micros(uint64_t ticks) const {
    if (frequency == 0) return 0;
    if (chunk_ticks == 0) return ticks / frequency * 1'000'000u;  // beyond any real counter
    // Only the remainder is multiplied by a million, and being below one chunk it cannot overflow.
    // Only its division rounds down: 25 ticks at 10,000,000 a second give 2.
    return ticks / chunk_ticks * chunk_micros + ticks % chunk_ticks * 1'000'000u / frequency;
}

int WriteDateTime(char* out, size_t room, const ZvTIME& t, bool milliseconds) {
    const int length = milliseconds ? 23 : 19;
    if (room <= static_cast<size_t>(length)) return -1;
    Digits(out, t.year, 4);
    out[4] = '-';
    Digits(out + 5, t.month, 2);
    out[7] = '-';
    Digits(out + 8, t.day, 2);
    out[10] = ' ';
    Digits(out + 11, t.hour, 2);
    out[13] = ':';
    Digits(out + 14, t.minute, 2);
    out[16] = ':';
    Digits(out + 17, t.second, 2);
    if (milliseconds) {
        out[19] = '.';
        Digits(out + 20, t.millisecond, 3);
    }
    out[length] = '\0';
    return length;
}

int WriteTimeOfDay(char* out, size_t room, const ZvTIME& t) {
    if (room <= 12) return -1;
    Digits(out, t.hour, 2);
    out[2] = ':';
    Digits(out + 3, t.minute, 2);
    out[5] = ':';
    Digits(out + 6, t.second, 2);
    out[8] = '.';
    Digits(out + 9, t.millisecond, 3);
    out[12] = '\0';
    return 12;
}

int WriteCounter(char* out, size_t room, uint64_t value, int digits) {
    uint64_t limit = 1;
    for (int i = 0; i < digits && limit <= UINT64_MAX / 10; ++i) limit *= 10;
    // Every 64-bit value fits into 20 digits, and 10^20 itself would not fit into the limit.
    if (digits < 20 && value >= limit) return 0;
    if (room <= static_cast<size_t>(digits)) return -1;
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out[digits] = '\0';
    return digits;
}

namespace {

// 10^14: counter microseconds from here on are left out of a prefix.
constexpr uint64_t kCounterLimit = 100'000'000'000'000u;

}  // namespace

int TimePrefixLength(int32_t mode, uint64_t micros) {
    // Has to match the point where WriteCounter refuses a value for 14 digits.
    const int counter = micros < kCounterLimit ? 14 : 0;
    switch (mode) {
        case kTimeNone:
            return 0;
        case kTimeDateTime:
            return 23;
        case kTimeOfDay:
            return 12;
        case kTimeCounter:
        case kTimeBootCounter:
            return counter;
        case kTimeOfDayCounter:
            return 13 + counter;
        default:
            return -1;
    }
}

int WriteTimePrefix(char* out, size_t room, int32_t mode, const ZvTIME& time, uint64_t micros) {
    switch (mode) {
        case kTimeNone:
            if (room == 0) return -1;
            out[0] = '\0';
            return 0;
        case kTimeDateTime:
            return WriteDateTime(out, room, time, true);
        case kTimeOfDay:
            return WriteTimeOfDay(out, room, time);
        case kTimeCounter:
        case kTimeBootCounter:
            if (room == 0) return -1;
            // WriteCounter writes nothing for a value that is too long, so the prefix must already
            // be an empty string.
            out[0] = '\0';
            return WriteCounter(out, room, micros, 14);
        case kTimeOfDayCounter: {
            if (room <= 13) return -1;
            WriteTimeOfDay(out, room, time);
            out[12] = '|';
            // Ends the text after the bar in case the counter is left out; otherwise its first
            // digit overwrites this byte.
            out[13] = '\0';
            const int digits = WriteCounter(out + 13, room - 13, micros, 14);
            return digits < 0 ? -1 : 13 + digits;
        }
        default:
            return -1;
    }
}

}  // namespace NS_ZvSysLog
