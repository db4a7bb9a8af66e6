#include "zvtest/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

extern char** environ;

namespace zvtest {

ChildProcess ChildProcess::Spawn(const std::vector<std::string>& argv, bool keep_output) {
    ChildProcess child;
    if (argv.empty()) return child;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keep_output) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return child;
        }
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    }
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (keep_output) ::close(pipe_fds[1]);
    if (rc != 0) {
        if (keep_output) ::close(pipe_fds[0]);
        return child;
    }
    child.pid_ = pid;
    child.output_fd_ = pipe_fds[0];
    return child;
}

ChildProcess ChildProcess::Fork(const std::function<int()>& fn) {
    ChildProcess child;
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = fn();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    if (pid > 0) child.pid_ = pid;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      output_fd_(std::exchange(other.output_fd_, -1)),
      reaped_(std::exchange(other.reaped_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Reset();
        pid_ = std::exchange(other.pid_, 0);
        output_fd_ = std::exchange(other.output_fd_, -1);
        reaped_ = std::exchange(other.reaped_, false);
    }
    return *this;
}

ChildProcess::~ChildProcess() { Reset(); }

void ChildProcess::Reset() noexcept {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (output_fd_ >= 0) ::close(output_fd_);
    pid_ = 0;
    output_fd_ = -1;
    reaped_ = false;
}

int ChildProcess::Wait(int timeout_ms) {
    if (pid_ <= 0 || reaped_) return kStillRunning;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, timeout_ms < 0 ? 0 : WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) return kStillRunning;
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= end) return kStillRunning;
        if (timeout_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::Kill(int signal) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

std::string ChildProcess::ReadOutput() {
    std::string text;
    if (output_fd_ < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return text;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, int timeout_ms) {
    ChildProcess child = ChildProcess::Spawn(argv, output != nullptr);
    if (!child) return ChildProcess::kStillRunning;
    if (output) *output = child.ReadOutput();
    const int code = child.Wait(timeout_ms);
    if (code == ChildProcess::kStillRunning) child.Kill();
    return code;
}

}  // namespace zvtest
