// grnt_soak: guaranteed delivery across three real routers while the
// receiver's router is killed with SIGKILL at random points of the flow, for
// longer than the suite's test (tests/grnt_tree_test.cpp) does. Test
// equipment, not the suite: run by hand, from the build's bin folder.
//
//   ZV_SOAK_MESSAGES=5000 ZV_SOAK_KILLS=10 ZV_SOAK_SEED=7 build/bin/grnt_soak
//
// Kill points are drawn from the seed (printed); each kill comes a random
// 0-300 ms after its point, so that it cuts the routers' work anywhere. The
// figures are printed at the end: messages, kills, offers and the ones that
// came again after their acknowledgement, confirmations, time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zvtest/grnt_flow.h"
#include "zvtest/log_capture.h"

namespace {

int Setting(const char* name, int def) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : def;
}

TEST(GrntSoak, ReceiversRouterKilledAtRandom) {
    const int messages = Setting("ZV_SOAK_MESSAGES", 5000);
    const int kills = Setting("ZV_SOAK_KILLS", 10);
    const unsigned seed = static_cast<unsigned>(
        Setting("ZV_SOAK_SEED",
                static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count())));
    std::printf("grnt_soak: %d messages, %d kills, seed %u\n", messages, kills, seed);
    std::mt19937 random(seed);
    std::vector<size_t> points;
    for (int i = 0; i < kills; ++i)
        points.push_back(std::uniform_int_distribution<size_t>(1, messages - 1)(random));
    std::sort(points.begin(), points.end());

    zvtest::CaptureLog();
    zvtest::RouterTree tree(zvtest::GrntTreeOptions());
    tree.Start({}, zvtest::GrntTreeIni(), zvtest::GrntTreeIni());
    if (::testing::Test::HasFatalFailure()) return;
    const zvtest::GrntFlowResult r = zvtest::RunGrntFlow(
        tree, zvtest::GrntTreeIni(), messages, points,
        [&] {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        },
        600000);
    EXPECT_EQ(r.failure, "") << tree.b.Tail();
    EXPECT_EQ(r.ids, size_t(messages));
    EXPECT_EQ(r.offered, r.ids);
    EXPECT_EQ(r.confirmed, r.ids);
    std::printf(
        "grnt_soak: posted %d, kills %d, offered %zu of %zu ids (%zu offers, %zu after their "
        "acknowledgement), confirmed %zu (%zu confirmations), receiver connections %d, %.1f s\n",
        r.posted, r.kills, r.offered, r.ids, r.offers, r.repeats_after_ack, r.confirmed,
        r.confirmations, r.receiver_connections, r.seconds);
    tree.Stop();
    zvtest::GetCapturedLog();
}

}  // namespace
