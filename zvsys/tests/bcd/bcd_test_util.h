// Helpers of the decimal tests. Values are built and read back here with a
// small encoder of the byte grid of their own, so that the tests do not take
// the library's text conversions on trust.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvsys/bcd.h"

namespace bcdtest {

// Data bytes of a type.
int DataBytes(int p, int s);

// A typed value of type (p, s) holding the decimal text (sign, digits, point),
// which must fit the type exactly; "NaN" gives the NaN mark.
ZvBCDII Make(int p, int s, const std::string& text);
// The data bytes of the same value.
std::vector<uint8_t> MakeBytes(int p, int s, const std::string& text);

// The value as canonical text: "-", the integer digits (at least "0"), and
// for a positive scale "." with exactly that many decimals; "NaN" for NaN.
std::string Text(const uint8_t* digits, int p, int s);
std::string Text(const ZvBCDII& v);

// The text of a value of type (p, s) whose p digits (positions p-s-1 down
// to -s) are given, most significant first.
std::string TextOfDigits(int p, int s, const std::string& digits, bool negative);

// The data bytes in hexadecimal, "0C 22".
std::string Hex(const uint8_t* digits, int count);

}  // namespace bcdtest
