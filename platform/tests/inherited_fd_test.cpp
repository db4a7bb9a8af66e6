// Inherited descriptors: what a number names, and numbers as a parent writes them.
#include "plat/inherited_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

#include "plat/fd.h"
#include "plat/shm.h"

namespace {

// Covers each kind with a real descriptor, then the close-on-exec flag, which decides whether a
// descriptor survives into a program started later.
TEST(InheritedFd, KindsOfDescriptors) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    plat::UniqueFd read_end(p[0]), write_end(p[1]);
    plat::UniqueFd event(::eventfd(0, 0));
    plat::UniqueFd file(::open("/dev/null", O_RDONLY));
    std::error_code ec;
    plat::UniqueFd memory = plat::CreateSharedMemory(64, "kind", ec);
    EXPECT_EQ(plat::KindOfFd(read_end.get()), plat::FdKind::Pipe);
    EXPECT_EQ(plat::KindOfFd(write_end.get()), plat::FdKind::Pipe);
    EXPECT_EQ(plat::KindOfFd(event.get()), plat::FdKind::EventFd);
    EXPECT_EQ(plat::KindOfFd(memory.get()), plat::FdKind::MemFd);
    EXPECT_EQ(plat::KindOfFd(file.get()), plat::FdKind::Other);
    // The number is kept before reset closes it. Nothing is opened in between, so it can't have
    // been given to a new descriptor.
    const int closed = file.get();
    file.reset();
    EXPECT_EQ(plat::KindOfFd(closed), plat::FdKind::Closed);
    EXPECT_EQ(plat::KindOfFd(-1), plat::FdKind::Closed);

    // eventfd was called without EFD_CLOEXEC, so the flag starts clear and the change below is due
    // to SetCloseOnExec.
    EXPECT_EQ(::fcntl(event.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(plat::SetCloseOnExec(event.get()));
    EXPECT_NE(::fcntl(event.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(plat::SetCloseOnExec(closed));
}

TEST(InheritedFd, OnlyAnEventOrAPipeAboveTwoIsTakenAsAnExitEvent) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    plat::UniqueFd read_end(p[0]), write_end(p[1]);
    plat::UniqueFd event(::eventfd(0, 0));
    plat::UniqueFd file(::open("/dev/null", O_RDONLY));
    // Taking a descriptor also sets close-on-exec, so that it isn't passed on by accident to this
    // process's own children.
    for (const int fd : {read_end.get(), event.get()}) {
        EXPECT_TRUE(plat::TakeInheritedEvent(fd)) << fd;
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    }
    // 0, 1 and 2 are refused whatever they are connected to, even a pipe, as the standard streams
    // may well be. 99999 stands for a number that isn't open.
    for (const int fd : {file.get(), 0, 1, 2, -1, 99999})
        EXPECT_FALSE(plat::TakeInheritedEvent(fd)) << fd;
    // A refused descriptor must be left as it was, flag included.
    EXPECT_EQ(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0);
}

// An empty value means the text must be refused. The largest int, 7FFFFFFF, passes, and 80000000
// is one too many. Sixteen digits are accepted, but seventeen are not, even though leading zeros
// keep the value at 3.
TEST(InheritedFd, HexadecimalNumbers) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"0000000000000003", 3},
        {"0x1f", 31},
        {"0X1F", 31},
        {"7FFFFFFF", 0x7FFFFFFF},
        {"80000000", {}},
        {"", {}},
        {"0x", {}},
        {"12g", {}},
        {" 3", {}},
        {"-1", {}},
        {"00000000000000003", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::ParseHexFd(c.text), c.value) << c.text;
}

}  // namespace
