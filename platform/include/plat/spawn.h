// Child processes: a program started by absolute path with an argument
// vector (no shell, no PATH search), its standard streams given or
// /dev/null, all signals at their defaults and none blocked. The child is
// owned by a ChildProcess: it is waited for through a pidfd, and one still
// running when its owner goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "plat/fd.h"

namespace plat {

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] included
    std::vector<std::string> env;   // "NAME=value" entries; nothing else is passed
    int stdin_fd = -1;              // -1: /dev/null
    int stdout_fd = -1;
    int stderr_fd = -1;
    std::string cwd;  // empty: the caller's
    // Descriptors the child receives at 3, 4, ... in this order. With any
    // given, or with close_others, every other descriptor above 2 is closed
    // in the child, whatever its close-on-exec flag.
    std::vector<int> pass_fds;
    bool close_others = false;
    bool new_process_group = false;  // the child leads a process group of its own
    bool new_session = false;        // the child leads a new session (and group)
};

// How a wait status says a child ended.
struct ChildEnd {
    bool exited = false;  // by exit: `code` holds its exit code
    int code = 0;
    int signal = 0;  // else the signal that ended it (0 when neither)
};
ChildEnd DecodeWaitStatus(int status);

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    // Starts `path` (absolute, else EINVAL). 0 or an errno value.
    int Spawn(const std::string& path, const SpawnOptions& options);

    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0; }

    // Waits at most timeout_ms (negative: without limit) for the child to
    // end: true and its wait status, or false while it still runs.
    bool Wait(int timeout_ms, int* status);
    // Kills a running child with SIGKILL and reaps it.
    void Kill();
    // Lets the child run on by itself: it is neither killed nor waited for
    // from here on (a program that hands over to the child and then ends).
    void Detach();

    // The child's pidfd (readable once it ended), -1 without one.
    int PidFd() const { return m_pidfd.get(); }
    // True when the child has ended (it is not reaped by this).
    bool Ended() const;
    // Sends `signal` to the child, or to its process group. False when the
    // child is reaped already or the signal is refused.
    bool Signal(int signal, bool whole_group);
    // Sets the running child's nice value: 0 or an errno value (EACCES or
    // EPERM for a value the caller may not give).
    int SetNice(int nice);

  private:
    pid_t m_pid = -1;
    UniqueFd m_pidfd;
};

}  // namespace plat
