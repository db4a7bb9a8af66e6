/*
 * Lets a launcher that starts while another of the same window name is running pass its command
 * block over a Unix socket and learn that it was taken. EnterInstanceGate decides the role: a
 * successful connection means handing over, while a missing or refusing socket means becoming the
 * first and returning a listener. CHandOverServer serves such a listener on its own thread, reads
 * one block from a connection and gives it to the taker together with the means to acknowledge it.
 * A lock file orders launchers that start together, and both ends compare user ids before a block
 * passes.
 */
#include "vordane/hand_over.h"

#include <chrono>
#include <map>
#include <thread>

#include "plat/file.h"
#include "plat/poller.h"
#include "plat/process.h"
#include "zvsys/log.h"

namespace {

constexpr char kLogCategory[] = "mqpm";
constexpr std::byte kAckByte{1};
constexpr int kLockWaitMs = 10000;
// The keys of connections start at 1, so the listener's key cannot meet one of them.
constexpr uint64_t kListenerKey = 0;

using Clock = std::chrono::steady_clock;

// A deadline already passed gives 0, not a negative number, because the server's loop uses a
// negative timeout for a wait without limit.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Compares the user id of the process at the other end with this process's effective one. `error`
// is filled only when the result is false, also when the credentials cannot be read.
bool SameUser(int fd, std::string& error) {
    plat::PeerCredentials peer;
    std::error_code ec;
    if (!plat::GetPeerCredentials(fd, peer, ec)) {
        error = "the peer's credentials cannot be read: " + ec.message();
        return false;
    }
    if (peer.uid != plat::EffectiveUserId()) {
        error = "the peer (process " + std::to_string(peer.pid) + ") belongs to user " +
                std::to_string(peer.uid);
        return false;
    }
    return true;
}

}  // namespace

std::string HandOverSocketPath(const std::string& runtime_dir, const std::string& window_name) {
    return runtime_dir + "/" + window_name + ".sock";
}

std::string HandOverLockPath(const std::string& runtime_dir, const std::string& window_name) {
    return runtime_dir + "/" + window_name + ".lock";
}

// Works once: the connection is closed after the attempt whether or not the byte went out, so a
// second call returns false.
bool CHandOverAck::Acknowledge() {
    if (!m_fd || !m_fd->valid()) return false;
    std::error_code ec;
    const std::byte ack[1] = {kAckByte};
    const bool sent = plat::SendMessage(m_fd->get(), ack, {}, ec);
    m_fd->reset();
    return sent;
}

// --- server ------------------------------------------------------------------

struct CHandOverServer::Impl {
    // A connection that was accepted but has not sent its block yet. It lives in the map under its
    // poller key until a block comes, the peer leaves or the deadline passes.
    struct Pending {
        plat::UniqueFd fd;
        Clock::time_point deadline;
    };
    plat::Poller poller;
    std::map<uint64_t, Pending> pending;
    uint64_t next_key = 1;
};

CHandOverServer::CHandOverServer(plat::UnixListener listener, Taker taker)
    : m_listener(std::move(listener)),
      m_taker(std::move(taker)),
      m_impl(std::make_unique<Impl>()) {}

CHandOverServer::~CHandOverServer() {
    Stop();
}

bool CHandOverServer::Start(std::error_code& ec) {
    if (!m_listener) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    // The poller is opened and knows the listener before the thread starts, so Run can wait on it
    // at once. A failure of either step leaves its code in `ec` and no thread running.
    if ((ec = m_impl->poller.Open())) return false;
    if ((ec = m_impl->poller.Add(m_listener.fd(), kListenerKey, plat::kPollIn))) return false;
    m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    return true;
}

void CHandOverServer::Stop() {
    if (!m_thread.joinable()) return;
    // The request must come before the wake: a thread woken first could test the token too early
    // and wait again. Without the wake, a wait with no timeout would not notice the request. After
    // the join the thread is no longer joinable, so a second Stop returns at once.
    m_thread.request_stop();
    m_impl->poller.Wake();
    m_thread.join();
}

void CHandOverServer::Run(std::stop_token stop) {
    Impl& impl = *m_impl;
    auto drop = [&impl](uint64_t key) {
        auto it = impl.pending.find(key);
        if (it == impl.pending.end()) return;
        // The poller lets go of the descriptor before the erase closes it.
        impl.poller.Remove(it->second.fd.get());
        impl.pending.erase(it);
    };
    plat::PollEvent events[16];
    while (!stop.stop_requested()) {
        // The wait lasts until the nearest deadline: with 800 ms and 300 ms left it is 300. With
        // nothing pending it stays -1 and only a new connection or a wake ends it.
        int timeout = -1;
        for (const auto& [key, p] : impl.pending) {
            const int left = MsLeft(p.deadline);
            if (timeout < 0 || left < timeout) timeout = left;
        }
        size_t n = 0;
        std::error_code ec = impl.poller.Wait(events, timeout, n);
        // An interrupted wait is not a failure, and the loop goes on to the deadlines. Another
        // error ends the thread, and no hand-over is taken after that.
        if (ec && ec != std::errc::interrupted) {
            ZvLogErrorEx(kLogCategory, "The launcher's hand-over socket cannot be waited on: %s",
                         ec.message().c_str());
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint64_t key = events[i].key;
            if (key == plat::kWakeKey) continue;
            if (key == kListenerKey) {
                plat::UniqueFd fd = m_listener.Accept(0, ec);
                if (!fd) continue;
                std::string why;
                if (!SameUser(fd.get(), why)) {
                    ZvLogWarningEx(kLogCategory, "A hand-over is refused: %s", why.c_str());
                    continue;
                }
                // Tested before the connection is registered. The descriptor is still held by the
                // local `fd`, so leaving this pass closes it and the peer sees the end.
                if (impl.pending.size() >= static_cast<size_t>(kMaxPending)) {
                    ZvLogWarningEx(kLogCategory, "A hand-over is refused: %d others are pending",
                                   kMaxPending);
                    continue;
                }
                // Keys count up and are not taken from descriptor numbers, which the system gives
                // out again after a close. A late event of a dropped connection so finds no entry
                // instead of a newer connection.
                const uint64_t k = impl.next_key++;
                if (impl.poller.Add(fd.get(), k, plat::kPollIn)) continue;
                impl.pending.emplace(
                    k, Impl::Pending{std::move(fd),
                                     Clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs)});
                continue;
            }
            auto it = impl.pending.find(key);
            if (it == impl.pending.end()) continue;
            // One byte more than a block, so that a longer message shows.
            std::byte buffer[LauncherCommandBlock::kSize + 1];
            const plat::ReceivedMessage got =
                plat::ReceiveMessage(it->second.fd.get(), buffer, nullptr, 0, ec);
            // Nothing to read after all: the connection stays pending and keeps its first
            // deadline.
            if (ec == std::errc::resource_unavailable_try_again) continue;
            if (ec || got.end) {
                drop(key);
                continue;
            }
            LauncherCommandBlock block;
            std::string why;
            if (got.truncated ||
                !ReadCommandBlock(std::span<const std::byte>(
                                      buffer, got.size > sizeof buffer ? sizeof buffer : got.size),
                                  block, &why)) {
                // A truncated message never reaches ReadCommandBlock, so the reason has to be made
                // here.
                if (got.truncated) why = "a message of " + std::to_string(got.size) + " bytes";
                ZvLogWarningEx(kLogCategory, "A hand-over is refused: %s", why.c_str());
                drop(key);
                continue;
            }
            // The descriptor is taken out first, since erasing the entry would close it while the
            // peer still waits for its answer. From here the acknowledgement object owns it and
            // the receive deadline no longer applies.
            plat::UniqueFd fd = std::move(it->second.fd);
            impl.poller.Remove(fd.get());
            impl.pending.erase(it);
            // The taker runs on this thread, so other connections wait until it returns.
            if (m_taker) m_taker(block, CHandOverAck(std::move(fd)));
        }
        // Connections that sent nothing in time.
        for (auto it = impl.pending.begin(); it != impl.pending.end();) {
            // Deadlines are tested after the events, so a block that arrived together with its
            // deadline is still taken.
            if (Clock::now() >= it->second.deadline) {
                ZvLogWarningEx(kLogCategory, "A hand-over is dropped: no block came in %d ms",
                               kReceiveTimeoutMs);
                impl.poller.Remove(it->second.fd.get());
                // The erase returns the next entry, which keeps the walk valid.
                it = impl.pending.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// --- the second launcher -------------------------------------------------------

bool HandOverBlock(int fd, const LauncherCommandBlock& block, int ack_timeout_ms,
                   std::string& error) {
    // The peer is checked before the send, so the arguments do not reach a process of another
    // user.
    if (!SameUser(fd, error)) return false;
    const LauncherCommandBytes bytes = WriteCommandBlock(block);
    std::error_code ec;
    if (!plat::SendMessage(fd, bytes, {}, ec)) {
        error = "the command block cannot be sent: " + ec.message();
        return false;
    }
    // Fixed once before the loop: wake-ups without a message do not lengthen the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ack_timeout_ms);
    for (;;) {
        if (!plat::WaitReadable(fd, MsLeft(deadline), ec)) {
            error = ec == std::errc::timed_out
                        ? "no acknowledgement came in " + std::to_string(ack_timeout_ms) + " ms"
                        : "the acknowledgement cannot be waited for: " + ec.message();
            return false;
        }
        // One byte more than an acknowledgement has, so that a longer answer is told from the
        // right one.
        std::byte ack[2];
        const plat::ReceivedMessage got = plat::ReceiveMessage(fd, ack, nullptr, 0, ec);
        if (ec == std::errc::resource_unavailable_try_again) continue;
        if (ec || got.end) {
            error = "the running launcher closed the connection without taking the block";
            return false;
        }
        if (got.size != 1 || ack[0] != kAckByte) {
            error = "the running launcher answered with a message of " + std::to_string(got.size) +
                    " bytes";
            return false;
        }
        return true;
    }
}

InstanceGateResult EnterInstanceGate(const std::string& runtime_dir, const std::string& window_name,
                                     const LauncherCommandBlock& block, int ack_timeout_ms) {
    InstanceGateResult result;
    std::error_code ec;
    plat::OpenFlags flags;
    flags.read_write = true;
    flags.create = true;
    // A symbolic link in place of the lock file is not followed, and the mode gives access to the
    // owner alone.
    flags.no_follow = true;
    flags.mode = 0600;
    const std::string lock_path = HandOverLockPath(runtime_dir, window_name);
    plat::UniqueFd lock = plat::OpenFile(lock_path, flags, ec);
    if (!lock) {
        result.error = "the lock file " + lock_path + " cannot be opened: " + ec.message();
        return result;
    }
    const auto lock_deadline = Clock::now() + std::chrono::milliseconds(kLockWaitMs);
    // The lock is tried without blocking, every 20 ms, so that the wait can end after kLockWaitMs.
    // An error other than "held by another" ends it at once.
    while (!plat::LockFd(lock.get(), plat::LockKind::kExclusive, false, ec)) {
        if (ec != std::errc::resource_unavailable_try_again || Clock::now() >= lock_deadline) {
            result.error = "the lock file " + lock_path + " cannot be locked: " + ec.message();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string socket_path = HandOverSocketPath(runtime_dir, window_name);
    // The connection is tried under the lock. Without it, two launchers starting together could
    // both find nobody listening and both go on to become the first.
    plat::UniqueFd peer = plat::ConnectUnix(socket_path, ack_timeout_ms, ec);
    if (peer) {
        // The first launcher answers; the lock is not needed for the wait.
        plat::UnlockFd(lock.get(), ec);
        lock.reset();
        if (!HandOverBlock(peer.get(), block, ack_timeout_ms, result.error)) return result;
        result.kind = InstanceGateResult::kHandedOver;
        return result;
    }
    // These two errors mean that nobody listens: there is no socket file, or one was left behind.
    // After another error, such as a timeout, a launcher may still be there, so this one does not
    // take its place.
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::connection_refused) {
        result.error =
            "the running launcher cannot be reached at " + socket_path + ": " + ec.message();
        return result;
    }
    // Listening starts while the lock is still held, so the next launcher to get the lock finds a
    // socket it can connect to.
    result.listener = plat::UnixListener::Listen(socket_path, ec);
    if (!result.listener) {
        result.error = "the launcher cannot listen at " + socket_path + ": " + ec.message();
        return result;
    }
    result.kind = InstanceGateResult::kFirst;
    return result;
}
