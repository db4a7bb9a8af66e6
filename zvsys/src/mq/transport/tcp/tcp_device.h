// TCPIoDevice: the transport of a connect string with PORT. A non-blocking
// IPv4 stream to the router: the hello that names the application, the
// router's 4-byte answer, then frames both ways.
//
// Writes never interleave: each thread builds its frame (on its stack below
// kScratchSize, else in a block of its own that it keeps for its next
// large frame) and queues it; the thread
// with the writer's turn writes the queued frames from its own on, up to
// kMaxGather of them with each gather write, while more keep coming (a few
// rounds at most), then hands the turn to the thread of the next queued
// frame; the others wait for their own outcome. A frame whose
// write fails or times out fails every frame of its batch that was not sent
// whole. A frame that may be dropped (WriteOrDrop) is written alone, only
// when it fits whole at once. Nagle's rule stays as the connect string set it. Reads are made by
// one thread at a time (the reader table's leader) and take no lock: they read ahead into a
// 4096-byte buffer, so several small frames come in with one recv, and a
// frame that does not fit gets a buffer of its own, kept for the next one. A read that
// times out in the middle of a frame keeps what it has for the next one.
//
// A failed write or read (anything but a time-out) clears the health flag;
// every later write and read then answers MQ:INVALID_CONNECTION until the
// engine disconnects the device. Disconnect shuts the socket down, which
// also ends a read that waits on it; the descriptor is closed only when the
// device is destroyed, so a concurrent call never meets a reused number.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "mq/transport/io_device.h"
#include "plat/tcp_socket.h"

namespace NS_ZvMQ {

class TCPIoDevice final : public CMqIoDevice {
  public:
    static constexpr uint32_t kReadBufferSize = 4096;
    static constexpr uint32_t kScratchSize = 1024;
    // Blocks for frames up to this size are kept for the next large frame:
    // a thread's write block, a device's read buffer.
    static constexpr size_t kKeptBlock = 256 * 1024;
    static constexpr size_t kMaxGather = 64;
    // Batches one thread writes for others before it hands the turn on.
    static constexpr int kMaxRounds = 8;
    // Together, at most this many bytes of application name and password.
    static constexpr size_t kMaxHelloCredentials = 512;

    explicit TCPIoDevice(uint64_t conn_id);

    DeviceKind Kind() const override { return DeviceKind::kTcp; }
    ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms) override;
    ZvErrCode Disconnect() override;
    bool IsHealthy() override { return m_healthy.load(std::memory_order_acquire); }
    // Always COMMON:NOT_SUPPORTED.
    ZvErrCode Ioctl(const ZvMQIoctlRequest& request) override;
    ZvErrCode Write(const CFrameDesc& frame, uint32_t timeout_ms) override;
    ZvErrCode WriteOrDrop(const CFrameDesc& frame, uint32_t timeout_ms) override;
    ZvErrCode Recv(LLMsg& frame, uint32_t timeout_ms) override;

    // For tests: the socket (-1 before a connect).
    int Socket() const { return m_socket.fd(); }

  private:
    ZvErrCode ConnectSocket(const char* conn_str, uint64_t deadline);
    ZvErrCode SendAll(const unsigned char* bytes, size_t length, uint64_t deadline,
                      size_t* sent = nullptr);
    // A frame built by its writer, waiting for (or in) a gather write.
    enum : int { kWaiting, kYourTurn, kDone };
    struct Pending {
        const unsigned char* bytes = nullptr;
        size_t length = 0;
        uint64_t deadline = 0;
        bool may_drop = false;
        ZvErrCode result = 0;
        int state = kWaiting;  // under the send lock
        std::condition_variable turn;
        Pending* next = nullptr;
    };
    ZvErrCode WriteFrame(const CFrameDesc& frame, uint32_t timeout_ms, bool may_drop);
    // With the writer's turn, its own frame at the head of the queue:
    // writes batches from the head while frames are queued (kMaxRounds at
    // most), waking the threads whose frames it wrote, then hands the turn
    // to the thread of the next queued frame, if any.
    void WriteQueued();
    // One batch (no lock held): the result of each frame.
    void WriteBatch(Pending* const* batch, size_t count);
    ZvErrCode WriteDroppable(const unsigned char* bytes, uint32_t length, uint64_t deadline);
    void FailWrite(ZvErrCode rc, int sys_error);
    ZvErrCode RecvSome(unsigned char* into, size_t room, size_t* got, uint64_t deadline);
    // Reads more into the current buffer after what is buffered.
    ZvErrCode ReadMore(uint64_t deadline);
    ZvErrCode RecvFrame(LLMsg& frame, uint64_t deadline);
    void DropFrame(uint32_t total);
    // Logs a failure of `operation` as its code asks; errno must still be
    // the socket error for the socket codes.
    void LogFailure(const char* operation, ZvErrCode code, int sys_error) const;

    const uint64_t m_conn_id;
    plat::TcpSocket m_socket;
    std::atomic<bool> m_healthy{true};

    // The write queue: frames in order, and whether a thread has the turn.
    std::mutex m_send_lock;
    Pending* m_queue_head = nullptr;
    Pending* m_queue_tail = nullptr;
    bool m_writing = false;
    bool m_connected = false;  // the device's buffers exist

    // Read side: the current buffer is m_buffer (kReadBufferSize) or
    // m_large (exactly one frame); m_pos is the read position in it and
    // m_count the bytes buffered from there.
    std::unique_ptr<unsigned char[]> m_buffer;
    std::unique_ptr<unsigned char[]> m_large;
    size_t m_large_size = 0;  // m_large's size: kept from one large frame to the next
    unsigned char* m_cur = nullptr;
    size_t m_cur_size = 0;
    size_t m_pos = 0;
    size_t m_count = 0;
};

}  // namespace NS_ZvMQ
