// The options terminal's scheme "OptOrderBook" (its default name): the tables of
// "FutOrderBook" under a name of the caller's choice.
// Per table: its index in the scheme, the size of its row buffer and each
// field's offset and type in it (the plain layout the record library gives
// the table), with kFields listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>

#include "ext/schemes/fut_order_book.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme under `name` (null: "OptOrderBook"); the library's code. The
// new handle is the caller's.
ZvErrCode CreateOptOrderBookScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::opt_order_book {

inline constexpr char kDefaultName[] = "OptOrderBook";
inline constexpr uint32_t kTableCount = 2;

using fut_order_book::info;
using fut_order_book::orders;

}  // namespace ext::schemes::opt_order_book
