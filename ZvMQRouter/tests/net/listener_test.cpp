// The TCP listener with a stand-in for the connection manager, on loopback;
// the address-change case in a network namespace of the test's own.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/conn_listener.h"
#include "private_network.h"
#include "zvsys/errors.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"

namespace {

// Runs the TCP listener against a recording manager and checks accepted sockets, returned codes
// and log lines. The listener calls Manager from its own thread; each callback stores its result
// under the mutex and signals the condition variable, on which the test thread waits through
// WaitFor. Setting hold parks the listener inside an accept callback until Release, which lets a
// test arrange what happens to clients still waiting in the backlog. Log capture has to begin
// before the steps whose lines are checked.
struct Manager : conn::IListenerTarget {
    std::mutex m;
    std::condition_variable cv;
    std::vector<plat::UniqueFd> accepted;
    std::vector<plat::Ipv4Endpoint> peers;
    int refreshed = 0;
    bool hold = false;  // keeps the listener thread in the first accept

    void List_OnAccept(plat::UniqueFd socket, const plat::Ipv4Endpoint& peer) override {
        std::unique_lock<std::mutex> lock(m);
        accepted.push_back(std::move(socket));
        peers.push_back(peer);
        cv.notify_all();
        // Waiting gives up the mutex, so the test can already see the accepted socket while the
        // listener thread is parked here.
        cv.wait(lock, [&] { return !hold; });
    }
    void RefreshAddressStats() override {
        std::lock_guard<std::mutex> lock(m);
        ++refreshed;
        cv.notify_all();
    }
    template <class Pred>
    bool WaitFor(Pred pred, int ms = 5000) {
        std::unique_lock<std::mutex> lock(m);
        // The predicate runs with the mutex held, so it may read the fields directly but must not
        // call a method that locks. The result is the predicate's last value, false after a
        // timeout.
        return cv.wait_for(lock, std::chrono::milliseconds(zvtest::Scaled(ms)), pred);
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m);
        hold = false;
        cv.notify_all();
    }
};

// The connection lasts only as long as the returned descriptor, so callers keep it in a variable.
// The optional local port is what the listener should report as the peer's port.
plat::UniqueFd Dial(uint16_t port, uint16_t* local_port = nullptr) {
    std::error_code ec;
    plat::UniqueFd s = plat::CreateTcpSocket(ec);
    EXPECT_EQ(CBaseSock::ConnectTo(s.get(), "127.0.0.1", port), 0u);
    if (local_port) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&sa), &len);
        *local_port = ntohs(sa.sin_port);
    }
    return s;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Listener, StartsOnceAcceptsAndStops) {
    Manager manager;
    conn::CListener listener(&manager, nullptr);
    zvtest::CaptureLog();
    // Port 0 lets the system choose a free port, which Port() then reports; fixed numbers could
    // clash between test runs.
    ASSERT_EQ(listener.Start(0, 5), 0u);
    const uint16_t port = listener.Port();
    ASSERT_NE(port, 0);
    // The refused second start must leave the running listener alone; the connection made next on
    // the same port shows that it does.
    EXPECT_EQ(listener.Start(0, 5), zverr::CONN_INVSTATE_LISTENER);

    uint16_t local = 0;
    plat::UniqueFd client = Dial(port, &local);
    ASSERT_TRUE(manager.WaitFor([&] { return manager.accepted.size() == 1; }));
    EXPECT_EQ(manager.peers[0].port, local);
    EXPECT_EQ(ntohl(manager.peers[0].address.s_addr), 0x7F000001u);

    listener.Stop();
    listener.Stop();  // not started: nothing
    EXPECT_EQ(listener.Port(), 0);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find(";conn;warning;Listener already started"), std::string::npos) << log;
    EXPECT_NE(log.find("Listener started; port " + std::to_string(port)), std::string::npos);
    EXPECT_NE(log.find("Incoming connection accepted;sock 0x"), std::string::npos);
    EXPECT_NE(log.find(";ip '127.0.0.1';port " + std::to_string(local)), std::string::npos);
    EXPECT_NE(log.find("Listener thread started"), std::string::npos);
    EXPECT_NE(log.find("Listener thread stopped"), std::string::npos);
    // Exactly one line for two Stop calls. "Listener thread stopped" does not match this text and
    // is not counted.
    EXPECT_EQ(Count(log, "Listener stopped"), 1) << log;

    // It starts again after a stop.
    EXPECT_EQ(listener.Start(0, 5), 0u);
    listener.Stop();
}

TEST(Listener, PortInUseIsABindFailure) {
    std::error_code ec;
    // Bound to all interfaces and kept open, so that the listener's own bind to that port must
    // fail.
    plat::TcpListener other = plat::TcpListener::Listen("0.0.0.0", 0, ec);
    ASSERT_TRUE(other);
    Manager manager;
    conn::CListener listener(&manager, nullptr);
    zvtest::CaptureLog();
    EXPECT_EQ(listener.Start(other.port(), 5), zverr::CONN_SOCK_BIND);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't bind listener socket with port " + std::to_string(other.port()) +
                       "; sock_err 98-"),
              std::string::npos)
        << log;
    EXPECT_EQ(listener.Port(), 0);
    // Nothing was left listening: the port's owner still takes connections.
    plat::UniqueFd client = Dial(other.port());
    EXPECT_TRUE(other.Accept(5000, ec));
}

TEST(Listener, ClientThatGaveUpBeforeTheAcceptLeavesNoLine) {
    Manager manager;
    // Set before Start, when no listener thread exists yet that could read it.
    manager.hold = true;
    conn::CListener listener(&manager, nullptr);
    ASSERT_EQ(listener.Start(0, 5), 0u);
    zvtest::CaptureLog();
    plat::UniqueFd first = Dial(listener.Port());
    // Once the first socket is recorded, the listener thread is inside the callback and cannot
    // accept the next client.
    ASSERT_TRUE(manager.WaitFor([&] { return manager.accepted.size() == 1; }));

    // While the thread is busy, a client connects and resets.
    plat::UniqueFd quitter = Dial(listener.Port());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the handshake completes
    // Lingering with a zero timeout makes close send a reset instead of an orderly end.
    linger hard{1, 0};
    ::setsockopt(quitter.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    quitter.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reset arrives
    manager.Release();

    plat::UniqueFd third = Dial(listener.Port());
    // The third client is the second one recorded: the manager must not be given the connection
    // that was reset.
    ASSERT_TRUE(manager.WaitFor([&] { return manager.accepted.size() == 2; }));
    listener.Stop();
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_EQ(Count(log, "Incoming connection accepted"), 2) << log;
    EXPECT_EQ(Count(log, ";error;"), 0) << log;
}

// In a network namespace of its own (a forked child), adding an address is
// noticed and the listening socket goes on working.
TEST(Listener, AddressChangesRefreshTheStatistics) {
    constexpr int kNoNamespace = 77;
    // The child's return value names the step that failed, 1 to 5, and 77 stands apart as the sign
    // to skip. Codes are needed because a gtest failure recorded in the forked child does not
    // reach the parent.
    zvtest::ChildProcess child = zvtest::ChildProcess::Fork([] {
        if (!zvmcast::EnterPrivateMulticastNetwork().empty()) return kNoNamespace;
        Manager manager;
        conn::CListener listener(&manager, nullptr);
        zvtest::CaptureLog();
        if (listener.Start(0, 5) != 0) return 1;
        std::string output;
        if (zvtest::RunProgram({"ip", "addr", "add", "10.77.0.1/24", "dev", "lo"}, &output) != 0)
            return 2;
        // The refresh is awaited before dialling, so the connection that follows proves the socket
        // still accepts after the address change.
        if (!manager.WaitFor([&] { return manager.refreshed > 0; })) return 3;
        plat::UniqueFd client = Dial(listener.Port());
        if (!manager.WaitFor([&] { return manager.accepted.size() == 1; })) return 4;
        listener.Stop();
        const std::string log = zvtest::GetCapturedLog();
        if (log.find(";conn;;Ip Addresses changed") == std::string::npos) {
            std::fprintf(stderr, "%s", log.c_str());
            return 5;
        }
        return 0;
    });
    ASSERT_TRUE(child);
    const int code = child.Wait(30000);
    // Being unable to create the namespace is a limit of the machine, so the test is skipped and
    // not failed.
    if (code == kNoNamespace) GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(code, 0);
}

}  // namespace
