/*
 * Carries the root router's clock to the routers below and to local programs. Two paths meet here:
 * the scheduler runs the job that calls BroadcastRootTime on the root, and received time frames
 * come to ProcessLLMsg on other routers. Both send the time down first and then end in
 * PostToLocals, so local programs get the same message from either. Loading registers the service
 * for its frame types; Start then registers the statistic and schedules the job. The clock
 * difference is an atomic, because the statistics registry reads it by address while frames are
 * being handled.
 */
#include "timesync/time_sync_service.h"

#include <cstring>
#include <new>
#include <string>

#include "module/module.h"
#include "zvsys/msg.h"
#include "zvsys/trace.h"

namespace NS_RouterTimeSync {

namespace {

constexpr const char* kCat = "TimeSync";
constexpr uint32_t kSelectDown = 2;
constexpr uint32_t kSelectLocal = 8;
constexpr uint32_t kUplink = 1;
constexpr uint32_t kNodeRoot = 2;
constexpr size_t kNodeNameSize = 1025;

}  // namespace

// The dispatcher's lock, when one is passed, is given up first, so building and sending the
// messages does not run under it.
void ScheduledTimeSyncEntry::Execute(ICs* dispatch) {
    if (dispatch) dispatch->Unlock();
    m_service->BroadcastRootTime();
}

// Null services leave m_router null, which both broadcast paths check for, but Start needs real
// services. A null clock falls back to the system one.
TimeSyncService::TimeSyncService(IModuleServices* services, TimeSource clock)
    : m_services(services),
      m_router(services ? services->GetRouter() : nullptr),
      m_clock(clock ? clock : &ZvTimeGetCurrent) {}

TimeSyncService::~TimeSyncService() {
    // The job goes first, because its entry holds a plain pointer to this object. The null checks
    // also cover a Start that failed halfway or never ran.
    if (m_job) {
        if (IScheduler* scheduler = m_services->GetScheduler()) scheduler->Cancel(m_job);
        m_job->Release();
        m_job = nullptr;
    }
    if (m_entry) {
        m_entry->Release();
        m_entry = nullptr;
    }
    // The registry outlives the router's statistics service (which may be
    // gone by now), so the module is dropped through the registry itself.
    if (m_stat_registered) ZvMQStatUnregisterModule(m_stat_module);
}

// The statistic is optional: failing to register it is only logged, and rc is then replaced by the
// scheduler's result. A missing scheduler does fail Start. An entry created before such a failure
// stays in m_entry for the destructor to release.
ZvErrCode TimeSyncService::Start() {
    IStat* stat = m_services->GetStat();
    ZvErrCode rc = stat ? stat->RegisterModule(this, "TimeSync", &m_stat_module)
                        : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc == 0) {
        // The registry gets the address of the atomic and reads it as a plain four-byte integer,
        // so the atomic must add no bytes of its own.
        static_assert(sizeof m_delta == sizeof(int32_t));
        rc = stat->AnnounceStatisticForUserData(m_stat_module, "ROOT time delta", 6, &m_delta,
                                                sizeof(int32_t), 0, nullptr);
        // A module without its statistic is taken back at once, and m_stat_registered stays false
        // so the destructor does not unregister it again.
        if (rc != 0) {
            stat->UnregisterModule(m_stat_module);
            m_stat_module = nullptr;
        }
    }
    if (rc == 0)
        m_stat_registered = true;
    else
        ZV_TRACE(ZvLogWarningEx, kCat, "Couldn't register stat module TymeSync or stat parameter for it");

    m_entry = new (std::nothrow) ScheduledTimeSyncEntry(this);
    if (!m_entry) return zverr::COMMON_NO_MEMORY;
    IScheduler* scheduler = m_services->GetScheduler();
    if (!scheduler) return zverr::COMMON_OBJECT_NOT_INITED;
    const int64_t start = 0;
    return scheduler->Schedule(m_entry, &start, kBroadcastPeriodMs, &m_job);
}

ZvErrCode TimeSyncService::PostToLocals(const ZvTIME& time, const char* failure) {
    char node[kNodeNameSize] = "";
    // A missing node name is not fatal: the message goes out with an empty sender.
    if (m_router->GetNodeName(node, sizeof node) != 0) node[0] = '\0';
    CZvMsgPtr msg;
    ZvErrCode rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetAddrFrom(msg, node);
    if (rc == 0) rc = ZvMsgSetType(msg, 7);
    if (rc == 0) rc = ZvMsgSetField(msg, "Zv_Time", &time, sizeof time);
    if (rc == 0) rc = ZvMsgSetCategory(msg, "Zv_System");
    // The size is asked for before the buffer is made, and each step is skipped once rc is
    // non-zero, so the first error is the one logged and returned.
    uint64_t size = 0;
    if (rc == 0) rc = ZvMsgGetMessageBlockSize(msg, &size);
    std::string block;
    if (rc == 0) {
        try {
            block.resize(size);
        } catch (const std::bad_alloc&) {
            rc = zverr::COMMON_NO_MEMORY;
        }
    }
    if (rc == 0) rc = ZvMsgSaveMessageToBlock(msg, block.data(), size);
    if (rc == 0)
        rc = m_router->Broadcast(kLocalTimeType, block.data(), static_cast<uint32_t>(size), 0,
                                 kSelectLocal);
    if (rc != 0) ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "%s", failure);
    return rc;
}

void TimeSyncService::BroadcastRootTime() {
    if (!m_router || m_router->GetNodeType() != kNodeRoot) return;
    // The name is read only as a test: without one the root sends nothing in this run.
    // PostToLocals reads it again for the sender.
    char node[kNodeNameSize] = "";
    if (const ZvErrCode rc = m_router->GetNodeName(node, sizeof node)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Get My Address failed");
        return;
    }
    ZvTIME now{};
    m_clock(&now);
    // A failure here is logged and the local programs are still told, with the same reading of the
    // clock.
    if (const ZvErrCode rc =
            m_router->Broadcast(kRootTimeType, &now, sizeof now, 0, kSelectDown))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't post ZvTIME of ROOT router to all DOWN connection(s)");
    PostToLocals(now, "Couldn't post ZvTIME of ROOT router to all LOCAL connection(s)");
}

ZvErrCode TimeSyncService::ProcessLLMsg(const LLMsgHeader* header, const void* body,
                                        IMsgConnection* from) {
    if (!m_router) return zverr::COMMON_OBJECT_NOT_INITED;
    uint32_t kind = 0;
    // A null sender or a failed lookup becomes kind 0, which is not kUplink, so the frame is
    // dropped below. The drop returns 0, so the caller sees no error.
    if (from == nullptr || m_router->GetLinkKind(from, &kind) != 0) kind = 0;
    const uint32_t node_type = m_router->GetNodeType();
    if (kind != kUplink || node_type == kNodeRoot) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Root time dropped: it is taken only from the uplink of a router that is not "
                 "the root;link kind 0x%X;node type %u;LUID 0x%llX",
                 kind, node_type,
                 static_cast<unsigned long long>(from ? from->GetLUID() : 0));
        return 0;
    }
    const uint32_t size = header ? header->size : 0;
    // A longer body is accepted: of 12 bytes the first 10 are read as the time, and all 12 are
    // passed on down.
    if (body == nullptr || size < sizeof(ZvTIME)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_INTERNAL_ERROR, kCat,
                 "recv pBody is not correct for zvtime");
        return zverr::COMMON_INTERNAL_ERROR;
    }
    ZvTIME root{};
    std::memcpy(&root, body, sizeof root);
    if (ZvTimeCheck(&root) != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_INTERNAL_ERROR, kCat,
                 "recv time is not correct time");
        return zverr::COMMON_INTERNAL_ERROR;
    }
    ZvTIME now{};
    m_clock(&now);
    // Root minus local: a root at 12:00:05.000 and a local clock at 12:00:03.500 give 1500.
    // Relaxed order is enough, since no other data is published with the number.
    m_delta.store(ZvTimeDiffEx(&root, &now, zvtime::MILLISECONDS), std::memory_order_relaxed);
    // Failing to pass the time on does not change the result, which comes from the local post
    // alone.
    if (m_router->Broadcast(kRootTimeType, body, size, 0, kSelectDown) != 0)
        ZV_TRACE(ZvLogInfoEx, kCat,
                 "Couldn't retransmit ZvTIME of ROOT router to all DOWN connection(s)");
    return PostToLocals(root, "Couldn't post RecvTime of ROOT router to all LOCAL connection(s)");
}

bool LoadTimeSyncModule(module::CModule* host) {
    auto* service = new (std::nothrow) TimeSyncService(host);
    if (!service) return false;
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "RouterTimeSync loaded.");
    // Until registration succeeds this function owns the service and deletes it on failure;
    // afterwards the host's module table holds it until UnloadTimeSyncModule. Start is not called
    // here.
    if (host->RegisterLLMsgTypes(kTimeTypeFirst, kTimeTypeLast, service, false) != 0) {
        delete service;
        return false;
    }
    host->Modules().time_sync = service;
    return true;
}

void UnloadTimeSyncModule(module::CModule* host) {
    delete host->Modules().time_sync;
    host->Modules().time_sync = nullptr;
}

}  // namespace NS_RouterTimeSync
