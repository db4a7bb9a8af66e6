// The custom scheme "OptSessContents" of the options session-contents store on VALMO_OPTINFO_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateOptSessContentsScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::opt_sess_contents {

inline constexpr char kName[] = "OptSessContents";
inline constexpr uint32_t kTableCount = 4;

struct opt_sess_contents {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 380;
};

struct opt_vcb {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 200;
};

struct opt_exp_orders {
    static constexpr uint32_t kIndex = 2;
    static constexpr uint32_t kRowSize = 68;
};

struct opt_exprule {
    static constexpr uint32_t kIndex = 3;
    static constexpr uint32_t kRowSize = 96;
};

}  // namespace ext::schemes::opt_sess_contents
