// Live-instance counters: one process-wide count per router class, raised in
// its constructor and lowered in its destructor, so that objects left over at
// exit can be reported by class name ("class %s, cnt %d", category "IRC").
// A class counts itself by deriving from CInstanceCounted<its id>.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace module {

// In the order the router registers them.
enum class Counted : uint32_t {
    CDedicatedFuncall,
    CDedicatedLogin,
    CDedicatedLogout,
    CPostWithUserModule,
    ZvMQ_Router_CProcessAsync,
    CProcessAsyncFn,
    CProcessAsyncLL,
    ZvMQ_Router,
    CSchJob,
    CLinkNotifMan_CPacket_,
    CBytesWLenI,
    CBytesWLenPriorityI,
    CComposerAsIBytesWLenPriority,
    conn_CConnection,
    iocp_CIocpTask,
    CLLMsgBuffer,
    conn_CLRPCQConnection,
    conn_CConnection_CSchRecTask,
    conn_CConnection_CSuspRecvIoMsg,
    conn_CConnection_HostsInfo,
    CLRPCQConnection_HostInfo,
    CDataDisp,
    CSchDummyPingTask,
    IStatFunctorDisconnect,
    kCount
};

std::atomic<int32_t>& InstanceCount(Counted id);
const char* InstanceCountName(Counted id);
// Logs every class whose count is not 0; returns how many were logged.
size_t LogInstanceLeaks();

template <Counted Id>
class CInstanceCounted {
  protected:
    CInstanceCounted() { InstanceCount(Id).fetch_add(1, std::memory_order_relaxed); }
    CInstanceCounted(const CInstanceCounted&) : CInstanceCounted() {}
    ~CInstanceCounted() { InstanceCount(Id).fetch_sub(1, std::memory_order_relaxed); }
};

}  // namespace module
