// The terminal's crash report: the texts of the report and the Windows
// exception codes a crash is reported with, over the signal side of
// plat/crash_report.h. The report is the exception's time, code, address
// and description, the system report (made when the handler is installed),
// the processes and the call stack; it goes to "log/Zezize.crash" when the
// log folder exists and to the reporter process, which shows it and writes
// it to the protocol.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "plat/crash_report.h"

// The codes a crash is reported with.
inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr uint32_t kExceptionCpp = 0xE06D7363;
inline constexpr uint32_t kExceptionAbort = 0x40000015;

// The Windows code of the same meaning as the signal and its si_code.
uint32_t CrashExceptionCode(const plat::CrashInfo& info);
// The description of a code ("Unknown exception." for one not listed).
const char* ExceptionDescription(uint32_t code);

// Writes the whole report (async-signal-safe).
void WriteCrashReport(plat::CrashWriter& out, const plat::CrashInfo& info);

// Makes the static parts of the report (the system report) and installs the
// handlers; the reporter is `reporter` (absolute) with `reporter_args`.
bool InstallTerminalCrashHandler(const std::string& log_path, const std::string& reporter,
                                 const std::vector<std::string>& reporter_args,
                                 std::error_code& ec);
