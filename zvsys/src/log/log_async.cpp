#include "log/log_async.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "log/log_clock.h"
#include "log/log_format.h"
#include "log/log_impl.h"
#include "log/log_line.h"
#include "log/log_system.h"
#include "plat/event.h"
#include "plat/thread.h"
#include "zvsys/trace.h"

namespace NS_ZvSysLog {

namespace {

constexpr uintptr_t kLast = 1;
constexpr int kIdleFlushMs = 300;
constexpr int64_t kDrainMs = 1000;
constexpr int kStopWaitMs = 1000;
constexpr int kHurryWaitMs = 2000;
// A writer that ran out of work during a burst of lines naps this long and
// then takes everything queued meanwhile at once: the callers need not wake
// it, and it neither spins for work nor wakes once per line.
constexpr int kNapMs = 1;
// The written bytes the writer keeps before it takes them off the queue's
// count: the bound is that much less exact.
constexpr int64_t kGiveBackBytes = 64 * 1024;

std::atomic<int64_t> g_queue_bytes{0};  // 0: kQueueBytes

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class MessagePool;

// Room in front of a pooled line for the time prefix the writer puts there.
constexpr size_t kPrefixRoom = 32;
// A line whose text is whole: no prefix to put in front.
constexpr int32_t kWholeLine = -1;

// The writer thread's last date-and-time or time-of-day text: lines come
// many to a millisecond.
struct WriterPrefix {
    int32_t mode = kWholeLine;
    ZvTIME time{};
    int length = 0;
    char text[kPrefixRoom] = {};
};
thread_local WriterPrefix t_writer_prefix;

bool SameMillisecond(const ZvTIME& a, const ZvTIME& b) {
    return a.millisecond == b.millisecond && a.second == b.second && a.minute == b.minute &&
           a.hour == b.hour && a.day == b.day && a.month == b.month && a.year == b.year;
}

// The prefix of `mode` for the time and counter microseconds, written so
// that it ends at `end`; its start, or null when it cannot be made.
char* PrefixBefore(char* end, int32_t mode, const ZvTIME& time, uint64_t micros) {
    char text[kPrefixRoom];
    const char* from = text;
    int length;
    WriterPrefix& kept = t_writer_prefix;
    if (mode == kTimeDateTime || mode == kTimeOfDay) {
        if (kept.mode != mode || !SameMillisecond(kept.time, time)) {
            kept.length = WriteTimePrefix(kept.text, sizeof kept.text, mode, time, 0);
            kept.mode = kept.length < 0 ? kWholeLine : mode;
            kept.time = time;
        }
        from = kept.text;
        length = kept.length;
    } else {
        length = WriteTimePrefix(text, sizeof text, mode, time, micros);
    }
    if (length < 0) return nullptr;
    std::memcpy(end - length, from, static_cast<size_t>(length));
    return end - length;
}

// A line of up to 511 characters, kept inline; reused through the pool.
class WriteRequestOptimized final : public AsyncRequest {
  public:
    explicit WriteRequestOptimized(MessagePool* pool) : m_pool(pool) {
        bytes = sizeof(WriteRequestOptimized);
    }
    void Set(const ZvTIME& time, uint32_t severity, const char* line, size_t length) {
        m_time = time;
        m_severity = severity;
        m_mode = kWholeLine;
        std::memcpy(Body(), line, length);
        Body()[length] = '\0';
    }
    // The caller has written the body; the prefix is made on the writer.
    void SetPrefixed(const ZvTIME& time, uint32_t severity, int32_t mode, uint64_t micros) {
        m_time = time;
        m_severity = severity;
        m_mode = mode;
        m_micros = micros;
    }
    char* Body() { return m_text + kPrefixRoom; }
    void Execute(ZvLogImpl& log) override {
        const char* line = Body();
        if (m_mode != kWholeLine) {
            line = PrefixBefore(Body(), m_mode, m_time, m_micros);
            if (line == nullptr) return;
        }
        log.WriteNow(m_time, m_severity, line);
    }
    void Release() override;

  private:
    MessagePool* m_pool;
    ZvTIME m_time{};
    uint32_t m_severity = 0;
    int32_t m_mode = kWholeLine;
    uint64_t m_micros = 0;
    char m_text[kPrefixRoom + AsyncWorker::kInlineLine];
};

// A bounded stack of spare pooled requests. Callers take with a single
// try at the spin lock (never spinning); only the writer thread, which
// returns them, spins. The writer gives them back a few at a time, so the
// lock's cache line moves between the threads once per batch.
class MessagePool {
  public:
    explicit MessagePool(int32_t capacity)
        : m_capacity(capacity > 0 ? capacity : 0),
          m_items(new WriteRequestOptimized*[static_cast<size_t>(m_capacity)]) {
        int32_t count = 0;
        while (count < m_capacity && count < AsyncWorker::kPoolStart) {
            WriteRequestOptimized* item = new (std::nothrow) WriteRequestOptimized(this);
            if (item == nullptr) break;
            m_items[count++] = item;
        }
        m_count.store(count, std::memory_order_relaxed);
    }
    ~MessagePool() {
        FlushReturns();
        for (int32_t i = 0; i < m_count.load(); ++i) delete m_items[i];
    }
    MessagePool(const MessagePool&) = delete;
    MessagePool& operator=(const MessagePool&) = delete;

    WriteRequestOptimized* Take() {
        WriteRequestOptimized* item = nullptr;
        int32_t free = 0;
        if (m_lock.compare_exchange_strong(free, 1, std::memory_order_acquire)) {
            const int32_t count = m_count.load(std::memory_order_relaxed);
            if (count > 0) {
                item = m_items[count - 1];
                m_count.store(count - 1, std::memory_order_relaxed);
            }
            m_lock.exchange(0, std::memory_order_release);
        }
        if (item == nullptr) item = new (std::nothrow) WriteRequestOptimized(this);
        return item;
    }

    // A caller's request that was not queued: back on the stack when the
    // lock is free at once and there is room, else deleted.
    void Give(WriteRequestOptimized* item) {
        int32_t free = 0;
        if (m_lock.compare_exchange_strong(free, 1, std::memory_order_acquire)) {
            const int32_t count = m_count.load(std::memory_order_relaxed);
            const bool kept = count < m_capacity;
            if (kept) {
                m_items[count] = item;
                m_count.store(count + 1, std::memory_order_relaxed);
            }
            m_lock.exchange(0, std::memory_order_release);
            if (kept) return;
        }
        delete item;
    }

    // Writer thread only.
    void Return(WriteRequestOptimized* item) {
        m_returns[m_return_count++] = item;
        if (m_return_count == kReturnBatch) FlushReturns();
    }
    // Writer thread only: the returns kept so far go back to the stack.
    void FlushReturns() {
        if (m_return_count == 0) return;
        size_t kept = 0;
        if (m_count.load(std::memory_order_relaxed) < m_capacity) {
            for (int32_t free = 0;
                 !m_lock.compare_exchange_weak(free, 1, std::memory_order_acquire); free = 0)
                std::this_thread::yield();
            int32_t count = m_count.load(std::memory_order_relaxed);
            while (kept < m_return_count && count < m_capacity)
                m_items[count++] = m_returns[kept++];
            m_count.store(count, std::memory_order_relaxed);
            m_lock.exchange(0, std::memory_order_release);
        }
        for (size_t i = kept; i < m_return_count; ++i) delete m_returns[i];
        m_return_count = 0;
    }

  private:
    static constexpr size_t kReturnBatch = 32;

    const int32_t m_capacity;
    std::unique_ptr<WriteRequestOptimized*[]> m_items;
    std::atomic<int32_t> m_count{0};
    std::atomic<int32_t> m_lock{0};
    // The writer's returns not yet on the stack: on lines of their own,
    // away from the lock the callers take.
    alignas(64) WriteRequestOptimized* m_returns[kReturnBatch] = {};
    size_t m_return_count = 0;
};

void WriteRequestOptimized::Release() {
    link = 0;
    m_pool->Return(this);
}

// A line beyond the inline size, in a heap copy.
class WriteRequest final : public AsyncRequest {
  public:
    WriteRequest(const ZvTIME& time, uint32_t severity, std::unique_ptr<char[]> text, size_t length)
        : m_time(time), m_severity(severity), m_text(std::move(text)) {
        bytes = sizeof(WriteRequest) + length + 1;
    }
    void Execute(ZvLogImpl& log) override { log.WriteNow(m_time, m_severity, m_text.get()); }

  private:
    ZvTIME m_time;
    uint32_t m_severity;
    std::unique_ptr<char[]> m_text;
};

// Runs the flusher; whoever waits is let go when the request goes, run or
// not.
class FlushRequest final : public AsyncRequest {
  public:
    FlushRequest() { bytes = sizeof(FlushRequest); }
    ~FlushRequest() override {
        try {
            m_done.set_value();
        } catch (...) {
        }
    }
    std::future<void> Done() { return m_done.get_future(); }
    void Execute(ZvLogImpl& log) override { log.FlushNow(); }
    bool Droppable() const override { return false; }

  private:
    std::promise<void> m_done;
};

class WriteILogComposerRequest final : public AsyncRequest {
  public:
    WriteILogComposerRequest(const ZvTIME& time, uint64_t counter, uint32_t severity,
                             uint32_t thread_id, const char* category, ILogComposer* composer)
        : m_time(time),
          m_counter(counter),
          m_severity(severity),
          m_thread_id(thread_id),
          m_composer(composer) {
        bytes = sizeof(WriteILogComposerRequest);
        std::strncpy(m_category, category, sizeof m_category - 1);
        m_composer->AddRef();
    }
    ~WriteILogComposerRequest() override { m_composer->Release(); }
    void Execute(ZvLogImpl& log) override {
        log.WriteComposerLine(m_time, m_counter, m_severity, m_thread_id, m_category, m_composer);
    }

  private:
    ZvTIME m_time;
    uint64_t m_counter;
    uint32_t m_severity;
    uint32_t m_thread_id;
    char m_category[16] = {};  // at most 15 characters
    ILogComposer* m_composer;
};

}  // namespace

// A thread's ring of captured lines: the queue between its owner and the
// writer. The owner writes records one after another and publishes each
// with a store of `published`; the writer reads them up to there and
// stores how far it has read in `consumed`, which the owner reads only when
// the ring looks full. The writer never writes into the records, and the
// two positions are on lines of their own. A record that would cross the
// end is preceded by a filler to the end.
class CaptureRing {
  public:
    explicit CaptureRing(size_t bytes)
        : m_size(bytes),
          m_data(static_cast<char*>(::operator new(bytes, std::align_val_t{kLine}))) {}
    ~CaptureRing() { ::operator delete(m_data, std::align_val_t{kLine}); }
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    // Owner only: room for `size` bytes after the mark (16-aligned), or
    // null when the ring is full or the record would take more than a
    // quarter of it. The record is the ring's until Publish.
    void* Allocate(size_t size) {
        const size_t total = (sizeof(Mark) + size + kAlign - 1) & ~(kAlign - 1);
        if (total > m_size / 4) return nullptr;
        size_t pos = m_head & (m_size - 1);
        const size_t filler = pos + total > m_size ? m_size - pos : 0;
        if (m_head + filler + total - m_free > m_size) {
            m_free = m_consumed.load(std::memory_order_acquire);
            if (m_head + filler + total - m_free > m_size) return nullptr;
        }
        if (filler != 0) {
            *MarkAt(pos) = Mark{static_cast<uint32_t>(filler), 1};
            m_head += filler;
            pos = 0;
        }
        *MarkAt(pos) = Mark{static_cast<uint32_t>(total), 0};
        m_head += total;
        return m_data + pos + sizeof(Mark);
    }
    // Owner only: the records allocated so far go to the writer.
    void Publish() { m_published.store(m_head, std::memory_order_release); }
    // Owner only: where the owner's next plain line goes among its records.
    size_t OwnPublished() const { return m_published.load(std::memory_order_relaxed); }

    // Writer only: hands the records up to `upto` (a published position)
    // to `write`, oldest first; the count handed.
    template <class Write>
    size_t ReadTo(size_t upto, Write&& write) {
        size_t count = 0;
        size_t read = m_consumed.load(std::memory_order_relaxed);
        while (read < upto) {
            const Mark* mark = MarkAt(read & (m_size - 1));
            const Mark copy = *mark;
            if (copy.filler == 0) {
                write(*reinterpret_cast<const CapturedLine*>(mark + 1));
                ++count;
            }
            read += copy.size;
            // Each record's room goes back at once: the owner reads the
            // position only when its ring looks full.
            m_consumed.store(read, std::memory_order_release);
        }
        return count;
    }
    size_t Published() const { return m_published.load(std::memory_order_acquire); }
    // Writer only (or under the run's ring lock for a ring without an
    // owner): records published and not yet read.
    bool Pending() const {
        return m_consumed.load(std::memory_order_acquire) != Published();
    }
    // For a ring without an owner (under the run's ring lock): every record
    // is read.
    bool Idle() const { return m_consumed.load(std::memory_order_acquire) == m_head; }

    // Cleared by the owning thread (release) when it lets the ring go.
    std::atomic<bool> owned{true};

  private:
    static constexpr size_t kLine = 64;
    // Records are whole cache lines: the writer reading one never takes
    // the line the owner is writing the next one into.
    static constexpr size_t kAlign = kLine;
    struct alignas(16) Mark {
        uint32_t size = 0;
        uint32_t filler = 0;
    };
    static_assert(sizeof(Mark) == 16);

    Mark* MarkAt(size_t pos) { return reinterpret_cast<Mark*>(m_data + pos); }
    const Mark* MarkAt(size_t pos) const { return reinterpret_cast<const Mark*>(m_data + pos); }

    const size_t m_size;  // a power of two
    char* const m_data;
    // The owner's: bytes handed out, ever, and the writer's position last
    // seen.
    alignas(kLine) size_t m_head = 0;
    size_t m_free = 0;
    alignas(kLine) std::atomic<size_t> m_published{0};  // owner stores, writer loads
    alignas(kLine) std::atomic<size_t> m_consumed{0};   // writer stores, owner loads when full
};
size_t AsyncWorker::RingBytes(int32_t pool_size) {
    size_t bytes = kMinRingBytes;
    const size_t wanted = static_cast<size_t>(pool_size > 0 ? pool_size : 0) * kRingLineBytes;
    while (bytes < wanted && bytes < kMaxRingBytes) bytes *= 2;
    return bytes;
}

bool CQueueMan::Push(AsyncRequest* request) {
    if (request->link != 0) return false;
    request->link = kLast;
    if (m_tail != nullptr)
        m_tail->link = reinterpret_cast<uintptr_t>(request);
    else
        m_head = request;
    m_tail = request;
    ++m_count;
    return true;
}

AsyncRequest* CQueueMan::Pop() {
    AsyncRequest* head = m_head;
    if (head == nullptr) return nullptr;
    m_head = head->link == kLast ? nullptr : reinterpret_cast<AsyncRequest*>(head->link);
    if (m_head == nullptr) m_tail = nullptr;
    head->link = 0;
    --m_count;
    return head;
}

void CQueueMan::Clear() {
    while (AsyncRequest* request = Pop()) request->Release();
}

void CQueueMan::Append(CQueueMan& other) {
    if (other.m_head == nullptr) return;
    if (m_tail != nullptr)
        m_tail->link = reinterpret_cast<uintptr_t>(other.m_head);
    else
        m_head = other.m_head;
    m_tail = other.m_tail;
    m_count += other.m_count;
    other.m_head = other.m_tail = nullptr;
    other.m_count = 0;
}

void CQueueMan::Swap(CQueueMan& other) {
    std::swap(m_head, other.m_head);
    std::swap(m_tail, other.m_tail);
    std::swap(m_count, other.m_count);
}

bool SharedQueue::Push(AsyncRequest* request) {
    if (request->link != 0) return false;
    AsyncRequest* head = m_head.load(std::memory_order_relaxed);
    do {
        request->link = head != nullptr ? reinterpret_cast<uintptr_t>(head) : kLast;
    } while (!m_head.compare_exchange_weak(head, request, std::memory_order_seq_cst,
                                           std::memory_order_relaxed));
    return true;
}

void SharedQueue::TakeAll(CQueueMan& into) {
    // Sequentially consistent: with the writer's waiting flag, no wake-up is lost.
    AsyncRequest* newest = m_head.exchange(nullptr, std::memory_order_seq_cst);
    // Newest first: turn the chain round.
    AsyncRequest* oldest = nullptr;
    while (newest != nullptr) {
        AsyncRequest* next =
            newest->link == kLast ? nullptr : reinterpret_cast<AsyncRequest*>(newest->link);
        newest->link = reinterpret_cast<uintptr_t>(oldest);
        oldest = newest;
        newest = next;
    }
    while (oldest != nullptr) {
        AsyncRequest* next = reinterpret_cast<AsyncRequest*>(oldest->link);
        oldest->link = 0;
        into.Push(oldest);
        oldest = next;
    }
}

void SharedQueue::Clear() {
    CQueueMan all;
    TakeAll(all);
    all.Clear();
}

void SharedQueue::Discard() {
    CQueueMan all;
    TakeAll(all);
    while (AsyncRequest* request = all.Pop()) request->Discard();
}

static uint64_t NextRunSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

// What the log and its writer thread share. The pool comes first: it must
// outlive the queues, whose requests go back to it.
struct AsyncWorker::Run {
    explicit Run(int32_t pool_size) : pool(pool_size), ring_bytes(RingBytes(pool_size)) {
        if (const int64_t bytes = g_queue_bytes.load()) queue_bytes = bytes;
    }

    MessagePool pool;
    // The rings of the threads that capture lines; they outlive the queues
    // that hold their records.
    std::mutex rings_lock;
    std::vector<std::shared_ptr<CaptureRing>> rings;
    std::atomic<size_t> ring_count{0};  // rings.size(), for the writer without the lock
    const size_t ring_bytes;
    const uint64_t serial = NextRunSerial();
    alignas(64) std::atomic<uint64_t> capture_fallbacks{0};
    alignas(64) int64_t queue_bytes = kQueueBytes;
    alignas(64) SharedQueue shared;
    // Every push adds to `pending` and reads the flags below: nothing the
    // writer thread changes per line shares their cache lines.
    alignas(64) std::atomic<int64_t> pending{0};  // bytes held by queued requests
    alignas(64) std::atomic<uint64_t> dropped{0};  // dropped lines not yet reported
    std::atomic<uint64_t> dropped_total{0};
    plat::Event wake{plat::Event::Mode::AutoReset, true};
    plat::Event ended{plat::Event::Mode::ManualReset, false};
    std::atomic<int32_t> stop{0};
    std::atomic<int32_t> hurry{0};
    std::atomic<int32_t> waiting{0};    // the writer is about to sleep
    std::atomic<int32_t> abandoned{0};  // the writer was left to end alone
    std::atomic<int64_t> stop_time{0};
    std::thread thread;
    alignas(64) int64_t written = 0;  // writer thread: bytes written, not yet taken off `pending`
};

namespace {

using Run = AsyncWorker::Run;

void Notice(ZvLogImpl& log, const char* format, unsigned long long count) {
    char text[128];
    if (Format(text, sizeof text, format, count) > 0) log.WriteNow(CurrentLocalTime(), 0, text);
}

void ReportDropped(Run& run, ZvLogImpl& log) {
    // Read first: an exchange would take the line from the callers each time.
    if (run.dropped.load(std::memory_order_relaxed) == 0) return;
    if (const uint64_t dropped = run.dropped.exchange(0))
        Notice(log,
               "***** Not all messages has been written to log; dropped %llu: the queue was full "
               "*****",
               dropped);
}

void GiveBack(Run& run) {
    run.pending.fetch_sub(std::exchange(run.written, 0), std::memory_order_relaxed);
}

void ExecuteAndRelease(Run& run, ZvLogImpl& log, AsyncRequest* request) {
    try {
        request->Execute(log);
    } catch (...) {
        // A writer's failure is dropped on the writer thread.
    }
    // Given back now and then: the counter is the callers' cache line. A
    // flush gives it all back before its caller goes on: whoever flushed
    // finds the room of every line written before it.
    run.written += static_cast<int64_t>(request->bytes);
    if (run.written >= kGiveBackBytes || !request->Droppable()) GiveBack(run);
    request->Release();
}

// The writer thread's own state: the requests it has taken, and the rings
// of captured lines it reads, with each ring's published position when it
// last took the queue.
struct Writer {
    Run& run;
    ZvLogImpl& log;
    CQueueMan local;
    std::vector<CaptureRing*> rings;
    std::vector<size_t> marks;
    bool marked = false;  // the rings are still to be read up to `marks`

    // Rings taken since the last look join the list (kept by the run).
    void Refresh() {
        if (run.ring_count.load(std::memory_order_acquire) == rings.size()) return;
        try {
            std::lock_guard<std::mutex> guard(run.rings_lock);
            for (size_t i = rings.size(); i < run.rings.size(); ++i) {
                marks.push_back(0);
                rings.push_back(run.rings[i].get());
            }
        } catch (const std::bad_alloc&) {
            marks.resize(rings.size());  // the rest are found at a later look
        }
    }
    size_t Read(CaptureRing& ring, size_t upto) {
        return ring.ReadTo(upto, [this](const CapturedLine& line) {
            try {
                log.WriteCapturedLine(line);
            } catch (...) {
                // A writer's failure is dropped on the writer thread.
            }
        });
    }
    // Before the queue is taken: what each ring has published by then is
    // to be written after the requests taken (each thread's plain lines
    // carry their own place among its captured ones).
    void Mark() {
        Refresh();
        for (size_t i = 0; i < rings.size(); ++i) marks[i] = rings[i]->Published();
        marked = true;
    }
    size_t ReadMarked() {
        size_t count = 0;
        if (marked)
            for (size_t i = 0; i < rings.size(); ++i) count += Read(*rings[i], marks[i]);
        marked = false;
        return count;
    }
    size_t ReadAll() {
        Refresh();
        size_t count = 0;
        for (CaptureRing* ring : rings) count += Read(*ring, ring->Published());
        return count;
    }
    bool RingsPending() {
        Refresh();
        for (CaptureRing* ring : rings)
            if (ring->Pending()) return true;
        return false;
    }
    // A request in its place among the captured lines: a flush after every
    // line published before it, a plain line after its thread's captured
    // lines before it.
    void Run1(AsyncRequest* request) {
        if (!request->Droppable())
            ReadAll();
        else if (request->ring != nullptr)
            Read(*request->ring, request->ring_mark);
        ExecuteAndRelease(run, log, request);
    }
};

bool ProcessOne(Writer& w) {
    if (w.local.Empty()) {
        size_t read = w.ReadMarked();
        w.Mark();
        w.run.shared.TakeAll(w.local);
        if (w.local.Empty()) return w.ReadMarked() + read != 0;
        ReportDropped(w.run, w.log);
    }
    w.Run1(w.local.Pop());
    return true;
}

void Drain(Writer& w) {
    Run& run = w.run;
    const int64_t stop_time = run.stop_time.load();
    while (run.hurry.load() == 0 && NowMs() - stop_time <= kDrainMs)
        if (!ProcessOne(w)) break;
    if (run.abandoned.load() == 0) {
        CQueueMan& local = w.local;
        run.shared.TakeAll(local);
        ReportDropped(run, w.log);
        const uint64_t left = local.Count();
        if (left > AsyncWorker::kDrainKeep) {
            Notice(w.log, "***** Not all messages has been written to log; skipped %llu *****",
                   static_cast<unsigned long long>(left - AsyncWorker::kDrainKeep));
            while (local.Count() > AsyncWorker::kDrainKeep) local.Pop()->Release();
        }
        while (!local.Empty() && run.abandoned.load() == 0) w.Run1(local.Pop());
        // Captured lines are bounded by their rings; a writer hurried out
        // of its drain leaves them.
        if (run.hurry.load() == 0 && run.abandoned.load() == 0) w.ReadAll();
    }
    w.local.Clear();
    run.shared.Clear();
}

void Loop(Run& run, ZvLogImpl& log) {
    Writer w{run, log, {}, {}, {}, false};
    plat::Event* wake = &run.wake;
    // The last wait found work: the next empty queue gets a nap, not a sleep.
    bool burst = false;
    for (;;) {
        if (run.stop.load() != 0) {
            Drain(w);
            return;
        }
        if (ProcessOne(w)) continue;
        GiveBack(run);
        run.pool.FlushReturns();
        int woken;
        if (burst) {
            // Callers do not set the event during a nap (only a flush or a
            // stop does): they find no waiting flag.
            woken = plat::WaitAny(std::span<plat::Event* const>(&wake, 1), kNapMs);
            if (woken == plat::kWaitFailed) break;
            burst = !run.shared.Empty() || w.RingsPending();
            if (!burst) {
                // The burst is over: what it wrote goes to the file now,
                // not only when the stream's buffer fills.
                log.FlushNow();
            }
            continue;
        }
        // Announce the sleep, then look once more: a push after this
        // look sees the flag and sets the event, so no wake-up is lost.
        run.waiting.store(1);
        if (ProcessOne(w)) {
            run.waiting.store(0);
            burst = true;
            continue;
        }
        woken = plat::WaitAny(std::span<plat::Event* const>(&wake, 1), kIdleFlushMs);
        run.waiting.store(0);
        if (woken == plat::kWaitFailed) break;
        if (woken == plat::kWaitTimeout) log.FlushNow();
        burst = woken != plat::kWaitTimeout;
    }
    // The wait failed: later pushes find the stop flag and drop their
    // requests, so no flush waits for this thread.
    run.stop.store(1);
    w.local.Clear();
    run.shared.Clear();
}

void ThreadMain(std::shared_ptr<Run> run, CZvRcPtr<ZvLogImpl> log, std::future<bool> go) {
    if (go.get()) Loop(*run, *log);
    run->ended.Set();
}

}  // namespace

namespace {

// The rings a thread holds, by the run (writer) they belong to. The cache
// is read on every captured line; the holder, which lets the rings go when
// the thread ends, only when a ring is taken.
constexpr size_t kThreadRings = 4;
struct RingEntry {
    uint64_t serial = 0;  // the run's; 0 for none
    CaptureRing* ring = nullptr;
};
thread_local __attribute__((tls_model("initial-exec"))) RingEntry t_rings[kThreadRings];
thread_local __attribute__((tls_model("initial-exec"))) size_t t_ring_next = 0;

struct RingHolder {
    std::shared_ptr<CaptureRing> held[kThreadRings];
    ~RingHolder() {
        for (auto& ring : held)
            if (ring) ring->owned.store(false, std::memory_order_release);
    }
};
thread_local RingHolder t_ring_holder;

// The calling thread's ring of `run`: a free ring whose records are all
// done, else a new one while the run has fewer than kMaxRings; null when
// there is none (the thread then writes its lines the plain way).
CaptureRing* TakeThreadRing(Run& run) {
    std::shared_ptr<CaptureRing> ring;
    try {
        std::lock_guard<std::mutex> guard(run.rings_lock);
        for (const auto& candidate : run.rings)
            if (!candidate->owned.load(std::memory_order_acquire) && candidate->Idle()) {
                candidate->owned.store(true, std::memory_order_relaxed);
                ring = candidate;
                break;
            }
        if (!ring && run.rings.size() < AsyncWorker::kMaxRings) {
            ring = std::make_shared<CaptureRing>(run.ring_bytes);
            run.rings.push_back(ring);
            run.ring_count.store(run.rings.size(), std::memory_order_release);
        }
    } catch (const std::bad_alloc&) {
        ring.reset();
    }
    const size_t slot = t_ring_next++ % kThreadRings;
    std::shared_ptr<CaptureRing>& held = t_ring_holder.held[slot];
    if (held) held->owned.store(false, std::memory_order_release);
    held = ring;
    t_rings[slot] = RingEntry{run.serial, ring.get()};
    return ring.get();
}

// The calling thread's ring of `run`, if it has one.
CaptureRing* ThreadRingOf(const Run& run) {
    for (const RingEntry& entry : t_rings)
        if (entry.serial == run.serial) return entry.ring;
    return nullptr;
}

}  // namespace


ZvErrCode AsyncWorker::Start(ZvLogImpl& log, uint32_t affinity, int32_t pool_size) {
    Stop();
    try {
        auto run = std::make_shared<Run>(pool_size);
        std::promise<bool> go;
        run->thread =
            std::thread(ThreadMain, run, CZvRcPtr<ZvLogImpl>::Share(&log), go.get_future());
        plat::SetThreadName(run->thread.native_handle(), "zvsyslog");
        std::error_code ec;
        if (affinity != 0 && !plat::SetThreadAffinity(run->thread.native_handle(), affinity, ec)) {
            go.set_value(false);
            run->thread.join();
            return zverr::COMMON_SYSCALL_FAILED;
        }
        go.set_value(true);
        m_run = std::move(run);
        m_generation = ForkGeneration();
        return zverr::COMMON_OK;
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    } catch (const std::system_error&) {
        return zverr::COMMON_SYSCALL_FAILED;
    }
}

bool AsyncWorker::Running() const {
    return m_run != nullptr && m_generation == ForkGeneration();
}

void AsyncWorker::Stop() {
    if (!m_run) return;
    std::shared_ptr<Run> run = std::move(m_run);
    if (m_generation != ForkGeneration()) {
        run->thread.detach();  // the parent's thread: not in this process
        return;
    }
    run->stop_time.store(NowMs());
    run->stop.store(1);
    run->wake.Set();
    if (!run->ended.Wait(kStopWaitMs)) {
        run->hurry.store(1);
        run->wake.Set();
        if (!run->ended.Wait(kHurryWaitMs)) {
            // Never killed: it ends by itself, writing nothing more; what it
            // uses stays alive through its own references.
            run->abandoned.store(1);
            run->thread.detach();
            SystemLog(1, "ZvSysLog", true,
                      "Async log thread did not stop within 3 s; left to end by itself");
            return;
        }
    }
    run->thread.join();
}

void AsyncWorker::Push(AsyncRequest* request) {
    if (request == nullptr) return;
    Run* run = m_run.get();
    if (run == nullptr) {
        request->Release();
        return;
    }
    enum { kQueued, kDropped, kMisused } outcome = kQueued;
    const auto bytes = static_cast<int64_t>(request->bytes);
    request->ring = ThreadRingOf(*run);
    if (request->ring != nullptr) request->ring_mark = request->ring->OwnPublished();
    // Read before the push: the writer may release the request at once.
    const bool droppable = request->Droppable();
    if (droppable &&
        run->pending.fetch_add(bytes, std::memory_order_relaxed) + bytes > run->queue_bytes) {
        run->pending.fetch_sub(bytes, std::memory_order_relaxed);
        outcome = kDropped;
    } else if (!run->shared.Push(request)) {
        run->pending.fetch_sub(bytes, std::memory_order_relaxed);
        outcome = kMisused;
    } else if (run->stop.load() != 0) {
        run->shared.Discard();  // no writer takes it any more
    }
    switch (outcome) {
        case kDropped:
            run->dropped.fetch_add(1);
            run->dropped_total.fetch_add(1);
            request->Discard();
            return;
        case kMisused:
            ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_INTERNAL_ERROR, "CQueueMan",
                     "Push called for element already existed;0x%p", static_cast<void*>(request));
            return;
        case kQueued:
            // Once per sleep: the first push that finds the flag takes it and
            // sets the event; the pushes after it find nothing to do.
            if (run->waiting.load() != 0 && run->waiting.exchange(0) != 0)
                run->wake.Set();
            else if (!droppable)
                run->wake.Set();  // a flush does not wait out the writer's nap
            return;
    }
}

void AsyncWorker::PushLine(const ZvTIME& time, uint32_t severity, const char* line, size_t length) {
    Run* run = m_run.get();
    if (run == nullptr) return;
    if (length + 1 <= kInlineLine) {
        WriteRequestOptimized* request = run->pool.Take();
        if (request == nullptr) return;  // no memory: the line is lost
        request->Set(time, severity, line, length);
        Push(request);
        return;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (!text) return;
    std::memcpy(text.get(), line, length + 1);
    Push(new (std::nothrow) WriteRequest(time, severity, std::move(text), length));
}

bool AsyncWorker::TakeLine(LineSlot& slot) {
    Run* run = m_run.get();
    if (run == nullptr) return false;
    WriteRequestOptimized* request = run->pool.Take();
    if (request == nullptr) return false;
    slot.request = request;
    slot.body = request->Body();
    return true;
}

void AsyncWorker::PushSlot(LineSlot& slot, const ZvTIME& time, uint32_t severity,
                           int32_t time_mode, uint64_t micros) {
    auto* request = static_cast<WriteRequestOptimized*>(slot.request);
    slot = LineSlot{};
    request->SetPrefixed(time, severity, time_mode, micros);
    Push(request);
}

void AsyncWorker::ReturnSlot(LineSlot& slot) {
    auto* request = static_cast<WriteRequestOptimized*>(slot.request);
    slot = LineSlot{};
    if (request != nullptr && m_run) m_run->pool.Give(request);
}

void AsyncWorker::PushComposer(const ZvTIME& time, uint64_t counter, uint32_t severity,
                               uint32_t thread_id, const char* category, ILogComposer* composer) {
    Push(new (std::nothrow)
             WriteILogComposerRequest(time, counter, severity, thread_id, category, composer));
}

ZvErrCode AsyncWorker::Flush() {
    try {
        auto* request = new FlushRequest;
        std::future<void> done = request->Done();
        Push(request);
        done.wait();
        return zverr::COMMON_OK;
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    } catch (...) {
        return zverr::COMMON_SYSCALL_FAILED;
    }
}

// ---- captured lines ----

const size_t CapturedLine::kArgsOffset = (sizeof(CapturedLine) + 15) & ~size_t{15};

namespace {

// A captured line that did not fit in its thread's ring: its record on the
// heap, queued like any other request (and bounded with them); its text is
// still made on the writer thread.
class SpilledLine final : public AsyncRequest {
  public:
    static constexpr size_t kLineOffset = (sizeof(AsyncRequest) + 15) & ~size_t{15};

    static SpilledLine* Make(size_t args) {
        const size_t size = kLineOffset + CapturedLine::kArgsOffset + args;
        void* room = ::operator new(size, std::align_val_t{16}, std::nothrow);
        if (room == nullptr) return nullptr;
        auto* spilled = new (room) SpilledLine;
        spilled->bytes = size;
        new (spilled->Line()) CapturedLine;
        return spilled;
    }
    static SpilledLine* Of(CapturedLine* line) {
        return reinterpret_cast<SpilledLine*>(reinterpret_cast<char*>(line) - kLineOffset);
    }
    CapturedLine* Line() { return reinterpret_cast<CapturedLine*>(reinterpret_cast<char*>(this) + kLineOffset); }
    void Execute(ZvLogImpl& log) override { log.WriteCapturedLine(*Line()); }
    void Release() override {
        this->~SpilledLine();
        ::operator delete(this, std::align_val_t{16});
    }
    void Discard() override { Release(); }

  private:
    SpilledLine() = default;
};
static_assert(sizeof(SpilledLine) <= SpilledLine::kLineOffset);

}  // namespace

CapturedLine* AsyncWorker::TakeCapture(size_t bytes) {
    Run* run = m_run.get();
    if (run == nullptr) return nullptr;
    CaptureRing* ring = nullptr;
    size_t i = 0;
    for (; i < kThreadRings; ++i)
        if (t_rings[i].serial == run->serial) {
            ring = t_rings[i].ring;
            break;
        }
    if (i == kThreadRings) ring = TakeThreadRing(*run);
    if (void* room = ring != nullptr ? ring->Allocate(CapturedLine::kArgsOffset + bytes) : nullptr) {
        auto* line = new (room) CapturedLine;
        line->ring = ring;
        return line;
    }
    // The writer is behind (or the thread has no ring): the record goes on
    // the heap and through the queue, still in its place among the
    // thread's lines.
    run->capture_fallbacks.fetch_add(1, std::memory_order_relaxed);
    SpilledLine* spilled = SpilledLine::Make(bytes);
    return spilled != nullptr ? spilled->Line() : nullptr;
}

void AsyncWorker::PushCapture(CapturedLine* line) {
    if (line->ring == nullptr) {
        // Counted against the queue's bound: dropped and counted when full.
        Push(SpilledLine::Of(line));
        return;
    }
    line->ring->Publish();
    // No read-modify-write unless the writer sleeps: the first capture that
    // finds the flag takes it and wakes the writer.
    Run* run = m_run.get();
    if (run->waiting.load(std::memory_order_relaxed) != 0 && run->waiting.exchange(0) != 0)
        run->wake.Set();
}

uint64_t AsyncWorker::CaptureFallbacks() const {
    return m_run ? m_run->capture_fallbacks.load() : 0;
}

void AsyncWorker::SetQueueBytes(int64_t bytes) {
    g_queue_bytes.store(bytes);
}

uint64_t AsyncWorker::DroppedTotal() const {
    return m_run ? m_run->dropped_total.load() : 0;
}

}  // namespace NS_ZvSysLog
