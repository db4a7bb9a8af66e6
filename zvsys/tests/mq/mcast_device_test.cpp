// The multicast input and the device that carries it beside a connection's
// own transport: frames of records, status frames, joining and leaving, and
// the receive loop over both inputs, with joins and leaves on other threads.
#include "mq/transport/mcast/mcast_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "mcast_fake.h"
#include "mq/wire/frame.h"
#include "zvsys/errors.h"
#include "zvtest/log_capture.h"

namespace zvtest {
namespace {

using NS_ZvMQ::InputMulticast;
using NS_ZvMQ::MulticastIoDevice;
using zvmcast::Packet;

// Exercises a multicast input on its own, fed by a fake network and a hand-moved clock, then the
// device that pairs such an input with an inner device. A test puts datagrams in a FakeNet or
// frame types in the stub, reads one LLMsg per Poll or Recv, and judges it by system_type and
// body. In the device, slot 0 holds the group's input and slot 1 the inner device's. The fixture's
// input factory makes a new FakeNet whenever it runs, so Net() has to be called after the Join it
// is meant to feed.
constexpr uint32_t kSession = 7;
const char kGroup[] = "mcast://239.1.2.3:4000";

// Returns 0xFFFFFFFF unless the body is exactly 4 bytes, so a malformed frame can neither be read
// past its end nor pass for code 0, which the periodic status carries.
uint32_t StatusCode(const LLMsg& f) {
    EXPECT_EQ(f.system_type, NS_ZvMQ::kSysMulticastStatus);
    EXPECT_EQ(f.BodySize(), 4u);
    return f.BodySize() == 4 ? NS_ZvMQ::LoadLe32(f.Body()) : 0xFFFFFFFF;
}

std::vector<uint64_t> Tags(const LLMsg& f) {
    EXPECT_EQ(f.system_type, NS_ZvMQ::kSysMulticastData);
    std::vector<uint64_t> tags;
    EXPECT_TRUE(zvmcast::RecordTags(f.Body(), f.BodySize(), &tags));
    return tags;
}

TEST(McastInput, RecordsBecomeFramesAndAStatusComesEverySixtySeconds) {
    auto net = std::make_shared<FakeNet>();
    // The session time-out is in milliseconds: 1000 s here, well beyond the 120 s by which the
    // clock moves, so no time-out status gets among the periodic ones.
    InputMulticast input(std::string(kGroup) + ";session_timeout=1000000", kSession, 1,
                         std::make_unique<CFakePort>(net), &FakeNow);
    ASSERT_EQ(input.Code(), 0u);
    EXPECT_FALSE(input.IsNone());
    EXPECT_EQ(input.WaitFd(), net->ready.fd());
    // WakeAt is an absolute time on the injected clock, not a delay.
    EXPECT_EQ(input.WakeAt(), FakeNow() + InputMulticast::kStatusIntervalNs);

    LLMsg f;
    net->Arrive(Packet(kSession, 1, Records(1, 2)));
    ASSERT_EQ(input.Poll(f), 0u);
    EXPECT_EQ(Tags(f), (std::vector<uint64_t>{1, 2}));
    const LLMsgHeader h = f.Header();
    EXPECT_EQ(h.sign, NS_ZvMQ::kLLMsgSignature);
    EXPECT_EQ(h.ver, 1u);
    EXPECT_EQ(h.flags, 0u);
    // Poll returns 0 with or without a frame; a system_type of 0 is what says that nothing came.
    ASSERT_EQ(input.Poll(f), 0u);
    EXPECT_EQ(f.system_type, 0u);  // taken: not delivered twice

    // 59999 ms is one short of the interval and the next 1 ms reaches it exactly, so the status is
    // due at 60000 ms, not after it.
    AdvanceMs(59999);
    ASSERT_EQ(input.Poll(f), 0u);
    EXPECT_EQ(f.system_type, 0u);
    AdvanceMs(1);
    ASSERT_EQ(input.Poll(f), 0u);
    EXPECT_EQ(StatusCode(f), 0u);
    // The second interval runs from the first status: again nothing at 59999 ms and a frame at
    // 60000.
    AdvanceMs(59999);
    ASSERT_EQ(input.Poll(f), 0u);
    EXPECT_EQ(f.system_type, 0u);
    AdvanceMs(1);
    ASSERT_EQ(input.Poll(f), 0u);
    EXPECT_EQ(StatusCode(f), 0u);
}

TEST(McastInput, ErrorsBecomeStatusFramesWithTheirCodes) {
    auto net = std::make_shared<FakeNet>();
    InputMulticast input(kGroup, kSession, 1, std::make_unique<CFakePort>(net), &FakeNow);
    LLMsg f;
    // The fake port throws this on each Receive until it is cleared, and checks it before its
    // queue. Poll itself still returns 0; the failure travels in the frame.
    net->fail_errno = EIO;  // the system's error
    ASSERT_EQ(input.Poll(f), 0u);
    EXPECT_EQ(StatusCode(f), zverr::COMMON_SYSCALL_FAILED);
    net->fail_errno = 0;
    // A record count of 0xFFFF closes the session. The one datagram is consumed by the first poll,
    // so the two later polls show that the input remembers the closing.
    net->Arrive(Packet(kSession, 0, 0xFFFF));
    // Capture starts only after the EIO poll, as the whole captured text is compared below.
    CaptureLog();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(input.Poll(f), 0u);
        EXPECT_EQ(StatusCode(f), zverr::REPL_SERVER_SHUTDOWN);
    }
    // Reported on every poll, logged once.
    const std::string log = GetCapturedLog();
    EXPECT_EQ(log,
              ";transport;error;  subqueue_mcast: session closed by server: "
              "REPL:SERVER_SHUTDOWN\n");

    // A group that cannot be joined leaves the input without a queue.
    InputMulticast refused("mcast://224.1.1.1:4000", kSession, 1, std::make_unique<CFakePort>(net),
                           &FakeNow);
    EXPECT_EQ(refused.Code(), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(refused.WaitFd(), -1);
    EXPECT_EQ(refused.Poll(f), 0u);
    // The frame still held the shutdown status from the loop, so a 0 here shows that Poll clears
    // it even without a queue.
    EXPECT_EQ(f.system_type, 0u);
}

// An inner device of the test's own: frames queued by hand, readable while
// some wait.
class CStubDevice final : public NS_ZvMQ::CMqIoDevice {
  public:
    NS_ZvMQ::DeviceKind Kind() const override { return NS_ZvMQ::DeviceKind::kLrpcq; }
    ZvErrCode Connect(const char*, uint32_t) override { return connect_result; }
    // Restores health only: `fail` and the queued types stay, so a test that wants reads to work
    // again must clear `fail` itself.
    ZvErrCode Disconnect() override {
        healthy = true;
        return 0;
    }
    bool IsHealthy() override { return healthy; }
    ZvErrCode Ioctl(const ZvMQIoctlRequest&) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode Write(const NS_ZvMQ::CFrameDesc&, uint32_t) override { return 0; }
    // Never blocks, whatever time-out it is given; waiting is left to the device, through the
    // descriptor of `ready`. A set `fail` comes before any queued frame.
    ZvErrCode Recv(LLMsg& frame, uint32_t) override {
        std::lock_guard<std::mutex> guard(mutex);
        if (fail != 0) {
            healthy = false;
            return fail;
        }
        if (types.empty()) {
            // Reset under the mutex that Queue holds for its Set; otherwise a frame queued between
            // the empty check and the reset would leave the event unset and a reader asleep.
            ready.Reset();
            return zverr::MQ_TIMEOUT;
        }
        unsigned char header[20];
        NS_ZvMQ::WriteLLMsgHeader({NS_ZvMQ::kLLMsgSignature, 1, 0, types.front(), 0}, header);
        types.pop_front();
        // The event is manual-reset, so with two frames queued it stays readable after the first
        // is taken and is reset with the second.
        if (types.empty()) ready.Reset();
        static const unsigned char kNoBody[1] = {0};
        frame.Fill(header, kNoBody);
        return 0;
    }
    void Queue(uint32_t type) {
        std::lock_guard<std::mutex> guard(mutex);
        types.push_back(type);
        ready.Set();
    }

    std::mutex mutex;
    std::deque<uint32_t> types;
    plat::Event ready{plat::Event::Mode::ManualReset};
    ZvErrCode connect_result = 0;
    ZvErrCode fail = 0;
    // Atomic because IsHealthy reads it without taking the mutex.
    std::atomic<bool> healthy{true};
};

class McastDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        auto stub = std::make_unique<CStubDevice>();
        // Taken before the move: the device owns the stub from then on, and this pointer is good
        // only while m_device lives.
        m_stub = stub.get();
        // Each join gets a fake network of its own; `m_options` are added
        // to the join's URL (a later option wins).
        m_device = std::make_unique<MulticastIoDevice>(
            1, NS_ZvMQ::DeviceKind::kLrpcqMulticast, std::move(stub),
            [](NS_ZvMQ::CMqIoDevice& inner, std::shared_ptr<NS_ZvMQ::Input>* input) {
                *input = std::make_shared<NS_ZvMQ::InputOfDevice>(
                    inner, static_cast<CStubDevice&>(inner).ready.fd());
                return ZvErrCode{0};
            },
            [this](const std::string& url, uint32_t session, uint64_t first) {
                // Joins may run on a test's second thread, so the factory and Net() share this
                // lock.
                std::lock_guard<std::mutex> guard(m_mutex);
                // Recorded before m_options is added, so m_urls shows the URL just as the device
                // passed it.
                m_urls.push_back(url);
                m_net = std::make_shared<FakeNet>();
                const std::string used = m_options.empty() ? url : url + m_options;
                return std::make_unique<InputMulticast>(used, session, first,
                                                        std::make_unique<CFakePort>(m_net));
            });
        ASSERT_EQ(m_device->Connect("APPNAME=a", 1000), 0u);
    }
    ZvErrCode Join(const char* url = kGroup, uint64_t first = 1) {
        ZvMQIoctlRequest r{ZV_MQ_IOCTL_JOIN_MULTICAST_GROUP, url, kSession, first};
        return m_device->Ioctl(r);
    }
    ZvErrCode Leave() {
        ZvMQIoctlRequest r{ZV_MQ_IOCTL_LEAVE_MULTICAST_GROUP, nullptr, 0, 0};
        return m_device->Ioctl(r);
    }
    std::shared_ptr<FakeNet> Net() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_net;
    }

    CStubDevice* m_stub = nullptr;
    std::unique_ptr<MulticastIoDevice> m_device;
    std::mutex m_mutex;
    std::vector<std::string> m_urls;
    // A leave does not clear it: until the factory runs again, Net() still returns the network of
    // the group that was left.
    std::shared_ptr<FakeNet> m_net;
    std::string m_options;
};

TEST_F(McastDevice, JoinAndLeaveAnswerAsTheirCasesSay) {
    EXPECT_TRUE(m_device->Slot(0)->IsNone());
    EXPECT_FALSE(m_device->Slot(1)->IsNone());  // the inner device, connected
    EXPECT_EQ(Leave(), 0u);                     // not joined
    EXPECT_EQ(Join("mcast://224.1.1.1:4000"), zverr::COMMON_WRONG_ARGUMENTS);
    // Sequence numbers start at 1, so 0 is refused as a first record.
    EXPECT_EQ(Join(kGroup, 0), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(Join(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    // 22 + 3 + 470 = 495 characters as passed, and 518 with the 23 characters of the
    // session_timeout option that the device appends.
    const std::string long_url = std::string(kGroup) + ";x=" + std::string(470, 'y');
    EXPECT_EQ(Join(long_url.c_str()), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_TRUE(m_device->Slot(0)->IsNone());

    ASSERT_EQ(Join(), 0u);
    EXPECT_EQ(m_urls.back(), std::string(kGroup) + ";session_timeout=300000");
    EXPECT_FALSE(m_device->Slot(0)->IsNone());
    EXPECT_EQ(Join(), zverr::COMMON_ALREADY_INITIALIZED);
    // The stub answers every Ioctl with this same code, so the check holds whether the device
    // refuses the request itself or hands it on.
    for (uint32_t code : {0u, 3u}) {
        ZvMQIoctlRequest r{code, nullptr, 0, 0};
        EXPECT_EQ(m_device->Ioctl(r), zverr::COMMON_NOT_SUPPORTED);
    }
    EXPECT_EQ(Leave(), 0u);
    EXPECT_TRUE(m_device->Slot(0)->IsNone());
    EXPECT_EQ(Join(), 0u);  // joined again after leaving

    // A disconnect empties the inner slot; the group stays joined.
    EXPECT_EQ(m_device->Disconnect(), 0u);
    EXPECT_TRUE(m_device->Slot(1)->IsNone());
    EXPECT_FALSE(m_device->Slot(0)->IsNone());
}

TEST_F(McastDevice, ReceivingTakesTheGroupFirstAndWaitsForEither) {
    LLMsg f;
    EXPECT_EQ(m_device->Recv(f, 0), zverr::MQ_TIMEOUT);
    EXPECT_EQ(m_device->Recv(f, 20), zverr::MQ_TIMEOUT);
    ASSERT_EQ(Join(), 0u);
    // Queued before the datagram arrives, yet read after it: the group wins by priority, not by
    // order of arrival.
    m_stub->Queue(0x12005);
    Net()->Arrive(Packet(kSession, 1, Records(1, 1)));
    ASSERT_EQ(m_device->Recv(f, 0), 0u);
    EXPECT_EQ(Tags(f), (std::vector<uint64_t>{1}));
    ASSERT_EQ(m_device->Recv(f, 0), 0u);
    EXPECT_EQ(f.system_type, 0x12005u);

    // Frames that arrive while a reader waits end its wait.
    std::thread later([&] {
        Net()->Arrive(Packet(kSession, 2, Records(2, 1)));
        m_stub->Queue(0x12006);
    });
    ASSERT_EQ(m_device->Recv(f, 10000), 0u);
    const uint32_t first = f.system_type;
    ASSERT_EQ(m_device->Recv(f, 10000), 0u);
    later.join();
    // The reader may look at the group just before the datagram arrives and then find the inner
    // frame, so either can come first; the sum accepts both orders.
    EXPECT_EQ(first + f.system_type, NS_ZvMQ::kSysMulticastData + 0x12006);
}

TEST_F(McastDevice, AWaitEndsForAJoinAndForTheGroupsOwnTimer) {
    // The reader waits before there is a group; the join wakes it, and the
    // group's session time-out (30 ms here) ends the wait with a status.
    m_options = ";session_timeout=30";
    LLMsg f;
    ZvErrCode rc = 1;
    // The fixture's factory passes no fake clock, so the 30 ms pass in real time, far inside the
    // 10 s limit. The test also holds if the join happens before this thread starts to read.
    std::thread reader([&] { rc = m_device->Recv(f, 10000); });
    ASSERT_EQ(Join(), 0u);
    reader.join();
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(StatusCode(f), zverr::REPL_CHANNEL_DISCONNECT_ON_TIMEOUT);
}

TEST_F(McastDevice, JoinsAndLeavesOnAnotherThreadNeverMeetTheReader) {
    m_options = ";subcache_entries=16";
    std::atomic<bool> done{false};
    std::thread churn([&] {
        // Each round has a new input and network whose records start again at 1, so any frame the
        // reader gets must carry tag 1 alone.
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(Join(), 0u);
            Net()->Arrive(Packet(kSession, 1, Records(1, 1)));
            EXPECT_EQ(Leave(), 0u);
        }
        done = true;
    });
    size_t frames = 0;
    while (!done) {
        LLMsg f;
        // The short wait lets the loop look at `done` again even when no frame comes.
        const ZvErrCode rc = m_device->Recv(f, 1);
        ASSERT_TRUE(rc == 0 || rc == zverr::MQ_TIMEOUT) << rc;
        if (rc == 0) {
            EXPECT_EQ(Tags(f), (std::vector<uint64_t>{1}));
            ++frames;
        }
    }
    churn.join();
    EXPECT_TRUE(m_device->IsHealthy());
    // Recorded, not checked: a leave may follow the datagram before the reader sees it, so any
    // number of frames, even none, is valid.
    RecordProperty("frames", static_cast<int>(frames));
}

TEST_F(McastDevice, AFailedInnerReadBreaksTheDeviceUntilDisconnected) {
    ASSERT_EQ(Join(), 0u);
    m_stub->fail = zverr::MQ_SOCK_CLOSED;
    LLMsg f;
    EXPECT_EQ(m_device->Recv(f, 0), zverr::MQ_SOCK_CLOSED);
    EXPECT_FALSE(m_device->IsHealthy());
    // The stub would still answer MQ_SOCK_CLOSED, so the different code shows that the broken
    // device refuses without reading it again.
    EXPECT_EQ(m_device->Recv(f, 0), zverr::MQ_INVALID_CONNECTION);
    m_stub->fail = 0;
    EXPECT_EQ(m_device->Disconnect(), 0u);
    EXPECT_TRUE(m_device->IsHealthy());

    // A connect whose wait handle cannot be had fails and disconnects.
    MulticastIoDevice broken(2, NS_ZvMQ::DeviceKind::kLrpcqMulticast,
                             std::make_unique<CStubDevice>(),
                             [](NS_ZvMQ::CMqIoDevice&, std::shared_ptr<NS_ZvMQ::Input>*) {
                                 return ZvErrCode{zverr::LRPCQ_CLOSED};
                             });
    // The stub's own Connect succeeds, so this code can only come from the callback that should
    // supply the input.
    EXPECT_EQ(broken.Connect("APPNAME=a", 1000), zverr::LRPCQ_CLOSED);
    EXPECT_TRUE(broken.Slot(1)->IsNone());
}

}  // namespace
}  // namespace zvtest
