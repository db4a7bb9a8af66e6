// Dumps of the running process, read after the fact: a text report of the
// stacks of its threads, and a core file written by gdb.
//
// Dump files are owner-only: whatever is at the name (a symbolic link
// included, which is removed and not followed) is removed first, and the
// file is created exclusively. A dump holds the process's secrets.
//
// One dump at a time per process; calls from several threads take turns.
#pragma once

#include <string>

#include "plat/fd.h"

namespace plat {

// Removes `path` and creates it anew (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600)
// for writing. An invalid descriptor and *error set on failure.
UniqueFd CreateDumpFile(const std::string& path, int* error);

// The signal by which a thread is asked for its stack (a real-time signal
// that nothing else in the system uses). Its handler is installed on first use.
int StackSignal();

// For every thread of the process but the caller: a line
// "Thread <id> (<name>):", its frames as backtrace_symbols_fd writes them,
// and an empty line. Each thread records its own frames in the handler of
// StackSignal(); one that does not within answer_ms (it blocks the signal
// or is stuck in the kernel) gets "no answer" instead. 0 or an errno value.
int WriteThreadStacks(int fd, int answer_ms = 1000);

// gdb, which writes core files of running processes.
inline constexpr const char* kGdbPath = "/usr/bin/gdb";

// Whether gdb is installed and this process may be traced at all (a
// sanitizer build may not: its core would be tens of gigabytes). *why
// receives the reason when not.
bool CanWriteCore(std::string* why);

// Has gdb attach to this process and write its core into a private folder
// (mode 0700) made beside `path`; the core is made owner-only and renamed
// to `path`. gdb alone is allowed to trace the process meanwhile
// (PR_SET_PTRACER). Waits at most timeout_ms for gdb. 0 or an errno value,
// *why a text for the log.
int WriteCore(const std::string& path, int timeout_ms, std::string* why);

}  // namespace plat
