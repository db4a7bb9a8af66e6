/*
 * Remembers the atoms registered for the table's named rows, so that they can be dropped later
 * without the table.
 */
#include "module/module_table.h"

#include <vector>

#include "zvsys/frame.h"

namespace module {

namespace {
std::vector<uint16_t>& Atoms() {
    static std::vector<uint16_t> atoms;
    return atoms;
}
}  // namespace

void RegisterBuiltinAtoms(const BuiltinTable& table) {
    for (const BuiltinModule& row : table)
        if (row.atom_name != nullptr) Atoms().push_back(ZvSysModuleRegister(row.atom_name));
}

void UnregisterBuiltinAtoms() {
    for (uint16_t atom : Atoms()) ZvSysModuleUnregister(atom);
    // Emptying the list keeps a repeated call from unregistering the same atoms twice.
    Atoms().clear();
}

}  // namespace module
