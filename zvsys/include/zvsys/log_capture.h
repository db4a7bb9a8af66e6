// Captured log lines: the caller copies the line's arguments into a ring of
// its own thread and returns; the log's writer thread formats the text and
// writes it. For lines on a hot path (a line per frame), where formatting
// on the caller's thread would cost more than the work the line reports:
//
//   ZV_TRACE_CAPTURE(ZV_LOG_PROCESS, zvlog::INFO, "datadisp",
//                    "Frame %u from '%s'", id, host);
//
// The line in the file is the one the plain call (ZvLogCustEx with the same
// arguments) writes, byte for byte, in the same place among the thread's
// other lines. The site has a trace switch like a ZV_TRACE site (on by
// default, identified by category, format and log section).
//
// Where capturing does not apply, the call writes its line the plain way on
// the caller's thread: a log that is not opened, synchronous or in the time
// mode of second lines, a fatal line, or no memory for the record. When the
// thread's ring is full (the writer is behind) or the thread has none (more
// threads capture than the writer has rings for), the record is copied to
// the heap and queued with the log's other lines, under their bound: still
// formatted on the writer thread, dropped and counted when the queue is
// full, as plain lines are.
//
// The category and format must be string literals (the macro requires it):
// they are read on the writer thread after the call has returned. Arguments
// are taken by value: numbers and enums as they are, pointers other than
// char pointers as `const void*` (for %p), char pointers and arrays as
// copies of their text (for %s; a null pointer stays null), and objects of
// a text type: trivially copyable, with a `static constexpr size_t
// kLogTextSize` and a member `const char* WriteLogText(char* out, size_t
// room) const` that writes at most room - 1 characters and a zero byte into
// `out` and returns it (for %s). The text type's text is made on the writer
// thread from the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "zvsys/export.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace zvlog {

// Writes the message of a captured line into `out` (at most room - 1
// characters and a zero byte) from the format and the captured arguments;
// returns the characters written, negative when the format cannot be used.
using CaptureRender = int (*)(char* out, size_t room, const char* format, const void* args);

}  // namespace zvlog

// Room for `bytes` of arguments (aligned to 16) of a line in the calling
// thread's ring of the log; null when the line is to be written the plain
// way. A non-null answer holds the log open until ZvLogCaptureCommit(token),
// which must follow at once.
ZV_API void* ZvLogCaptureReserve(ZvLogHandle log, uint32_t severity, const char* category,
                                 const char* format, zvlog::CaptureRender render, size_t bytes,
                                 void** token);
// Queues the line whose arguments were written into the reserved room.
ZV_API void ZvLogCaptureCommit(void* token);
// The message of a line as every log line formats it (the library's
// printing engine): at most room - 1 characters and a zero byte; the
// characters written, negative for a format that cannot be used.
ZV_API int ZvLogFormatMessage(char* out, size_t room, const char* format, ...);

namespace zvlog::capture_detail {

constexpr size_t kAlign = 8;
constexpr size_t Up(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

template <class T>
concept TextObject = std::is_trivially_copyable_v<T> && requires(const T& t, char* out) {
    { T::kLogTextSize } -> std::convertible_to<size_t>;
    { t.WriteLogText(out, size_t{1}) } -> std::convertible_to<const char*>;
};

template <class T>
concept Text =
    std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;

// How an argument is kept: Size before, Write into the ring, Read on the
// writer thread (a value the engine takes from a variable argument list),
// Plain for a line written on the caller's thread. `scratch` is room for
// the texts of text objects.
template <class T>
struct Arg;

template <class T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
struct Arg<T> {
    using Value = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                              std::type_identity<T>>::type;
    using Passed = decltype(+Value{});
    static constexpr size_t kScratch = 0;
    static size_t Size(const T&) { return Up(sizeof(T)); }
    static void Write(char*& p, const T& v) {
        std::memcpy(p, &v, sizeof v);
        p += Up(sizeof(T));
    }
    static Passed Read(const char*& p, char*&) {
        T v;
        std::memcpy(&v, p, sizeof v);
        p += Up(sizeof(T));
        return static_cast<Passed>(static_cast<Value>(v));
    }
    static Passed Plain(const T& v, char*&) { return static_cast<Passed>(static_cast<Value>(v)); }
};

template <class T>
    requires(std::is_pointer_v<T> && !Text<T>)
struct Arg<T> {
    using Passed = const void*;
    static constexpr size_t kScratch = 0;
    static size_t Size(const T&) { return Up(sizeof(const void*)); }
    static void Write(char*& p, const T& v) {
        const void* value = v;
        std::memcpy(p, &value, sizeof value);
        p += Up(sizeof value);
    }
    static Passed Read(const char*& p, char*&) {
        const void* value;
        std::memcpy(&value, p, sizeof value);
        p += Up(sizeof value);
        return value;
    }
    static Passed Plain(const T& v, char*&) { return v; }
};

// A text: its length (all ones for a null pointer), its characters and a
// zero byte.
template <class T>
    requires Text<T>
struct Arg<T> {
    using Passed = const char*;
    static constexpr size_t kScratch = 0;
    static constexpr uint32_t kNull = ~uint32_t{0};
    static size_t Size(const char* v) {
        return Up(sizeof(uint32_t) + (v ? std::strlen(v) + 1 : 0));
    }
    static void Write(char*& p, const char* v) {
        const size_t length = v ? std::strlen(v) : 0;
        const uint32_t stored = v ? static_cast<uint32_t>(length) : kNull;
        std::memcpy(p, &stored, sizeof stored);
        if (v) std::memcpy(p + sizeof stored, v, length + 1);
        p += Up(sizeof stored + (v ? length + 1 : 0));
    }
    static Passed Read(const char*& p, char*&) {
        uint32_t stored;
        std::memcpy(&stored, p, sizeof stored);
        const char* text = stored == kNull ? nullptr : p + sizeof stored;
        p += Up(sizeof stored + (text ? stored + 1 : 0));
        return text;
    }
    static Passed Plain(const char* v, char*&) { return v; }
};

template <class T>
    requires TextObject<T>
struct Arg<T> {
    using Passed = const char*;
    static constexpr size_t kScratch = T::kLogTextSize;
    static_assert(alignof(T) <= 16, "a text object is kept at most 16-aligned");
    static size_t Size(const T&) { return Up(sizeof(T)); }
    static void Write(char*& p, const T& v) {
        std::memcpy(p, &v, sizeof v);
        p += Up(sizeof(T));
    }
    static Passed Read(const char*& p, char*& scratch) {
        alignas(T) unsigned char copy[sizeof(T)];
        std::memcpy(copy, p, sizeof copy);
        p += Up(sizeof(T));
        const char* text = reinterpret_cast<const T*>(copy)->WriteLogText(scratch, T::kLogTextSize);
        scratch += T::kLogTextSize;
        return text;
    }
    static Passed Plain(const T& v, char*& scratch) {
        const char* text = v.WriteLogText(scratch, T::kLogTextSize);
        scratch += T::kLogTextSize;
        return text;
    }
};

template <class... A>
constexpr size_t kScratch = (size_t{1} + ... + Arg<A>::kScratch);

template <class... A>
int Render(char* out, size_t room, const char* format, const void* args) {
    char scratch_room[kScratch<A...>];
    [[maybe_unused]] char* scratch = scratch_room;
    [[maybe_unused]] const char* p = static_cast<const char*>(args);
    // Braces: the arguments are read in order.
    const std::tuple<typename Arg<A>::Passed...> values{Arg<A>::Read(p, scratch)...};
    return std::apply([&](auto... v) { return ZvLogFormatMessage(out, room, format, v...); },
                      values);
}

}  // namespace zvlog::capture_detail

// A captured line of `log` (see above); prefer the switched macro below.
template <class... A>
void ZvLogCapture(ZvLogHandle log, uint32_t severity, const char* category, const char* format,
                  const A&... args) {
    namespace d = zvlog::capture_detail;
    const size_t bytes = (size_t{0} + ... + d::Arg<std::decay_t<A>>::Size(args));
    void* token = nullptr;
    if (void* room = ZvLogCaptureReserve(log, severity, category, format,
                                         &d::Render<std::decay_t<A>...>, bytes, &token)) {
        [[maybe_unused]] char* p = static_cast<char*>(room);
        (d::Arg<std::decay_t<A>>::Write(p, args), ...);
        ZvLogCaptureCommit(token);
        return;
    }
    char scratch_room[d::kScratch<std::decay_t<A>...>];
    [[maybe_unused]] char* scratch = scratch_room;
    // Braces: the texts are made in order.
    const std::tuple<typename d::Arg<std::decay_t<A>>::Passed...> values{
        d::Arg<std::decay_t<A>>::Plain(args, scratch)...};
    std::apply([&](auto... v) { ZvLogCustEx(log, severity, category, format, v...); }, values);
}

// A switched captured line, on by default: the switch of the plain site
// with the same log, severity, category and format.
#define ZV_TRACE_CAPTURE(log, severity, category, format, ...)                               \
    do {                                                                                     \
        static ZvTraceSwitch* zv_trace_site_ = &ZvTraceUnregistered;                         \
        ZvTraceSwitch* zv_trace_sw_ = __atomic_load_n(&zv_trace_site_, __ATOMIC_ACQUIRE);    \
        if (__atomic_load_n(zv_trace_sw_, __ATOMIC_RELAXED) != 0) {                          \
            if (zv_trace_sw_ == &ZvTraceUnregistered) {                                      \
                zv_trace_sw_ =                                                               \
                    trcheckEx_ZvLogCustExv_((log), (severity), "" category, "" format);      \
                __atomic_store_n(&zv_trace_site_, zv_trace_sw_, __ATOMIC_RELEASE);           \
            }                                                                                \
            if (__atomic_load_n(zv_trace_sw_, __ATOMIC_RELAXED) != 0)                        \
                ZvLogCapture((log), (severity), "" category,                                 \
                             "" format __VA_OPT__(, ) __VA_ARGS__);                          \
        }                                                                                    \
    } while (0)
