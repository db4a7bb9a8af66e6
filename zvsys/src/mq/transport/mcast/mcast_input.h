// Inputs of a device that reads frames from more than one source: the
// connection's own transport beside a multicast group. Each input can be
// polled for a frame without waiting and names a descriptor that turns
// readable when one may be ready; the device waits on all of them at once
// (mcast_device.h).
//
//   NoInput         nothing; an empty slot
//   InputOfDevice   a device's own frames (its read with time-out 0)
//   InputMulticast  a multicast group's records in sequence order as frames
//                   of type 0x12002, its errors and a status every 60 s as
//                   frames of type 0x12003 (a 4-byte code; 0 is "alive").
//                   An error is logged when it first comes, not again on
//                   each poll while it lasts.
//
// An input is polled by one thread at a time (the reading thread).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "mq/transport/io_device.h"
#include "mq/transport/mcast/mcast_subqueue.h"

namespace NS_ZvMQ {

class Input {
  public:
    virtual ~Input() = default;
    virtual bool IsNone() const = 0;
    // 0 with `frame` filled or left empty (type 0) when nothing was there,
    // or the code of a failure.
    virtual ZvErrCode Poll(LLMsg& frame) = 0;
    // -1: nothing to wait for.
    virtual int WaitFd() const = 0;
    // When the input wants a Poll although its descriptor stays quiet, on
    // the monotonic clock in nanoseconds.
    virtual uint64_t WakeAt() const { return std::numeric_limits<uint64_t>::max(); }
};

class NoInput final : public Input {
  public:
    bool IsNone() const override { return true; }
    ZvErrCode Poll(LLMsg& frame) override {
        frame.Clear();
        return 0;
    }
    int WaitFd() const override { return -1; }
};

// The frames a connected device reads, and the descriptor that tells when
// it may have one (its socket, its local queue's read handle).
class InputOfDevice final : public Input {
  public:
    InputOfDevice(CMqIoDevice& device, int wait_fd) : m_device(device), m_fd(wait_fd) {}
    bool IsNone() const override { return false; }
    ZvErrCode Poll(LLMsg& frame) override;
    int WaitFd() const override { return m_fd; }

  private:
    CMqIoDevice& m_device;
    const int m_fd;
};

class InputMulticast final : public Input {
  public:
    static constexpr uint64_t kStatusIntervalNs = 60'000'000'000;

    // Makes the group's sub-queue (mcast_subqueue.h for `port` and `now`).
    // A failure leaves the input without a queue and is its Code():
    // COMMON:SYSCALL_FAILED for an error of the system, COMMON:NO MEMORY,
    // else the library's code (logged either way).
    InputMulticast(std::string_view url, uint32_t session_id, uint64_t first_seq,
                   std::unique_ptr<transport::IDatagramPort> port = nullptr,
                   transport::NowFn now = nullptr);

    ZvErrCode Code() const { return m_code; }
    transport::subqueue_mcast* Queue() const { return m_queue.get(); }

    bool IsNone() const override { return false; }
    ZvErrCode Poll(LLMsg& frame) override;
    int WaitFd() const override { return m_queue ? m_queue->WaitFd() : -1; }
    uint64_t WakeAt() const override;

  private:
    const transport::NowFn m_now;
    std::unique_ptr<transport::subqueue_mcast> m_queue;
    uint64_t m_status_at = 0;
    ZvErrCode m_code = 0;
    std::string m_logged_error;  // the last error logged, while it lasts
};

}  // namespace NS_ZvMQ
