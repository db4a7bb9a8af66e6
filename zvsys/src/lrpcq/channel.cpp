/*
 * Connects two processes through a pair of shared-memory rings, one for each direction, with a
 * Unix socket for the handshake and the hang-up. ConnectLocked sends a request and gets the rings
 * and their events back as descriptors; Adopt takes over a connection made elsewhere. Writes then
 * run under write_lock_ and reads under read_lock_, so the two directions do not block each other.
 * Connecting and disconnecting need both locks, taken in the order write, then read; the opposite
 * order could deadlock. A call waiting in Read keeps its lock, so Disconnect waits for it to
 * return.
 */
#include "lrpcq/channel.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "lrpcq/lrpcq_log.h"
#include "lrpcq/protocol.h"
#include "plat/clock.h"
#include "plat/process.h"
#include "plat/unix_socket.h"
#include "util/deadline.h"

using namespace NS_ZvSys;

CLrpcqChannel::~CLrpcqChannel() {
    Disconnect();
}

// Closes nothing that was held before, so the channel must not be connected. base_name must not be
// empty and both views must be given: DisconnectLocked takes the name as the mark of a connection
// and then uses the views unchecked.
void CLrpcqChannel::Adopt(plat::UniqueFd socket, std::string base_name, std::string server_name,
                          std::unique_ptr<View> write_view, std::unique_ptr<View> read_view) {
    CZvLockGuard w(write_lock_);
    CZvLockGuard r(read_lock_);
    socket_ = std::move(socket);
    base_name_ = std::move(base_name);
    server_name_ = std::move(server_name);
    write_view_ = std::move(write_view);
    read_view_ = std::move(read_view);
}

// Takes effect at the next connect; rings already mapped keep their size. Both locks keep the
// value steady through the whole handshake, which sends it, compares it and maps with it.
ZvErrCode CLrpcqChannel::SetBufferSize(uint32_t size) {
    if (size < kLrpcqMinBufferSize) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard w(write_lock_);
    CZvLockGuard r(read_lock_);
    buffer_size_ = size;
    return zverr::OK;
}

ZvErrCode CLrpcqChannel::Connect(const char* server_name, uint32_t timeout) {
    std::string path;
    const ZvErrCode rc = ServerSocketPath(server_name, path);
    if (rc != zverr::OK) return rc;
    return ConnectToPath(path, server_name, timeout);
}

ZvErrCode CLrpcqChannel::ConnectToPath(const std::string& path, const std::string& server_name,
                                       uint32_t timeout) {
    CZvLockGuard w(write_lock_);
    CZvLockGuard r(read_lock_);
    return ConnectLocked(path, server_name, timeout);
}

// The caller holds both locks. All results stay in locals until the end, so an early return closes
// what was opened and leaves the channel unconnected.
ZvErrCode CLrpcqChannel::ConnectLocked(const std::string& path, const std::string& server_name,
                                       uint32_t timeout) {
    // The server name serves as the mark of a connection here, so callers must pass one that is
    // not empty.
    if (!server_name_.empty()) return zverr::LRPCQ_ALREADY_CONNECTED;
    const std::string base = NewBaseName();
    // One deadline covers the connecting and the wait for the answer: with a timeout of 1000 ms, a
    // connect that took 300 leaves 700.
    const uint64_t deadline = DeadlineAfterMs(timeout);

    std::error_code ec;
    plat::UniqueFd sock = plat::ConnectUnix(path, PollMsLeft(deadline), ec);
    if (!sock) {
        if (ec == std::errc::timed_out) return zverr::LRPCQ_TIMEOUT;
        LrpcqLog(kLogError, zverr::LRPCQ_NO_SERVER, "Couldn't connect to server; %s",
                 ErrorText(ec).c_str());
        return zverr::LRPCQ_NO_SERVER;
    }
    plat::PeerCredentials peer;
    // Checked before anything is sent, so a process of another user that listens on this path
    // neither receives the request nor supplies the memory we map.
    if (!plat::GetPeerCredentials(sock.get(), peer, ec) || peer.uid != plat::EffectiveUserId()) {
        LrpcqLog(kLogError, zverr::LRPCQ_NO_SERVER,
                 "Server %s is not of this user (uid %u); not connected", server_name.c_str(),
                 static_cast<unsigned>(peer.uid));
        return zverr::LRPCQ_NO_SERVER;
    }

    LrpcqConnectRequest request{};
    // The name must fit the field, as no length is checked here. The request was zeroed, so the
    // bytes after the name stay zero.
    std::memcpy(request.base_name, base.data(), base.size());
    request.version = kLrpcqProtocolVersion;
    request.buffer_size = buffer_size_;
    // A server that refuses hangs up, before or after reading the request.
    auto refused = [&] {
        LrpcqLog(kLogWarning, zverr::LRPCQ_CLOSED, "Server %s refused channel %s",
                 server_name.c_str(), base.c_str());
        return zverr::LRPCQ_CLOSED;
    };
    if (!plat::SendMessage(sock.get(), std::as_bytes(std::span(&request, 1)), {}, ec)) {
        if (ec == std::errc::broken_pipe || ec == std::errc::connection_reset) return refused();
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED,
                 ec == std::errc::message_size
                     ? "Cannot write to mail slot(wrong bytes count);ch %s"
                     : "Cannot write to mail slot;ch %s",
                 base.c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }

    // The answer carries the rings; until it comes the server has made nothing of ours.
    if (!plat::WaitReadable(sock.get(), PollMsLeft(deadline), ec)) {
        if (ec == std::errc::timed_out) return zverr::LRPCQ_TIMEOUT;
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Wait for server %s failed; %s",
                 server_name.c_str(), ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    LrpcqConnectReply reply{};
    std::vector<plat::UniqueFd> fds;
    const plat::ReceivedMessage m = plat::ReceiveMessage(
        sock.get(), std::as_writable_bytes(std::span(&reply, 1)), &fds, kLrpcqReplyFds, ec);
    // Tested before the general error, because a reset is also an error but means a refusal here.
    // An end without an error is the server's orderly hang-up.
    if (ec == std::errc::connection_reset || (!ec && m.end)) return refused();
    if (ec) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Couldn't read server %s; %s",
                 server_name.c_str(), ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    // The count must be exact before the loop below indexes the descriptors, and the size must
    // equal ours because the mapping uses buffer_size_.
    if (m.size != sizeof reply || m.truncated || m.fds_dropped || fds.size() != kLrpcqReplyFds ||
        reply.version != kLrpcqProtocolVersion || reply.buffer_size != buffer_size_) {
        LrpcqLog(kLogError, zverr::COMMON_INTERNAL_ERROR, "Incorrect answer from server %s;ch %s",
                 server_name.c_str(), base.c_str());
        return zverr::COMMON_INTERNAL_ERROR;
    }

    static const char* const kRingNames[2] = {"_WriteBuf", "_ReadBuf"};
    std::unique_ptr<View> views[2];
    // Descriptors come in threes: the ring's memory, then its two events. Ring 0 uses 0 to 2 and
    // is the one we write; ring 1 uses 3 to 5 and is the one we read.
    for (size_t i = 0; i < 2; ++i) {
        const std::string ring = base + kRingNames[i];
        // The memory's descriptor stays in `fds` and is closed on return; a mapping remains valid
        // without it.
        plat::SharedMapping map = plat::SharedMapping::Map(fds[3 * i].get(), buffer_size_, ec);
        bool ok = static_cast<bool>(map);
        // The events' file status is shared with the server: insist on non-blocking.
        for (size_t e = 1; ok && e < 3; ++e) {
            ok = plat::SetBlocking(fds[3 * i + e].get(), false, ec);
        }
        if (!ok) {
            LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "%s: error %s", "Couldn't map file",
                     ErrorText(ec).c_str());
            LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Cannot create shmem buf %s",
                     ring.c_str());
            return zverr::COMMON_SYSCALL_FAILED;
        }
        // The view takes over the two events but only borrows the socket. Moving `sock` into
        // socket_ below keeps the descriptor number valid.
        views[i] = std::make_unique<View>(ring, std::move(map), std::move(fds[3 * i + 1]),
                                          std::move(fds[3 * i + 2]), sock.get());
        views[i]->StampReaderTick();
    }

    // Nothing can fail by returning an error from here on, so names, socket and views change
    // together under both locks.
    socket_ = std::move(sock);
    base_name_ = base;
    server_name_ = server_name;
    write_view_ = std::move(views[0]);
    read_view_ = std::move(views[1]);
    return zverr::OK;
}

ZvErrCode CLrpcqChannel::Disconnect() {
    CZvLockGuard w(write_lock_);
    CZvLockGuard r(read_lock_);
    return DisconnectLocked();
}

// The caller holds both locks. Without a connection it does nothing, so the destructor may call it
// after an explicit Disconnect.
ZvErrCode CLrpcqChannel::DisconnectLocked() {
    if (base_name_.empty()) return zverr::OK;
    // A batch that is still open is cancelled, not finished: its packets are given up.
    if (write_view_->writing()) write_view_->CancelWriting();
    write_view_->Close();
    read_view_->Close();
    // The views go before the socket, whose descriptor they were given.
    write_view_.reset();
    read_view_.reset();
    // The peer's end of the connection reports the hang-up: that is the
    // closed event, and it also fires when a process ends without this.
    std::error_code ec;
    // Shutdown acts on the connection itself, whereas a close alone would leave it up while a
    // duplicate descriptor, such as a forked child's, is open. A failure is just logged, and the
    // channel is cleared all the same.
    if (!plat::ShutdownSocket(socket_.get(), ec))
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED,
                 "Couldn't  set close event when channel closed; %s", LastErrorText().c_str());
    socket_.reset();
    base_name_.clear();
    server_name_.clear();
    return zverr::OK;
}

// ---- writing ----

ZvErrCode CLrpcqChannel::WriteLocked(const void* data, uint32_t size, uint32_t timeout) {
    if (!write_view_) return zverr::LRPCQ_CLOSED;
    View& view = *write_view_;
    // Inside a batch begun by StartWriting the packet joins it and waits for the caller's
    // FinishWriting; otherwise this call opens and finishes a batch of its own.
    const bool own_batch = !view.writing();
    if (own_batch) view.StartWriting();
    void* body = nullptr;
    const ZvErrCode rc = view.Allocate(&body, size, timeout);
    if (rc != zverr::OK) {
        // Only our own batch is cancelled. The caller's batch stays open, and the caller decides
        // what becomes of its earlier packets.
        if (own_batch) view.CancelWriting();
        return rc;
    }
    std::memcpy(body, data, size);
    return own_batch ? view.FinishWriting() : zverr::OK;
}

ZvErrCode CLrpcqChannel::Write(const void* data, uint32_t size, uint32_t timeout) {
    CZvLockGuard w(write_lock_);
    return WriteLocked(data, size, timeout);
}

// write_lock_ is held from the check to the end of the write, so two threads cannot both try to
// connect. The timeouts apply one after the other: 500 ms to connect and 200 to write may take
// about 700 in all.
ZvErrCode CLrpcqChannel::WriteAndConnectIfNeeded(const void* data, uint32_t size, uint32_t timeout,
                                                 const char* server_name,
                                                 uint32_t connect_timeout) {
    CZvLockGuard w(write_lock_);
    if (base_name_.empty()) {
        std::string path;
        ZvErrCode rc = ServerSocketPath(server_name, path);
        if (rc == zverr::OK) {
            // Released before the write, so that readers are not held up while the write waits for
            // room.
            CZvLockGuard r(read_lock_);
            rc = ConnectLocked(path, server_name, connect_timeout);
        }
        if (rc != zverr::OK) {
            LrpcqLog(kLogError, rc, "Connect failed;server %s", server_name);
            return rc;
        }
    }
    const ZvErrCode rc = WriteLocked(data, size, timeout);
    // Any failed write, a timeout included, ends the connection, along with a batch the caller may
    // have open; the next call then connects anew.
    if (rc != zverr::OK) {
        // Copied first, because DisconnectLocked clears the member before the message is logged.
        const std::string server = server_name_;
        CZvLockGuard r(read_lock_);
        const ZvErrCode d = DisconnectLocked();
        if (d != zverr::OK) LrpcqLog(kLogError, d, "Disconnect failed;server %s", server.c_str());
    }
    return rc;
}

// The lock covers this call, not the whole batch: a Write from another thread before FinishWriting
// becomes part of the same batch.
ZvErrCode CLrpcqChannel::StartWriting() {
    CZvLockGuard w(write_lock_);
    return write_view_ ? write_view_->StartWriting() : zverr::LRPCQ_CLOSED;
}

// The body lies in the ring's memory. Fill it before FinishWriting, and do not use the pointer
// after a disconnect.
ZvErrCode CLrpcqChannel::Allocate(void** body, uint32_t size, uint32_t timeout) {
    CZvLockGuard w(write_lock_);
    return write_view_ ? write_view_->Allocate(body, size, timeout) : zverr::LRPCQ_CLOSED;
}

ZvErrCode CLrpcqChannel::FinishWriting() {
    CZvLockGuard w(write_lock_);
    return write_view_ ? write_view_->FinishWriting() : zverr::LRPCQ_CLOSED;
}

ZvErrCode CLrpcqChannel::CancelWriting() {
    CZvLockGuard w(write_lock_);
    // Unlike DisconnectLocked, does not ask whether a batch is open.
    if (!write_view_) return zverr::LRPCQ_CLOSED;
    write_view_->CancelWriting();
    return zverr::OK;
}

// ---- reading ----

ZvErrCode CLrpcqChannel::Read(const void** body, uint32_t* size, uint32_t timeout) {
    CZvLockGuard r(read_lock_);
    // The body points into the ring, so the caller must be done with it before calling
    // FinishReading.
    return read_view_ ? read_view_->Read(body, size, timeout) : zverr::LRPCQ_CLOSED;
}

// On entry `size` holds the room in the buffer, on success the packet's length. The packet is
// copied and finished under one lock, so no pointer into the ring gets out.
ZvErrCode CLrpcqChannel::ReadBuffer(void* buffer, uint32_t* size, uint32_t timeout) {
    CZvLockGuard r(read_lock_);
    if (!read_view_) return zverr::LRPCQ_CLOSED;
    const void* body = nullptr;
    uint32_t n = 0;
    const ZvErrCode rc = read_view_->Read(&body, &n, timeout);
    if (rc != zverr::OK) return rc;
    // With a packet of 100 bytes and room for 64, `size` becomes 100 and nothing is copied. This
    // path ends with EndHold; FinishReading is kept for a packet that was copied out.
    if (n > *size) {
        *size = n;
        read_view_->EndHold();
        return zverr::COMMON_REAL_SIZE_RETURNED;
    }
    if (n != 0) std::memcpy(buffer, body, n);  // a foreign ring may hold empty packets
    *size = n;
    return read_view_->FinishReading();
}

ZvErrCode CLrpcqChannel::FinishReading() {
    CZvLockGuard r(read_lock_);
    return read_view_ ? read_view_->FinishReading() : zverr::LRPCQ_CLOSED;
}

// ---- handles and settings ----

ZvErrCode CLrpcqChannel::GetReadWaitHandle(int* handle) {
    // The handle belongs to the view: the caller must not close it, and it ends with the
    // connection.
    CZvLockGuard r(read_lock_);
    return read_view_ ? read_view_->WaitHandle(true, handle) : zverr::LRPCQ_CLOSED;
}

ZvErrCode CLrpcqChannel::GetWriteWaitHandle(int* handle) {
    CZvLockGuard w(write_lock_);
    return write_view_ ? write_view_->WaitHandle(false, handle) : zverr::LRPCQ_CLOSED;
}

ZvErrCode CLrpcqChannel::GetReadEventHandle(int* handle) {
    CZvLockGuard r(read_lock_);
    return read_view_ ? read_view_->EventHandle(true, handle) : zverr::LRPCQ_CLOSED;
}

ZvErrCode CLrpcqChannel::GetWriteEventHandle(int* handle) {
    CZvLockGuard w(write_lock_);
    return write_view_ ? write_view_->EventHandle(false, handle) : zverr::LRPCQ_CLOSED;
}

ZvErrCode CLrpcqChannel::GetClosedWaitHandle(int* handle) {
    CZvLockGuard r(read_lock_);
    // Hands out the connection's own socket, which reports the peer's hang-up. The caller may wait
    // on it but must neither read nor close it, and must drop the number after a disconnect.
    if (!read_view_) return zverr::LRPCQ_CLOSED;
    *handle = socket_.get();
    return zverr::OK;
}

ZvErrCode CLrpcqChannel::SetPeerAliveTimeout(uint32_t ms) {
    CZvLockGuard w(write_lock_);
    if (!write_view_) return zverr::LRPCQ_CLOSED;
    // Kept in the write view, which a disconnect destroys, so it must be set again after each new
    // connect.
    write_view_->SetPeerAliveTimeout(ms);
    LrpcqLog(kLogInfo, zverr::OK, "Peer alive timeout check has been set to %u", ms);
    return zverr::OK;
}

ZvErrCode CLrpcqChannel::WriterNeedReadEventSignal(uint32_t flag) {
    CZvLockGuard w(write_lock_);
    if (!write_view_) return zverr::LRPCQ_CLOSED;
    // Also lost with the view at a disconnect.
    write_view_->SetWantSpace(flag);
    return zverr::OK;
}
