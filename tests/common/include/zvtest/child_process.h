// zvtest::ChildProcess: a second process for a test. Spawn starts a program
// from an argument vector (no shell) through plat::ChildProcess, with the
// test's environment, standard input and error, its standard output
// optionally kept in a pipe; a name without a slash is looked up in PATH.
// Fork runs a function in a copy of the test process, which exits with the
// function's result. A child still running when the object goes is killed
// and reaped, so a failed assertion leaves no process behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plat/spawn.h"

namespace zvtest {

class ChildProcess {
  public:
    static constexpr int kStillRunning = -1;

    // argv[0] is the program: a path, or a name looked up in PATH. An
    // object that did not start has pid() 0. `pass_fds` reach the child at
    // 3, 4, ... in this order (every other descriptor above 2 is closed). It
    // runs in `folder` (the test's own when empty).
    static ChildProcess Spawn(const std::vector<std::string>& argv, bool keep_output = false,
                              const std::vector<int>& pass_fds = {},
                              const std::string& folder = {});
    // The same with standard output and error appended to the file `output`
    // (made owner-only when new).
    static ChildProcess SpawnToFile(const std::vector<std::string>& argv,
                                    const std::string& output, const std::string& folder = {});
    static ChildProcess Fork(const std::function<int()>& child);

    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    int pid() const noexcept { return pid_; }
    explicit operator bool() const noexcept { return pid_ > 0; }

    // Waits at most timeout_ms (negative: forever). The exit code, 128 plus
    // the signal for a child a signal ended, or kStillRunning.
    int Wait(int timeout_ms = -1);
    void Kill(int signal = 9);
    // The standard output kept by Spawn, read until the child closes it.
    std::string ReadOutput();

  private:
    static ChildProcess Start(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd,
                              const std::vector<int>& pass_fds, const std::string& folder);
    void Reset() noexcept;

    plat::ChildProcess spawned_;  // a spawned child, waited for and reaped by plat
    int pid_ = 0;                 // the child's id, spawned or forked
    bool forked_ = false;
    bool reaped_ = false;
    int output_fd_ = -1;
};

// Runs a program to its end: its exit code (as Wait gives it; kStillRunning
// when it outlived timeout_ms and was killed) and, when asked, its output.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               int timeout_ms = 60000, const std::string& folder = {});

// Runs `sql` on the database file `db` with the sqlite3 program, which waits
// out a lock that another process (a router, a client) holds a while: its
// exit code, and its output when asked.
inline int RunSqlite(const std::string& db, const std::string& sql, std::string* output = nullptr) {
    return RunProgram({"/usr/bin/sqlite3", "-cmd", ".timeout 20000", db, sql}, output);
}

}  // namespace zvtest
