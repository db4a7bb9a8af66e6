/*
 * Carries whole messages, with open descriptors beside them if wanted, between processes on one
 * machine over Unix sockets. A server binds a path and takes clients from it; a client connects to
 * that path, and both ends then use the same send, receive and wait functions on plain
 * descriptors. Sockets made here are non-blocking, so waiting is done by polling, or by short
 * sleeps while connecting, against a monotonic deadline. The listener remembers which file it
 * created, so that closing it removes that file and no later one under the same name. Failures
 * come back through the error code.
 */
#include "plat/unix_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "plat/clock.h"

namespace plat {

namespace {

// Reads errno, so it must run before any other call that could change it.
std::error_code LastError() {
    return std::error_code(errno, std::system_category());
}

// An empty path, one holding a NUL, and one that leaves no room for the terminator are all refused
// with the same error. With a 108-byte sun_path, as on Linux, the longest accepted path has 107
// characters.
bool MakeAddress(const std::string& path, sockaddr_un& addr, std::error_code& ec) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path ||
        path.find('\0') != std::string::npos) {
        ec = std::make_error_code(std::errc::filename_too_long);
        return false;
    }
    // The terminating NUL is not copied: the whole structure was zeroed above and the path is
    // shorter than the field.
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

UniqueFd NewSocket(std::error_code& ec) {
    // SOCK_SEQPACKET keeps message boundaries and still reports the end of a connection, which the
    // receiving side relies on.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) ec = LastError();
    return fd;
}

// Milliseconds left until deadline_ns; -1 stays "forever".
int Remaining(int timeout_ms, uint64_t deadline_ns) {
    // Must come before the deadline is looked at, since an endless wait carries 0 as its deadline
    // and would otherwise seem expired.
    if (timeout_ms < 0) return -1;
    const uint64_t now = MonotonicNs();
    if (now >= deadline_ns) return 0;
    // Rounds up, so 1 ns left gives 1 ms and 1,000,001 ns gives 2 ms. Rounding down would make
    // poll return at once and report a timeout too early.
    const uint64_t ms = (deadline_ns - now + 999'999) / 1'000'000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

uint64_t DeadlineOf(int timeout_ms) {
    return timeout_ms < 0 ? 0 : MonotonicNs() + static_cast<uint64_t>(timeout_ms) * 1'000'000;
}

}  // namespace

UnixListener::UnixListener(UnixListener&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), dev_(other.dev_), ino_(other.ino_) {
    // A moved-from string may still hold text, so it is emptied explicitly: only one listener may
    // name the file.
    other.path_.clear();
}

UnixListener& UnixListener::operator=(UnixListener&& other) noexcept {
    if (this != &other) {
        // The old socket file must go while the path, device and inode still describe it; the
        // assignments below overwrite them. The self-check above keeps a listener from deleting
        // its own file here.
        Remove();
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        other.path_.clear();
        dev_ = other.dev_;
        ino_ = other.ino_;
    }
    return *this;
}

UnixListener::~UnixListener() {
    Remove();
}

// Does nothing without a descriptor. If Listen gave up early, path_ is still empty, lstat fails,
// and only the descriptor is closed.
void UnixListener::Remove() noexcept {
    if (!fd_) return;
    struct stat st {};
    // Another server may have replaced a file we lost; only our own goes.
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
    fd_.reset();
}

// Returns an empty listener with ec set on failure. The file's identity is stored only at the very
// end, so until then the destructor of l closes the socket but leaves the path alone.
UnixListener UnixListener::Listen(const std::string& path, std::error_code& ec) {
    ec.clear();
    sockaddr_un addr;
    if (!MakeAddress(path, addr, ec)) return {};
    UnixListener l;
    l.fd_ = NewSocket(ec);
    if (!l.fd_) return {};
    // The file's mode is taken from the socket's at bind time: never wider than 0600.
    ::fchmod(l.fd_.get(), 0600);
    // At most two binds: the first may find a stale file and remove it, and the second must
    // succeed. A path taken again in between is reported, not fought over.
    for (int attempt = 0;; ++attempt) {
        if (::bind(l.fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
        if (errno != EADDRINUSE || attempt > 0) {
            ec = LastError();
            return {};
        }
        struct stat st {};
        // lstat does not follow a symbolic link, so a link or an ordinary file at the path counts
        // as in use and is left untouched.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            ec = std::make_error_code(std::errc::address_in_use);
            return {};
        }
        std::error_code probe;
        // Asks whether anyone still listens. Only a refused connection marks the file as stale; a
        // server whose queue is full gives timed_out here, and so keeps its path.
        UniqueFd live = ConnectUnix(path, 0, probe);
        if (live || probe != std::errc::connection_refused) {
            ec = std::make_error_code(std::errc::address_in_use);
            return {};
        }
        ::unlink(path.c_str());  // left by a server that has gone
    }
    struct stat st {};
    // The inode is read before listen, so a socket that accepts clients already has a known
    // identity. The clean-up below must unlink by path itself, because l has no path yet.
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 ||
        ::listen(l.fd_.get(), SOMAXCONN) != 0) {
        // Saves errno before the unlink can overwrite it.
        ec = LastError();
        ::unlink(path.c_str());
        return {};
    }
    l.path_ = path;
    l.dev_ = st.st_dev;
    l.ino_ = st.st_ino;
    return l;
}

// One deadline covers all rounds, so connections that vanish before they are taken don't extend
// the wait. Each round gets only the time that is left.
UniqueFd UnixListener::Accept(int timeout_ms, std::error_code& ec) {
    const uint64_t deadline = DeadlineOf(timeout_ms);
    for (;;) {
        if (!WaitReadable(fd_.get(), Remaining(timeout_ms, deadline), ec)) return {};
        UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (c) return c;
        // The connection may have gone again before it was taken.
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            ec = LastError();
            return {};
        }
    }
}

// A timeout of 0 still makes one attempt, and a negative one retries until the queue has room. Any
// error but EINTR and EAGAIN ends it at once, among them a refused connection.
UniqueFd ConnectUnix(const std::string& path, int timeout_ms, std::error_code& ec) {
    ec.clear();
    sockaddr_un addr;
    if (!MakeAddress(path, addr, ec)) return {};
    UniqueFd fd = NewSocket(ec);
    if (!fd) return {};
    const uint64_t deadline = DeadlineOf(timeout_ms);
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            ec = LastError();
            return {};
        }
        // The listener's queue is full; a Unix socket offers nothing to wait on.
        if (Remaining(timeout_ms, deadline) == 0) {
            ec = std::make_error_code(std::errc::timed_out);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// On success the values are those the kernel recorded when the connection was made; out is left
// unchanged on failure.
bool GetPeerCredentials(int fd, PeerCredentials& out, std::error_code& ec) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        ec = LastError();
        return false;
    }
    ec.clear();
    out = PeerCredentials{cred.pid, cred.uid, cred.gid};
    return true;
}

bool SendMessage(int fd, std::span<const std::byte> data, std::span<const int> fds,
                 std::error_code& ec) {
    ec.clear();
    // The cast is needed because iovec has no const form; sendmsg only reads the bytes.
    iovec iov{const_cast<std::byte*>(data.data()), data.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    std::vector<std::max_align_t> control;
    if (!fds.empty()) {
        const size_t bytes = CMSG_SPACE(fds.size_bytes());
        // Rounds up to whole max_align_t elements, so the storage is both large enough and aligned
        // for a cmsghdr. The kernel is still told the exact byte count.
        control.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        msg.msg_control = control.data();
        msg.msg_controllen = bytes;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fds.size_bytes());
        std::memcpy(CMSG_DATA(c), fds.data(), fds.size_bytes());
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a signal that would
        // end the process. On a non-blocking socket a full queue comes back as EAGAIN and is not
        // retried.
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n >= 0) {
            if (static_cast<size_t>(n) == data.size()) return true;
            ec = std::make_error_code(std::errc::message_size);
            return false;
        }
        if (errno != EINTR) {
            ec = LastError();
            return false;
        }
    }
}

// Never blocks: with nothing queued, ec holds EAGAIN, so callers wait with WaitReadable first.
// Received descriptors are appended to fds; what it already held stays.
ReceivedMessage ReceiveMessage(int fd, std::span<std::byte> buffer, std::vector<UniqueFd>* fds,
                               size_t max_fds, std::error_code& ec) {
    ec.clear();
    ReceivedMessage r;
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    std::vector<std::max_align_t> control;
    if (fds != nullptr && max_fds > 0) {
        // On 64-bit Linux, room for one descriptor is padded to 24 bytes: 16 of header and 8 of
        // data, enough for two.
        const size_t bytes = CMSG_SPACE(max_fds * sizeof(int));
        control.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        msg.msg_control = control.data();
        msg.msg_controllen = bytes;
    }
    ssize_t n;
    do {
        // MSG_TRUNC makes the result the message's real length: 100 bytes sent into a 64-byte
        // buffer give 100. MSG_CMSG_CLOEXEC keeps the new descriptors from leaking into a program
        // started by another thread.
        n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        ec = LastError();
        return r;
    }
    // Every descriptor that arrived gets an owner before anything is judged;
    // the control space is rounded up, so more than max_fds may have come.
    r.fds_dropped = (msg.msg_flags & MSG_CTRUNC) != 0;
    size_t taken = 0;
    if (msg.msg_controllen > 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // The length includes the header, so that is taken off first: three descriptors leave
            // 12 bytes, hence a count of 3.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received;
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                UniqueFd owned(received);
                // A surplus descriptor is closed when owned goes out of scope, and the caller
                // learns of it through fds_dropped.
                if (taken++ < max_fds)
                    fds->push_back(std::move(owned));
                else
                    r.fds_dropped = true;
            }
        }
    }
    // May exceed the buffer when truncated is set, so it must be capped before it is used to index
    // the buffer.
    r.size = static_cast<size_t>(n);
    r.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    // An empty message also yields 0 and can't be told apart from a closed connection, so senders
    // need at least one byte.
    r.end = n == 0;
    return r;
}

// True means that a read will not block, not that data is there: a hang-up or socket error also
// wakes it, and the following read or accept reports it.
bool WaitReadable(int fd, int timeout_ms, std::error_code& ec) {
    ec.clear();
    const uint64_t deadline = DeadlineOf(timeout_ms);
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    for (;;) {
        // The time left is worked out anew after each interrupted poll, so signals can't stretch
        // the wait.
        const int n = ::poll(&p, 1, Remaining(timeout_ms, deadline));
        if (n > 0) {
            if (p.revents & POLLNVAL) {
                ec = std::make_error_code(std::errc::bad_file_descriptor);
                return false;
            }
            return true;
        }
        if (n == 0) {
            ec = std::make_error_code(std::errc::timed_out);
            return false;
        }
        if (errno != EINTR) {
            ec = LastError();
            return false;
        }
    }
}

}  // namespace plat
