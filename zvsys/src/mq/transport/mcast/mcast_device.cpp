/*
 * Puts a multicast input beside an inner transport device and lets one Recv read frames from both.
 * Connect and Disconnect fill and empty slot 1, Join and Leave do the same for slot 0, and all of
 * them swap the slot through Replace, which signals m_changed. Recv copies both slots, polls them
 * without waiting, then sleeps in ppoll on their descriptors and that event. A failing poll marks
 * the device unhealthy, and Recv refuses to run from then on until Disconnect resets the mark.
 */
#include "mq/transport/mcast/mcast_device.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include "mq/mq_log.h"
#include "mq/transport/lrpcq/lrpcq_device.h"
#include "plat/clock.h"
#include "util/internal_log.h"

namespace NS_ZvMQ {

namespace {

// The local queue's frames: its poll, which checks them as its read does,
// and its read handle.
class InputLrpcq final : public Input {
  public:
    // Keeps a reference only, so the device must outlive this input.
    explicit InputLrpcq(LRPCQIoDevice& device) : m_device(device) {}
    bool IsNone() const override { return false; }
    ZvErrCode Poll(LLMsg& frame) override { return m_device.Poll(frame); }
    int WaitFd() const override { return m_device.ReadWaitFd(); }

  private:
    LRPCQIoDevice& m_device;
};

// The cast is unchecked: this maker may be paired only with an LRPCQIoDevice as the inner device,
// as LrpcqMulticast_IoDevice does.
ZvErrCode MakeInputLrpcq(CMqIoDevice& inner, std::shared_ptr<Input>* input) {
    *input = std::make_shared<InputLrpcq>(static_cast<LRPCQIoDevice&>(inner));
    return 0;
}

std::unique_ptr<InputMulticast> MakeGroupInput(const std::string& url, uint32_t session_id,
                                               uint64_t first_seq) {
    return std::make_unique<InputMulticast>(url, session_id, first_seq);
}

}  // namespace

MulticastIoDevice::MulticastIoDevice(uint64_t conn_id, DeviceKind kind,
                                     std::unique_ptr<CMqIoDevice> inner, InnerInputOf inner_input,
                                     McastInputMaker make_input)
    : m_conn_id(conn_id),
      m_kind(kind),
      m_inner(std::move(inner)),
      m_inner_input(std::move(inner_input)),
      m_make_input(make_input ? std::move(make_input) : McastInputMaker(&MakeGroupInput)),
      m_slots{std::make_shared<NoInput>(), std::make_shared<NoInput>()} {
    // A failed event leaves m_changed null instead of throwing; Connect and Recv test for that and
    // return COMMON_SYSCALL_FAILED.
    try {
        m_changed = std::make_unique<plat::Event>(plat::Event::Mode::AutoReset);
    } catch (const std::system_error&) {
        // Connect reports it.
    }
}

MulticastIoDevice::~MulticastIoDevice() = default;

LrpcqMulticast_IoDevice::LrpcqMulticast_IoDevice(uint64_t conn_id)
    : MulticastIoDevice(conn_id, DeviceKind::kLrpcqMulticast,
                        std::make_unique<LRPCQIoDevice>(conn_id), &MakeInputLrpcq) {}

// Returns a counted copy, so the input stays alive for the caller even if the slot is swapped
// right after.
std::shared_ptr<Input> MulticastIoDevice::Slot(int slot) const {
    std::lock_guard<std::mutex> guard(m_slot_lock);
    return m_slots[slot];
}

void MulticastIoDevice::Replace(int slot, std::shared_ptr<Input> input) {
    // Declared outside the locked scope so that the old input, possibly a whole multicast queue,
    // is destroyed after the lock is released.
    std::shared_ptr<Input> old;
    {
        std::lock_guard<std::mutex> guard(m_slot_lock);
        old = std::exchange(m_slots[slot], std::move(input));
    }
    // Signalled after the swap, so a Recv that wakes up copies the new input.
    if (m_changed) m_changed->Set();
    // `old` goes here, or with the reader that still holds it.
}

ZvErrCode MulticastIoDevice::Connect(const char* conn_str, uint32_t timeout_ms) {
    if (!m_changed) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_SYSCALL_FAILED,
                      "Couldn't create an event; mq-conn 0x" ZVMQ_CONN_FMT, m_conn_id);
        return zverr::COMMON_SYSCALL_FAILED;
    }
    if (const ZvErrCode rc = m_inner->Connect(conn_str, timeout_ms)) return rc;
    std::shared_ptr<Input> input;
    ZvErrCode rc = 0;
    try {
        rc = m_inner_input(*m_inner, &input);
    } catch (const std::bad_alloc&) {
        rc = zverr::COMMON_NO_MEMORY;
    }
    if (rc == 0 && input) {
        Replace(1, std::move(input));
        return 0;
    }
    // The inner device is connected by now but has no input to read it through, so the connection
    // is undone. A maker that returns 0 without an input counts as out of memory.
    m_inner->Disconnect();
    return rc != 0 ? rc : zverr::COMMON_NO_MEMORY;
}

// Slot 1 is emptied whatever the inner device returned, and that code is passed on. Slot 0 is not
// touched, so a joined group outlasts a reconnect.
ZvErrCode MulticastIoDevice::Disconnect() {
    const ZvErrCode rc = m_inner->Disconnect();
    try {
        Replace(1, std::make_shared<NoInput>());
    } catch (const std::bad_alloc&) {
        // The inner device is disconnected: its input only reports that.
    }
    // Comes after the swap: Recv sets the mark to false only under the slot lock and while its
    // input is still in the slot, so a late failure of the replaced input cannot undo this reset.
    m_healthy.store(true, std::memory_order_release);
    return rc;
}

bool MulticastIoDevice::IsHealthy() {
    return m_healthy.load(std::memory_order_acquire) && m_inner->IsHealthy();
}

ZvErrCode MulticastIoDevice::Write(const CFrameDesc& frame, uint32_t timeout_ms) {
    return m_inner->Write(frame, timeout_ms);
}

ZvErrCode MulticastIoDevice::Ioctl(const ZvMQIoctlRequest& request) {
    // Joining and leaving allocate their inputs; running out of memory there becomes a return code
    // and does not reach the caller as an exception.
    try {
        switch (request.code) {
            case ZV_MQ_IOCTL_JOIN_MULTICAST_GROUP:
                return Join(request);
            case ZV_MQ_IOCTL_LEAVE_MULTICAST_GROUP:
                return Leave();
            default:
                return zverr::COMMON_NOT_SUPPORTED;
        }
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
}

ZvErrCode MulticastIoDevice::Join(const ZvMQIoctlRequest& request) {
    // Held from the test of slot 0 to the swap, so two joins cannot both find it empty. Recv does
    // not take this lock and keeps running while the group input is made.
    std::lock_guard<std::mutex> serial(m_ioctl_lock);
    if (!Slot(0)->IsNone()) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_ALREADY_INITIALIZED,
                      "Already joined a multicast group; mq-conn 0x" ZVMQ_CONN_FMT, m_conn_id);
        return zverr::COMMON_ALREADY_INITIALIZED;
    }
    if (request.group_url == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // A joined group lives on heartbeats: its session time-out is long.
    char url[kMaxJoinUrl];
    const int length = std::snprintf(url, sizeof url, "%s;%s=%d", request.group_url,
                                     "session_timeout", kJoinSessionTimeoutMs);
    // snprintf returns the full length without the terminator, so 511 characters fit and 512 do
    // not. The added option takes 23, which leaves 488 for the group URL.
    if (length < 0 || static_cast<size_t>(length) >= sizeof url) {
        // Cut, the URL would lose its last options or name another group.
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_WRONG_ARGUMENTS,
                      "Multicast group URL is too long (%zu bytes); mq-conn 0x" ZVMQ_CONN_FMT,
                      std::strlen(request.group_url), m_conn_id);
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    std::shared_ptr<InputMulticast> input =
        m_make_input(url, request.session_id, request.first_sequence);
    if (!input) return zverr::COMMON_NO_MEMORY;
    // The input is dropped on failure and slot 0 stays empty, so a later join can try again.
    if (const ZvErrCode rc = input->Code()) return rc;
    Replace(0, std::move(input));
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn,
             "Successfully joined a multicast group '%s'; rev %" PRIu64 "; mq-conn 0x" ZVMQ_CONN_FMT
             " ",
             url, request.first_sequence, m_conn_id);
    return 0;
}

ZvErrCode MulticastIoDevice::Leave() {
    std::lock_guard<std::mutex> serial(m_ioctl_lock);
    // Leaving without a joined group counts as success.
    if (Slot(0)->IsNone()) return 0;
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn, "Leave multicast group; mq-conn 0x" ZVMQ_CONN_FMT,
             m_conn_id);
    // The empty input is allocated before Replace runs; if that fails, the group stays joined.
    Replace(0, std::make_shared<NoInput>());
    return 0;
}

ZvErrCode MulticastIoDevice::Recv(LLMsg& frame, uint32_t timeout_ms) {
    if (!m_healthy.load(std::memory_order_acquire)) return zverr::MQ_INVALID_CONNECTION;
    if (!m_changed) return zverr::COMMON_SYSCALL_FAILED;
    frame.Clear();
    // Widened to 64 bits before multiplying: 5000 ms is already 5,000,000,000 ns, more than 32
    // bits hold.
    const uint64_t deadline = plat::MonotonicNs() + uint64_t{timeout_ms} * 1'000'000;
    int first = 0;
    for (;;) {
        // Fresh copies on each pass keep both inputs, and the descriptors ppoll waits on, alive
        // for the whole pass even if a slot is swapped meanwhile.
        std::shared_ptr<Input> inputs[2];
        {
            std::lock_guard<std::mutex> guard(m_slot_lock);
            inputs[0] = m_slots[0];
            inputs[1] = m_slots[1];
        }
        for (const int i : {first, 1 - first}) {
            if (const ZvErrCode rc = inputs[i]->Poll(frame)) {
                // An input that a disconnect or a leave replaced meanwhile
                // speaks for a connection that is no longer there.
                std::lock_guard<std::mutex> guard(m_slot_lock);
                // Comparing pointers is enough: the copy held here keeps the old input alive, so a
                // new one cannot have the same address.
                if (m_slots[i] == inputs[i]) m_healthy.store(false, std::memory_order_release);
                return rc;
            }
            if (frame.system_type != 0) {
                ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff,
                         "LLMsg received; mq-conn 0x" ZVMQ_CONN_FMT ", syst 0x%X", m_conn_id,
                         frame.system_type);
                return 0;
            }
        }
        // With time-out 0 both inputs are polled once and nothing waits; InputOfDevice::Poll
        // relies on this kind of call.
        if (timeout_ms == 0) return zverr::MQ_TIMEOUT;

        const uint64_t now = plat::MonotonicNs();
        if (now >= deadline) return zverr::MQ_TIMEOUT;
        // An input without a timer reports the largest value and never wins the minimum. A time
        // already past gives a wait of 0, so ppoll only looks at the descriptors.
        const uint64_t wake = std::min({deadline, inputs[0]->WakeAt(), inputs[1]->WakeAt()});
        const uint64_t left = wake > now ? wake - now : 0;
        // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
        timespec wait{static_cast<time_t>(left / 1'000'000'000),
                      static_cast<long>(left % 1'000'000'000)};
        // ppoll skips negative descriptors, so an empty slot with -1 needs no special case.
        pollfd fds[3] = {{inputs[0]->WaitFd(), POLLIN, 0},
                         {inputs[1]->WaitFd(), POLLIN, 0},
                         {m_changed->fd(), POLLIN, 0}};
        const int n = ::ppoll(fds, 3, &wait, nullptr);
        if (n < 0) {
            // The next pass works out the wait from the fixed deadline again, so signals do not
            // lengthen the time-out.
            if (errno == EINTR) continue;
            const std::error_code ec(errno, std::generic_category());
            NS_ZvSys::LogLine(NS_ZvSys::kLogError, "error",
                              "critical syscall error %s (%d); %d-'%s'", "mcast_device.cpp",
                              __LINE__, ec.value(), ec.message().c_str());
            return zverr::COMMON_SYSCALL_FAILED;
        }
        // Consumed before the next pass copies the slots: a swap up to here is seen in that copy,
        // and a later one sets the event again and ends the next ppoll at once.
        if (fds[2].revents != 0) m_changed->TryConsume();
        // The input that became ready is polled first on the next pass; the multicast one wins
        // when both are.
        if (fds[0].revents != 0)
            first = 0;
        else if (fds[1].revents != 0)
            first = 1;
    }
}

}  // namespace NS_ZvMQ
