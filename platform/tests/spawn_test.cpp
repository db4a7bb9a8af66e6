// Child processes: argument vectors without a shell, exit statuses,
// time-limited waits and the owner killing what still runs.
#include "plat/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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

}  // namespace
