// Connecting over TCP to the test peer: the hello, the router-status wait,
// the status word, names, log-in and log-out, the device's arguments.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine_fixture.h"
#include "mq/transport/tcp/tcp_device.h"
#include "zvtest/deadline.h"

namespace zvtest {
namespace {

using zvpeer::CMqTestPeer;
using zvpeer::PeerOptions;

// The copy goes by the string's size, not by a terminator, so NUL bytes inside the text survive
// into the byte-for-byte comparison with a hello.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST_F(MqEngine, HelloBytesAndTheRouterStatusWait) {
    // The peer is given the states in order, and a status is the accepted state with 2 added:
    // 0x20000 then 0x40000 gives 0x40002 with WAITROUTER=1, but 0x20002 without it, since the
    // first state is then taken. A connect that fails leaves the status at 1.
    const struct {
        const char* name;
        std::vector<uint32_t> states;
        std::string extra;
        ZvErrCode rc;
        uint32_t status;
    } cases[] = {
        {"any state without WAITROUTER", {0x80000}, "", 0, 0x80002},
        {"waits while reconnecting", {0x20000, 0x40000}, "WAITROUTER=1", 0, 0x40002},
        {"reconnecting ends the wait without it", {0x20000, 0x40000}, "", 0, 0x20002},
        {"disconnected router refused",
         {0x10000},
         "WAITROUTER=1",
         zverr::COMMON_INVALID_OBJECT_STATE,
         1},
        {"no acceptable status in time", {0x20000}, "WAITROUTER=1", zverr::MQ_TIMEOUT, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerOptions options;
        options.router_states = c.states;
        CMqTestPeer peer(options);
        const ZvMQConnHandle h = Create();
        const std::string s = peer.ConnectString() + ";PASSWORD=pw;" + c.extra;
        // Drops the lines logged so far, so the checks below see only what this connect writes.
        TakeLog();
        // Starts at a value the library is not expected to write, so the check for 0 also proves
        // that the call filled it in.
        int fatal = -1;
        // Only the case that runs out of time is given a short one: the
        // others must not depend on how fast a loaded machine answers.
        const uint32_t timeout_ms = c.rc == zverr::MQ_TIMEOUT ? 300 : 10000;
        EXPECT_EQ(ZvMQConnectEx(h, s.c_str(), timeout_ms, &fatal), c.rc);
        const std::string log = TakeLog();
        EXPECT_EQ(fatal, 0);
        uint32_t status = 0;
        EXPECT_EQ(ZvMQGetStatus(h, &status), 0u);
        EXPECT_EQ(status, c.status);
        // The hello is expected in the failing cases too, because it goes out before the wait for
        // a router state begins.
        Bytes hello;
        ASSERT_TRUE(peer.WaitHello(10000, &hello));
        // The length is given because a plain literal would end at the first NUL: 6 bytes for
        // "Local" and its NUL, 23 of text, 1 closing NUL. PORT and WAITROUTER stay out of the
        // hello.
        EXPECT_EQ(hello, B(std::string("Local\0APPNAME=app;PASSWORD=pw\0", 30)));
        EXPECT_FALSE(Contains(log, "pw")) << log;
        if (c.rc == 0) {
            EXPECT_TRUE(Contains(log, "connected; mq-conn 0x")) << log;
            EXPECT_TRUE(Contains(log, "PASSWORD=***")) << log;
        } else {
            EXPECT_TRUE(Contains(log, "Connect failed; couldn't get expected router state")) << log;
        }
    }
}

TEST_F(MqEngine, HelloWithoutPasswordAndRefusals) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    Bytes hello;
    ASSERT_TRUE(peer.WaitHello(1000, &hello));
    // Without a password the semicolon after the name still goes out: 6 + 12 + 1 = 19 bytes.
    EXPECT_EQ(hello, B(std::string("Local\0APPNAME=app;\0", 19)));
    int fatal = -1;
    // A second connect on a connected handle is refused with fatal set to 1, as wrong arguments
    // are. A router's refusal, a time-out and a port nobody listens on leave it at 0.
    EXPECT_EQ(ZvMQConnectEx(h, peer.ConnectString().c_str(), 100, &fatal),
              zverr::MQ_ALREADY_CONNECTED);
    EXPECT_EQ(fatal, 1);

    // The router's answer to the hello is the connect's result.
    PeerOptions refusing;
    refusing.hello_answer = 0x7004;
    CMqTestPeer no(refusing);
    EXPECT_EQ(ZvMQConnectEx(Create(), no.ConnectString().c_str(), 1000, &fatal), 0x7004u);
    EXPECT_EQ(fatal, 0);
    // An answer that is no code of the error table is no router's answer.
    PeerOptions garbage;
    garbage.hello_answer = 0xDEADBEEF;
    CMqTestPeer odd(garbage);
    EXPECT_EQ(ZvMQConnectEx(Create(), odd.ConnectString().c_str(), 1000, &fatal),
              zverr::MQ_INCORRECT_LLMSG);
}

// Listing /proc/self/fd opens a descriptor of its own. It is counted before and after alike, so
// the difference between two calls stays true. A folder that can't be opened throws.
size_t EntriesIn(const char* folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// The test peer lets go of each client's socket and thread when it leaves:
// many connects cost it nothing lasting.
TEST_F(MqEngine, ThePeerReleasesClientsThatLeave) {
    CMqTestPeer peer;
    // The peer may notice a closed socket only after the client's disconnect has returned, so
    // counting at once could include clients on their way out. A wait that runs out is not
    // reported here; the check of Connections() after the last settle catches it.
    const auto settle = [&] { zvtest::WaitUntil([&] { return peer.Connections() == 0; }); };
    const ZvMQConnHandle h = Create();
    for (int round = 0; round < 20; ++round) {  // the library's own lasting state
        ASSERT_EQ(ZvMQConnectEx(h, peer.ConnectString().c_str(), zvtest::kWaitScaled, nullptr), 0u);
        ASSERT_EQ(ZvMQDisconnect(h), 0u);
    }
    settle();
    const size_t fds = EntriesIn("/proc/self/fd");
    const size_t threads = EntriesIn("/proc/self/task");
    // One descriptor or thread kept per connect would add 300, far beyond the slack of 4 that
    // allows for unrelated changes in the process.
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(ZvMQConnectEx(h, peer.ConnectString().c_str(), zvtest::kWaitScaled, nullptr), 0u);
        ASSERT_EQ(ZvMQDisconnect(h), 0u);
    }
    settle();
    EXPECT_EQ(peer.Connections(), 0);
    EXPECT_LE(EntriesIn("/proc/self/fd"), fds + 4);
    EXPECT_LE(EntriesIn("/proc/self/task"), threads + 4);
}

TEST_F(MqEngine, DeviceArguments) {
    CMqTestPeer peer;
    const std::string port = ";PORT=" + std::to_string(peer.Port());
    // Application name and password: at most 512 bytes together.
    const std::string long_app = "APPNAME=" + std::string(300, 'a');
    int fatal = -1;
    // Only the values count, not the item names: 300 + 213 = 513 is one byte too many, while 300 +
    // 212 = 512 below is still accepted.
    EXPECT_EQ(
        ZvMQConnectEx(Create(), (long_app + port + ";PASSWORD=" + std::string(213, 'p')).c_str(),
                      500, &fatal),
        zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(fatal, 1);
    // The arguments are refused before a socket reaches the peer.
    EXPECT_EQ(peer.Connections(), 0);
    EXPECT_EQ(
        ZvMQConnectEx(Create(), (long_app + port + ";PASSWORD=" + std::string(212, 'p')).c_str(),
                      1000, &fatal),
        0u);
    // Zero, a number above 65535 and text that is no number are refused alike.
    for (const char* bad_port : {"PORT=0", "PORT=70000", "PORT=x"}) {
        EXPECT_EQ(
            ZvMQConnectEx(Create(), (std::string("APPNAME=a;") + bad_port).c_str(), 100, &fatal),
            zverr::COMMON_WRONG_ARGUMENTS)
            << bad_port;
        EXPECT_EQ(fatal, 1);
    }

    // TCP_NODELAY is on unless it is 0; an empty HOST is this machine.
    for (const auto& [item, expected] : {std::pair{"", 1}, std::pair{";TCP_NODELAY=5", 1},
                                         std::pair{";TCP_NODELAY=0", 0}, std::pair{";HOST=", 1}}) {
        // X=1 goes first so that an item can bring its own semicolon, and the empty item still
        // leaves a well-formed string.
        const ZvMQConnHandle h = Connected(peer, std::string("X=1") + item);
        // The cast holds because this connection was made over TCP. The option is then read from
        // the real socket, not from the device's settings.
        auto* device = static_cast<NS_ZvMQ::TCPIoDevice*>(Engine(h)->Device());
        int value = -1;
        socklen_t len = sizeof value;
        ASSERT_EQ(getsockopt(device->Socket(), IPPROTO_TCP, TCP_NODELAY, &value, &len), 0);
        // The system may report an enabled option as any nonzero value, so only zero or nonzero is
        // compared.
        EXPECT_EQ(value != 0, expected != 0) << item;
    }

    // Nobody listening.
    TakeLog();
    const std::string closed = "APPNAME=a;PORT=1";
    EXPECT_EQ(ZvMQConnectEx(Create(), closed.c_str(), 500, &fatal), zverr::MQ_SOCK_CONNECT);
    EXPECT_TRUE(Contains(TakeLog(), "Connect failed; mq-conn 0x"));
    EXPECT_EQ(fatal, 0);
}

TEST_F(MqEngine, PasswordToAnotherMachineIsWarnedOfWithoutShowingIt) {
    TakeLog();
    // A documentation address: the connect itself fails one way or another.
    ZvMQConnectEx(Create(), "APPNAME=a;PORT=4001;HOST=192.0.2.1;PASSWORD=secret", 50, nullptr);
    // The same password sent over loopback must add no second warning; the search below therefore
    // starts just past the end of the first one.
    ZvMQConnectEx(Create(), "APPNAME=a;PORT=1;HOST=127.0.0.1;PASSWORD=secret", 50, nullptr);
    const std::string log = TakeLog();
    const std::string warning = "Password is sent unencrypted to host '192.0.2.1'";
    EXPECT_TRUE(Contains(log, warning)) << log;
    EXPECT_EQ(log.find("unencrypted", log.find(warning) + warning.size()), std::string::npos)
        << log;
    EXPECT_FALSE(Contains(log, "secret")) << log;
}

TEST_F(MqEngine, NamesStatusAndAdministrators) {
    PeerOptions options;
    options.admins = "boss, chief";
    CMqTestPeer peer(options);
    const ZvMQConnHandle h = Connected(peer, "LOCALTIMEOUT=0;READERS=0");
    // Zero for either item does not mean none: the engine falls back to 30000 ms and 32 readers.
    EXPECT_EQ(Engine(h)->LocalTimeoutMs(), 30000u);
    EXPECT_EQ(Engine(h)->Readers(), 32u);
    char buffer[16];
    uint64_t size = 0;
    // A null buffer asks for the size, which includes the terminator: "app" needs 4, so the 3
    // tried next is too small.
    EXPECT_EQ(ZvMQGetAppName(h, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, 4u);
    size = 3;
    EXPECT_EQ(ZvMQGetAppName(h, buffer, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    size = sizeof buffer;
    EXPECT_EQ(ZvMQGetAppName(h, buffer, &size), 0u);
    EXPECT_STREQ(buffer, "app");
    size = sizeof buffer;
    EXPECT_EQ(ZvMQGetNodeName(h, buffer, &size), 0u);
    EXPECT_STREQ(buffer, "node1");
    EXPECT_EQ(ZvMQGetNodeName(h, buffer, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    uint32_t id = 0;
    EXPECT_EQ(ZvMQGetStateLoginId(h, &id), 0u);
    EXPECT_EQ(id, 7u);
    // The list is split at commas, blanks around a name are dropped and case matters. The router's
    // own name gives no rights.
    EXPECT_EQ(ZvMQIsAdmin("boss", h), 1);
    EXPECT_EQ(ZvMQIsAdmin("chief", h), 1);
    EXPECT_EQ(ZvMQIsAdmin("Boss", h), 0);
    EXPECT_EQ(ZvMQIsAdmin("node1", h), 0);

    // A later status replaces the router's fields; "*" ends the list.
    CZvMsgPtr status = zvpeer::RouterStatus(0x10000, "node2", "a *,b", 9);
    ASSERT_TRUE(peer.Send(zvpeer::MessageFrame(0x5002, status)));
    CZvMsgPtr got;
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(Text(got, "Zv_RouterName"), "node2");
    uint32_t word = 0;
    EXPECT_EQ(ZvMQGetStatus(h, &word), 0u);
    // The connection stays up, so the 2 remains beside the new state, although 0x10000 is refused
    // while connecting with WAITROUTER=1.
    EXPECT_EQ(word, 0x10002u);
    EXPECT_EQ(ZvMQIsAdmin("anyone", h), 1);
    size = sizeof buffer;
    EXPECT_EQ(ZvMQGetNodeName(h, buffer, &size), 0u);
    EXPECT_STREQ(buffer, "node2");

    // A status that is not one is skipped, not delivered.
    CZvMsgPtr wrong = zvpeer::RouterStatus(0x40000, "node3", "", 1);
    // Changing the type alone makes the message unacceptable as a status.
    ZvMsgSetType(wrong, 2);
    ASSERT_TRUE(peer.Send(zvpeer::MessageFrame(0x5002, wrong)));
    TakeLog();
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    // Success with a null message is a possible result, so a caller must test the pointer as well
    // as the code.
    EXPECT_EQ(got.Get(), nullptr);
    EXPECT_TRUE(Contains(TakeLog(), "reason 'Incorrect router status received'"));

    ZvMQDisconnect(h);
    EXPECT_EQ(ZvMQGetStatus(h, &word), 0u);
    EXPECT_EQ(word, 1u);
}

TEST_F(MqEngine, LoginAndLogout) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    uint32_t id = 0;
    const std::string login = "USERNAME=u;PASSWORD=p";  // 21 bytes
    EXPECT_EQ(ZvMQLogin(h, login.c_str(), &id), 0u);
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(ZvMQGetLastLoginId(h, &id), 0u);
    EXPECT_EQ(id, 42u);
    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(0x4001, 0, 1000, &frame));
    // A 20-byte header, a 4-byte request id and the 21 bytes of text, sent without a terminator.
    // The header's size leaves itself out: 4 + 21 = 25.
    ASSERT_EQ(frame.size(), 20u + 4 + 21);
    EXPECT_EQ(HeaderOf(frame).size, 25u);
    EXPECT_EQ(HeaderOf(frame).flags, 0u);
    EXPECT_EQ(NS_ZvMQ::LoadLe32(frame.data() + 20), 1u);  // the first request id
    EXPECT_EQ(std::string(frame.begin() + 24, frame.end()), login);
    EXPECT_EQ(ZvMQLogout(h), 0u);
    ASSERT_TRUE(peer.WaitFrame(0x4002, 0, 1000, &frame));
    // A log-out carries nothing but the request id, which has moved on by one from the log-in's.
    EXPECT_EQ(frame.size(), 24u);
    EXPECT_EQ(NS_ZvMQ::LoadLe32(frame.data() + 20), 2u);
    EXPECT_EQ(ZvMQLogin(h, nullptr, &id), zverr::COMMON_WRONG_ARGUMENTS);

    // A refusal's code comes back; a reply without the id is malformed.
    PeerOptions refusing;
    refusing.login_result = 0x7004;
    CMqTestPeer no(refusing);
    EXPECT_EQ(ZvMQLogin(Connected(no), "USERNAME=u", &id), 0x7004u);
    PeerOptions short_reply;
    short_reply.short_login_reply = true;
    CMqTestPeer brief(short_reply);
    const ZvMQConnHandle b = Connected(brief);
    // A marker value: a failed log-in must leave the caller's id untouched, and the connection's
    // last log-in id stays 0.
    id = 5;
    EXPECT_EQ(ZvMQLogin(b, "USERNAME=u", &id), zverr::MQ_INCORRECT_LLMSG);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(ZvMQGetLastLoginId(b, &id), 0u);
    EXPECT_EQ(id, 0u);
}

}  // namespace
}  // namespace zvtest
