// The options terminal's scheme "OptOrdersLog" (its default name): the tables of
// "FutOrdersLog" under a name of the caller's choice.
// Per table: its index in the scheme, the size of its row buffer and each
// field's offset and type in it (the plain layout the record library gives
// the table), with kFields listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>

#include "ext/schemes/fut_orders_log.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme under `name` (null: "OptOrdersLog"); the library's code. The
// new handle is the caller's.
ZvErrCode CreateOptOrdersLogScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::opt_orders_log {

inline constexpr char kDefaultName[] = "OptOrdersLog";
inline constexpr uint32_t kTableCount = 1;

using fut_orders_log::orders_log;

}  // namespace ext::schemes::opt_orders_log
