/*
 * Starts programs or forked functions for tests and owns each until it is reaped. Spawn and
 * SpawnToFile prepare the output descriptors and hand over to Start, which finds the program and
 * passes on the environment; Fork runs a function in a copy of the test process instead. Wait
 * reaps the child and marks it so, after which Kill and Reset leave its pid alone. A failed start
 * gives an empty object, not an error code, so callers test the object before using it.
 */
#include "zvtest/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace zvtest {

namespace {

// argv[0] as a path: as it stands with a slash (made absolute), else the
// first executable of that name in PATH; empty when there is none.
std::string ProgramPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (name[0] == '/') return name;
        char here[4096];
        return ::getcwd(here, sizeof here) ? std::string(here) + "/" + name : std::string();
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    // A missing colon makes find return npos, which min turns into the end of the string. For
    // "/bin:/usr/bin" (13 characters) the folders are 0 to 4 and 5 to 13; start then becomes 14
    // and the loop ends.
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        // Empty and relative entries are skipped, so the current folder is not searched through
        // PATH.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Folds both ways of ending into one number, as shells do: exit code 3 stays 3, and death by
// SIGKILL (9) gives 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

ChildProcess ChildProcess::Start(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd,
                                 const std::vector<int>& pass_fds, const std::string& folder) {
    ChildProcess child;
    if (argv.empty()) return child;
    const std::string program = ProgramPath(argv[0]);
    if (program.empty()) return child;
    plat::SpawnOptions options;
    options.argv = argv;
    for (char** e = environ; e && *e; ++e) options.env.emplace_back(*e);
    options.stdin_fd = STDIN_FILENO;
    options.stdout_fd = stdout_fd;
    options.stderr_fd = stderr_fd;
    options.pass_fds = pass_fds;
    options.cwd = folder;
    // The pid is taken only on success; otherwise it stays 0 and the object counts as empty.
    if (child.spawned_.Spawn(program, options) == 0) child.pid_ = child.spawned_.Pid();
    return child;
}

ChildProcess ChildProcess::Spawn(const std::vector<std::string>& argv, bool keep_output,
                                 const std::vector<int>& pass_fds, const std::string& folder) {
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe out of other programs started meanwhile; a stray copy of the
    // write end would hold off the end of file that ReadOutput waits for.
    if (keep_output && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return ChildProcess();
    ChildProcess child =
        Start(argv, keep_output ? pipe_fds[1] : STDOUT_FILENO, STDERR_FILENO, pass_fds, folder);
    if (keep_output) {
        ::close(pipe_fds[1]);
        if (child)
            child.output_fd_ = pipe_fds[0];
        else
            ::close(pipe_fds[0]);
    }
    return child;
}

ChildProcess ChildProcess::SpawnToFile(const std::vector<std::string>& argv,
                                       const std::string& output, const std::string& folder) {
    // Appends, so output of earlier runs in the same file stays. Stdout and stderr share the one
    // descriptor and keep their order of writing.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return ChildProcess();
    ChildProcess child = Start(argv, fd, fd, {}, folder);
    ::close(fd);
    return child;
}

ChildProcess ChildProcess::Fork(const std::function<int()>& fn) {
    ChildProcess child;
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        // An exception must not unwind into the child's copy of the test's own stack. Leaving by
        // _exit also skips exit handlers and the flushing of stdio buffers copied from the parent.
        try {
            code = fn();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    if (pid > 0) {
        child.pid_ = pid;
        child.forked_ = true;
    }
    return child;
}

// The source is left with pid 0 and descriptor -1, so its destructor neither kills the child nor
// closes the pipe that now belong here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : spawned_(std::move(other.spawned_)),
      pid_(std::exchange(other.pid_, 0)),
      forked_(std::exchange(other.forked_, false)),
      reaped_(std::exchange(other.reaped_, false)),
      output_fd_(std::exchange(other.output_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed and its pipe closed before the new one is taken over.
        Reset();
        spawned_ = std::move(other.spawned_);
        pid_ = std::exchange(other.pid_, 0);
        forked_ = std::exchange(other.forked_, false);
        reaped_ = std::exchange(other.reaped_, false);
        output_fd_ = std::exchange(other.output_fd_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Reset();
}

void ChildProcess::Reset() noexcept {
    spawned_.Kill();  // nothing when it was not spawned or is reaped already
    if (forked_ && pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (output_fd_ >= 0) ::close(output_fd_);
    pid_ = 0;
    forked_ = reaped_ = false;
    output_fd_ = -1;
}

// Hands out the exit code once: a later call, or one on an empty object, returns kStillRunning.
// For a forked child a negative timeout blocks until it ends, and 0 looks just once.
int ChildProcess::Wait(int timeout_ms) {
    if (pid_ <= 0 || reaped_) return kStillRunning;
    int status = 0;
    if (!forked_) {
        if (!spawned_.Wait(timeout_ms, &status)) return kStillRunning;
        reaped_ = true;
        return ExitCodeOf(status);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const pid_t done = ::waitpid(pid_, &status, timeout_ms < 0 ? 0 : WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return ExitCodeOf(status);
        }
        if (done < 0 && errno != EINTR) return kStillRunning;
        // Tested after waitpid, so a child that has already ended is reaped even with a timeout of
        // 0.
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= end) return kStillRunning;
        if (timeout_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::Kill(int signal) {
    // Once reaped, the pid may belong to another process, so it is no longer signalled.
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

int RunProgram(const std::vector<std::string>& argv, std::string* output, int timeout_ms,
               const std::string& folder) {
    ChildProcess child = ChildProcess::Spawn(argv, output != nullptr, {}, folder);
    if (!child) return ChildProcess::kStillRunning;
    // Read before waiting: a child that fills the pipe would block in write and never end. The
    // timeout therefore counts only from the moment the output closes.
    if (output) *output = child.ReadOutput();
    const int code = child.Wait(timeout_ms);
    if (code == ChildProcess::kStillRunning) child.Kill();
    return code;
}

}  // namespace zvtest
