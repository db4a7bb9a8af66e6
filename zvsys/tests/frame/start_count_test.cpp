/*
 * Tests a counter that runs one callback on the first start and another on the last stop. A start
 * callback's result decides whether the start counts, and a stop returns false when no start is
 * left to take back.
 */
#include "zvsys/start_count.h"

#include <gtest/gtest.h>

namespace {

TEST(StartCount, OnlyFirstStartAndLastStopWork) {
    CZvStartCount count;
    int starts = 0, stops = 0;
    auto first = [&] { return ++starts, ZvErrCode{0}; };
    auto last = [&] { ++stops; };
    EXPECT_EQ(count.Start(first), 0u);
    EXPECT_EQ(count.Start(first), 0u);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(count.Stop(last));
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(count.Stop(last));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(count.Stop(last));  // nothing left to stop
    EXPECT_EQ(stops, 1);
}

TEST(StartCount, FailedFirstStartTakesBackOrKeepsTheCount) {
    CZvStartCount retry;
    EXPECT_EQ(retry.Start([] { return zverr::INI_FILE_NOT_FOUND; }), zverr::INI_FILE_NOT_FOUND);
    EXPECT_EQ(retry.Count(), 0);  // the next start tries again

    CZvStartCount keep;
    // With Keep the error is still returned, but the count stays at 1 instead of going back to 0.
    EXPECT_EQ(keep.Start([] { return zverr::MQ_WINSOCK_INIT; }, CZvStartCount::OnFailure::Keep),
              zverr::MQ_WINSOCK_INIT);
    EXPECT_EQ(keep.Count(), 1);
}

TEST(StartCount, LaterStartCountsOnlyWhenAccepted) {
    CZvStartCount count;
    auto first = [] { return ZvErrCode{0}; };
    auto refuse = [] { return zverr::COMMON_ALREADY_DEFINED; };
    ASSERT_EQ(count.Start(first, refuse), 0u);
    // The second start asks the second callback, whose error leaves the count at 1.
    EXPECT_EQ(count.Start(first, refuse), zverr::COMMON_ALREADY_DEFINED);
    EXPECT_EQ(count.Count(), 1);
}

}  // namespace
