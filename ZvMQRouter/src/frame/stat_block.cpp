/*
 * Registers a module first, because its handle is needed to announce the entries, then walks the
 * entries and picks the announcing call by type. Only the registration decides the result: when an
 * entry is refused, the return value is still 0.
 */
#include "frame/stat_block.h"

#include "zvsys/trace.h"

ZvErrCode RegisterStatBlock(IModuleServices* services, const char* module_name,
                            ZvMQStatModule** module, const StatBlockEntry* entries, uint32_t count,
                            const void* owner) {
    IStat* stat = services ? services->GetStat() : nullptr;
    // Null services and a null registry take the same path as a refused registration.
    const ZvErrCode code =
        stat ? stat->RegisterModule(owner, module_name, module) : zverr::COMMON_WRONG_ARGUMENTS;
    if (code != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, code, "router_stat",
                 "Couldn't register stat module;module '%s'", module_name ? module_name : "");
        return code;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const StatBlockEntry& e = entries[i];
        // Both functor types share one call, whose fifth argument is 1 for ACTION and 0 for
        // FUNCTOR.
        const bool functor = e.type == zvmqstat::FUNCTOR || e.type == zvmqstat::ACTION;
        const ZvErrCode r = functor
                                ? stat->AnnounceFunctor(*module, e.name, e.functor, 0,
                                                        e.type == zvmqstat::ACTION ? 1 : 0, nullptr)
                                : stat->AnnounceStatisticForUserData(*module, e.name, e.type,
                                                                     e.data, e.size, 0, nullptr);
        if (r != 0)
            ZV_TRACE(ZvLogErrorWithCodeEx, r, "router_stat",
                     "Couldn't register stat data;module '%s';data '%s'", module_name,
                     e.name ? e.name : "");
    }
    return 0;
}
