// A local-queue connection's own answers, without a channel or a router:
// what it says of itself and how a second end is ignored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "LRPCQConnection.h"
#include "Lock.h"
#include "zvtest/log_capture.h"

namespace {

TEST(LrpcqConnection, AnswersForALocalIncomingLink) {
    conn::CLRPCQServer server(nullptr, nullptr);
    auto* c = new conn::CLRPCQConnection(7, &server);
    EXPECT_EQ(c->GetLUID(), 7);
    EXPECT_FALSE(c->IsOutgoing());
    EXPECT_TRUE(c->IsLocal());
    EXPECT_STREQ(c->GetHostsInfo()->GetHost(), "127.0.0.1");
    EXPECT_EQ(c->GetHostsInfo()->GetPort(), 0u);
    // Connect refuses and still releases the caller's lock: another thread
    // can take it at once.
    CCSI held;
    held.Lock();
    EXPECT_EQ(c->Connect(&held), zverr::COMMON_NOT_IMPLEMENTED);
    std::thread([&] {
        held.Lock();
        held.Unlock();
    }).join();
    c->Release();
}

TEST(LrpcqConnection, OnlyTheFirstCloseActsAndItsLineFollowsTheKind) {
    struct Case {
        bool graceful;
        bool cleared_line;  // the non-graceful line, even for an empty queue
    };
    for (const Case& k : {Case{false, true}, Case{true, false}}) {
        conn::CLRPCQServer server(nullptr, nullptr);
        auto* c = new conn::CLRPCQConnection(1, &server);
        zvtest::CaptureLog();
        EXPECT_EQ(c->Close(true, k.graceful, nullptr), 0);
        EXPECT_EQ(c->Close(true, !k.graceful, nullptr), 0);
        const std::string log = zvtest::GetCapturedLog();
        const std::string cleared = "cleared send queue with total bytes 0";
        EXPECT_EQ(log.find(cleared) != std::string::npos, k.cleared_line) << log;
        EXPECT_EQ(log.find("gracefully closing"), std::string::npos) << log;
        // The second close did nothing: at most one line of either kind.
        EXPECT_EQ(log.find(cleared), log.rfind(cleared)) << log;
        c->Release();
    }
}

}  // namespace
