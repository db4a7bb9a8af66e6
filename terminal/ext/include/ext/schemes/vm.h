// The custom scheme "VM" of the variation-margin store on VALMO_VM_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateVMScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::vm {

inline constexpr char kName[] = "VM";
inline constexpr uint32_t kTableCount = 2;

struct fut_vm {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 64;
};

struct opt_vm {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 64;
};

}  // namespace ext::schemes::vm
