// The multicast input over real UDP, through a connection engine: a test
// sender on loopback streams records with drops, duplicates and reordering
// and answers retransmit requests; the engine's GetMsg hands the records to
// the low-level handlers once each and in order.
//
// The program moves into a network namespace of its own before anything
// else (main below), so the groups it joins live on its private loopback;
// where that is not allowed it runs only when the machine itself routes the
// group through loopback, and skips otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <numeric>
#include <set>
#include <thread>

#include "engine_fixture.h"
#include "mcast_test_sender.h"
#include "mq/transport/mcast/mcast_device.h"
#include "mq/transport/tcp/tcp_device.h"
#include "plat/clock.h"
#include "private_network.h"
#include "zvtest/deadline.h"

namespace zvtest {
namespace {

std::string g_network_error;  // why there is no private network

const char kGroup[] = "239.192.77.1";
constexpr uint32_t kSession = 0x5E55;

uint16_t GroupPort() {
    return static_cast<uint16_t>(41000 + ::getpid() % 20000);
}

std::string GroupUrl() {
    return std::string("mcast://") + kGroup + ":" + std::to_string(GroupPort());
}

// What the handlers of 0x12002 and 0x12003 saw.
struct Seen {
    std::mutex mutex;
    std::vector<uint64_t> tags;
    std::vector<uint32_t> statuses;
    bool garbled = false;

    static ZvErrCode Data(ZvMQConnHandle, const void* body, uint32_t size, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard<std::mutex> guard(s->mutex);
        if (!zvmcast::RecordTags(static_cast<const uint8_t*>(body), size, &s->tags))
            s->garbled = true;
        return 0;
    }
    static ZvErrCode Status(ZvMQConnHandle, const void* body, uint32_t size, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard<std::mutex> guard(s->mutex);
        s->statuses.push_back(size == 4 ? NS_ZvMQ::LoadLe32(body) : 0xFFFFFFFF);
        return 0;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(mutex);
        return tags.size();
    }
};

// The server's side of a stream: sends it once with faults, then a
// heartbeat every 20 ms (so that a gap at the tail is seen) until it ends.
class CStreamServer {
  public:
    CStreamServer(zvmcast::CMcastTestSender& sender, const zvmcast::Faults& faults, uint64_t next)
        : m_thread([this, &sender, faults, next] {
              std::set<uint64_t> dropped = sender.SendStream(faults);
              std::unique_lock<std::mutex> lock(m_mutex);
              m_dropped = std::move(dropped);
              while (
                  !m_stop_cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_stop; }))
                  sender.Heartbeat(next);
          }) {}
    ~CStreamServer() { Stop(); }
    // Ends the heartbeats; the records the stream dropped.
    std::set<uint64_t> Stop() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stop = true;
        }
        m_stop_cv.notify_one();
        if (m_thread.joinable()) m_thread.join();
        return m_dropped;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_stop_cv;
    bool m_stop = false;
    std::set<uint64_t> m_dropped;
    std::thread m_thread;
};

std::vector<zvmcast::Bytes> StreamRecords(uint64_t count) {
    std::vector<zvmcast::Bytes> records;
    for (uint64_t seq = 1; seq <= count; ++seq)
        records.push_back(zvmcast::Record(seq, static_cast<size_t>(seq * 37 % 200)));
    return records;
}

std::vector<uint64_t> Numbers(uint64_t count) {
    std::vector<uint64_t> out(count);
    std::iota(out.begin(), out.end(), 1);
    return out;
}

bool NetworkMissing() {
    return !g_network_error.empty() && !zvmcast::GroupRoutedThroughLoopback(kGroup);
}

class McastNetwork : public MqEngine {
  protected:
    void SetUp() override {
        if (NetworkMissing())
            GTEST_SKIP() << "no loopback network for multicast: " << g_network_error;
        MqEngine::SetUp();
        m_sender = std::make_unique<zvmcast::CMcastTestSender>(kGroup, GroupPort(), kSession);
        ASSERT_EQ(m_sender->Error(), "");

        // An engine over TCP to the test peer with a multicast input beside it.
        auto device = std::make_unique<NS_ZvMQ::MulticastIoDevice>(
            1, NS_ZvMQ::DeviceKind::kLrpcqMulticast, std::make_unique<NS_ZvMQ::TCPIoDevice>(1),
            [](NS_ZvMQ::CMqIoDevice& inner, std::shared_ptr<NS_ZvMQ::Input>* input) {
                *input = std::make_shared<NS_ZvMQ::InputOfDevice>(
                    inner, static_cast<NS_ZvMQ::TCPIoDevice&>(inner).Socket());
                return ZvErrCode{0};
            });
        m_conn = CZvRcPtr<IMQConnection>(
            new NS_ZvMQ::MqConn(1, NS_ZvMQ::DeviceKind::kLrpcqMulticast, std::move(device)));
        int fatal = 0;
        ASSERT_EQ(m_conn->Connect(m_peer.ConnectString().c_str(), 2000, &fatal), 0u);
        const ZvLLMsgHandlerRecord data{&Seen::Data, &m_seen};
        const ZvLLMsgHandlerRecord status{&Seen::Status, &m_seen};
        ASSERT_EQ(m_conn->RegisterLLMsgHandler(NS_ZvMQ::kSysMulticastData, &data), 0u);
        ASSERT_EQ(m_conn->RegisterLLMsgHandler(NS_ZvMQ::kSysMulticastStatus, &status), 0u);
    }
    void TearDown() override {
        if (m_conn) m_conn->Disconnect();
        m_conn = {};
        m_sender.reset();
        if (!IsSkipped()) MqEngine::TearDown();
    }

    ZvErrCode Join(const std::string& url, uint64_t first = 1) {
        ZvMQIoctlRequest r{ZV_MQ_IOCTL_JOIN_MULTICAST_GROUP, url.c_str(), kSession, first};
        return m_conn->Ioctl(&r);
    }
    ZvErrCode Leave() {
        ZvMQIoctlRequest r{ZV_MQ_IOCTL_LEAVE_MULTICAST_GROUP, nullptr, 0, 0};
        return m_conn->Ioctl(&r);
    }
    // Reads until `done` holds or 20 s pass.
    bool ReadUntil(const std::function<bool()>& done) {
        const uint64_t until = plat::MonotonicNs() + 20'000'000'000;
        while (!done()) {
            if (plat::MonotonicNs() > until) return false;
            ZvMsg* msg = nullptr;
            const ZvErrCode rc = m_conn->GetMsg(&msg, 20);
            if (msg) ZvMsgFreeMessage(msg);
            if (rc != 0 && rc != zverr::MQ_TIMEOUT) {
                ADD_FAILURE() << "GetMsg " << rc;
                return false;
            }
        }
        return true;
    }
    bool ReadTags(size_t count) {
        return ReadUntil([&] { return m_seen.Count() >= count; });
    }
    bool ReadStatus() {
        return ReadUntil([&] {
            std::lock_guard<std::mutex> guard(m_seen.mutex);
            return !m_seen.statuses.empty();
        });
    }
    std::vector<uint64_t> Tags() {
        std::lock_guard<std::mutex> guard(m_seen.mutex);
        return m_seen.tags;
    }

    zvpeer::CMqTestPeer m_peer;
    std::unique_ptr<zvmcast::CMcastTestSender> m_sender;
    CZvRcPtr<IMQConnection> m_conn;
    Seen m_seen;
};

TEST_F(McastNetwork, AStreamWithFaultsIsDeliveredOnceAndInOrder) {
    constexpr uint64_t kRecords = 3000;
    m_sender->SetStream(1, StreamRecords(kRecords), 12);
    m_sender->ServeRequests(3);  // the first three answers are lost too
    ASSERT_EQ(Join(GroupUrl()), 0u);

    CStreamServer server(*m_sender, {10, 10, 10, 42}, kRecords + 1);
    const bool all = ReadTags(kRecords);
    const std::set<uint64_t> dropped = server.Stop();
    ASSERT_TRUE(all) << Tags().size() << " records";

    EXPECT_EQ(Tags(), Numbers(kRecords));
    EXPECT_FALSE(m_seen.garbled);
    EXPECT_TRUE(m_seen.statuses.empty());
    ASSERT_FALSE(dropped.empty());

    // Every request asks for records of this session that were sent before
    // (never past the heartbeat), no more than 30000, and every dropped
    // record was asked for; those whose first answer was lost were asked
    // for again.
    const std::vector<zvmcast::Request> requests = m_sender->Requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) {
        EXPECT_EQ(r.session, kSession);
        EXPECT_GE(r.first, 1u);
        EXPECT_GE(r.count, 1u);
        EXPECT_LE(r.first + r.count, kRecords + 1);
    }
    size_t asked_again = 0;
    for (uint64_t seq : dropped) {
        const auto asked = std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
            return r.first <= seq && seq < r.first + r.count;
        });
        EXPECT_GE(asked, 1) << "record " << seq << " was never asked for";
        if (asked > 1) ++asked_again;
    }
    EXPECT_GE(asked_again, 1u);
    EXPECT_EQ(Leave(), 0u);
}

TEST_F(McastNetwork, AGapIsAskedForAndOnlyTheServerIsHeard) {
    ASSERT_EQ(Join(GroupUrl()), 0u);
    ASSERT_TRUE(m_sender->SendRecords(1, {zvmcast::Record(1, 10)}));
    ASSERT_TRUE(ReadTags(1));
    ASSERT_TRUE(m_sender->SendRecords(3, {zvmcast::Record(3, 10)}));
    ReadUntil([&] { return !m_sender->Requests().empty(); });

    // Another sender on the group is not the server: its record 2 is not
    // taken.
    zvmcast::CMcastTestSender other(kGroup, GroupPort(), kSession);
    ASSERT_TRUE(other.SendRecords(2, {zvmcast::Record(999, 10)}));
    ASSERT_TRUE(m_sender->SendRecords(2, {zvmcast::Record(2, 10)}));
    ASSERT_TRUE(ReadTags(3));
    EXPECT_EQ(Tags(), (std::vector<uint64_t>{1, 2, 3}));
    // The request, repeated while the gap stayed open, is for 2 alone.
    for (const auto& r : m_sender->Requests()) EXPECT_EQ(r, (zvmcast::Request{kSession, 2, 1}));
    EXPECT_TRUE(other.Requests().empty());

    // A heartbeat ahead asks for what is missing. A repeat of the request for
    // 2 sent before 2 arrived may still come in first on a loaded machine.
    const size_t before = m_sender->Requests().size();
    const zvmcast::Request missing{kSession, 4, 5};
    ASSERT_TRUE(m_sender->Heartbeat(9));
    ASSERT_TRUE(ReadUntil([&] {
        const auto requests = m_sender->Requests();
        return std::find(requests.begin() + before, requests.end(), missing) != requests.end();
    }));
    const auto requests = m_sender->Requests();
    for (size_t i = before; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i] == missing || requests[i] == (zvmcast::Request{kSession, 2, 1}))
            << i;
}

TEST_F(McastNetwork, SessionEndsAndTooLargeGapsReachTheStatusHandler) {
    const struct {
        const char* name;
        std::function<bool(zvmcast::CMcastTestSender&)> send;
        uint32_t code;
    } cases[] = {
        {"gap of 30001", [](auto& s) { return s.SendRecords(30002, {zvmcast::Record(1, 1)}); },
         zverr::COMMON_OVERFLOW},
        {"refused", [](auto& s) { return s.Refuse(1); }, zverr::COMMON_OVERFLOW},
        {"closed", [](auto& s) { return s.Close(); }, zverr::REPL_SERVER_SHUTDOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Join(GroupUrl()), 0u);
        ASSERT_TRUE(c.send(*m_sender));
        ASSERT_TRUE(ReadStatus());
        {
            std::lock_guard<std::mutex> guard(m_seen.mutex);
            EXPECT_EQ(m_seen.statuses.front(), c.code);
            m_seen.statuses.clear();
        }
        EXPECT_TRUE(m_sender->Requests().empty());
        EXPECT_EQ(Leave(), 0u);
    }
}

TEST_F(McastNetwork, GroupsAreCheckedWhenJoined) {
    const std::string port = ":" + std::to_string(GroupPort());
    EXPECT_EQ(Join("mcast://224.1.1.1" + port), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(Join("mcast://10.1.1.1" + port), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(Join("udp://239.1.1.1" + port), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(Join(GroupUrl(), 0), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(Leave(), 0u);
    ASSERT_EQ(Join(GroupUrl()), 0u);
    EXPECT_EQ(Join(GroupUrl()), zverr::COMMON_ALREADY_INITIALIZED);
    EXPECT_EQ(Leave(), 0u);
    EXPECT_EQ(Leave(), 0u);
    // The device's own frames still come while no group is joined.
    ASSERT_TRUE(m_peer.Send(zvpeer::MakeFrame(0x12005, {})));
    static bool handled = false;
    const ZvLLMsgHandlerRecord h{[](ZvMQConnHandle, const void*, uint32_t, void*) {
                                     handled = true;
                                     return ZvErrCode{0};
                                 },
                                 nullptr};
    ASSERT_EQ(m_conn->RegisterLLMsgHandler(0x12005, &h), 0u);
    EXPECT_TRUE(ReadUntil([] { return handled; }));
}

// The device the connect strings choose for a local queue: the router's
// frames and a group's records through the same GetMsg.
class McastOverLocalQueue : public MqEngine {
  protected:
    void SetUp() override {
        if (NetworkMissing())
            GTEST_SKIP() << "no loopback network for multicast: " << g_network_error;
        MqEngine::SetUp();
    }
    void TearDown() override {
        if (!IsSkipped()) MqEngine::TearDown();
    }
};

TEST_F(McastOverLocalQueue, RecordsAndTheRoutersFramesComeThroughOneGetMsg) {
    zvpeer::PeerOptions options;
    options.lrpcq = true;
    zvpeer::CMqTestPeer peer(options);
    ASSERT_TRUE(peer.ServesLrpcq());
    std::string s = peer.LrpcqConnectString();
    s.erase(s.find(";MULTICAST=0"), 12);
    const ZvMQConnHandle h = Create();
    ASSERT_EQ(ZvMQConnectEx(h, s.c_str(), zvtest::kWaitScaled, nullptr), 0u) << s;
    EXPECT_EQ(Engine(h)->Kind(), NS_ZvMQ::DeviceKind::kLrpcqMulticast);

    Seen seen;
    static std::atomic<int> router_frames{0};
    ASSERT_EQ(ZvMQRegisterLLMsgHandler(h, NS_ZvMQ::kSysMulticastData, &Seen::Data, &seen), 0u);
    ASSERT_EQ(ZvMQRegisterLLMsgHandler(h, NS_ZvMQ::kSysMulticastStatus, &Seen::Status, &seen), 0u);
    ASSERT_EQ(ZvMQRegisterLLMsgHandler(
                  h, 0x12005,
                  [](ZvMQConnHandle, const void*, uint32_t, void*) {
                      ++router_frames;
                      return ZvErrCode{0};
                  },
                  nullptr),
              0u);

    constexpr uint64_t kRecords = 500;
    zvmcast::CMcastTestSender sender(kGroup, GroupPort(), kSession);
    ASSERT_EQ(sender.Error(), "");
    sender.SetStream(1, StreamRecords(kRecords), 8);
    sender.ServeRequests(2);
    const std::string url = GroupUrl();
    ZvMQIoctlRequest join{ZV_MQ_IOCTL_JOIN_MULTICAST_GROUP, url.c_str(), kSession, 1};
    ASSERT_EQ(ZvMQIoctl(h, &join), 0u);
    EXPECT_EQ(ZvMQIoctl(h, &join), zverr::COMMON_ALREADY_INITIALIZED);

    CStreamServer server(sender, {10, 10, 10, 7}, kRecords + 1);
    ASSERT_TRUE(peer.Send(zvpeer::MakeFrame(0x12005, {})));
    // A request and its reply on the local queue while the records come.
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQSendMsg(h, NewMsg(), reply.Put(), 2000), 0u);
    EXPECT_EQ(BodyText(reply), "hello");
    const uint64_t until = plat::MonotonicNs() + 20'000'000'000;
    while ((seen.Count() < kRecords || router_frames == 0) && plat::MonotonicNs() < until) {
        CZvMsgPtr msg;
        const ZvErrCode rc = ZvMQGetMsg(h, msg.Put(), 100);
        ASSERT_TRUE(rc == 0 || rc == zverr::MQ_TIMEOUT) << rc;
    }
    server.Stop();
    EXPECT_EQ(seen.tags, Numbers(kRecords));
    EXPECT_EQ(router_frames, 1);
    EXPECT_TRUE(seen.statuses.empty());
    EXPECT_FALSE(sender.Requests().empty());

    ZvMQIoctlRequest leave{ZV_MQ_IOCTL_LEAVE_MULTICAST_GROUP, nullptr, 0, 0};
    EXPECT_EQ(ZvMQIoctl(h, &leave), 0u);
    EXPECT_EQ(ZvMQIoctl(h, &leave), 0u);
    uint32_t status = 0;
    EXPECT_EQ(ZvMQGetStatus(h, &status), 0u);
    EXPECT_EQ(status, 0x40002u);
}

}  // namespace
}  // namespace zvtest

int main(int argc, char** argv) {
    // Before gtest or anything else starts a thread.
    zvtest::g_network_error = zvmcast::EnterPrivateMulticastNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
