// Guaranteed delivery across three real routers (zvtest::RouterTree): a
// program on A sends guaranteed messages with confirmations to a program on
// B while B's router is killed with SIGKILL at set points of the flow and
// started again. Every message reaches the receiving program at least once
// (an offer that comes again carries the Zv_GrntId it came with), every
// confirmation reaches the sender, and no router keeps a message in its
// ZvMQGrnt3.db. The randomized, longer form is tools/grnt_soak.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zvtest/grnt_flow.h"
#include "zvtest/log_capture.h"

namespace {

constexpr int kMessages = 1000;

TEST(GrntTree, NothingIsLostWhileTheReceiversRouterIsKilled) {
    // The programs' connects while B's router is away fail with a line each.
    zvtest::CaptureLog();
    zvtest::RouterTree tree(zvtest::GrntTreeOptions());
    tree.Start({}, zvtest::GrntTreeIni(), zvtest::GrntTreeIni());
    if (::testing::Test::HasFatalFailure()) return;
    // SIGKILL at a third and at two thirds of the flow.
    const zvtest::GrntFlowResult r =
        zvtest::RunGrntFlow(tree, zvtest::GrntTreeIni(), kMessages,
                            {kMessages / 3, 2 * kMessages / 3}, nullptr, 180000);
    EXPECT_EQ(r.failure, "") << tree.b.Tail();
    EXPECT_EQ(r.posted, kMessages);
    EXPECT_EQ(r.ids, size_t{kMessages});
    EXPECT_EQ(r.offered, r.ids);
    EXPECT_EQ(r.confirmed, r.ids);
    EXPECT_EQ(r.bodies, size_t{kMessages});
    std::printf(
        "offers %zu (repeated after their acknowledgement %zu), confirmations %zu, "
        "receiver connections %d, %.1f s\n",
        r.offers, r.repeats_after_ack, r.confirmations, r.receiver_connections, r.seconds);
    tree.Stop();
    zvtest::GetCapturedLog();
}

}  // namespace
