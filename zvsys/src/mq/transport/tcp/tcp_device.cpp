#include "mq/transport/tcp/tcp_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "mq/mq_log.h"
#include "mq/wire/conn_string.h"
#include "plat/stream_io.h"
#include "plat/tcp_socket.h"
#include "util/deadline.h"
#include "util/known_code.h"

namespace NS_ZvMQ {

namespace {

int64_t NsLeft(uint64_t deadline) {
    const uint64_t now = CounterNow();
    return deadline > now ? static_cast<int64_t>(deadline - now) : 0;
}

bool IsSocketCode(ZvErrCode code) {
    return code >= zverr::MQ_SOCK_CREATE && code <= zverr::MQ_WINSOCK_INIT;
}

// A thread's block for the frames it writes beyond its stack scratch, kept
// between its writes up to TCPIoDevice::kKeptBlock bytes: a stream of large
// frames then neither allocates one block per frame nor has the C library
// hand the memory back to the system and fault it in again. A write is
// finished before its thread writes again; a write made while the block is
// in use (a log line that is sent from inside a write) gets its own block.
class ThreadBlock {
  public:
    ThreadBlock() = default;
    ThreadBlock(const ThreadBlock&) = delete;
    ThreadBlock& operator=(const ThreadBlock&) = delete;
    ~ThreadBlock() {
        if (m_using) t_busy = false;
    }

    // `length` bytes, or null for lack of memory.
    unsigned char* Get(size_t length) {
        if (length <= TCPIoDevice::kKeptBlock && !t_busy) {
            if (t_size < length) {
                t_block.reset();
                t_size = 0;
                t_block.reset(new (std::nothrow) unsigned char[length]);
                if (!t_block) return nullptr;
                t_size = length;
            }
            t_busy = m_using = true;
            return t_block.get();
        }
        m_own.reset(new (std::nothrow) unsigned char[length]);
        return m_own.get();
    }

  private:
    static thread_local std::unique_ptr<unsigned char[]> t_block;
    static thread_local size_t t_size;
    static thread_local bool t_busy;
    bool m_using = false;
    std::unique_ptr<unsigned char[]> m_own;
};

thread_local std::unique_ptr<unsigned char[]> ThreadBlock::t_block;
thread_local size_t ThreadBlock::t_size = 0;
thread_local bool ThreadBlock::t_busy = false;

}  // namespace

TCPIoDevice::TCPIoDevice(uint64_t conn_id) : m_conn_id(conn_id) {}

void TCPIoDevice::LogFailure(const char* operation, ZvErrCode code, int sys_error) const {
    if (IsSocketCode(code)) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, code,
                      "%s failed; mq-conn 0x" ZVMQ_CONN_FMT "; err %s", operation, m_conn_id,
                      std::system_category().message(sys_error).c_str());
    } else if (code == zverr::MQ_SOCK_CLOSED) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, code,
                      "%s failed; mq-conn 0x" ZVMQ_CONN_FMT "; socket closed by peer;", operation,
                      m_conn_id);
    }
}

ZvErrCode TCPIoDevice::Connect(const char* conn_str, uint32_t timeout_ms) {
    const uint64_t deadline = DeadlineAfter(timeout_ms);
    const ZvErrCode rc = ConnectSocket(conn_str, deadline);
    if (rc != 0) {
        LogFailure("Connect", rc, errno);
        if (rc == zverr::MQ_TIMEOUT)
            ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc,
                          "%s operation finished with timeout; mq-conn 0x" ZVMQ_CONN_FMT, "Connect",
                          m_conn_id);
    }
    return rc;
}

ZvErrCode TCPIoDevice::ConnectSocket(const char* conn_str, uint64_t deadline) {
    std::error_code ec;
    m_socket = plat::TcpSocket::Create(ec);
    if (!m_socket) {
        errno = ec.value();
        return zverr::MQ_SOCK_CREATE;
    }

    const std::string app = GetConnectTextValue(conn_str, "APPNAME");
    const std::string password = GetConnectTextValue(conn_str, "PASSWORD");
    std::string host = GetConnectTextValue(conn_str, "HOST");
    const std::string port_text = GetConnectTextValue(conn_str, "PORT");
    const std::optional<int32_t> nodelay = GetConnectIntValue(conn_str, "TCP_NODELAY");
    if (app.empty() || app.size() + password.size() > kMaxHelloCredentials)
        return zverr::COMMON_WRONG_ARGUMENTS;
    // A port outside the 16-bit range would silently name another one.
    const int32_t port = ReadDecimal(port_text);
    if (port <= 0 || port > 0xFFFF) {
        ZVMQ_LOG(NS_ZvSys::kLogError, kTraceOn, "Incorrect PORT '%s'; mq-conn 0x" ZVMQ_CONN_FMT,
                 port_text.c_str(), m_conn_id);
        return zverr::COMMON_WRONG_ARGUMENTS;
    }

    if (!nodelay || *nodelay != 0) {
        if (!m_socket.SetNoDelay(true, ec)) return zverr::MQ_SOCK_ERROR;
    }

    if (host.empty()) host = "127.0.0.1";
    in_addr address{};
    if (!plat::ResolveIPv4(host, address, ec)) {
        errno = ec.value();
        return zverr::MQ_SOCK_MAKEADDR;
    }
    // The hello carries the password as it stands: say so when it leaves
    // this machine.
    if (!password.empty() && !plat::IsLocalIPv4(address))
        ZVMQ_LOG(NS_ZvSys::kLogWarning, kTraceOn,
                 "Password is sent unencrypted to host '%s' which is not on this machine; "
                 "mq-conn 0x" ZVMQ_CONN_FMT,
                 host.c_str(), m_conn_id);

    bool pending = false;
    if (!m_socket.Connect(address, static_cast<uint16_t>(port), &pending, ec))
        return zverr::MQ_SOCK_ERROR;
    if (pending) {
        const int ready =
            plat::WaitSocket(m_socket.fd(), plat::SocketReady::kWrite, NsLeft(deadline));
        if (ready == 0) return zverr::MQ_TIMEOUT;
        if (ready < 0) return zverr::MQ_SOCK_ERROR;
        const std::optional<std::error_code> result = m_socket.ConnectResult(ec);
        if (!result) return zverr::MQ_SOCK_ERROR;
        if (*result) {
            errno = result->value();
            return zverr::MQ_SOCK_CONNECT;
        }
    }

    // "Local", a zero byte, "APPNAME=<app>;[PASSWORD=<password>]", a zero byte.
    std::string hello = "Local";
    hello += '\0';
    hello += "APPNAME=" + app + ";";
    if (!password.empty()) hello += "PASSWORD=" + password;
    hello += '\0';
    if (const ZvErrCode rc =
            SendAll(reinterpret_cast<const unsigned char*>(hello.data()), hello.size(), deadline))
        return rc;
    // Nothing of the hello stays in memory longer than needed.
    std::fill(hello.begin(), hello.end(), '\0');

    unsigned char answer[4];
    size_t have = 0;
    while (have < sizeof answer) {
        size_t got = 0;
        if (const ZvErrCode rc = RecvSome(answer + have, sizeof answer - have, &got, deadline))
            return rc;
        have += got;
    }
    if (const uint32_t code = LoadLe32(answer)) {
        if (NS_ZvSys::IsKnownErrCode(code)) return code;
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::MQ_INCORRECT_LLMSG,
                      "Hello answered with 0x%08X, no known code; mq-conn 0x" ZVMQ_CONN_FMT, code,
                      m_conn_id);
        return zverr::MQ_INCORRECT_LLMSG;
    }

    m_buffer.reset(new (std::nothrow) unsigned char[kReadBufferSize]);
    if (!m_buffer) return zverr::COMMON_NO_MEMORY;
    {
        std::lock_guard<std::mutex> guard(m_send_lock);
        m_connected = true;
    }
    m_cur = m_buffer.get();
    m_cur_size = kReadBufferSize;
    m_pos = m_count = 0;
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn, "Socket connected; mq-conn 0" ZVMQ_CONN_FMT, m_conn_id);
    return 0;
}

ZvErrCode TCPIoDevice::Disconnect() {
    ZvErrCode rc = 0;
    if (m_socket) {
        std::error_code ec;
        if (!m_socket.Shutdown(ec)) {
            rc = zverr::MQ_SOCK_ERROR;
            LogFailure("Shutdown", rc, ec.value());
        }
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn, "Socket closed;  mq-conn 0x" ZVMQ_CONN_FMT,
                 m_conn_id);
    }
    m_healthy.store(true, std::memory_order_release);
    return rc;
}

ZvErrCode TCPIoDevice::Ioctl(const ZvMQIoctlRequest& request) {
    ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_NOT_SUPPORTED,
                  "Ioctl %u ('%s') is not supported on TCP connection; mq-conn 0x" ZVMQ_CONN_FMT,
                  request.code, IoctlName(request.code), m_conn_id);
    return zverr::COMMON_NOT_SUPPORTED;
}

ZvErrCode TCPIoDevice::SendAll(const unsigned char* bytes, size_t length, uint64_t deadline,
                               size_t* sent) {
    if (sent) *sent = 0;
    while (length > 0) {
        std::error_code ec;
        const std::optional<size_t> n = m_socket.Send(bytes, length, ec);
        if (n && *n > 0) {
            bytes += *n;
            length -= *n;
            if (sent) *sent += *n;
            continue;
        }
        if (!n && ec == std::errc::operation_would_block) {
            const int64_t left = NsLeft(deadline);
            if (left == 0) return zverr::MQ_TIMEOUT;
            const int ready = plat::WaitSocket(m_socket.fd(), plat::SocketReady::kWrite, left);
            if (ready == 0) return zverr::MQ_TIMEOUT;
            if (ready < 0) return zverr::MQ_SOCK_ERROR;
            continue;
        }
        return zverr::MQ_SOCK_ERROR;
    }
    return 0;
}

ZvErrCode TCPIoDevice::RecvSome(unsigned char* into, size_t room, size_t* got, uint64_t deadline) {
    for (;;) {
        std::error_code ec;
        const std::optional<size_t> n = m_socket.Receive(into, room, ec);
        if (n && *n > 0) {
            *got = *n;
            return 0;
        }
        if (n) return zverr::MQ_SOCK_CLOSED;
        if (ec != std::errc::operation_would_block) return zverr::MQ_SOCK_ERROR;
        const int64_t left = NsLeft(deadline);
        if (left == 0) return zverr::MQ_TIMEOUT;
        const int ready = plat::WaitSocket(m_socket.fd(), plat::SocketReady::kRead, left);
        if (ready == 0) return zverr::MQ_TIMEOUT;
        if (ready < 0) return zverr::MQ_SOCK_ERROR;
    }
}

ZvErrCode TCPIoDevice::Write(const CFrameDesc& frame, uint32_t timeout_ms) {
    return WriteFrame(frame, timeout_ms, false);
}

ZvErrCode TCPIoDevice::WriteOrDrop(const CFrameDesc& frame, uint32_t timeout_ms) {
    return WriteFrame(frame, timeout_ms, true);
}

ZvErrCode TCPIoDevice::WriteFrame(const CFrameDesc& frame, uint32_t timeout_ms, bool may_drop) {
    if (const ZvErrCode rc = frame.Status()) return rc;
    const uint64_t deadline = DeadlineAfter(timeout_ms);
    const uint32_t length = frame.TotalLength();
    unsigned char local[kScratchSize];
    ThreadBlock block;
    unsigned char* buffer = local;
    if (length >= kScratchSize) {
        buffer = block.Get(length);
        if (buffer == nullptr) return zverr::COMMON_NO_MEMORY;
    }
    if (const ZvErrCode rc = frame.CopyTo(buffer)) return rc;

    Pending me;
    me.bytes = buffer;
    me.length = length;
    me.deadline = deadline;
    me.may_drop = may_drop;
    {
        std::unique_lock<std::mutex> lock(m_send_lock);
        if (!IsHealthy() || !m_connected) return zverr::MQ_INVALID_CONNECTION;
        (m_queue_tail ? m_queue_tail->next : m_queue_head) = &me;
        m_queue_tail = &me;
        if (!m_writing) {
            m_writing = true;
            me.state = kYourTurn;
        }
        // Either this thread has the writer's turn, or it waits until the
        // thread ahead of it has written its frame or handed it the turn
        // (told under the lock, so `me` outlives the telling).
        me.turn.wait(lock, [&me] { return me.state != kWaiting; });
    }
    if (me.state == kYourTurn) WriteQueued();
    if (me.result == 0)
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff, "LLMsg sent; conn %llu, system_type 0x%x;",
                 static_cast<unsigned long long>(m_conn_id), frame.Type());
    return me.result;
}

void TCPIoDevice::WriteQueued() {
    Pending* batch[kMaxGather];
    std::unique_lock<std::mutex> lock(m_send_lock);
    // Batches from the head (this thread's frame first) while frames keep
    // coming, a few at most: then the turn goes to the next frame's thread.
    for (int round = 0; m_queue_head != nullptr && round < kMaxRounds; ++round) {
        size_t count = 0;
        // A frame that may be dropped goes alone.
        while (m_queue_head != nullptr && count < kMaxGather &&
               (count == 0 || (!m_queue_head->may_drop && !batch[0]->may_drop))) {
            batch[count++] = m_queue_head;
            m_queue_head = m_queue_head->next;
        }
        if (m_queue_head == nullptr) m_queue_tail = nullptr;
        const bool healthy = IsHealthy();
        lock.unlock();
        if (!healthy)
            for (size_t i = 0; i < count; ++i) batch[i]->result = zverr::MQ_INVALID_CONNECTION;
        else if (batch[0]->may_drop)
            batch[0]->result =
                WriteDroppable(batch[0]->bytes, uint32_t(batch[0]->length), batch[0]->deadline);
        else
            WriteBatch(batch, count);
        lock.lock();
        // Told under the lock, so that each frame outlives the telling.
        for (size_t i = round == 0 ? 1 : 0; i < count; ++i) {
            batch[i]->state = kDone;
            batch[i]->turn.notify_one();
        }
    }
    if (m_queue_head != nullptr) {
        m_queue_head->state = kYourTurn;
        m_queue_head->turn.notify_one();
    } else {
        m_writing = false;
    }
}

void TCPIoDevice::WriteBatch(Pending* const* batch, size_t count) {
    plat::IoBuffer iov[kMaxGather];
    uint64_t deadline = batch[0]->deadline;
    for (size_t i = 0; i < count; ++i) {
        iov[i] = {const_cast<unsigned char*>(batch[i]->bytes), batch[i]->length};
        deadline = std::min(deadline, batch[i]->deadline);
    }
    size_t first = 0;  // the first frame not sent whole
    ZvErrCode rc = 0;
    while (first < count) {
        std::error_code ec;
        const std::optional<size_t> n =
            plat::WriteSome(m_socket.fd(), {iov + first, count - first}, ec);
        if (n) {
            size_t left = *n;
            while (left > 0 && first < count) {
                if (left >= iov[first].size) {
                    left -= iov[first].size;
                    batch[first++]->result = 0;
                } else {
                    iov[first].data = static_cast<unsigned char*>(iov[first].data) + left;
                    iov[first].size -= left;
                    left = 0;
                }
            }
            continue;
        }
        if (ec == std::errc::operation_would_block) {
            const int64_t wait = NsLeft(deadline);
            const int ready =
                wait == 0 ? 0 : plat::WaitSocket(m_socket.fd(), plat::SocketReady::kWrite, wait);
            if (ready > 0) continue;
            rc = ready == 0 ? zverr::MQ_TIMEOUT : zverr::MQ_SOCK_ERROR;
        } else {
            errno = ec.value();
            rc = zverr::MQ_SOCK_ERROR;
        }
        break;
    }
    if (rc == 0) return;
    // Part of a frame may have left: the stream can't be trusted any more.
    FailWrite(rc, errno);
    for (size_t i = first; i < count; ++i) batch[i]->result = rc;
}

ZvErrCode TCPIoDevice::WriteDroppable(const unsigned char* bytes, uint32_t length,
                                      uint64_t deadline) {
    // It goes only when it fits whole at once: half a frame could not be
    // taken back.
    while (m_socket.SendRoom() < length) {
        const int64_t left = NsLeft(deadline);
        if (left == 0) return zverr::MQ_TIMEOUT;
        // Writable says only that some room is free: short naps pace the looks.
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, 2'000'000)));
    }
    size_t sent = 0;
    const ZvErrCode rc = SendAll(bytes, length, deadline, &sent);
    // Nothing of the frame went out: the stream is whole and the frame is
    // simply not sent.
    if (rc == zverr::MQ_TIMEOUT && sent == 0) return rc;
    if (rc != 0) FailWrite(rc, errno);
    return rc;
}

void TCPIoDevice::FailWrite(ZvErrCode rc, int sys_error) {
    m_healthy.store(false, std::memory_order_release);
    LogFailure("Send", rc, sys_error);
    if (rc == zverr::MQ_TIMEOUT)
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc,
                      "%s operation finished with timeout; mq-conn 0x" ZVMQ_CONN_FMT, "Send",
                      m_conn_id);
}

ZvErrCode TCPIoDevice::ReadMore(uint64_t deadline) {
    const size_t end = m_pos + m_count;
    // The buffer always has room for the frame being read (RecvFrame sees
    // to it), so this only guards against a broken invariant.
    if (end >= m_cur_size) return zverr::COMMON_INTERNAL_ERROR;
    size_t got = 0;
    if (const ZvErrCode rc = RecvSome(m_cur + end, m_cur_size - end, &got, deadline)) return rc;
    m_count += got;
    return 0;
}

ZvErrCode TCPIoDevice::RecvFrame(LLMsg& frame, uint64_t deadline) {
    while (m_count < kLLMsgHeaderSize)
        if (const ZvErrCode rc = ReadMore(deadline)) return rc;
    const LLMsgHeader h = ReadLLMsgHeader(m_cur + m_pos);
    if (const ZvErrCode rc = CheckLLMsgHeader(h)) return rc;
    const size_t total = kLLMsgHeaderSize + size_t{h.size};
    if (m_pos + total > m_cur_size) {
        if (m_cur == m_buffer.get() && total <= kReadBufferSize) {
            // It fits the read-ahead buffer from its start.
            std::memmove(m_cur, m_cur + m_pos, m_count);
        } else {
            // A frame starts in the read-ahead buffer (the large one is in
            // use only from a frame's start to its end): the large buffer is
            // reused when it holds the frame, else replaced.
            if (m_large_size < total) {
                std::unique_ptr<unsigned char[]> fresh(new (std::nothrow) unsigned char[total]);
                if (!fresh) return zverr::COMMON_NO_MEMORY;
                std::memcpy(fresh.get(), m_cur + m_pos, m_count);
                m_large = std::move(fresh);
                m_large_size = total;
            } else {
                std::memmove(m_large.get(), m_cur + m_pos, m_count);
            }
            m_cur = m_large.get();
            // Reads stop at the frame's end: what follows it is read into
            // the read-ahead buffer.
            m_cur_size = total;
        }
        m_pos = 0;
    }
    while (m_count < total)
        if (const ZvErrCode rc = ReadMore(deadline)) return rc;
    // A frame whose body does not parse travels on with its type; one whose
    // copy cannot be had for lack of memory fails the read, as the device's
    // own allocations do.
    const ZvErrCode filled = frame.Fill(m_cur + m_pos, m_cur + m_pos + kLLMsgHeaderSize);
    DropFrame(static_cast<uint32_t>(total));
    if (filled == zverr::COMMON_NO_MEMORY) {
        frame.Clear();
        return filled;
    }
    return 0;
}

void TCPIoDevice::DropFrame(uint32_t total) {
    if (m_count > total) {
        m_pos += total;
        m_count -= total;
        if (m_cur_size - m_pos < kLLMsgHeaderSize) {
            std::memmove(m_cur, m_cur + m_pos, m_count);
            m_pos = 0;
        }
        return;
    }
    m_count = 0;
    m_pos = 0;
    if (m_cur != m_buffer.get()) {
        m_cur = m_buffer.get();
        m_cur_size = kReadBufferSize;
        // Kept for the next large frame unless it is very large.
        if (m_large_size > kKeptBlock) {
            m_large.reset();
            m_large_size = 0;
        }
    }
}

ZvErrCode TCPIoDevice::Recv(LLMsg& frame, uint32_t timeout_ms) {
    if (!IsHealthy() || !m_buffer) return zverr::MQ_INVALID_CONNECTION;
    const ZvErrCode rc = RecvFrame(frame, DeadlineAfter(timeout_ms));
    if (rc == 0) {
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff, "LLMsg received; conn %llu, system_type 0x%x;",
                 static_cast<unsigned long long>(m_conn_id), frame.system_type);
    } else if (rc != zverr::MQ_TIMEOUT) {
        const int sys_error = errno;
        m_healthy.store(false, std::memory_order_release);
        LogFailure("Recv", rc, sys_error);
    }
    return rc;
}

}  // namespace NS_ZvMQ
