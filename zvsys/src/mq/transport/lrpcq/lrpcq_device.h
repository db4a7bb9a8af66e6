// LRPCQIoDevice: the transport of a connect string with LRPCQ_PORT (and
// MULTICAST=0): a local queue (zvsys/lrpcq.h) to the router's server
// "lrpcqserv_<LRPCQ_PORT>" on this machine. Connect sends the greeting that
// names the application ("Local", a zero byte, "APPNAME=<app>" and
// ";PASSWORD=<password>" when there is one, a zero byte) and takes the
// router's 4-byte answer; after that every packet is one frame, both ways.
//
// Writes take the write lock and build each frame in place in the ring, one
// batch per frame. A frame longer than MaxFrameLength (half the ring's data
// area, less a packet header and an end mark) is refused with
// COMMON:OVERFLOW and leaves the device healthy: the ring takes such a frame
// or not depending on where its offsets happen to stand.
//
// Reads are made by one thread at a time (the reader table's leader). They
// take the read lock only while a packet is held, never while waiting: a
// wait polls ReadWaitFd, which also turns readable when the router has gone
// and when Disconnect begins.
//
// A failed read or write (anything but a read's time-out) clears the health
// flag; every later read and write then answers MQ:INVALID_CONNECTION until
// the engine disconnects the device. A failing wait is an error
// (COMMON:SYSCALL_FAILED), never the end of the process.
//
// Disconnect wakes a read or write that waits (it returns LRPCQ:CLOSED and
// leaves the health flag alone), then closes the queue under both locks, so
// no packet is held or half written when the rings go away. The channel
// itself is freed when the device is destroyed.
//
// A device that reads the queue beside other inputs (the multicast device)
// uses Poll and ReadWaitFd in place of Recv, and the rest as it stands.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "mq/transport/io_device.h"
#include "plat/event.h"
#include "plat/poller.h"
#include "zvsys/lrpcq.h"

namespace NS_ZvMQ {

class LRPCQIoDevice : public CMqIoDevice {
  public:
    // Together, at most this many bytes of application name and password.
    static constexpr size_t kMaxGreetingCredentials = 512;
    // The router's local-queue server is this prefix and LRPCQ_PORT.
    static constexpr char kServerPrefix[] = "lrpcqserv_";

    explicit LRPCQIoDevice(uint64_t conn_id);
    ~LRPCQIoDevice() override;
    LRPCQIoDevice(const LRPCQIoDevice&) = delete;
    LRPCQIoDevice& operator=(const LRPCQIoDevice&) = delete;

    DeviceKind Kind() const override { return DeviceKind::kLrpcq; }
    // COMMON:WRONG_ARGUMENTS for a bad connect string (no channel is opened
    // then), the local queue's code (MQ:TIMEOUT for its time-out), or the
    // router's non-zero answer. A failed connect keeps no channel.
    ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms) override;
    // Always 0; a failure to close the queue is logged.
    ZvErrCode Disconnect() override;
    bool IsHealthy() override { return m_healthy.load(std::memory_order_acquire); }
    // Always COMMON:NOT_SUPPORTED.
    ZvErrCode Ioctl(const ZvMQIoctlRequest& request) override;
    ZvErrCode Write(const CFrameDesc& frame, uint32_t timeout_ms) override;
    ZvErrCode WriteOrDrop(const CFrameDesc& frame, uint32_t timeout_ms) override;
    ZvErrCode Recv(LLMsg& frame, uint32_t timeout_ms) override;

    // Takes a frame if one is there, without waiting: 0 with `frame` filled,
    // or 0 with `frame` empty (system type 0) when there is none; the checks
    // and failures of Recv otherwise. The reading thread only.
    ZvErrCode Poll(LLMsg& frame);
    // Readable when a frame may be there, the router has gone or Disconnect
    // has begun; -1 before the first successful connect. It stays valid
    // until the device is destroyed.
    int ReadWaitFd() const { return m_read_wait.fd(); }
    // The longest frame (header included) a write takes; 0 while not
    // connected.
    uint32_t MaxFrameLength() const { return m_max_frame.load(std::memory_order_acquire); }
    uint64_t ConnectionId() const { return m_conn_id; }

  private:
    enum class Wait { kReady, kTimeout, kClosing, kFailed };

    // Connect's steps after the channel is made.
    ZvErrCode Greet(CLrpcqChannel* channel, const char* conn_str, uint32_t timeout_ms,
                    uint64_t deadline, uint32_t* buffer_size);
    ZvErrCode MakeWaitHandles(CLrpcqChannel* channel);
    // Reserves `length` bytes of the open batch before `deadline`.
    ZvErrCode Allocate(uint32_t length, uint64_t deadline, void** room);
    // One look at the ring, under the read lock: `took` says whether a frame
    // came.
    ZvErrCode TakeFrame(LLMsg& frame, bool* took);
    // Polls `fds` (the wake-up event among them) until one is readable.
    Wait WaitReadable(const int* fds, int count, uint64_t deadline);
    // Clears the health flag and logs `operation`'s failure; returns `code`.
    ZvErrCode Broken(const char* operation, ZvErrCode code);
    bool Closing() const { return m_closing.load(std::memory_order_acquire); }

    const uint64_t m_conn_id;
    std::atomic<bool> m_healthy{true};
    std::atomic<bool> m_closing{false};

    // Connect and Disconnect take both, write lock first; m_channel and
    // m_max_frame change only under both.
    std::mutex m_write_lock;
    std::mutex m_read_lock;
    // The private copy of the packet being read (under m_read_lock).
    std::vector<unsigned char> m_packet;
    ZvErrCode CopyPacket(const void* packet, uint32_t size);
    ZvErrCode WriteFrame(const CFrameDesc& frame, uint32_t timeout_ms, bool may_drop);
    CLrpcqChannel* m_channel = nullptr;
    std::atomic<uint32_t> m_max_frame{0};

    // Made by the first connect: the wake-up event that Disconnect signals,
    // and a poll set of it and the channel's read handle.
    plat::Event m_wake = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
    plat::Poller m_read_wait;
};

}  // namespace NS_ZvMQ
