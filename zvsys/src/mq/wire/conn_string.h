// Connect strings: items separated by ";" or ","; an item is a key,
// optionally followed by "=" and a value. Blanks and tabs around a key and
// after the "=" are skipped; keys match without regard to case; a value runs
// to the next separator and keeps its trailing blanks; the first item with a
// matching key wins; a key followed directly by a separator has an empty
// value, one that ends the string without "=" is not found. Lookups never
// fail: a missing key reads as an empty value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zvsys/errors.h"

namespace NS_ZvMQ {

// The value of `key`, or nothing when no item has that key.
std::optional<std::string_view> FindConnectValue(std::string_view conn_str, std::string_view key);

// The value as text; empty when the key is missing.
std::string GetConnectTextValue(std::string_view conn_str, std::string_view key);

// The value as a decimal number; nothing when the key is missing or its
// value is empty.
std::optional<int32_t> GetConnectIntValue(std::string_view conn_str, std::string_view key);

// A decimal number at the start of `text` (optional sign, digits); text
// that does not begin with a number reads as 0; too large a number is held
// at the int32 limits.
int32_t ReadDecimal(std::string_view text);

// Appends "key=value", with ";" first when `conn_str` is not empty. A value
// holding ";" or "," would split into further items: it is refused with
// COMMON:WRONG_ARGUMENTS and `conn_str` is left as it was.
ZvErrCode AppendConnectItem(std::string& conn_str, std::string_view key, std::string_view value);

}  // namespace NS_ZvMQ
