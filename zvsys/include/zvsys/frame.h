// The library frame: the version export and the module registry.
//
// Each module (a unit of code with its own registration) registers its name
// once per process when its library loads. A second registration of the same
// name means the module's code is present twice: "Module has already been
// loaded" goes to stderr and syslog, the duplicate gets atom 0, and loading
// goes on. The registry lives in ZvSys64, so every library of the system that
// registers through these exports shares it.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

// Stores a pointer to the version text ("202"), valid while the library is loaded.
ZV_API ZvErrCode ZvGetVersion(const char** version);

// Returns the module's atom, or 0 when the name is already registered (or empty).
ZV_API uint16_t ZvSysModuleRegister(const char* name);
// Drops a registration; atom 0 is ignored.
ZV_API void ZvSysModuleUnregister(uint16_t atom);
