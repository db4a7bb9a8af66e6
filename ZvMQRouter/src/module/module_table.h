// The form of the router's table of built-in modules, in the order the
// process object loads them. Each row holds a module's atom name and its
// load and unload functions; a row left empty is a module this program is
// built without. The program fills its table in its composition root
// (shell/builtin_modules.h); tests give the process object tables of their
// own.
//
// A load function creates the module with the process object, stores its
// interface into CModule::Modules(), registers its frame types and returns
// false when it could not. An unload function destroys the module (the
// pointer may be null) and clears it. Both run on the main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace module {

class CModule;

enum class Builtin : uint32_t {
    Router,
    Reply,
    User,
    Auth,
    Services,
    ProgramMonitor,
    GRNT,
    TimeSync,
    RouterReplica,
    kCount
};

struct BuiltinModule {
    const char* atom_name = nullptr;  // the module's process-global atom; null: none
    bool (*load)(CModule* host) = nullptr;
    void (*unload)(CModule* host) = nullptr;
};

using BuiltinTable = std::array<BuiltinModule, static_cast<size_t>(Builtin::kCount)>;

// Registers every built-in module's atom (at program start) and drops them
// again; a duplicate is reported by the library and start-up goes on.
void RegisterBuiltinAtoms(const BuiltinTable& table);
void UnregisterBuiltinAtoms();

}  // namespace module
