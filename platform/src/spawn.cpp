/*
 * Starts a child with posix_spawn, then waits for it, signals it and reaps it. A ChildProcess
 * holds one child at a time: Spawn stores the pid and, where the kernel offers it, a pidfd that
 * turns readable when the child ends. A pid of -1 means no child, and Wait, Kill and Detach lead
 * back to that state. Spawning or move-assigning over a held child kills and reaps that one first.
 */
#include "plat/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plat {

namespace {

// The attributes and file actions of one spawn, destroyed with it.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawnattr_init(&attr);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
};

// A negative fd gives the child /dev/null on that stream rather than a closed one, whose number
// the next file it opens would take.
int Stream(posix_spawn_file_actions_t* actions, int fd, int target) {
    if (fd < 0) return ::posix_spawn_file_actions_addopen(actions, target, "/dev/null", O_RDWR, 0);
    return ::posix_spawn_file_actions_adddup2(actions, fd, target);
}

// The pointers lead into texts, which must outlive the result unchanged. The null at the end is
// how exec finds the end of the list.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

// Moves the passed descriptors to 3, 4, ... (by way of numbers above all of
// them, so that no move overwrites a source still to come) and closes the rest.
int PassDescriptors(posix_spawn_file_actions_t* actions, const SpawnOptions& options) {
    // With descriptors to pass, the rest are closed even if close_others is false.
    if (options.pass_fds.empty() && !options.close_others) return 0;
    // Starting at the last target number keeps the interim copies clear of the targets as well as
    // of the sources. For pass_fds {4, 3} top is 4: 4 goes to 5 and 3 to 6, then 5 to 3 and 6 to
    // 4, and everything from 5 up is closed.
    int top = 2 + static_cast<int>(options.pass_fds.size());
    for (int fd : options.pass_fds) {
        if (fd < 0) return EBADF;
        top = fd > top ? fd : top;
    }
    const int n = static_cast<int>(options.pass_fds.size());
    int rc = 0;
    for (int i = 0; rc == 0 && i < n; ++i)
        rc = ::posix_spawn_file_actions_adddup2(actions, options.pass_fds[i], top + 1 + i);
    for (int i = 0; rc == 0 && i < n; ++i)
        rc = ::posix_spawn_file_actions_adddup2(actions, top + 1 + i, 3 + i);
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions, 3 + n);
    return rc;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::move(other.m_pidfd)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Kill();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
    }
    return *this;
}

// Returns 0 or an error number, and a failed start leaves no child held. The child gets
// options.env as its whole environment; nothing of the parent's is added.
int ChildProcess::Spawn(const std::string& path, const SpawnOptions& options) {
    Kill();
    if (path.empty() || path[0] != '/' || options.argv.empty()) return EINVAL;
    SpawnSetup setup;
    sigset_t signals;
    // Blocked and ignored signals survive exec. An empty mask and default actions keep the child
    // from inheriting what BlockStopSignals sets in this process, which would leave it deaf to
    // SIGTERM.
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&setup.attr, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&setup.attr, &signals);
    // File actions run in the order they are added, so the streams are in place before
    // PassDescriptors closes the original descriptors.
    int rc = Stream(&setup.actions, options.stdin_fd, STDIN_FILENO);
    if (rc == 0) rc = Stream(&setup.actions, options.stdout_fd, STDOUT_FILENO);
    if (rc == 0) rc = Stream(&setup.actions, options.stderr_fd, STDERR_FILENO);
    if (rc == 0 && !options.cwd.empty())
        rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());
    if (rc == 0) rc = PassDescriptors(&setup.actions, options);
    if (rc != 0) return rc;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session brings a new process group with it, so the second option adds nothing to the
    // first.
    if (options.new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(&setup.attr, 0);
    }
    ::posix_spawnattr_setflags(&setup.attr, flags);
    std::vector<char*> argv = Pointers(options.argv);
    std::vector<char*> env = Pointers(options.env);
    pid_t pid = -1;
    rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), env.data());
    if (rc != 0) return rc;
    m_pid = pid;
    // Without pidfds (kernels before 5.3) Wait polls.
    m_pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return 0;
}

// A negative timeout waits without limit and 0 checks once. True means the child is gone and no
// longer held; status, which may be null, is then set.
bool ChildProcess::Wait(int timeout_ms, int* status) {
    if (m_pid <= 0) return false;
    int left = timeout_ms;
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(m_pid, &st, WNOHANG);
        // A failure such as ECHILD means there is nothing left to reap. The child counts as ended,
        // with status 0 since no real one is to be had.
        if (r == m_pid || (r < 0 && errno != EINTR)) {
            if (status) *status = r == m_pid ? st : 0;
            m_pid = -1;
            m_pidfd.reset();
            return true;
        }
        if (left == 0) return false;
        // Without a pidfd the wait is cut into sleeps of at most 10 ms with a check after each: 25
        // ms becomes 10, 10 and 5.
        const int slice = m_pidfd ? left : (left < 0 || left > 10 ? 10 : left);
        if (m_pidfd) {
            pollfd p{m_pidfd.get(), POLLIN, 0};
            if (::poll(&p, 1, slice) < 0 && errno == EINTR) continue;
        } else {
            ::usleep(static_cast<useconds_t>(slice) * 1000);
        }
        // One poll on the pidfd uses up the whole timeout, so 0 here leaves a last waitpid and
        // then the return.
        if (left > 0) left = m_pidfd ? 0 : left - slice;
    }
}

// Only looks: the child stays unreaped and held, so Signal still works and Wait can still fetch
// the status.
bool ChildProcess::Ended() const {
    if (m_pid <= 0) return true;
    if (m_pidfd) {
        pollfd p{m_pidfd.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped later. With WNOHANG the call also succeeds when
    // nothing has ended, and then si_pid stays 0.
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == m_pid;
}

// whole_group needs a child that leads its own group, as new_session or new_process_group make it.
bool ChildProcess::Signal(int signal, bool whole_group) {
    if (m_pid <= 0) return false;
    // An ended child that is not reaped keeps its id (and its group's), so
    // the numbers cannot name another process yet.
    return ::kill(whole_group ? -m_pid : m_pid, signal) == 0;
}

int ChildProcess::SetNice(int nice) {
    if (m_pid <= 0) return ESRCH;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(m_pid), nice) == 0 ? 0 : errno;
}

// On Linux a status of 256 decodes to exit code 1, and a status of 9 to death by signal 9.
ChildEnd DecodeWaitStatus(int status) {
    ChildEnd end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

void ChildProcess::Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught, so the wait has no limit; it reaps the child and leaves no zombie.
    Wait(-1, nullptr);
}

// Lets go of the child without ending or reaping it.
void ChildProcess::Detach() {
    m_pid = -1;
    m_pidfd.reset();
}

}  // namespace plat
