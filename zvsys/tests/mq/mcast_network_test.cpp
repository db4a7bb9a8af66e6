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
#include "mq/mcast_device.h"
#include "mq/tcp_device.h"
#include "plat/clock.h"
#include "private_network.h"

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

class McastNetwork : public MqEngine {
  protected:
    void SetUp() override {
        if (!g_network_error.empty() && !zvmcast::GroupRoutedThroughLoopback(kGroup))
            GTEST_SKIP() << "no loopback network for multicast: " << g_network_error;
        MqEngine::SetUp();
        m_sender = std::make_unique<zvmcast::CMcastTestSender>(kGroup, GroupPort(), kSession);
        ASSERT_EQ(m_sender->Error(), "");

        // An engine over TCP to the test peer with a multicast input beside it.
        auto device = std::make_unique<NS_ZvMQ::MulticastIoDevice>(
            1, NS_ZvMQ::DeviceKind::kLrpcqMulticast, std::make_unique<NS_ZvMQ::TCPIoDevice>(1),
            [](NS_ZvMQ::CMqIoDevice& inner, int* fd) {
                *fd = static_cast<NS_ZvMQ::TCPIoDevice&>(inner).Socket();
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
            const ZvErrCode rc = m_conn->GetMsg(&msg, 100);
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
    std::vector<zvmcast::Bytes> records;
    for (uint64_t seq = 1; seq <= kRecords; ++seq)
        records.push_back(zvmcast::Record(seq, static_cast<size_t>(seq * 37 % 200)));
    m_sender->SetStream(1, records, 12);
    m_sender->ServeRequests(3);  // the first three answers are lost too
    ASSERT_EQ(Join(GroupUrl()), 0u);

    // The server sends the stream, then a heartbeat every 20 ms, so that a
    // gap at the tail is seen.
    std::set<uint64_t> dropped;
    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stop = false;
    std::thread server([&] {
        dropped = m_sender->SendStream({10, 10, 10, 42});
        std::unique_lock<std::mutex> lock(stop_mutex);
        while (!stop_cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return stop; }))
            m_sender->Heartbeat(kRecords + 1);
    });
    const bool all = ReadTags(kRecords);
    {
        std::lock_guard<std::mutex> guard(stop_mutex);
        stop = true;
    }
    stop_cv.notify_one();
    server.join();
    ASSERT_TRUE(all) << Tags().size() << " records";

    std::vector<uint64_t> expected(kRecords);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(Tags(), expected);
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

    // A heartbeat ahead asks for what is missing.
    const size_t before = m_sender->Requests().size();
    ASSERT_TRUE(m_sender->Heartbeat(9));
    ASSERT_TRUE(ReadUntil([&] { return m_sender->Requests().size() > before; }));
    EXPECT_EQ(m_sender->Requests()[before], (zvmcast::Request{kSession, 4, 5}));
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

}  // namespace
}  // namespace zvtest

int main(int argc, char** argv) {
    // Before gtest or anything else starts a thread.
    zvtest::g_network_error = zvmcast::EnterPrivateMulticastNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
