/*
 * Runs one socket's sends and receives through an I/O port, with one operation record for each
 * direction. Buffers to send enter a bank of queues, move into a window and leave from there as
 * one gathered write; its completion releases what went out, refills the window and starts the
 * next send. Received bytes land in a single buffer that the handler finishes with before the next
 * receive is armed. The connection lock guards the window and the flags, and several methods are
 * entered with it held and give it up, directly or through OnIoClosed or OnAllSent. Operations
 * carry a generation number that Close changes, so late reports are ignored.
 */
#include "net/iocp_sock.h"

#include <cerrno>

#include "frame/frame_slice.h"
#include "zvsys/ini.h"
#include "zvsys/trace.h"

namespace {

// Generations are unique in the process: a report stamped for one socket
// never matches another that later has the same key and address.
std::atomic<uint64_t> g_next_generation{1};

// Only uniqueness matters here, not ordering against other memory, so relaxed is enough. The first
// value handed out is 1, so a tag of 0 matches no socket.
uint64_t NextGeneration() {
    return g_next_generation.fetch_add(1, std::memory_order_relaxed);
}

// A zero or negative setting falls back to the default: with a window of 0 bytes RefillWindow
// would never take a buffer and nothing would be sent.
uint64_t ReadMaxWindow() {
    const int32_t v = ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "mq_send_max_bufsize",
                                      static_cast<int32_t>(CIocpSock::kDefaultMaxWindow));
    return v > 0 ? static_cast<uint64_t>(v) : CIocpSock::kDefaultMaxWindow;
}

}  // namespace

// A receive size of 0 becomes 1, because a completion of 0 bytes is taken as the end of the
// connection. The receive vector is set up once and reused for each receive; the send vector is
// filled anew by StartSend.
CIocpSock::CIocpSock(plat::UniqueFd sock, uint32_t recv_buffer_size, const void* owner,
                     int64_t luid, uint64_t max_queue_bytes, uint32_t stat_interval_ms)
    : CBaseSock(std::move(sock)),
      m_recv_size(recv_buffer_size ? recv_buffer_size : 1),
      m_recv_buffer(new char[m_recv_size]),
      m_max_window(ReadMaxWindow()),
      m_stat("TCP Connection", owner, luid, max_queue_bytes, stat_interval_ms),
      m_generation(NextGeneration()) {
    m_recv_ovl.op = iocp::COverlapped::kRecv;
    m_send_ovl.op = iocp::COverlapped::kSend;
    m_recv_iov.data = m_recv_buffer.get();
    m_recv_iov.size = m_recv_size;
}

CIocpSock::~CIocpSock() {
    // The port lets go of the socket first, since an armed send points into the buffers that the
    // next calls release.
    if (m_io && m_associated) m_io->DissociateSocket(m_key);
    ReleaseWindow();
    ClearBank();
}

// ---- state ----

ZvErrCode CIocpSock::Associate(iocp::ISocketIo* io, uint64_t key) {
    std::lock_guard<CCSI> guard(*this);
    if (m_io && m_associated) m_io->DissociateSocket(m_key);
    m_io = io;
    m_key = key;
    // A null port gives an error, but the previous association has already been dropped by then.
    // Only m_associated tells whether m_io and m_key may be used for arming.
    const ZvErrCode r = io ? io->AssociateSocket(Socket(), key) : zverr::COMMON_WRONG_ARGUMENTS;
    m_associated = r == 0;
    return r;
}

// Takes and releases the connection lock itself, unlike Fail, and does not call OnIoClosed.
// Whatever is still queued or partly sent is dropped.
void CIocpSock::Close(int how) {
    std::lock_guard<CCSI> guard(*this);
    if (m_io && m_associated) m_io->DissociateSocket(m_key);
    m_associated = false;
    // Reports of operations already taken off the port are stale from here.
    m_generation.store(NextGeneration(), std::memory_order_release);
    // Stale reports return before they lower this count, so operations cut off here have to be
    // written off at once.
    m_outstanding.store(0, std::memory_order_release);
    m_failed = false;
    ReleaseWindow();
    ClearBank();
    m_recv_pending = m_recv_suspended = false;
    CBaseSock::Close(how);
    ZV_TRACE(ZvLogInfoEx, "conn", "IOSocket closed;sock 0x%p", static_cast<void*>(this));
}

void CIocpSock::ReleaseWindow() {
    // Entries before m_window_head were already released when they were sent, so only the rest
    // still hold a reference.
    for (size_t i = m_window_head; i < m_window.size(); ++i) m_window[i]->Release();
    m_window.clear();
    m_window_head = 0;
    m_first_sent = 0;
    m_window_bytes = 0;
}

void CIocpSock::ClearBank() {
    CZvLockGuard bank(m_bank_cs);
    for (auto& q : m_queues) q.Drain();
    m_lowest = kQueueCount;
    m_stat.Clear();
}

// Needs the connection lock, which OnIoClosed releases, so callers return straight afterwards
// without unlocking. The bank is closed before the handler runs, so that threads adding buffers
// meanwhile are refused. An error of 0 means that no system error lies behind the failure.
void CIocpSock::Fail(int sys_err) {
    m_failed = true;
    SetSendEnabled(false);
    OnIoClosed(sys_err);
}

bool CIocpSock::Stale(uint64_t tag) const {
    return tag != m_generation.load(std::memory_order_acquire);
}

// ---- the queue bank ----

void CIocpSock::SetSendEnabled(bool enabled) {
    CZvLockGuard bank(m_bank_cs);
    m_send_enabled = enabled;
}

// Needs only the bank lock, so it does not wait for the connection lock. False means that sending
// is disabled, and Send fails the link on it; true does not promise that the buffer was queued, as
// the empty and the refused buffer below show.
bool CIocpSock::AddToSendQueue(IBytesWLen* buffer) {
    CZvLockGuard bank(m_bank_cs);
    if (!m_send_enabled) return false;
    const uint64_t length = buffer->GetLength();
    if (length == 0) {
        ZV_TRACE(ZvLogWarningEx, "conn",
                 "Send data with zero length skipped in IOSocket;queue 0x%p;idata 0x%p;data 0x%p",
                 static_cast<void*>(this), static_cast<void*>(buffer), buffer->GetData());
        return true;
    }
    // The queue's reference is taken before the push and handed back if the push is refused. After
    // that it travels with the buffer into the window, until SendCompleted or ReleaseWindow drops
    // it.
    buffer->AddRef();
    if (!m_queues[kSendQueue].PushStrict(buffer)) {
        buffer->Release();
        return true;
    }
    m_stat.Add(length);
    // m_lowest is a search start: every queue below it is empty, and kQueueCount means that all
    // are. Adding may therefore only lower it.
    if (m_lowest > kSendQueue) m_lowest = kSendQueue;
    ZV_TRACE_OFF(ZvLogInfoEx, "conn",
                 "Data added to IOSocket send queue;queue 0x%p;idata 0x%p;data 0x%p;len %u;"
                 "priority %u",
                 static_cast<void*>(this), static_cast<void*>(buffer), FrameAddress(buffer),
                 static_cast<uint32_t>(length), 5u);
    return true;
}

// The bank lock must be held. The index moves on only once a queue yields nothing, so
// lower-numbered queues are emptied first. The caller takes over the reference.
IBytesWLen* CIocpSock::PopFromBank() {
    for (; m_lowest < kQueueCount; ++m_lowest) {
        if (IBytesWLen* b = m_queues[m_lowest].Pop()) {
            // The statistics count bytes in the bank only, so what has moved to the window no
            // longer counts towards the overflow limit.
            m_stat.Remove(b->GetLength());
            return b;
        }
    }
    return nullptr;
}

bool CIocpSock::IsSendQueueEmpty() {
    CZvLockGuard bank(m_bank_cs);
    while (m_lowest < kQueueCount && m_queues[m_lowest].Count() == 0) ++m_lowest;
    return m_lowest == kQueueCount;
}

// ---- sending ----

void CIocpSock::RefillWindow() {
    CZvLockGuard bank(m_bank_cs);
    // The limit is tested before a buffer is taken, so the last one may overshoot it: with a limit
    // of 100 and 90 bytes held, a 50-byte buffer still enters and makes 140. This also lets a
    // buffer larger than the whole window through.
    while (m_window_bytes < m_max_window) {
        IBytesWLen* b = PopFromBank();
        if (!b) break;
        m_window.push_back(b);
        m_window_bytes += b->GetLength();
    }
}

// Describes the unsent part of the window to the port without copying it, up to kMaxSendBuffers
// pieces. The buffers must stay in the window until the completion. Callers start a send only when
// none is under way, since m_send_ovl and m_send_iov are shared by all sends.
int CIocpSock::StartSend() {
    int count = 0;
    uint64_t bytes = 0;
    for (size_t i = m_window_head;
         i < m_window.size() && count < kMaxSendBuffers && bytes < m_max_window; ++i) {
        // Only the first buffer can be partly sent; those behind it start at byte 0.
        const uint64_t skip = i == m_window_head ? m_first_sent : 0;
        // A slice goes out as its header and its body where they stand.
        const unsigned char *header = nullptr, *body = nullptr;
        uint32_t size = 0;
        const auto* slice = dynamic_cast<const CFrameSlice*>(m_window[i]);
        if (slice && slice->Parts(&header, &body, &size)) {
            const struct {
                const unsigned char* data;
                uint64_t length;
            } parts[2] = {{header, NS_ZvMQ::kLLMsgHeaderSize}, {body, size}};
            // The skip runs across both parts. If the header and 10 body bytes have gone out, the
            // header is passed over, left becomes 10, and the body starts at its byte 10. An empty
            // body is passed over too and uses no entry.
            uint64_t left = skip;
            for (const auto& part : parts) {
                if (left >= part.length) {
                    left -= part.length;
                    continue;
                }
                // With no entry left for the body, the header goes out alone. m_first_sent then
                // keeps the frame in the window, and the next send begins at the body.
                if (count == kMaxSendBuffers) break;
                m_send_iov[count].data = const_cast<unsigned char*>(part.data) + left;
                m_send_iov[count].size = static_cast<size_t>(part.length - left);
                bytes += part.length - left;
                left = 0;
                ++count;
            }
            continue;
        }
        char* data = static_cast<char*>(m_window[i]->GetData()) + skip;
        const uint64_t length = m_window[i]->GetLength() - skip;
        m_send_iov[count].data = data;
        m_send_iov[count].size = static_cast<size_t>(length);
        ++count;
        bytes += length;
    }
    ZV_TRACE_OFF(ZvLogInfoEx, "conn", "Start next IO-send ;sock 0x%p; bufsCnt %d",
                 static_cast<void*>(this), count);
    m_send_ovl.iov = m_send_iov;
    m_send_ovl.iovcnt = count;
    m_send_ovl.tag = m_generation.load(std::memory_order_acquire);
    m_outstanding.fetch_add(1, std::memory_order_acq_rel);
    if (m_io && m_associated && m_io->Arm(m_key, &m_send_ovl) == 0) return 0;
    m_outstanding.fetch_sub(1, std::memory_order_acq_rel);
    const int err = ENOTCONN;
    ZV_TRACE(ZvLogErrorEx, "conn", "Couldn't start IO-send ;sock 0x%p;sock_err %r",
             static_cast<void*>(this), err);
    return err;
}

// Entered with the connection lock held and left with it released on every path. A null buffer
// adds nothing and just starts sending what is already queued.
ZvErrCode CIocpSock::Send(IBytesWLen* buffer) {
    if (m_failed) {
        ZV_TRACE(ZvLogWarningEx, "conn", "Couldn't send - IOSocket closed;sock 0x%p;idata 0x%p",
                 static_cast<void*>(this), static_cast<void*>(buffer));
        Unlock();
        return zverr::CONN_INVSTATE_CONNECTION;
    }
    ZvErrCode result = 0;
    int sys_err = 0;
    if (buffer && !AddToSendQueue(buffer)) {
        result = zverr::CONN_INVSTATE_CONNECTION;
    } else {
        bool overflowed;
        uint64_t queued, limit;
        {
            CZvLockGuard bank(m_bank_cs);
            // Checked after the buffer was added, so the buffer that crosses the limit is what
            // fails the link. The figures are copied out so that the bank lock is free before Fail
            // takes it again.
            overflowed = m_stat.Overflowed();
            queued = m_stat.Bytes();
            limit = m_stat.MaxQueueBytes();
        }
        if (overflowed) {
            result = zverr::CONN_INVSTATE_CONNECTION;
            ZV_TRACE(ZvLogErrorWithCodeEx, result, "conn",
                     "Connection 0x%p send queue overflowed; queueBytes %P; maxQueueBytes %P",
                     static_cast<void*>(this), queued, limit);
        } else if (m_window_head < m_window.size()) {
            // A send is under way; its completion takes the queue on.
            Unlock();
            return 0;
        } else {
            RefillWindow();
            if (m_window_head == m_window.size()) {
                Unlock();
                return 0;
            }
            ZV_TRACE_OFF(ZvLogInfoEx, "conn", "Sending next packet from queue.. ;sock 0x%p",
                         static_cast<void*>(this));
            sys_err = StartSend();
            if (sys_err == 0) {
                Unlock();
                return 0;
            }
            result = zverr::CONN_SOCK_ERROR;
            errno = sys_err;
        }
    }
    Fail(sys_err);
    return result;
}

// Entered with the connection lock held, which every path gives up. It also runs for a link that
// has failed, so that the sent buffers are released, but then starts no new send.
void CIocpSock::SendCompleted(uint32_t bytes) {
    ZV_TRACE_OFF(ZvLogInfoEx, "conn", "IO-send completed;sock 0x%X;len %lu;",
                 static_cast<uint32_t>(Socket()), static_cast<unsigned long>(bytes));
    uint64_t left = bytes;
    // A completion may end inside a buffer. With 30 of 100 bytes sent before and 90 reported now,
    // 70 finish the first buffer and the remaining 20 become m_first_sent of the next.
    while (left > 0 && m_window_head < m_window.size()) {
        IBytesWLen* b = m_window[m_window_head];
        const uint64_t rest = b->GetLength() - m_first_sent;
        if (left >= rest) {
            left -= rest;
            b->Release();
            ++m_window_head;
            m_first_sent = 0;
        } else {
            m_first_sent += left;
            left = 0;
        }
    }
    m_window_bytes = m_window_bytes >= bytes ? m_window_bytes - bytes : 0;
    if (m_window_head == m_window.size()) {
        m_window.clear();
        m_window_head = 0;
    } else if (m_window_head >= 1024 && m_window_head * 2 >= m_window.size()) {
        // Released entries are cut off only when they make up at least half of the vector, so an
        // erase never moves more entries than it removes. At 1024 released of 2048, it moves 1024.
        m_window.erase(m_window.begin(), m_window.begin() + static_cast<ptrdiff_t>(m_window_head));
        m_window_head = 0;
    }
    OnSent(bytes);
    if (m_failed) {
        Unlock();
        return;
    }
    const bool rest = m_window_head < m_window.size();
    RefillWindow();
    if (m_window_head == m_window.size()) {
        // Called with the connection lock held; releasing it is left to OnAllSent, as this path
        // does not unlock.
        OnAllSent();
        return;
    }
    if (!rest)
        ZV_TRACE_OFF(ZvLogInfoEx, "conn", "Sending next packet from queue.. ;sock 0x%p",
                     static_cast<void*>(this));
    if (const int err = StartSend()) {
        Fail(err);
        return;
    }
    Unlock();
}

// ---- receiving ----

int CIocpSock::StartRecv() {
    ZV_TRACE_OFF(ZvLogInfoEx, "conn", "Start next IO-recv;sock 0x%p", static_cast<void*>(this));
    m_recv_ovl.iov = &m_recv_iov;
    m_recv_ovl.iovcnt = 1;
    m_recv_ovl.tag = m_generation.load(std::memory_order_acquire);
    // Set before arming and cleared if arming fails, so that StartRecvIfIdle and ResumeRecv do not
    // arm the one receive record twice.
    m_recv_pending = true;
    m_outstanding.fetch_add(1, std::memory_order_acq_rel);
    if (m_io && m_associated && m_io->Arm(m_key, &m_recv_ovl) == 0) return 0;
    m_outstanding.fetch_sub(1, std::memory_order_acq_rel);
    m_recv_pending = false;
    const int err = ENOTCONN;
    ZV_TRACE(ZvLogErrorEx, "conn", "Couldn't start IO-recv;sock 0x%p;sock_err %r",
             static_cast<void*>(this), err);
    return err;
}

void CIocpSock::StartRecvIfIdle() {
    if (m_failed || m_recv_pending || m_recv_suspended) return;
    if (const int err = StartRecv()) {
        Lock();  // OnIoClosed releases this one; the caller keeps its own
        Fail(err);
    }
}

// Releases the caller's connection lock. A receive already armed is not cancelled: its data is
// still delivered, but no further receive follows until ResumeRecv.
void CIocpSock::SuspendRecv() {
    m_recv_suspended = true;
    Unlock();
}

// Keeps the lock and leaves a returned error to the caller, without calling Fail. If a receive is
// still pending, clearing the flag is enough, because RecvCompleted arms the next one.
int CIocpSock::ResumeRecv() {
    m_recv_suspended = false;
    if (m_failed || m_recv_pending) return 0;
    return StartRecv();
}

void CIocpSock::RecvCompleted(uint32_t bytes) {
    ZV_TRACE_OFF(ZvLogInfoEx, "conn", "IO-recv completed;sock 0x%X;data 0x%p;len %lu",
                 static_cast<uint32_t>(Socket()), static_cast<void*>(m_recv_buffer.get()),
                 static_cast<unsigned long>(bytes));
    // Runs without the connection lock taken here. m_recv_pending is still true, so a resume from
    // within the handler cannot arm a receive that overwrites the buffer being read.
    OnDataReceived(m_recv_buffer.get(), bytes);
    Lock();
    // A mismatch means that Close ran while the handler had the data. It has already reset the
    // flags, so they are left alone.
    if (Stale(m_recv_ovl.tag)) {
        Unlock();
        return;
    }
    m_recv_pending = false;
    if (!m_failed && !m_recv_suspended) {
        if (const int err = StartRecv()) {
            Fail(err);
            return;
        }
    }
    Unlock();
}

// ---- completions ----

// The port hands a report over after it let go of the socket's slot, so a
// Close may run between the two: it moves the generation on and zeroes the
// count of outstanding operations. The generation is therefore checked, and
// the count lowered, only under the lock that Close takes; a report checked
// before it and counted after it would take the count below zero, and the
// link would wait for ever for I/O that no longer exists.
void CIocpSock::OnIoCompletion(iocp::COverlapped* op, uint64_t tag, uint32_t bytes) {
    if (op != &m_recv_ovl && op != &m_send_ovl) {
        ZV_TRACE(ZvLogErrorEx, "conn", "Error in %s (%d)", __FILE__, __LINE__);
        return;
    }
    if (Stale(tag)) return;
    Lock();
    if (Stale(tag)) {
        Unlock();
        return;
    }
    m_outstanding.fetch_sub(1, std::memory_order_acq_rel);
    if (bytes == 0) {
        // After a failure the other direction's operation may still report. It is only counted
        // off, so OnIoClosed is not called a second time for the same failure.
        if (m_failed) {
            Unlock();
            return;
        }
        if (op == &m_recv_ovl) m_recv_pending = false;
        Fail(0);
        return;
    }
    if (op == &m_recv_ovl) {
        // The receive path drops the lock before the handler gets the data, while the send path
        // keeps it for the window.
        Unlock();
        RecvCompleted(bytes);
        return;
    }
    SendCompleted(bytes);
}

void CIocpSock::OnIoError(iocp::COverlapped* op, uint64_t tag, int sys_err) {
    // An operation of a link that had this key before is no concern of this
    // one.
    if (op != &m_recv_ovl && op != &m_send_ovl) {
        ZV_TRACE(ZvLogErrorEx, "conn", "Error in %s (%d)", __FILE__, __LINE__);
        return;
    }
    if (Stale(tag)) return;
    Lock();
    if (Stale(tag)) {
        Unlock();
        return;
    }
    m_outstanding.fetch_sub(1, std::memory_order_acq_rel);
    if (m_failed) {
        Unlock();
        return;
    }
    if (op == &m_recv_ovl) m_recv_pending = false;
    if (!IsValid()) {
        if (sys_err != 0)
            ZV_TRACE(ZvLogErrorEx, "conn", "ICIocpSock::OnIoError;GetLastError %r", sys_err);
    } else {
        const uint64_t moved = op->transferred;
        ZV_TRACE(ZvLogErrorEx, "conn",
                 "IO-error received for IOSocket ;sock 0x%X; WSA_err %r; GetLastError %r; "
                 "numbytes %d; WSAstatus 0x%x; WSAres 0x%x",
                 static_cast<uint32_t>(Socket()), sys_err, sys_err, static_cast<int>(moved),
                 static_cast<uint32_t>(sys_err), 0u);
    }
    Fail(sys_err);
}
