// The exchange's link to its clients when the router refuses its posts
// (here: no router at all): posts wait in order, and a client whose waiting
// messages outgrow the bound is cut off once, holding nothing.
#include "link/mq_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvsys/msg.h"

namespace exchsim {
namespace {

CZvMsgPtr Message(const std::string& to, size_t body) {
    CZvMsgPtr m;
    EXPECT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    ZvMsgSetAddrTo(m, to.c_str());
    const std::vector<uint8_t> bytes(body, 0x5A);
    ZvMsgSetBody(m, bytes.data(), bytes.size());
    return m;
}

TEST(MqLink, AClientWhoseRefusedPostsOutgrowTheBoundIsCutOffOnce) {
    MqLink link;
    auto stuck = link.Client("N1.stuck");
    auto other = link.Client("N1.other");
    ASSERT_TRUE(other->Post(Message("N1.other", 16)));
    constexpr size_t kBody = 1u << 20;
    size_t posted = 0;
    while (stuck->Post(Message("N1.stuck", kBody))) {
        ++posted;
        ASSERT_LE(posted * kBody, MqLink::kMaxQueuedBytes + kBody) << "never cut off";
    }
    EXPECT_GE((posted + 1) * kBody, MqLink::kMaxQueuedBytes);
    std::vector<std::string> cut;
    link.Flush(&cut);
    EXPECT_EQ(cut, std::vector<std::string>{"N1.stuck"});
    EXPECT_EQ(link.QueuedMessages(), 1u);  // the other client's post waits on
    // Cut off: nothing more is kept for it, and it is named only once; its
    // last word is tried, not kept.
    EXPECT_FALSE(stuck->Post(Message("N1.stuck", 16)));
    EXPECT_FALSE(stuck->PostLast(Message("N1.stuck", 16)));
    cut.clear();
    link.Flush(&cut);
    EXPECT_TRUE(cut.empty());
    EXPECT_EQ(link.QueuedMessages(), 1u);
}

}  // namespace
}  // namespace exchsim
