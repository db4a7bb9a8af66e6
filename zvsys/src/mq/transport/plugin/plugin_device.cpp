/*
 * Passes the device calls of one connection on to a plug-in's transport object. Write first
 * flattens the frame description into one contiguous buffer, because the transport takes plain
 * bytes and a length; Recv lets the transport fill the caller's frame directly. The transport's
 * result codes come back unchanged, while Disconnect reports 0 whatever happened.
 */
#include "mq/transport/plugin/plugin_device.h"

#include <cstdlib>

#include "mq/mq_log.h"

namespace NS_ZvMQ {

CTransportPluginDevice::CTransportPluginDevice(uint64_t conn_id, CZvRcPtr<IZvMQTransport> transport)
    : m_conn_id(conn_id), m_transport(std::move(transport)) {}

ZvErrCode CTransportPluginDevice::Connect(const char* conn_str, uint32_t timeout_ms) {
    return m_transport->Connect(conn_str, timeout_ms);
}

ZvErrCode CTransportPluginDevice::Disconnect() {
    m_transport->Disconnect();
    return 0;
}

bool CTransportPluginDevice::IsHealthy() {
    return m_transport->IsHealthy();
}

ZvErrCode CTransportPluginDevice::Ioctl(const ZvMQIoctlRequest& request) {
    ZVMQ_LOG_CODE(
        NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_NOT_SUPPORTED,
        "Ioctl %u('%s') is not supported on MqPlugin connection; mq-conn 0x" ZVMQ_CONN_FMT,
        request.code, IoctlName(request.code), m_conn_id);
    return zverr::COMMON_NOT_SUPPORTED;
}

// The time-out is not passed on, as the transport's Write is given only bytes and a length: how
// long the call blocks is up to the plug-in.
ZvErrCode CTransportPluginDevice::Write(const CFrameDesc& frame, uint32_t /*timeout_ms*/) {
    if (const ZvErrCode rc = frame.Status()) return rc;
    const uint32_t length = frame.TotalLength();
    unsigned char stack[kStackFrame];
    unsigned char* buffer = stack;
    if (length > kStackFrame) {
        buffer = static_cast<unsigned char*>(std::malloc(length));
        if (buffer == nullptr) return zverr::COMMON_NO_MEMORY;
    }
    // The buffer lasts only for this call, so the transport must be done with the bytes when its
    // Write returns. A failed copy skips the write but still reaches the free below.
    ZvErrCode rc = frame.CopyTo(buffer);
    if (rc == 0) rc = m_transport->Write(buffer, length);
    if (buffer != stack) std::free(buffer);
    if (rc == 0)
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff,
                 "LLMsg sent; mq-conn 0x" ZVMQ_CONN_FMT ", system_type 0x%X", m_conn_id,
                 frame.Type());
    return rc;
}

ZvErrCode CTransportPluginDevice::Recv(LLMsg& frame, uint32_t timeout_ms) {
    const ZvErrCode rc = m_transport->Read(&frame, timeout_ms);
    if (rc == 0)
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff,
                 "LLMsg received; mq-conn 0x" ZVMQ_CONN_FMT ", syst 0x%X", m_conn_id,
                 frame.system_type);
    return rc;
}

}  // namespace NS_ZvMQ
