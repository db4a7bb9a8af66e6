// The ZvLRPCQ exports: argument checks, then the channel or server object.
// No exception crosses an export.
#include "zvsys/lrpcq.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "lrpcq/channel.h"
#include "lrpcq/lrpcq_log.h"
#include "lrpcq/server.h"
#include "zvsys/export_guard.h"

using namespace NS_ZvSys;

namespace {

using NS_ZvSys::Guarded;

// Null is tested first, so the first character is read only through a real pointer; null and ""
// then count the same.
bool Empty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

// In milliseconds and inclusive: ZvLRPCQConnect takes 100 and refuses 99.
constexpr uint32_t kMinConnectTimeout = 100;

}  // namespace

// The caller owns the new channel and gives it back through ZvLRPCQFree. It starts unconnected
// with the default buffer size; if the allocation throws, *channel keeps its old value.
ZV_API ZvErrCode ZvLRPCQCreate(CLrpcqChannel** channel) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        *channel = new CLrpcqChannel();
        return zverr::OK;
    });
}

ZV_API ZvErrCode ZvLRPCQSetBufferSize(CLrpcqChannel* channel, uint32_t size) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->SetBufferSize(size); });
}

ZV_API ZvErrCode ZvLRPCQConnect(CLrpcqChannel* channel, const char* server_name, uint32_t timeout) {
    if (channel == nullptr || Empty(server_name)) return zverr::COMMON_WRONG_ARGUMENTS;
    if (timeout < kMinConnectTimeout) {
        LrpcqLog(kLogError, zverr::COMMON_WRONG_ARGUMENTS,
                 "Connect timeout should be greater than 100ms, but it's %d",
                 static_cast<int>(timeout));
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    return Guarded([&] { return channel->Connect(server_name, timeout); });
}

ZV_API ZvErrCode ZvLRPCQDisconnect(CLrpcqChannel* channel) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->Disconnect(); });
}

ZV_API ZvErrCode ZvLRPCQFree(CLrpcqChannel* channel) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        // The code is kept across the delete, because the channel is deleted even when Disconnect
        // returns an error. The result only tells how the closing went; the handle must not be
        // used again either way.
        const ZvErrCode rc = channel->Disconnect();
        delete channel;
        return rc;
    });
}

ZV_API ZvErrCode ZvLRPCQCreateServer(const char* name, CLrpcqServer** server) {
    if (Empty(name) || server == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        // Holds the server until success is known, so an error return destroys whatever was made
        // and leaves *server as it was.
        std::unique_ptr<CLrpcqServer> made;
        const ZvErrCode rc = CLrpcqServer::Create(name, made);
        if (rc == zverr::OK) *server = made.release();
        return rc;
    });
}

// Null is an error here, although a plain delete would accept it.
ZV_API ZvErrCode ZvLRPCQFreeServer(CLrpcqServer* server) {
    if (server == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    delete server;
    return zverr::OK;
}

ZV_API ZvErrCode ZvLRPCQGetServerName(CLrpcqServer* server, char* buffer, uint32_t size) {
    if (server == nullptr || buffer == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const std::string& name = server->name();
    if (name.empty()) return zverr::COMMON_NOT_INITIALIZED;
    // The size must cover the terminating zero: the name "abc" needs 4, and 3 fails with the
    // buffer untouched.
    if (size < name.size() + 1) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return zverr::OK;
}

// *channel is cleared before listening starts, so an old pointer in it can't be mistaken for a
// newly accepted channel after a failure.
ZV_API ZvErrCode ZvLRPCQListen(CLrpcqServer* server, CLrpcqChannel** channel, uint32_t timeout) {
    if (server == nullptr || channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *channel = nullptr;
    return Guarded([&] { return server->Listen(channel, timeout); });
}

ZV_API ZvErrCode ZvLRPCQWakeListener(CLrpcqServer* server) {
    if (server == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return server->Wake(); });
}

ZV_API ZvErrCode ZvLRPCQSetServerMaxBufferSize(CLrpcqServer* server, uint32_t size) {
    if (server == nullptr || size < kLrpcqMinBufferSize) return zverr::COMMON_WRONG_ARGUMENTS;
    server->set_max_buffer_size(size);
    return zverr::OK;
}

ZV_API ZvErrCode ZvLRPCQWrite(CLrpcqChannel* channel, const void* data, uint32_t size,
                              uint32_t timeout) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // An empty write succeeds before data or the connection is looked at: no packet is sent, and a
    // null data pointer is fine.
    if (size == 0) return zverr::OK;
    if (data == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->Write(data, size, timeout); });
}

ZV_API ZvErrCode ZvLRPCQWriteAndConnectIfNeeded(CLrpcqChannel* channel, const void* data,
                                                uint32_t size, uint32_t timeout,
                                                const char* server_name, uint32_t connect_timeout) {
    if (channel == nullptr || Empty(server_name)) return zverr::COMMON_WRONG_ARGUMENTS;
    // With a valid server name an empty write returns here without connecting, so it can't be used
    // to open the connection early.
    if (size == 0) return zverr::OK;
    if (data == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        return channel->WriteAndConnectIfNeeded(data, size, timeout, server_name, connect_timeout);
    });
}

// Opens a batch: Allocate may then be called repeatedly, and FinishWriting or CancelWriting ends
// it. The ring refuses a second start while a batch is open, and an Allocate without one.
ZV_API ZvErrCode ZvLRPCQStartWriting(CLrpcqChannel* channel) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->StartWriting(); });
}

ZV_API ZvErrCode ZvLRPCQAllocate(CLrpcqChannel* channel, void** body, uint32_t size,
                                 uint32_t timeout) {
    if (channel == nullptr || body == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Success with size 0 leaves *body unset and adds no packet, so the caller must not use *body
    // then.
    if (size == 0) return zverr::OK;
    return Guarded([&] { return channel->Allocate(body, size, timeout); });
}

// The ring moves its shared write offset once for the whole batch, so the reader sees none of its
// packets before this call. Bodies must be filled in by then.
ZV_API ZvErrCode ZvLRPCQFinishWriting(CLrpcqChannel* channel) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->FinishWriting(); });
}

// Nothing of the batch was published, so the ring only puts the end mark back at the old write
// offset.
ZV_API ZvErrCode ZvLRPCQCancelWriting(CLrpcqChannel* channel) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->CancelWriting(); });
}

// The ring hands out a pointer into shared memory, not a copy. The body must not be used after
// FinishReading, which lets the writer reuse that space.
ZV_API ZvErrCode ZvLRPCQRead(CLrpcqChannel* channel, const void** body, uint32_t* size,
                             uint32_t timeout) {
    if (channel == nullptr || body == nullptr || size == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->Read(body, size, timeout); });
}

ZV_API ZvErrCode ZvLRPCQReadBuffer(CLrpcqChannel* channel, void* buffer, uint32_t* size,
                                   uint32_t timeout) {
    // *size is an input as well, so the caller must set it before the call; a null buffer passes
    // only with *size 0.
    if (channel == nullptr || size == nullptr || (buffer == nullptr && *size != 0))
        return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->ReadBuffer(buffer, size, timeout); });
}

// Until this call the ring's read offset stays where it was, and the packet's space is not given
// back to the writer.
ZV_API ZvErrCode ZvLRPCQFinishReading(CLrpcqChannel* channel) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->FinishReading(); });
}

// In the ring this is an epoll set over the data event and the peer connection, so a hang-up wakes
// the waiter too. The ring view owns the descriptor; the caller must not close it.
ZV_API ZvErrCode ZvLRPCQGetReadWaitHandle(CLrpcqChannel* channel, int* handle) {
    if (channel == nullptr || handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->GetReadWaitHandle(handle); });
}

ZV_API ZvErrCode ZvLRPCQGetWriteWaitHandle(CLrpcqChannel* channel, int* handle) {
    if (channel == nullptr || handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->GetWriteWaitHandle(handle); });
}

// The ring's bare data event, without the hang-up that the wait handle also reports.
ZV_API ZvErrCode ZvLRPCQGetReadEventHandle(CLrpcqChannel* channel, int* handle) {
    if (channel == nullptr || handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->GetReadEventHandle(handle); });
}

ZV_API ZvErrCode ZvLRPCQGetWriteEventHandle(CLrpcqChannel* channel, int* handle) {
    if (channel == nullptr || handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->GetWriteEventHandle(handle); });
}

ZV_API ZvErrCode ZvLRPCQGetClosedWaitHandle(CLrpcqChannel* channel, int* handle) {
    if (channel == nullptr || handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->GetClosedWaitHandle(handle); });
}

// The ring compares this with the age of the reader's last tick, and only while unread packets
// remain: at 5000, an age of 5000 ms already fails an allocation with LRPCQ_PEER_NOT_ALIVE. A
// stored 0 turns the check off.
ZV_API ZvErrCode ZvLRPCQSetPeerAliveTimeout(CLrpcqChannel* channel, uint32_t ms) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->SetPeerAliveTimeout(ms); });
}

// The ring's reader signals the space event after a release only while the shared flag is exactly
// 1.
ZV_API ZvErrCode ZvLRPCQWriterNeedReadEventSignal(CLrpcqChannel* channel, uint32_t flag) {
    if (channel == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return channel->WriterNeedReadEventSignal(flag); });
}
