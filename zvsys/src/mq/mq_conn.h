// NS_ZvMQ::MqConn: the connection engine that a connect builds over the
// transport device its connect string chose. The connection table holds one
// reference, each call in progress another.
//
// What it holds now: the connection id, the device, the state (0 connected,
// MQ:NOT_CONNECTED_YET until the engine connects) and the engine's own
// low-level handler map. An engine that is not connected answers every
// operation that needs the router with its state and reports status 1, so
// the table replaces it on the next connect. Connecting is the router-status
// wait of the engine, which is not part of this object yet: until then its
// Connect answers as the not-connected object does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "mq/io_device.h"
#include "mq/ll_handlers.h"
#include "zvsys/mq_connection.h"

namespace NS_ZvMQ {

class MqConn final : public IMQConnection {
  public:
    static constexpr uint32_t kDefaultLocalTimeoutMs = 30000;

    // `device` may be null for a built-in transport whose device is not
    // built yet; such an engine never connects.
    MqConn(uint64_t conn_id, DeviceKind kind, std::unique_ptr<CMqIoDevice> device);

    DeviceKind Kind() const { return m_kind; }
    CMqIoDevice* Device() const { return m_device.get(); }
    const CLLHandlerMap& Handlers() const { return m_handlers; }
    uint64_t ConnectionId() const { return m_conn_id; }

    ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms, int* fatal) override;
    void Disconnect() override;
    ZvErrCode Login(const char* login, uint32_t* login_id) override;
    ZvErrCode Logout() override;
    ZvErrCode GetMsg(ZvMsg** msg, uint32_t timeout_ms) override;
    ZvErrCode PostMsg(ZvMsg* msg) override;
    ZvErrCode AsyncSendMsg(ZvMsg* msg, uint32_t timeout_ms, ZvMQMsgCallback callback,
                           void* user) override;
    ZvErrCode SendMsg(ZvMsg* msg, ZvMsg** reply, uint32_t timeout_ms) override;
    ZvErrCode PostReplyMsg(ZvMsg* received, ZvMsg* reply) override;
    uint32_t GetStatus() override;
    uint32_t GetLastLoginId() override;
    uint32_t GetStateLoginId() override;
    ZvErrCode GetNodeName(char* buffer, uint64_t* size) override;
    ZvErrCode GetAppName(char* buffer, uint64_t* size) override;
    ZvErrCode ServiceRegister(const char* service, uint8_t flags) override;
    ZvErrCode ServiceUnregister(const char* service) override;
    ZvErrCode ServiceResolve(const char* service, char* buffer, uint64_t* size,
                             const char* const* excluded, uint32_t excluded_count,
                             ZvMQMsgCallback callback, void* user) override;
    bool IsAdmin(const char* address) override;
    ZvErrCode GetMsgEx(ZvMsg** msg, uint32_t timeout_ms, void* reserved) override;
    ZvErrCode RegisterLLMsgHandler(uint32_t system_type,
                                   const ZvLLMsgHandlerRecord* record) override;
    ZvErrCode PostLLMsg(uint32_t system_type, uint32_t flags, const void* body,
                        uint32_t size) override;
    ZvErrCode Ioctl(ZvMQIoctlRequest* request) override;

  private:
    ZvErrCode State() const { return m_state.load(std::memory_order_acquire); }

    const uint64_t m_conn_id;
    const DeviceKind m_kind;
    std::unique_ptr<CMqIoDevice> m_device;
    std::atomic<ZvErrCode> m_state{zverr::MQ_NOT_CONNECTED_YET};
    CLLHandlerMap m_handlers;
    uint32_t m_local_timeout_ms = kDefaultLocalTimeoutMs;
};

}  // namespace NS_ZvMQ
