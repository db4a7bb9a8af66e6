// The FTP client on its own: against pyftpdlib where the server behaves (a
// passive reply naming another address, resuming a partial file, commands
// that would smuggle a second one), and against scripted servers where it
// does not (replies that are garbage or never end).
#include "base/ftp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/update_fixture.h"
#include "plat/fd.h"
#include "zvtest/child_process.h"

namespace {

using nsFTP::CFTPClient;

constexpr int kTimeoutSeconds = 10;

nsFTP::CLogonInfo Anonymous(uint16_t port) {
    nsFTP::CLogonInfo logon;
    logon.host = "127.0.0.1";
    logon.port = port;
    logon.user = "anonymous";
    logon.password = "guest@example.org";
    return logon;
}

std::unique_ptr<CFTPClient> NewClient(int timeout = kTimeoutSeconds) {
    return std::make_unique<CFTPClient>(std::make_unique<winsock::stream_socket>(), timeout);
}

using FtpClientTest = basetest::UpdateServerTest;

// Counts the bytes a download receives.
struct ByteCount : CFTPClient::CNotification {
    void OnBytesReceived(const char*, size_t count) override { received += count; }
    size_t received = 0;
};

// The server names an address nobody listens on in its passive replies; the
// data still comes from the server the client talks to.
TEST_F(FtpClientTest, DataConnectionsGoToTheControlConnectionsServer) {
    const std::string bytes = basetest::SomeBytes(70000);
    Put("pub/file.bin", bytes);
    basetest::FtpServerOptions options;
    options.masquerade = "10.255.255.1";
    StartServer(options);
    auto client = NewClient();
    ASSERT_TRUE(client->Login(Anonymous(m_server.port())));
    std::vector<std::string> names;
    ASSERT_TRUE(client->NameList("pub", names));
    EXPECT_EQ(names, std::vector<std::string>{"file.bin"});
    ASSERT_TRUE(client->DownloadFile("pub/file.bin", Downloaded("file.bin")));
    EXPECT_TRUE(zvtest::ReadFile(Downloaded("file.bin")) == bytes);
}

// Resuming on (the client's default): a partial local file is continued.
// A name with a line break is refused before anything is sent, and the
// session goes on.
TEST_F(FtpClientTest, ResumesAPartialFileAndRefusesSmuggledCommands) {
    const std::string bytes = basetest::SomeBytes(200000, 6);
    Put("file.bin", bytes);
    StartServer();
    zvtest::WriteFile(Downloaded("file.bin"), bytes.substr(0, 123457));
    auto client = NewClient();
    ASSERT_TRUE(client->Login(Anonymous(m_server.port())));

    ByteCount count;
    client->AttachObserver(&count);
    ASSERT_TRUE(client->DownloadFile("file.bin", Downloaded("file.bin")));
    client->DetachObserver(&count);
    EXPECT_EQ(count.received, bytes.size() - 123457);
    EXPECT_TRUE(zvtest::ReadFile(Downloaded("file.bin")) == bytes);

    int64_t size = 0;
    EXPECT_EQ(client->FileSize("file.bin\r\nDELE file.bin", size), -1);
    EXPECT_FALSE(client->DownloadFile("file.bin\nDELE file.bin", Downloaded("x")));
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(client->FileSize("file.bin", size), 0);
    EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
    nsFTP::CCalendarTime time;
    EXPECT_EQ(client->FileModificationTime("file.bin", time), 0);
    EXPECT_EQ(time, (nsFTP::CCalendarTime{2021, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(client->FileModificationTime("missing.bin", time), 550);
    client->Logout();
    EXPECT_FALSE(client->IsConnected());
}

// An abort from another thread stops the transfer; the session stays in
// step with the server and goes on once the abort is cleared.
TEST_F(FtpClientTest, AnAbortedTransferLeavesTheSessionInStep) {
    const std::string bytes = basetest::SomeBytes(16 * 1024 * 1024, 7);
    Put("big.bin", bytes);
    StartServer();
    auto client = NewClient();
    ASSERT_TRUE(client->Login(Anonymous(m_server.port())));
    struct Holding : CFTPClient::CNotification {
        explicit Holding(CFTPClient& client) : stop([&client] { client.Abort(); }) {}
        void OnBytesReceived(const char*, size_t count) override {
            received += count;
            stop.Hold();
        }
        basetest::AbortFromAnotherThread stop;
        size_t received = 0;
    } holding(*client);
    client->AttachObserver(&holding);
    EXPECT_FALSE(client->DownloadFile("big.bin", Downloaded("big.bin")));
    client->DetachObserver(&holding);
    EXPECT_TRUE(holding.stop.aborted());
    EXPECT_LT(holding.received, bytes.size());
    ASSERT_TRUE(client->IsConnected());
    client->ClearAbort();
    int64_t size = 0;
    EXPECT_EQ(client->FileSize("big.bin", size), 0);
    EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
    std::vector<std::string> names;
    ASSERT_TRUE(client->NameList("", names));
    EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
}

// A server process that sends `script` to the first connection, then reads
// until the client goes.
zvtest::ChildProcess ScriptedServer(const std::string& script, uint16_t& port) {
    std::error_code ec;
    plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    port = listener.port();
    return zvtest::ChildProcess::Fork([&] {
        std::error_code e;
        plat::UniqueFd fd = listener.Accept(30000, e);
        if (!fd) return 1;
        plat::SetBlocking(fd.get(), true, e);
        plat::WriteAll(fd.get(), script, e);
        std::string ignored;
        plat::ReadAll(fd.get(), ignored, e);
        return 0;
    });
}

// Replies that cannot be read end the session at once: the log-in fails
// without waiting for the time-out and without reading without bound.
TEST(FtpClientBadServer, UnreadableRepliesEndTheSession) {
    const std::string endless_line(1 << 20, 'x');
    std::string endless_reply = "220-welcome\r\n";
    while (endless_reply.size() < (1 << 20)) endless_reply += "more text of the greeting\r\n";
    const std::string cases[] = {
        "hello there\r\n",                   // no code
        "220 ready\r\n331\r\n999 what\r\n",  // a code out of range
        "220 " + endless_line,               // one line beyond its bound
        endless_reply,                       // a reply beyond its bound
    };
    for (const std::string& script : cases) {
        uint16_t port = 0;
        zvtest::ChildProcess server = ScriptedServer(script, port);
        ASSERT_TRUE(server);
        auto client = NewClient(30);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client->Login(Anonymous(port))) << script.substr(0, 20);
        EXPECT_FALSE(client->IsConnected());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        client.reset();
        server.Kill();
    }
}

// A server whose queue of connections is full takes no more: a connect to
// it waits. An abort ends the wait, whatever the time-out.
TEST(FtpClientBadServer, AnAbortEndsAConnectThatWaits) {
    plat::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The one connection the queue holds.
    winsock::stream_socket filler;
    filler.Create();
    filler.Connect(address, 10);

    auto client = NewClient(60);
    std::chrono::steady_clock::time_point aborted_at;
    std::thread abort([&] {
        // Lets the connect begin; the abort ends it whenever it comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        aborted_at = std::chrono::steady_clock::now();
        client->Abort();
    });
    EXPECT_FALSE(client->Login(Anonymous(ntohs(address.sin_port))));
    abort.join();
    EXPECT_LT(std::chrono::steady_clock::now() - aborted_at, std::chrono::seconds(10));
    EXPECT_FALSE(client->IsConnected());
}

// The bytes hostile_ftp_server.py sends for a download of `size` bytes.
std::string HostileData(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
    return data;
}

class FtpClientHostile : public basetest::UpdateServerTest {
  protected:
    void Start(const std::vector<std::string>& arguments) {
        ASSERT_TRUE(m_server.StartHostile(arguments));
    }
    static double SecondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The time-out bounds a whole reply and each 64 KiB of a transfer: a server
// that sends a byte every 0.2 s (for 20 s, then it closes) is given up at
// the time-out, not kept for as long as it trickles.
TEST_F(FtpClientHostile, ATricklingServerIsGivenUpAtTheTimeOut) {
    constexpr int kTimeout = 3;
    for (const char* what : {"greeting", "size", "data"}) {
        SCOPED_TRACE(what);
        Start({"--trickle", what});
        auto client = NewClient(kTimeout);
        const auto start = std::chrono::steady_clock::now();
        bool timed_out = false;
        try {
            if (client->Login(Anonymous(m_server.port()))) {
                int64_t size = 0;
                if (std::string(what) == "size") client->FileSize("file.bin", size);
                if (std::string(what) == "data")
                    client->DownloadFile("file.bin", Downloaded("file.bin"));
            }
        } catch (const winsock::socket_exception& e) {
            timed_out = e.code() == 1460;
        }
        const double seconds = SecondsSince(start);
        EXPECT_TRUE(timed_out || std::string(what) == "greeting");
        EXPECT_FALSE(client->IsConnected());
        EXPECT_LT(seconds, 15.0) << "kept alive by the trickle";
    }
}

// An abort ends a wait for a reply that trickles, whatever the time-out.
TEST_F(FtpClientHostile, AnAbortEndsATrickledReplyAtOnce) {
    Start({"--trickle", "size"});
    auto client = NewClient(600);
    ASSERT_TRUE(client->Login(Anonymous(m_server.port())));
    std::atomic<bool> asked{false};
    std::chrono::steady_clock::time_point aborted_at;
    std::thread abort([&] {
        while (!asked) std::this_thread::yield();
        aborted_at = std::chrono::steady_clock::now();
        client->Abort();
    });
    int64_t size = 0;
    asked = true;
    const int result = client->FileSize("file.bin", size);
    abort.join();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(client->IsConnected());
    // Within about a second of the abort (the trickle itself lasts 20 s).
    EXPECT_LT(SecondsSince(aborted_at), 10.0);
}

// A download stops at the announced size and at the caller's limit; one
// shorter than announced fails. What failed leaves no file.
TEST_F(FtpClientHostile, ADownloadKeepsToItsAnnouncedSizeAndItsLimit) {
    struct Case {
        const char* name;
        int64_t announced;  // negative: SIZE refused
        size_t sent;
        int64_t limit;
        bool whole;
    };
    const Case cases[] = {
        {"more than announced", 10, 8 << 20, -1, false},
        {"less than announced", 1000, 10, -1, false},
        {"as announced", 1000, 1000, -1, true},
        {"announced above the limit", 5000, 5000, 64, false},
        {"no size, more than the limit", -1, 8 << 20, 64, false},
        {"no size, within the limit", -1, 64, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start({"--size", std::to_string(c.announced), "--data", std::to_string(c.sent)});
        auto client = NewClient();
        ASSERT_TRUE(client->Login(Anonymous(m_server.port())));
        ByteCount count;
        client->AttachObserver(&count);
        EXPECT_EQ(client->DownloadFile("file.bin", Downloaded("file.bin"), c.limit), c.whole);
        client->DetachObserver(&count);
        if (c.whole) {
            EXPECT_TRUE(zvtest::ReadFile(Downloaded("file.bin")) == HostileData(c.sent));
        } else {
            EXPECT_FALSE(std::filesystem::exists(Downloaded("file.bin")));
            const int64_t bound = c.announced >= 0 ? c.announced : c.limit;
            EXPECT_LE(static_cast<int64_t>(count.received), bound);
        }
        // The session goes on after a stopped transfer.
        EXPECT_TRUE(client->IsConnected());
        client.reset();
    }
}

}  // namespace
