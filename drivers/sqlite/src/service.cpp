// The driver library's entries: the service that makes connections.
#include <new>
#include <type_traits>

#include "objects.h"
#include "servicedriver/service_driver.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_ZvDBSQLite {
namespace {

// What CheckVersion reports as the module's own version and build; the core is compared with the
// kZvDBCore constants instead.
constexpr int32_t kModuleMajor = 8;
constexpr int32_t kModuleMinor = 0;
constexpr char kBuild = 'r';

class CSqliteService final : public ZvDBService {
  public:
    // The module's numbers are written before the tests, so a caller learns them even when it is
    // refused; each pointer may be null. The major version and the build letter must match, while
    // the core's minor version only appears in the trace.
    ZvErrCode CheckVersion(int32_t core_major, int32_t core_minor, int32_t* module_major,
                           int32_t* module_minor, char core_build, char* module_build) override {
        if (module_major) *module_major = kModuleMajor;
        if (module_minor) *module_minor = kModuleMinor;
        if (module_build) *module_build = kBuild;
        if (core_major != kZvDBCoreMajor) {
            ZV_TRACE(ZvLogError,
                     "Version mismatch: we want core v.%02d.%02d, was loaded v.%02d.%02d",
                     kZvDBCoreMajor, kZvDBCoreMinor, core_major, core_minor);
            return zverr::COMMON_INVALID_INTERFACE_VERSION;
        }
        if (core_build != kZvDBCoreBuild) {
            ZV_TRACE(ZvLogError, "Build mismatch: we want core build '%c', was loaded '%c'",
                     kZvDBCoreBuild, core_build);
            return zverr::COMMON_WRONG_BUILD;
        }
        return 0;
    }

    // On any failure *out is left as it was. A connection whose Init fails is given up through
    // Release, like the other counted objects here.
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

// The plain form of new returns null here instead of throwing, so running out of memory is
// reported as false.
ZVDB_DRIVER_EXPORT bool GetService(IModuleServices*, void** service) {
    if (service == nullptr) return false;
    auto* made = new (std::nothrow) NS_ZvDBSQLite::CSqliteService;
    if (made == nullptr) return false;
    *service = static_cast<ZvDBService*>(made);
    return true;
}

// The void pointer is cast back through ZvDBService, the type GetService stored it as; going
// straight to CSqliteService would not be a valid round trip through void.
ZVDB_DRIVER_EXPORT void FreeService(void* service) {
    delete static_cast<NS_ZvDBSQLite::CSqliteService*>(static_cast<ZvDBService*>(service));
}

// The loader calls the entries through these pointer types: a call through
// another function type is undefined.
static_assert(std::is_same_v<decltype(&GetService), ZvGetServiceProc>);
static_assert(std::is_same_v<decltype(&FreeService), ZvFreeServiceProc>);
