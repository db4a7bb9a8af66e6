// TCP links end to end: the real router program (zvtest::RouterProcess) with
// the echo module in [Modules]; clients are raw loopback sockets that speak
// the local log-in, and the message-queue client library with HOST and PORT.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/base_sock.h"
#include "plat/tcp_socket.h"
#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvtest/deadline.h"
#include "zvtest/echo_reply.h"
#include "zvtest/lrpcq_client.h"
#include "zvtest/router_process.h"

namespace {

using namespace std::string_literals;

constexpr uint32_t kEchoType = 0x13000;
constexpr int64_t kSecond = 1'000'000'000;

std::string Frame(uint32_t type, const std::string& body) {
    LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion,
                  static_cast<uint32_t>(body.size()), type, 0};
    std::string out(reinterpret_cast<const char*>(&h), sizeof h);
    return out + body;
}

// A blocking-style client over a non-blocking loopback socket.
class TcpClient {
  public:
    // `from`: a loopback address of the client's choice.
    bool Connect(uint16_t port, const char* from = nullptr, int64_t timeout_ns = -1) {
        std::error_code ec;
        m_sock = plat::CreateTcpSocket(ec);
        return m_sock.valid() &&
               (from == nullptr || CBaseSock::BindTo(m_sock.get(), 0, from) == 0) &&
               CBaseSock::ConnectTo(m_sock.get(), "127.0.0.1", port, timeout_ns) == 0;
    }
    bool Write(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(m_sock.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (plat::WaitSocket(m_sock.get(), plat::SocketReady::kWrite, 10 * kSecond) != 1)
                return false;
        }
        return true;
    }
    // Exactly `size` bytes; false on a close, an error or 10 s of silence.
    bool Read(std::string& out, size_t size) {
        while (m_buffer.size() < size) {
            char chunk[65536];
            const ssize_t n = ::recv(m_sock.get(), chunk, sizeof chunk, 0);
            if (n > 0) {
                m_buffer.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
            if (plat::WaitSocket(m_sock.get(), plat::SocketReady::kRead, 10 * kSecond) != 1)
                return false;
        }
        out = m_buffer.substr(0, size);
        m_buffer.erase(0, size);
        return true;
    }
    // The next frame that is not the router's own (state 0x5002, check 0x1005).
    bool ReadFrame(LLMsgHeader& header, std::string& body) {
        for (;;) {
            std::string bytes;
            if (!Read(bytes, sizeof header)) return false;
            std::memcpy(&header, bytes.data(), sizeof header);
            if (!Read(body, header.size)) return false;
            if (header.type != 0x5002 && header.type != 0x1005) return true;
        }
    }
    // True when the router closed the link within 10 s.
    bool Closed() {
        for (;;) {
            char chunk[4096];
            const ssize_t n = ::recv(m_sock.get(), chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
            if (n > 0) continue;
            if (plat::WaitSocket(m_sock.get(), plat::SocketReady::kRead, 10 * kSecond) != 1)
                return false;
        }
    }
    bool LogIn(const std::string& app) {
        std::string answer;
        return Write("Local\0APPNAME="s + app + ";\0"s) && Read(answer, 4) &&
               answer == std::string(4, '\0');
    }
    bool Echo(const std::string& body) {
        LLMsgHeader h{};
        std::string back;
        return Write(Frame(kEchoType, body)) && ReadFrame(h, back) && h.type == kEchoType &&
               back == body;
    }
    // Starts a connect from `from` and returns at once (the burst of a
    // crowd of programs: more than the listen queue holds at a time).
    bool StartConnect(uint16_t port, const char* from) {
        std::error_code ec;
        m_sock = plat::CreateTcpSocket(ec);
        if (!m_sock.valid() || CBaseSock::BindTo(m_sock.get(), 0, from) != 0) return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_sock.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ||
               errno == EINPROGRESS;
    }
    // True when the router has closed the link by now (bytes it sent are read).
    bool ClosedNow() {
        for (;;) {
            char chunk[4096];
            const ssize_t n = ::recv(m_sock.get(), chunk, sizeof chunk, 0);
            if (n > 0) continue;
            return n == 0 || (errno != EAGAIN && errno != EINTR);
        }
    }
    int Fd() const { return m_sock.get(); }
    void Close() { m_sock.reset(); }
    // Closes with a reset instead of the orderly end.
    void Reset() {
        const linger hard{1, 0};
        ::setsockopt(m_sock.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_sock.reset();
    }

  private:
    plat::UniqueFd m_sock;
    std::string m_buffer;
};

// The echo module in [Modules]; a failed test prints the log up to 200 kB.
class TcpRouterTest : public ::testing::Test {
  protected:
    // Starts the router and waits for its TCP listener; `keys` go into its
    // [ZvMQROUTER] section.
    void StartRouter(const std::string& keys = "") {
        m_router.Start("threads=3\n" + keys, kModules);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitForLog("Listener started; port ")) << Log();
    }
    void TearDown() override {
        m_router.Stop();
        m_router.PrintLogOnFailure();
    }
    std::string Log() const { return m_router.Log(); }
    bool WaitForLog(const std::string& text) const { return m_router.WaitForLog(text, 0, 20000); }
    uint16_t Port() const { return m_router.Port(); }

    static constexpr const char* kModules = "[Modules]\nmodule=" ZV_ECHO_MODULE "\n";
    zvtest::RouterProcess m_router{{.tail = 200000}};
};

TEST_F(TcpRouterTest, LocalLogInOverTcpAndFramesEchoed) {
    StartRouter();
    if (HasFatalFailure()) return;
    TcpClient client;
    ASSERT_TRUE(client.Connect(Port()));
    ASSERT_TRUE(client.LogIn("tcp1"));
    for (size_t size : {size_t{0}, size_t{64}, size_t{4096}, size_t{1} << 20})
        EXPECT_TRUE(client.Echo(std::string(size, 'e'))) << size;
    EXPECT_TRUE(WaitForLog("Connection acception finished successfully;host '127.0.0.1'"));
    // A password while the store is empty: refused and closed.
    TcpClient refused;
    ASSERT_TRUE(refused.Connect(Port()));
    std::string answer;
    ASSERT_TRUE(refused.Write("Local\0APPNAME=tcp2;PASSWORD=x\0"s));
    ASSERT_TRUE(refused.Read(answer, 4));
    EXPECT_EQ(answer, "\x02\x70\0\0"s);
    EXPECT_TRUE(refused.Closed());
    // From a loopback address off the local list the peer is remote: no
    // log-in without a password.
    TcpClient remote;
    ASSERT_TRUE(remote.Connect(Port(), "127.0.0.5"));
    ASSERT_TRUE(remote.Write("Local\0APPNAME=tcp3;\0"s));
    ASSERT_TRUE(remote.Read(answer, 4));
    EXPECT_EQ(answer, "\x02\x70\0\0"s);
    EXPECT_TRUE(remote.Closed());
    EXPECT_TRUE(client.Echo("still there"));
}

TEST_F(TcpRouterTest, BadPeersLoseOnlyTheirOwnLink) {
    StartRouter();
    if (HasFatalFailure()) return;
    TcpClient good;
    ASSERT_TRUE(good.Connect(Port()));
    ASSERT_TRUE(good.LogIn("good"));

    struct Case {
        const char* what;
        std::string bytes;
        bool log_in;
        bool router_closes;  // else the client closes after sending
    };
    std::string garbage(20000, '\x7f');
    const Case cases[] = {
        {"unknown connection type", "Bogus\0APPNAME=x\0"s, false, true},
        {"a log-in text without its end", garbage, false, true},
        {"a frame with a bad signature", "\xde\xad\xbe\xef"s + std::string(16, '\0'), true, true},
        {"half a frame, then gone", Frame(kEchoType, std::string(1000, 'h')).substr(0, 500), true,
         false},
        {"half a header, then gone", Frame(kEchoType, "x").substr(0, 7), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TcpClient bad;
        ASSERT_TRUE(bad.Connect(Port()));
        if (c.log_in) {
            ASSERT_TRUE(bad.LogIn("bad"));
        }
        bad.Write(c.bytes);
        if (c.router_closes)
            EXPECT_TRUE(bad.Closed());
        else
            bad.Close();
        EXPECT_TRUE(good.Echo(c.what));
    }
    TcpClient late;
    ASSERT_TRUE(late.Connect(Port()));
    ASSERT_TRUE(late.LogIn("late"));
    EXPECT_TRUE(late.Echo("the listener goes on"));
    EXPECT_TRUE(good.Echo("and so does the first link"));
}

// Two hundred clients come and go while one link keeps echoing.
TEST_F(TcpRouterTest, TwoHundredClientsComeAndGoWhileTrafficFlows) {
    StartRouter();
    if (HasFatalFailure()) return;
    std::atomic<bool> done{false};
    std::atomic<int> steady_echoes{0};
    std::atomic<bool> steady_ok{true};
    std::thread steady([&] {
        TcpClient c;
        if (!c.Connect(Port()) || !c.LogIn("steady")) {
            steady_ok = false;
            return;
        }
        while (!done.load()) {
            if (!c.Echo(std::string(2000, 's'))) {
                steady_ok = false;
                return;
            }
            ++steady_echoes;
        }
    });
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::atomic<int> ok{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                TcpClient c;
                if (!c.Connect(Port()) ||
                    !c.LogIn("c" + std::to_string(t) + "_" + std::to_string(i)))
                    continue;
                bool all = true;
                for (int k = 0; k < 5 && all; ++k) all = c.Echo(std::string(100 * (k + 1), 'c'));
                if (all) ++ok;
                // Every other client leaves in the middle of a frame.
                if (i % 2 == 1) c.Write(Frame(kEchoType, std::string(300, 'm')).substr(0, 150));
            }
        });
    for (auto& w : workers) w.join();
    done = true;
    steady.join();
    EXPECT_EQ(ok.load(), kThreads * kEach);
    EXPECT_TRUE(steady_ok.load());
    EXPECT_GT(steady_echoes.load(), 0);
}

// Programs that greet and reset at once, in a burst: every link the router
// takes down while its log-in is still on the way is freed only once nothing
// uses it (under AddressSanitizer the router dies otherwise); the router
// goes on answering and stops cleanly.
TEST_F(TcpRouterTest, BurstOfGreetingsResetAtOnceLeavesTheRouterWhole) {
    StartRouter();
    if (HasFatalFailure()) return;
    TcpClient good;
    ASSERT_TRUE(good.Connect(Port()));
    ASSERT_TRUE(good.LogIn("good"));
    // One after the other: the listen queue is short, and the router takes
    // them down on several threads anyway.
    constexpr int kPrograms = 600;
    int connected = 0;
    for (int i = 0; i < kPrograms; ++i) {
        TcpClient c;
        if (!c.Connect(Port(), nullptr, 10 * kSecond)) continue;
        ++connected;
        // Every fourth resets in the middle of its greeting.
        const std::string hello = "Local\0APPNAME=r"s + std::to_string(i) + ";\0"s;
        c.Write(i % 4 == 3 ? hello.substr(0, hello.size() / 2) : hello);
        c.Reset();
    }
    EXPECT_GT(connected, kPrograms / 2);
    EXPECT_TRUE(good.Echo("after the burst"));
    TcpClient late;
    ASSERT_TRUE(late.Connect(Port()));
    ASSERT_TRUE(late.LogIn("late"));
    EXPECT_TRUE(late.Echo("a new program still gets in"));
}

// Peers that have not logged in within the router's log-in time are let
// go: a silent one, one with part of its connection type, one with part of
// its log-in text. A program logged in before stays.
TEST_F(TcpRouterTest, PeersThatDoNotLogInInTimeAreLetGo) {
    // Long enough for the good program's own log-in on a loaded machine.
    StartRouter("login_timeout=" + std::to_string(zvtest::Scaled(1000)) + "\n");
    if (HasFatalFailure()) return;
    TcpClient good;
    ASSERT_TRUE(good.Connect(Port()));
    ASSERT_TRUE(good.LogIn("good"));
    const std::string greetings[] = {"", "Loc", "Local\0APPNAME=half"s};
    std::vector<TcpClient> peers(std::size(greetings));
    for (size_t i = 0; i < peers.size(); ++i) {
        ASSERT_TRUE(peers[i].Connect(Port()));
        ASSERT_TRUE(peers[i].Write(greetings[i]));
    }
    for (size_t i = 0; i < peers.size(); ++i) EXPECT_TRUE(peers[i].Closed()) << i;
    EXPECT_TRUE(WaitForLog("Peer disconnected due login timeout"));
    EXPECT_TRUE(good.Echo("the logged-in program stays"));
}

// Waits until the router has closed every one of `clients` or `end` has
// passed; answers how many are still open.
size_t WaitAllClosed(std::vector<TcpClient>& clients, std::chrono::steady_clock::time_point end) {
    std::vector<TcpClient*> open;
    for (TcpClient& c : clients) open.push_back(&c);
    while (!open.empty()) {
        std::vector<pollfd> fds;
        for (TcpClient* c : open) fds.push_back({c->Fd(), POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left, 1000))) < 0 &&
            errno != EINTR)
            break;
        std::erase_if(open, [](TcpClient* c) { return c->ClosedNow(); });
    }
    return open.size();
}

// Three hundred programs connect from ten addresses and send nothing: each
// is let go once the log-in time has passed since its accept, and the time-out
// is logged once per address, while a program that logs in meanwhile stays.
TEST_F(TcpRouterTest, ThreeHundredSilentPeersAreAllLetGoInTime) {
    constexpr int kLoginMs = zvtest::Scaled(4000);
    StartRouter("login_timeout=" + std::to_string(kLoginMs) + "\n");
    if (HasFatalFailure()) return;
    constexpr int kAddresses = 10;
    constexpr int kPeers = 300;
    std::vector<TcpClient> silent(kPeers);
    TcpClient good;
    for (int i = 0; i < kPeers; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i % kAddresses);
        ASSERT_TRUE(silent[i].StartConnect(Port(), from.c_str())) << i;
    }
    // The listen queue hands the connections over in order: every silent
    // one was accepted before the good program's log-in was answered.
    ASSERT_TRUE(good.Connect(Port(), nullptr, 10 * kSecond));
    ASSERT_TRUE(good.LogIn("good"));
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(kLoginMs + zvtest::Scaled(2000));
    EXPECT_EQ(WaitAllClosed(silent, end), 0u);
    EXPECT_TRUE(good.Echo("the logged-in program stays"));
    const int logged = m_router.Count("Peer disconnected due login timeout");
    EXPECT_GE(logged, 1);
    EXPECT_LE(logged, kAddresses) << "once per address and minute";
}

// A router stopped while peers are still logging in lets their links go with
// their log-in time-outs: the stop's object count finds none left.
TEST_F(TcpRouterTest, AStopWhilePeersLogInLeavesNoLinkBehind) {
    StartRouter("login_timeout=" + std::to_string(zvtest::Scaled(60000)) + "\n");
    if (HasFatalFailure()) return;
    std::vector<TcpClient> silent(20);
    for (TcpClient& c : silent) ASSERT_TRUE(c.Connect(Port(), nullptr, 10 * kSecond));
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return m_router.Count("Incoming connection accepted;") >= 20; }))
        << Log();
    m_router.Stop();  // the peers still hold their ends
}

// Links from one address that are logging in are capped: beyond the cap
// the oldest goes first, and a good program from the same address gets in.
TEST_F(TcpRouterTest, LinksLoggingInFromOneAddressAreCappedOldestFirst) {
    constexpr size_t kCap = 4;
    StartRouter("login_timeout=600000\nmax_pending_logins_per_address=" + std::to_string(kCap) +
                "\n");
    if (HasFatalFailure()) return;
    std::vector<TcpClient> silent(10);
    for (TcpClient& c : silent) ASSERT_TRUE(c.Connect(Port(), nullptr, 10 * kSecond));
    const size_t over = silent.size() - kCap;
    std::vector<TcpClient> oldest(std::make_move_iterator(silent.begin()),
                                  std::make_move_iterator(silent.begin() + over));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zvtest::kWaitScaled);
    EXPECT_EQ(WaitAllClosed(oldest, end), 0u);
    for (size_t i = over; i < silent.size(); ++i) EXPECT_FALSE(silent[i].ClosedNow()) << i;
    TcpClient good;
    ASSERT_TRUE(good.Connect(Port()));
    ASSERT_TRUE(good.LogIn("good"));
    EXPECT_TRUE(good.Echo("in past the silent ones"));
    // The good program's arrival let the oldest remaining one go.
    EXPECT_TRUE(silent[over].Closed());
    for (size_t i = over + 1; i < silent.size(); ++i) EXPECT_FALSE(silent[i].ClosedNow()) << i;
    EXPECT_EQ(m_router.Count("too many connections logging in from its host"), 1);
}

// A router short of descriptors, filled with silent peers until it can
// accept no more: it neither stops (a local-queue program knocking meanwhile
// included) nor stays full; the silent peers go after the log-in time and a
// good program gets in over TCP and over the local queue.
TEST_F(TcpRouterTest, SilentPeersBeyondTheDescriptorLimitDoNotKeepOthersOut) {
    if (zvtest::kTimeScale != 1)
        GTEST_SKIP() << "the sanitizers need descriptors of their own for their checks";
    constexpr rlim_t kRouterFds = 128;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_GT(old.rlim_max, kRouterFds * 4);
    rlimit low = old;
    low.rlim_cur = kRouterFds;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The cap on links logging in from one address above the descriptors.
    StartRouter("login_timeout=20000\nmax_pending_logins_per_address=1000\n");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    if (HasFatalFailure()) return;

    // A few threads (within the listen queue) open silent links until the
    // router runs out of descriptors.
    std::mutex lock;
    std::vector<TcpClient> silent;
    std::atomic<bool> full{false};
    std::vector<std::thread> openers;
    for (int t = 0; t < 4; ++t)
        openers.emplace_back([&] {
            while (!full.load()) {
                TcpClient c;
                if (!c.Connect(Port(), nullptr, 3 * kSecond)) continue;
                std::lock_guard guard(lock);
                if (silent.size() < kRouterFds * 2) silent.push_back(std::move(c));
            }
        });
    // Out of descriptors in the accept itself, or (the listen queue holds
    // the peers while the router is full) in the look-up of a peer's owner
    // right after it.
    const bool ran_out = zvtest::WaitUntil([&] {
        return m_router.Count("Couldn't accept incoming connection;sock_err ") > 0 ||
               m_router.Count("taken as remote;sock_err 24-") > 0;
    });
    full = true;
    for (auto& o : openers) o.join();
    ASSERT_TRUE(ran_out);
    {
        zvtest::LrpcqClient knocking;
        knocking.Connect(m_router.Server());
    }
    zvtest::Deadline deadline(30000);
    bool in = false;
    while (!in && !deadline.Passed()) {
        TcpClient good;
        in = good.Connect(Port(), nullptr, kSecond) && good.LogIn("good") &&
             good.Echo("in after the silent ones");
    }
    ASSERT_TRUE(in);
    // The silent peers leave; the local queue is served again.
    silent.clear();
    bool local_in = false;
    while (!local_in && !deadline.Passed()) {
        zvtest::LrpcqClient local;
        std::string answer;
        local_in = local.Connect(m_router.Server()) == 0 &&
                   local.Write("Local\0APPNAME=local\0"s) == 0 && local.Read(answer) == 0 &&
                   answer == std::string(4, '\0');
    }
    EXPECT_TRUE(local_in);
    EXPECT_TRUE(m_router.Running());
}

TEST_F(TcpRouterTest, ListeningPortOutsideTheRangeEndsTheRouter) {
    for (const char* port : {"0", "70000"}) {
        SCOPED_TRACE(port);
        zvtest::RouterProcess router({.tail = 200000, .port_text = port});
        router.WriteIni("threads=3\n", kModules);
        router.Spawn();
        ASSERT_TRUE(router);
        EXPECT_EQ(router.Wait(30000), 13);
        EXPECT_NE(router.Log().find("Incoming port in section [ZvMqRouter] not specified."),
                  std::string::npos);
        EXPECT_NE(router.Log().find("Couldn't start listener"), std::string::npos);
        router.PrintLogOnFailure();
    }
}

TEST_F(TcpRouterTest, MessageQueueClientConnectsOverTcp) {
    StartRouter();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ZvMQStartup(), 0);
    const std::string conn =
        "APPNAME=tcpapp;HOST=127.0.0.1;PORT=" + std::to_string(Port()) + ";MULTICAST=0";
    ZvMQConnHandle handle{};
    ASSERT_EQ(ZvMQCreateConnection(&handle), 0);
    int fatal = 0;
    ASSERT_EQ(ZvMQConnectEx(handle, conn.c_str(), zvtest::kWaitScaled, &fatal), 0);
    const char body[] = "over tcp from the client library";
    EXPECT_EQ(ZvMQPostLLMsg(handle, kEchoType, 0, body, sizeof body), 0);
    EXPECT_TRUE(WaitForLog("echo: 0x13000 size " + std::to_string(sizeof body))) << Log();
    ZvMQFreeConnection(handle);
    ZvMQCleanup();
}

// Two programs on the client library, both over TCP, exchange requests and
// replies through the router's local application service.
TEST_F(TcpRouterTest, ProgramsOverTcpExchangeRequestsAndReplies) {
    StartRouter("tcp_nodelayin=1\n");
    if (HasFatalFailure()) return;
    ASSERT_EQ(ZvMQStartup(), 0);
    auto connect = [this](const std::string& name) {
        ZvMQConnHandle handle{};
        EXPECT_EQ(ZvMQCreateConnection(&handle), 0);
        const std::string conn =
            "APPNAME=" + name + ";HOST=127.0.0.1;PORT=" + std::to_string(Port()) + ";MULTICAST=0";
        int fatal = 0;
        EXPECT_EQ(ZvMQConnectEx(handle, conn.c_str(), 10000, &fatal), 0) << name;
        return handle;
    };
    ZvMQConnHandle b = connect("B");
    ASSERT_TRUE(WaitForLog("Incoming local connection accepted;name 'B'")) << Log();
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        while (!stop.load()) {
            CZvMsgPtr request;
            if (ZvMQGetMsg(b, request.Put(), 100) != 0 || !request) continue;
            zvtest::PostEchoReply(b, request, "test", 100);
        }
    });
    ZvMQConnHandle a = connect("A");
    for (int i = 0; i < 1000; ++i) {
        const std::string text = "request " + std::to_string(i);
        CZvMsgPtr request;
        ASSERT_EQ(ZvMsgCreateMessage(request.Put()), 0);
        ZvMsgSetCategory(request, "test");
        ZvMsgSetType(request, 100);
        ZvMsgSetAddrTo(request, ".B");
        ZvMsgSetBody(request, text.data(), text.size());
        CZvMsgPtr reply;
        ASSERT_EQ(ZvMQSendMsg(a, request, reply.Put(), 10000), 0) << i;
        uint64_t send_id = 0, reply_id = 0;
        ZvMsgCopyFieldUINT64(request, "Zv_SendId", &send_id);
        ZvMsgGetReplyId(reply, &reply_id);
        ASSERT_EQ(reply_id, send_id) << i;
        const void* body = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(reply, &body, &size);
        ASSERT_EQ(std::string(static_cast<const char*>(body), size), text) << i;
    }
    stop = true;
    answering.join();
    ZvMQFreeConnection(a);
    ZvMQFreeConnection(b);
    ZvMQCleanup();
    EXPECT_NE(Log().find("Connection acception finished successfully;host '127.0.0.1'"),
              std::string::npos);
}

}  // namespace
