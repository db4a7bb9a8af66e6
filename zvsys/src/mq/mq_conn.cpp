/*
 * Answers the connection interface from one atomic state word: operations that need the router
 * return that code, so 0 means connected. Low-level posts and ioctls pass on to the device only
 * once the state is 0. Where a method checks its arguments, it does so first, so a null one is
 * reported whatever the state.
 */
#include "mq/mq_conn.h"

#include "mq/null_conn.h"

namespace NS_ZvMQ {

MqConn::MqConn(uint64_t conn_id, DeviceKind kind, std::unique_ptr<CMqIoDevice> device)
    : m_conn_id(conn_id), m_kind(kind), m_device(std::move(device)) {}

ZvErrCode MqConn::Connect(const char* conn_str, uint32_t timeout_ms, int* fatal) {
    if (conn_str == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return TheNullConnection()->Connect(conn_str, timeout_ms, fatal);
}

void MqConn::Disconnect() {
    // The exchange lets just one of several concurrent callers reach the device; a repeated call
    // finds the state already reset and returns.
    if (m_state.exchange(zverr::MQ_NOT_CONNECTED_YET) == zverr::MQ_NOT_CONNECTED_YET) return;
    if (m_device) m_device->Disconnect();
}

ZvErrCode MqConn::Login(const char*, uint32_t*) {
    return State();
}

ZvErrCode MqConn::Logout() {
    return State();
}

ZvErrCode MqConn::GetMsg(ZvMsg** msg, uint32_t) {
    if (msg == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *msg = nullptr;
    // The output was cleared first, so a caller never sees a stale pointer.
    return State();
}

ZvErrCode MqConn::PostMsg(ZvMsg*) {
    return State();
}

ZvErrCode MqConn::AsyncSendMsg(ZvMsg*, uint32_t, ZvMQMsgCallback, void*) {
    return State();
}

ZvErrCode MqConn::SendMsg(ZvMsg*, ZvMsg**, uint32_t) {
    return State();
}

ZvErrCode MqConn::PostReplyMsg(ZvMsg*, ZvMsg*) {
    return State();
}

uint32_t MqConn::GetStatus() {
    if (State() != 0) return 1;
    // 6 is 2 plus the failed-transport bit (4); a missing device counts as failed.
    return (m_device && m_device->IsHealthy()) ? 2 : 6;
}

uint32_t MqConn::GetLastLoginId() {
    return 0;
}

uint32_t MqConn::GetStateLoginId() {
    return 0;
}

ZvErrCode MqConn::GetNodeName(char*, uint64_t*) {
    return State();
}

ZvErrCode MqConn::GetAppName(char*, uint64_t*) {
    return State();
}

ZvErrCode MqConn::ServiceRegister(const char*, uint8_t) {
    return State();
}

ZvErrCode MqConn::ServiceUnregister(const char*) {
    return State();
}

ZvErrCode MqConn::ServiceResolve(const char*, char*, uint64_t*, const char* const*, uint32_t,
                                 ZvMQMsgCallback, void*) {
    return State();
}

bool MqConn::IsAdmin(const char*) {
    return false;
}

ZvErrCode MqConn::GetMsgEx(ZvMsg** msg, uint32_t timeout_ms, void*) {
    return GetMsg(msg, timeout_ms);
}

ZvErrCode MqConn::RegisterLLMsgHandler(uint32_t system_type, const ZvLLMsgHandlerRecord* record) {
    if (record == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Needs no connection: the record goes into this engine's own map.
    m_handlers.Set(system_type, *record);
    return 0;
}

ZvErrCode MqConn::PostLLMsg(uint32_t system_type, uint32_t flags, const void* body, uint32_t size) {
    if (body == nullptr && size != 0) return zverr::COMMON_WRONG_ARGUMENTS;
    // Also guards the dereference below: an engine with a null device never reaches state 0.
    if (const ZvErrCode state = State()) return state;
    // The caller passes no time-out, so the engine's own applies, 30000 ms by default.
    return m_device->Write(CFrameDesc::Plain(system_type, flags, body, size), m_local_timeout_ms);
}

ZvErrCode MqConn::Ioctl(ZvMQIoctlRequest* request) {
    if (request == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    return m_device->Ioctl(*request);
}

}  // namespace NS_ZvMQ
