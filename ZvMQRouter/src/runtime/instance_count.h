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
    CLoginCallback,
    CLogoutCallback,
    CServRegRequest,
    CServResolveRequest,
    CNodeStatus_CNotif,
    CNodeStatus_CMsgConnForPost,
    CServMan_CRegisterData,
    CServMan_CResolveData,
    CServMan_CProcessData,
    NS_RouterAsNs_CConnCrypto,
    NS_RouterAsNs_CCallOnCompleteLogin,
    NS_RouterAsNs_CPeerTimeoutTask,
    NS_RouterAsNs_CBytesQueue,
    CFrameSlice,
    CDataDisp_CLoginCompletion,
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

// Implements AddRef and Release of an interface that declares them (the
// shared router interfaces do not derive from IRc): one atomic count, 1 at
// construction, the object deleted at 0; and counts the class's instances.
template <class Interface, Counted Id>
class CCounted : public Interface, private CInstanceCounted<Id> {
  public:
    int32_t AddRef() override { return m_rc.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override {
        const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
        if (before == 1) delete this;
        return before - 1;
    }

  private:
    std::atomic<int32_t> m_rc{1};
};

}  // namespace module
