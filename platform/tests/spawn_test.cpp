// Child processes: argument vectors without a shell, exit statuses,
// time-limited waits and the owner killing what still runs.
#include "plat/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

std::string ReadAll(int fd) {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST(Spawn, RunsAnArgumentVectorWithOnlyTheGivenEnvironment) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    plat::UniqueFd read_end(out[0]);
    plat::UniqueFd write_end(out[1]);
    plat::SpawnOptions options;
    // A shell would expand the `;` and `$ZV`; the vector passes them as they are.
    options.argv = {"/bin/sh", "-c", "printf '%s|%s|' \"$1\" \"$ZV\"; pwd; exit 7", "sh",
                    "a;b $ZV"};
    options.env = {"ZV=only"};
    options.stdout_fd = write_end.get();
    options.cwd = "/";
    plat::ChildProcess child;
    ASSERT_EQ(child.Spawn("/bin/sh", options), 0);
    write_end.reset();
    int status = 0;
    ASSERT_TRUE(child.Wait(10000, &status));
    EXPECT_FALSE(child.Running());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(ReadAll(read_end.get()), "a;b $ZV|only|/\n");
}

TEST(Spawn, RefusesRelativePathsAndReportsMissingPrograms) {
    plat::ChildProcess child;
    plat::SpawnOptions options;
    options.argv = {"sh"};
    EXPECT_EQ(child.Spawn("sh", options), EINVAL);
    EXPECT_EQ(child.Spawn("/no/such/program", options), ENOENT);
    options.argv.clear();
    EXPECT_EQ(child.Spawn("/bin/sh", options), EINVAL);
    EXPECT_FALSE(child.Running());
}

TEST(Spawn, WaitKeepsItsLimitAndTheOwnerKillsWhatRuns) {
    pid_t pid = -1;
    {
        plat::ChildProcess child;
        plat::SpawnOptions options;
        options.argv = {"/bin/sleep", "30"};
        ASSERT_EQ(child.Spawn("/bin/sleep", options), 0);
        pid = child.Pid();
        int status = 0;
        EXPECT_FALSE(child.Wait(50, &status));
        EXPECT_TRUE(child.Running());
    }
    // Reaped: the id no longer names our child.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Spawn, ADetachedChildOutlivesItsOwner) {
    pid_t pid = -1;
    {
        plat::ChildProcess child;
        plat::SpawnOptions options;
        options.argv = {"/bin/sleep", "30"};
        ASSERT_EQ(child.Spawn("/bin/sleep", options), 0);
        pid = child.Pid();
        child.Detach();
        EXPECT_FALSE(child.Running());
    }
    // Still ours and still running: not killed, not reaped.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
}

TEST(Spawn, PassesOnlyTheGivenDescriptorsInTheirOrder) {
    // The child (cat) opens nothing of its own once it runs, so its
    // descriptor table, read here from /proc after it echoed a byte (the
    // loader is done with its own files then), is what the spawn gave it.
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    plat::UniqueFd read_end(in[0]);
    plat::UniqueFd write_end(in[1]);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    plat::UniqueFd echo_read(out[0]);
    plat::UniqueFd echo_write(out[1]);
    // Without close-on-exec: inherited unless the child closes the rest.
    plat::UniqueFd leaked(::eventfd(0, 0));
    plat::UniqueFd first(::eventfd(0, EFD_CLOEXEC));
    plat::UniqueFd second(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(leaked && first && second);
    plat::SpawnOptions options;
    options.argv = {"/bin/cat"};
    options.stdin_fd = read_end.get();
    options.stdout_fd = echo_write.get();
    // Given in the order that makes a naive move overwrite the second.
    options.pass_fds = {second.get(), first.get()};
    plat::ChildProcess child;
    ASSERT_EQ(child.Spawn("/bin/cat", options), 0);
    read_end.reset();
    echo_write.reset();
    ASSERT_EQ(::write(write_end.get(), "x", 1), 1);
    pollfd echo{echo_read.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&echo, 1, 30000), 1) << "cat did not echo within 30 s";
    char byte = 0;
    ASSERT_EQ(::read(echo_read.get(), &byte, 1), 1);
    const std::string dir = "/proc/" + std::to_string(child.Pid()) + "/fd/";
    auto target = [&](int fd) {
        char buf[256];
        const ssize_t n = ::readlink((dir + std::to_string(fd)).c_str(), buf, sizeof buf);
        return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
    };
    EXPECT_EQ(target(3), "/dev/zero");
    EXPECT_EQ(target(4).rfind("anon_inode:", 0), 0u) << target(4);
    for (int fd = 5; fd < 64; ++fd) EXPECT_EQ(target(fd), "") << "descriptor " << fd;
    write_end.reset();
    ASSERT_TRUE(child.Wait(10000, nullptr));
}

TEST(Spawn, GroupsSessionsAndSignalsToTheGroup) {
    for (bool session : {false, true}) {
        plat::ChildProcess child;
        plat::SpawnOptions options;
        // The child starts a grandchild in its group, which says when it
        // runs; on SIGTERM the child waits for the grandchild again, so it
        // ends soon only when the grandchild got the signal too.
        options.argv = {"/bin/sh", "-c",
                        "trap 'wait; exit 7' TERM; sh -c 'echo ready; exec sleep 30' & wait"};
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        plat::UniqueFd read_end(out[0]);
        plat::UniqueFd write_end(out[1]);
        options.stdout_fd = write_end.get();
        options.new_process_group = !session;
        options.new_session = session;
        ASSERT_EQ(child.Spawn("/bin/sh", options), 0);
        write_end.reset();
        char ready[6] = {};
        ASSERT_EQ(::read(read_end.get(), ready, sizeof ready), 6);
        EXPECT_EQ(::getpgid(child.Pid()), child.Pid());
        EXPECT_EQ(::getsid(child.Pid()) == child.Pid(), session);
        EXPECT_FALSE(child.Ended());
        ASSERT_GE(child.PidFd(), 0);
        EXPECT_EQ(child.SetNice(5), 0);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(child.Pid())), 5);
        // The whole group goes: the shell's wait ends only with its grandchild.
        EXPECT_TRUE(child.Signal(SIGTERM, true));
        int status = 0;
        ASSERT_TRUE(child.Wait(10000, &status));
        const plat::ChildEnd end = plat::DecodeWaitStatus(status);
        EXPECT_TRUE(end.exited && end.code == 7) << status;
        EXPECT_FALSE(child.Signal(SIGTERM, true));  // reaped: nothing named any more
        EXPECT_TRUE(child.Ended());
        EXPECT_EQ(child.SetNice(0), ESRCH);
    }
    // A child a signal ended.
    plat::ChildProcess child;
    plat::SpawnOptions options;
    options.argv = {"/bin/sleep", "30"};
    ASSERT_EQ(child.Spawn("/bin/sleep", options), 0);
    EXPECT_TRUE(child.Signal(SIGKILL, false));
    int status = 0;
    ASSERT_TRUE(child.Wait(10000, &status));
    const plat::ChildEnd end = plat::DecodeWaitStatus(status);
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, SIGKILL);
}

}  // namespace
