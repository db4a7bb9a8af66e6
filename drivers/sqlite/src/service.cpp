// The driver library's entries: the service that makes connections.
#include <new>

#include "objects.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_ZvDBSQLite {
namespace {

constexpr uint32_t kModuleMajor = 8;
constexpr uint32_t kModuleMinor = 0;
constexpr char kBuild = 'r';
constexpr uint32_t kCoreMajor = 1;

class CSqliteService final : public ZvDBService {
  public:
    ZvErrCode CheckVersion(uint32_t core_major, uint32_t core_minor, uint32_t* module_major,
                           uint32_t* module_minor, char core_build, char* module_build) override {
        if (module_major == nullptr || module_minor == nullptr || module_build == nullptr)
            return zverr::COMMON_WRONG_ARGUMENTS;
        *module_major = kModuleMajor;
        *module_minor = kModuleMinor;
        *module_build = kBuild;
        if (core_major != kCoreMajor) {
            ZV_TRACE(ZvLogError, "Version mismatch: we want core v.%02d.%02d, was loaded v.%02d.%02d",
                     static_cast<int>(kCoreMajor), 0, static_cast<int>(core_major),
                     static_cast<int>(core_minor));
            return zverr::COMMON_INVALID_INTERFACE_VERSION;
        }
        if (core_build != kBuild) {
            ZV_TRACE(ZvLogError, "Build mismatch: we want core build '%c', was loaded '%c'", kBuild,
                     core_build);
            return zverr::COMMON_WRONG_BUILD;
        }
        return 0;
    }

    ZvErrCode CreateConnection(ZvDBConnection** out, CServiceDriver* binding) override {
        if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
        try {
            auto* connection = new CSqliteConnection(binding);
            if (ZvErrCode rc = connection->Init()) {
                connection->Release();
                return rc;
            }
            *out = connection;
            return 0;
        } catch (const std::bad_alloc&) {
            return zverr::COMMON_NO_MEMORY;
        }
    }
};

}  // namespace
}  // namespace NS_ZvDBSQLite

#define ZVDB_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

ZVDB_DRIVER_EXPORT bool GetService(void*, void** service) {
    if (service == nullptr) return false;
    auto* made = new (std::nothrow) NS_ZvDBSQLite::CSqliteService;
    if (made == nullptr) return false;
    *service = static_cast<ZvDBService*>(made);
    return true;
}

ZVDB_DRIVER_EXPORT void FreeService(void* service) {
    delete static_cast<NS_ZvDBSQLite::CSqliteService*>(static_cast<ZvDBService*>(service));
}
