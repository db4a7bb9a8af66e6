// The custom scheme "FutSessContents" of the instruments-of-session store on VALMO_FUTINFO_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutSessContentsScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_sess_contents {

inline constexpr char kName[] = "FutSessContents";
inline constexpr uint32_t kTableCount = 2;

struct fut_sess_contents {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 424;
};

struct multileg_dict {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 40;
};

}  // namespace ext::schemes::fut_sess_contents
