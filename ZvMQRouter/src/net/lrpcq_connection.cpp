#include "net/lrpcq_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "frame/bytes_wlen.h"
#include "frame/frame_slice.h"
#include "net/conn_handler.h"
#include "net/data_disp.h"
#include "plat/clock.h"
#include "plat/fd.h"
#include "plat/thread.h"
#include "runtime/fatal.h"
#include "runtime/iocp.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace conn {

namespace {

constexpr const char* kCat = "lrpcqserv";

// One thread's wait on a small fixed set of descriptors, of which a chosen
// subset is watched at a time (a descriptor left out is not looked at, so a
// level-triggered one that is ready does not wake the thread). poll(2) on
// the few descriptors: the wait holds none of its own.
class FdWait {
  public:
    FdWait(std::initializer_list<int> fds) {
        for (int fd : fds) m_fds[m_count++] = fd;
    }
    // Watches the descriptors whose bits are in `mask` (bit i: the i-th
    // given), and only those.
    void Watch(uint32_t mask) { m_watched = mask; }
    // The index of one that is ready (the lowest when more are), -1 on
    // time-out, -2 when the wait itself failed.
    int Wait(int timeout_ms) {
        pollfd set[kMaxFds];
        size_t index[kMaxFds];
        nfds_t n = 0;
        for (size_t i = 0; i < m_count; ++i) {
            if ((m_watched & (1u << i)) == 0) continue;
            set[n] = {m_fds[i], POLLIN, 0};
            index[n++] = i;
        }
        int ready;
        do {
            ready = ::poll(set, n, timeout_ms);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return -2;
        for (nfds_t i = 0; i < n; ++i)
            if (set[i].revents != 0) return static_cast<int>(index[i]);
        return -1;
    }

  private:
    static constexpr size_t kMaxFds = 3;
    int m_fds[kMaxFds] = {-1, -1, -1};
    size_t m_count = 0;
    uint32_t m_watched = 0;
};

uint64_t IniBytes(const char* key, int32_t fallback) {
    const int32_t v = ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", key, fallback);
    return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// A program that does not take its data loses its connection once this much
// waits for it; no connection is unbounded, 0 or less is the default.
uint64_t MaxQueueBytes() {
    constexpr int32_t kDefault = 100 * 1024 * 1024;
    const int32_t v =
        ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "LocalConn_MaxQueueBytes", kDefault);
    return static_cast<uint64_t>(v > 0 ? v : kDefault);
}

}  // namespace

namespace {

// The channel's events are eventfds: a signal adds one, a take empties them.
void SignalFd(int fd) {
    if (fd < 0) return;
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TakeFd(int fd) {
    uint64_t value;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

ZvErrCode TryJoinRecord(ThreadRecord*& thread, uint32_t timeout_ms) {
    if (!thread) return 0;
    const ZvErrCode rc = ThreadJoin(thread, timeout_ms);
    if (rc != 0) return zverr::COMMON_TIMEOUT;
    ThreadFreeRecord(thread);
    thread = nullptr;
    return 0;
}

}  // namespace

ZvErrCode CLrpcqThread::TryJoin(uint32_t timeout_ms) {
    return TryJoinRecord(m_thread, timeout_ms);
}

ZvErrCode CLrpcqConnThread::Start(ThreadRoutine routine, void* arg, int wake_fd) {
    m_wake_fd = wake_fd;
    m_stopping.store(false, std::memory_order_release);
    return ThreadCreate(&m_thread, routine, arg, nullptr, m_name.c_str());
}

void CLrpcqConnThread::Stop() {
    m_stopping.store(true, std::memory_order_release);
    if (m_thread) SignalFd(m_wake_fd);
}

ZvErrCode CLrpcqConnThread::TryJoin(uint32_t timeout_ms) {
    return TryJoinRecord(m_thread, timeout_ms);
}

// ------------------------------------------------------------------- tasks

class CLRPCQConnection::CIocpMsg_LRPCQDisconnect final : public iocp::CIocpTask {
  public:
    CIocpMsg_LRPCQDisconnect(CLRPCQConnection* c, bool graceful, ZvErrCode error)
        : m_conn(c), m_graceful(graceful), m_error(error) {
        c->AddRef();
    }
    ~CIocpMsg_LRPCQDisconnect() override { m_conn->Release(); }
    void Execute(ICs* held) override {
        if (held) held->Unlock();
        m_conn->Disconnect(m_graceful, m_error);
    }
    const char* GetName() override { return "CIocpMsg_LRPCQDisconnect"; }

  private:
    CLRPCQConnection* m_conn;
    bool m_graceful;
    ZvErrCode m_error;
};

class CLRPCQConnection::CIocpMsg_DestroyLRPCQConnection final : public iocp::CIocpTask {
  public:
    CIocpMsg_DestroyLRPCQConnection(CLRPCQConnection* c, ZvErrCode error)
        : m_conn(c), m_error(error) {
        c->AddRef();
    }
    ~CIocpMsg_DestroyLRPCQConnection() override { m_conn->Release(); }
    void Execute(ICs* held) override {
        if (held) held->Unlock();
        m_conn->CompleteDisconnect(m_error);
    }
    const char* GetName() override { return "CIocpMsg_DestroyLRPCQConnection"; }

  private:
    CLRPCQConnection* m_conn;
    ZvErrCode m_error;
};

// -------------------------------------------------------------- connection

CLRPCQConnection::CLRPCQConnection(int64_t luid, CLRPCQServer* manager)
    : m_luid(luid),
      m_manager(manager),
      m_stat("LRPCQ Connection", this, luid, MaxQueueBytes(),
             static_cast<uint32_t>(IniBytes("queue_stat_timeout", 0))) {
    // Made last: the members before may throw when out of descriptors.
    m_host = new HostInfo;
}

CLRPCQConnection::~CLRPCQConnection() {
    ZV_TRACE(ZvLogInfoEx, kCat, "Connection 0x%p; LUID 0x%I64X destroyed", static_cast<void*>(this),
             m_luid);
    for (IBytesWLen* b : m_queue) b->Release();
    if (m_channel) ZvLRPCQFree(m_channel);
    m_host->Release();
}

bool CLRPCQConnection::OnOwnThread() const {
    const uint32_t self = plat::CurrentThreadId();
    return self == m_recv_thread.ThreadId() || self == m_send_thread.ThreadId();
}

void CLRPCQConnection::HandOver(ICs* held) {
    if (held) {
        m_handover.Lock();
        held->Unlock();
        m_lock.Lock();
        m_handover.Unlock();
    } else {
        m_lock.Lock();
    }
}

uint64_t CLRPCQConnection::QueuedBytes() {
    std::lock_guard guard(m_lock);
    return m_stat.Bytes();
}

ZvErrCode CLRPCQConnection::Connect(ICs* held) {
    if (held) held->Unlock();
    return zverr::COMMON_NOT_IMPLEMENTED;
}

ZvErrCode CLRPCQConnection::Close(bool, bool graceful, ICs* held) {
    if (held) held->Unlock();
    Disconnect(graceful, 0);
    return 0;
}

ZvErrCode CLRPCQConnection::SendData(const void* data, uint64_t length, uint8_t priority,
                                     ICs* held) {
    auto* buffer = new CBytesWLenPriorityI(priority);
    ZvErrCode rc = buffer->Assign(data, length);
    if (rc == 0) {
        rc = Send(buffer, held);
    } else if (held) {
        held->Unlock();
    }
    buffer->Release();
    return rc;
}

ZvErrCode CLRPCQConnection::SendQueue(IBytesPriorProtPtrList* queue, ICs* held) {
    HandOver(held);
    ZvErrCode rc = 0;
    while (IBytesWLen* buffer = queue->Pop(true)) {
        rc = QueueOrWrite(buffer);
        buffer->Release();
        if (rc != 0 && !KeepsConnection(rc)) break;
        rc = 0;
    }
    m_lock.Unlock();
    if (rc != 0) Disconnect(false, rc);
    return rc;
}

ZvErrCode CLRPCQConnection::Send(IBytesWLen* buffer, ICs* held) {
    HandOver(held);
    const ZvErrCode rc = QueueOrWrite(buffer);
    m_lock.Unlock();
    if (rc != 0 && !KeepsConnection(rc)) Disconnect(false, rc);
    return rc;
}

ZvErrCode CLRPCQConnection::PostData(const void* data, uint64_t length, uint8_t priority) {
    auto* buffer = new CBytesWLenPriorityI(priority);
    ZvErrCode rc = buffer->Assign(data, length);
    if (rc == 0) rc = Post(buffer);
    buffer->Release();
    return rc;
}

ZvErrCode CLRPCQConnection::PostBuffer(IBytesWLenPriority* source) {
    auto* buffer = new CBytesWLenPriorityI(source->GetPriority());
    ZvErrCode rc = buffer->CopyFrom(source);
    if (rc == 0) rc = Post(buffer);
    buffer->Release();
    return rc;
}

ZvErrCode CLRPCQConnection::Post(IBytesWLen* buffer) {
    m_lock.Lock();
    const bool enabled = m_send_enabled;
    const ZvErrCode rc = enabled ? QueueOrWrite(buffer) : zverr::CONN_INVSTATE_CONNECTION;
    m_lock.Unlock();
    if (enabled && rc != 0 && !KeepsConnection(rc)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Async disconnect started on connection 0x%p-%d  due to post error %R; LUID "
                 "0x%I64X ",
                 static_cast<void*>(this), 0, rc, m_luid);
        AsyncDisconnect(false, rc);
    }
    // The caller learns of the failure; the disconnect runs meanwhile.
    return rc;
}

void CLRPCQConnection::SuspendReceive(ICs* held) {
    HandOver(held);
    m_recv_suspended.store(1);
    m_lock.Unlock();
}

void CLRPCQConnection::SuspendReceiveAsync() {
    std::lock_guard guard(m_lock);
    m_recv_suspended.store(1);
}

void CLRPCQConnection::ResumeReceive() {
    std::lock_guard guard(m_lock);
    m_recv_suspended.store(0);
    SignalFd(m_read_fd);
}

void CLRPCQConnection::EnableSend(bool enabled) {
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Send enabled(%d); conn 0x%p-%d;LUID 0x%I64X",
                 enabled ? 1 : 0, static_cast<void*>(this), 0, m_luid);
    std::lock_guard guard(m_lock);
    m_send_enabled = enabled;
}

ZvErrCode CLRPCQConnection::SetPeerAliveTimeout(uint32_t ms) {
    ZvErrCode rc = 0;
    {
        // A connection may have ended already; its channel goes only after
        // it has been taken out under this lock.
        std::lock_guard guard(m_lock);
        if (m_channel) rc = ZvLRPCQSetPeerAliveTimeout(m_channel, ms);
    }
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't set peer alive timeout check");
    m_peer_alive_ms.store(ms);
    return rc;
}

void CLRPCQConnection::Append(IBytesWLen* buffer) {
    buffer->AddRef();
    m_queue.push_back(buffer);
    m_stat.Add(buffer->GetLength());
    m_send_signalled.store(true);
    SignalFd(m_write_fd);
}

namespace {

// One frame into the ring without waiting; a slice's header and body are
// written from where they stand.
ZvErrCode WriteFrame(CLrpcqChannel* channel, IBytesWLen* frame) {
    const unsigned char *header = nullptr, *body = nullptr;
    uint32_t size = 0;
    const auto* slice = dynamic_cast<const CFrameSlice*>(frame);
    if (!slice || !slice->Parts(&header, &body, &size))
        return ZvLRPCQWrite(channel, frame->GetConstData(),
                            static_cast<uint32_t>(frame->GetLength()), 0);
    if (ZvErrCode rc = ZvLRPCQStartWriting(channel)) return rc;
    void* packet = nullptr;
    if (ZvErrCode rc = ZvLRPCQAllocate(channel, &packet, size + NS_ZvMQ::kLLMsgHeaderSize, 0)) {
        ZvLRPCQCancelWriting(channel);
        return rc;
    }
    auto* out = static_cast<unsigned char*>(packet);
    std::memcpy(out, header, NS_ZvMQ::kLLMsgHeaderSize);
    if (size) std::memcpy(out + NS_ZvMQ::kLLMsgHeaderSize, body, size);
    return ZvLRPCQFinishWriting(channel);
}

}  // namespace

ZvErrCode CLRPCQConnection::QueueOrWrite(IBytesWLen* buffer) {
    if (!m_send_enabled || !m_channel) return zverr::CONN_INVSTATE_CONNECTION;
    if (!m_queue.empty()) {
        Append(buffer);
    } else {
        const ZvErrCode rc = WriteFrame(m_channel, buffer);
        if (rc == 0) return 0;
        if (rc != zverr::LRPCQ_TIMEOUT) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Cannot send message; conn 0x%p-%d;LUID 0x%I64X", static_cast<void*>(this),
                     0, m_luid);
            // A frame the client's ring cannot take is dropped alone.
            if (!KeepsConnection(rc)) m_send_enabled = false;
            return rc;
        }
        Append(buffer);
    }
    if (m_stat.Overflowed()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_INVSTATE_CONNECTION, kCat,
                 "lrpcq connection 0x%p, LUID 0x%I64x send queue is overflowed; queueBytes %P; "
                 "maxQueueBytes %P",
                 static_cast<void*>(this), m_luid, static_cast<uint64_t>(m_stat.Bytes()),
                 static_cast<uint64_t>(m_stat.MaxQueueBytes()));
        m_send_enabled = false;
        return zverr::CONN_INVSTATE_CONNECTION;
    }
    return 0;
}

// ---------------------------------------------------------------- start

ZvErrCode CLRPCQConnection::Start(CLrpcqChannel* channel) {
    if (ZvErrCode rc = ZvLRPCQGetClosedWaitHandle(channel, &m_closed_fd)) return rc;
    // The bare ring events: the threads watch the channel's end beside them.
    if (ZvErrCode rc = ZvLRPCQGetReadEventHandle(channel, &m_read_fd)) return rc;
    if (ZvErrCode rc = ZvLRPCQGetWriteEventHandle(channel, &m_write_fd)) return rc;
    if (ZvErrCode rc = CreateConnectionHandler(m_manager->Services(), m_manager->Notifications(),
                                               this, false, &m_handler, nullptr))
        return rc;
    m_channel = channel;
    EnableSend(false);
    SuspendReceiveAsync();
    ZvErrCode rc = m_recv_thread.Start(&RecvThreadProc, this, m_read_fd);
    if (rc == 0) rc = m_send_thread.Start(&SendThreadProc, this, m_write_fd);
    if (rc != 0) {
        // Nothing may still run on a connection the listener releases.
        m_recv_thread.Stop();
        m_send_thread.Stop();
        m_recv_thread.TryJoin(UINT32_MAX);
        m_send_thread.TryJoin(UINT32_MAX);
        DestroyConnectionHandler(m_handler);
        m_handler->Release();
        m_handler = nullptr;
        m_channel = nullptr;
        return rc;
    }
    m_handler->OnAccepted(nullptr);
    m_manager->Add(this);
    EnableSend(true);
    ResumeReceive();
    ZV_TRACE(ZvLogInfoEx, kCat, "Connection 0x%p-%d created;LUID 0x%I64X", static_cast<void*>(this),
             0, m_luid);
    return 0;
}

// ---------------------------------------------------------------- threads

uint32_t CLRPCQConnection::RecvThreadProc(void* self) {
    auto* c = static_cast<CLRPCQConnection*>(self);
    const ZvErrCode rc = c->ReceiveLoop();
    if (rc != 0 && rc != zverr::COMMON_EXITCODE_TERMINATED) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Error while recv from 0x%p;LUID 0x%I64X",
                 self, c->m_luid);
        c->EndOnOwnThread(rc);
    }
    return rc;
}

ZvErrCode CLRPCQConnection::ReceiveLoop() {
    // The read event (new packets, and this side's own wake-ups: the stop,
    // the end of a suspension; watched always), then the channel's end
    // (watched while receiving). The flags are looked at after each wake-up
    // is taken, and a read takes the event before it looks at the ring, so
    // nothing is missed; a packet's wake-up taken while suspended is made up
    // for by the reads after the resume.
    // Packets read in a row (up to kPacketsInRow) send what they queued for
    // another connection with one wake-up each: the posts are held until the
    // ring is empty, the row ends or the thread waits.
    enum : uint32_t { kRead = 1, kClosed = 2 };
    constexpr uint32_t kPacketsInRow = 32;
    FdWait wait({m_read_fd, m_closed_fd});
    SendBatch batch;
    uint32_t in_row = 0;
    for (;;) {
        if (m_recv_thread.StopRequested()) return zverr::COMMON_EXITCODE_TERMINATED;
        if (m_recv_suspended.load(std::memory_order_acquire) != 0) {
            SendBatch::Flush();
            wait.Watch(kRead);
            if (wait.Wait(-1) == -2) return zverr::COMMON_SYSCALL_FAILED;
            TakeFd(m_read_fd);
            continue;
        }
        const void* body = nullptr;
        uint32_t size = 0;
        ZvErrCode rc = ZvLRPCQRead(m_channel, &body, &size, 0);
        if (rc == zverr::LRPCQ_TIMEOUT) {
            SendBatch::Flush();
            in_row = 0;
            wait.Watch(kRead | kClosed);
            const int w = wait.Wait(-1);
            if (w == 1) {
                // Packets published before the close are still read.
                rc = ZvLRPCQRead(m_channel, &body, &size, 0);
                if (rc == zverr::LRPCQ_TIMEOUT) return zverr::LRPCQ_CLOSED;
                if (rc != 0) return rc;
            } else if (w == -2) {
                return zverr::COMMON_SYSCALL_FAILED;
            } else {
                continue;
            }
        } else if (rc != 0) {
            return rc;
        }
        m_handler->OnData(body, size, nullptr);
        if ((rc = ZvLRPCQFinishReading(m_channel)) != 0) return rc;
        if (++in_row == kPacketsInRow) {
            SendBatch::Flush();
            in_row = 0;
        }
    }
}

uint32_t CLRPCQConnection::SendThreadProc(void* self) {
    auto* c = static_cast<CLRPCQConnection*>(self);
    const ZvErrCode rc = c->SendLoop();
    if (rc != 0 && rc != zverr::COMMON_EXITCODE_TERMINATED) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Error while send to 0x%p;LUID 0x%I64X", self,
                 c->m_luid);
        c->EndOnOwnThread(rc);
    }
    return rc;
}

ZvErrCode CLRPCQConnection::SendLoop() {
    // The write event (space in the ring, and this side's own wake-ups: the
    // stop, a frame added to the backlog; watched always), then the
    // channel's end (watched while the ring is full). A wake-up of either
    // kind only makes the thread look at the backlog and the ring once more;
    // a write takes the event before it looks at the ring.
    enum : uint32_t { kWrite = 1, kClosed = 2 };
    FdWait wait({m_write_fd, m_closed_fd});
    for (;;) {
        if (m_send_thread.StopRequested()) return zverr::COMMON_EXITCODE_TERMINATED;
        m_lock.Lock();
        const bool empty = m_queue.empty();
        m_lock.Unlock();
        if (empty) {
            if (m_draining.load()) return 0;
            wait.Watch(kWrite);
            if (wait.Wait(-1) == -2) return zverr::COMMON_SYSCALL_FAILED;
            TakeFd(m_write_fd);
            continue;
        }
        ZvLRPCQWriterNeedReadEventSignal(m_channel, 1);
        for (;;) {
            if (m_send_thread.StopRequested()) return zverr::COMMON_EXITCODE_TERMINATED;
            m_lock.Lock();
            if (m_queue.empty()) {
                m_lock.Unlock();
                break;
            }
            IBytesWLen* head = m_queue.front();
            const ZvErrCode rc = WriteFrame(m_channel, head);
            if (rc == 0 || KeepsConnection(rc)) {
                if (rc != 0)
                    ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                             "Cannot send message; conn 0x%p-%d;LUID 0x%I64X",
                             static_cast<void*>(this), 0, m_luid);
                m_queue.pop_front();
                m_stat.Remove(head->GetLength());
                m_lock.Unlock();
                head->Release();
                continue;
            }
            if (rc != zverr::LRPCQ_TIMEOUT) {
                m_send_enabled = false;
                m_lock.Unlock();
                return rc;
            }
            m_lock.Unlock();
            const uint32_t alive = m_peer_alive_ms.load();
            wait.Watch(kWrite | kClosed);
            const int w = wait.Wait(alive == 0 ? -1 : static_cast<int>(alive));
            if (w == 1) return zverr::LRPCQ_CLOSED;
            if (w == -2) return zverr::COMMON_SYSCALL_FAILED;
        }
        ZvLRPCQWriterNeedReadEventSignal(m_channel, 0);
    }
}

// ------------------------------------------------------------ disconnect

bool CLRPCQConnection::IsPeerGone() {
    // The program's end of the channel's life line reads as hung up (or
    // readable: it never sends on it) from the moment it disconnected, even
    // while the receive thread has not woken to it yet.
    m_lock.Lock();
    bool gone = m_closing != 0 || m_closed_fd < 0;
    if (!gone) {
        pollfd p{m_closed_fd, POLLIN, 0};
        gone = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    m_lock.Unlock();
    return gone;
}

void CLRPCQConnection::AsyncDisconnect(bool graceful, ZvErrCode error) {
    {
        std::lock_guard guard(m_lock);
        if (m_closing) return;
    }
    if (m_async_queued.exchange(true)) return;  // already on its way
    if (m_manager->Close(this, graceful, error)) return;
    auto* task = new CIocpMsg_LRPCQDisconnect(this, graceful, error);
    if (IIocp* port = m_manager->Services()->GetIocp()) port->Post(task);
    task->Release();
}

void CLRPCQConnection::EndOnOwnThread(ZvErrCode error) {
    // The thread's loop has ended: nothing of the channel is in use on it.
    // The backlog goes (as in any close that is not graceful) and the other
    // thread is stopped and joined here, so the channel and its descriptors
    // go at once; the rest, which needs this thread joined, is left to the
    // server's closing thread.
    m_lock.Lock();
    if (m_closing) {  // whoever closes it joins this thread
        m_lock.Unlock();
        return;
    }
    m_closing = 1;
    m_send_enabled = false;
    std::deque<IBytesWLen*> dropped;
    dropped.swap(m_queue);
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Connection 0x%p-%d (LUID 0x%I64X) cleared send queue with total bytes %d cause "
             "of not gracefull disconnect",
             static_cast<void*>(this), 0, m_luid, static_cast<int>(m_stat.Bytes()));
    m_stat.Clear();
    m_recv_suspended.store(1);
    const bool on_recv = plat::CurrentThreadId() == m_recv_thread.ThreadId();
    CLrpcqConnThread& self = on_recv ? m_recv_thread : m_send_thread;
    CLrpcqConnThread& other = on_recv ? m_send_thread : m_recv_thread;
    self.Stop();
    other.Stop();
    m_lock.Unlock();
    for (IBytesWLen* b : dropped) b->Release();
    if (other.TryJoin(1000) == 0) {
        m_lock.Lock();
        CLrpcqChannel* channel = std::exchange(m_channel, nullptr);
        m_read_fd = m_write_fd = m_closed_fd = -1;
        m_lock.Unlock();
        if (channel) {
            ZvLRPCQDisconnect(channel);
            ZvLRPCQFree(channel);
        }
    }
    if (m_manager->CompleteClose(this, error)) return;
    // Without the server's closing thread the completion port completes it.
    auto* task = new CIocpMsg_DestroyLRPCQConnection(this, error);
    if (IIocp* port = m_manager->Services()->GetIocp()) port->Post(task);
    task->Release();
}

void CLRPCQConnection::Disconnect(bool graceful, ZvErrCode error) {
    m_lock.Lock();
    if (m_closing) {
        m_lock.Unlock();
        return;
    }
    if (OnOwnThread()) {
        // Its threads cannot be joined from here (a handler may still use
        // the packet it was given): the server's closing thread (or, without
        // one, the completion port) closes it.
        m_lock.Unlock();
        if (m_async_queued.exchange(true)) return;  // already on its way
        if (m_manager->Close(this, false, error)) return;
        auto* task = new CIocpMsg_LRPCQDisconnect(this, false, error);
        if (IIocp* port = m_manager->Services()->GetIocp()) port->Post(task);
        task->Release();
        return;
    }
    m_closing = 1;
    m_send_enabled = false;
    std::deque<IBytesWLen*> dropped;
    if (graceful) {
        if (!m_queue.empty()) {
            ZV_TRACE(ZvLogInfoEx, kCat,
                     "Connection 0x%p-%d (LUID 0x%I64X) is in gracefully closing with send queue "
                     "total bytes %d ",
                     static_cast<void*>(this), 0, m_luid, static_cast<int>(m_stat.Bytes()));
        }
        m_draining.store(true);
        SignalFd(m_write_fd);
    } else {
        ZV_TRACE(ZvLogInfoEx, kCat,
                 "Connection 0x%p-%d (LUID 0x%I64X) cleared send queue with total bytes %d cause "
                 "of not gracefull disconnect",
                 static_cast<void*>(this), 0, m_luid, static_cast<int>(m_stat.Bytes()));
        dropped.swap(m_queue);
        m_stat.Clear();
        m_send_thread.Stop();
    }
    m_recv_suspended.store(1);
    m_recv_thread.Stop();
    m_lock.Unlock();
    for (IBytesWLen* b : dropped) b->Release();
    CompleteDisconnect(error);
}

void CLRPCQConnection::CompleteDisconnect(ZvErrCode error) {
    ZvErrCode joined = m_recv_thread.TryJoin(1000);
    if (joined == 0) {
        joined = m_send_thread.TryJoin(1000);
        if (joined != 0) {
            // A graceful drain gets its second; then the send thread stops.
            m_send_thread.Stop();
            joined = m_send_thread.TryJoin(1000);
        }
    }
    if (joined != 0) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "LRPCQConnection is waiting while rcv/snd thread is active; 0x%p-%d ;LUID 0x%I64X",
                 static_cast<void*>(this), 0, m_luid);
        auto* task = new CIocpMsg_DestroyLRPCQConnection(this, error);
        const int64_t due = -10000000;
        IScheduler* scheduler = m_manager->Services()->GetScheduler();
        const ZvErrCode rc = scheduler ? scheduler->Schedule(task, &due, 0, nullptr)
                                       : zverr::COMMON_OBJECT_NOT_INITED;
        if (rc != 0)
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't disconnect 0x%p-%d ;LUID 0x%I64X",
                     static_cast<void*>(this), 0, m_luid);
        task->Release();
        return;
    }
    m_lock.Lock();
    IConnHandler* handler = std::exchange(m_handler, nullptr);
    CLrpcqChannel* channel = std::exchange(m_channel, nullptr);
    std::deque<IBytesWLen*> left;
    left.swap(m_queue);
    m_stat.Clear();
    m_read_fd = m_write_fd = m_closed_fd = -1;
    m_lock.Unlock();
    if (handler == nullptr) return;  // completed by an earlier call
    handler->OnClosed(error, true, nullptr);
    DestroyConnectionHandler(handler);
    handler->Release();
    if (channel) {
        ZvLRPCQDisconnect(channel);
        ZvLRPCQFree(channel);
    }
    for (IBytesWLen* b : left) b->Release();
    ZV_TRACE(ZvLogInfoEx, kCat, "Connection 0x%p-%d disconnected;LUID 0x%I64X;  err %s",
             static_cast<void*>(this), 0, m_luid, ZvErrGetDescrStr(error));
    m_manager->Remove(this);
}

// ----------------------------------------------------------------- server

CLRPCQServer::CLRPCQServer(IModuleServices* services, CLinkNotifMan* notif)
    : m_services(services), m_notif(notif) {}

CLRPCQServer::~CLRPCQServer() {
    Stop();
    StopCloser();
}

ZvErrCode CLRPCQServer::Start(const char* name) {
    {
        std::lock_guard guard(m_closing_lock);
        m_closer_running = true;
    }
    if (ZvErrCode rc = m_closer.Start(&CloserThreadProc, this, -1)) {
        std::lock_guard guard(m_closing_lock);
        m_closer_running = false;
        return rc;
    }
    if (ZvErrCode rc = ZvLRPCQCreateServer(name, &m_server)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't create server '%s'", name);
        StopCloser();
        return rc;
    }
    // The largest rings a program may ask for.
    const int32_t max_ring = ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "lrpcq_max_buffer_size",
                                             static_cast<int32_t>(kZvLrpcqDefaultMaxBufferSize));
    const uint32_t ring_limit = max_ring < 0 ? 0 : static_cast<uint32_t>(max_ring);
    if (ZvErrCode rc = ZvLRPCQSetServerMaxBufferSize(m_server, ring_limit))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Incorrect lrpcq_max_buffer_size %d (at least 1024); %u used", max_ring,
                 kZvLrpcqDefaultMaxBufferSize);
    if (ZvErrCode rc = m_thread.Start(&ListenerThreadProc, this)) {
        ZvLRPCQFreeServer(m_server);
        m_server = nullptr;
        StopCloser();
        return rc;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "Server '%s' started", name);
    const int32_t alive =
        ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "lrpcq_peer_alive_timeout", 180000);
    m_peer_alive_ms = alive < 0 ? 0 : static_cast<uint32_t>(alive);
    return 0;
}

void CLRPCQServer::Stop() {
    if (m_server == nullptr) return;
    m_thread.Stop();
    ZvLRPCQWakeListener(m_server);
    m_thread.JoinOrDie(1000);
    ZV_TRACE(ZvLogInfoEx, kCat, "Server stopped");
    ZvLRPCQFreeServer(m_server);
    m_server = nullptr;
    CloseConnections(true);
    // Connections whose threads were slow finish on the scheduler; wait for
    // them while it still runs.
    const uint64_t deadline = plat::MonotonicNs() + 5'000'000'000ull;
    while (ConnectionCount() != 0 && plat::MonotonicNs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    StopCloser();
}

bool CLRPCQServer::Close(CLRPCQConnection* connection, bool graceful, ZvErrCode error) {
    return Queue({connection, false, graceful, error});
}

bool CLRPCQServer::CompleteClose(CLRPCQConnection* connection, ZvErrCode error) {
    return Queue({connection, true, false, error});
}

bool CLRPCQServer::Queue(Closing closing) {
    {
        std::lock_guard guard(m_closing_lock);
        if (!m_closer_running) return false;
        closing.connection->AddRef();
        m_closing.push_back(closing);
    }
    m_closing_cv.notify_one();
    return true;
}

uint32_t CLRPCQServer::CloserThreadProc(void* self) {
    static_cast<CLRPCQServer*>(self)->CloseLoop();
    return 0;
}

void CLRPCQServer::CloseLoop() {
    // Ends once told to and nothing is left to close.
    for (;;) {
        Closing next{};
        {
            std::unique_lock lock(m_closing_lock);
            m_closing_cv.wait(lock, [&] { return !m_closing.empty() || !m_closer_running; });
            if (m_closing.empty()) return;
            next = m_closing.front();
            m_closing.pop_front();
        }
        if (next.complete)
            next.connection->CompleteDisconnect(next.error);
        else
            next.connection->Disconnect(next.graceful, next.error);
        next.connection->Release();
    }
}

void CLRPCQServer::StopCloser() {
    {
        std::lock_guard guard(m_closing_lock);
        if (!m_closer_running) return;
        m_closer_running = false;
    }
    m_closing_cv.notify_all();
    // A connection's close waits at most a few seconds for its threads.
    m_closer.JoinOrDie(30000);
}

void CLRPCQServer::CloseConnections(bool graceful) {
    std::vector<CLRPCQConnection*> list;
    {
        std::lock_guard guard(m_list_lock);
        list = m_connections;
        for (CLRPCQConnection* c : list) c->AddRef();
    }
    for (CLRPCQConnection* c : list) {
        c->Close(true, graceful, nullptr);
        c->Release();
    }
}

void CLRPCQServer::Add(CLRPCQConnection* connection) {
    connection->AddRef();
    std::lock_guard guard(m_list_lock);
    m_connections.push_back(connection);
}

void CLRPCQServer::Remove(CLRPCQConnection* connection) {
    bool found = false;
    {
        std::lock_guard guard(m_list_lock);
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (*it == connection) {
                m_connections.erase(it);
                found = true;
                break;
            }
        }
    }
    if (found) connection->Release();
}

size_t CLRPCQServer::ConnectionCount() {
    std::lock_guard guard(m_list_lock);
    return m_connections.size();
}

uint32_t CLRPCQServer::ListenerThreadProc(void* self) {
    static_cast<CLRPCQServer*>(self)->ListenLoop();
    return 0;
}

void CLRPCQServer::ListenLoop() {
    // A failing listen (out of descriptors or memory, mostly) is waited out
    // with a growing pause; the programs already connected go on meanwhile.
    constexpr uint32_t kFirstPauseMs = 50;
    constexpr uint32_t kLongestPauseMs = 2000;
    uint32_t pause_ms = 0;
    for (;;) {
        if (m_thread.StopEvent().Wait(0)) break;
        CLrpcqChannel* channel = nullptr;
        const ZvErrCode rc = ZvLRPCQListen(m_server, &channel, m_listen_wait_ms);
        if (rc == zverr::LRPCQ_TIMEOUT) continue;
        if (rc != 0) {
            if (channel) ZvLRPCQFree(channel);
            if (channel != nullptr && rc == zverr::COMMON_SYSCALL_FAILED) {
                // The client vanished while it was being told: only its
                // channel is lost.
                continue;
            }
            pause_ms = pause_ms == 0 ? kFirstPauseMs : std::min(pause_ms * 2, kLongestPauseMs);
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Listen function failed; next try in %u ms",
                     pause_ms);
            if (m_thread.StopEvent().Wait(pause_ms)) break;
            continue;
        }
        pause_ms = 0;
        if (channel == nullptr) continue;
        if (m_thread.StopEvent().Wait(0)) {
            ZvLRPCQFree(channel);
            break;
        }
        CLRPCQConnection* connection = nullptr;
        try {
            connection = new CLRPCQConnection(m_services->NextConnectionId(), this);
        } catch (const std::system_error& e) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't accept channel;sys_err %r", e.code().value());
            ZvLRPCQFree(channel);
            if (m_thread.StopEvent().Wait(kFirstPauseMs)) break;
            continue;
        }
        ZvErrCode started = connection->Start(channel);
        const bool taken = started == 0;
        if (started == 0) started = connection->SetPeerAliveTimeout(m_peer_alive_ms);
        if (started != 0)
            ZV_TRACE(ZvLogErrorWithCodeEx, started, kCat, "Couldn't accept channel");
        connection->Release();
        if (!taken) ZvLRPCQFree(channel);
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "Server listener thread stopped.");
}

}  // namespace conn
