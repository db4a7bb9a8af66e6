/*
 * Takes a log call from the caller's arguments to the writer: a line is a time prefix, category,
 * severity word, message and optional thread id. A synchronous log writes it on the caller's
 * thread; an asynchronous one hands it to the worker as a queued body, a finished line, a captured
 * line or a composer. Calls are counted in flight, and the closer first clears the opened flag,
 * then waits for that count, then stops the worker and closes the file. The log lock guards
 * opening state and shared time; most text lines avoid it by using a per-thread time cache.
 */
#include "log/log_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "log/log_clock.h"
#include "log/log_format.h"
#include "log/log_registry.h"
#include "log/log_remote.h"

namespace NS_ZvSysLog {

namespace {

// The cached local time is refreshed once the wall clock has moved a
// millisecond (in 100-ns units).
constexpr int64_t kRefreshUnits = 10'000;

// Carries its own line end, because Print adds none.
constexpr char kForgotten[] = "You've forgotten to make ZvLogOpen function call!\n";

// Milliseconds are left out on purpose: 12:34:56.001 and 12:34:56.999 count as one second and
// share one time line.
bool SameSecond(const ZvTIME& a, const ZvTIME& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// "YYYY-MM-DD HH:MM:SS" and a line end: the time line of time mode 1.
int SecondLine(char* out, size_t room, const ZvTIME& t) {
    // The text takes 19 characters, the line end one and the zero one, so 21 bytes are the least
    // that will do.
    if (room <= 20) return -1;
    WriteDateTime(out, room, t, false);
    out[19] = '\n';
    out[20] = '\0';
    return 20;
}

}  // namespace

// WriteNow recognises this function by its address and goes straight to the file, so the body
// serves callers that reach the default writer through a handle.
ZvErrCode DefaultWriter(ZvLogHandle handle, const ZvTIME* time, uint32_t severity,
                        const char* line) {
    if (time == nullptr || line == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // The handle comes from the log itself, which is held while it writes.
    CZvRcPtr<ZvLogImpl> log = ResolveLog(handle, false);
    if (!log) return zverr::LOG_INVALID_LOG_HANDLE;
    // Also on the writer thread: a close may meet a writer thread that was
    // left to end by itself.
    return log->File().Write(*time, severity, line, true);
}

ZvErrCode DefaultFlusher(ZvLogHandle handle) {
    CZvRcPtr<ZvLogImpl> log = ResolveLog(handle, false);
    if (!log) return zverr::LOG_INVALID_LOG_HANDLE;
    // The file lock, not the log lock: a synchronous writer may be moving
    // to the next day's file at this moment.
    return log->File().Flush(true);
}

// The counter's value at creation is the zero point for the mode that counts from the log's
// creation; it is read only when the clock reports a counter frequency.
ZvLogImpl::ZvLogImpl(bool process) : m_process(process) {
    const LogClock& clock = Clock();
    m_scale = CounterScale::For(clock.frequency);
    if (m_scale.frequency != 0) m_counter_created = clock.counter();
}

ZvLogImpl::~ZvLogImpl() = default;

bool ZvLogImpl::IsOpened() {
    CZvLockGuard guard(m_lock);
    return m_opened.load() != 0;
}

// Returns the writer that was replaced. Null is refused and leaves the current writer in place.
// WriteNow loads the pointer without the log lock, so a line already on its way may still go to
// the old writer after this returns.
ZvLogWriter ZvLogImpl::SetWriter(ZvLogWriter writer) {
    if (writer == nullptr) return nullptr;
    CZvLockGuard guard(m_lock);
    return m_writer.exchange(writer);
}

// Follows the rules of SetWriter. The two are exchanged separately, so between the calls a new
// writer can be paired with the old flusher.
ZvLogFlusher ZvLogImpl::SetFlusher(ZvLogFlusher flusher) {
    if (flusher == nullptr) return nullptr;
    CZvLockGuard guard(m_lock);
    return m_flusher.exchange(flusher);
}

void ZvLogImpl::EndCall() {
    // Dekker-style with Close: either this call sees the log closed and
    // wakes the closer, or the closer sees the count at zero.
    if (m_in_flight.fetch_sub(1) == 1 && m_opened.load() == 0) m_in_flight.notify_all();
}

// Sleeps until no call is in flight. The wait ends only on a wake-up with a changed count, and
// EndCall wakes only at zero: going from 3 to 2 may leave the closer asleep, which is harmless
// since the last call wakes it. The count is read again each time because a late call may raise it
// briefly before it finds the log closed.
void ZvLogImpl::WaitIdle() {
    for (int32_t count = m_in_flight.load(); count > 0; count = m_in_flight.load())
        m_in_flight.wait(count);
}

// The order matters: flag, callers, worker, file. Must not be called from inside a call that is
// itself counted in flight, such as from a writer run by a synchronous line, because that call's
// own count would keep WaitIdle waiting.
void ZvLogImpl::Close(bool close_trace_ini) {
    std::lock_guard<std::mutex> serial(m_open_close);
    {
        CZvLockGuard guard(m_lock);
        // Exchanging the flag under the log lock makes a second close return at once, and splits
        // locked callers into those refused and those already counted.
        if (m_opened.exchange(0) == 0) return;
    }
    // New calls now find the log closed; wait for those already in.
    WaitIdle();
    // Stopped only after the callers are gone, so that none of them can still push a line, and
    // before the file is closed, which the worker's lines need.
    m_worker.Stop();
    CZvLockGuard guard(m_lock);
    m_async = 0;
    m_file.Close();
    {
        // Remote reads the pointer under this lock alone. Whoever got a copy earlier holds a
        // reference of its own.
        std::lock_guard<std::mutex> remote(m_remote_lock);
        m_remote = CZvRcPtr<RemoteLogImpl>();
    }
    m_remote_mode = kNoRemote;
    m_trace_storage = nullptr;  // stays mapped: call sites point into it
    DropTraceIni(close_trace_ini);
}

CZvRcPtr<RemoteLogImpl> ZvLogImpl::Remote() {
    std::lock_guard<std::mutex> guard(m_remote_lock);
    return m_remote;
}

// Ticks are measured from creation or from the counter's zero. With a start of 1000, a counter of
// 1500 gives 500 ticks to convert; a counter of 900 gives 0 instead of wrapping to a huge unsigned
// value.
uint64_t ZvLogImpl::CounterMicros(uint64_t counter, bool since_creation) const {
    const uint64_t start = since_creation ? m_counter_created : 0;
    return m_scale.Micros(counter >= start ? counter - start : 0);
}

// Writes the part of the prefix that stays the same while the cached time does. Modes without such
// a part give 0, a negative result means it could not be written, and the users of the cache check
// for both.
int ZvLogImpl::CachedPrefixOf(char* out, size_t room, const ZvTIME& time) const {
    switch (m_time_mode) {
        case kTimeDateTime:
            return WriteDateTime(out, room, time, true);
        case kTimeOfDay:
        case kTimeOfDayCounter:
            return WriteTimeOfDay(out, room, time);
        default:
            return 0;
    }
}

void ZvLogImpl::RefreshCachedPrefix() {
    m_prefix_length = CachedPrefixOf(m_prefix, sizeof m_prefix, m_time);
}

// A thread's copy of the time and prefix of the last log it wrote to.
struct ThreadPrefix {
    // Compared with the log's own serial, so a prefix made for another log, or for an earlier
    // opening with another time mode, is not reused.
    uint64_t serial = 0;  // the log's opening; 0 for none
    // Wall clock at the last refresh, in 100-ns units.
    int64_t system = 0;
    ZvTIME time{};
    char prefix[32] = {};
    int length = 0;
};

namespace {

// Initial-exec: read on every line, without a call to find the block.
thread_local __attribute__((tls_model("initial-exec"))) ThreadPrefix t_prefix;

}  // namespace

// Gives this thread's cached time, renewed when needed, without any lock. The reference points to
// thread-local data and changes with the thread's next call, also for another log. A thread that
// alternates between two logs renews it on each switch.
ThreadPrefix& ZvLogImpl::FreshThreadPrefix() const {
    const LogClock& clock = Clock();
    ThreadPrefix& c = t_prefix;
    const int64_t now = clock.system_time();
    const int64_t moved = now - c.system;
    // With a cached time of 50,000, a clock of 59,999 keeps the copy and 60,000 renews it. The
    // negative test catches a clock that was set back, which would otherwise leave the old time in
    // use until the clock caught up.
    if (c.serial != m_open_serial || moved >= kRefreshUnits || moved <= -kRefreshUnits) {
        c.serial = m_open_serial;
        c.system = now;
        c.time = clock.local_time(now);
        c.length = CachedPrefixOf(c.prefix, sizeof c.prefix, c.time);
    }
    return c;
}

void ZvLogImpl::ThreadLineTime(ZvTIME& time, uint64_t& micros) {
    time = FreshThreadPrefix().time;
    micros = 0;
    // Relies on the order of the time modes: those from kTimeCounter upwards show a counter. Only
    // kTimeCounter itself counts from the log's creation.
    if (m_time_mode >= kTimeCounter)
        micros = CounterMicros(Clock().counter(), m_time_mode == kTimeCounter);
}

// The lock-free counterpart of TextPrefix. It does not handle kTimeSecondLines, which needs the
// last second shared by all threads; TextLine sends that mode down the locked path.
int ZvLogImpl::ThreadTextPrefix(char* out, size_t room, ZvTIME& time) {
    const LogClock& clock = Clock();
    const ThreadPrefix& c = FreshThreadPrefix();
    time = c.time;
    switch (m_time_mode) {
        case kTimeNone:
            return 0;
        case kTimeDateTime:
        case kTimeOfDay:
            // The copy includes the terminating zero, so the room must exceed the length, not
            // merely equal it.
            if (c.length <= 0 || room <= static_cast<size_t>(c.length)) return -1;
            std::memcpy(out, c.prefix, static_cast<size_t>(c.length) + 1);
            return c.length;
        case kTimeCounter:
        case kTimeBootCounter:
        case kTimeOfDayCounter:
            return WriteTimePrefix(out, room, m_time_mode, c.time,
                                   CounterMicros(clock.counter(), m_time_mode == kTimeCounter));
        default:
            return -1;
    }
}

// Needs the log lock: the cached time, its prefix and the last written second are shared by all
// callers. Returns the prefix length, 0 for no prefix and -1 on failure.
int ZvLogImpl::TextPrefix(char* out, size_t room, ZvTIME& time) {
    const LogClock& clock = Clock();
    const int64_t now = clock.system_time();
    const int64_t moved = now - m_time_system;
    const bool refreshed = !m_time_valid || moved >= kRefreshUnits || moved <= -kRefreshUnits;
    if (refreshed) {
        m_time_system = now;
        m_time = clock.local_time(now);
        m_time_valid = true;
        RefreshCachedPrefix();
    }
    time = m_time;
    switch (m_time_mode) {
        case kTimeNone:
            return 0;
        case kTimeSecondLines:
            // An unrefreshed time is the one already compared by an earlier call, so it cannot
            // start a new second. Otherwise the first line of a second gets the time line and the
            // rest get nothing.
            if (!refreshed || SameSecond(m_time, m_text_second)) return 0;
            m_text_second = m_time;
            return SecondLine(out, room, m_time);
        case kTimeDateTime:
        case kTimeOfDay:
            if (m_prefix_length <= 0 || room <= static_cast<size_t>(m_prefix_length)) return -1;
            std::memcpy(out, m_prefix, static_cast<size_t>(m_prefix_length) + 1);
            return m_prefix_length;
        case kTimeCounter:
        case kTimeBootCounter:
        case kTimeOfDayCounter:
            return WriteTimePrefix(out, room, m_time_mode, m_time,
                                   CounterMicros(clock.counter(), m_time_mode == kTimeCounter));
        default:
            return -1;
    }
}

// Works from the time and counter taken when the call was made, not from the present clock, since
// a queued composer may be written later.
int ZvLogImpl::ComposerPrefix(char* out, size_t room, const ZvTIME& time, uint64_t counter) {
    switch (m_time_mode) {
        case kTimeSecondLines: {
            // Composer lines remember their last second apart from text lines and under their own
            // lock, so a second in which both kinds occur gets a time line from each.
            std::lock_guard<std::mutex> guard(m_composer_lock);
            if (SameSecond(time, m_composer_second)) return 0;
            m_composer_second = time;
            return SecondLine(out, room, time);
        }
        case kTimeCounter:
        case kTimeBootCounter:
            return WriteCounter(out, room, CounterMicros(counter, m_time_mode == kTimeCounter), 20);
        default:
            return WriteTimePrefix(out, room, m_time_mode, time, CounterMicros(counter, false));
    }
}

// Appends ";category;word;" and returns the new end. A long category is cut, and one byte is
// always kept for the zero; pos must be below kLineSize on entry. At kLineSize - 1 the room is 1
// and nothing more is added.
size_t ZvLogImpl::AppendParts(char* line, size_t pos, const char* category, uint32_t severity) {
    const auto append = [&](const char* text, size_t length) {
        const size_t room = kLineSize - pos;
        if (room <= 1) return;
        if (length > room - 1) length = room - 1;
        std::memcpy(line + pos, text, length);
        pos += length;
    };
    const char* word = SeverityWord(severity);
    append(";", 1);
    append(category, std::strlen(category));
    append(";", 1);
    append(word, std::strlen(word));
    append(";", 1);
    line[pos] = '\0';
    return pos;
}

// Decides whether a line for a closed log goes to standard output instead. The reminder is printed
// once and its flag cleared; the line that triggered it is shown whatever its severity, later ones
// only with severity 2 or 3. Callers hold the log lock, which protects the flag.
bool ZvLogImpl::FallbackPrints(uint32_t severity) {
    const bool warn = m_open_warning;
    if (warn) Print("%s", kForgotten);
    m_open_warning = false;
    return warn || severity == 2 || severity == 3;
}

// The default writer and flusher are called directly: the log is held
// while it runs them, and resolving its handle again would move the
// reference count's cache line between the writer thread and the callers
// on every line.
ZvErrCode ZvLogImpl::WriteNow(const ZvTIME& time, uint32_t severity, const char* line) {
    // Loaded once, so that the comparison and the call see the same writer even if SetWriter runs
    // in between.
    const ZvLogWriter writer = m_writer.load();
    if (writer == DefaultWriter) return m_file.Write(time, severity, line, true);
    return writer(Handle(), &time, severity, line);
}

ZvErrCode ZvLogImpl::FlushNow() {
    const ZvLogFlusher flusher = m_flusher.load();
    if (flusher == DefaultFlusher) return m_file.Flush(true);
    return flusher(Handle());
}

// A synchronous log returns the writer's own result. An asynchronous one returns success once the
// line is queued, so a later write error does not reach the caller.
ZvErrCode ZvLogImpl::Deliver(const ZvTIME& time, uint32_t severity, const char* line,
                             size_t length) {
    if (!IsAsync()) return WriteNow(time, severity, line);
    m_worker.PushLine(time, severity, line, length);
    // A fatal line is in the file, flushed, when its call returns.
    return severity == zvlog::FATAL ? Flush() : zverr::COMMON_OK;
}

// Formats straight into a queue slot, which saves copying a finished line. The slot holds the text
// from the first semicolon on; time, mode and counter travel beside it. False means nothing was
// queued and the caller must take the full path; true means the call is settled and result is set.
// The arguments are used up either way, so the caller passes a copy.
bool ZvLogImpl::QueueTextLine(uint32_t severity, const char* category, const char* format,
                              va_list args, ZvErrCode& result) {
    ZvTIME time;
    uint64_t micros;
    ThreadLineTime(time, micros);
    const int prefix = TimePrefixLength(m_time_mode, micros);
    if (prefix < 0) return false;
    const char* word = SeverityWord(severity);
    const size_t category_length = std::strlen(category);
    const size_t word_length = std::strlen(word);
    // The parts and at least one character more must fit inline.
    constexpr size_t room = AsyncWorker::kInlineLine;
    // The 4 stands for three semicolons and one character of message: a category of 3 and a word
    // of 5 need a room above 12.
    if (category_length + word_length + 4 >= room) return false;
    LineSlot slot;
    // From here on every way out must either push the slot or return it.
    if (!m_worker.TakeLine(slot)) return false;
    char* body = slot.body;
    size_t pos = 0;
    body[pos++] = ';';
    std::memcpy(body + pos, category, category_length);
    pos += category_length;
    body[pos++] = ';';
    std::memcpy(body + pos, word, word_length);
    pos += word_length;
    body[pos++] = ';';
    const int n = FormatV(body + pos, room - pos, format, args);
    if (n < 0) {
        m_worker.ReturnSlot(slot);
        result = zverr::COMMON_INTERNAL_ERROR;
        return true;
    }
    // A message that filled the room may have been cut here, where the
    // whole line has more room: the full path takes it.
    if (static_cast<size_t>(n) >= room - pos - 1) {
        m_worker.ReturnSlot(slot);
        return false;
    }
    pos += static_cast<size_t>(n);
    // A thread id that adds nothing had no place here, so the slot is given back and the line is
    // built again in the larger buffer.
    if (m_add_thread_id) {
        const size_t added = AppendThreadId(body + pos, room - pos, CallerThreadId());
        if (added == 0) {
            m_worker.ReturnSlot(slot);
            return false;
        }
        pos += added;
    }
    body[pos] = '\0';
    m_worker.PushSlot(slot, time, severity, m_time_mode, micros);
    // A fatal line is in the file, flushed, when its call returns.
    result = severity == zvlog::FATAL ? Flush() : zverr::COMMON_OK;
    return true;
}

// Tries three ways in turn: a queue slot, a line on the stack without the log lock, and the locked
// path for a log that is closed or writes second lines.
ZvErrCode ZvLogImpl::TextLine(uint32_t severity, const char* category, const char* format,
                              va_list args) {
    if (format == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (category == nullptr) category = "";
    char line[kLineSize];
    ZvTIME time;
    // The common case without the log lock: counted in flight first, so a
    // Close that clears the opened flag after this test waits for the line.
    m_in_flight.fetch_add(1);
    if (m_opened.load() != 0 && m_time_mode != kTimeSecondLines) {
        // The guard takes over the count raised above, so every return below gives it back.
        InFlight in_flight(*this);
        if (IsAsync()) {
            // The queue attempt may consume the arguments and still decline, after which
            // FinishTextLine needs them from the start.
            va_list first;
            va_copy(first, args);
            ZvErrCode result = zverr::COMMON_OK;
            const bool queued = QueueTextLine(severity, category, format, first, result);
            va_end(first);
            if (queued) return result;
        }
        const int prefix = ThreadTextPrefix(line, sizeof line, time);
        if (prefix < 0) return zverr::COMMON_INTERNAL_ERROR;
        return FinishTextLine(line, static_cast<size_t>(prefix), time, severity, category, format,
                              args);
    }
    size_t pos;
    {
        // Gives back the early count; the locked path takes a new one only after it has found the
        // log open.
        EndCall();
        CZvLockGuard guard(m_lock);
        // Tested again, because the log may have been opened or closed since the first look. The
        // fallback text carries no time prefix.
        if (m_opened.load() == 0) {
            if (FallbackPrints(severity)) {
                Print(";%s;%s;", category, SeverityWord(severity));
                PrintV(format, args);
                std::fputc('\n', stdout);
            }
            return zverr::LOG_NOT_OPENED_YET;
        }
        // Counted while the lock is held: Close clears the flag under the same lock, so it either
        // comes first and the call is refused, or it waits for this line. The lock can then be
        // released before the slow formatting and writing.
        m_in_flight.fetch_add(1);
        const int prefix = TextPrefix(line, sizeof line, time);
        if (prefix < 0) {
            EndCall();
            return zverr::COMMON_INTERNAL_ERROR;
        }
        pos = static_cast<size_t>(prefix);
    }
    InFlight in_flight(*this);
    return FinishTextLine(line, pos, time, severity, category, format, args);
}

// Shared end of text and captured lines, which differ only in the function that writes the
// message. Needs a buffer of kLineSize bytes with the prefix already in it, and returns the full
// length or -1. The thread id is passed in because a captured line is completed on another thread
// than the one that logged it.
template <class Write>
int ZvLogImpl::CompleteLine(char* line, size_t pos, const char* category, uint32_t severity,
                            uint32_t thread_id, Write&& write) {
    pos = AppendParts(line, pos, category, severity);
    const size_t room = kLineSize - pos;
    const int n = write(line + pos, room);
    if (n < 0) return -1;
    // FormatV returns the length after any cut, so a full room is the only sign of one. A message
    // that fits exactly is therefore marked as well.
    if (static_cast<size_t>(n) == room - 1 && room > 4) MarkCut(line + kLineSize);
    pos += static_cast<size_t>(n);
    if (m_add_thread_id) pos += AppendThreadId(line + pos, kLineSize - pos, thread_id);
    line[pos] = '\0';
    return static_cast<int>(pos);
}

ZvErrCode ZvLogImpl::FinishTextLine(char* line, size_t pos, const ZvTIME& time, uint32_t severity,
                                    const char* category, const char* format, va_list args) {
    const int length =
        CompleteLine(line, pos, category, severity, m_add_thread_id ? CallerThreadId() : 0,
                     [&](char* out, size_t room) { return FormatV(out, room, format, args); });
    if (length < 0) return zverr::COMMON_INTERNAL_ERROR;
    return Deliver(time, severity, line, static_cast<size_t>(length));
}

// Starts a captured line: the message is rendered later by the writer thread. A non-null result
// keeps the call counted in flight until CommitCapture, so each one must be committed or Close
// waits for ever. Null leaves nothing counted. Fatal lines are refused, as the commit does not
// flush.
CapturedLine* ZvLogImpl::ReserveCapture(uint32_t severity, const char* category,
                                       const char* format, zvlog::CaptureRender render,
                                       size_t bytes) {
    if (severity == zvlog::FATAL || format == nullptr || render == nullptr) return nullptr;
    // Counted in flight first, as TextLine does: a Close that clears the
    // opened flag after this test waits for the commit.
    m_in_flight.fetch_add(1);
    if (m_opened.load() == 0 || m_time_mode == kTimeSecondLines || !IsAsync()) {
        EndCall();
        return nullptr;
    }
    CapturedLine* line = m_worker.TakeCapture(bytes);
    if (line == nullptr) {
        EndCall();
        return nullptr;
    }
    const LogClock& clock = Clock();
    line->log = this;
    line->render = render;
    line->format = format;
    // Stored as a pointer, not as a copy: the text has to stay valid until the writer thread has
    // built the line.
    line->category = category != nullptr ? category : "";
    line->severity = severity;
    // Thread id, time and counter belong to the logging call and are taken now; on the writer
    // thread they would describe the writer. The conversion to local time is left to that thread.
    line->thread_id = m_add_thread_id ? CallerThreadId() : 0;
    line->system_time = clock.system_time();
    if (m_time_mode >= kTimeCounter)
        line->micros = CounterMicros(clock.counter(), m_time_mode == kTimeCounter);
    return line;
}

// Gives the line to the worker and ends the count that ReserveCapture left open; the guard comes
// first so that the count covers the push.
void ZvLogImpl::CommitCapture(CapturedLine* line) {
    InFlight in_flight(*this);
    m_worker.PushCapture(line);
}

namespace {

// The writer thread's local time of the last captured line: lines come
// many to a millisecond.
struct WriterTime {
    // No time is kept yet while this is -1.
    int64_t millisecond = -1;
    ZvTIME time{};
};
thread_local WriterTime t_writer_time;

}  // namespace

void ZvLogImpl::WriteCapturedLine(const CapturedLine& c) {
    WriterTime& kept = t_writer_time;
    // Drops the part below a millisecond: 123,456,789 units become millisecond 12,345, and the
    // local time is made from 123,450,000. Lines from the same millisecond then share one
    // conversion.
    const int64_t millisecond = c.system_time / kRefreshUnits;
    if (kept.millisecond != millisecond) {
        kept.time = Clock().local_time(millisecond * kRefreshUnits);
        kept.millisecond = millisecond;
    }
    const ZvTIME time = kept.time;
    char line[kLineSize];
    const int prefix = WriteTimePrefix(line, sizeof line, m_time_mode, time, c.micros);
    if (prefix < 0) return;
    const int length = CompleteLine(
        line, static_cast<size_t>(prefix), c.category, c.severity, c.thread_id,
        [&](char* out, size_t room) { return c.render(out, room, c.format, c.Args()); });
    // Goes to WriteNow, not Deliver, which would put the line into the queue again. A line whose
    // prefix or message failed is dropped, as no caller is left to be told.
    if (length >= 0) WriteNow(time, c.severity, line);
}

// Unlike TextLine, always tests the opened flag under the log lock. Time, counter and thread id
// are fixed here, before the composer is either queued or run at once.
ZvErrCode ZvLogImpl::ComposerLine(uint32_t severity, const char* category, ILogComposer* composer) {
    if (composer == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (category == nullptr) category = "";
    {
        CZvLockGuard guard(m_lock);
        if (m_opened.load() == 0) {
            if (!FallbackPrints(severity)) return zverr::LOG_NOT_OPENED_YET;
            std::unique_ptr<char[]> text(new char[kLineSize]);
            const int32_t n = composer->Compose(text.get(), kLineSize);
            if (n < 0) return zverr::LOG_NOT_OPENED_YET;  // a failed composer prints nothing
            Print(";%s;%s;", category, SeverityWord(severity));
            // Written by length, since the composer's count is what marks the end of its text, and
            // limited to the buffer in case it reports more than it was given.
            std::fwrite(text.get(), 1, std::min<size_t>(static_cast<size_t>(n), kLineSize), stdout);
            std::fputc('\n', stdout);
            return zverr::LOG_NOT_OPENED_YET;
        }
        m_in_flight.fetch_add(1);
    }
    InFlight in_flight(*this);
    const LogClock& clock = Clock();
    const ZvTIME time = clock.local_time(clock.system_time());
    const uint32_t thread_id = m_add_thread_id ? CallerThreadId() : 0;
    const uint64_t counter = m_time_mode >= kTimeCounter ? clock.counter() : 0;
    if (IsAsync()) {
        m_worker.PushComposer(time, counter, severity, thread_id, category, composer);
        return zverr::COMMON_OK;
    }
    return WriteComposerLine(time, counter, severity, thread_id, category, composer);
}

// The line buffer must hold kLineSize bytes. Returns the length, or -1 when the prefix or the
// composer fails.
int ZvLogImpl::BuildComposerLine(char* line, const ZvTIME& time, uint64_t counter,
                                 uint32_t severity, uint32_t thread_id, const char* category,
                                 ILogComposer* composer) {
    const int prefix = ComposerPrefix(line, kLineSize, time, counter);
    if (prefix < 0) return -1;
    size_t pos = AppendParts(line, static_cast<size_t>(prefix), category, severity);
    // One byte is held back for the zero. With 40 characters in place the composer gets kLineSize
    // - 41, and a larger count than that is reduced to it, so the end never passes kLineSize - 1.
    const size_t room = kLineSize - 1 - pos;
    const int32_t n = composer->Compose(line + pos, static_cast<uint32_t>(room));
    if (n < 0) return -1;
    pos += static_cast<size_t>(n) > room ? room : static_cast<size_t>(n);
    line[pos] = '\0';
    if (m_add_thread_id) pos += AppendThreadId(line + pos, kLineSize - pos, thread_id);
    line[pos] = '\0';
    return static_cast<int>(pos);
}

ZvErrCode ZvLogImpl::WriteComposerLine(const ZvTIME& time, uint64_t counter, uint32_t severity,
                                       uint32_t thread_id, const char* category,
                                       ILogComposer* composer) {
    char line[kLineSize];
    if (BuildComposerLine(line, time, counter, severity, thread_id, category, composer) < 0)
        return zverr::COMMON_INTERNAL_ERROR;
    return WriteNow(time, severity, line);
}

// The lock covers only the test and the count, so other callers can go on while the flush runs and
// Close still waits for it.
ZvErrCode ZvLogImpl::Flush() {
    {
        CZvLockGuard guard(m_lock);
        if (m_opened.load() == 0) {
            // Severity 0 is never printed for its own sake, so this shows at most the reminder;
            // its answer is not needed, as there is no line to print.
            FallbackPrints(0);
            return zverr::LOG_NOT_OPENED_YET;
        }
        m_in_flight.fetch_add(1);
    }
    InFlight in_flight(*this);
    if (IsAsync()) return m_worker.Flush();
    return FlushNow();
}

}  // namespace NS_ZvSysLog
