// CLrpcqChannel: the object behind a local-queue channel handle, on either
// side. It holds the connection to the peer (the channel's life line, also
// its closed handle), the ring it writes and the ring it reads.
//
// Locks: write_lock_ guards the write ring and every write call, read_lock_
// the read ring and every read call; connect and disconnect take both,
// write lock first. Names, socket and ring pointers change only under both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lrpcq/ring.h"
#include "plat/fd.h"
#include "zvsys/errors.h"
#include "zvsys/lock.h"
#include "zvsys/lrpcq.h"

class CLrpcqChannel {
  public:
    using View = NS_ZvSys::CLrpcqSharedView;

    CLrpcqChannel() = default;
    ~CLrpcqChannel();
    CLrpcqChannel(const CLrpcqChannel&) = delete;
    CLrpcqChannel& operator=(const CLrpcqChannel&) = delete;

    // A channel the server has opened: its peer, names and rings.
    void Adopt(plat::UniqueFd socket, std::string base_name, std::string server_name,
               std::unique_ptr<View> write_view, std::unique_ptr<View> read_view);

    ZvErrCode SetBufferSize(uint32_t size);
    ZvErrCode Connect(const char* server_name, uint32_t timeout);
    // Connects to the server listening at `path` (tests reach a socket that
    // is not in the user's runtime folder this way).
    ZvErrCode ConnectToPath(const std::string& path, const std::string& server_name,
                            uint32_t timeout);
    ZvErrCode Disconnect();

    ZvErrCode Write(const void* data, uint32_t size, uint32_t timeout);
    ZvErrCode WriteAndConnectIfNeeded(const void* data, uint32_t size, uint32_t timeout,
                                      const char* server_name, uint32_t connect_timeout);
    ZvErrCode StartWriting();
    ZvErrCode Allocate(void** body, uint32_t size, uint32_t timeout);
    ZvErrCode FinishWriting();
    ZvErrCode CancelWriting();

    ZvErrCode Read(const void** body, uint32_t* size, uint32_t timeout);
    ZvErrCode ReadBuffer(void* buffer, uint32_t* size, uint32_t timeout);
    ZvErrCode FinishReading();

    ZvErrCode GetReadWaitHandle(int* handle);
    ZvErrCode GetWriteWaitHandle(int* handle);
    ZvErrCode GetClosedWaitHandle(int* handle);
    ZvErrCode GetReadEventHandle(int* handle);
    ZvErrCode GetWriteEventHandle(int* handle);
    ZvErrCode SetPeerAliveTimeout(uint32_t ms);
    ZvErrCode WriterNeedReadEventSignal(uint32_t flag);

  private:
    ZvErrCode ConnectLocked(const std::string& path, const std::string& server_name,
                            uint32_t timeout);
    ZvErrCode DisconnectLocked();
    ZvErrCode WriteLocked(const void* data, uint32_t size, uint32_t timeout);

    CZvLock write_lock_;
    CZvLock read_lock_;
    uint32_t buffer_size_ = kZvLrpcqDefaultBufferSize;
    std::string base_name_;    // non-empty exactly while connected
    std::string server_name_;  // the server connected to, or the server's own name
    plat::UniqueFd socket_;
    std::unique_ptr<View> write_view_;
    std::unique_ptr<View> read_view_;
};
