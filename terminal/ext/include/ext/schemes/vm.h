// The custom scheme "VM" of the variation-margin store on VALMO_VM_REPL.
// Per table: its index in the scheme, the size of its row buffer and each
// field's offset and type in it (the plain layout the record library gives
// the table), with kFields listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateVMScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::vm {

inline constexpr char kName[] = "VM";
inline constexpr uint32_t kTableCount = 2;

struct fut_vm : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 64;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr int_field<int32_t> sess_id{"sess_id", 28};
    static constexpr text_field client_code{"client_code", 32, 7};
    static constexpr decimal_field vm{"vm", 40, 16, 5};
    static constexpr decimal_field vm_real{"vm_real", 51, 16, 5};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(isin_id, sess_id, client_code, vm, vm_real));
};

struct opt_vm : repl_fields {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 64;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr int_field<int32_t> sess_id{"sess_id", 28};
    static constexpr text_field client_code{"client_code", 32, 7};
    static constexpr decimal_field vm{"vm", 40, 16, 5};
    static constexpr decimal_field vm_real{"vm_real", 51, 16, 5};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(isin_id, sess_id, client_code, vm, vm_real));
};

}  // namespace ext::schemes::vm
