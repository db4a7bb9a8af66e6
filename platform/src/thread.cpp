#include "plat/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace plat {

void SetCurrentThreadName(std::string_view name) {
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

}  // namespace plat
