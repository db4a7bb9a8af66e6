// Loading of the router's additional modules from [Modules].
#include "servicedriver/additional_modules.h"

#include <strings.h>

#include <new>

#include "zvsys/log.h"

namespace {
constexpr const char* kCategory = "module";
}

ZvErrCode CAdditionalModules::Load(IModuleServices* host, ZvIniHandle ini) {
    // Kept in the object because OnKey receives only the user pointer and needs the host for
    // GetService.
    m_host = host;
    return ZvIniCustEnumKeys(ini, "Modules", &CAdditionalModules::OnKey, this);
}

int CAdditionalModules::OnKey(const char* /*section*/, const char* key, const char* value,
                              void* user) {
    // Returning 0 goes on to the next key; a nonzero value ends the enumeration.
    if (::strcasecmp(key, "module") != 0) return 0;
    auto* self = static_cast<CAdditionalModules*>(user);
    std::unique_ptr<CServiceDriver> driver(new (std::nothrow) CServiceDriver);
    // The order matters: GetService works only on a driver that Load has bound, and a failed step
    // skips the rest.
    bool bound = driver && driver->Load(value) && driver->GetService(self->m_host) != nullptr;
    if (bound) {
        try {
            self->m_modules.push_back(std::move(driver));
        } catch (const std::bad_alloc&) {
            // A push_back that fails to grow the list leaves driver unmoved, so the Free below
            // still reaches the started module.
            bound = false;
        }
    }
    if (!bound) {
        ZvLogErrorEx(kCategory, "Couldn't load additional module;dll '%s'", value);
        if (driver) driver->Free();
        return static_cast<int>(zverr::COMMON_INTERNAL_ERROR);
    }
    ZvLogInfoEx(kCategory, "Additional module loaded;dll '%s'", value);
    return 0;
}

void CAdditionalModules::FreeAll() {
    // Modules end in the order they were bound. Their bindings are then empty, so the destructors
    // run by clear have nothing left to end.
    for (auto& driver : m_modules) driver->Free();
    m_modules.clear();
}
