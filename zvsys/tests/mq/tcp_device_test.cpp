// The TCP device's reading side as GetMsg meets it: frames split across
// time-outs, frames of the largest size, refused headers and a closed peer.
#include <thread>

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
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), 2000), 0u);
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
        ASSERT_EQ(ZvMQGetMsg(h, got.Put(), 2000), 0u);
        EXPECT_EQ(handled, size);
    }
    // Written while the client reads: it does not fit the sockets' buffers.
    std::thread writer([&] { peer.Send(MakeFrame(0x12005, Bytes(NS_ZvMQ::kLLMsgMaxSize, 2))); });
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 10000), 0u);
    writer.join();
    EXPECT_EQ(handled, NS_ZvMQ::kLLMsgMaxSize);
    uint32_t status = 0;
    ZvMQGetStatus(h, &status);
    EXPECT_EQ(status, 0x40002u);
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
        EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 2000), c.rc);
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

}  // namespace
}  // namespace zvtest
