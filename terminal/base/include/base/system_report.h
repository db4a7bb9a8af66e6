// The system report written to the protocol at start-up and shown after a
// crash: the program file, its version and build, the system, the processor
// and the memory figures.
#pragma once

#include <string>

// The program's version text (three groups of digits) and its four-number
// form that identifies the program to the exchange.
inline constexpr char kProgramVersion[] = "1.00.0001";
inline constexpr char kProgramVersionFull[] = "1.00.0001.0";

// The report; "\r\nError getting info." is appended to what was built when
// anything fails on the way. Returns `out`.
std::string& GetSystemInfoText(std::string& out);
