// The ZvMQ exports. Each either works on the connection table or looks its
// handle up and calls one operation of the connection object, holding it
// for the length of the call. Each catches at its edge: no exception leaves
// the library (std::bad_alloc becomes COMMON:NO MEMORY).
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "mq/api/conn_table.h"
#include "mq/api/null_conn.h"
#include "mq/mq_log.h"
#include "mq/wire/conn_string.h"
#include "util/copy_out.h"
#include "zvsys/export_guard.h"
#include "zvsys/mq.h"
#include "zvsys/mq_connection.h"

namespace {

using NS_ZvMQ::CConnTable;
using NS_ZvMQ::Table;

using NS_ZvSys::Guarded;

// Before the library's load and after its unload there is no table: no
// handle exists.
template <class Fn>
ZvErrCode WithTable(ZvErrCode without, Fn&& fn) noexcept {
    // Table() is read once, so the null test and the call use the same pointer. Guarded encloses
    // both, and its result becomes the export's result.
    return Guarded([&]() -> ZvErrCode {
        CConnTable* table = Table();
        return table ? fn(*table) : without;
    });
}

// Looks the handle up and calls fn(connection).
template <class Fn>
ZvErrCode WithConnection(ZvMQConnHandle handle, Fn&& fn) noexcept {
    // Find returns a counted pointer as a temporary, which lives until the whole expression ends,
    // so the connection outlives fn even when another thread frees the handle meanwhile. The
    // dereference needs no null test: an unknown handle finds the invalid-handle object, whose
    // operations answer MQ_INVALID_CONN_HANDLE themselves.
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE,
                     [&](CConnTable& table) -> ZvErrCode { return fn(*table.Find(handle)); });
}

// The copy-out rule of the name functions: *size is the capacity in and the
// size needed (text and terminator) out.
ZvErrCode CopyOut(std::string_view text, char* buffer, uint64_t* size) {
    return NS_ZvSys::CopyOut(text, buffer, size, NS_ZvSys::NullBuffer::kRealSize);
}

// format must hold exactly one %s, since key is the only argument passed for it.
void LogObsolete(const char* format, const char* key) {
    NS_ZvSys::LogLine(NS_ZvSys::kLogWarning, NS_ZvMQ::kLogCategory, format, key);
}

}  // namespace

// Without a table the answer is the socket layer's error code. With one, Startup is counted, so a
// successful call must be paired with one ZvMQCleanup.
ZV_API ZvErrCode ZvMQStartup(void) {
    return WithTable(zverr::MQ_WINSOCK_INIT, [](CConnTable& t) { return t.Startup(); });
}

// The lambda returns 0 only to fit WithTable. The export is void, so a code that Guarded makes
// from an exception is dropped.
ZV_API void ZvMQCleanup(void) {
    WithTable(0, [](CConnTable& t) -> ZvErrCode {
        t.Cleanup();
        return 0;
    });
}

// No handle goes in, so a missing table gives MQ_NOT_INITIALIZED_YET instead of the invalid-handle
// code.
ZV_API ZvErrCode ZvMQCreateConnection(ZvMQConnHandle* handle) {
    return WithTable(zverr::MQ_NOT_INITIALIZED_YET,
                     [&](CConnTable& t) { return t.Create(handle); });
}

// Free, disconnect and connect go to the table instead of the object found for the handle, because
// the table owns the mapping from handle to object.
ZV_API ZvErrCode ZvMQFreeConnection(ZvMQConnHandle handle) {
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE, [&](CConnTable& t) { return t.Free(handle); });
}

ZV_API ZvErrCode ZvMQDisconnect(ZvMQConnHandle handle) {
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE,
                     [&](CConnTable& t) { return t.Disconnect(handle); });
}

ZV_API ZvErrCode ZvMQConnectEx(ZvMQConnHandle handle, const char* conn_str, uint32_t timeout_ms,
                               int* fatal) {
    // Set before anything can fail, so that a missing table, or an exception thrown before the
    // table writes *fatal, reads as a fatal failure. The pointer is optional.
    if (fatal) *fatal = 1;
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE,
                     [&](CConnTable& t) { return t.Connect(handle, conn_str, timeout_ms, fatal); });
}

ZV_API ZvErrCode ZvMQConnectEx2(ZvMQConnHandle handle, const char* conn_str, int* fatal) {
    if (fatal) *fatal = 1;
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE, [&](CConnTable& t) {
        return t.ConnectWithTimeoutItem(handle, conn_str, fatal);
    });
}

// Turns the separate arguments into a connect string and hands it to ZvMQConnectEx, so both
// exports share one connect path. PORT is appended even when it is 0, while a null or empty host
// or password adds no item: app_name "A", port 1500 and no host or password give just APPNAME and
// PORT.
ZV_API ZvErrCode ZvMQConnect(ZvMQConnHandle handle, const char* app_name, uint16_t port,
                             uint32_t timeout_ms, const char* host, const char* password,
                             int* fatal) {
    // Covers the returns below that do not reach ZvMQConnectEx: an empty app_name or a failed item
    // leaves *fatal at 1.
    if (fatal) *fatal = 1;
    if (app_name == nullptr || *app_name == '\0') return zverr::COMMON_WRONG_ARGUMENTS;
    std::string conn_str;
    // Building the string can throw std::bad_alloc and happens outside WithTable, so it needs a
    // guard of its own. The first item that is refused ends the build with its code.
    const ZvErrCode rc = Guarded([&]() -> ZvErrCode {
        using NS_ZvMQ::AppendConnectItem;
        if (const ZvErrCode e = AppendConnectItem(conn_str, "APPNAME", app_name)) return e;
        if (const ZvErrCode e = AppendConnectItem(conn_str, "PORT", std::to_string(port))) return e;
        if (host && *host)
            if (const ZvErrCode e = AppendConnectItem(conn_str, "HOST", host)) return e;
        if (password && *password)
            if (const ZvErrCode e = AppendConnectItem(conn_str, "PASSWORD", password)) return e;
        return 0;
    });
    if (rc != 0) return rc;
    // conn_str is a local of this function, so the pointer from c_str() stays valid for the whole
    // connect.
    return ZvMQConnectEx(handle, conn_str.c_str(), timeout_ms, fatal);
}

ZV_CPP_API ZvErrCode ZvMQGetIMQConnectionInterface(void* handle, IMQConnection** connection) {
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE,
                     [&](CConnTable& t) { return t.GetInterface(handle, connection); });
}

// The handle's state is not tested here or in the similar exports below. A handle that was created
// but not connected finds the shared null object, which returns MQ_NOT_CONNECTED_YET.
ZV_API ZvErrCode ZvMQLogin(ZvMQConnHandle handle, const char* login, uint32_t* login_id) {
    return WithConnection(handle, [&](IMQConnection& c) { return c.Login(login, login_id); });
}

ZV_API ZvErrCode ZvMQLogout(ZvMQConnHandle handle) {
    return WithConnection(handle, [&](IMQConnection& c) { return c.Logout(); });
}

// The reference taken by WithConnection is held through the whole wait, up to timeout_ms, so
// freeing the handle on another thread does not destroy the object under the waiting call.
ZV_API ZvErrCode ZvMQGetMsg(ZvMQConnHandle handle, ZvMsg** msg, uint32_t timeout_ms) {
    return WithConnection(handle, [&](IMQConnection& c) { return c.GetMsg(msg, timeout_ms); });
}

ZV_API ZvErrCode ZvMQPostMsg(ZvMQConnHandle handle, ZvMsg* msg) {
    return WithConnection(handle, [&](IMQConnection& c) { return c.PostMsg(msg); });
}

// The connection is held only until AsyncSendMsg returns, while callback may run later. What user
// points to must therefore stay valid until the callback has run.
ZV_API ZvErrCode ZvMQAsyncSendMsg(ZvMQConnHandle handle, ZvMsg* msg, uint32_t timeout_ms,
                                  ZvMQMsgCallback callback, void* user) {
    return WithConnection(
        handle, [&](IMQConnection& c) { return c.AsyncSendMsg(msg, timeout_ms, callback, user); });
}

ZV_API ZvErrCode ZvMQSendMsg(ZvMQConnHandle handle, ZvMsg* msg, ZvMsg** reply,
                             uint32_t timeout_ms) {
    return WithConnection(handle,
                          [&](IMQConnection& c) { return c.SendMsg(msg, reply, timeout_ms); });
}

ZV_API ZvErrCode ZvMQPostReplyMsg(ZvMQConnHandle handle, ZvMsg* received, ZvMsg* reply) {
    return WithConnection(handle,
                          [&](IMQConnection& c) { return c.PostReplyMsg(received, reply); });
}

// Works on several handles at once, so the table does the look-ups itself instead of
// WithConnection finding one object.
ZV_API ZvErrCode ZvMQGetMsgFromMultiple(uint64_t* count, const ZvMQConnHandle* handles, ZvMsg** msg,
                                        uint32_t timeout_ms) {
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE, [&](CConnTable& t) {
        return t.GetMsgFromMultiple(count, handles, msg, timeout_ms);
    });
}

ZV_API ZvErrCode ZvMQPostMultipleMsgs(ZvMQConnHandle handle, ZvMsg* const* msgs, uint32_t count,
                                      uint32_t* results) {
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE, [&](CConnTable& t) {
        return t.PostMultipleMsgs(handle, msgs, count, results);
    });
}

// The three state getters store the object's answer: the invalid-handle
// object's answer is not stored but reported.
template <class Get>
static ZvErrCode StoreAnswer(ZvMQConnHandle handle, uint32_t* out, Get&& get) {
    // Checked before the handle, so a null out gives COMMON_WRONG_ARGUMENTS even when the handle
    // is unknown too. On every failure *out keeps its old value.
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE, [&](CConnTable& t) -> ZvErrCode {
        CZvRcPtr<IMQConnection> c = t.Find(handle);
        // The object is recognised by its address, because its answers look like ordinary values.
        // Without this test an unknown handle would store status 4, or login id 0, and return 0 as
        // if it had succeeded.
        if (c.get() == NS_ZvMQ::TheInvalidHandleConnection()) return zverr::MQ_INVALID_CONN_HANDLE;
        *out = get(*c);
        return 0;
    });
}

// For a handle that was created but not connected this stores 1 and returns 0, since the null
// object's answer counts as a real one.
ZV_API ZvErrCode ZvMQGetStatus(ZvMQConnHandle handle, uint32_t* status) {
    return StoreAnswer(handle, status, [](IMQConnection& c) { return c.GetStatus(); });
}

// Login id 0 with a return of 0 is also what a handle without an engine gives, so the id alone
// does not tell the two states apart.
ZV_API ZvErrCode ZvMQGetLastLoginId(ZvMQConnHandle handle, uint32_t* login_id) {
    return StoreAnswer(handle, login_id, [](IMQConnection& c) { return c.GetLastLoginId(); });
}

ZV_API ZvErrCode ZvMQGetStateLoginId(ZvMQConnHandle handle, uint32_t* login_id) {
    return StoreAnswer(handle, login_id, [](IMQConnection& c) { return c.GetStateLoginId(); });
}

ZV_API ZvErrCode ZvMQGetNodeName(ZvMQConnHandle handle, char* buffer, uint64_t* size) {
    return WithConnection(handle, [&](IMQConnection& c) { return c.GetNodeName(buffer, size); });
}

ZV_API ZvErrCode ZvMQGetAppName(ZvMQConnHandle handle, char* buffer, uint64_t* size) {
    return WithConnection(handle, [&](IMQConnection& c) { return c.GetAppName(buffer, size); });
}

// Any non-zero flag becomes 1 here, whereas ZvMQServiceRegister2 passes the low byte on. A value
// of 256 thus registers with 1 through this export and with 0 through the other.
ZV_API ZvErrCode ZvMQServiceRegister(ZvMQConnHandle handle, const char* service, int flag) {
    return WithConnection(
        handle, [&](IMQConnection& c) { return c.ServiceRegister(service, flag != 0 ? 1 : 0); });
}

ZV_API ZvErrCode ZvMQServiceRegister2(ZvMQConnHandle handle, const char* service, int flags) {
    return WithConnection(handle, [&](IMQConnection& c) {
        // Only the low 8 bits reach the connection: 0x102 arrives as 2.
        return c.ServiceRegister(service, static_cast<uint8_t>(flags & 0xFF));
    });
}

ZV_API ZvErrCode ZvMQServiceUnregister(ZvMQConnHandle handle, const char* service) {
    return WithConnection(handle, [&](IMQConnection& c) { return c.ServiceUnregister(service); });
}

ZV_API ZvErrCode ZvMQServiceResolve(ZvMQConnHandle handle, const char* service, char* buffer,
                                    uint64_t* size, const char* const* excluded,
                                    uint32_t excluded_count) {
    return WithConnection(handle, [&](IMQConnection& c) {
        // Callback and user are null here, while buffer and size are null in
        // ZvMQServiceAsyncResolve. The two exports share one operation and differ in how the
        // answer comes back.
        return c.ServiceResolve(service, buffer, size, excluded, excluded_count, nullptr, nullptr);
    });
}

ZV_API ZvErrCode ZvMQServiceAsyncResolve(ZvMQConnHandle handle, const char* service,
                                         ZvMQMsgCallback callback, void* user,
                                         const char* const* excluded, uint32_t excluded_count) {
    return WithConnection(handle, [&](IMQConnection& c) {
        return c.ServiceResolve(service, nullptr, nullptr, excluded, excluded_count, callback,
                                user);
    });
}

// The yes or no travels through WithConnection as a ZvErrCode, 1 or 0. Comparing with exactly 1,
// instead of testing for non-zero, keeps a code such as MQ_INVALID_CONN_HANDLE from reading as
// yes. An unknown or unconnected handle gives 0.
ZV_API int ZvMQIsAdmin(const char* address, ZvMQConnHandle handle) {
    return WithConnection(
               handle, [&](IMQConnection& c) -> ZvErrCode { return c.IsAdmin(address) ? 1 : 0; }) ==
                   1
               ? 1
               : 0;
}

// Goes to the table and not to the connection, because the table also keeps the handlers meant for
// every connection and takes callback and user as separate arguments.
ZV_API ZvErrCode ZvMQRegisterLLMsgHandler(ZvMQConnHandle handle, uint32_t system_type,
                                          ZvLLMsgHandler callback, void* user) {
    return WithTable(zverr::MQ_INVALID_CONN_HANDLE, [&](CConnTable& t) {
        return t.RegisterLLMsgHandler(handle, system_type, callback, user);
    });
}

ZV_API ZvErrCode ZvMQPostLLMsg(ZvMQConnHandle handle, uint32_t system_type, uint32_t flags,
                               const void* body, uint32_t size) {
    return WithConnection(
        handle, [&](IMQConnection& c) { return c.PostLLMsg(system_type, flags, body, size); });
}

ZV_API ZvErrCode ZvMQIoctl(ZvMQConnHandle handle, ZvMQIoctlRequest* request) {
    return WithConnection(handle, [&](IMQConnection& c) { return c.Ioctl(request); });
}

// Plug-ins belong to the process and not to a handle, so a missing table is reported as
// COMMON_NOT_INITIALIZED.
ZV_API ZvErrCode ZvMQRegisterPlugin(const char* name, ZvMQPluginCreate create) {
    return WithTable(zverr::COMMON_NOT_INITIALIZED,
                     [&](CConnTable& t) { return t.RegisterPlugin(name, create); });
}

ZV_API ZvErrCode ZvMQUnregisterPlugin(const char* name) {
    return WithTable(zverr::COMMON_NOT_INITIALIZED,
                     [&](CConnTable& t) { return t.UnregisterPlugin(name); });
}

ZV_API ZvErrCode ZvMQAddrCompose(const char* node, const char* app, char* buffer, uint64_t* size) {
    if (node == nullptr || app == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Guarded is needed because the joined string is allocated. Node "N" and application "A" give
    // "N.A", for which *size becomes 4 with the terminator.
    return Guarded([&] { return CopyOut(std::string(node) + "." + app, buffer, size); });
}

ZV_API ZvErrCode ZvMQGetNodeNameFromAddr(const char* address, char* buffer, uint64_t* size) {
    if (address == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const std::string_view text(address);
    // The node is the text before the first point. Without a point find gives npos, and substr
    // then keeps the whole address. The view allocates nothing.
    return CopyOut(text.substr(0, text.find('.')), buffer, size);
}

ZV_API ZvErrCode ZvMQGetAppNameFromAddr(const char* address, char* buffer, uint64_t* size) {
    if (address == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const std::string_view text(address);
    // The first point divides the address, as in ZvMQGetNodeNameFromAddr, so "a.b.c" splits into
    // node "a" and application "b.c".
    const size_t point = text.find('.');
    if (point == std::string_view::npos) {
        *size = 0;
        return buffer == nullptr ? zverr::COMMON_REAL_SIZE_RETURNED : ZvErrCode{0};
    }
    return CopyOut(text.substr(point + 1), buffer, size);
}

// Neither peek export looks its handle up or touches an output, so the answer is the same for any
// handle.
ZV_API ZvErrCode ZvMQPeekMsg(ZvMQConnHandle, ZvMsg**, uint32_t) {
    return zverr::COMMON_NOT_SUPPORTED;
}

ZV_API ZvErrCode ZvMQPeekMsgFromMultiple(uint64_t*, const ZvMQConnHandle*, ZvMsg**, uint32_t) {
    return zverr::COMMON_NOT_SUPPORTED;
}

// The handle is ignored, so even an unknown one gets 0. *value is set to 0 so that the caller does
// not read an uninitialised variable after this success.
ZV_API ZvErrCode ZvMQGetOpt(ZvMQConnHandle, int* value, int, int) {
    if (value) *value = 0;
    LogObsolete("ZvMQGetOpt is not supported. Use '%s' connect-str option", "TCP_NODELAY");
    return 0;
}

// This and the obsolete setters below change nothing and still return 0. The warning in the log
// names the connect-string item that takes their place.
ZV_API ZvErrCode ZvMQSetOpt(ZvMQConnHandle, int, int) {
    LogObsolete("ZvMQSetOpt is not supported. Use '%s' connect-str option", "TCP_NODELAY");
    return 0;
}

ZV_API ZvErrCode ZvMQSetLocalTimeout(ZvMQConnHandle, uint32_t) {
    LogObsolete("ZvMQSetLocalTimeout is not supported. Use '%s' connect-str option",
                "LOCALTIMEOUT");
    return 0;
}

ZV_API ZvErrCode ZvMQRegisterTimeSync(ZvMQConnHandle, void*, void*) {
    LogObsolete(" ZvMQRegisterTimeSync is not supported. Use '%s' connect-str option", "TIMESYNC");
    return 0;
}

ZV_API ZvErrCode ZvMQUnRegisterTimeSync(ZvMQConnHandle) {
    LogObsolete(" ZvMQUnRegisterTimeSync is not supported. Use '%s' connect-str option",
                "TIMESYNC");
    return 0;
}
