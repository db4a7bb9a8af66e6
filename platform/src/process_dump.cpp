/*
 * Writes two kinds of dump of the running process: a text report with the stacks of its other
 * threads, and a core made by a gdb child. For the report the calling thread signals the others
 * one after another, and each records its own frames into the shared g_request. For the core, gdb
 * gets its commands over a socket once it may trace this process, and the finished file is moved
 * out of a private folder to its target. g_dump_mutex keeps the two kinds from overlapping and
 * guards the single request.
 */
#include "plat/process_dump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "plat/file.h"
#include "plat/spawn.h"
#include "plat/thread.h"

namespace plat {

namespace {

constexpr int kMaxFrames = 64;

// The one stack request in flight. The asking thread arms it for one
// thread; that thread's handler takes it, records its frames, marks it done
// and signals `notify`. A request the handler did not take in time is
// abandoned, so a late signal writes nothing.
enum RequestState : int { kIdle, kArmed, kTaken, kDone, kAbandoned };

// count and frames are plain data: the handler writes them between kTaken and kDone, and the
// asking thread reads them only after it has seen kDone.
struct StackRequest {
    std::atomic<pid_t> tid{0};
    std::atomic<int> state{kIdle};
    std::atomic<int> notify{-1};
    int count = 0;
    void* frames[kMaxFrames] = {};
};

StackRequest g_request;
std::mutex g_dump_mutex;

void OnStackSignal(int, siginfo_t*, void*) {
    // The handler may interrupt code that is about to read errno, so it must leave the value
    // unchanged.
    const int saved = errno;
    if (g_request.tid.load() == static_cast<pid_t>(::syscall(SYS_gettid))) {
        int armed = kArmed;
        // Races with the exchange to kAbandoned in AskFrames. Only one of the two can succeed, so
        // the frames are never written after the asker has given up.
        if (g_request.state.compare_exchange_strong(armed, kTaken)) {
            g_request.count = ::backtrace(g_request.frames, kMaxFrames);
            // Stored before the write, so that an asker woken by it finds the answer complete.
            g_request.state.store(kDone);
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(g_request.notify.load(), &one, sizeof one);
        }
    }
    errno = saved;
}

int InstallHandler() {
    static std::once_flag once;
    // Static, so later calls report the outcome of the one installation.
    static int result = 0;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnStackSignal;
        // Interrupted system calls resume where the kernel allows it, and a thread with an
        // alternate signal stack runs the handler there.
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (::sigaction(StackSignal(), &action, nullptr) != 0) result = errno;
        // backtrace loads its unwinder on first use: not in a handler.
        void* warm[1];
        ::backtrace(warm, 1);
    });
    return result;
}

int WriteText(int fd, const std::string& text) {
    std::error_code ec;
    // Returns 0 or an errno value, with EIO standing in when the failure carries no code.
    return WriteAll(fd, text, ec) ? 0 : (ec.value() ? ec.value() : EIO);
}

// A snapshot: threads may start or end while it is taken and afterwards. An error ends the walk
// with the ids found so far.
std::vector<pid_t> ThreadIds() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        char* stop = nullptr;
        const long tid = std::strtol(name.c_str(), &stop, 10);
        if (stop && *stop == '\0' && tid > 0) out.push_back(static_cast<pid_t>(tid));
    }
    return out;
}

std::string ThreadName(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    // Empty when the thread has ended meanwhile.
    return name;
}

// Asks one thread for its frames: the number recorded, or -1 without an answer.
int AskFrames(pid_t tid, int notify, int answer_ms) {
    // Count and thread id must be in place before kArmed, because the handler may act as soon as
    // it sees that state.
    g_request.count = 0;
    g_request.tid.store(tid);
    g_request.state.store(kArmed);
    // Fails when the thread has ended since it was listed.
    if (::syscall(SYS_tgkill, ::getpid(), tid, StackSignal()) != 0) {
        g_request.state.store(kIdle);
        return -1;
    }
    pollfd p{notify, POLLIN, 0};
    // Waits in steps of up to 10 ms, so an answer_ms of 25 allows three polls. The state decides,
    // and the eventfd merely cuts a step short.
    for (int waited = 0; g_request.state.load() != kDone && waited < answer_ms; waited += 10) {
        ::poll(&p, 1, 10);
    }
    int armed = kArmed;
    if (g_request.state.compare_exchange_strong(armed, kAbandoned)) return -1;
    // Taken: the handler is running and finishes without waiting for anything.
    while (g_request.state.load() != kDone) ::sched_yield();
    // Clears the counter for the next thread. The eventfd does not block, so this returns even if
    // the handler has not written yet.
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(notify, &value, sizeof value);
    return g_request.count;
}

// A folder of our own, removed with everything in it.
class PrivateDir {
  public:
    // Made in the target's own folder so that the later rename stays on one file system; a bare
    // file name gives "./.zvdump-XXXXXX". mkdtemp fills in the pattern and creates the folder for
    // the owner only. On failure path() stays empty, which the caller must check.
    explicit PrivateDir(const std::string& beside) {
        std::string folder = std::filesystem::path(beside).parent_path().string();
        std::string pattern = (folder.empty() ? "." : folder) + "/.zvdump-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~PrivateDir() {
        std::error_code ec;
        // Also clears away a core that was never moved out. The error code form keeps the
        // destructor from throwing.
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

}  // namespace

UniqueFd CreateDumpFile(const std::string& path, int* error) {
    if (path.empty()) {
        *error = ENOENT;
        return UniqueFd();
    }
    // An old file is removed rather than reused, so the dump inherits neither its permissions nor
    // its other links. A missing file is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = errno;
        return UniqueFd();
    }
    // With O_EXCL this fails if the name has appeared again since the unlink, and a symbolic link
    // is not followed.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    *error = fd ? 0 : errno;
    return fd;
}

int StackSignal() {
    // SIGRTMAX is known only at run time with glibc, hence a function. The rest of the process
    // must leave this signal alone.
    return SIGRTMAX - 2;
}

int WriteThreadStacks(int fd, int answer_ms) {
    std::lock_guard<std::mutex> guard(g_dump_mutex);
    if (const int rc = InstallHandler()) return rc;
    UniqueFd notify(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!notify) return errno;
    g_request.notify.store(notify.get());
    const pid_t self = static_cast<pid_t>(CurrentThreadId());
    int rc = 0;
    for (const pid_t tid : ThreadIds()) {
        // The calling thread gets no entry in the report.
        if (tid == self) continue;
        const int count = AskFrames(tid, notify.get(), answer_ms);
        rc = WriteText(fd, "Thread " + std::to_string(tid) + " (" + ThreadName(tid) + "):\n" +
                               (count < 0 ? "no answer\n" : ""));
        if (rc != 0) break;
        // Reports no errors itself, so a failing descriptor shows up at the next WriteText.
        if (count > 0) ::backtrace_symbols_fd(g_request.frames, count, fd);
        if ((rc = WriteText(fd, "\n")) != 0) break;
    }
    // Disarms the request before notify is closed on return, so a late signal cannot write to a
    // descriptor number that has gone to another file.
    g_request.state.store(kIdle);
    g_request.tid.store(0);
    return rc;
}

bool CanWriteCore(std::string* why) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers map terabytes of shadow memory: gdb would write tens of
    // gigabytes for one core. Such a build writes the text report instead.
    *why = "the program runs under a sanitizer";
    return false;
#endif
    if (::access(kGdbPath, X_OK) != 0) {
        *why = std::string(kGdbPath) + " is not installed";
        return false;
    }
    std::ifstream scope("/proc/sys/kernel/yama/ptrace_scope");
    int value = 0;
    // Without Yama the file is missing, the read fails and nothing is refused. Level 1 passes
    // because WriteCore names gdb as the permitted tracer.
    if (scope >> value && value >= 3) {
        *why = "tracing is disabled (kernel.yama.ptrace_scope=3)";
        return false;
    }
    if (::prctl(PR_GET_DUMPABLE) != 1) {
        *why = "the process is not dumpable";
        return false;
    }
    return true;
}

// Returns 0 or an errno value, with the failed step in why. The folder goes away on each return
// path.
int WriteCore(const std::string& path, int timeout_ms, std::string* why) {
    std::lock_guard<std::mutex> guard(g_dump_mutex);
    PrivateDir dir(path);
    if (dir.path().empty()) {
        *why = "no private folder beside the dump";
        return errno ? errno : EIO;
    }
    // gdb reads its commands from a socket only after it may trace us.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = "socketpair";
        return errno;
    }
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    SpawnOptions options;
    // -nx keeps gdb from running init files, and the fixed environment keeps ours out of it.
    options.argv = {kGdbPath, "-nx", "-q"};
    options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    options.stdin_fd = theirs.get();
    // The commands name the file just "core", so it lands in the private folder.
    options.cwd = dir.path();
    ChildProcess gdb;
    if (const int rc = gdb.Spawn(kGdbPath, options)) {
        *why = "gdb could not be started";
        return rc;
    }
    theirs.reset();
    const bool tracer =
        ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(gdb.Pid()), 0, 0, 0) == 0;
    const std::string commands = "set pagination off\nset confirm off\nattach " +
                                 std::to_string(::getpid()) +
                                 "\ngenerate-core-file core\ndetach\nquit\n";
    // If gdb has already exited, MSG_NOSIGNAL turns the SIGPIPE into an error return.
    const ssize_t sent = ::send(ours.get(), commands.data(), commands.size(), MSG_NOSIGNAL);
    ours.reset();
    int status = 0;
    const bool ended =
        sent == static_cast<ssize_t>(commands.size()) && gdb.Wait(timeout_ms, &status);
    // Withdraws the permission whether gdb finished or not.
    if (tracer) ::prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    if (!ended) {
        gdb.Kill();
        *why = sent < 0 ? "gdb took no commands" : "gdb did not finish in time";
        return ETIMEDOUT;
    }
    const std::string core = dir.path() + "/core";
    UniqueFd file(::open(core.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // gdb's exit status is not consulted; a regular, non-empty file is the proof of success.
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        *why = "gdb wrote no core (it may not trace this process)";
        return ENOENT;
    }
    // The rename comes last, so the target path never shows a half-written core.
    if (::fchmod(file.get(), 0600) != 0 || ::rename(core.c_str(), path.c_str()) != 0) {
        *why = "the core could not be moved into place";
        return errno;
    }
    return 0;
}

}  // namespace plat
