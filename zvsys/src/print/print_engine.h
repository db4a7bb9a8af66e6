// The printing engine behind every ZvSys printf export (zvsys/print.h says
// what the conversions do). The library's own code that formats into a text
// of its own (log lines) calls FormatV with a sink; everything stays on the
// stack and nothing is allocated unless the sink grows or a wide text has
// to go through a code page other than UTF-8.
#pragma once

#include <cstdarg>

#include "print/print_sink.h"

namespace NS_ZvSys {

// Limits of one conversion.
inline constexpr int kPrintWorkSize = 1000;     // the converted text of a number
inline constexpr int kPrintMaxWidth = 990;      // a larger width acts as this
inline constexpr int kPrintMaxPrecision = 960;  // for all but s q Q z Z w

// Formats into the sink and terminates its text. Stops at an unknown
// conversion (after appending "???") or a format that ends in a lone "%".
// A null format is the empty text.
void FormatV(PrintSink& sink, const char* format, va_list args);

}  // namespace NS_ZvSys
