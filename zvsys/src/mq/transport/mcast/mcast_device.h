// MulticastIoDevice: a connection's transport device with a multicast input
// beside it. It owns the inner device (the local queue, or any other) and
// two input slots: slot 0 the multicast group (NoInput until a join), slot 1
// the inner device's own frames (NoInput until it is connected).
// LrpcqMulticast_IoDevice is the one the connect strings choose: the local
// queue (LRPCQ_PORT) unless MULTICAST=0.
//
// Connect, Disconnect and Write are the inner device's; after its connect
// slot 1 reads it, and after its disconnect slot 1 is empty again. Ioctl
// joins a group (JOIN_MULTICAST_GROUP: the session's records arrive as
// frames of type 0x12002, its errors and status as 0x12003) or leaves it;
// a joined group stays joined until it is left or the device is destroyed.
// Recv polls both inputs, the multicast one first, and waits on both until a
// frame is there, the time-out passes or an input's own timer is due; a
// failed wait is COMMON:SYSCALL_FAILED.
//
// Threads: Recv runs on one thread at a time (the reader table's leader);
// Ioctl, Connect and Disconnect may run on others. A join, leave or
// disconnect swaps a slot under a short lock and wakes a waiting Recv; the
// input it replaced lives on until that Recv lets go of it, so a reader
// never polls or waits on an input that is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "mq/transport/io_device.h"
#include "mq/transport/mcast/mcast_input.h"
#include "plat/event.h"

namespace NS_ZvMQ {

class MulticastIoDevice : public CMqIoDevice {
  public:
    static constexpr int32_t kJoinSessionTimeoutMs = 300000;
    static constexpr size_t kMaxJoinUrl = 512;

    // The input over the connected inner device (its frames, polled without
    // waiting, and the descriptor to wait on): 0, or an error code that
    // fails the connect.
    using InnerInputOf =
        std::function<ZvErrCode(CMqIoDevice& inner, std::shared_ptr<Input>* input)>;
    // Makes the multicast input of a join (tests put their own port in).
    using McastInputMaker = std::function<std::unique_ptr<InputMulticast>(
        const std::string& url, uint32_t session_id, uint64_t first_seq)>;

    MulticastIoDevice(uint64_t conn_id, DeviceKind kind, std::unique_ptr<CMqIoDevice> inner,
                      InnerInputOf inner_input, McastInputMaker make_input = nullptr);
    ~MulticastIoDevice() override;

    DeviceKind Kind() const override { return m_kind; }
    ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms) override;
    ZvErrCode Disconnect() override;
    bool IsHealthy() override;
    ZvErrCode Ioctl(const ZvMQIoctlRequest& request) override;
    ZvErrCode Write(const CFrameDesc& frame, uint32_t timeout_ms) override;
    ZvErrCode Recv(LLMsg& frame, uint32_t timeout_ms) override;

    CMqIoDevice& Inner() const { return *m_inner; }
    // The input in `slot` now (0: multicast, 1: the inner device).
    std::shared_ptr<Input> Slot(int slot) const;

  private:
    ZvErrCode Join(const ZvMQIoctlRequest& request);
    ZvErrCode Leave();
    void Replace(int slot, std::shared_ptr<Input> input);

    const uint64_t m_conn_id;
    const DeviceKind m_kind;
    const std::unique_ptr<CMqIoDevice> m_inner;
    const InnerInputOf m_inner_input;
    const McastInputMaker m_make_input;
    std::atomic<bool> m_healthy{true};
    // Signalled when a slot changes; null when no event could be made.
    std::unique_ptr<plat::Event> m_changed;

    // Serialises joins and leaves.
    std::mutex m_ioctl_lock;
    // Guards the slots; held only to copy or swap them.
    mutable std::mutex m_slot_lock;
    std::shared_ptr<Input> m_slots[2];
};

class LrpcqMulticast_IoDevice final : public MulticastIoDevice {
  public:
    explicit LrpcqMulticast_IoDevice(uint64_t conn_id);
};

}  // namespace NS_ZvMQ
