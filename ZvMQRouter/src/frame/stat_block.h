// Publishing a block of statistics under one module of the process's
// statistics registry (zvsys/mqstat.h), as links do for themselves.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/mqstat.h"
#include "zvsys/router_services.h"

// One statistic of a block: type codes FUNCTOR (14) and ACTION (15) take the
// functor, every other type the data and its size.
struct StatBlockEntry {
    const char* name;
    uint32_t type;
    uint32_t size;
    const void* data;
    IStatFunctor* functor;
};

// Registers a statistics module (owner, name) with the services' statistics
// registry and announces the entries. A failed registration is logged and
// returned ("Couldn't register stat module;module '%s'"; COMMON:WRONG_ARGUMENTS
// when there is no registry); an entry that cannot be announced is logged
// ("Couldn't register stat data;module '%s';data '%s'") and the next one
// tried. *module receives the handle for unregistering.
ZvErrCode RegisterStatBlock(IModuleServices* services, const char* module_name,
                            ZvMQStatModule** module, const StatBlockEntry* entries, uint32_t count,
                            const void* owner);
