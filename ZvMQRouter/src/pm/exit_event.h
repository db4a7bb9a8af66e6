// The router's own exit event, handed over by the process that started it.
//
// A parent may pass a process table: "ZvPROCESS_TABLE_ADDRESS" names (in
// hexadecimal) the descriptor of a size-sealed memory file of 1280 bytes,
// 32 entries of a 32-byte zero-terminated name and an 8-byte value. The
// table is read once into private memory; its entry "VQNExitEvent" holds the
// exit event's descriptor number. Without a table, or without that entry,
// the environment variable "VQNExitEvent" holds the number. Either may be
// written with or without "0x". A number that is not an open eventfd or
// pipe, or 0 to 2, is no exit event (logged). "ZvPROCESS_TABLE_DESCRIPTOR"
// (an address in the parent's sense) is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plat/fd.h"
#include "zvsys/errors.h"

namespace NS_RouterPM {

inline constexpr size_t kProcessTableEntries = 32;
inline constexpr size_t kProcessTableNameSize = 32;
inline constexpr size_t kProcessTableSize = kProcessTableEntries * (kProcessTableNameSize + 8);

struct ProcessTableEntry {
    char name[kProcessTableNameSize];
    uint64_t value;
};
static_assert(sizeof(ProcessTableEntry) == 40);
using ProcessTable = std::array<ProcessTableEntry, kProcessTableEntries>;

// Reads the table the environment names. 0 with `table` filled; NO_SUCH_ITEM
// without a table (also a refused one, logged); 3 for a value longer than 63
// characters.
ZvErrCode ReadProcessTable(ProcessTable& table);
// The value of the entry `name` (exact match), or NO_SUCH_ITEM.
ZvErrCode FindProcessTableValue(const ProcessTable& table, std::string_view name, uint64_t& value);

// The exit event as the environment names it now: 0 with `event` holding it
// (marked close-on-exec), or NO_SUCH_ITEM when there is none; other codes
// are errors. What was refused is logged.
ZvErrCode FindRouterExitEvent(plat::UniqueFd& event);
// The same lookup made once as the program started, before it opened any
// descriptor of its own; the first caller takes the event, later ones get
// NO_SUCH_ITEM.
ZvErrCode TakeInheritedExitEvent(plat::UniqueFd& event);

}  // namespace NS_RouterPM
