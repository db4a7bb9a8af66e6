// The decimal conversions of the printing engine: b (digit bytes and a type
// word) and B (a typed decimal), printed by the decimal family's own
// formatters. Each writes at most `size` bytes to out and returns the
// length of the text; nothing (0) for a null pointer or a value the
// formatter refuses.
#pragma once

#include <cstddef>

namespace NS_ZvSys {

size_t FormatDecimalDigits(char* out, size_t size, const unsigned char* digits, int type, bool plus,
                           int decimals);
size_t FormatDecimalValue(char* out, size_t size, const void* value, bool plus, int decimals);

}  // namespace NS_ZvSys
