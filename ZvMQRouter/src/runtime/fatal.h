// The router's fatal ends. A broken system object (event, wait, timer) ends
// the process with exit code 13, a thread that does not stop in time with 1.
// Each writes its line to the process log, flushes the log and leaves with
// _exit: no static destructor runs beside threads that are still alive.
#pragma once

#include <cstdint>

// "CRITICAL ERROR in  %s (%d). Program aborted."; exit 13.
[[noreturn]] void RouterCriticalError(const char* file, int line);
// "critical syscall error %s (%d); %r. Program aborted."; exit 13.
[[noreturn]] void RouterCriticalSyscallError(const char* file, int line, int sys_err);
// "Couldn't stop thread %u, '%s'. Process stopped"; exit 1.
[[noreturn]] void RouterThreadNotStopped(uint32_t thread_id, const char* name);

#define ROUTER_CRITICAL_ERROR() RouterCriticalError(__FILE__, __LINE__)
#define ROUTER_CRITICAL_SYSCALL_ERROR(err) RouterCriticalSyscallError(__FILE__, __LINE__, (err))
