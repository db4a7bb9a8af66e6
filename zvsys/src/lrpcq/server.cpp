#include "lrpcq/server.h"

#include <climits>

#include "lrpcq/channel.h"
#include "lrpcq/lrpcq_log.h"
#include "lrpcq/protocol.h"
#include "lrpcq/ring.h"
#include "plat/clock.h"
#include "plat/process.h"

using namespace NS_ZvSys;

namespace {

// A client sends its request right after connecting: give it at least this
// long, even to a listen that does not wait. A loaded machine can hold the
// client back for more than a scheduler tick or two; only a client of this
// user can make a listen wait this long.
constexpr uint64_t kRequestGraceMs = 2000;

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
    std::error_code ec;
    server->listener_ = plat::UnixListener::Listen(path, ec);
    if (!server->listener_) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Couldn't create server %s at %s; %s",
                 name.c_str(), path.c_str(), ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    server->name_ = name;
    out = std::move(server);
    return zverr::OK;
}

ZvErrCode CLrpcqServer::Listen(CLrpcqChannel** channel, uint32_t timeout) {
    read_timeout_ = timeout;
    const uint64_t start = plat::MonotonicNs();
    std::error_code ec;
    plat::UniqueFd sock =
        listener_.Accept(timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout), ec);
    if (!sock) {
        if (ec == std::errc::timed_out) return zverr::LRPCQ_TIMEOUT;
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Server %s couldn't accept; %s",
                 name_.c_str(), ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }

    // Only processes of this user may open a channel.
    plat::PeerCredentials peer;
    if (!plat::GetPeerCredentials(sock.get(), peer, ec) || peer.uid != plat::EffectiveUserId()) {
        LrpcqLog(kLogWarning, zverr::OK,
                 "Server %s refused process %d of user %u: not of this user", name_.c_str(),
                 static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
        return zverr::OK;
    }

    const uint64_t spent_ms = (plat::MonotonicNs() - start) / 1'000'000;
    const uint64_t left_ms = timeout > spent_ms ? timeout - spent_ms : 0;
    const uint64_t wait_ms = left_ms > kRequestGraceMs ? left_ms : kRequestGraceMs;
    if (!plat::WaitReadable(sock.get(), wait_ms > INT_MAX ? INT_MAX : static_cast<int>(wait_ms),
                            ec))
        return zverr::LRPCQ_TIMEOUT;
    LrpcqConnectRequest request{};
    // No descriptor is taken from a client: any that came are closed.
    const plat::ReceivedMessage m = plat::ReceiveMessage(
        sock.get(), std::as_writable_bytes(std::span(&request, 1)), nullptr, 0, ec);
    if (ec) return zverr::LRPCQ_TIMEOUT;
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
    if (request.buffer_size < kLrpcqMinBufferSize) {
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
    const int fds[kLrpcqReplyFds] = {client_write.memory.get(),     client_write.space_event.get(),
                                     client_write.data_event.get(), client_read.memory.get(),
                                     client_read.space_event.get(), client_read.data_event.get()};
    const LrpcqConnectReply reply{kLrpcqProtocolVersion, request.buffer_size};
    const bool told = plat::SendMessage(sock.get(), std::as_bytes(std::span(&reply, 1)), fds, ec);

    auto opened = std::make_unique<CLrpcqChannel>();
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
    if (!told) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Couldn't answer channel %s; %s",
                 base.c_str(), ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    LrpcqLog(kLogInfo, zverr::OK, "Server succesfully opened channel %s size %d", base.c_str(),
             static_cast<int>(request.buffer_size));
    return zverr::OK;
}
