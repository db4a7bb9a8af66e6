// IMQConnection: the connection object behind every message-queue handle.
// Each ZvMQ export that takes a handle looks the handle up, holds the object
// with AddRef for the length of the call, and calls one operation with its
// remaining arguments. A handle that is not connected is answered by a
// shared not-connected object, a handle that does not exist by a shared
// invalid-handle object; their counting does nothing.
//
// The virtual functions are declared in the interface's slot order (after
// the destructor, AddRef and Release of IRc). Operations are called with no
// lock of the library held and may block on the network.
#pragma once

#include <cstdint>

#include "zvsys/mq.h"
#include "zvsys/rc.h"

// A low-level handler and its user data.
struct ZvLLMsgHandlerRecord {
    ZvLLMsgHandler callback;
    void* user;
};

class IMQConnection : public IRc {
  public:
    virtual ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms, int* fatal) = 0;
    virtual void Disconnect() = 0;
    virtual ZvErrCode Login(const char* login, uint32_t* login_id) = 0;
    virtual ZvErrCode Logout() = 0;
    virtual ZvErrCode GetMsg(ZvMsg** msg, uint32_t timeout_ms) = 0;
    virtual ZvErrCode PostMsg(ZvMsg* msg) = 0;
    virtual ZvErrCode AsyncSendMsg(ZvMsg* msg, uint32_t timeout_ms, ZvMQMsgCallback callback,
                                   void* user) = 0;
    virtual ZvErrCode SendMsg(ZvMsg* msg, ZvMsg** reply, uint32_t timeout_ms) = 0;
    virtual ZvErrCode PostReplyMsg(ZvMsg* received, ZvMsg* reply) = 0;
    // 1: not connected; else the router state | 2, | 4 more when the
    // transport has failed.
    virtual uint32_t GetStatus() = 0;
    virtual uint32_t GetLastLoginId() = 0;
    virtual uint32_t GetStateLoginId() = 0;
    virtual ZvErrCode GetNodeName(char* buffer, uint64_t* size) = 0;
    virtual ZvErrCode GetAppName(char* buffer, uint64_t* size) = 0;
    virtual ZvErrCode ServiceRegister(const char* service, uint8_t flags) = 0;
    virtual ZvErrCode ServiceUnregister(const char* service) = 0;
    virtual ZvErrCode ServiceResolve(const char* service, char* buffer, uint64_t* size,
                                     const char* const* excluded, uint32_t excluded_count,
                                     ZvMQMsgCallback callback, void* user) = 0;
    virtual bool IsAdmin(const char* address) = 0;
    // GetMsg with its first two arguments; the third is not used.
    virtual ZvErrCode GetMsgEx(ZvMsg** msg, uint32_t timeout_ms, void* reserved) = 0;
    virtual ZvErrCode RegisterLLMsgHandler(uint32_t system_type,
                                           const ZvLLMsgHandlerRecord* record) = 0;
    virtual ZvErrCode PostLLMsg(uint32_t system_type, uint32_t flags, const void* body,
                                uint32_t size) = 0;
    virtual ZvErrCode Ioctl(ZvMQIoctlRequest* request) = 0;
};
