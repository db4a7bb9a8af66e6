/*
 * Gathers the library functions the extension uses into one constant table of pointers, so that
 * the environment and the connections call through it and can be given another table. Two entries
 * are the extension's own functions: the log's opening, with its console option, and the queueing
 * of send work.
 */
#include "ext/library_calls.h"

#include "connection/send_queue.h"
#include "zvdb/zvdb.h"
#include "zvreplclient/repl.h"
#include "zvsys/log.h"

namespace ext {

namespace {

// The terminals' process log: its lines go to the console only when its
// section asks for it (logtoconsole=1); the file gets them all the same.
ZvErrCode OpenProcessLog(const char* section) {
    // The entry of nulls ends the list, as the call below is given no count.
    static constexpr ZvLogOption kOptions[] = {
        {"logtoconsole", "0", ZV_LOG_OPTION_DEFAULT},
        {nullptr, nullptr, 0},
    };
    return ::ZvLogOpenWithOption(section, ZV_INI_PROCESS, kOptions);
}

}  // namespace

const library_calls& DefaultLibraryCalls() noexcept {
    // Filled by position, so the order must be that of the members of library_calls: two entries
    // of the same type could change places and still compile. Being static, the table outlives
    // every reference returned to it.
    static constexpr library_calls calls = {
        ::ZvIniOpen,
        ::ZvIniIsOpened,
        ::ZvIniClose,
        ::ZvIniCustGetInt,
        ::ZvIniCustGetStr,
        OpenProcessLog,
        ::ZvLogIsOpened,
        ::ZvLogClose,
        ::ZvMQStartup,
        ::ZvMQCleanup,
        ::ZvDBStartup,
        ::ZvDBCleanup,
        ::ZvReplStartup,
        ::ZvReplCleanup,
        ::ZvMQCreateConnection,
        ::ZvMQFreeConnection,
        ::ZvMQConnectEx,
        ::ZvMQLogin,
        ::ZvMQLogout,
        ::ZvMQGetMsg,
        ::ZvMQGetStatus,
        ::ZvMQGetNodeName,
        ::ZvReplProcessMessage,
        ::ZvReplCreateDatastream,
        ::ZvReplFreeDatastream,
        ::ZvReplCloseDatastream,
        ::ZvReplGetDatastreamState,
        ::ZvReplOpenDatastream,
        ::ZvReplRequestDatastream,
        ::ZvReplSetFilter,
        ::ZvReplGetDatastreamSrvScheme,
        ::ZvMQServiceResolve,
        ::ZvMQSendMsg,
        ::ZvTimeGetCurrent,
        ext::QueueSendWork,
        ::ZvMQGetAppName,
        ::ZvMQPostMsg,
    };
    return calls;
}

}  // namespace ext
