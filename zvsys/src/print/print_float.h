// The floating-point conversions f, e, E, g and G of the printing engine.
// They keep at most 16 significant digits (further ones print as 0) and
// round by adding half a unit of the last place, so that 2.5 prints as 3
// with no decimals; an infinity or a not-a-number prints NaN.
#pragma once

#include <cstddef>

namespace NS_ZvSys {

struct FloatSpec {
    char conv = 'f';  // f e E g G
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alt = false;
    bool zero = false;
    int width = 0;       // 0 .. kPrintMaxWidth
    int precision = -1;  // -1 (none) .. kPrintMaxPrecision
};

// Writes the converted text (no terminator) to out, which holds
// kPrintWorkSize bytes, and returns its length. Zero padding to the width is
// done here; blank padding is the caller's.
size_t FormatDouble(double value, const FloatSpec& spec, char* out);

}  // namespace NS_ZvSys
