// Threads with names (visible in ps, gdb and crash reports), the ids of the
// process and the calling thread, CPU affinity and nice values per thread.
// CPU masks name the first 64 processors: bit n is CPU n. Failures come
// back in a std::error_code (errno, generic category).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "plat/crash_report.h"

namespace plat {

// Names the calling thread; Linux keeps at most 15 bytes, the rest is cut.
void SetCurrentThreadName(std::string_view name);
std::string CurrentThreadName();

uint32_t CurrentThreadId();  // kernel thread id
uint32_t CurrentProcessId();

// Names another thread of this process (cut to 15 bytes).
void SetThreadName(std::thread::native_handle_type thread, std::string_view name);

// The processors a thread may run on: by its handle, or by its kernel id
// (0: the calling thread), also for a thread of another process.
bool SetThreadAffinity(std::thread::native_handle_type thread, uint64_t mask, std::error_code& ec);
bool SetThreadAffinityById(uint32_t thread_id, uint64_t mask, std::error_code& ec);
// The calling thread's mask; 0 when it cannot be read.
uint64_t CurrentAffinityMask();
// The processors on line; at least 1.
int OnlineCpuCount();

// A thread's nice value by its kernel id (0: the calling thread); lowering
// it needs rights (errc::permission_denied).
bool SetThreadNice(uint32_t thread_id, int nice, std::error_code& ec);
// The calling process's nice value, or nothing when it cannot be read.
bool CurrentNice(int& nice);

// Gives the processor to another ready thread.
void YieldCpu();

// Runs `fn` in the child after every fork() of this process (pthread_atfork);
// the child has only the forking thread. False when it cannot be registered.
bool OnForkInChild(void (*fn)());

// Starts a std::jthread that names itself (and takes its alternate signal
// stack for crash reports) before running fn(stop_token, args...).
template <class Fn, class... Args>
std::jthread StartNamedThread(std::string_view name, Fn&& fn, Args&&... args) {
    std::string owned(name);
    return std::jthread(
        [owned = std::move(owned), fn = std::forward<Fn>(fn)](std::stop_token st,
                                                              auto&&... a) mutable {
            SetCurrentThreadName(owned);
            EnsureThreadCrashStack();
            fn(std::move(st), std::forward<decltype(a)>(a)...);
        },
        std::forward<Args>(args)...);
}

}  // namespace plat
