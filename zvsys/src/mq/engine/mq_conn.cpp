/*
 * Brings a connection up and down and answers questions about its state, names and administrators.
 * Connect opens the device, reads frames until a router status fits the connect string, then fills
 * the settings, the reader table and the router's fields, and stores state 0 last; the operations
 * that need the router check that state first. Disconnect resets the state before it closes the
 * device and the asynchronous table. ApplyRouterStatus writes the router's fields under the
 * connection lock, both for Connect and for statuses that GetMsg reads later.
 */
#include "mq/engine/mq_conn.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <cinttypes>
#include <cstring>

#include "mq/mq_log.h"
#include "mq/wire/conn_string.h"
#include "mq/wire/secret_mask.h"
#include "plat/clock.h"
#include "util/copy_out.h"
#include "util/deadline.h"

namespace NS_ZvMQ {

namespace {

// The low word of every send id: the processor's time-stamp counter when
// the engine is made, so ids of engines made one after the other differ.
uint32_t SendIdLowWord() {
#if defined(__x86_64__) || defined(__i386__)
    // Only the low 32 bits are kept. They stay fixed for the engine's life; NextSendId puts its
    // counter into the high word.
    return static_cast<uint32_t>(__rdtsc());
#else
    return static_cast<uint32_t>(plat::MonotonicNs());
#endif
}

// The copy-out of the name getters.
ZvErrCode CopyName(const std::string& text, char* buffer, uint64_t* size) {
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::CopyOut(text, buffer, size, NS_ZvSys::NullBuffer::kRealSize);
}

// What one received frame takes in memory: its message's block or its
// header and body.
uint64_t HeldFrameSize(const LLMsg& frame) {
    uint64_t size = 0;
    if (frame.msg != nullptr) ZvMsgGetMessageBlockSize(frame.msg, &size);
    // A frame copy's size replaces the message's rather than adding to it: the header plus the
    // body length stored at byte 8 of the header.
    if (frame.frame != nullptr)
        size = kLLMsgHeaderSize + LoadLe32(static_cast<const char*>(frame.frame) + 8);
    return size;
}

// Masks over the upper 16 bits of the router state; the second leaves out bit 0x20000, the third
// bit 0x40000. With WAITROUTER a state of 0x20000 keeps the wait going, since it has no bit in
// common with 0xFFFD0000, while 0x40000 ends the wait and also passes the last check.
constexpr uint32_t kAcceptAnyState = 0xFFFF0000;
constexpr uint32_t kAcceptAllButReconnecting = 0xFFFD0000;
constexpr uint32_t kAllButConnected = 0xFFFB0000;

}  // namespace

MqConn::MqConn(uint64_t conn_id, DeviceKind kind, std::unique_ptr<CMqIoDevice> device)
    : m_conn_id(conn_id),
      m_kind(kind),
      m_device(std::move(device)),
      m_readers(conn_id),
      m_send_id_low(SendIdLowWord()) {}

MqConn::~MqConn() = default;

// The handle is the connection id carried in a pointer type, not the engine's address, so it must
// not be dereferenced.
ZvMQConnHandle MqConn::Handle() const {
    return reinterpret_cast<ZvMQConnHandle>(static_cast<uintptr_t>(m_conn_id));
}

// Each Recv gets just the time left to the deadline, so a stream of early frames cannot stretch
// the wait. On failure the device is disconnected and `held` emptied here, which lets Connect
// return the code without cleaning up.
ZvErrCode MqConn::WaitRouterStatus(const char* conn_str, uint64_t deadline, LLMsg& status,
                                   std::deque<LLMsg>& held) {
    const bool wait_router = GetConnectIntValue(conn_str, "WAITROUTER").value_or(0) != 0;
    const uint32_t accepted = wait_router ? kAcceptAllButReconnecting : kAcceptAnyState;
    uint32_t state = 0;
    uint64_t held_bytes = 0;
    ZvErrCode rc = 0;
    for (;;) {
        rc = m_device->Recv(status, RemainingMs(deadline));
        if (rc != 0) break;
        if (status.system_type == kSysRouterStatus) {
            // A status that is not accepted is superseded by the next one.
            if (ReadRouterState(status.msg, &state) && (state & accepted) != 0) break;
            continue;
        }
        // The router may pass a program frames of others between its link's
        // registration and its status: they are kept for GetMsg.
        held_bytes += HeldFrameSize(status);
        // Checked before the frame is stored: with 4096 frames held the next one fails, and so
        // does the frame that takes the sum above 64 MiB, while a sum of exactly 64 MiB still
        // passes.
        if (held.size() >= kMaxHeldFrames || held_bytes > kMaxHeldBytes) {
            rc = zverr::MQ_PROTOCOL_ERROR;
            ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc,
                          "Too many frames before the router's status (%zu frames, %" PRIu64
                          " bytes); mq-conn 0x" ZVMQ_CONN_FMT,
                          held.size() + 1, held_bytes, m_conn_id);
            break;
        }
        held.push_back(std::move(status));
    }
    // With WAITROUTER the loop also stops at states other than connected. 0x10000, for example,
    // ends the wait but shares a bit with 0xFFFB0000 and fails the connect here.
    if (rc == 0 && wait_router && (state & kAllButConnected) != 0)
        rc = zverr::COMMON_INVALID_OBJECT_STATE;
    if (rc != 0) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc,
                      "Connect failed; couldn't get expected router state; "
                      "mq-conn 0x" ZVMQ_CONN_FMT,
                      m_conn_id);
        m_device->Disconnect();
        held.clear();
    }
    return rc;
}

// *fatal is 1 for a failure found before the device is tried and for a connect string the device
// refuses as a wrong argument; it is 0 for other device failures, for a failed wait and on
// success.
ZvErrCode MqConn::Connect(const char* conn_str, uint32_t timeout_ms, int* fatal) {
    // Taken before the lock and the device's connect, so the time these use comes off the wait for
    // the router's status.
    const uint64_t deadline = DeadlineAfter(timeout_ms);
    if (fatal) *fatal = 1;
    if (conn_str == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard guard(m_conn_lock);
    // Read under the lock, so of two concurrent Connects the second finds state 0 and gets
    // MQ:ALREADY_CONNECTED instead of opening the device again.
    if (const ZvErrCode state = State(); state != zverr::MQ_NOT_CONNECTED_YET)
        return state == 0 ? zverr::MQ_ALREADY_CONNECTED : state;
    if (!m_device) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_NOT_SUPPORTED,
                      "Transport of this connection is not available; mq-conn 0x" ZVMQ_CONN_FMT,
                      m_conn_id);
        return zverr::COMMON_NOT_SUPPORTED;
    }
    if (fatal) *fatal = 0;
    if (const ZvErrCode rc = m_device->Connect(conn_str, timeout_ms)) {
        if (fatal && rc == zverr::COMMON_WRONG_ARGUMENTS) *fatal = 1;
        return rc;
    }
    LLMsg status;
    std::deque<LLMsg> held;
    if (const ZvErrCode rc = WaitRouterStatus(conn_str, deadline, status, held)) return rc;

    m_app_name = GetConnectTextValue(conn_str, "APPNAME");
    m_timesync = GetConnectIntValue(conn_str, "TIMESYNC").value_or(0) != 0;
    const int32_t local_timeout = GetConnectIntValue(conn_str, "LOCALTIMEOUT").value_or(0);
    // An absent, zero or negative LOCALTIMEOUT gives the default of 30000 ms; 500 gives 500 ms.
    m_local_timeout_ms =
        local_timeout > 0 ? static_cast<uint32_t>(local_timeout) : kDefaultLocalTimeoutMs;
    const int32_t readers = GetConnectIntValue(conn_str, "READERS").value_or(0);
    if (!held.empty())
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn,
                 "%u frames came before the router's status; kept for GetMsg; "
                 "mq-conn 0x" ZVMQ_CONN_FMT,
                 static_cast<uint32_t>(held.size()), m_conn_id);
    // Has to come before the state turns 0: a GetMsg let through earlier would use a reader table
    // without its device and without the held frames.
    m_readers.Setup(readers > 0 ? static_cast<uint32_t>(readers) : 0, m_timesync, m_device.get(),
                    this, std::move(held));
    // Needs m_app_name from above, because the sender address is built from it.
    ApplyRouterStatus(status.msg);

    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn,
             "Connection %p connected; mq-conn 0x" ZVMQ_CONN_FMT "; router state '%s'; '%s'",
             static_cast<void*>(this), m_conn_id, RouterStateText(m_router_state),
             MaskSecretsInConnectString(conn_str).c_str());
    // Last step on purpose: a thread that reads 0 through State() also sees all the settings
    // written above, which is why they can be read without a lock.
    m_state.exchange(0, std::memory_order_acq_rel);
    return 0;
}

// The first check takes no lock, so a call made while Connect is still waiting returns at once and
// leaves that Connect running. The exchange under the lock lets one of several concurrent callers
// do the closing.
void MqConn::Disconnect() {
    if (State() == zverr::MQ_NOT_CONNECTED_YET) return;
    {
        CZvLockGuard guard(m_conn_lock);
        if (m_state.exchange(zverr::MQ_NOT_CONNECTED_YET, std::memory_order_acq_rel) ==
            zverr::MQ_NOT_CONNECTED_YET)
            return;
        m_device->Disconnect();
    }
    // Called after the lock is released, since Close runs the callbacks of pending sends. An
    // AsyncSendMsg that passed its state check before the exchange is refused by the closed table.
    m_async.Close();
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn, "Connection disconnected; mq-conn 0x" ZVMQ_CONN_FMT,
             m_conn_id);
}

// The status is parsed into a local first, so an improper one leaves the fields untouched. Router
// "node1" and application "app" give the sender "node1.app". Connect calls this with m_conn_lock
// already held, so the lock has to be re-entrant.
bool MqConn::ApplyRouterStatus(ZvMsg* msg) {
    RouterStatus status;
    if (!ReadRouterStatus(msg, &status)) {
        LogSkippedFrame("Incorrect router status received", kSysRouterStatus, 0);
        return false;
    }
    {
        CZvLockGuard guard(m_conn_lock);
        m_router_state = status.state;
        m_state_login_id = status.login_id;
        m_node_name = status.router_name;
        m_sender = status.router_name + "." + m_app_name;
        m_admins.Rebuild(status.router_name, status.admins);
    }
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn,
             "Router status received;mq-conn %p;state 0x%X;node_name '%s'",
             static_cast<void*>(this), status.state, status.router_name.c_str());
    return true;
}

// Returns a copy because a router status read on another thread may replace m_sender while a send
// is using it.
std::string MqConn::SenderAddress() {
    CZvLockGuard guard(m_conn_lock);
    return m_sender;
}

// Bit 1 stands alone for an engine that is not connected. Otherwise the router state is combined
// with 2, and with 4 when the device is not healthy: 0x40000 gives 0x40002, or 0x40006 on an
// unhealthy device.
uint32_t MqConn::GetStatus() {
    if (State() != 0) return 1;
    uint32_t router_state = 0;
    {
        CZvLockGuard guard(m_conn_lock);
        router_state = m_router_state;
    }
    return router_state | 2 | (m_device->IsHealthy() ? 0 : 4);
}

// The id of the last successful Login, which Logout leaves in place; GetStateLoginId returns the
// one from the router's last status instead.
uint32_t MqConn::GetLastLoginId() {
    CZvLockGuard guard(m_conn_lock);
    return m_last_login_id;
}

uint32_t MqConn::GetStateLoginId() {
    CZvLockGuard guard(m_conn_lock);
    return m_state_login_id;
}

ZvErrCode MqConn::GetNodeName(char* buffer, uint64_t* size) {
    if (const ZvErrCode state = State()) return state;
    CZvLockGuard guard(m_conn_lock);
    // Copied out under the lock, since a new router status may replace the name at the same time.
    return CopyName(m_node_name, buffer, size);
}

ZvErrCode MqConn::GetAppName(char* buffer, uint64_t* size) {
    if (const ZvErrCode state = State()) return state;
    CZvLockGuard guard(m_conn_lock);
    return CopyName(m_app_name, buffer, size);
}

// Does not look at the state, so after Disconnect it still answers from the last router status.
bool MqConn::IsAdmin(const char* address) {
    if (address == nullptr) return false;
    CZvLockGuard guard(m_conn_lock);
    return m_admins.IsAdmin(address);
}

ZvErrCode MqConn::GetMsgEx(ZvMsg** msg, uint32_t timeout_ms, void*) {
    return GetMsg(msg, timeout_ms);
}

// Works before Connect too, as no state is checked. The record is stored as given, so it must
// carry a callback, as one from MakeHandlerRecord does.
ZvErrCode MqConn::RegisterLLMsgHandler(uint32_t system_type, const ZvLLMsgHandlerRecord* record) {
    if (record == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    m_handlers.Set(system_type, *record);
    return 0;
}

// A null body is accepted only with size 0. The call returns once the frame is written and waits
// for no reply.
ZvErrCode MqConn::PostLLMsg(uint32_t system_type, uint32_t flags, const void* body, uint32_t size) {
    if (body == nullptr && size != 0) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    return Write(CFrameDesc::Plain(system_type, flags, body, size));
}

ZvErrCode MqConn::Ioctl(ZvMQIoctlRequest* request) {
    if (request == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    // The device cannot be null here: an engine without one never gets past the state check.
    return m_device->Ioctl(*request);
}

}  // namespace NS_ZvMQ
