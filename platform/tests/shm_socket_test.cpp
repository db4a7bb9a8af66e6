/*
 * Checks sealed shared memory, Unix sockets that pass descriptors, and the private runtime folder.
 * Each test works on real kernel objects and looks at them from outside with stat, access or fcntl
 * as well as through the library. The socket and folder tests get a fresh temporary folder, and
 * client and server run in one thread, which works because a connection can wait in the listener's
 * queue until it is accepted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/runtime_dir.h"
#include "plat/shm.h"
#include "plat/unix_socket.h"
#include "zvtest/other_user.h"

namespace {

using plat::UniqueFd;

std::string TempDir() {
    std::string templ = ::testing::TempDir() + "plat_sock_XXXXXX";
    // mkdtemp replaces the X characters inside templ itself, so templ holds the real name
    // afterwards.
    char* made = ::mkdtemp(templ.data());
    EXPECT_NE(made, nullptr);
    return templ;
}

TEST(SharedMemory, MapsSealedFileOfTheExactSizeOnly) {
    std::error_code ec;
    UniqueFd fd = plat::CreateSharedMemory(8192, "test", ec);
    ASSERT_TRUE(fd) << ec.message();
    struct stat st {};
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The size is sealed: nobody holding the descriptor can shrink it.
    EXPECT_NE(::ftruncate(fd.get(), 4096), 0);

    // Two mappings of one descriptor must show the same bytes: the last byte, at 8191, is written
    // through a and read through b, while the untouched first byte is still zero.
    plat::SharedMapping a = plat::SharedMapping::Map(fd.get(), 8192, ec);
    plat::SharedMapping b = plat::SharedMapping::Map(fd.get(), 8192, ec);
    ASSERT_TRUE(a && b);
    static_cast<char*>(a.data())[8191] = 'x';
    EXPECT_EQ(static_cast<char*>(b.data())[8191], 'x');
    EXPECT_EQ(static_cast<char*>(b.data())[0], 0);

    // Smaller is refused just like larger; only the exact 8192 is accepted.
    EXPECT_FALSE(plat::SharedMapping::Map(fd.get(), 4096, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(plat::SharedMapping::Map(fd.get(), 16384, ec));

    // A memory file whose size is not sealed, and a descriptor of another kind.
    UniqueFd loose(::memfd_create("loose", MFD_CLOEXEC));
    // The size is right and only the seal is lacking. Another holder could shrink such a file, and
    // touching a mapped page past its end raises SIGBUS.
    ASSERT_EQ(::ftruncate(loose.get(), 8192), 0);
    EXPECT_FALSE(plat::SharedMapping::Map(loose.get(), 8192, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    UniqueFd ev(::eventfd(0, EFD_CLOEXEC));
    EXPECT_FALSE(plat::SharedMapping::Map(ev.get(), 8, ec));
}

TEST(UnixSocket, MessagesCarryDescriptorsAndCredentials) {
    const std::string dir = TempDir();
    const std::string path = dir + "/srv";
    std::error_code ec;
    plat::UnixListener l = plat::UnixListener::Listen(path, ec);
    ASSERT_TRUE(l) << ec.message();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(l.Accept(0, ec));
    // With no client and no time to wait, Accept reports a time-out, not a try-again error.
    EXPECT_EQ(ec, std::errc::timed_out);

    UniqueFd c = plat::ConnectUnix(path, 100, ec);
    ASSERT_TRUE(c) << ec.message();
    UniqueFd s = l.Accept(1000, ec);
    ASSERT_TRUE(s) << ec.message();

    plat::PeerCredentials cred;
    ASSERT_TRUE(plat::GetPeerCredentials(s.get(), cred, ec));
    EXPECT_EQ(cred.uid, ::geteuid());
    // Both ends belong to this process, so the peer's ids are its own.
    EXPECT_EQ(cred.pid, ::getpid());

    UniqueFd ev(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Sent twice so that the receiver, which accepts only one, has one too many.
    const int send_fds[] = {ev.get(), ev.get()};
    const char text[] = "hello";
    ASSERT_TRUE(plat::SendMessage(c.get(), std::as_bytes(std::span(text)), send_fds, ec));
    ASSERT_TRUE(plat::WaitReadable(s.get(), 1000, ec));

    // Only one descriptor is taken; the second is closed by the kernel.
    std::byte buf[3];
    std::vector<UniqueFd> got;
    // Six bytes were sent, counting the closing zero, and buf takes three. The size is that of the
    // whole message, with truncated telling that it did not fit.
    plat::ReceivedMessage r = plat::ReceiveMessage(s.get(), buf, &got, 1, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(r.size, sizeof text);
    EXPECT_TRUE(r.truncated);
    EXPECT_TRUE(r.fds_dropped);
    ASSERT_EQ(got.size(), 1u);
    // A received descriptor must not leak into programs started later.
    EXPECT_TRUE(::fcntl(got[0].get(), F_GETFD) & FD_CLOEXEC);
    uint64_t one = 1;
    // The received number differs from ev but names the same counter, so a write through one can
    // be read through the other.
    ASSERT_EQ(::write(got[0].get(), &one, sizeof one), 8);
    uint64_t value = 0;
    EXPECT_EQ(::read(ev.get(), &value, sizeof value), 8);  // the same event

    // Nothing waiting, then the peer's close reads as the end.
    plat::ReceiveMessage(s.get(), buf, nullptr, 0, ec);
    // The three bytes that did not fit are not kept for a second call; the rest of a cut message
    // is lost.
    EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);
    c.reset();
    ASSERT_TRUE(plat::WaitReadable(s.get(), 1000, ec));
    EXPECT_TRUE(plat::ReceiveMessage(s.get(), buf, nullptr, 0, ec).end);
}

// A path counts as taken only while a server listens on it. The test tries it with a live
// listener, after that listener is gone, and with a socket file nobody serves.
TEST(UnixSocket, LiveServerKeepsItsNameAndAStaleFileIsReplaced) {
    const std::string dir = TempDir();
    const std::string path = dir + "/srv";
    std::error_code ec;
    {
        plat::UnixListener first = plat::UnixListener::Listen(path, ec);
        ASSERT_TRUE(first);
        EXPECT_FALSE(plat::UnixListener::Listen(path, ec));
        EXPECT_EQ(ec, std::errc::address_in_use);
        // A file that is not a socket is never removed.
        EXPECT_FALSE(plat::UnixListener::Listen(dir, ec));
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0);  // removed by its owner

    // A socket file left behind by a server that ended without cleaning up.
    {
        UniqueFd raw(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        // bind creates the file, and closing the socket does not remove it, so the name is left
        // with no one behind it.
        ASSERT_EQ(::bind(raw.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);
    plat::UnixListener again = plat::UnixListener::Listen(path, ec);
    ASSERT_TRUE(again) << ec.message();

    EXPECT_FALSE(plat::ConnectUnix(dir + "/nobody", 100, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // The name alone is longer than the 108 bytes that sun_path holds on Linux.
    EXPECT_FALSE(plat::UnixListener::Listen(dir + "/" + std::string(120, 'x'), ec));
    EXPECT_EQ(ec, std::errc::filename_too_long);
}

TEST(RuntimeDir, PrivateFolderIsMadeOrCheckedNeverWidened) {
    const std::string dir = TempDir();
    std::error_code ec;
    const std::string made = dir + "/made";
    ASSERT_TRUE(plat::EnsurePrivateDir(made, ec)) << ec.message();
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call accepts the folder that the first one made.
    EXPECT_TRUE(plat::EnsurePrivateDir(made, ec));

    const std::string open = dir + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // chmod makes the mode exactly 0755, which the umask could have narrowed in mkdir.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    EXPECT_FALSE(plat::EnsurePrivateDir(open, ec));
    EXPECT_EQ(ec, std::errc::permission_denied);
    ASSERT_EQ(::stat(open.c_str(), &st), 0);
    // The refused folder keeps its mode: it is neither tightened nor otherwise changed.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    const std::string link = dir + "/link";
    ASSERT_EQ(::symlink(made.c_str(), link.c_str()), 0);
    // The link points to a folder that passes by its own name, so the link itself is the reason.
    EXPECT_FALSE(plat::EnsurePrivateDir(link, ec));

    // A private $XDG_RUNTIME_DIR holds the folder.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied because a later setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", made.c_str(), 1);
    EXPECT_EQ(plat::UserRuntimeDir(ec), made + "/zvsys");
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
