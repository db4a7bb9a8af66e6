// ext::library_calls: the library functions the messaging environment and
// its connections call, gathered in one table. DefaultLibraryCalls() holds
// the libraries' own; a test copies it and puts its own function in place
// of any entry (a failing start, a counting message intake). The table
// must outlive the environment made with it and every connection of that
// environment.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/ini.h"
#include "zvsys/mq.h"

struct ZvMsg;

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
};

const library_calls& DefaultLibraryCalls() noexcept;

}  // namespace ext
