// The connection engine over a local queue against the test peer: connect,
// log-in, requests and replies, pings answered inside GetMsg and SendMsg,
// eight threads on one connection, a disconnect that ends a waiting GetMsg,
// and a router process that dies.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "lrpcq/lrpcq_test_util.h"
#include "zvtest/deadline.h"

extern char** environ;

namespace zvtest {
namespace {

using zvpeer::CMqTestPeer;
using zvpeer::MessageFrame;
using zvpeer::PeerOptions;

PeerOptions LrpcqPeer() {
    PeerOptions options;
    options.lrpcq = true;
    return options;
}

class MqLrpcqEngine : public MqEngine {
  protected:
    // Uses EXPECT because ASSERT cannot return from a function with a result; after a failed
    // connect the test goes on with an unconnected handle.
    ZvMQConnHandle LrpcqConnected(CMqTestPeer& peer, const std::string& extra = "") {
        EXPECT_TRUE(peer.ServesLrpcq());
        const ZvMQConnHandle h = Create();
        const std::string s = peer.LrpcqConnectString() + (extra.empty() ? "" : ";" + extra);
        EXPECT_EQ(ZvMQConnectEx(h, s.c_str(), zvtest::kWaitScaled, nullptr), 0u) << s;
        return h;
    }
};

// The send id and the sender's address are what the tests look for in the answer, as its
// Zv_ReplyId and Zv_To.
CZvMsgPtr Ping() {
    CZvMsgPtr ping;
    ZvMsgCreateMessage(ping.Put());
    ZvMsgSetCategory(ping, "Zv_System");
    ZvMsgSetType(ping, 2);
    ZvMsgSetSendId(ping, 0xABC);
    ZvMsgSetAddrFrom(ping, "router.pinger");
    ZvMsgSetAddrTo(ping, "node1.app");
    ZvMsgSetBodyStr(ping, "are you there");
    return ping;
}

TEST_F(MqLrpcqEngine, LogsInSendsAndAnswersPings) {
    CMqTestPeer peer(LrpcqPeer());
    const ZvMQConnHandle h = LrpcqConnected(peer, "PASSWORD=pw");
    Bytes hello;
    ASSERT_TRUE(peer.WaitHello(1000, &hello));
    // The length is explicit because the text holds zero bytes: 6 for "Local" and its zero, 23 for
    // the parameters, 1 for the last zero. Without it the string would end after "Local".
    const std::string greeting("Local\0APPNAME=app;PASSWORD=pw\0", 30);
    EXPECT_EQ(hello, Bytes(greeting.begin(), greeting.end()));
    EXPECT_EQ(Engine(h)->Kind(), NS_ZvMQ::DeviceKind::kLrpcq);
    uint32_t status = 0;
    EXPECT_EQ(ZvMQGetStatus(h, &status), 0u);
    EXPECT_EQ(status, 0x40002u);

    uint32_t login_id = 0;
    EXPECT_EQ(ZvMQLogin(h, "user=u", &login_id), 0u);
    EXPECT_EQ(login_id, 42u);

    CZvMsgPtr request = NewMsg();
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQSendMsg(h, request, reply.Put(), 2000), 0u);
    EXPECT_EQ(U64(reply, "Zv_ReplyId"), U64(request, "Zv_SendId"));
    EXPECT_EQ(BodyText(reply), "hello");
    CZvMsgPtr silent = NewMsg("node1.peer", "x", "silent");
    // A reply that does not come in time is no failure of the call: it returns 0 and the time-out
    // code sits in the message it hands back.
    ASSERT_EQ(ZvMQSendMsg(h, silent, reply.Put(), 50), 0u);
    EXPECT_EQ(FailedCode(reply), zverr::MQ_TIMEOUT);

    // A ping inside GetMsg: answered there, never handed out.
    ASSERT_TRUE(peer.Send(MessageFrame(0x4008, Ping())));
    CZvMsgPtr got;
    // The time-out is the proof that the ping was not handed to the program.
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 100), zverr::MQ_TIMEOUT);
    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(0x4014, 0, 1000, &frame));
    CZvMsgPtr answer = MessageOf(frame);
    EXPECT_EQ(Text(answer, "Zv_To"), "router.pinger");
    EXPECT_EQ(U64(answer, "Zv_ReplyId"), 0xABCu);
    // And inside SendMsg, by the thread that leads.
    const size_t before = peer.ReceivedCount();
    // The count taken just before makes the wait below look past the answer to the first ping,
    // which would otherwise satisfy it.
    CZvMsgPtr q = NewMsg("node1.peer", "y", "ping");
    ASSERT_EQ(ZvMQSendMsg(h, q, reply.Put(), 2000), 0u);
    EXPECT_EQ(BodyText(reply), "y");
    EXPECT_TRUE(peer.WaitFrame(0x4014, before, 1000, nullptr));

    // Messages for the program reach GetMsg.
    CZvMsgPtr incoming = NewMsg("node1.app", "for you");
    ASSERT_TRUE(peer.Send(MessageFrame(0x4004, incoming)));
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    ASSERT_NE(got.Get(), nullptr);
    EXPECT_EQ(BodyText(got), "for you");
    EXPECT_EQ(ZvMQLogout(h), 0u);
}

TEST_F(MqLrpcqEngine, RefusalsAndAMissingRouter) {
    PeerOptions refusing = LrpcqPeer();
    refusing.hello_answer = 0x7004;
    CMqTestPeer no(refusing);
    // Starts at a value that is neither 0 nor 1, so the check after the refusal shows that the
    // call wrote it. A router's refusal gives 0, a malformed port name 1.
    int fatal = -1;
    EXPECT_EQ(ZvMQConnectEx(Create(), no.LrpcqConnectString().c_str(), 1000, &fatal), 0x7004u);
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(ZvMQConnectEx(Create(), "APPNAME=a;LRPCQ_PORT=nobody_here;MULTICAST=0", 500, &fatal),
              zverr::LRPCQ_NO_SERVER);
    EXPECT_EQ(ZvMQConnectEx(Create(), "APPNAME=a;LRPCQ_PORT=a/b;MULTICAST=0", 500, &fatal),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(fatal, 1);
}

TEST_F(MqLrpcqEngine, DisconnectEndsAWaitingGetMsg) {
    CMqTestPeer peer(LrpcqPeer());
    const ZvMQConnHandle h = LrpcqConnected(peer);
    auto waiting = std::async(std::launch::async, [&] {
        CZvMsgPtr got;
        return ZvMQGetMsg(h, got.Put(), 60000);
    });
    // Still waiting after 50 ms shows that GetMsg did not return by itself before the disconnect.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(ZvMQDisconnect(h), 0u);
    // Long before its time-out, and not as one.
    EXPECT_NE(waiting.get(), zverr::MQ_TIMEOUT);
}

TEST_F(MqLrpcqEngine, PeerDropGivesAnError) {
    CMqTestPeer peer(LrpcqPeer());
    const ZvMQConnHandle h = LrpcqConnected(peer);
    peer.DropClient();
    CZvMsgPtr got;
    // The first call to meet the closed queue reports the closing itself; the post after it finds
    // the connection already broken and gets the general code.
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvMQPostMsg(h, NewMsg()), zverr::MQ_INVALID_CONNECTION);
    uint32_t status = 0;
    ZvMQGetStatus(h, &status);
    // The connected status 0x40002 of the log-in test with bit 4 added.
    EXPECT_EQ(status, 0x40006u);
}

// The test peer as a router process of its own (tools/mq_test_peer).
class PeerProcess {
  public:
    // The child gets one pipe as stdin and one as stdout. O_CLOEXEC keeps the other pipe ends out
    // of it, while the copies made by dup2 stay open. Any failure here leaves the port empty,
    // which the tests assert against before connecting.
    explicit PeerProcess(bool stall = false) {
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Without stall the third entry is null and ends the list early, so the program sees just
        // one option.
        char* argv[] = {const_cast<char*>(ZVMQ_TEST_PEER_PROGRAM), const_cast<char*>("--lrpcq"),
                        stall ? const_cast<char*>("--stall") : nullptr, nullptr};
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // Held until the destructor, so the child sees no end of input on its stdin while this
        // object lives.
        m_stdin = in[1];
        // The first line is the port.
        std::string line;
        // Reads byte by byte up to the newline. The parent has closed its own copy of the write
        // end, so a child that exits without printing ends the loop instead of blocking it.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        m_port = line;
    }
    ~PeerProcess() {
        Kill();
        if (m_stdin >= 0) ::close(m_stdin);
    }
    const std::string& Port() const { return m_port; }
    // Returns once the process is gone and reaped. Resetting the pid makes a second call, such as
    // the destructor's, do nothing; otherwise it could signal an unrelated process that was given
    // the same number.
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

  private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_port;
};

TEST_F(MqLrpcqEngine, RouterThatDiesGivesAnErrorNotAHang) {
    PeerProcess router;
    ASSERT_FALSE(router.Port().empty());
    const ZvMQConnHandle h = Create();
    const std::string s = "APPNAME=app;MULTICAST=0;LRPCQ_PORT=" + router.Port();
    ASSERT_EQ(ZvMQConnectEx(h, s.c_str(), zvtest::kWaitScaled, nullptr), 0u);
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQSendMsg(h, NewMsg(), reply.Put(), 5000), 0u);
    EXPECT_EQ(BodyText(reply), "hello");

    // A request waits for a reply that never comes; the router dies.
    auto waiting = std::async(std::launch::async, [&] {
        CZvMsgPtr r;
        // The failure may come as the call's result or inside the reply message; the lambda folds
        // both into one code. The 60-second time-out is far beyond the test's waits, so it cannot
        // be what ends the call.
        const ZvErrCode rc = ZvMQSendMsg(h, NewMsg("node1.peer", "x", "silent"), r.Put(), 60000);
        return rc != 0 ? int64_t{rc} : FailedCode(r);
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    router.Kill();
    EXPECT_EQ(waiting.get(), zverr::LRPCQ_CLOSED);
    CZvMsgPtr got;
    // The waiting request has already taken the closing error, so later calls see an invalid
    // connection.
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), zverr::MQ_INVALID_CONNECTION);
    uint32_t status = 0;
    ZvMQGetStatus(h, &status);
    EXPECT_EQ(status & 4, 4u);
}

TEST_F(MqLrpcqEngine, RouterThatDiesEndsAWriteThatWaitsForRoom) {
    PeerProcess router(/*stall=*/true);
    ASSERT_FALSE(router.Port().empty());
    const ZvMQConnHandle h = Create();
    // The small ring makes the posts block early: with bodies of 1000 bytes, no more than three
    // frames fit in 4096 bytes, well short of the ten attempted.
    const std::string s =
        "APPNAME=app;MULTICAST=0;BUFSZ=4096;LOCALTIMEOUT=60000;LRPCQ_PORT=" + router.Port();
    ASSERT_EQ(ZvMQConnectEx(h, s.c_str(), zvtest::kWaitScaled, nullptr), 0u);
    // The router reads nothing: a few posts fill the ring, the next waits.
    std::atomic<int> posted{0};
    // Stops at the first error and returns it. The counter is atomic because the test thread reads
    // it while this one is still posting.
    auto posting = std::async(std::launch::async, [&] {
        const std::string body(1000, 'b');
        for (int i = 0; i < 10; ++i) {
            if (const ZvErrCode rc = ZvMQPostMsg(h, NewMsg("node1.peer", body.c_str()))) return rc;
            posted.fetch_add(1);
        }
        // Spelled as ZvErrCode so that both returns of the lambda deduce the same type.
        return ZvErrCode{0};
    });
    // A few posts fit (however slowly a busy machine runs them); then the
    // poster waits for room that never comes.
    zvtest::WaitUntil([&] { return posted.load() >= 2; });
    EXPECT_GE(posted.load(), 2);
    // If all ten posts had fitted, the future would be ready and this would fail, so the kill
    // below is known to hit a poster that is still at work.
    EXPECT_EQ(posting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    router.Kill();
    // The blocked post must end with the closing error, not with success or a time-out.
    EXPECT_EQ(posting.get(), zverr::LRPCQ_CLOSED);
}

TEST_F(MqLrpcqEngine, EightThreadsOnOneLocalQueue) {
    CMqTestPeer peer(LrpcqPeer());
    // The peer is declared first and so outlives the shared test body, which runs on the connected
    // handle.
    EightThreadsOnOneConnection(LrpcqConnected(peer));
}

}  // namespace
}  // namespace zvtest
