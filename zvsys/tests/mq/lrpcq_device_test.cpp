// The local-queue device against a router side done by hand: the greeting
// and its answer, the connect string's checks, frames one per packet both
// ways, refused packets, frames too large for the ring, and the waits that
// a full ring, a disconnect and a router that goes away end.
#include "mq/transport/lrpcq/lrpcq_device.h"

#include <poll.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "engine_fixture.h"
#include "lrpcq/lrpcq_test_util.h"

namespace zvtest {
namespace {

using NS_ZvMQ::CFrameDesc;
using NS_ZvMQ::LRPCQIoDevice;
using zvpeer::Le32;
using zvpeer::MakeFrame;

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The router's end of one local queue: the server "lrpcqserv_<port>" and the
// channel of the one client it accepts.
struct RawRouter {
    std::string port;
    CLrpcqServer* server = nullptr;
    CLrpcqChannel* channel = nullptr;

    RawRouter() {
        static int counter = 0;
        port = "dev" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        EXPECT_EQ(ZvLRPCQCreateServer(("lrpcqserv_" + port).c_str(), &server), 0u);
    }
    ~RawRouter() {
        if (channel) ZvLRPCQFree(channel);
        ZvLRPCQFreeServer(server);
    }
    std::string ConnectString(const std::string& extra = "") const {
        return "APPNAME=app1;LRPCQ_PORT=" + port + (extra.empty() ? "" : ";" + extra);
    }
    bool Accept(uint32_t timeout_ms = lrpcq_test::kWait) {
        return ZvLRPCQListen(server, &channel, timeout_ms) == 0 && channel != nullptr;
    }
    // The next packet, or nothing within the time-out.
    bool Read(Bytes* packet, uint32_t timeout_ms = lrpcq_test::kWait) {
        const void* body = nullptr;
        uint32_t size = 0;
        if (ZvLRPCQRead(channel, &body, &size, timeout_ms) != 0) return false;
        const auto* bytes = static_cast<const uint8_t*>(body);
        *packet = Bytes(bytes, bytes + size);
        return ZvLRPCQFinishReading(channel) == 0;
    }
    ZvErrCode Write(const Bytes& packet) {
        return ZvLRPCQWrite(channel, packet.data(), static_cast<uint32_t>(packet.size()),
                            lrpcq_test::kWait);
    }
};

// Connects `device` while the router takes the greeting and answers it with
// `answer` (nothing when it is empty).
ZvErrCode ConnectTo(LRPCQIoDevice& device, RawRouter& router, const std::string& conn_str,
                    const Bytes& answer = Le32(0), Bytes* greeting = nullptr,
                    uint32_t timeout_ms = lrpcq_test::kWait) {
    auto connected = std::async(std::launch::async,
                                [&] { return device.Connect(conn_str.c_str(), timeout_ms); });
    Bytes got;
    if (router.Accept() && router.Read(&got) && !answer.empty()) router.Write(answer);
    if (greeting) *greeting = got;
    return connected.get();
}

Bytes Frame(uint32_t type, const std::string& body) {
    return MakeFrame(type, B(body));
}

TEST_F(MqEngine, LrpcqGreetingAndTheRouterAnswer) {
    const struct {
        const char* name;
        std::string extra;
        Bytes answer;
        Bytes greeting;
        ZvErrCode rc;
    } cases[] = {
        {"application only", "", Le32(0), B(std::string("Local\0APPNAME=app1\0", 19)), 0},
        {"with password", "PASSWORD=pw", Le32(0),
         B(std::string("Local\0APPNAME=app1;PASSWORD=pw\0", 31)), 0},
        {"refused", "", Le32(0x7004), B(std::string("Local\0APPNAME=app1\0", 19)), 0x7004},
        {"short answer", "", Bytes{0, 0}, B(std::string("Local\0APPNAME=app1\0", 19)),
         zverr::MQ_INCORRECT_LLMSG},
        {"long answer", "", Bytes(8, 0), B(std::string("Local\0APPNAME=app1\0", 19)),
         zverr::MQ_INCORRECT_LLMSG},
        {"not a code", "", Le32(0xDEADBEEF), B(std::string("Local\0APPNAME=app1\0", 19)),
         zverr::MQ_INCORRECT_LLMSG},
        {"no answer", "", {}, B(std::string("Local\0APPNAME=app1\0", 19)), zverr::MQ_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawRouter router;
        LRPCQIoDevice device(1);
        Bytes greeting;
        EXPECT_EQ(ConnectTo(device, router, router.ConnectString(c.extra), c.answer, &greeting,
                            c.answer.empty() ? zvtest::Scaled(1000) : lrpcq_test::kWait),
                  c.rc);
        EXPECT_EQ(greeting, c.greeting);
        if (c.rc == 0) {
            EXPECT_GT(device.MaxFrameLength(), 0u);
            continue;
        }
        // A failed connect keeps nothing open: the router's channel is closed.
        EXPECT_EQ(device.MaxFrameLength(), 0u);
        LLMsg frame;
        EXPECT_EQ(device.Recv(frame, 0), zverr::MQ_INVALID_CONNECTION);
        const void* body = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(ZvLRPCQRead(router.channel, &body, &size, lrpcq_test::kWait),
                  zverr::LRPCQ_CLOSED);
    }
}

TEST_F(MqEngine, LrpcqConnectStringChecks) {
    // Refused before any channel reaches the server.
    const struct {
        const char* name;
        std::string conn_str;
    } refused[] = {
        {"application name and password over 512",
         "APPNAME=" + std::string(500, 'a') + ";PASSWORD=" + std::string(13, 'p')},
        {"no application name", "PASSWORD=pw"},
        {"negative ring size", "APPNAME=a;BUFSZ=-1"},
        {"ring size under 1024", "APPNAME=a;BUFSZ=1000"},
        {"port that is no name", "APPNAME=a;LRPCQ_PORT=../x"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        RawRouter router;
        LRPCQIoDevice device(1);
        std::string s = c.conn_str;
        if (s.find("LRPCQ_PORT") == std::string::npos) s += ";LRPCQ_PORT=" + router.port;
        EXPECT_EQ(device.Connect(s.c_str(), 500), zverr::COMMON_WRONG_ARGUMENTS);
        EXPECT_FALSE(router.Accept(0));
    }

    // 512 bytes together go ahead; so does a ring size of the connect string.
    {
        RawRouter router;
        LRPCQIoDevice device(1);
        Bytes greeting;
        const std::string s = "APPNAME=" + std::string(500, 'a') +
                              ";PASSWORD=" + std::string(12, 'p') + ";LRPCQ_PORT=" + router.port +
                              ";BUFSZ=4096";
        EXPECT_EQ(ConnectTo(device, router, s, Le32(0), &greeting), 0u);
        EXPECT_EQ(greeting.size(), 5 + 1 + 8 + 500 + 10 + 12 + 1u);
        EXPECT_EQ(device.MaxFrameLength(), (4096u - 20) / 2 - 16);
    }

    // A host that is not this machine is warned of; the queue is used anyway.
    for (const auto& [host, warned] :
         {std::pair{"HOST=localhost", false}, std::pair{"HOST=127.0.0.1", false},
          std::pair{"HOST=10.0.0.1", true}}) {
        SCOPED_TRACE(host);
        RawRouter router;
        LRPCQIoDevice device(1);
        TakeLog();
        EXPECT_EQ(ConnectTo(device, router, router.ConnectString(host)), 0u);
        EXPECT_EQ(Contains(TakeLog(), "Lrpcq used, but host '10.0.0.1' is not local"), warned);
    }

    // Nobody serves the port.
    LRPCQIoDevice device(1);
    EXPECT_EQ(device.Connect("APPNAME=a;LRPCQ_PORT=nobody_here", 500), zverr::LRPCQ_NO_SERVER);
}

TEST_F(MqEngine, LrpcqFramesArePacketsBothWays) {
    RawRouter router;
    LRPCQIoDevice device(1);
    ASSERT_EQ(ConnectTo(device, router, router.ConnectString("BUFSZ=4096")), 0u);

    // Writes: one packet per frame, header and body in place.
    const std::string body = "abc";
    ASSERT_EQ(device.Write(CFrameDesc::WithField(0x4001, 9, body.data(), body.size()), 100), 0u);
    Bytes packet;
    ASSERT_TRUE(router.Read(&packet));
    Bytes expected = MakeFrame(0x4001, Le32(9));
    expected.insert(expected.end(), body.begin(), body.end());
    NS_ZvMQ::StoreLe32(expected.data() + 8, 7);
    EXPECT_EQ(packet, expected);

    // The largest frame the ring always takes goes; one more byte is refused
    // without breaking the connection.
    const uint32_t max = device.MaxFrameLength();
    const Bytes big(max - NS_ZvMQ::kLLMsgHeaderSize, 'x');
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(
            device.Write(CFrameDesc::Plain(0x12010, 0, big.data(), big.size()), lrpcq_test::kWait),
            0u);
        ASSERT_TRUE(router.Read(&packet));
        EXPECT_EQ(packet.size(), max);
    }
    TakeLog();
    EXPECT_EQ(device.Write(CFrameDesc::Plain(0x12010, 0, big.data(), big.size() + 1), 100),
              zverr::COMMON_OVERFLOW);
    EXPECT_TRUE(Contains(TakeLog(), "larger than lrpcq takes"));
    EXPECT_TRUE(device.IsHealthy());

    // Reads: Poll looks without waiting; the wait handle shows a frame.
    LLMsg frame;
    EXPECT_EQ(device.Poll(frame), 0u);
    EXPECT_EQ(frame.system_type, 0u);
    pollfd p = {device.ReadWaitFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ASSERT_EQ(router.Write(Frame(0x12011, "hello")), 0u);
    EXPECT_EQ(::poll(&p, 1, static_cast<int>(lrpcq_test::kWait)), 1);
    EXPECT_EQ(device.Poll(frame), 0u);
    EXPECT_EQ(frame.system_type, 0x12011u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.Body()), frame.BodySize()), "hello");
    ASSERT_EQ(router.Write(Frame(0x12012, "again")), 0u);
    EXPECT_EQ(device.Recv(frame, lrpcq_test::kWait), 0u);
    EXPECT_EQ(frame.system_type, 0x12012u);
    EXPECT_EQ(device.Recv(frame, 20), zverr::MQ_TIMEOUT);
    EXPECT_TRUE(device.IsHealthy());
}

TEST_F(MqEngine, LrpcqRefusedPacketsBreakTheConnection) {
    Bytes bad_signature = Frame(0x4004, "x");
    bad_signature[3] = 0x28;
    Bytes size_eight = Frame(0x12010, std::string(10, 'y'));
    NS_ZvMQ::StoreLe32(size_eight.data() + 8, 8);
    const struct {
        const char* name;
        Bytes packet;
        ZvErrCode rc;
    } cases[] = {
        {"19 bytes", Bytes(19, 0x3B), zverr::MQ_INCORRECT_LLMSG},
        {"30 bytes whose size says 8", size_eight, zverr::MQ_INCORRECT_LLMSG},
        {"bad signature", bad_signature, zverr::MQ_LL_BAD_SIGNATURE},
        {"type 0", Frame(0, "x"), zverr::MQ_LL_BAD_SIGNATURE},
    };
    // Read by the engine (Recv) or beside other inputs (Poll): the same checks.
    for (const auto& c : cases)
        for (const bool poll : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (poll ? ", Poll" : ", Recv"));
            RawRouter router;
            LRPCQIoDevice device(1);
            ASSERT_EQ(ConnectTo(device, router, router.ConnectString()), 0u);
            ASSERT_EQ(router.Write(c.packet), 0u);
            ASSERT_EQ(router.Write(Frame(0x12010, "next")), 0u);
            LLMsg frame;
            EXPECT_EQ(poll ? device.Poll(frame) : device.Recv(frame, lrpcq_test::kWait), c.rc);
            EXPECT_FALSE(device.IsHealthy());
            EXPECT_EQ(device.Recv(frame, 0), zverr::MQ_INVALID_CONNECTION);
            EXPECT_EQ(device.Write(CFrameDesc::Plain(0x12010, 0, "z", 1), 100),
                      zverr::MQ_INVALID_CONNECTION);
            // Disconnecting heals the flag.
            EXPECT_EQ(device.Disconnect(), 0u);
            EXPECT_TRUE(device.IsHealthy());
        }
}

// A device over a ring of 4096 bytes that the router does not read yet.
struct FullRing {
    // Frames of 1020 bytes take 1028 of the 4076 bytes of data area each,
    // and a packet needs 16 bytes beyond its own: three fit, the fourth waits.
    static constexpr int kFits = 3;
    const Bytes chunk = Bytes(1000, 'c');
    RawRouter router;
    LRPCQIoDevice device{1};

    ZvErrCode Write(uint32_t timeout_ms) {
        return device.Write(CFrameDesc::Plain(0x12010, 0, chunk.data(), chunk.size()), timeout_ms);
    }
    void Fill() {
        ASSERT_EQ(ConnectTo(device, router, router.ConnectString("BUFSZ=4096")), 0u);
        for (int i = 0; i < kFits; ++i) ASSERT_EQ(Write(0), 0u);
    }
};

TEST_F(MqEngine, LrpcqWaitsEndOnRoomDisconnectAndAGoneRouter) {
    {
        // A write that finds no room waits until the router reads.
        FullRing ring;
        ring.Fill();
        auto waiting = std::async(std::launch::async, [&] { return ring.Write(10000); });
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        Bytes packet;
        ASSERT_TRUE(ring.router.Read(&packet));
        EXPECT_EQ(waiting.get(), 0u);
        // One that gets none in time: MQ:TIMEOUT, and the connection is broken.
        EXPECT_EQ(ring.Write(30), zverr::MQ_TIMEOUT);
        EXPECT_FALSE(ring.device.IsHealthy());
    }
    // Disconnect, and a router that closes its end, end a waiting write and
    // a waiting read at once, long before their time-outs.
    for (const bool router_closes : {false, true}) {
        SCOPED_TRACE(router_closes ? "router closes" : "disconnect");
        FullRing ring;
        ring.Fill();
        auto write = std::async(std::launch::async, [&] { return ring.Write(60000); });
        auto read = std::async(std::launch::async, [&] {
            LLMsg frame;
            return ring.device.Recv(frame, 60000);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (router_closes)
            ZvLRPCQDisconnect(ring.router.channel);
        else
            EXPECT_EQ(ring.device.Disconnect(), 0u);
        EXPECT_EQ(write.get(), zverr::LRPCQ_CLOSED);
        EXPECT_EQ(read.get(), zverr::LRPCQ_CLOSED);
        EXPECT_EQ(ring.device.IsHealthy(), !router_closes);
    }
}

// A router that keeps rewriting the size word of frames it has already
// published, between the true size and one far beyond the ring: the client
// reads each packet once into its own memory, so a frame it takes is whole
// and of the size it checked, or the connection breaks as corrupt. Never a
// read outside the ring (AddressSanitizer shows one at once).
TEST_F(MqEngine, LrpcqPeerRewritingPublishedFramesIsReadOnce) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the rewrite races with the reader on purpose";
#else
    const Bytes frame = Frame(0x12010, std::string(64, 'z'));
    // The frame written into the router's ring and published: where it lies
    // there (null when a step failed).
    const auto publish = [&frame](RawRouter& router) -> unsigned char* {
        void* room = nullptr;
        if (ZvLRPCQStartWriting(router.channel) != 0 ||
            ZvLRPCQAllocate(router.channel, &room, static_cast<uint32_t>(frame.size()), 2000) !=
                0)
            return nullptr;
        std::memcpy(room, frame.data(), frame.size());
        if (ZvLRPCQFinishWriting(router.channel) != 0) return nullptr;
        return static_cast<unsigned char*>(room);
    };
    const auto set_size = [](unsigned char* at, uint32_t size) {
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(at + 8))
            .store(size, std::memory_order_relaxed);
    };
    std::atomic<unsigned char*> target{nullptr};
    // Set while the flipper may touch the target: the ring is unmapped only
    // once the flipper has let go of it (both sides sequentially consistent).
    std::atomic<bool> flipping{false};
    const auto let_go = [&] {
        target.store(nullptr);
        while (flipping.load()) std::this_thread::yield();
    };
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            flipping.store(true);
            if (unsigned char* at = target.load()) set_size(at, i % 2 ? 0x00F00000u : 64u);
            flipping.store(false);
        }
    });
    // A broken connection is made again: each one shows the client a few
    // frames rewritten at a different moment.
    int taken = 0, broken = 0;
    for (int connection = 0; connection < 100; ++connection) {
        RawRouter router;
        LRPCQIoDevice device(1);
        ASSERT_EQ(ConnectTo(device, router, router.ConnectString("BUFSZ=65536")), 0u);
        for (int round = 0; round < 200; ++round) {
            unsigned char* const room = publish(router);
            ASSERT_NE(room, nullptr);
            target.store(room);
            LLMsg got;
            const ZvErrCode rc = device.Recv(got, 2000);
            let_go();
            if (rc != 0) {
                EXPECT_EQ(rc, zverr::MQ_INCORRECT_LLMSG);
                ++broken;
                break;
            }
            ++taken;
            EXPECT_EQ(got.system_type, 0x12010u);
            ASSERT_EQ(got.BodySize(), 64u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.Body()), 64),
                      std::string(64, 'z'));
        }
    }
    stop = true;
    flipper.join();
    EXPECT_GT(taken, 0) << broken << " connections broke";
    // Where the scheduler let the flipper land no rewrite between the
    // client's check and its copy (one loaded CPU for both threads), the
    // frames above were all whole: a frame rewritten before the client
    // reads it still has to break the connection as corrupt.
    RawRouter router;
    LRPCQIoDevice device(1);
    ASSERT_EQ(ConnectTo(device, router, router.ConnectString("BUFSZ=65536")), 0u);
    unsigned char* const room = publish(router);
    ASSERT_NE(room, nullptr);
    set_size(room, 0x00F00000u);
    LLMsg got;
    EXPECT_EQ(device.Recv(got, 2000), zverr::MQ_INCORRECT_LLMSG);
#endif
}

}  // namespace
}  // namespace zvtest
