// The message-queue client: connections from a program to the router.
//
// ZvMQStartup and ZvMQCleanup are counted: only the first start does the
// work, only the last cleanup undoes it (and drops every handle). A handle
// is a number issued 1, 2, 3, ... and never reused in the process; it stays
// valid from ZvMQCreateConnection to ZvMQFreeConnection across any number of
// connects and disconnects. A handle that is not connected answers
// MQ:NOT_CONNECTED_YET, one that does not exist MQ:INVALID_CONN_HANDLE.
//
// A connect string is a list of items separated by ";" or ",": a key,
// optionally "=" and a value (APPNAME=a;PORT=4001;PASSWORD=...). Keys are
// matched without regard to case and the first match wins; a value runs to
// the next separator, so it cannot contain either separator.
//
// Any thread may call any function. The client starts no thread: frames are
// read, replies matched and callbacks run inside the callers' ZvMQGetMsg and
// ZvMQSendMsg. No lock of the library is held while a callback runs.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

struct ZvMsg;
class IMQConnection;
class IZvMQTransport;

typedef void* ZvMQConnHandle;

// The reply (or a failed reply: category "Zv_System", type 0, a 4-byte error
// code as body) to an asynchronous send or resolve; the message belongs to
// the library and is freed when the callback returns. The result is ignored.
typedef ZvErrCode (*ZvMQMsgCallback)(ZvMsg* reply, void* user);

// A low-level frame of a caller-defined system type (0x12000 to 0x12FFF):
// the body that follows the 20-byte header and its size from the header.
// The body is valid only during the call. The result is ignored.
typedef ZvErrCode (*ZvLLMsgHandler)(ZvMQConnHandle handle, const void* body, uint32_t size,
                                    void* user);

// A transport plug-in's creation function: `reserved` carries no meaning and
// must not be used; the result is a new transport object whose one reference
// passes to the library (see zvsys/mq_transport.h).
typedef IZvMQTransport* (*ZvMQPluginCreate)(void* reserved, ZvMQConnHandle handle);

// The request record of ZvMQIoctl.
enum : uint32_t {
    ZV_MQ_IOCTL_NOIOCTL = 0,
    ZV_MQ_IOCTL_JOIN_MULTICAST_GROUP = 1,
    ZV_MQ_IOCTL_LEAVE_MULTICAST_GROUP = 2,
};
struct ZvMQIoctlRequest {
    uint32_t code;
    const char* group_url;    // join: the group's transport URL
    uint32_t session_id;      // join
    uint64_t first_sequence;  // join: not 0
};

// Library start and stop. 0 or MQ:WINSOCK_INIT (the system's sockets could
// not be started; the count is then left as it was).
ZV_API ZvErrCode ZvMQStartup(void);
ZV_API void ZvMQCleanup(void);

// Handles. Create gives MQ:NOT_INITIALIZED_YET while the library is not
// started. Free and Disconnect disconnect the connection first.
ZV_API ZvErrCode ZvMQCreateConnection(ZvMQConnHandle* handle);
ZV_API ZvErrCode ZvMQFreeConnection(ZvMQConnHandle handle);
ZV_API ZvErrCode ZvMQDisconnect(ZvMQConnHandle handle);

// Connecting. The fatal flag is 1 when the failure cannot be cured by trying
// again (bad arguments, unknown handle, already connected, a connect string
// that is refused), 0 otherwise. ZvMQConnect builds the connect string
// APPNAME=...;PORT=...[;HOST=...][;PASSWORD=...]; a value that holds ";" or
// "," is refused with COMMON:WRONG_ARGUMENTS. ZvMQConnectEx2 takes its
// time-out from the item TIMEOUT (3000 ms when missing or empty).
ZV_API ZvErrCode ZvMQConnect(ZvMQConnHandle handle, const char* app_name, uint16_t port,
                             uint32_t timeout_ms, const char* host, const char* password,
                             int* fatal);
ZV_API ZvErrCode ZvMQConnectEx(ZvMQConnHandle handle, const char* conn_str, uint32_t timeout_ms,
                               int* fatal);
ZV_API ZvErrCode ZvMQConnectEx2(ZvMQConnHandle handle, const char* conn_str, int* fatal);

// Log-in and log-out at the router.
ZV_API ZvErrCode ZvMQLogin(ZvMQConnHandle handle, const char* login, uint32_t* login_id);
ZV_API ZvErrCode ZvMQLogout(ZvMQConnHandle handle);

// Messages. ZvMQGetMsg may return 0 without a message: the frame it read was
// consumed inside (a low-level handler's frame, an asynchronous reply, ...).
ZV_API ZvErrCode ZvMQGetMsg(ZvMQConnHandle handle, ZvMsg** msg, uint32_t timeout_ms);
ZV_API ZvErrCode ZvMQPostMsg(ZvMQConnHandle handle, ZvMsg* msg);
ZV_API ZvErrCode ZvMQAsyncSendMsg(ZvMQConnHandle handle, ZvMsg* msg, uint32_t timeout_ms,
                                  ZvMQMsgCallback callback, void* user);
ZV_API ZvErrCode ZvMQSendMsg(ZvMQConnHandle handle, ZvMsg* msg, ZvMsg** reply, uint32_t timeout_ms);
ZV_API ZvErrCode ZvMQPostReplyMsg(ZvMQConnHandle handle, ZvMsg* received, ZvMsg* reply);

// Polls the handles in turn, each without waiting, until one answers
// something other than MQ:TIMEOUT or the time-out passes; *count becomes
// the index of the handle that answered. Kept for old callers.
ZV_API ZvErrCode ZvMQGetMsgFromMultiple(uint64_t* count, const ZvMQConnHandle* handles, ZvMsg** msg,
                                        uint32_t timeout_ms);
// Posts each message; results[i] is the result of msgs[i]. 0 when all were
// posted, MQ:NOT_ALL_POSTED otherwise; when the first post finds the
// connection unusable its code is returned and results is not written.
ZV_API ZvErrCode ZvMQPostMultipleMsgs(ZvMQConnHandle handle, ZvMsg* const* msgs, uint32_t count,
                                      uint32_t* results);

// State. GetStatus stores 1 for a handle that is not connected.
ZV_API ZvErrCode ZvMQGetStatus(ZvMQConnHandle handle, uint32_t* status);
ZV_API ZvErrCode ZvMQGetLastLoginId(ZvMQConnHandle handle, uint32_t* login_id);
ZV_API ZvErrCode ZvMQGetStateLoginId(ZvMQConnHandle handle, uint32_t* login_id);

// Copy-out of names: *size is the buffer's capacity in and always the size
// needed (terminator included) out; a null buffer gives
// COMMON:REAL_SIZE_RETURNED, a short one COMMON:BUFFER_TOO_SMALL.
ZV_API ZvErrCode ZvMQGetNodeName(ZvMQConnHandle handle, char* buffer, uint64_t* size);
ZV_API ZvErrCode ZvMQGetAppName(ZvMQConnHandle handle, char* buffer, uint64_t* size);

// Services at the router.
ZV_API ZvErrCode ZvMQServiceRegister(ZvMQConnHandle handle, const char* service, int flag);
ZV_API ZvErrCode ZvMQServiceRegister2(ZvMQConnHandle handle, const char* service, int flags);
ZV_API ZvErrCode ZvMQServiceUnregister(ZvMQConnHandle handle, const char* service);
ZV_API ZvErrCode ZvMQServiceResolve(ZvMQConnHandle handle, const char* service, char* buffer,
                                    uint64_t* size, const char* const* excluded,
                                    uint32_t excluded_count);
ZV_API ZvErrCode ZvMQServiceAsyncResolve(ZvMQConnHandle handle, const char* service,
                                         ZvMQMsgCallback callback, void* user,
                                         const char* const* excluded, uint32_t excluded_count);

// 1 when the address is an administrator on the connection's router, else 0
// (also for an unknown or unconnected handle). Note the argument order.
ZV_API int ZvMQIsAdmin(const char* address, ZvMQConnHandle handle);

// Low-level frames. A handler is registered for a system type of 0x12000 to
// 0x12FFF (else CONN:LL_INVALID_SYS_TYPE) on one connection, or on every
// connection, present and future, with handle 0 (also before ZvMQStartup).
// A null callback installs a handler that swallows the type's frames.
ZV_API ZvErrCode ZvMQRegisterLLMsgHandler(ZvMQConnHandle handle, uint32_t system_type,
                                          ZvLLMsgHandler callback, void* user);
ZV_API ZvErrCode ZvMQPostLLMsg(ZvMQConnHandle handle, uint32_t system_type, uint32_t flags,
                               const void* body, uint32_t size);
ZV_API ZvErrCode ZvMQIoctl(ZvMQConnHandle handle, ZvMQIoctlRequest* request);

// Transport plug-ins, selected by the connect-string item PLUGIN_NAME. Names
// are case-sensitive; "DEFAULT" (in any case) is reserved. Registering a
// taken name gives COMMON:ALREADY_DEFINED; unregistering an unknown one is
// not an error. Both work whether or not the library is started.
ZV_API ZvErrCode ZvMQRegisterPlugin(const char* name, ZvMQPluginCreate create);
ZV_API ZvErrCode ZvMQUnregisterPlugin(const char* name);

// Addresses: node name, ".", application name (split at the first ".").
ZV_API ZvErrCode ZvMQAddrCompose(const char* node, const char* app, char* buffer, uint64_t* size);
ZV_API ZvErrCode ZvMQGetNodeNameFromAddr(const char* address, char* buffer, uint64_t* size);
// Without a "." the size becomes 0 and nothing is written.
ZV_API ZvErrCode ZvMQGetAppNameFromAddr(const char* address, char* buffer, uint64_t* size);

// Obsolete. The peeks return COMMON:NOT_SUPPORTED; the others return 0 and
// log a warning naming the connect-string item that replaces them. Their
// arguments are ignored (ZvMQGetOpt stores 0 through `value`).
ZV_API ZvErrCode ZvMQPeekMsg(ZvMQConnHandle handle, ZvMsg** msg, uint32_t timeout_ms);
ZV_API ZvErrCode ZvMQPeekMsgFromMultiple(uint64_t* count, const ZvMQConnHandle* handles,
                                         ZvMsg** msg, uint32_t timeout_ms);
ZV_API ZvErrCode ZvMQGetOpt(ZvMQConnHandle handle, int* value, int option, int reserved);
ZV_API ZvErrCode ZvMQSetOpt(ZvMQConnHandle handle, int option, int value);
ZV_API ZvErrCode ZvMQSetLocalTimeout(ZvMQConnHandle handle, uint32_t timeout_ms);
ZV_API ZvErrCode ZvMQRegisterTimeSync(ZvMQConnHandle handle, void* callback, void* user);
ZV_API ZvErrCode ZvMQUnRegisterTimeSync(ZvMQConnHandle handle);

// The connection object behind a connected handle, with one reference for
// the caller (given back with Release). MQ:NOT_CONNECTED_YET for a handle
// that is not connected. Exported under its C++ name.
ZV_CPP_API ZvErrCode ZvMQGetIMQConnectionInterface(void* handle, IMQConnection** connection);
