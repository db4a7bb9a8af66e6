// One launcher per window name, and the hand-over of a second launcher's
// command block to the first.
//
// The first launcher listens on the local message socket "<window name>.sock"
// in the user's runtime folder (plat/runtime_dir.h; the socket 0600 in a
// folder of the user's own). A second one connects, sends its 400-byte
// command block as one message and waits for a one-byte acknowledgement,
// which the first sends once it has taken the block. Both ends check that
// the other is a process of the same user (SO_PEERCRED). Looking for the
// first and starting to listen happen under the lock file
// "<window name>.lock" beside the socket, so two launchers started together
// never both listen; a socket left by a launcher that died is replaced.
//
// The server (CHandOverServer) serves on a thread of its own: it admits at
// most kMaxPending connections at a time, gives each kReceiveTimeoutMs to
// send its block, refuses another user, a message of any other size and a
// block whose texts do not end in a zero byte (each with a log line, under
// "mqpm"), and serves on. A block that passes goes to the taker with an
// acknowledgement (CHandOverAck) that the taker fires on any thread once the
// block is taken; dropping it unfired closes the connection, which the
// second launcher sees as a failed hand-over.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "plat/unix_socket.h"
#include "vordane/command_block.h"

// The socket and lock file of a window name in `runtime_dir`.
std::string HandOverSocketPath(const std::string& runtime_dir, const std::string& window_name);
std::string HandOverLockPath(const std::string& runtime_dir, const std::string& window_name);

class CHandOverAck {
  public:
    CHandOverAck() = default;
    explicit CHandOverAck(plat::UniqueFd fd)
        : m_fd(std::make_shared<plat::UniqueFd>(std::move(fd))) {}
    // Tells the second launcher that its block was taken; once.
    bool Acknowledge();
    explicit operator bool() const { return m_fd && m_fd->valid(); }

  private:
    std::shared_ptr<plat::UniqueFd> m_fd;
};

class CHandOverServer {
  public:
    static constexpr int kMaxPending = 8;
    static constexpr int kReceiveTimeoutMs = 5000;

    // Called on the server's thread.
    using Taker = std::function<void(const LauncherCommandBlock& block, CHandOverAck ack)>;

    CHandOverServer(plat::UnixListener listener, Taker taker);
    ~CHandOverServer();  // stops and joins the thread
    CHandOverServer(const CHandOverServer&) = delete;
    CHandOverServer& operator=(const CHandOverServer&) = delete;

    bool Start(std::error_code& ec);
    void Stop();
    const std::string& Path() const { return m_listener.path(); }

  private:
    struct Impl;
    void Run(std::stop_token stop);

    plat::UnixListener m_listener;
    Taker m_taker;
    std::unique_ptr<Impl> m_impl;
    std::jthread m_thread;
};

// What a launcher finds at its start.
struct InstanceGateResult {
    enum Kind {
        kFirst,       // `listener` listens: this launcher is the first
        kHandedOver,  // the first has taken the block: end with 0
        kFailed,      // `error` says why
    } kind = kFailed;
    plat::UnixListener listener;
    std::string error;
};

// Under the lock file: hands `block` to a launcher listening at the window
// name's socket, waiting at most ack_timeout_ms for its acknowledgement, or
// starts to listen there when none answers.
InstanceGateResult EnterInstanceGate(const std::string& runtime_dir, const std::string& window_name,
                                     const LauncherCommandBlock& block, int ack_timeout_ms);

// The second launcher's side on a connected socket: the peer checked, the
// block sent, the acknowledgement awaited. False with `error` set.
bool HandOverBlock(int fd, const LauncherCommandBlock& block, int ack_timeout_ms,
                   std::string& error);
