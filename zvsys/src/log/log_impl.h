// ZvLogImpl: one log, the process log or a custom one. It is configured from
// one ini section (Configure), turns calls into lines (TextLine,
// ComposerLine) and hands each finished line to its writer.
//
// An asynchronous log (`logasync`, the default) hands its finished lines
// to a writer thread of its own (log_async.h); a synchronous one calls the
// writer on the caller's thread. A remote part (log_remote.h) replaces the
// writer and flusher. The log owns its call sites' trace switches through
// its trace storage (trace/).
//
// Locks, outermost first: m_open_close (serialises Configure and Close),
// the log lock m_lock (the opened flag, the configuration, the cached time
// prefix, trace registrations), then the file lock inside m_file, the
// composer lock and the remote lock. A line counts itself in flight, then
// tests the opened flag; its time prefix comes from its thread's own cache,
// so it takes the log lock only when the log is not opened or keeps time
// lines (mode 1). Close waits for the calls in flight without holding the
// log lock. Writers are called with no lock of the log held.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "log/log_async.h"
#include "log/log_file.h"
#include "log/log_line.h"
#include "zvsys/ini.h"
#include "zvsys/lock.h"
#include "zvsys/log.h"
#include "zvsys/rc.h"

namespace NS_ZvSysLog {

class TraceStorage;
class RemoteLogImpl;
struct ThreadPrefix;

ZvErrCode DefaultWriter(ZvLogHandle log, const ZvTIME* time, uint32_t severity, const char* line);
ZvErrCode DefaultFlusher(ZvLogHandle log);

class ZvLogImpl : public IRc {
  public:
    // The process log passes true: its handle is ZV_LOG_PROCESS.
    explicit ZvLogImpl(bool process = false);
    ~ZvLogImpl() override;

    ZvLogHandle Handle() { return m_process ? ZV_LOG_PROCESS : this; }

    // Reads the section and opens the log; LOG:ALREADY_OPENED when open.
    ZvErrCode Configure(const char* section, ZvIniHandle ini, const ZvLogOption* options);
    // Closes an open log after the calls in flight have ended. The trace
    // ini is closed with close_trace_ini, else only dropped.
    void Close(bool close_trace_ini);
    bool IsOpened();

    // The line builders: the writer's result, or 0 when the line was
    // handed on; LOG:NOT_OPENED_YET for a log that is not opened.
    ZvErrCode TextLine(uint32_t severity, const char* category, const char* format, va_list args);
    ZvErrCode ComposerLine(uint32_t severity, const char* category, ILogComposer* composer);
    ZvErrCode Flush();

    // A captured line (zvsys/log_capture.h): a record in the calling
    // thread's ring with room for `bytes` of arguments, the call counted in
    // flight until CommitCapture; null (nothing held) when the line is to be
    // written the plain way: the log not opened, synchronous or in the time
    // mode of second lines, a fatal line, or no room in the thread's ring.
    CapturedLine* ReserveCapture(uint32_t severity, const char* category, const char* format,
                                 zvlog::CaptureRender render, size_t bytes);
    void CommitCapture(CapturedLine* line);
    // On the writer thread: the line of a captured call, as TextLine makes
    // it from the same arguments.
    void WriteCapturedLine(const CapturedLine& line);

    ZvLogWriter SetWriter(ZvLogWriter writer);
    ZvLogFlusher SetFlusher(ZvLogFlusher flusher);

    CLogFile& File() { return m_file; }
    // Lines are handed to the writer thread.
    bool IsAsync() const { return m_async != 0 && m_worker.Running(); }
    AsyncWorker& Worker() { return m_worker; }

    // What queued requests do on the writer thread: a finished line to the
    // writer, the flusher, a composer line built and written.
    ZvErrCode WriteNow(const ZvTIME& time, uint32_t severity, const char* line);
    ZvErrCode FlushNow();
    ZvErrCode WriteComposerLine(const ZvTIME& time, uint64_t counter, uint32_t severity,
                                uint32_t thread_id, const char* category, ILogComposer* composer);

    // The remote part (none without one) and its mode.
    enum RemoteMode : int32_t { kNoRemote = 0, kRemoteOnly = 1, kRemoteAndLocal = 2 };
    CZvRcPtr<RemoteLogImpl> Remote();
    int32_t RemoteMode() const { return m_remote_mode; }

    // For the trace switches (trace/), under the log lock.
    CZvLock& LogLock() { return m_lock; }
    bool OpenedLocked() const { return m_opened.load() != 0; }
    bool TracesDisabled() const { return m_traces_disabled; }
    TraceStorage* Storage() const { return m_trace_storage; }
    // The trace ini: the log's own, else its configuration ini.
    ZvIniHandle TraceIni() const { return m_trace_ini != 0 ? m_trace_ini : m_ini; }

    const std::string& Section() const { return m_section; }
    // The counter when the log was made: where time mode 4 starts.
    uint64_t CounterAtCreation() const { return m_counter_created; }
    int32_t TimeMode() const { return m_time_mode; }

  private:
    struct Settings;

    // RAII for a call counted in flight.
    class InFlight {
      public:
        explicit InFlight(ZvLogImpl& log) : m_log(log) {}
        ~InFlight() { m_log.EndCall(); }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

      private:
        ZvLogImpl& m_log;
    };

    void EndCall();
    void WaitIdle();

    // Under the log lock: the prefix of a text line at the start of `out`
    // and the line's time. Negative on failure.
    int TextPrefix(char* out, size_t room, ZvTIME& time);
    void RefreshCachedPrefix();
    // Without the log lock, for an opened log whose time mode keeps no
    // shared state (every mode but the second lines): the same prefix and
    // time from the calling thread's own cache, refreshed per millisecond.
    int ThreadTextPrefix(char* out, size_t room, ZvTIME& time);
    // The calling thread's cache of the time and prefix, refreshed for this
    // log per millisecond.
    ThreadPrefix& FreshThreadPrefix() const;
    // The time of a line from the calling thread's cache (as above) and,
    // in the counter modes, its counter microseconds.
    void ThreadLineTime(ZvTIME& time, uint64_t& micros);
    // An asynchronous log's line formatted straight into a pooled request,
    // its time prefix left to the writer thread: false (nothing done) when
    // the line may not fit inline; the full path then builds it.
    bool QueueTextLine(uint32_t severity, const char* category, const char* format, va_list args,
                       ZvErrCode& result);
    // The rest of a text line after its prefix of `pos` characters: the
    // parts, the message that `write(out, room)` makes (its length, or
    // negative on failure), cut with the mark when it fills the line, and
    // the thread id. The line's length, or -1 when the message failed.
    template <class Write>
    int CompleteLine(char* line, size_t pos, const char* category, uint32_t severity,
                     uint32_t thread_id, Write&& write);
    // The same with the message formatted from `format`, handed on.
    ZvErrCode FinishTextLine(char* line, size_t pos, const ZvTIME& time, uint32_t severity,
                             const char* category, const char* format, va_list args);
    // The date-and-time or time-of-day part of a prefix for `time`.
    int CachedPrefixOf(char* out, size_t room, const ZvTIME& time) const;
    // The prefix of a composer line from its captured time and counter.
    int ComposerPrefix(char* out, size_t room, const ZvTIME& time, uint64_t counter);
    // ';' category ';' severity word ';' at `pos`, cut to the line's size.
    static size_t AppendParts(char* line, size_t pos, const char* category, uint32_t severity);
    // Under the log lock, for a log that is not opened: prints the warning
    // while it is due; true when the line itself is to be printed.
    bool FallbackPrints(uint32_t severity);
    // A finished line of `length` characters: queued, or written now.
    ZvErrCode Deliver(const ZvTIME& time, uint32_t severity, const char* line, size_t length);
    // Builds a composer line into `line` (kLineSize bytes); its length, or
    // a negative number when the composer failed.
    int BuildComposerLine(char* line, const ZvTIME& time, uint64_t counter, uint32_t severity,
                          uint32_t thread_id, const char* category, ILogComposer* composer);
    uint64_t CounterMicros(uint64_t counter, bool since_creation) const;

    // Configuration steps (log_config.cpp).
    ZvErrCode ReadSettings(Settings& s, const ZvLogOption* options);
    ZvErrCode ReadLogFile(Settings& s);
    ZvErrCode ReadTraceIni(Settings& s);
    ZvErrCode OpenTraceStorage();
    void ReadRemoteLog();
    ZvErrCode SetUpRemoteLog();
    // Takes back what a failed open set up.
    void UndoSettings();
    void DropTraceIni(bool close);
    // A line of the log's own.
    ZvErrCode LineOf(uint32_t severity, const char* category, const char* format, ...);

    const bool m_process;
    std::mutex m_open_close;
    CZvLock m_lock;
    std::atomic<int32_t> m_opened{0};

    // Configuration (written under the log lock while not opened).
    ZvIniHandle m_ini = ZV_INI_PROCESS;
    ZvIniHandle m_trace_ini = 0;  // opened by the log for `traceini`, or 0
    std::string m_trace_ini_path;
    std::string m_section;
    TraceStorage* m_trace_storage = nullptr;
    bool m_traces_disabled = false;  // `traceini` is "NUL"
    int32_t m_preload_traces = 1;
    bool m_add_thread_id = true;
    int32_t m_time_mode = kTimeDateTime;
    int32_t m_async_setting = 0;  // `logasync`: kept for the writer thread
    int32_t m_async = 0;          // lines go to a writer thread
    int32_t m_msg_pool_size = 2048;
    uint32_t m_thread_affinity = 0;
    int32_t m_remote_setting = 0;  // `remote_log`: 0 no, 1 only, 2 both
    int32_t m_remote_mode = 0;     // the remote part in use
    uint32_t m_remote_filter = 0;  // lines below it are not sent
    std::mutex m_remote_lock;      // guards m_remote
    CZvRcPtr<RemoteLogImpl> m_remote;

    // Every line adds to it and takes from it: on a cache line of its own.
    alignas(64) std::atomic<int32_t> m_in_flight{0};
    // Tells this opening from earlier ones (and from other logs) to the
    // threads' prefix caches; set before the log is marked opened.
    alignas(64) uint64_t m_open_serial = 0;
    bool m_open_warning = true;  // under the log lock

    // The counter at construction and its scale.
    uint64_t m_counter_created = 0;
    CounterScale m_scale;

    // Cached local time of text lines (under the log lock).
    int64_t m_time_system = 0;
    bool m_time_valid = false;
    ZvTIME m_time{};
    ZvTIME m_text_second{};  // second of the last time line (mode 1)
    char m_prefix[32] = {};
    int m_prefix_length = 0;

    // Second of the last time line of composer lines (mode 1).
    std::mutex m_composer_lock;
    ZvTIME m_composer_second{};

    std::atomic<ZvLogWriter> m_writer{DefaultWriter};
    std::atomic<ZvLogFlusher> m_flusher{DefaultFlusher};

    CLogFile m_file;
    // Last: stopped first when the log goes.
    AsyncWorker m_worker;
};

}  // namespace NS_ZvSysLog
