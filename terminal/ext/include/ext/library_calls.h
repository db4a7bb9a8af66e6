// ext::library_calls: the library functions the messaging environment, its
// connections and their data streams call, gathered in one table.
// DefaultLibraryCalls() holds the libraries' own; a test copies it and puts
// its own function in place of any entry (a failing start, a counting
// message intake, a stream that cannot be made). The table must outlive
// the environment made with it and every connection and stream of that
// environment.
#pragma once

#include <cstdint>
#include <functional>

#include "zvreplclient/repl.h"
#include "zvsys/errors.h"
#include "zvsys/ini.h"
#include "zvsys/mq.h"
#include "zvsys/zv_time.h"

namespace ext {

struct library_calls {
    // Settings file and log.
    ZvErrCode (*ZvIniOpen)(const char* path);
    int (*ZvIniIsOpened)();
    ZvErrCode (*ZvIniClose)();
    int32_t (*ZvIniCustGetInt)(ZvIniHandle ini, const char* section, const char* key, int32_t def);
    uint32_t (*ZvIniCustGetStr)(ZvIniHandle ini, char* buffer, uint32_t size, const char* section,
                                const char* key, const char* def);
    ZvErrCode (*ZvLogOpen)(const char* section);
    int (*ZvLogIsOpened)();
    void (*ZvLogClose)();
    // Library starts and stops.
    ZvErrCode (*ZvMQStartup)();
    void (*ZvMQCleanup)();
    ZvErrCode (*ZvDBStartup)();
    ZvErrCode (*ZvDBCleanup)();
    ZvErrCode (*ZvReplStartup)();
    ZvErrCode (*ZvReplCleanup)();
    // Connections.
    ZvErrCode (*ZvMQCreateConnection)(ZvMQConnHandle* handle);
    ZvErrCode (*ZvMQFreeConnection)(ZvMQConnHandle handle);
    ZvErrCode (*ZvMQConnectEx)(ZvMQConnHandle handle, const char* conn_str, uint32_t timeout_ms,
                               int* fatal);
    ZvErrCode (*ZvMQLogin)(ZvMQConnHandle handle, const char* login, uint32_t* login_id);
    ZvErrCode (*ZvMQLogout)(ZvMQConnHandle handle);
    ZvErrCode (*ZvMQGetMsg)(ZvMQConnHandle handle, ZvMsg** msg, uint32_t timeout_ms);
    ZvErrCode (*ZvMQGetStatus)(ZvMQConnHandle handle, uint32_t* status);
    ZvErrCode (*ZvMQGetNodeName)(ZvMQConnHandle handle, char* buffer, uint64_t* size);
    int (*ZvReplProcessMessage)(ZvMQConnHandle connection, ZvMsg* msg);
    // Data streams.
    ZvErrCode (*ZvReplCreateDatastream)(ZvReplDatastream* stream);
    ZvErrCode (*ZvReplFreeDatastream)(ZvReplDatastream stream);
    ZvErrCode (*ZvReplCloseDatastream)(ZvReplDatastream stream);
    ZvErrCode (*ZvReplGetDatastreamState)(ZvReplDatastream stream, uint32_t* state);
    ZvErrCode (*ZvReplOpenDatastream)(ZvReplDatastream stream, ZvMQConnHandle connection,
                                      const char* service, uint32_t flags,
                                      ZvReplDatastreamCallback callback, void* user,
                                      NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                                      uint32_t count);
    ZvErrCode (*ZvReplRequestDatastream)(ZvReplDatastream stream, const int64_t* revisions,
                                         uint32_t count);
    ZvErrCode (*ZvReplSetFilter)(ZvReplDatastream stream, uint32_t count,
                                 const uint64_t* table_indexes, const char* const* filters);
    ZvErrCode (*ZvReplGetDatastreamSrvScheme)(ZvReplDatastream stream,
                                              NS_ZvSysScheme::ZvDBScheme** scheme);
    // Transactions: the trading service's address, the send, the clock of
    // the order transactions' time stamps, and the queueing of a send job
    // on the layer's sender thread "tx-send" (false when the work could not
    // be queued; the work is then dropped without running).
    ZvErrCode (*ZvMQServiceResolve)(ZvMQConnHandle handle, const char* service, char* buffer,
                                    uint64_t* size, const char* const* excluded,
                                    uint32_t excluded_count);
    ZvErrCode (*ZvMQSendMsg)(ZvMQConnHandle handle, ZvMsg* msg, ZvMsg** reply, uint32_t timeout_ms);
    void (*ZvTimeGetCurrent)(ZvTIME* time);
    bool (*QueueUserWorkItem)(std::function<void()> work);
    // The wake-up a connection posts to itself: its application name and
    // the post.
    ZvErrCode (*ZvMQGetAppName)(ZvMQConnHandle handle, char* buffer, uint64_t* size);
    ZvErrCode (*ZvMQPostMsg)(ZvMQConnHandle handle, ZvMsg* msg);
};

const library_calls& DefaultLibraryCalls() noexcept;

}  // namespace ext
