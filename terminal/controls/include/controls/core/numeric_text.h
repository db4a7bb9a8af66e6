// The rule of the numeric edit: which texts it accepts. Qt-free.
#pragma once

#include <string_view>

namespace QorControls {

// True for the empty text and for digits '0' to '9' where the first
// character may also be '+' or '-' and one '.' may stand anywhere. The
// number of digits is not limited; "-", "." and "-." are accepted.
bool IsNumericEditText(std::string_view text);

}  // namespace QorControls
