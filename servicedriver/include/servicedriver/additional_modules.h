// The router's additional modules: every key "module" (any case) of section
// [Modules] of an ini file names a driver string (service_driver.h) that is
// bound, in file order, as a module of the router's core version.
//
// Used by the router's main thread only.
#pragma once

#include <memory>
#include <vector>

#include "servicedriver/service_driver.h"
#include "zvsys/ini.h"

class CAdditionalModules {
  public:
    CAdditionalModules() = default;
    ~CAdditionalModules() { FreeAll(); }
    CAdditionalModules(const CAdditionalModules&) = delete;
    CAdditionalModules& operator=(const CAdditionalModules&) = delete;

    // Binds the modules of [Modules] with `host`. The first module that
    // cannot be loaded or refuses the core ends the enumeration: it is
    // logged ("module" category), freed, and COMMON:INTERNAL_ERROR returned;
    // the modules bound before it stay in the list. Any other failure of the
    // enumeration is returned as it is.
    ZvErrCode Load(IModuleServices* host, ZvIniHandle ini = ZV_INI_PROCESS);
    // Ends every module (FreeService, then the library) and empties the list.
    void FreeAll();

    size_t Count() const { return m_modules.size(); }

  private:
    static int OnKey(const char* section, const char* key, const char* value, void* user);

    IModuleServices* m_host = nullptr;
    std::vector<std::unique_ptr<CServiceDriver>> m_modules;
};
