// The signal side of crash reports. Once installed, a fault (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT) or an exception nothing caught
// (std::terminate) writes a text report of the crash into a memory file
// and, when the log folder exists, into the log file (0600, replacing the
// last one); then starts the reporter program with the memory file as its
// descriptor 3, waits for it, and lets the process die by its signal
// (SIGABRT after an exception).
//
// The handlers run on an alternate stack, so that a stack overflow is
// reported too. Each thread has its own: the installing thread's is made by
// InstallCrashHandler; every thread started after it takes one as it starts
// (thread creation passes through this library, whoever starts the thread:
// std::thread, Qt, other libraries). Under a sanitizer, whose run time gives
// threads stacks of its own and owns thread creation, the threads of the
// platform's starters (StartNamedThread, TimerQueue) and those that call
// EnsureThreadCrashStack take one. The handlers keep to async-signal-safe
// calls: what they need is prepared at install,
// then only open, read, write, getdents64, unlink, clone/execve and waitpid
// run. The report's texts come from the caller's writer function, which
// must keep to the same rules (CrashWriter's calls do).
//
// Install once, from the main thread, before other threads start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace plat {

// What the handler knows of the crash.
struct CrashInfo {
    int signal = 0;  // 0: an exception nothing caught
    int code = 0;    // si_code
    uintptr_t fault_address = 0;
    uintptr_t ip = 0, fp = 0, sp = 0;
    int access = -1;              // a fault's access: -1 unknown, 0 read, 1 write
    bool stack_overflow = false;  // a fault on the stack's guard
    // Local time of the crash (the zone's offset as it was at install).
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Writes text without allocating, to the memory file and the log file,
// at most kCrashReportLimit bytes in all.
inline constexpr size_t kCrashReportLimit = 4u << 20;
class CrashWriter {
  public:
    CrashWriter(int memory_fd, int log_fd) : m_fds{memory_fd, log_fd} {}
    void Text(const char* text);
    void Text(const char* text, size_t size);
    // Hexadecimal, zero-padded to at least `digits`.
    void Hex(uint64_t value, int digits = 1, bool lower = false);
    // Decimal, zero-padded to at least `digits`.
    void Dec(uint64_t value, int digits = 1);
    size_t Written() const { return m_written; }

  private:
    int m_fds[2];
    size_t m_written = 0;
};

// One line "\r\n<pid>\t<name>" per process of /proc (its comm).
void WriteCrashProcessList(CrashWriter& out);
// The frames from the crash's ip and frame pointer: for each,
// "\r\n<address> <frame> <mapping>:<offset> <module path>": the address
// and frame pointer in 16 hexadecimal digits; the number of the module's
// mapping that holds the address (from 1) and the address's offset from
// the module's load base (what addr2line -e <module> takes), 0 and an empty
// path when no module holds it. The walk follows saved frame pointers and
// stops at one that is not a multiple of 4, not above the current one or
// whose 16 bytes are not writable memory (at most 256 frames).
void WriteCrashCallStack(CrashWriter& out, const CrashInfo& info);

struct CrashReportConfig {
    // The log file, relative to the working folder at the crash; empty: none.
    std::string log_path;
    // The reporter: an absolute path and its arguments after argv[0]; empty:
    // none. It finds the report on its descriptor 3.
    std::string reporter;
    std::vector<std::string> reporter_args;
    // How long the crashed process waits for the reporter.
    int reporter_wait_ms = 30 * 60 * 1000;
    // Writes the whole report (async-signal-safe).
    void (*write_report)(CrashWriter& out, const CrashInfo& info) = nullptr;
};

bool InstallCrashHandler(const CrashReportConfig& config, std::error_code& ec);

// Gives the calling thread its own alternate signal stack (256 KiB and a
// guard page, let go of when the thread ends) once the handler is
// installed; nothing before that, or when the thread has one.
void EnsureThreadCrashStack() noexcept;

// The reporter's side: the report on `fd` from its start, at most
// kCrashReportLimit bytes; the descriptor is closed.
bool ReadCrashReport(int fd, std::string& out, std::error_code& ec);

}  // namespace plat
