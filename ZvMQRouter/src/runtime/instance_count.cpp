/*
 * Keeps one atomic counter per class id beside a table of printable names, both indexed by the
 * id's numeric value. CInstanceCounted changes the counters through the reference handed out here,
 * and the leak report walks both tables in step.
 */
#include "runtime/instance_count.h"

#include "zvsys/trace.h"

namespace module {

namespace {

constexpr size_t kClasses = static_cast<size_t>(Counted::kCount);

// Must stay in the order of Counted: CSchJob is 8 there and kNames[8] here. An extra name does not
// compile, but a forgotten one leaves a null pointer at the end.
constexpr const char* kNames[kClasses] = {
    "CDedicatedFuncall",
    "CDedicatedLogin",
    "CDedicatedLogout",
    "CPostWithUserModule",
    "ZvMQ_Router::CProcessAsync",
    "CProcessAsyncFn",
    "CProcessAsyncLL",
    "ZvMQ_Router",
    "CSchJob",
    "CLinkNotifMan::CPacket_",
    "CBytesWLenI",
    "CBytesWLenPriorityI",
    "CComposerAsIBytesWLenPriority",
    "conn::CConnection",
    "iocp::CIocpTask",
    "CLLMsgBuffer",
    "conn::CLRPCQConnection",
    "conn::CConnection::CSchRecTask",
    "conn::CConnection::CSuspRecvIoMsg",
    "conn::CConnection::HostsInfo",
    "CLRPCQConnection::HostInfo",
    "CDataDisp",
    "CSchDummyPingTask",
    "IStatFunctorDisconnect",
    "NS_RouterUser::CLoginCallback",
    "NS_RouterUser::CLogoutCallback",
    "NS_RouterUser::CServRegRequest",
    "NS_RouterUser::CServResolveRequest",
    "NS_RouterUser::CNodeStatus::CNotif",
    "NS_RouterUser::CNodeStatus::CMsgConnForPost",
    "NS_RouterServices::CServMan::CRegisterData",
    "NS_RouterServices::CServMan::CResolveData",
    "NS_RouterServices::CServMan::CProcessData",
    "NS_RouterAsNs::CConnCrypto",
    "NS_RouterAsNs::CCallOnCompleteLogin",
    "NS_RouterAsNs::CPeerTimeoutTask",
    "NS_RouterAsNs::CBytesQueue",
    "CFrameSlice",
    "CDataDisp::CLoginCompletion",
};

// Constant-initialised: no constructor runs at start-up.
std::atomic<int32_t> g_counts[kClasses];

}  // namespace

// The id is not range-checked, so kCount must not be passed: it would index one past the end.
std::atomic<int32_t>& InstanceCount(Counted id) {
    return g_counts[static_cast<size_t>(id)];
}

const char* InstanceCountName(Counted id) {
    return kNames[static_cast<size_t>(id)];
}

size_t LogInstanceLeaks() {
    size_t leaks = 0;
    for (size_t i = 0; i < kClasses; ++i) {
        // Counters are read one by one, so the report is no snapshot if objects still come and go.
        const int32_t count = g_counts[i].load(std::memory_order_acquire);
        // A negative count is logged too.
        if (count == 0) continue;
        // Counts classes, not objects: leftovers of 3 and 1 in two classes return 2.
        ++leaks;
        ZV_TRACE(ZvLogErrorEx, "IRC", "class %s, cnt %d", kNames[i], count);
    }
    return leaks;
}

}  // namespace module
