/*
 * Wraps the Linux calls for thread names, ids, CPU affinity, nice values and fork handlers.
 * Threads are addressed in two ways: by pthread handle, or by the kernel id that CurrentThreadId
 * returns. Affinity travels as a 64-bit mask, bit n for CPU n, so CPUs from 64 up can be neither
 * chosen nor reported.
 */
#include "plat/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace plat {

void SetCurrentThreadName(std::string_view name) {
    // Linux allows 16 bytes with the terminating zero and refuses a longer name outright, so it is
    // cut first.
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::string CurrentThreadName() {
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

uint32_t CurrentThreadId() {
    // Not cached: a cached id would be wrong in the child after fork().
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

void SetThreadName(std::thread::native_handle_type thread, std::string_view name) {
    std::string cut(name.substr(0, 15));
    pthread_setname_np(thread, cut.c_str());
}

namespace {

cpu_set_t SetOf(uint64_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Mask 5 selects CPUs 0 and 2; an empty mask yields an empty set, which the kernel rejects.
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask >> cpu & 1) CPU_SET(cpu, &set);
    return set;
}

}  // namespace

bool SetThreadAffinity(std::thread::native_handle_type thread, uint64_t mask, std::error_code& ec) {
    const cpu_set_t set = SetOf(mask);
    // pthread calls return the error code itself and do not report through errno, unlike
    // sched_setaffinity below.
    const int rc = ::pthread_setaffinity_np(thread, sizeof set, &set);
    ec = std::error_code(rc, std::generic_category());
    return rc == 0;
}

bool SetThreadAffinityById(uint32_t thread_id, uint64_t mask, std::error_code& ec) {
    const cpu_set_t set = SetOf(mask);
    if (::sched_setaffinity(static_cast<pid_t>(thread_id), sizeof set, &set) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}

uint64_t CurrentAffinityMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Zero as the thread id means the caller; a result of 0 signals failure.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= uint64_t{1} << cpu;
    return mask;
}

int OnlineCpuCount() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool SetThreadNice(uint32_t thread_id, int nice, std::error_code& ec) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id), nice) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}

bool CurrentNice(int& nice) {
    // -1 is a valid nice value, so only errno, cleared beforehand, can show a failure.
    errno = 0;
    nice = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0;
}

void YieldCpu() {
    ::sched_yield();
}

bool OnForkInChild(void (*fn)()) {
    return ::pthread_atfork(nullptr, nullptr, fn) == 0;
}

}  // namespace plat
