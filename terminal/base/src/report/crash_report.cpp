/*
 * Prepares a crash report and writes it when the program fails. InstallTerminalCrashHandler
 * collects the system report into a global string and registers WriteCrashReport with the platform
 * layer. On a crash that function maps the signal to a Windows-style exception code, looks up its
 * description, and writes the time, address, stored system report, process list and call stack.
 * The global string links the two phases: it has to be filled before the handler is installed and
 * left unchanged afterwards.
 */
#include "base/crash_report.h"

#include <signal.h>

#include "base/system_report.h"

namespace {

// Pairs a code with a string literal, so the table needs no construction at run time and its texts
// outlive any caller.
struct CodeText {
    uint32_t code;
    const char* text;
};

// The descriptions of the exception record's documentation.
constexpr CodeText kDescriptions[] = {
    {0x80000002,
     "The thread tried to read or write data that is misaligned on hardware that does not "
     "provide alignment. For example, 16-bit values must be aligned on 2-byte boundaries; 32-bit "
     "values on 4-byte boundaries, and so on."},
    {0x80000003, "A breakpoint was encountered."},
    {0x80000004,
     "A trace trap or other single-instruction mechanism signaled that one instruction has been "
     "executed."},
    {kExceptionAccessViolation,
     "The thread tried to read from or write to a virtual address for which it does not have the "
     "appropriate access."},
    {0xC0000006,
     "The thread tried to access a page that was not present, and the system was unable to load "
     "the page. For example, this exception might occur if a network connection is lost while "
     "running a program over the network."},
    {0xC000001D, "The thread tried to execute an invalid instruction."},
    {0xC0000025,
     "The thread tried to continue execution after a noncontinuable exception occurred."},
    {0xC0000026,
     "An exception handler returned an invalid disposition to the exception dispatcher. "
     "Programmers using a high-level language such as C should never encounter this exception."},
    {0xC000008C,
     "The thread tried to access an array element that is out of bounds and the underlying "
     "hardware supports bounds checking."},
    {0xC000008D,
     "One of the operands in a floating-point operation is denormal. A denormal value is one "
     "that is too small to represent as a standard floating-point value."},
    {0xC000008E,
     "The thread tried to divide a floating-point value by a floating-point divisor of zero."},
    {0xC000008F,
     "The result of a floating-point operation cannot be represented exactly as a decimal "
     "fraction."},
    {0xC0000090,
     "This exception represents any floating-point exception not included in this list."},
    {0xC0000091,
     "The exponent of a floating-point operation is greater than the magnitude allowed by the "
     "corresponding type."},
    {0xC0000092,
     "The stack overflowed or underflowed as the result of a floating-point operation."},
    {0xC0000093,
     "The exponent of a floating-point operation is less than the magnitude allowed by the "
     "corresponding type."},
    {0xC0000094, "The thread tried to divide an integer value by an integer divisor of zero."},
    {0xC0000095,
     "The result of an integer operation caused a carry out of the most significant bit of the "
     "result."},
    {0xC0000096,
     "The thread tried to execute an instruction whose operation is not allowed in the current "
     "machine mode."},
    {0xC00000FD, "The thread used up its stack."},
    {kExceptionCpp, "C++ exception."},
};

// The system report, made at install.
std::string g_system_report;

}  // namespace

// Signal 0 marks a C++ exception rather than a real signal. For SIGBUS, SIGFPE, SIGILL and
// SIGTRAP, info.code narrows the cause: SIGFPE with FPE_INTDIV gives 0xC0000094, described as an
// integer division by zero. A signal without a case gives 0.
uint32_t CrashExceptionCode(const plat::CrashInfo& info) {
    switch (info.signal) {
        case 0:
            return kExceptionCpp;
        case SIGSEGV:
            // Running out of stack also arrives as SIGSEGV, so the flag from the platform layer
            // has to tell it from an ordinary bad access.
            return info.stack_overflow ? 0xC00000FD : kExceptionAccessViolation;
        case SIGBUS:
            // BUS_ADRALN is the misaligned access; other bus errors, such as touching a mapped
            // page beyond the end of its file, count as a page that could not be loaded.
            return info.code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
        case SIGFPE:
            switch (info.code) {
                case FPE_INTDIV:
                    return 0xC0000094;
                case FPE_INTOVF:
                    return 0xC0000095;
                case FPE_FLTDIV:
                    return 0xC000008E;
                case FPE_FLTOVF:
                    return 0xC0000091;
                case FPE_FLTUND:
                    return 0xC0000093;
                case FPE_FLTRES:
                    return 0xC000008F;
                // FPE_FLTSUB means a subscript out of range, hence the array bounds code among the
                // arithmetic ones.
                case FPE_FLTSUB:
                    return 0xC000008C;
                default:
                    // Covers the remaining causes, including an invalid operation (FPE_FLTINV),
                    // with the general floating-point code.
                    return 0xC0000090;
            }
        case SIGILL:
            // A privileged opcode or register is an instruction not allowed in this mode; other
            // causes count as an invalid instruction.
            return info.code == ILL_PRVOPC || info.code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
        case SIGTRAP:
            return info.code == TRAP_TRACE ? 0x80000004 : 0x80000003;
        case SIGABRT:
            return kExceptionAbort;
        default:
            return 0;
    }
}

// A linear search that allocates nothing and never returns null, so it suits a process that has
// just crashed and its result can be printed directly.
const char* ExceptionDescription(uint32_t code) {
    for (const CodeText& c : kDescriptions)
        if (c.code == code) return c.text;
    return "Unknown exception.";
}

// Runs inside the crashed process, where the heap may be damaged or locked. It therefore builds no
// strings: pieces go straight to the writer, and the date arrives in info already split into
// parts. Lines end in "\r\n", so new text has to do the same.
void WriteCrashReport(plat::CrashWriter& out, const plat::CrashInfo& info) {
    const uint32_t code = CrashExceptionCode(info);
    out.Text("-----------------------Exception info-----------------------");
    out.Text("\r\nException time: ");
    out.Dec(static_cast<uint64_t>(info.year), 4);
    out.Text("-");
    out.Dec(static_cast<uint64_t>(info.month), 2);
    out.Text("-");
    out.Dec(static_cast<uint64_t>(info.day), 2);
    out.Text(" ");
    out.Dec(static_cast<uint64_t>(info.hour), 2);
    out.Text(":");
    out.Dec(static_cast<uint64_t>(info.minute), 2);
    out.Text(":");
    out.Dec(static_cast<uint64_t>(info.second), 2);
    out.Text(".");
    out.Dec(static_cast<uint64_t>(info.millisecond), 4);
    out.Text("\r\nException code: 0x");
    out.Hex(code);
    out.Text("\r\nException address: 0x");
    out.Hex(info.ip, 8);
    out.Text("\r\nException description:\r\n");
    out.Text(ExceptionDescription(code));
    // A negative access means that the direction is not known, and the sentence is then left out.
    // A stack overflow has its own code and does not get here, although it too comes from SIGSEGV.
    if (code == kExceptionAccessViolation && info.access >= 0) {
        out.Text(info.access != 0 ? " Write attempt " : " Read attempt ");
        out.Text("at address 0x");
        out.Hex(info.fault_address, 8, true);
        out.Text(".");
    }
    out.Text("\r\n\r\n");
    // Passes pointer and length of the text collected at install, so nothing is gathered or copied
    // at this point.
    out.Text(g_system_report.data(), g_system_report.size());
    out.Text("\r\n\r\n-----------------------Processes-----------------------");
    out.Text("\r\n id\tname");
    plat::WriteCrashProcessList(out);
    out.Text("\r\n\r\n-----------------------Call stack-----------------------");
    out.Text("\r\nAddress      Frame       Logical addr          Module");
    plat::WriteCrashCallStack(out, info);
}

bool InstallTerminalCrashHandler(const std::string& log_path, const std::string& reporter,
                                 const std::vector<std::string>& reporter_args,
                                 std::error_code& ec) {
    // Comes before the handler is installed, so that even a crash right after installation finds
    // the text ready. Gathering it during a crash would need work that a signal handler cannot
    // rely on.
    GetSystemInfoText(g_system_report);
    plat::CrashReportConfig config;
    config.log_path = log_path;
    config.reporter = reporter;
    config.reporter_args = reporter_args;
    config.write_report = WriteCrashReport;
    // Success and ec come straight from the platform layer; the system report stays filled even if
    // installation fails.
    return plat::InstallCrashHandler(config, ec);
}
