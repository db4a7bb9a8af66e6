// The device over a plug-in's transport object. It holds one reference of
// its own to the transport. Writes take no lock and keep no health flag:
// the plug-in's Write must be safe for concurrent callers, and its
// IsHealthy is the device's health. A frame of up to 512 bytes is built on
// the caller's stack, a longer one in a heap block of its exact length.
#pragma once

#include "mq/transport/io_device.h"
#include "zvsys/mq_transport.h"

namespace NS_ZvMQ {

class CTransportPluginDevice final : public CMqIoDevice {
  public:
    static constexpr uint32_t kStackFrame = 512;

    CTransportPluginDevice(uint64_t conn_id, CZvRcPtr<IZvMQTransport> transport);

    DeviceKind Kind() const override { return DeviceKind::kPlugin; }
    ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms) override;
    ZvErrCode Disconnect() override;
    bool IsHealthy() override;
    // Always COMMON:NOT_SUPPORTED.
    ZvErrCode Ioctl(const ZvMQIoctlRequest& request) override;
    ZvErrCode Write(const CFrameDesc& frame, uint32_t timeout_ms) override;
    ZvErrCode Recv(LLMsg& frame, uint32_t timeout_ms) override;

    IZvMQTransport* Transport() const { return m_transport.get(); }

  private:
    uint64_t m_conn_id;
    CZvRcPtr<IZvMQTransport> m_transport;
};

}  // namespace NS_ZvMQ
