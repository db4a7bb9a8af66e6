// NS_ZvMQ::MqConn: the connection engine behind every connected handle, over
// the transport device its connect string chose (TCP, the local queue with
// or without a multicast input, a plug-in). The connection table holds one
// reference, each call in progress another.
//
// Connect reaches the router through the device and waits for its status;
// only then is the engine connected (state 0). Frames that come before the
// status are kept and handed out first, so nothing sent to a program that
// is connecting is lost. Disconnect ends it for good:
// the table replaces a disconnected engine on the next connect. An engine
// that is not connected answers every operation that needs the router with
// its state (MQ:NOT_CONNECTED_YET) and reports status 1.
//
// The engine starts no thread. Frames are read by the threads that wait on
// it (the reader table: GetMsg and the synchronous requests), pings and
// statistics requests are answered by whichever of them reads one, and
// asynchronous callbacks, low-level handlers and router statuses run on the
// thread of a GetMsg, with no lock of the engine held.
//
// Locks: the connection lock guards Connect and Disconnect, the router's
// fields, the names and the administrator list; it is never held while
// waiting on the network, except by Connect. The read lock lets one GetMsg
// wait at a time. The reader table, the asynchronous table, the handler map
// and the device's send lock are each taken alone and briefly.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "mq/engine/async_table.h"
#include "mq/engine/ll_handlers.h"
#include "mq/engine/reader_table.h"
#include "mq/engine/router_status.h"
#include "mq/transport/io_device.h"
#include "zvsys/lock.h"
#include "zvsys/mq_connection.h"

namespace NS_ZvMQ {

class MqConn final : public IMQConnection, private IInternalFrames {
  public:
    static constexpr uint32_t kDefaultLocalTimeoutMs = 30000;
    static constexpr uint32_t kResolveTimeoutMs = 3000;
    static constexpr size_t kMaxHeldFrames = 4096;
    static constexpr uint64_t kMaxHeldBytes = 64u << 20;

    // `device` may be null for a built-in transport whose device is not
    // available in this build; such an engine never connects.
    MqConn(uint64_t conn_id, DeviceKind kind, std::unique_ptr<CMqIoDevice> device);
    ~MqConn() override;

    DeviceKind Kind() const { return m_kind; }
    CMqIoDevice* Device() const { return m_device.get(); }
    const CLLHandlerMap& Handlers() const { return m_handlers; }
    uint64_t ConnectionId() const { return m_conn_id; }
    uint32_t Readers() const { return m_readers.Capacity(); }
    uint32_t LocalTimeoutMs() const { return m_local_timeout_ms; }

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
    ZvMQConnHandle Handle() const;

    // Connect's wait for a router status the connect string accepts; the
    // frames that come before it go to `held` (at most kMaxHeldFrames and
    // kMaxHeldBytes, else MQ:PROTOCOL_ERROR and nothing connected).
    ZvErrCode WaitRouterStatus(const char* conn_str, uint64_t deadline, LLMsg& status,
                               std::deque<LLMsg>& held);
    // Takes in a router status: false (logged) when it is not a proper one.
    bool ApplyRouterStatus(ZvMsg* msg);
    std::string SenderAddress();

    // Sends, ids and waits (mq_conn_requests.cpp).
    uint64_t NextSendId();
    ZvErrCode Write(const CFrameDesc& frame) { return m_device->Write(frame, m_local_timeout_ms); }
    // A low-level request: its frame with the next request id, then the
    // reply of `reply_type` within the local time-out; its result code.
    ZvErrCode LowLevelRequest(uint32_t type, uint32_t reply_type, const void* body, uint32_t size,
                              ZvMsg* msg, LLMsg& reply);
    ZvErrCode ComposedRequest(uint32_t type, const char* format, const char* name, uint8_t flags);

    // Receiving (mq_conn_receive.cpp).
    void Answer(LLMsg& frame, uint64_t deadline) override;
    void AnswerPing(ZvMsg* ping, uint64_t deadline);
    void AnswerStatRequest(ZvMsg* request, uint64_t deadline);
    // Writes an answer within the local time-out and the call's deadline;
    // one that cannot go out in time is dropped with a line.
    void WriteAnswer(const CFrameDesc& frame, uint64_t deadline, const char* what);
    void Dispatch(LLMsg& frame, ZvMsg** msg);

    const uint64_t m_conn_id;
    const DeviceKind m_kind;
    std::unique_ptr<CMqIoDevice> m_device;

    // GetMsg's turn: one at a time, each waiting no longer than its time-out.
    class CReadTurn {
      public:
        bool TakeWithin(uint32_t timeout_ms);
        void Give();

      private:
        std::mutex m_mutex;
        std::condition_variable m_free;
        bool m_taken = false;
    };

    CZvLock m_conn_lock;
    CReadTurn m_read_turn;
    std::atomic<ZvErrCode> m_state{zverr::MQ_NOT_CONNECTED_YET};

    CReaderTable m_readers;
    CAsyncRequestTable m_async;
    CLLHandlerMap m_handlers;

    std::atomic<uint32_t> m_ll_counter{0};
    std::atomic<uint32_t> m_send_counter{0};
    const uint32_t m_send_id_low;

    // Set by Connect before the engine is connected; read-only after.
    bool m_timesync = false;
    uint32_t m_local_timeout_ms = kDefaultLocalTimeoutMs;

    // Under m_conn_lock.
    std::string m_app_name;
    uint32_t m_last_login_id = 0;
    CAdminList m_admins;
    std::string m_node_name;
    uint32_t m_router_state = 0;
    uint32_t m_state_login_id = 0;
    std::string m_sender;
};

}  // namespace NS_ZvMQ
