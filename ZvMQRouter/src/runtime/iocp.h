// The completion port: one per process, served by a pool of worker threads.
//
// Two kinds of completions reach the workers: posted tasks (IIocpTask, kept
// in an intrusive FIFO beside the port; key -2) and socket I/O. A socket is
// associated under its connection key (1 to 2000); at most one receive and
// one gather-send are armed on it at a time (COverlapped). When the socket
// is ready a worker does the read or the write and reports the operation,
// with the bytes moved, to the socket-completion target, or its failure.
// A gather-send is reported once all its bytes are sent; a receive as soon as
// some arrived (0 bytes: the peer closed). An operation is tried when it is
// armed, as the system's own sends and receives are: what the socket takes
// leaves at once, and only a send it cannot take whole waits for it to be
// ready. A worker that arms a receive (a link re-arming from its report)
// reads what is there already; other threads leave receives to the poller.
// An operation done at once is reported like any other, by a worker: the
// one that armed it once its current completion is handled, else any. A
// worker does at most 16 at once per completion and leaves the rest to the
// poller, so that one busy socket keeps no worker from the others.
//
// Posting is allocation-free and takes no lock that posters share (the
// running flag is read under a RouterLock whose readers touch only their
// own slot; the FIFO is lock-free), so tasks may post from Execute and many
// threads post side by side. Tasks are popped in order under the dispatch
// lock, which Execute receives (see IIocpTask). At most `concurrency` workers
// run work at once; the pool has `pool_size` of them. Lock order: dispatch
// lock -> running lock; the socket slots' locks are taken alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "module/router_interfaces.h"
#include "plat/poller.h"
#include "plat/semaphore.h"
#include "plat/stream_io.h"
#include "runtime/instance_count.h"
#include "runtime/lock.h"
#include "runtime/queue_man.h"
#include "runtime/task_fifo.h"
#include "runtime/thread.h"

namespace iocp {

inline constexpr uint64_t kTaskKey = 0xFFFFFFFFFFFFFFFEull;  // -2
inline constexpr uint64_t kStopKey = 0xFFFFFFFFFFFFFFFDull;  // -3
inline constexpr uint64_t kMaxSocketKey = 2000;

// One socket operation armed on the port. The caller owns it and its buffers
// until it is reported. A send's `iov` is advanced in place as bytes go.
struct COverlapped {
    enum Op : uint32_t { kRecv = 1, kSend = 2 };
    Op op = kRecv;
    plat::IoBuffer* iov = nullptr;
    int iovcnt = 0;
    uint64_t transferred = 0;  // bytes sent so far by this arming (sends)
    // Bytes written by every arming of this operation, never reset: a send
    // still under way shows here what the peer has taken (any thread reads).
    std::atomic<uint64_t> written{0};
    // The owner's stamp of this arming, handed back with its report. The
    // report carries the stamp the port read while the operation was armed,
    // since by the time it is handled the operation's memory may belong to
    // another owner that took the same key and address.
    uint64_t tag = 0;
};

// Where socket completions go: the connection manager. `tag` is the
// operation's stamp as it was armed.
class ISocketCompletion {
  public:
    virtual void OnIoDone(uint64_t key, COverlapped* op, uint64_t tag, uint32_t bytes) = 0;
    virtual void OnIoError(uint64_t key, COverlapped* op, uint64_t tag, int sys_err) = 0;

  protected:
    ~ISocketCompletion() = default;
};

// The counted base of the router's tasks; subclasses give Execute and GetName.
class CIocpTask : public IIocpTask,
                  private module::CInstanceCounted<module::Counted::iocp_CIocpTask> {};

class CIocp;

// A worker of the pool.
class CThread : public CThreadWithStop {
  public:
    explicit CThread(CIocp* port) : CThreadWithStop("PoolThread"), m_iocp(port) {}
    CIocp* Port() const { return m_iocp; }

  private:
    CIocp* m_iocp;
};

// The task queue: its CCSI is the dispatch lock. m_running changes only
// under the running lock held exclusive; posters read it holding it shared.
class CMsgQueue : public CCSI {
  public:
    RouterLock m_running_cs;
    bool m_running = false;
    std::atomic<bool> m_running_hint{false};  // m_running, readable without the lock
    CTaskFifo m_fifo;
};

class CIocp : public IIocp {
  public:
    // `services` gives the watchdog the workers register with (may be null).
    explicit CIocp(IModuleServices* services = nullptr);
    ~CIocp();
    CIocp(const CIocp&) = delete;
    CIocp& operator=(const CIocp&) = delete;

    // 0 or CONN:IOCP_CREATE, or the code of a worker that could not start.
    ZvErrCode Create(ISocketCompletion* target, uint32_t concurrency, uint32_t pool_size);
    // Joins the workers (1000 ms each, else the process ends) and releases
    // the queued tasks unrun.
    void Stop();

    // 0; CONN:INVALID_KEY; CONN:IOCP_ASSOCDEV.
    ZvErrCode AssociateSocket(int fd, uint64_t key);
    // Takes the socket off the port; armed operations are dropped unreported.
    void DissociateSocket(uint64_t key);
    // Arms a receive or a gather-send; COMMON:WRONG_ARGUMENTS when that kind
    // is already armed or the key has no socket.
    ZvErrCode Arm(uint64_t key, COverlapped* op);

    void Post(IIocpTask* task) override;
    bool PostIfNotQueued(IIocpTask* task) override;
    // A completion with a bare key, as the port's own wake-ups are made.
    void PostCompletion(uint64_t key);

    // Pool
    ZvErrCode StartPool(uint32_t size);
    void StopPool(uint32_t timeout_ms);

    bool Running();
    // Completions posted with bare keys, and reports of operations done when
    // other threads armed them, that no worker has taken yet.
    int64_t PendingCompletions() const { return m_others_count.load(std::memory_order_acquire); }

    // A socket's readiness (events), or the report of an operation done when
    // it was armed (op set), or a bare key (neither).
    struct Completion {
        uint64_t key;
        uint32_t events = 0;
        COverlapped* op = nullptr;
        uint64_t tag = 0;
        uint32_t bytes = 0;
        int err = 0;
    };

  private:
    struct SocketSlot {
        std::mutex lock;
        int fd = -1;
        COverlapped* recv = nullptr;
        COverlapped* send = nullptr;
    };

    static uint32_t PoolThreadProc(void* arg);
    Completion GetStatus();
    void Dispatch(CThread* worker, const Completion& c);
    void RunOneTask();
    void Signal();
    void HandleSocket(uint64_t key, uint32_t events);
    void Rearm(SocketSlot& slot, uint64_t key);
    void Queue(const Completion& c);
    void Report(const Completion& c);

    IModuleServices* m_services;
    ISocketCompletion* m_target = nullptr;
    CMsgQueue m_queue;
    plat::Poller m_poller;
    std::unique_ptr<plat::Semaphore> m_concurrency;
    std::unique_ptr<SocketSlot[]> m_sockets;
    std::vector<std::unique_ptr<CThread>> m_pool;

    // Workers inside the poller's wait, and task wake-ups not yet taken.
    std::atomic<int64_t> m_sleepers{0};
    std::atomic<int64_t> m_signals{0};
    // Completions posted with other keys, and the reports of sends that other
    // threads than the workers did when they armed them, each with one
    // wake-up. One send per socket is armed at a time, so this holds at most
    // one report per key.
    std::mutex m_others_lock;
    std::deque<Completion> m_others;
    std::atomic<int64_t> m_others_count{0};
};

// The process's port (set by Create): post on it while it runs, else nothing
// happens. The caller keeps its own reference either way.
void PostTask(IIocpTask* task);
bool PostTaskIfNotQueued(IIocpTask* task);

}  // namespace iocp
