// The custom scheme "Info" of the exchange-information store on VALMO_INFO_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateInfoScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::info {

inline constexpr char kName[] = "Info";
inline constexpr uint32_t kTableCount = 2;

struct broker_params {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 68;
};

struct client_params {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 80;
};

}  // namespace ext::schemes::info
