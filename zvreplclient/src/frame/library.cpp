// The library's start and stop and the process-wide busy-retry pair.
#include "frame/export_guard.h"
#include "frame/registry.h"
#include "stream/log.h"
#include "zvreplclient/repl.h"
#include "zvsys/start_count.h"
#include "zvsys/zv_time.h"

using namespace nm_ZvReplClient;

namespace {

struct LibraryState {
    CZvStartCount starts;
    bool started = false;  // under the start count's serialisation
    ZvTIME unset_time{};   // 1900/01/01: a local time that is not set
};

// Created on first use and kept for the life of the process, so a late cleanup call still finds
// it.
LibraryState& Library() {
    static LibraryState* state = new LibraryState;
    return *state;
}

ZvErrCode FirstStart() {
    LibraryState& lib = Library();
    if (lib.started) {
        REPL_ERROR("Client replication library already started");
        return zverr::COMMON_ALREADY_INITIALIZED;
    }
    ZvTimeGetFromStr(&lib.unset_time, "1900/01/01");
    lib.started = true;
    REPL_INFO("Client replication library started");
    ZvErrCode rc = ZvMQStartup();
    if (rc == 0) {
        // The handler can be registered only once messaging is up. If registering fails, the
        // messaging start is undone here, because LastStop() will not run for a failed start.
        rc = ZvMQRegisterLLMsgHandler(nullptr, 0x12001, ZvReplLLMsgHandler, nullptr);
        if (rc) ZvMQCleanup();
    }
    if (rc) lib.started = false;  // the count stays 0: a later start tries again
    return rc;
}

void LastStop() {
    LibraryState& lib = Library();
    // Streams are closed while messaging still runs, so ZvMQCleanup() comes last. The registry's
    // references are dropped when the loop ends.
    for (CZvRcPtr<CStream>& s : RegistryTakeAll()) s->CloseByCaller();
    lib.started = false;
    REPL_INFO("Client replication library stopped");
    ZvMQCleanup();
}

}  // namespace

ZV_API ZvErrCode ZvReplStartup(void) {
    return Guarded([] { return Library().starts.Start(FirstStart); });
}

ZV_API ZvErrCode ZvReplCleanup(void) {
    return Guarded([] {
        Library().starts.Stop(LastStop);
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvReplSetDBBusyRetryOpt(uint32_t retry_count, uint32_t retry_option) {
    // A zero in either argument refuses the call and leaves both stored values as they were; both
    // begin at 1.
    if (retry_count == 0 || retry_option == 0) return zverr::COMMON_WRONG_ARGUMENTS;
    Globals().busy_retry_count.store(retry_count, std::memory_order_relaxed);
    Globals().busy_retry_option.store(retry_option, std::memory_order_relaxed);
    return 0;
}
