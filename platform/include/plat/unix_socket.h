// Local message sockets (AF_UNIX, SOCK_SEQPACKET) in place of mailslots:
// each send is one message, delivered whole and in order; descriptors travel
// with a message (SCM_RIGHTS); the kernel tells either end who the other is
// (SO_PEERCRED, taken when the connection was made) and when it has gone (the
// socket turns readable with end of file).
//
// Every descriptor made or received here is non-blocking and closed on exec;
// waiting is done with WaitReadable (or the caller's own poll). Errors come
// back in a std::error_code: timed_out for a wait that ran out, the system's
// error otherwise.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "plat/fd.h"

namespace plat {

// A listening socket bound to a path. The socket file is made mode 0600; its
// folder decides who may reach it (see plat/runtime_dir.h).
class UnixListener {
  public:
    UnixListener() = default;
    UnixListener(UnixListener&& other) noexcept;
    UnixListener& operator=(UnixListener&& other) noexcept;
    ~UnixListener();  // closes, and removes the socket file while it is still ours

    // Binds and listens. A socket file that no live server answers on (left by
    // a program that ended without cleaning up) is replaced; one that a live
    // server answers on gives address_in_use. A path too long for a socket
    // address gives filename_too_long.
    static UnixListener Listen(const std::string& path, std::error_code& ec);

    // Waits up to timeout_ms (negative: forever) for one connection.
    UniqueFd Accept(int timeout_ms, std::error_code& ec);

    int fd() const noexcept { return fd_.get(); }
    const std::string& path() const noexcept { return path_; }
    explicit operator bool() const noexcept { return fd_.valid(); }

  private:
    void Remove() noexcept;

    UniqueFd fd_;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Connects to the listener at `path`; waits at most timeout_ms while its
// queue of pending connections is full. No listener gives
// no_such_file_or_directory or connection_refused.
UniqueFd ConnectUnix(const std::string& path, int timeout_ms, std::error_code& ec);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
bool GetPeerCredentials(int fd, PeerCredentials& out, std::error_code& ec);

// Sends one message with the descriptors `fds` (duplicated into the peer).
// True when the whole message went; a full socket gives resource_unavailable_try_again.
bool SendMessage(int fd, std::span<const std::byte> data, std::span<const int> fds,
                 std::error_code& ec);

struct ReceivedMessage {
    size_t size = 0;           // the message's full length, also when it was cut
    bool truncated = false;    // longer than the buffer: the rest is lost
    bool fds_dropped = false;  // more descriptors came than were asked for: the rest were closed
    bool end = false;          // the peer has gone (or shut down): no message
};

// Receives one message without waiting (resource_unavailable_try_again when
// none is there). At most max_fds descriptors are taken into `fds`; without
// a vector every descriptor that came is closed.
ReceivedMessage ReceiveMessage(int fd, std::span<std::byte> buffer, std::vector<UniqueFd>* fds,
                               size_t max_fds, std::error_code& ec);

// Waits up to timeout_ms (negative: forever) until fd is readable or the peer
// has hung up. True when it is; false with timed_out or the poll's error.
bool WaitReadable(int fd, int timeout_ms, std::error_code& ec);

}  // namespace plat
