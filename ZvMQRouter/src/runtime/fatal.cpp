/*
 * Ends the process on unrecoverable errors: each function logs its reason, flushes the log and
 * exits, in that order.
 */
#include "runtime/fatal.h"

#include "plat/process.h"
#include "zvsys/log.h"

void RouterCriticalError(const char* file, int line) {
    ZvLogFatalEx("error", "CRITICAL ERROR in  %s (%d). Program aborted.", file, line);
    // Must come before the exit, which runs no clean-up that could still write the line out.
    ZvLogCustFlush(ZV_LOG_PROCESS);
    plat::ExitNow(13);
}

void RouterCriticalSyscallError(const char* file, int line, int sys_err) {
    ZvLogFatalEx("error", "critical syscall error %s (%d); %r. Program aborted.", file, line,
                 sys_err);
    ZvLogCustFlush(ZV_LOG_PROCESS);
    plat::ExitNow(13);
}

void RouterThreadNotStopped(uint32_t thread_id, const char* name) {
    // A null name is logged as empty text.
    ZvLogFatalEx("error", "Couldn't stop thread %u, '%s'. Process stopped", thread_id,
                 name ? name : "");
    ZvLogCustFlush(ZV_LOG_PROCESS);
    plat::ExitNow(1);
}
