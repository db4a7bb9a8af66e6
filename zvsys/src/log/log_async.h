// AsyncWorker: the writer thread of an asynchronous log (`logasync`).
// Callers only format a line, queue it and return; the writer thread runs
// the log's writer and flusher, so they need no lock of their own.
//
// - Requests queue in order: lines (pooled ones with the text inline, heap
//   ones beyond 511 characters), composer lines built on the writer thread,
//   and flushes, whose callers wait until everything queued before them has
//   been written and flushed. A caller may format its line straight into a
//   pooled request (TakeLine) and leave the time prefix to the writer
//   thread, which writes it from the time and counter the caller took.
// - The pool of spare line requests holds at most `msg_pool_size` of them
//   and starts with up to kPoolStart made in advance, so the first burst of
//   lines does not allocate them one by one on the callers' threads.
// - The queue is bounded by the memory its requests hold (kQueueBytes): a
//   line beyond the bound is dropped at once and counted, and the writer
//   writes the count into the log as soon as it catches up. A push never
//   waits. Flushes are never dropped.
// - Waking: a writer that runs out of work naps for a millisecond and then
//   takes everything queued meanwhile; only when a nap finds nothing new
//   does it run the flusher (the lines of a burst reach the file when the
//   burst pauses) and sleep until a caller wakes it. During a burst callers
//   neither wake it nor wait for it; a flush or a stop ends a nap at once.
// - After 300 ms without requests the writer runs the flusher.
// - A slow disk stalls only the writer: callers go on queueing up to the
//   bound, after which lines are dropped and counted as above.
// - A process forked from one with a running writer has no writer thread:
//   its lines are written on the callers' threads, and its close does not
//   wait for a thread that is not there.
// - Stop: the writer drains for at most 1 s; what is still queued then
//   beyond 200 requests is dropped with a notice, the 200 newest are
//   written. A writer that has not ended 3 s after the stop (stuck in a
//   writer, say) is never killed: it is detached, reported to the system
//   log, and ends by itself without writing another line; everything it
//   touches (queues, pool, the log object) stays alive until then.
//
// - Captured lines (zvsys/log_capture.h): a caller copies a line's
//   arguments into a ring of its own thread (one per thread and writer, room
//   for about `msg_pool_size` lines, taken when the thread first captures a
//   line for this log and handed to another thread once its own has ended
//   and everything in it was written) and publishes it with one store: the
//   ring is the queue between the thread and the writer, no lock, no
//   read-modify-write and no shared queue on the caller's side, and the
//   writer never writes into the ring (it keeps its own read position), so
//   the caller's next records do not fetch lines back from the writer. The
//   writer reads every ring and makes the text. A thread's lines keep their
//   order whichever way each was made: a line queued the plain way by a
//   thread with a ring carries the ring's position, and the writer writes
//   the thread's captured lines up to it first; a flush first writes every
//   ring's published lines. A full ring (the writer is behind), a record
//   larger than a quarter of it, or a thread beyond kMaxRings rings puts
//   the record on the heap and queues it like a plain line, in its place
//   among the thread's lines and under the queue's bound: the text is
//   still made on the writer thread, nothing waits, and when the queue is
//   full the line is dropped and counted like a plain one. Only where
//   there is no memory for the record is the line written the plain way.
//   A writer asleep is woken by the first capture that finds it waiting;
//   should a capture and the writer's going to sleep cross, the writer
//   finds the line at its idle wake-up (300 ms) at the latest.
//
// Thread safety: Push, PushLine, PushComposer, TakeCapture, PushCapture and
// Flush may be called from any thread between Start and Stop; Start and
// Stop run under the log's open/close serialisation, never while calls are
// in flight.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zvsys/errors.h"
#include "zvsys/log.h"
#include "zvsys/log_capture.h"
#include "zvsys/zv_time.h"

namespace NS_ZvSysLog {

class ZvLogImpl;
class CaptureRing;

// One piece of work for the writer thread.
class AsyncRequest {
  public:
    virtual ~AsyncRequest() = default;
    virtual void Execute(ZvLogImpl& log) = 0;
    // Gives the request back: deletes it, or returns it to its pool.
    virtual void Release() { delete this; }
    // Lines may be dropped when the queue is full; flushes may not.
    virtual bool Droppable() const { return true; }
    // Gives back a request that is not executed, from any thread.
    virtual void Discard() { delete this; }

    size_t bytes = 0;    // memory held, counted against the queue's bound
    uintptr_t link = 0;  // 0 in no queue, 1 last of its queue, else the next request
    // The calling thread's ring of captured lines and its published
    // position when the request was queued: the writer writes the ring's
    // lines up to there first. Null for a thread without a ring.
    CaptureRing* ring = nullptr;
    size_t ring_mark = 0;
};

// An intrusive queue of requests; the caller provides the locking.
class CQueueMan {
  public:
    CQueueMan() = default;
    CQueueMan(const CQueueMan&) = delete;
    CQueueMan& operator=(const CQueueMan&) = delete;
    ~CQueueMan() { Clear(); }

    // False for a request that is in a queue already (a programming error):
    // it is left where it is.
    bool Push(AsyncRequest* request);
    AsyncRequest* Pop();
    // Releases every request without executing it.
    void Clear();
    // Moves all of `other` behind this queue's tail.
    void Append(CQueueMan& other);
    void Swap(CQueueMan& other);
    bool Empty() const { return m_head == nullptr; }
    uint64_t Count() const { return m_count; }

  private:
    AsyncRequest* m_head = nullptr;
    AsyncRequest* m_tail = nullptr;
    uint64_t m_count = 0;
};

// The queue callers push into: any number of pushers and one taker, with
// no lock. A push links the request in front with a compare-and-swap; the
// taker takes everything at once and puts it back in order.
class SharedQueue {
  public:
    SharedQueue() = default;
    SharedQueue(const SharedQueue&) = delete;
    SharedQueue& operator=(const SharedQueue&) = delete;
    ~SharedQueue() { Clear(); }

    // False for a request that is in a queue already: it is left alone.
    bool Push(AsyncRequest* request);
    // Moves everything pushed so far, oldest first, behind `into`'s tail.
    void TakeAll(CQueueMan& into);
    // Releases everything pushed so far without executing it (writer
    // thread).
    void Clear();
    // Deletes everything pushed so far without executing it (any thread).
    void Discard();
    bool Empty() const { return m_head.load(std::memory_order_relaxed) == nullptr; }

  private:
    std::atomic<AsyncRequest*> m_head{nullptr};
};

// A captured line in its thread's ring: what the caller took, and its
// arguments behind it (Args) as the caller's render function reads them.
// Written by its thread, then only read by the writer.
struct CapturedLine {
    void* Args() { return reinterpret_cast<char*>(this) + kArgsOffset; }
    const void* Args() const { return reinterpret_cast<const char*>(this) + kArgsOffset; }

    ZvLogImpl* log = nullptr;     // the log that took it
    CaptureRing* ring = nullptr;  // the ring it is in
    zvlog::CaptureRender render = nullptr;
    const char* format = nullptr;    // static text
    const char* category = nullptr;  // static text
    uint32_t severity = 0;
    uint32_t thread_id = 0;
    int64_t system_time = 0;  // the wall clock at the call
    uint64_t micros = 0;      // counter microseconds of the counter time modes

    static const size_t kArgsOffset;
};

// A pooled line request that a caller fills in place: `body` has room for
// AsyncWorker::kInlineLine characters with the zero byte.
struct LineSlot {
    char* body = nullptr;
    AsyncRequest* request = nullptr;
};

class AsyncWorker {
  public:
    // Longest line (with its zero byte) kept inline in a pooled request.
    static constexpr size_t kInlineLine = 512;
    // Memory the queued requests may hold before lines are dropped.
    static constexpr int64_t kQueueBytes = int64_t{64} << 20;
    // Requests written in the drain after its first second.
    static constexpr uint64_t kDrainKeep = 200;
    // Spare line requests made when the writer starts (at most the pool's
    // capacity).
    static constexpr int32_t kPoolStart = 256;
    // The ring of a thread that captures lines has room for about as many
    // lines as the pool (kRingLineBytes each; a power of two from
    // kMinRingBytes to kMaxRingBytes); a writer hands out at most kMaxRings.
    static constexpr size_t kRingLineBytes = 128;
    static constexpr size_t kMinRingBytes = size_t{64} << 10;
    static constexpr size_t kMaxRingBytes = size_t{16} << 20;
    static constexpr size_t kMaxRings = 256;
    static size_t RingBytes(int32_t pool_size);

    AsyncWorker() = default;
    ~AsyncWorker() { Stop(); }
    AsyncWorker(const AsyncWorker&) = delete;
    AsyncWorker& operator=(const AsyncWorker&) = delete;

    // Starts the writer thread of `log` with a pool of `pool_size` spare
    // line requests; a non-zero affinity mask pins it to those processors.
    // COMMON:NO MEMORY, COMMON:SYSCALL_FAILED (no thread, or a mask that
    // the system refuses).
    ZvErrCode Start(ZvLogImpl& log, uint32_t affinity, int32_t pool_size);
    void Stop();
    // A writer thread runs for this log in this process (a forked child
    // has none: its lines are written on the callers' threads).
    bool Running() const;

    // Queues a request (a null one is ignored); lines beyond the bound are
    // dropped.
    void Push(AsyncRequest* request);
    // A line of `length` characters (its zero byte follows).
    void PushLine(const ZvTIME& time, uint32_t severity, const char* line, size_t length);
    // A pooled request to format a line into; false when there is none
    // (no writer, or no memory).
    bool TakeLine(LineSlot& slot);
    // Queues the line of a slot (its body holds `length` characters and the
    // zero byte); the writer thread puts the prefix of time mode
    // `time_mode` in front, from `time` and the counter microseconds.
    void PushSlot(LineSlot& slot, const ZvTIME& time, uint32_t severity, int32_t time_mode,
                  uint64_t micros);
    // Gives back a slot that is not to be queued.
    void ReturnSlot(LineSlot& slot);
    // A composer line, built on the writer thread; the composer is held.
    void PushComposer(const ZvTIME& time, uint64_t counter, uint32_t severity, uint32_t thread_id,
                      const char* category, ILogComposer* composer);
    // A record with room for `bytes` of arguments: in the calling thread's
    // ring, else on the heap; null when the line is to be written the plain
    // way (no writer, or no memory).
    CapturedLine* TakeCapture(size_t bytes);
    // Publishes the record that TakeCapture gave last on this thread, or
    // queues it when it is on the heap.
    void PushCapture(CapturedLine* line);
    // Waits until everything queued before has been written and the
    // flusher has run: 0, or COMMON:SYSCALL_FAILED when it cannot wait.
    ZvErrCode Flush();

    // Lines dropped since the start because the queue was full (for tests).
    uint64_t DroppedTotal() const;
    // Captured lines that did not go into their thread's ring since the
    // start (it was full, or the thread had none; for tests).
    uint64_t CaptureFallbacks() const;
    // For tests: the bound of the writers started later; 0 restores kQueueBytes.
    static void SetQueueBytes(int64_t bytes);

    struct Run;

  private:
    std::shared_ptr<Run> m_run;
    uint32_t m_generation = 0;  // the fork generation that started it
};

}  // namespace NS_ZvSysLog
