#include "mq/transport/lrpcq/lrpcq_device.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <new>
#include <system_error>

#include "mq/mq_log.h"
#include "mq/wire/conn_string.h"
#include "util/deadline.h"
#include "util/known_code.h"
#include "util/errno_text.h"

namespace NS_ZvMQ {

namespace {

ZvErrCode FromQueue(ZvErrCode code) {
    return code == zverr::LRPCQ_TIMEOUT ? zverr::MQ_TIMEOUT : code;
}

bool IsLocalHost(std::string_view host) {
    constexpr std::string_view kLocal = "LOCALHOST";
    if (host == "127.0.0.1") return true;
    if (host.size() != kLocal.size()) return false;
    for (size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kLocal[i]) return false;
    }
    return true;
}

// A ring of `buffer_size` bytes (header included) always has room, once
// its reader has caught up, for a packet of this many bytes: half the data
// area less the packet header and the end mark behind it.
uint32_t MaxPacketFor(uint32_t buffer_size) {
    constexpr uint32_t kRingHeader = 20, kPacketHeaderAndEndMark = 16;
    return (buffer_size - kRingHeader) / 2 - kPacketHeaderAndEndMark;
}

}  // namespace

LRPCQIoDevice::LRPCQIoDevice(uint64_t conn_id) : m_conn_id(conn_id) {}

LRPCQIoDevice::~LRPCQIoDevice() {
    if (m_channel) ZvLRPCQFree(m_channel);
}

ZvErrCode LRPCQIoDevice::Broken(const char* operation, ZvErrCode code) {
    m_healthy.store(false, std::memory_order_release);
    ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, code, "Lrpcq %s failed; mq-conn 0x" ZVMQ_CONN_FMT,
                  operation, m_conn_id);
    return code;
}

// ---- connect and disconnect ----

ZvErrCode LRPCQIoDevice::Connect(const char* conn_str, uint32_t timeout_ms) {
    const uint64_t deadline = DeadlineAfter(timeout_ms);
    CLrpcqChannel* made = nullptr;
    if (const ZvErrCode rc = ZvLRPCQCreate(&made)) return rc;
    // Freed on every way out until it is ours (the greeting may throw).
    struct Free {
        void operator()(CLrpcqChannel* c) const { ZvLRPCQFree(c); }
    };
    std::unique_ptr<CLrpcqChannel, Free> channel(made);
    uint32_t buffer_size = kZvLrpcqDefaultBufferSize;
    ZvErrCode rc = Greet(channel.get(), conn_str, timeout_ms, deadline, &buffer_size);
    if (rc == 0) rc = MakeWaitHandles(channel.get());
    if (rc != 0) return rc;

    std::scoped_lock both(m_write_lock, m_read_lock);
    // A device connects once; an earlier channel would be a closed one.
    if (m_channel) ZvLRPCQFree(m_channel);
    m_channel = channel.release();
    m_max_frame.store(MaxPacketFor(buffer_size), std::memory_order_release);
    m_closing.store(false, std::memory_order_release);
    m_healthy.store(true, std::memory_order_release);
    return 0;
}

ZvErrCode LRPCQIoDevice::Greet(CLrpcqChannel* channel, const char* conn_str, uint32_t timeout_ms,
                               uint64_t deadline, uint32_t* buffer_size) {
    const std::string app = GetConnectTextValue(conn_str, "APPNAME");
    std::string password = GetConnectTextValue(conn_str, "PASSWORD");
    const std::string host = GetConnectTextValue(conn_str, "HOST");
    const std::string port = GetConnectTextValue(conn_str, "LRPCQ_PORT");
    const int32_t bufsz = GetConnectIntValue(conn_str, "BUFSZ").value_or(0);
    if (app.empty() || app.size() + password.size() > kMaxGreetingCredentials)
        return zverr::COMMON_WRONG_ARGUMENTS;
    // A negative size would read as a ring of nearly 4 GiB.
    if (bufsz < 0) {
        ZVMQ_LOG(NS_ZvSys::kLogError, kTraceOn, "Incorrect BUFSZ %d; mq-conn 0x" ZVMQ_CONN_FMT,
                 bufsz, m_conn_id);
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    if (!host.empty() && !IsLocalHost(host))
        ZVMQ_LOG(NS_ZvSys::kLogWarning, kTraceOn, "Lrpcq used, but host '%s' is not local",
                 host.c_str());
    if (bufsz != 0) {
        if (const ZvErrCode rc = ZvLRPCQSetBufferSize(channel, static_cast<uint32_t>(bufsz)))
            return rc;
        *buffer_size = static_cast<uint32_t>(bufsz);
    }

    const std::string server = kServerPrefix + port;
    if (const ZvErrCode rc = ZvLRPCQConnect(channel, server.c_str(), timeout_ms))
        return FromQueue(rc);

    // "Local", a zero byte, the log-in text, a zero byte.
    std::string greeting = "Local";
    greeting += '\0';
    greeting += "APPNAME=" + app;
    if (!password.empty()) greeting += ";PASSWORD=" + password;
    greeting += '\0';
    const ZvErrCode sent = ZvLRPCQWrite(
        channel, greeting.data(), static_cast<uint32_t>(greeting.size()), RemainingMs(deadline));
    // The password stays in memory no longer than needed.
    std::fill(greeting.begin(), greeting.end(), '\0');
    std::fill(password.begin(), password.end(), '\0');
    if (sent != 0) return FromQueue(sent);

    unsigned char answer[4] = {};
    uint32_t size = sizeof answer;
    const ZvErrCode read = ZvLRPCQReadBuffer(channel, answer, &size, RemainingMs(deadline));
    // The answer is exactly one code: anything else is no answer of a router.
    if ((read == 0 && size != sizeof answer) || read == zverr::COMMON_REAL_SIZE_RETURNED) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::MQ_INCORRECT_LLMSG,
                      "Greeting answered with %u bytes; mq-conn 0x" ZVMQ_CONN_FMT, size, m_conn_id);
        return zverr::MQ_INCORRECT_LLMSG;
    }
    if (read != 0) return FromQueue(read);
    const uint32_t code = LoadLe32(answer);
    if (code == 0 || NS_ZvSys::IsKnownErrCode(code)) return code;
    ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::MQ_INCORRECT_LLMSG,
                  "Greeting answered with 0x%08X, no known code; mq-conn 0x" ZVMQ_CONN_FMT, code,
                  m_conn_id);
    return zverr::MQ_INCORRECT_LLMSG;
}

ZvErrCode LRPCQIoDevice::MakeWaitHandles(CLrpcqChannel* channel) {
    int read_handle = -1;
    if (const ZvErrCode rc = ZvLRPCQGetReadWaitHandle(channel, &read_handle)) return rc;
    std::error_code ec;
    if (!m_wake.valid()) m_wake = plat::Event::Create(plat::Event::Mode::ManualReset, false, ec);
    if (!m_read_wait.is_open() && m_wake.valid()) {
        plat::Poller set;
        if (!(ec = set.Open()) && !(ec = set.Add(m_wake.fd(), 0, plat::kPollIn)))
            m_read_wait = std::move(set);
    }
    // Drops a wake-up of an earlier disconnect. An earlier channel's handle
    // left the set by itself when it was closed.
    if (m_wake.valid()) m_wake.Reset();
    if (m_read_wait.is_open()) ec = m_read_wait.Add(read_handle, 1, plat::kPollIn);
    if (!m_read_wait.is_open() || ec) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_SYSCALL_FAILED,
                      "Couldn't make the wait handle of lrpcq connection; %s; "
                      "mq-conn 0x" ZVMQ_CONN_FMT,
                      NS_ZvSys::ErrnoText(ec.value()).c_str(), m_conn_id);
        return zverr::COMMON_SYSCALL_FAILED;
    }
    return 0;
}

ZvErrCode LRPCQIoDevice::Disconnect() {
    // Wakes a read or write that waits, so that the locks come free.
    m_closing.store(true, std::memory_order_release);
    if (m_wake.valid()) m_wake.Set();
    std::scoped_lock both(m_write_lock, m_read_lock);
    if (m_channel) {
        if (const ZvErrCode rc = ZvLRPCQDisconnect(m_channel))
            ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc, "Failed to close lrpcq connection");
    }
    m_healthy.store(true, std::memory_order_release);
    return 0;
}

ZvErrCode LRPCQIoDevice::Ioctl(const ZvMQIoctlRequest& request) {
    ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_NOT_SUPPORTED,
                  "Ioctl %u ('%s') is not supported on 'LRPCQ without multicast' connection; "
                  "mq-conn 0x" ZVMQ_CONN_FMT,
                  request.code, IoctlName(request.code), m_conn_id);
    return zverr::COMMON_NOT_SUPPORTED;
}

// ---- waiting ----

LRPCQIoDevice::Wait LRPCQIoDevice::WaitReadable(const int* fds, int count, uint64_t deadline) {
    pollfd set[3];
    for (int i = 0; i < count; ++i) set[i] = {fds[i], POLLIN, 0};
    for (;;) {
        if (Closing()) return Wait::kClosing;
        // A handle that stays readable for a reason the caller does not
        // clear must not keep it past its time.
        if (CounterNow() >= deadline) return Wait::kTimeout;
        const uint32_t left = RemainingMs(deadline);
        const int n = ::poll(set, static_cast<nfds_t>(count),
                             left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (n > 0) {
            for (int i = 0; i < count; ++i)
                if (set[i].revents & POLLNVAL) {
                    errno = EBADF;
                    return Wait::kFailed;
                }
            return Closing() ? Wait::kClosing : Wait::kReady;
        }
        if (n == 0 && left == 0) return Wait::kTimeout;
        if (n == 0) continue;
        if (errno != EINTR) return Wait::kFailed;
    }
}

// ---- writing ----

ZvErrCode LRPCQIoDevice::Allocate(uint32_t length, uint64_t deadline, void** room) {
    ZvErrCode rc = ZvLRPCQAllocate(m_channel, room, length, 0);
    if (rc != zverr::LRPCQ_TIMEOUT) return rc;
    // No room now. The router signals the write handle after each packet it
    // releases while asked to; the closed handle tells that it has gone.
    int fds[3] = {-1, -1, m_wake.fd()};
    if ((rc = ZvLRPCQGetWriteWaitHandle(m_channel, &fds[0])) != 0 ||
        (rc = ZvLRPCQGetClosedWaitHandle(m_channel, &fds[1])) != 0 ||
        (rc = ZvLRPCQWriterNeedReadEventSignal(m_channel, 1)) != 0)
        return rc;
    for (;;) {
        rc = ZvLRPCQAllocate(m_channel, room, length, 0);
        if (rc != zverr::LRPCQ_TIMEOUT) break;
        pollfd closed = {fds[1], POLLIN | POLLRDHUP, 0};
        if (::poll(&closed, 1, 0) > 0) {
            rc = zverr::LRPCQ_CLOSED;
            break;
        }
        const Wait w = WaitReadable(fds, 3, deadline);
        if (w == Wait::kReady) continue;
        if (w == Wait::kFailed)
            ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_SYSCALL_FAILED,
                          "Wait for room in lrpcq failed; %s; mq-conn 0x" ZVMQ_CONN_FMT,
                          NS_ZvSys::ErrnoText(errno).c_str(), m_conn_id);
        rc = w == Wait::kTimeout   ? zverr::LRPCQ_TIMEOUT
             : w == Wait::kClosing ? zverr::LRPCQ_CLOSED
                                   : zverr::COMMON_SYSCALL_FAILED;
        break;
    }
    ZvLRPCQWriterNeedReadEventSignal(m_channel, 0);
    return rc;
}

ZvErrCode LRPCQIoDevice::Write(const CFrameDesc& frame, uint32_t timeout_ms) {
    return WriteFrame(frame, timeout_ms, false);
}

ZvErrCode LRPCQIoDevice::WriteOrDrop(const CFrameDesc& frame, uint32_t timeout_ms) {
    return WriteFrame(frame, timeout_ms, true);
}

ZvErrCode LRPCQIoDevice::WriteFrame(const CFrameDesc& frame, uint32_t timeout_ms, bool may_drop) {
    if (const ZvErrCode rc = frame.Status()) return rc;
    const uint64_t deadline = DeadlineAfter(timeout_ms);
    std::lock_guard<std::mutex> guard(m_write_lock);
    if (!IsHealthy() || m_channel == nullptr || Closing()) return zverr::MQ_INVALID_CONNECTION;
    const uint32_t length = frame.TotalLength();
    const uint32_t max_frame = MaxFrameLength();
    if (length > max_frame) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_OVERFLOW,
                      "Frame of %u bytes is larger than lrpcq takes (%u); system_type 0x%X; "
                      "mq-conn 0x" ZVMQ_CONN_FMT,
                      length, max_frame, frame.Type(), m_conn_id);
        return zverr::COMMON_OVERFLOW;
    }
    void* room = nullptr;
    ZvErrCode rc = ZvLRPCQStartWriting(m_channel);
    if (rc == 0) rc = Allocate(length, deadline, &room);
    if (rc != 0) {
        ZvLRPCQCancelWriting(m_channel);
        // A write that Disconnect ended has not failed.
        if (rc == zverr::LRPCQ_CLOSED && Closing()) return rc;
        // No room in time: nothing was published, the ring is as it was.
        if (rc == zverr::LRPCQ_TIMEOUT && may_drop) return zverr::MQ_TIMEOUT;
        return Broken("Send", FromQueue(rc));
    }
    if ((rc = frame.CopyTo(room)) != 0) {
        // Nothing was published: the connection is as it was.
        ZvLRPCQCancelWriting(m_channel);
        return rc;
    }
    if ((rc = ZvLRPCQFinishWriting(m_channel)) != 0) return Broken("Send", rc);
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff,
             "LLMsg sent; mq-conn 0x" ZVMQ_CONN_FMT ", system_type 0x%X", m_conn_id, frame.Type());
    return 0;
}

// ---- reading ----

ZvErrCode LRPCQIoDevice::CopyPacket(const void* packet, uint32_t size) {
    if (size > kLLMsgHeaderSize + uint64_t{kLLMsgMaxSize}) return zverr::MQ_INCORRECT_LLMSG;
    try {
        if (m_packet.size() < size) m_packet.resize(size);
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
    if (size) std::memcpy(m_packet.data(), packet, size);
    return 0;
}

ZvErrCode LRPCQIoDevice::TakeFrame(LLMsg& frame, bool* took) {
    *took = false;
    std::lock_guard<std::mutex> guard(m_read_lock);
    if (m_channel == nullptr) return zverr::MQ_INVALID_CONNECTION;
    // A read that Disconnect ended has not failed.
    if (Closing()) return zverr::LRPCQ_CLOSED;
    const void* packet = nullptr;
    uint32_t size = 0;
    ZvErrCode rc = ZvLRPCQRead(m_channel, &packet, &size, 0);
    if (rc == zverr::LRPCQ_TIMEOUT) return 0;
    if (rc != 0) return Broken("Recv", rc);
    // The ring is memory the router can still write: the packet is copied
    // once into our own memory, and only that copy is checked and used.
    rc = CopyPacket(packet, size);
    if (rc == 0) rc = CheckFrameRecord(m_packet.data(), size);
    // A frame whose body does not parse travels on with its type; one whose
    // copy cannot be had for lack of memory fails the read like the packet's.
    if (rc == 0 && frame.Fill(m_packet.data(), m_packet.data() + kLLMsgHeaderSize) ==
                       zverr::COMMON_NO_MEMORY)
        rc = zverr::COMMON_NO_MEMORY;
    // The packet goes back to the ring whether it was good or not.
    if (const ZvErrCode released = ZvLRPCQFinishReading(m_channel)) {
        frame.Clear();
        return Broken("Recv", released);
    }
    if (rc != 0) {
        frame.Clear();
        return Broken("Recv", rc);
    }
    *took = true;
    return 0;
}

ZvErrCode LRPCQIoDevice::Poll(LLMsg& frame) {
    frame.Clear();
    if (!IsHealthy()) return zverr::MQ_INVALID_CONNECTION;
    bool took = false;
    return TakeFrame(frame, &took);
}

ZvErrCode LRPCQIoDevice::Recv(LLMsg& frame, uint32_t timeout_ms) {
    if (!IsHealthy()) return zverr::MQ_INVALID_CONNECTION;
    uint64_t deadline = 0;  // taken at the first wait: a frame that is there needs no clock
    for (;;) {
        bool took = false;
        if (const ZvErrCode rc = TakeFrame(frame, &took)) return rc;
        if (took) break;
        if (deadline == 0) deadline = DeadlineAfter(timeout_ms);
        const int fd = m_read_wait.fd();
        const Wait w = WaitReadable(&fd, 1, deadline);
        if (w == Wait::kTimeout) return zverr::MQ_TIMEOUT;
        if (w == Wait::kClosing) return zverr::LRPCQ_CLOSED;
        if (w == Wait::kFailed) {
            const int error = errno;
            ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_SYSCALL_FAILED,
                          "Wait on lrpcq failed; %s; mq-conn 0x" ZVMQ_CONN_FMT,
                          NS_ZvSys::ErrnoText(error).c_str(), m_conn_id);
            return Broken("Recv", zverr::COMMON_SYSCALL_FAILED);
        }
    }
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff,
             "LLMsg received; mq-conn 0x" ZVMQ_CONN_FMT ", syst 0x%X", m_conn_id,
             frame.system_type);
    return 0;
}

}  // namespace NS_ZvMQ
