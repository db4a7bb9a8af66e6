// A child process for benchmarks that need a peer: Fork runs `child` in a
// forked process (ended after 120 s at the latest) and returns its pid;
// Reap waits for it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace zvbench {

template <class Fn>
pid_t Fork(Fn&& child) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(120);
        child();
        ::_exit(0);
    }
    return pid;
}

inline void Reap(pid_t pid) {
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
}

}  // namespace zvbench
