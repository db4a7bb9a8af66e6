// The root's time in the real router program: a program connected with
// TIMESYNC=1 receives the root's 0x10001 message at its next broadcast (one
// period, a minute, at most).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/zv_time.h"
#include "zvtest/router_process.h"

namespace {

// Starts a router configured as a root, connects this process to it with TIMESYNC=1 and reads
// messages until the time message arrives or the deadline passes. The message must name the root's
// node as its sender and carry a time close to the local clock. The library is started before the
// connection is made, and the connection is freed before the library's cleanup and the router's
// stop.
TEST(TimeSyncRouterTest, ARootRouterTellsItsProgramsItsTime) {
    const std::string node = "TR" + std::to_string(::getpid());
    zvtest::RouterProcess router;
    ASSERT_NO_FATAL_FAILURE(router.Start(
        "threads=3\nlrpcq_peer_alive_timeout=30000\n",
        "[AS:NS]\nUSERNAME=" + node + "\nPASSWORD=Test-Secret\n[routeinfo]\ntype=root\n"));
    ASSERT_TRUE(router.WaitForLog("Nodename '" + node + "' set")) << router.Tail();

    ASSERT_EQ(ZvMQStartup(), 0u);
    ZvMQConnHandle app{};
    ASSERT_EQ(ZvMQCreateConnection(&app), 0u);
    int fatal = 0;
    ASSERT_EQ(
        ZvMQConnectEx(app, (router.ConnString("timeapp") + ";TIMESYNC=1").c_str(), 10000, &fatal),
        0u);

    bool told = false;
    // Ten seconds more than the broadcast period, so a connection made just after one broadcast
    // still sees the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(70);
    while (!told && std::chrono::steady_clock::now() < deadline) {
        CZvMsgPtr msg;
        // Waiting in slices of a second lets the loop look at the deadline again when nothing
        // comes.
        if (ZvMQGetMsg(app, msg.Put(), 1000) != 0 || !msg) continue;
        uint32_t type = 0;
        const char* category = nullptr;
        ZvMsgGetType(msg, &type);
        ZvMsgGetCategory(msg, &category);
        if (type != 7 || category == nullptr || std::strcmp(category, "Zv_System") != 0) continue;
        told = true;
        char from[64] = "";
        // The size goes in as the buffer's capacity and comes back as the field's length, so it is
        // set anew before the next copy.
        uint64_t size = sizeof from;
        ASSERT_EQ(ZvMsgCopyField(msg, "Zv_From", from, &size), 0u);
        // The length is bounded by strnlen, so the text need not end with a null.
        EXPECT_EQ(std::string(from, strnlen(from, size)), node);
        ZvTIME root{};
        size = sizeof root;
        ASSERT_EQ(ZvMsgCopyField(msg, "Zv_Time", &root, &size), 0u);
        ASSERT_EQ(size, sizeof root);
        ZvTIME now{};
        ZvTimeGetCurrent(&now);
        // The absolute value allows the root's time to be up to five seconds ahead or behind.
        EXPECT_LT(std::abs(ZvTimeDiffEx(&now, &root, zvtime::MILLISECONDS)), 5000);
    }
    EXPECT_TRUE(told) << router.Tail();
    ZvMQFreeConnection(app);
    ZvMQCleanup();
    router.Stop();
    router.PrintLogOnFailure();
}

}  // namespace
