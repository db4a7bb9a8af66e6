// The pieces of a log line: severity words, time prefixes, counter
// microseconds and the thread-id suffix with its cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvsys/zv_time.h"

namespace NS_ZvSysLog {

// A line holds at most kLineSize - 1 characters and its zero byte.
inline constexpr size_t kLineSize = 16384;
// A cut line or message ends with this (three characters).
inline constexpr char kCutMark[] = "..>";

// "warning", "error", "fatal"; "" for info and any unknown severity.
const char* SeverityWord(uint32_t severity);

// Puts the cut mark over the last three characters before the zero byte
// at end[-1]: end points one past the zero byte of a buffer that was filled.
void MarkCut(char* end);

// Time modes (the key `logtime`).
enum TimeMode : int32_t {
    kTimeNone = 0,         // no prefix
    kTimeSecondLines = 1,  // a line "YYYY-MM-DD HH:MM:SS" whenever a new second begins
    kTimeDateTime = 2,     // YYYY-MM-DD HH:MM:SS.mmm
    kTimeOfDay = 3,        // HH:MM:SS.mmm
    kTimeCounter = 4,      // counter microseconds since the log was made
    kTimeBootCounter = 5,  // counter microseconds since system start
    kTimeOfDayCounter = 6  // HH:MM:SS.mmm|counter microseconds since system start
};

// Converts counter ticks to microseconds in 64-bit integers without
// overflow: the ticks are taken in chunks whose microseconds are exact.
struct CounterScale {
    uint64_t frequency = 0;  // 0: no counter
    uint64_t chunk_ticks = 0;
    uint64_t chunk_micros = 0;

    static CounterScale For(uint64_t frequency);
    uint64_t Micros(uint64_t ticks) const;
};

// Writes "YYYY-MM-DD HH:MM:SS" and with milliseconds ".mmm" (19 or 23
// characters), or "HH:MM:SS.mmm" (12), and a zero byte. Returns the length,
// or -1 when the room is too small.
int WriteDateTime(char* out, size_t room, const ZvTIME& t, bool milliseconds);
int WriteTimeOfDay(char* out, size_t room, const ZvTIME& t);
// Writes the value as exactly `digits` zero-padded decimal digits and a zero
// byte. Returns `digits`, 0 (nothing written) when the value needs more
// digits, -1 when the room is too small.
int WriteCounter(char* out, size_t room, uint64_t value, int digits);

// The time prefix of a text line in `mode` (any mode but the second lines)
// from the line's time and, in the counter modes, its counter microseconds:
// what the log's own prefix cache gives for them. Returns the length, or -1
// when the room is too small (32 bytes always do).
int WriteTimePrefix(char* out, size_t room, int32_t mode, const ZvTIME& time, uint64_t micros);
// Its length, known before it is written.
int TimePrefixLength(int32_t mode, uint64_t micros);

// The calling thread's kernel id, kept per thread (asking the kernel costs
// a system call per line); a fork's child asks again once WatchForks ran.
uint32_t CallerThreadId();
// Called once, when the log registry is made.
void WatchForks();
// Counts the forks this process came from: a child sees a new value.
uint32_t ForkGeneration();

// Appends ";TID <id>" when it fits whole with its zero byte into `room`;
// returns the characters appended (0 when it does not fit). Up to 16 bytes
// of the room may be written. The calling thread's own text is kept with
// its id.
size_t AppendThreadId(char* out, size_t room, uint32_t thread_id);

}  // namespace NS_ZvSysLog
