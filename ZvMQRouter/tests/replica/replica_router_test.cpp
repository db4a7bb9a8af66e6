// The replica bridge in the real router program, logged in under a node
// name: a source on the ZvLRPCQ functions, a local program on the
// message-queue client that takes 0x12001 frames through its low-level
// handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replica_test_support.h"
#include "zvsys/lrpcq.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/router_process.h"

namespace {

using repltest::Message;

// Guards g_frames, which the frame handler fills while the test body polls and reads it.
std::mutex g_lock;
std::vector<std::string> g_frames;

// Copies the body, so the test can compare the frame after the handler has returned.
ZvErrCode OnReplica(ZvMQConnHandle, const void* body, uint32_t size, void*) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_frames.emplace_back(static_cast<const char*>(body), size);
    return 0;
}

// Takes the lock itself and gives it back before returning. It must not be called with g_lock
// held, since std::mutex is not recursive.
size_t FrameCount() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_frames.size();
}

TEST(ReplicaRouterTest, ASourceReachesALocalProgramAndGoesWhenTheProgramCloses) {
    // The process id keeps the node name, and the channel name made from it, apart from those of
    // another run on the same machine.
    const std::string node = "RN" + std::to_string(::getpid());
    zvtest::RouterProcess router;
    ASSERT_NO_FATAL_FAILURE(router.Start("threads=3\nlrpcq_peer_alive_timeout=30000\n",
                                         "[AS:NS]\nUSERNAME=" + node + "\nPASSWORD=Test-Secret\n"));
    ASSERT_TRUE(router.WaitForLog("Nodename '" + node + "' set")) << router.Tail();
    // The source connects to this channel name below, so the server has to be up first.
    ASSERT_TRUE(router.WaitForLog("lrpcq server 'ZvRepl_FastLink_" + node + "' started"))
        << router.Tail();

    ASSERT_EQ(ZvMQStartup(), 0u);
    // Registered before the connection is made, so that no frame can arrive without a handler.
    ASSERT_EQ(ZvMQRegisterLLMsgHandler(0, 0x12001, &OnReplica, nullptr), 0u);
    ZvMQConnHandle app{};
    ASSERT_EQ(ZvMQCreateConnection(&app), 0u);
    int fatal = 0;
    // The name "feedapp" makes this program the destination node + ".feedapp" used below.
    ASSERT_EQ(ZvMQConnectEx(app, router.ConnString("feedapp").c_str(), 10000, &fatal), 0u);

    CLrpcqChannel* source = nullptr;
    ASSERT_EQ(ZvLRPCQCreate(&source), 0u);
    ASSERT_EQ(ZvLRPCQConnect(source, ("ZvRepl_FastLink_" + node).c_str(), 3000), 0u);
    auto write = [&](const std::string& packet) {
        return ZvLRPCQWrite(source, packet.data(), static_cast<uint32_t>(packet.size()), 3000);
    };
    const uint32_t version = 14;
    // Three packets open the channel ahead of the messages: its name with the closing zero, a
    // four-byte version and a single byte 1. The name equals the local program's, which ties the
    // channel's life to that program in the last part of the test.
    ASSERT_EQ(write(std::string("feedapp\0", 8)), 0u);
    ASSERT_EQ(write(std::string(reinterpret_cast<const char*>(&version), 4)), 0u);
    ASSERT_EQ(write(std::string(1, '\1')), 0u);

    // The expected frame is common + own. The other node's group and the end code must not show up
    // in it.
    const std::string common = Message().Type(3).Body(std::string(200, 'c')).bytes;
    const std::string own = Message().To(node + ".feedapp").Var(5, std::string(200, 'o')).bytes;
    const std::string other = Message().To("ELSEWHERE.x").Var(5, std::string(200, 'e')).bytes;
    ASSERT_EQ(write(common + own + other + Message().End().bytes), 0u);
    ASSERT_EQ(write(Message().Type(3).End().bytes), 0u);  // no destination: nothing

    // A bounded wait of at most 100 rounds. Messages taken on the way are of no interest here but
    // still have to be freed.
    for (int i = 0; i < 100 && FrameCount() < 1; ++i) {
        ZvMsg* msg = nullptr;
        if (ZvMQGetMsg(app, &msg, 100) == 0 && msg) ZvMsgFreeMessage(msg);
    }
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ASSERT_EQ(g_frames.size(), 1u) << router.Tail();
        EXPECT_EQ(g_frames[0],
                  repltest::BridgeBody(node + ".router", node + ".feedapp", common + own));
    }
    // The other node's group had no route: dropped without a line.
    EXPECT_EQ(router.Log().find("Post msg to addr"), std::string::npos);

    // The program named like the channel leaves: the channel goes.
    ZvMQFreeConnection(app);
    EXPECT_TRUE(router.WaitForLog("Channel deleted;channelID"));
    const void* data = nullptr;
    uint32_t size = 0;
    // The source learns of the deletion through its own pipe: a waiting read ends with the closed
    // code.
    EXPECT_EQ(ZvLRPCQRead(source, &data, &size, 10000), zverr::LRPCQ_CLOSED);
    ZvLRPCQFree(source);
    ZvMQCleanup();

    router.Stop();
    // Looked for after Stop, because the line belongs to the shutdown.
    EXPECT_NE(router.Log().find("RouterReplica module stopped."), std::string::npos);
    router.PrintLogOnFailure();
}

}  // namespace
