#include "runtime/iocp.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "zvsys/trace.h"

namespace iocp {

namespace {

std::atomic<CIocp*> g_port{nullptr};

// The port whose worker this thread is, and the reports it made ready
// itself (operations it did when it armed them): it hands them over once
// its current completion is handled, without waking another worker.
thread_local CIocp* t_worker_of = nullptr;
thread_local std::vector<CIocp::Completion> t_ready;
// Operations a worker did when they were armed, in its current completion:
// after these it leaves them to the poller, so that a socket that never runs
// dry keeps no worker from the others.
thread_local int t_done_at_once = 0;
constexpr int kDoneAtOnce = 16;

constexpr uint32_t kRecvReady = plat::kPollIn | plat::kPollRdHup | plat::kPollHup | plat::kPollErr;
constexpr uint32_t kSendReady = plat::kPollOut | plat::kPollHup | plat::kPollErr;

bool IsSocketKey(uint64_t key) {
    return key >= 1 && key <= kMaxSocketKey;
}

// Sends what the socket takes. True when the operation is over: all sent,
// or failed with `err`; false when the socket is full.
bool SendSome(int fd, COverlapped& op, int& err) {
    for (;;) {
        while (op.iovcnt > 0 && op.iov[0].size == 0) {
            ++op.iov;
            --op.iovcnt;
        }
        if (op.iovcnt == 0) return true;
        std::error_code ec;
        const std::optional<size_t> n =
            plat::WriteSome(fd, {op.iov, static_cast<size_t>(op.iovcnt)}, ec);
        if (!n) {
            if (ec == std::errc::resource_unavailable_try_again) return false;
            err = ec.value();
            return true;
        }
        op.transferred += *n;
        op.written.fetch_add(*n, std::memory_order_relaxed);
        size_t left = *n;
        while (left > 0) {
            if (left >= op.iov[0].size) {
                left -= op.iov[0].size;
                ++op.iov;
                --op.iovcnt;
            } else {
                op.iov[0].data = static_cast<char*>(op.iov[0].data) + left;
                op.iov[0].size -= left;
                left = 0;
            }
        }
    }
}

// Does what the socket takes of `op` now. True when the operation is over,
// with its report filled in (op, stamp, bytes or error); false when it waits
// for the socket, and the report is left as it was.
bool DoSome(int fd, COverlapped& op, CIocp::Completion& report) {
    int err = 0;
    uint32_t bytes = 0;
    if (op.op == COverlapped::kSend) {
        if (!SendSome(fd, op, err)) return false;
        bytes = static_cast<uint32_t>(op.transferred);
    } else {
        std::error_code ec;
        const std::optional<size_t> n =
            plat::ReadSome(fd, {op.iov, static_cast<size_t>(op.iovcnt)}, ec);
        if (!n && ec == std::errc::resource_unavailable_try_again) return false;
        if (n)
            bytes = static_cast<uint32_t>(*n);
        else
            err = ec.value();
    }
    report.op = &op;
    report.tag = op.tag;
    report.bytes = bytes;
    report.err = err;
    return true;
}

}  // namespace

CIocp::CIocp(IModuleServices* services) : m_services(services) {}

CIocp::~CIocp() {
    if (!m_pool.empty()) Stop();
    CIocp* self = this;
    g_port.compare_exchange_strong(self, nullptr);
}

bool CIocp::Running() {
    RouterLock::Shared guard(m_queue.m_running_cs);
    return m_queue.m_running;
}

ZvErrCode CIocp::Create(ISocketCompletion* target, uint32_t concurrency, uint32_t pool_size) {
    {
        RouterLock::Exclusive guard(m_queue.m_running_cs);
        m_queue.m_running = true;
        m_queue.m_running_hint.store(true, std::memory_order_release);
        m_target = target;
    }
    if (!m_poller.is_open()) {
        if (std::error_code ec = m_poller.Open()) {
            ZV_TRACE(ZvLogErrorEx, "iocp", "Couldn't create IOCP;sys_err %r", ec.value());
            RouterLock::Exclusive guard(m_queue.m_running_cs);
            m_queue.m_running = false;
            m_queue.m_running_hint.store(false, std::memory_order_release);
            return zverr::CONN_IOCP_CREATE;
        }
        m_sockets = std::make_unique<SocketSlot[]>(kMaxSocketKey);
        // As for the Windows port, 0 means one per processor.
        const uint32_t concur =
            concurrency ? concurrency : std::max(1u, std::thread::hardware_concurrency());
        m_concurrency = std::make_unique<plat::Semaphore>(static_cast<int32_t>(concur));
    }
    g_port.store(this, std::memory_order_release);
    ZV_TRACE(ZvLogInfoEx, "iocp", "IOCP created;iocp 0x%P",
             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
    return StartPool(pool_size);
}

void CIocp::Stop() {
    {
        RouterLock::Exclusive guard(m_queue.m_running_cs);
        m_queue.m_running = false;
        m_queue.m_running_hint.store(false, std::memory_order_release);
    }
    StopPool(1000);
    // No poster is inside any more and no worker pops: every task left goes.
    while (CQueueElem* task = m_queue.m_fifo.Pop()) static_cast<IIocpTask*>(task)->Release();
}

// ---- sockets ----

ZvErrCode CIocp::AssociateSocket(int fd, uint64_t key) {
    if (!IsSocketKey(key)) {
        ZV_TRACE(ZvLogErrorEx, "iocp", "Invalid IOCP key specified for socket;key %P", key);
        return zverr::CONN_INVALID_KEY;
    }
    int err = EBADF;
    if (m_sockets) {
        SocketSlot& slot = m_sockets[key - 1];
        std::lock_guard<std::mutex> guard(slot.lock);
        if (slot.fd >= 0) {
            err = EEXIST;
        } else if (std::error_code ec = m_poller.Add(fd, key, plat::kPollOneShot)) {
            err = ec.value();
        } else {
            slot.fd = fd;
            err = 0;
        }
    }
    if (err != 0) {
        ZV_TRACE(ZvLogErrorEx, "iocp",
                 "Couldn't associate socket with IOCP;sys_err %r;key %lu;iocp 0x%P;sock 0x%X", err,
                 static_cast<unsigned long>(key),
                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)),
                 static_cast<uint32_t>(fd));
        return zverr::CONN_IOCP_ASSOCDEV;
    }
    ZV_TRACE(ZvLogInfoEx, "iocp", "Socket associated with IOCP;sock 0x%X;key %P",
             static_cast<uint32_t>(fd), key);
    return 0;
}

void CIocp::DissociateSocket(uint64_t key) {
    if (!IsSocketKey(key) || !m_sockets) return;
    SocketSlot& slot = m_sockets[key - 1];
    std::lock_guard<std::mutex> guard(slot.lock);
    if (slot.fd < 0) return;
    m_poller.Remove(slot.fd);
    slot.fd = -1;
    slot.recv = slot.send = nullptr;
}

ZvErrCode CIocp::Arm(uint64_t key, COverlapped* op) {
    if (!op || !IsSocketKey(key) || !m_sockets) return zverr::COMMON_WRONG_ARGUMENTS;
    SocketSlot& slot = m_sockets[key - 1];
    std::lock_guard<std::mutex> guard(slot.lock);
    COverlapped*& armed = op->op == COverlapped::kRecv ? slot.recv : slot.send;
    if (slot.fd < 0 || armed) return zverr::COMMON_WRONG_ARGUMENTS;
    op->transferred = 0;
    // An operation the socket can do now is done at once, as the system's
    // own sends and receives are, and a worker reports it as if the socket
    // had been ready; nothing of the operation is read after this. A send
    // leaves at once whoever arms it. A worker that arms a receive looks
    // for data already there (the rest of a large frame, the next request),
    // which saves a trip through the poller and a wake-up; for others the
    // poller does it.
    const bool worker = t_worker_of == this;
    if (worker ? t_done_at_once < kDoneAtOnce : op->op == COverlapped::kSend) {
        Completion report{key};
        if (DoSome(slot.fd, *op, report)) {
            if (worker) ++t_done_at_once;
            Queue(report);
            return 0;
        }
    }
    armed = op;
    Rearm(slot, key);
    return 0;
}

// Under the slot's lock. A socket with nothing armed stays disarmed, so a
// hang-up is not reported again and again.
void CIocp::Rearm(SocketSlot& slot, uint64_t key) {
    const uint32_t interest =
        (slot.recv ? plat::kPollIn | plat::kPollRdHup : 0u) | (slot.send ? plat::kPollOut : 0u);
    if (interest == 0) return;
    if (std::error_code ec = m_poller.Modify(slot.fd, key, interest | plat::kPollOneShot))
        ZV_TRACE(ZvLogErrorEx, "iocp", "Error in %s (%d)", __FILE__, __LINE__);
}

void CIocp::HandleSocket(uint64_t key, uint32_t events) {
    SocketSlot& slot = m_sockets[key - 1];
    Completion received{key}, sent{key};
    {
        std::lock_guard<std::mutex> guard(slot.lock);
        if (slot.fd < 0) return;
        if (slot.recv && (events & kRecvReady) && DoSome(slot.fd, *slot.recv, received))
            slot.recv = nullptr;
        if (slot.send && (events & kSendReady) && DoSome(slot.fd, *slot.send, sent))
            slot.send = nullptr;
        Rearm(slot, key);
    }
    // From here the operations belong to their socket again: the report of
    // the receive may close it and free both, so nothing of them is read.
    // Their socket may even be gone and another have its key and address:
    // the stamps read above tell the reports apart.
    if (received.op) Report(received);
    if (sent.op) Report(sent);
}

void CIocp::Report(const Completion& c) {
    if (c.err)
        m_target->OnIoError(c.key, c.op, c.tag, c.err);
    else
        m_target->OnIoDone(c.key, c.op, c.tag, c.bytes);
}

void CIocp::Queue(const Completion& c) {
    if (t_worker_of == this && c.op) {
        t_ready.push_back(c);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_others_lock);
        m_others.push_back(c);
        m_others_count.fetch_add(1, std::memory_order_release);
    }
    if (m_poller.Wake(1)) ZV_TRACE(ZvLogErrorEx, "iocp", "Error in %s (%d)", __FILE__, __LINE__);
}

// ---- tasks ----

void CIocp::Post(IIocpTask* task) {
    if (!task) return;
    bool queued = false, refused = false;
    {
        RouterLock::Shared guard(m_queue.m_running_cs);
        if (m_queue.m_running) {
            task->AddRef();
            queued = m_queue.m_fifo.Push(task);
            if (!queued) {
                task->Release();
                refused = true;
            }
        }
    }
    if (refused)
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_INTERNAL_ERROR, "CQueueMan",
                 "Push called for element already existed;0x%p", static_cast<void*>(task));
    if (queued) Signal();
}

bool CIocp::PostIfNotQueued(IIocpTask* task) {
    if (!task) return false;
    bool queued = false;
    {
        RouterLock::Shared guard(m_queue.m_running_cs);
        if (!m_queue.m_running) return false;
        task->AddRef();
        queued = m_queue.m_fifo.Push(task);
        if (!queued) task->Release();
    }
    if (queued) Signal();
    return queued;
}

void CIocp::PostCompletion(uint64_t key) {
    Queue({key});
}

// Wakes a waiting worker for a queued task unless every waiting worker has
// a wake-up coming already; busy workers take the task on their next turn.
void CIocp::Signal() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    int64_t sleepers = m_sleepers.load(std::memory_order_seq_cst);
    int64_t signals = m_signals.load(std::memory_order_seq_cst);
    while (signals < sleepers) {
        if (m_signals.compare_exchange_weak(signals, signals + 1, std::memory_order_seq_cst)) {
            if (m_poller.Wake(1))
                ZV_TRACE(ZvLogErrorEx, "iocp", "Error in %s (%d)", __FILE__, __LINE__);
            return;
        }
        sleepers = m_sleepers.load(std::memory_order_seq_cst);
    }
}

CIocp::Completion CIocp::GetStatus() {
    auto task_waiting = [this] {
        return m_queue.m_running_hint.load(std::memory_order_acquire) && m_queue.m_fifo.Count() > 0;
    };
    for (;;) {
        if (task_waiting()) return {kTaskKey};
        m_sleepers.fetch_add(1, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (task_waiting()) {
            m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
            return {kTaskKey};
        }
        plat::PollEvent ev;
        size_t n = 0;
        const std::error_code ec = m_poller.Wait({&ev, 1}, -1, n);
        m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
        if (ec) {
            ZV_TRACE(ZvLogErrorEx, "iocp", "Error in IOCP GetStatus();sys_err %r", ec.value());
            continue;
        }
        if (n == 0) continue;
        if (ev.key != plat::kWakeKey) return {ev.key, ev.events};
        if (m_others_count.load(std::memory_order_acquire) > 0) {
            std::lock_guard<std::mutex> guard(m_others_lock);
            if (!m_others.empty()) {
                const Completion c = m_others.front();
                m_others.pop_front();
                m_others_count.fetch_sub(1, std::memory_order_release);
                return c;
            }
        }
        m_signals.fetch_sub(1, std::memory_order_seq_cst);
        return {kTaskKey};
    }
}

void CIocp::RunOneTask() {
    m_queue.Lock();
    IIocpTask* task = nullptr;
    {
        RouterLock::Shared guard(m_queue.m_running_cs);
        if (m_queue.m_running) task = static_cast<IIocpTask*>(m_queue.m_fifo.Pop());
    }
    // Empty: another worker took it on its way to the wait, or a push that
    // counted it has not linked it yet (give that poster its turn).
    if (!task) {
        m_queue.Unlock();
        if (m_queue.m_fifo.Count() > 0) std::this_thread::yield();
        return;
    }
    if (m_queue.m_fifo.Count() > 0) Signal();
    task->Execute(&m_queue);
    task->Release();
}

void CIocp::Dispatch(CThread*, const Completion& c) {
    m_concurrency->Acquire();
    t_done_at_once = 0;
    if (c.key == kTaskKey)
        RunOneTask();
    else if (IsSocketKey(c.key) && m_target && c.op)
        Report(c);
    else if (IsSocketKey(c.key) && m_target)
        HandleSocket(c.key, c.events);
    else
        ZV_TRACE(ZvLogErrorEx, "iocp", "Error in %s (%d)", __FILE__, __LINE__);
    // A report may start the next send, which may be done at once again.
    for (size_t i = 0; i < t_ready.size(); ++i) {
        const Completion ready = t_ready[i];
        Report(ready);
    }
    t_ready.clear();
    m_concurrency->Release();
}

// ---- pool ----

uint32_t CIocp::PoolThreadProc(void* arg) {
    CThread* self = static_cast<CThread*>(arg);
    CIocp* port = self->Port();
    ZV_TRACE(ZvLogInfoEx, "iocp", "Pool thread started");
    IThreadWatchDog* watchdog = port->m_services ? port->m_services->GetThreadWatchDog() : nullptr;
    t_worker_of = port;
    for (;;) {
        if (watchdog) watchdog->MarkIdle();
        const Completion c = port->GetStatus();
        if (watchdog) watchdog->MarkBusy();
        if (self->StopRequested()) break;
        port->Dispatch(self, c);
    }
    t_worker_of = nullptr;
    if (watchdog) watchdog->MarkIdle();
    ZV_TRACE(ZvLogInfoEx, "iocp", "Pool thread stopped");
    return 0;
}

ZvErrCode CIocp::StartPool(uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        auto worker = std::make_unique<CThread>(this);
        const ZvErrCode code = worker->StartWithWatchDog(PoolThreadProc, worker.get(), m_services,
                                                         "Pool", 30000, 300000);
        if (code != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, code, "iocp", "Couldn't start pool thread;sys_err %r",
                     errno);
            worker.reset();
            StopPool(1000);
            return code;
        }
        m_pool.push_back(std::move(worker));
    }
    ZV_TRACE(ZvLogInfoEx, "iocp", "Threads pool started;size %d", static_cast<int>(size));
    return 0;
}

void CIocp::StopPool(uint32_t timeout_ms) {
    for (auto& worker : m_pool) worker->Stop();
    for (size_t i = 0; i < m_pool.size(); ++i) PostCompletion(kStopKey);
    while (!m_pool.empty()) {
        std::unique_ptr<CThread> worker = std::move(m_pool.front());
        m_pool.erase(m_pool.begin());
        worker->JoinOrDie(timeout_ms);
    }
    {
        // Wake-ups no worker took: a later pool must not see them as strays.
        std::lock_guard<std::mutex> guard(m_others_lock);
        m_others.clear();
        m_others_count.store(0, std::memory_order_release);
    }
    ZV_TRACE(ZvLogInfoEx, "iocp", "Threads pool stopped");
}

// ---- the process's port ----

void PostTask(IIocpTask* task) {
    if (CIocp* port = g_port.load(std::memory_order_acquire)) port->Post(task);
}

bool PostTaskIfNotQueued(IIocpTask* task) {
    CIocp* port = g_port.load(std::memory_order_acquire);
    return port ? port->PostIfNotQueued(task) : false;
}

}  // namespace iocp
