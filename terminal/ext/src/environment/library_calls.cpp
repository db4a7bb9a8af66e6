#include "ext/library_calls.h"

#include "connection/send_queue.h"
#include "zvdb/zvdb.h"
#include "zvreplclient/repl.h"
#include "zvsys/log.h"

namespace ext {

const library_calls& DefaultLibraryCalls() noexcept {
    static constexpr library_calls calls = {
        ::ZvIniOpen,
        ::ZvIniIsOpened,
        ::ZvIniClose,
        ::ZvIniCustGetInt,
        ::ZvIniCustGetStr,
        ::ZvLogOpen,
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
    };
    return calls;
}

}  // namespace ext
