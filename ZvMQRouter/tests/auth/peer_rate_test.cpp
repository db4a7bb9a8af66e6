// The bound on how often one peer address may cause a request to the
// authentication server: per address, per window, with a bounded table.
#include "runtime/peer_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using runtime::CPeerRateBound;

TEST(PeerRateBound, EachAddressHasItsOwnCountPerWindow) {
    CPeerRateBound bound(3, 1000);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(bound.Allow("10.0.0.1", 100 + i)) << i;
    EXPECT_FALSE(bound.Allow("10.0.0.1", 200));
    EXPECT_FALSE(bound.Allow("10.0.0.1", 1099));  // still the same window
    EXPECT_TRUE(bound.Allow("10.0.0.2", 200));    // another address
    EXPECT_TRUE(bound.Allow("10.0.0.1", 1100));   // a new window
    EXPECT_TRUE(bound.Allow("10.0.0.1", 1101));
    EXPECT_TRUE(bound.Allow("10.0.0.1", 1102));
    EXPECT_FALSE(bound.Allow("10.0.0.1", 1103));
}

// A full table makes room: first for windows that are over, else for the
// address seen least recently; a refused address stays refused meanwhile.
TEST(PeerRateBound, AFullTableMakesRoomWithoutForgettingABusyPeer) {
    CPeerRateBound bound(1, 1000, 3);
    EXPECT_TRUE(bound.Allow("busy", 0));
    EXPECT_TRUE(bound.Allow("a", 1));
    EXPECT_TRUE(bound.Allow("b", 2));
    EXPECT_FALSE(bound.Allow("busy", 3));     // seen last now
    EXPECT_TRUE(bound.Allow("c", 4));         // "a" makes room
    EXPECT_FALSE(bound.Allow("busy", 5));
    EXPECT_TRUE(bound.Allow("a", 6));         // "b" makes room; "a" counts anew
    EXPECT_FALSE(bound.Allow("busy", 7));
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(bound.Allow("p" + std::to_string(i), 2000 + i));
}

}  // namespace
