// The ZvMQStat exports over the process's registry. Before the library's
// attach steps and after its unload there is none: COMMON:OBJECT_NOT_INITED.
#include <limits.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "mqstat/stat_registry.h"
#include "mqstat/version_note.h"
#include "plat/process.h"

using NS_Stat::CMQStat;

namespace {

// Common gate of the exports below: it fetches the registry anew on each call, so a call after
// unload gets an error code instead of a dangling pointer. It is noexcept, so an exception that
// escapes fn ends the process; an operation that can throw has to turn that into a code itself.
template <class Fn>
ZvErrCode WithRegistry(Fn&& fn) noexcept {
    CMQStat* registry = NS_Stat::Registry();
    if (!registry) return zverr::COMMON_OBJECT_NOT_INITED;
    return fn(*registry);
}

// Copies a text, cut to fit the buffer and terminated.
void CopyCut(const std::string& text, char* buffer, uint32_t size) {
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

ZV_API ZvErrCode ZvMQStatRegisterModule(const void* owner, const char* name,
                                        ZvMQStatModule** module) {
    return WithRegistry([&](CMQStat& r) { return r.RegisterModule(owner, name, module); });
}

ZV_API ZvErrCode ZvMQStatUnregisterModule(ZvMQStatModule* module) {
    return WithRegistry([&](CMQStat& r) { return r.UnregisterModule(module); });
}

// The registry keeps the data pointer and reads through it at query time, so the memory must stay
// valid until the statistic is revoked or its module is purged or unregistered.
ZV_API ZvErrCode ZvMQStatAnnounceStatisticForUserData(ZvMQStatModule* module, const char* name,
                                                      uint32_t type, const void* data,
                                                      uint64_t size, int32_t lockable,
                                                      ZvMQStatStatistic** statistic) {
    return WithRegistry([&](CMQStat& r) {
        return r.AnnounceStatisticForUserData(module, name, type, data, size, lockable, statistic);
    });
}

ZV_API ZvErrCode ZvMQStatAnnounceFunctor(ZvMQStatModule* module, const char* name,
                                         IStatFunctor* functor, int32_t lockable, int32_t hidden,
                                         ZvMQStatStatistic** statistic) {
    return WithRegistry([&](CMQStat& r) {
        return r.AnnounceFunctor(module, name, functor, lockable, hidden, statistic);
    });
}

// On success the statistic's lock stays held after the return, until ZvMQStatUnlockStatisticData
// is called; a query that prints this statistic waits meanwhile.
ZV_API ZvErrCode ZvMQStatLockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) {
    return WithRegistry([&](CMQStat& r) { return r.LockStatisticData(module, statistic); });
}

ZV_API ZvErrCode ZvMQStatUnlockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) {
    return WithRegistry([&](CMQStat& r) { return r.UnlockStatisticData(module, statistic); });
}

ZV_API ZvErrCode ZvMQStatRevokeStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) {
    return WithRegistry([&](CMQStat& r) { return r.RevokeStatisticData(module, statistic); });
}

ZV_API ZvErrCode ZvMQStatPurgeStatistics(ZvMQStatModule* module) {
    return WithRegistry([&](CMQStat& r) { return r.PurgeStatistics(module); });
}

// Registers instance as a module named "BinaryModule" and announces its file name and version as
// two statistics. Both are read from the caller's buffers, so these must outlive the module's
// registration.
ZV_API ZvErrCode ZvMQStatSetBinaryModuleVersion(const void* instance, const void** owner,
                                                const char** module_name, ZvMQStatModule** module,
                                                char* version, uint32_t version_size,
                                                char* file_name, uint32_t file_name_size) {
    // Zero sizes are refused here because CopyCut needs room for the terminator.
    if (!owner || !module_name || !module || !version || version_size == 0 || !file_name ||
        file_name_size == 0)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return WithRegistry([&](CMQStat& r) -> ZvErrCode {
        try {
            *owner = instance;
            *module_name = "BinaryModule";
            // A second call for the same instance ends here with MQSTAT_ALREADY_REGISTERED and
            // leaves *module unset.
            if (ZvErrCode rc = r.RegisterModule(instance, "BinaryModule", module)) return rc;

            const std::string path = plat::ModulePathOf(instance);
            // From here on a failure leaves the module registered with *module set, so the caller
            // still has to unregister it, as WithdrawLibrary does.
            if (path.empty()) return zverr::COMMON_SYSCALL_FAILED;
            if (path.size() >= PATH_MAX) return zverr::COMMON_BUFFER_TOO_SMALL;
            CopyCut(path, file_name, file_name_size);

            std::memset(version, 0, version_size);
            NS_Stat::ModuleVersion v;
            NS_Stat::ReadModuleVersion(instance, v);
            CopyCut(v.file_version + v.special_build, version, version_size);

            // The announced size is the text's length now, without the terminator; a later change
            // to the buffer would still be printed at this length.
            r.AnnounceStatisticForUserData(*module, "Name", zvmqstat::BYTES, file_name,
                                           std::strlen(file_name), 0, nullptr);
            return r.AnnounceStatisticForUserData(*module, "Version", zvmqstat::BYTES, version,
                                                  std::strlen(version), 0, nullptr);
        } catch (const std::bad_alloc&) {
            return zverr::COMMON_NO_MEMORY;
        }
    });
}
