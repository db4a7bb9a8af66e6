/*
 * Accepts local clients of the same user and turns one connection per Listen call into a channel
 * of two shared rings. A connection moves from the listener into waiting_, stays there until its
 * request is readable, and then goes to Answer, which checks the request, makes the rings and
 * sends their descriptors back. One poller watches both the listener and the waiting sockets. The
 * listener is armed for one event at a time: while listener_armed_ is false, Listen decides from
 * the length of the list and accept_paused_until_ when to accept again.
 */
#include "lrpcq/server.h"

#include <algorithm>
#include <cstdint>

#include "lrpcq/channel.h"
#include "lrpcq/lrpcq_log.h"
#include "lrpcq/protocol.h"
#include "lrpcq/ring.h"
#include "plat/clock.h"
#include "plat/process.h"
#include "util/deadline.h"
#include "zvsys/lrpcq.h"

using namespace NS_ZvSys;

namespace {

// Connection keys come from next_key_, which starts at 1, so an event with key 0 is the
// listener's.
constexpr uint64_t kListenerKey = 0;
// After the listener ran out of descriptors or memory it is left alone this
// long; the connections meanwhile wait in its queue.
constexpr uint64_t kAcceptPauseNs = 100'000'000;

bool OutOfResources(const std::error_code& ec) {
    return ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system ||
           ec == std::errc::no_buffer_space || ec == std::errc::not_enough_memory;
}

}  // namespace

ZvErrCode CLrpcqServer::Create(const char* name, std::unique_ptr<CLrpcqServer>& out) {
    std::string path;
    const ZvErrCode rc = ServerSocketPath(name, path);
    if (rc != zverr::OK) return rc;
    return CreateAt(path, name, out);
}

ZvErrCode CLrpcqServer::CreateAt(const std::string& path, const std::string& name,
                                 std::unique_ptr<CLrpcqServer>& out) {
    auto server = std::make_unique<CLrpcqServer>();
    server->max_buffer_size_ = kZvLrpcqDefaultMaxBufferSize;
    std::error_code ec = server->poller_.Open();
    if (!ec) server->listener_ = plat::UnixListener::Listen(path, ec);
    // One-shot, because a full list leaves connections in the listener's queue: a listener that
    // stayed armed would end each wait at once.
    if (!ec)
        ec = server->poller_.Add(server->listener_.fd(), kListenerKey,
                                 plat::kPollIn | plat::kPollOneShot);
    if (ec) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Couldn't create server %s at %s; %s",
                 name.c_str(), path.c_str(), ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    server->listener_armed_ = true;
    server->name_ = name;
    out = std::move(server);
    return zverr::OK;
}

// The poller has to let go of the socket while its descriptor is still open. The entry itself
// stays in waiting_; the caller erases it.
void CLrpcqServer::Forget(Waiting& waiting) {
    poller_.Remove(waiting.sock.get());
    waiting.sock.reset();
}

// Polls the sockets afresh, oldest first, and notes in readable what it finds, so Listen may have
// a connection to answer afterwards. The first one still silent decides: accepted at 7 s with a
// room_after_ms_ of 1000, it gives 8 s.
uint64_t CLrpcqServer::NextRoomAt() {
    for (Waiting& w : waiting_) {
        std::error_code ec;
        if (!w.readable) w.readable = plat::WaitReadable(w.sock.get(), 0, ec);
        if (!w.readable) return w.accepted_ns + uint64_t{room_after_ms_} * 1'000'000;
    }
    return UINT64_MAX;
}

// waiting_ is in order of arrival, so when the first silent connection is too young the later ones
// are too, and the search ends there. The poll just before keeps a client whose request came in
// the meantime from being closed.
bool CLrpcqServer::MakeRoom(uint64_t now) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        std::error_code ec;
        if (!it->readable) it->readable = plat::WaitReadable(it->sock.get(), 0, ec);
        if (it->readable) continue;
        // The oldest silent one: a client that has just connected may not
        // have had the processor yet to send its request.
        if (it->accepted_ns + uint64_t{room_after_ms_} * 1'000'000 > now) return false;
        LrpcqLog(kLogWarning, zverr::OK,
                 "Server %s closed the connection of process %d: %zu connections wait for "
                 "their request",
                 name_.c_str(), it->pid, waiting_.size());
        Forget(*it);
        waiting_.erase(it);
        return true;
    }
    return false;
}

// Leaving the loop by break arms the listener again; the early returns leave it unarmed, and
// Listen calls again once there is room or the pause is over.
bool CLrpcqServer::TakeConnections(uint64_t now) {
    bool refused = false;
    for (;;) {
        std::error_code ec;
        if (waiting_.size() >= kMaxWaiting) {
            // Asked before MakeRoom, so that no silent client is closed when nobody needs its
            // place.
            if (!plat::WaitReadable(listener_.fd(), 0, ec)) break;  // nobody else is there
            // Every waiting connection has its request there: the rest stay
            // in the listener's queue until one has been answered.
            if (!MakeRoom(now)) return refused;
        }
        plat::UniqueFd sock = listener_.Accept(0, ec);
        if (!sock) {
            if (ec != std::errc::timed_out) {
                LrpcqLog(kLogWarning, zverr::COMMON_SYSCALL_FAILED, "Server %s couldn't accept; %s",
                         name_.c_str(), ErrorText(ec).c_str());
                if (OutOfResources(ec)) {
                    accept_paused_until_ = now + kAcceptPauseNs;
                    return refused;  // the listener stays unarmed until then
                }
            }
            break;
        }
        // Only processes of this user may open a channel.
        plat::PeerCredentials peer;
        if (!plat::GetPeerCredentials(sock.get(), peer, ec) ||
            peer.uid != plat::EffectiveUserId()) {
            LrpcqLog(kLogWarning, zverr::OK,
                     "Server %s refused process %d of user %u: not of this user", name_.c_str(),
                     static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
            refused = true;
            continue;
        }
        Waiting w;
        w.key = next_key_++;
        w.accepted_ns = now;
        // Widened first, as the default of 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
        w.until_ns = now + uint64_t{request_timeout_ms_} * 1'000'000;
        w.pid = static_cast<int>(peer.pid);
        if (const std::error_code added = poller_.Add(sock.get(), w.key, plat::kPollIn)) {
            LrpcqLog(kLogWarning, zverr::COMMON_SYSCALL_FAILED,
                     "Server %s couldn't watch the connection of process %d; %s", name_.c_str(),
                     w.pid, ErrorText(added).c_str());
            continue;
        }
        w.sock = std::move(sock);
        waiting_.push_back(std::move(w));
    }
    // When this fails the flag stays false, and a later round of Listen tries to accept and arm
    // again.
    listener_armed_ = poller_.Modify(listener_.fd(), kListenerKey,
                                     plat::kPollIn | plat::kPollOneShot) == std::error_code();
    return refused;
}

// Connections marked readable are kept past until_ns, as they only wait to be answered.
void CLrpcqServer::CloseSilent(uint64_t now) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->readable || it->until_ns > now) {
            ++it;
            continue;
        }
        LrpcqLog(kLogWarning, zverr::OK,
                 "Server %s closed the connection of process %d: no request within %u ms",
                 name_.c_str(), it->pid, request_timeout_ms_);
        Forget(*it);
        it = waiting_.erase(it);
    }
}

// Each round looks at the deadline only after the ready connections, so a request already seen is
// answered even when the time is up. OK doesn't promise a channel: after a refused client or
// request *channel is left untouched, so the caller has to clear it beforehand to tell the cases
// apart.
ZvErrCode CLrpcqServer::Listen(CLrpcqChannel** channel, uint32_t timeout) {
    read_timeout_ = timeout;
    const uint64_t deadline = DeadlineAfterMs(timeout);
    for (;;) {
        uint64_t now = plat::MonotonicNs();
        CloseSilent(now);
        if (!listener_armed_ && accept_paused_until_ <= now &&
            (waiting_.size() < kMaxWaiting || NextRoomAt() <= now) && TakeConnections(now))
            return zverr::OK;

        // The oldest connection whose request (or end) has come is answered.
        auto ready = std::find_if(waiting_.begin(), waiting_.end(),
                                  [](const Waiting& w) { return w.readable; });
        if (ready != waiting_.end()) {
            Waiting w = std::move(*ready);
            waiting_.erase(ready);
            return Answer(std::move(w), channel);
        }
        // A timeout of 0 passes here to poll once; the last check of the round ends it.
        if (now >= deadline && timeout != 0) return zverr::LRPCQ_TIMEOUT;

        // Wait for a connection, a request, the next silent connection's end
        // or the end of an accept pause, within the caller's time.
        uint64_t until = deadline;
        // With 60 s left and a connection that expires in 2 s, the wait ends after 2 s, the next
        // round closes it and waiting goes on.
        for (const Waiting& w : waiting_) until = std::min(until, w.until_ns);
        // A full list with more connections in the listener's queue: room is
        // made once its oldest silent connection has had its grace.
        if (!listener_armed_ && waiting_.size() >= kMaxWaiting)
            until = std::min(until, NextRoomAt());
        if (!listener_armed_ && accept_paused_until_ > now)
            until = std::min(until, accept_paused_until_);
        plat::PollEvent events[16];
        size_t count = 0;
        if (const std::error_code ec = poller_.Wait(events, PollMsLeft(until), count)) {
            LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Server %s couldn't wait; %s",
                     name_.c_str(), ErrorText(ec).c_str());
            return zverr::COMMON_SYSCALL_FAILED;
        }
        now = plat::MonotonicNs();
        bool refused = false, woken = false;
        for (size_t i = 0; i < count; ++i) {
            if (events[i].key == plat::kWakeKey) {
                woken = true;
                continue;
            }
            if (events[i].key == kListenerKey) {
                // The event has used up the one-shot arming, so the flag must say so before
                // TakeConnections, which may return without arming.
                listener_armed_ = false;
                refused = TakeConnections(now) || refused;
                continue;
            }
            // Matched by key, as descriptor numbers are reused: an event of a connection that
            // MakeRoom closed earlier in this batch finds no entry.
            for (Waiting& w : waiting_)
                if (w.key == events[i].key) w.readable = true;
        }
        if (refused) return zverr::OK;
        // A request that is there goes before the wake: the loop turns once more and answers it.
        if (woken && std::none_of(waiting_.begin(), waiting_.end(),
                                  [](const Waiting& w) { return w.readable; }))
            return zverr::LRPCQ_TIMEOUT;
        if (timeout == 0 && std::none_of(waiting_.begin(), waiting_.end(),
                                         [](const Waiting& w) { return w.readable; }))
            return zverr::LRPCQ_TIMEOUT;
    }
}

ZvErrCode CLrpcqServer::Wake() {
    if (const std::error_code ec = poller_.Wake()) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Server %s couldn't be woken; %s",
                 name_.c_str(), ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    return zverr::OK;
}

// A request that is refused doesn't count as a failure of the server: it gives OK, and the socket
// closes on return.
ZvErrCode CLrpcqServer::Answer(Waiting waiting, CLrpcqChannel** channel) {
    plat::UniqueFd sock = std::move(waiting.sock);
    poller_.Remove(sock.get());
    LrpcqConnectRequest request{};
    std::error_code ec;
    // No descriptor is taken from a client: any that came are closed.
    const plat::ReceivedMessage m = plat::ReceiveMessage(
        sock.get(), std::as_writable_bytes(std::span(&request, 1)), nullptr, 0, ec);
    if (ec || m.end) return zverr::OK;  // the client went before it asked
    // The size must match exactly before a field is used, or part of the request would just be the
    // zeros set above.
    if (m.size != sizeof request || m.truncated) {
        LrpcqLog(kLogError, zverr::COMMON_INTERNAL_ERROR,
                 "Incorrect packet received; readed %d; should be %d", static_cast<int>(m.size),
                 static_cast<int>(sizeof request));
        return zverr::OK;
    }
    if (request.version != kLrpcqProtocolVersion) {
        LrpcqLog(kLogWarning, zverr::OK, "Version mismatch");
        return zverr::OK;
    }
    std::string base;
    if (!BaseNameOf(request, base)) {
        LrpcqLog(kLogError, zverr::COMMON_INTERNAL_ERROR, "Incorrect channel name received");
        return zverr::OK;
    }
    // The size comes from the client and decides how much memory is made, twice over, so it is
    // bounded before the rings exist.
    if (request.buffer_size < kLrpcqMinBufferSize || request.buffer_size > max_buffer_size_) {
        LrpcqLog(kLogError, zverr::COMMON_INTERNAL_ERROR, "Incorrect buffer size %u received;ch %s",
                 request.buffer_size, base.c_str());
        return zverr::OK;
    }

    // The client writes B_WriteBuf and reads B_ReadBuf; this side the reverse.
    LrpcqRingObjects client_write, client_read;
    ZvErrCode rc = CreateRingObjects(request.buffer_size, base + "_WriteBuf", client_write);
    if (rc == zverr::OK)
        rc = CreateRingObjects(request.buffer_size, base + "_ReadBuf", client_read);
    if (rc != zverr::OK) {
        LrpcqLog(kLogError, rc, "Couldn't open channel");
        return zverr::OK;
    }
    // The descriptors carry no labels, so their order is part of the protocol: memory, space
    // event, data event, first for the ring the client writes.
    const int fds[kLrpcqReplyFds] = {client_write.memory.get(),     client_write.space_event.get(),
                                     client_write.data_event.get(), client_read.memory.get(),
                                     client_read.space_event.get(), client_read.data_event.get()};
    const LrpcqConnectReply reply{kLrpcqProtocolVersion, request.buffer_size};
    const bool told = plat::SendMessage(sock.get(), std::as_bytes(std::span(&reply, 1)), fds, ec);

    auto opened = std::make_unique<CLrpcqChannel>();
    // Read before sock is moved into the channel. Both views only borrow the number, so the
    // channel has to keep the socket open as long as they wait on it.
    const int hangup = sock.get();
    opened->Adopt(
        std::move(sock), base, name_,
        std::make_unique<CLrpcqSharedView>(base + "_ReadBuf", std::move(client_read.mapping),
                                           std::move(client_read.space_event),
                                           std::move(client_read.data_event), hangup),
        std::make_unique<CLrpcqSharedView>(base + "_WriteBuf", std::move(client_write.mapping),
                                           std::move(client_write.space_event),
                                           std::move(client_write.data_event), hangup));
    *channel = opened.release();
    // Checked after the channel is built: on this failure the caller gets the error and also a
    // channel, which it still has to release.
    if (!told) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Couldn't answer channel %s; %s",
                 base.c_str(), ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    LrpcqLog(kLogInfo, zverr::OK, "Server succesfully opened channel %s size %d", base.c_str(),
             static_cast<int>(request.buffer_size));
    return zverr::OK;
}
