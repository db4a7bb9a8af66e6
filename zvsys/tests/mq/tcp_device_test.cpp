// The TCP device's reading side as GetMsg meets it: frames split across
// time-outs, frames of the largest size, large frames one after another,
// refused headers and a closed peer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace zvtest {
namespace {

using zvpeer::CMqTestPeer;
using zvpeer::MakeFrame;

TEST_F(MqEngine, TcpFramesAcrossTimeoutsAndOfTheLargestSize) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    static size_t handled = 0;
    ZvLLMsgHandler handler = [](ZvMQConnHandle, const void*, uint32_t size, void*) {
        handled = size;
        return ZvErrCode{0};
    };
    ASSERT_EQ(ZvMQRegisterLLMsgHandler(h, 0x12005, handler, nullptr), 0u);

    // Half a frame, then a time-out: the next read completes the same frame.
    const Bytes frame = MakeFrame(0x12005, Bytes(100, 7));
    ASSERT_TRUE(peer.Send(Bytes(frame.begin(), frame.begin() + 30)));
    CZvMsgPtr got;
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 50), zverr::MQ_TIMEOUT);
    ASSERT_TRUE(peer.Send(Bytes(frame.begin() + 30, frame.end())));
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(handled, 100u);

    // Several frames in one segment, one of them larger than the read-ahead
    // buffer, then one of the largest size.
    Bytes burst;
    for (uint32_t size : {10u, 5000u, 3000u, 0u}) {
        const Bytes f = MakeFrame(0x12005, Bytes(size, 1));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(peer.Send(burst));
    for (size_t size : {10u, 5000u, 3000u, 0u}) {
        ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
        EXPECT_EQ(handled, size);
    }
    // Written while the client reads: it does not fit the sockets' buffers.
    std::thread writer([&] { peer.Send(MakeFrame(0x12005, Bytes(NS_ZvMQ::kLLMsgMaxSize, 2))); });
    const ZvErrCode large = ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled);
    if (large != 0) peer.DropClient();  // else the writer waits for a reader for ever
    writer.join();
    ASSERT_EQ(large, 0u);
    EXPECT_EQ(handled, NS_ZvMQ::kLLMsgMaxSize);
    uint32_t status = 0;
    ZvMQGetStatus(h, &status);
    EXPECT_EQ(status, 0x40002u);
}

// The read buffer of a large frame is kept for the next one: frames that
// grow, shrink and pass the kept bound, and one split by a time-out, each
// arrive with their own bytes.
TEST_F(MqEngine, TcpLargeFramesInAKeptReadBufferArriveWhole) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    static Bytes seen;
    ZvLLMsgHandler handler = [](ZvMQConnHandle, const void* body, uint32_t size, void*) {
        const auto* bytes = static_cast<const uint8_t*>(body);
        seen.assign(bytes, bytes + size);
        return ZvErrCode{0};
    };
    ASSERT_EQ(ZvMQRegisterLLMsgHandler(h, 0x12005, handler, nullptr), 0u);
    const auto body_of = [](size_t size, uint8_t seed) {
        Bytes body(size);
        for (size_t k = 0; k < size; ++k) body[k] = static_cast<uint8_t>(seed + k * 7 + k / 251);
        return body;
    };
    CZvMsgPtr got;
    uint8_t seed = 1;
    for (size_t size : {70000u, 200000u, 5000u, 70000u, 300000u, 8000u, 65536u}) {
        const Bytes body = body_of(size, seed++);
        // Written while the client reads: it may not fit the sockets' buffers.
        std::thread writer([&] { peer.Send(MakeFrame(0x12005, body)); });
        ASSERT_EQ(ZvMQGetMsg(h, got.Put(), 10000), 0u) << size;
        writer.join();
        EXPECT_TRUE(seen == body) << size;
    }
    const Bytes body = body_of(90000, 99);
    const Bytes frame = MakeFrame(0x12005, body);
    ASSERT_TRUE(peer.Send(Bytes(frame.begin(), frame.begin() + 40000)));
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 50), zverr::MQ_TIMEOUT);
    ASSERT_TRUE(peer.Send(Bytes(frame.begin() + 40000, frame.end())));
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), 10000), 0u);
    EXPECT_TRUE(seen == body);
}

TEST_F(MqEngine, TcpRefusedHeadersAndAClosedPeerBreakTheConnection) {
    const struct {
        const char* name;
        Bytes bytes;  // empty: the peer closes the connection
        ZvErrCode rc;
        const char* line;
    } cases[] = {
        {"bad signature", MakeFrame(0x4004, {}, 0), zverr::MQ_LL_BAD_SIGNATURE, nullptr},
        {"size above the limit", zvtest::MakeFrameWithSize(0x12005, NS_ZvMQ::kLLMsgMaxSize + 1, {}),
         zverr::MQ_LL_SIZE_TOOBIG, nullptr},
        {"peer closed",
         {},
         zverr::MQ_SOCK_CLOSED,
         "Recv failed; mq-conn 0x%016llX; socket closed by peer;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMqTestPeer peer;
        const ZvMQConnHandle h = Connected(peer);
        Bytes bytes = c.bytes;
        if (c.rc == zverr::MQ_LL_BAD_SIGNATURE) bytes[3] = 0x28;
        if (bytes.empty())
            peer.DropClient();
        else
            ASSERT_TRUE(peer.Send(bytes));
        TakeLog();
        CZvMsgPtr got;
        EXPECT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), c.rc);
        const std::string log = TakeLog();
        if (c.line) {
            char line[128];
            std::snprintf(line, sizeof line, c.line,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
            EXPECT_TRUE(Contains(log, line)) << log;
        }
        EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 10), zverr::MQ_INVALID_CONNECTION);
        EXPECT_EQ(ZvMQPostMsg(h, NewMsg()), zverr::MQ_INVALID_CONNECTION);
        uint32_t status = 0;
        ZvMQGetStatus(h, &status);
        EXPECT_EQ(status, 0x40006u);
    }
}

// Frames of many threads leave in gather writes that the kernel cuts short
// (they are larger than the sockets' buffers): every frame arrives whole, in
// each thread's order, none interleaved with another.
TEST_F(MqEngine, TcpGatherWritesOfManyThreadsKeepEveryFrameWhole) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    constexpr int kThreads = 8, kFrames = 40;
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i) {
                // Thread and sequence in the first two bytes, the rest a
                // pattern of both; sizes from 1 KiB to about 300 KiB.
                Bytes body(1024 + ((t * 7 + i * 13) % 40) * 7600, 0);
                body[0] = static_cast<uint8_t>(t);
                body[1] = static_cast<uint8_t>(i);
                for (size_t k = 2; k < body.size(); ++k)
                    body[k] = static_cast<uint8_t>(t * 31 + i + k);
                if (ZvMQPostLLMsg(h, 0x12005, 0, body.data(), uint32_t(body.size())) != 0) ++failed;
            }
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(failed.load(), 0);
    std::vector<Bytes> frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        frames = peer.Received();
        frames.erase(std::remove_if(frames.begin(), frames.end(),
                                    [](const Bytes& f) {
                                        return NS_ZvMQ::ReadLLMsgHeader(f.data()).type != 0x12005;
                                    }),
                     frames.end());
        if (frames.size() >= size_t(kThreads * kFrames) ||
            std::chrono::steady_clock::now() > deadline)
            break;
        peer.WaitFrame(0, peer.ReceivedCount(), 200, nullptr);
    }
    ASSERT_EQ(frames.size(), size_t(kThreads * kFrames));
    std::vector<int> next(kThreads, 0);
    for (const Bytes& frame : frames) {
        ASSERT_GE(frame.size(), 22u);
        const uint8_t* body = frame.data() + 20;
        const size_t size = frame.size() - 20;
        const int t = body[0], i = body[1];
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]++) << "thread " << t;
        EXPECT_EQ(size, size_t(1024 + ((t * 7 + i * 13) % 40) * 7600));
        bool whole = true;
        for (size_t k = 2; k < size && whole; ++k)
            whole = body[k] == static_cast<uint8_t>(t * 31 + i + k);
        EXPECT_TRUE(whole) << "thread " << t << " frame " << i;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kFrames);
}

}  // namespace
}  // namespace zvtest
