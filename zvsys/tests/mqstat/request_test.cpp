// Statistics requests and replies, and answering them on a connection
// (through a test double of the connection side).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "zvtest/log_capture.h"
#include "mqstat/stat_request.h"
#include "stat_test_util.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"

namespace {

using namespace stat_test;

// A request as a program sends it: category, addresses, send id, query.
CZvMsgPtr Request(const char* query, const char* from = "node1.app",
                  const char* category = "Zv_MQ_STAT") {
    // A null query, sender or category leaves that field out of the message altogether, so the
    // tests can build requests that lack exactly one part.
    CZvMsgPtr m;
    EXPECT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    if (category) ZvMsgSetCategory(m, category);
    if (from) ZvMsgSetAddrFrom(m, from);
    ZvMsgSetAddrTo(m, "node1.router");
    ZvMsgSetSendId(m, 0x1122334455667788ull);
    // The length counts the terminating zero. Without it the request would be refused as an
    // unterminated string, as the case built with 11 bytes below shows.
    if (query) ZvMsgSetBody(m, query, std::strlen(query) + 1);
    return m;
}

// Returns all the body's bytes, terminating zero included. Expected strings therefore end in an
// explicit '\0', which also proves that exactly one zero is sent.
std::string Body(ZvMsg* m) {
    const void* data = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(ZvMsgGetBody(m, &data, &size), 0u);
    return std::string(static_cast<const char*>(data), size);
}

std::string Text(ZvMsg* m, const char* field) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(m, field, &data, &size) != 0) return "<none>";
    return static_cast<const char*>(data);
}

// The result of the read is not checked, so a failed read would look like type 0.
uint32_t Type(ZvMsg* m) {
    uint32_t t = 0;
    ZvMsgGetType(m, &t);
    return t;
}

using Requests = StatFixture;

TEST_F(Requests, ReplyCarriesTheTableAndTheRequestsAddresses) {
    CZvMsgPtr req = Request("GET STATS Beta");
    std::string text;
    int64_t id = 0;
    // Capturing has to start before the request is handled, since the line checked next is written
    // during that call.
    zvtest::CaptureLog();
    // The third argument withholds the right to run actions. Reading x of Beta needs none, so the
    // query still succeeds.
    ASSERT_EQ(NS_Stat::HandleRequest(reg, req, false, text, id), 0u);
    EXPECT_NE(
        zvtest::GetCapturedLog().find(";MQ_stat;;Request received; query 'GET STATS Beta'; id 1"),
        std::string::npos);
    EXPECT_EQ(id, 1);

    CZvMsgPtr reply;
    // The reply is derived from the request: its sender becomes the receiver, its receiver the
    // sender, and its send id the reply id that lets the asker match the two.
    ASSERT_EQ(NS_Stat::BuildReply(0, text, req, id, reply.Put()), 0u);
    EXPECT_EQ(Text(reply, "Zv_Category"), "Zv_MQ_STAT");
    EXPECT_EQ(Text(reply, "Zv_To"), "node1.app");
    EXPECT_EQ(Text(reply, "Zv_From"), "node1.router");
    uint64_t reply_id = 0;
    ZvMsgGetReplyId(reply, &reply_id);
    EXPECT_EQ(reply_id, 0x1122334455667788ull);
    EXPECT_EQ(Type(reply), 0u);
    // One terminating zero.
    EXPECT_EQ(Body(reply), kStatsHeader + std::string(kB) + "; x; 0; 8; -5\n" + '\0');

    // A nonzero code ends up in two places: as the message type, and as its name appended to the
    // text after "; ".
    ASSERT_EQ(
        NS_Stat::BuildReply(zverr::MQSTAT_INVALID_QUERY, "Invalid query", req, id, reply.Put()),
        0u);
    EXPECT_EQ(Type(reply), zverr::MQSTAT_INVALID_QUERY);
    EXPECT_EQ(Body(reply), std::string("Invalid query; MQSTAT:INVALID_QUERY") + '\0');
}

TEST_F(Requests, RefusesBadRequestsBeforeTheQuery) {
    // One refused request and what it must give: the returned code, the text left for a reply and
    // a piece of the log. `what` names the case when a check fails.
    struct Case {
        const char* what;
        CZvMsgPtr msg;
        ZvErrCode code;
        std::string text;
        const char* log;
    };
    std::vector<Case> cases;
    // A missing category has a code of its own, while a wrong one counts as an invalid query. The
    // router service relies on the difference to decide whether it replies.
    cases.push_back({"no category", Request("GET MODULES", "a.b", nullptr), NS_Stat::kNoCategory,
                     "Invalid query", ""});
    cases.push_back({"other category", Request("GET MODULES", "a.b", "Zv_System"),
                     zverr::MQSTAT_INVALID_QUERY, "Invalid query", ""});
    cases.push_back(
        {"no body", Request(nullptr), zverr::MQSTAT_INVALID_QUERY, "", "Invalid query (empty)"});
    CZvMsgPtr unterminated = Request(nullptr);
    // 11 is the length of "GET MODULES" without its terminator, so the last byte of the body is
    // 'S' and not zero.
    ZvMsgSetBody(unterminated, "GET MODULES", 11);
    cases.push_back({"unterminated", std::move(unterminated), zverr::MQSTAT_INVALID_QUERY, "",
                     "Invalid query (unterminated string)"});
    for (Case& c : cases) {
        std::string text;
        int64_t id = 0;
        zvtest::CaptureLog();
        // Actions are allowed here, so none of the refusals can come from a missing right.
        EXPECT_EQ(NS_Stat::HandleRequest(reg, c.msg, true, text, id), c.code) << c.what;
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_EQ(text, c.text) << c.what;
        // An empty expected piece is found at position 0, so the two category cases put no demand
        // on the log.
        EXPECT_NE(log.find(c.log), std::string::npos) << c.what;
        EXPECT_EQ(id, 0) << c.what;  // no request id taken
    }
    // A zero inside the body ends the query there.
    CZvMsgPtr inner = Request(nullptr);
    // 13 characters of query, the inner zero, "junk" and the final zero make 19 bytes. The body
    // thus ends in a zero and passes the terminator check, yet only "GET MODULES 3" is read.
    ZvMsgSetBody(inner, "GET MODULES 3\0junk", 19);
    std::string text;
    int64_t id = 0;
    zvtest::CaptureLog();
    EXPECT_EQ(NS_Stat::HandleRequest(reg, inner, true, text, id), 0u);
    zvtest::GetCapturedLog();
    // Module 3 is Beta, the third one the fixture registers, so a single row follows the header.
    EXPECT_EQ(text, kModulesHeader + std::string(kB) + "\n");
}

TEST(StatRequest, SenderNodeIsReadWithinItsField) {
    std::string node;
    // The size is that of the field with its terminator: 11 characters and a zero give 12. The
    // node ends at the first dot, so "app.x" plays no part.
    EXPECT_TRUE(NS_Stat::SenderNode("node1.app.x", 12, node));
    EXPECT_EQ(node, "node1");
    EXPECT_TRUE(NS_Stat::SenderNode("plain", 6, node));
    EXPECT_EQ(node, "plain");
    EXPECT_TRUE(NS_Stat::SenderNode("abcdef", 3, node));  // no terminator within the field
    EXPECT_EQ(node, "abc");
    // 1023 characters is the longest node accepted. One more is refused instead of being cut,
    // because a cut name could equal another node's.
    const std::string longest(1023, 'n'), too_long(1024, 'n');
    EXPECT_TRUE(NS_Stat::SenderNode((longest + ".a").c_str(), 1026, node));
    EXPECT_FALSE(NS_Stat::SenderNode((too_long + ".a").c_str(), 1027, node));
    // Two empty names do not match. Otherwise a sender such as ".app" would pass for the own node
    // wherever that node's name is empty.
    EXPECT_FALSE(NS_Stat::IsOwnNode("", ""));
    EXPECT_TRUE(NS_Stat::IsOwnNode("n", "n"));
    EXPECT_FALSE(NS_Stat::IsOwnNode("n", "N"));
}

// The connection side of a client: its node, its administrators, the
// replies it posted.
struct FakeConnection : NS_Stat::IRequestConnection {
    bool IsAdmin(const char* node) override { return admins.count(node) != 0; }
    ZvErrCode GetNodeName(char* buffer, uint32_t size) override {
        // The buffer must also hold the terminator: "node1" needs 6 bytes, so a size of 5 is
        // refused and nothing is written.
        if (own.size() >= size) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, own.c_str(), own.size() + 1);
        return 0;
    }
    // Keeps copies of the body and type, so the tests can compare them after the reply message
    // itself is gone.
    ZvErrCode PostReply(ZvMsg* request, ZvMsg* reply) override {
        EXPECT_NE(request, nullptr);
        replies.push_back(Body(reply));
        types.push_back(Type(reply));
        return 0;
    }
    std::string own = "node1";
    std::set<std::string> admins = {"boss"};
    std::vector<std::string> replies;
    std::vector<uint32_t> types;
};

using ProcessOnConnection = StatFixture;

TEST_F(ProcessOnConnection, AnswersOwnNodeAndAdministratorsOnly) {
    FakeConnection conn;
    zvtest::CaptureLog();
    // No message at all, like a message of another category, gives 0: not taken, no error and no
    // reply.
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, nullptr), 0u);
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET MODULES", "x.y", "Zv_System")), 0u);
    // Without a sender there is no node to check, so the request fails before the question of
    // rights comes up.
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET MODULES", nullptr)),
              zverr::MSG_FIELD_NOT_FOUND);
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET MODULES", "node2.app")),
              zverr::MQ_ACCESS_DENY);
    // The node part before the dot is empty, and that is neither the own node nor an
    // administrator.
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET MODULES", ".app")),
              zverr::MQ_ACCESS_DENY);
    // A node cut to its first 1023 characters must not pass for the own one.
    conn.own = std::string(1023, 'n');
    EXPECT_EQ(NS_Stat::ProcessMsgOn(
                  reg, conn, Request("GET MODULES", (std::string(1024, 'n') + ".a").c_str())),
              zverr::MQ_ACCESS_DENY);
    // Back to the usual name, since the requests below are sent from node1.
    conn.own = "node1";
    // None of the six calls above may have posted anything; a denied sender learns of it through
    // no reply.
    EXPECT_TRUE(conn.replies.empty());

    // 1 means that the request was taken and answered. The sender of the own node and the
    // administrator get the same table.
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET MODULES 3", "node1.app")), 1u);
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET MODULES 3", "boss.app")), 1u);
    // A bad query is answered with its text and code 0, and gives 0.
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET", "node1.app")), 0u);
    zvtest::GetCapturedLog();
    const std::string modules3 = kModulesHeader + std::string(kB) + "\n" + '\0';
    EXPECT_EQ(conn.replies, (std::vector<std::string>{modules3, modules3,
                                                      std::string("Invalid query... \n") + '\0'}));
    EXPECT_EQ(conn.types, (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(ProcessOnConnection, ActionsRunForAdministratorsOnly) {
    FakeConnection conn;
    zvtest::CaptureLog();
    // The own node may read statistics, but "act" is announced as an action, and that takes an
    // administrator.
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET STATS Alpha act", "node1.app")),
              zverr::MQ_ACCESS_DENY);
    // The count shows that the right is checked before the functor is called, not merely before
    // the reply is posted.
    EXPECT_EQ(act.calls, 0);
    EXPECT_TRUE(conn.replies.empty());
    EXPECT_EQ(NS_Stat::ProcessMsgOn(reg, conn, Request("GET STATS Alpha act", "boss.app")), 1u);
    zvtest::GetCapturedLog();
    EXPECT_EQ(act.calls, 1);
    ASSERT_EQ(conn.replies.size(), 1u);
    // Index 6, because "act" is the seventh statistic the fixture announces for the first Alpha
    // and indexes start at 0.
    EXPECT_EQ(conn.replies[0], kStatsHeader + std::string(kA1) + "; act; 6; 15; acted\n" + '\0');
}

TEST_F(ProcessOnConnection, BlocksAreReadWithinTheirSize) {
    FakeConnection conn;
    CZvMsgPtr req = Request("GET MODULES 3");
    uint64_t size = 0;
    ASSERT_EQ(ZvMsgGetMessageBlockSize(req, &size), 0u);
    std::vector<unsigned char> block(size);
    ASSERT_EQ(ZvMsgSaveMessageToBlock(req, block.data(), size), 0u);
    zvtest::CaptureLog();
    EXPECT_EQ(NS_Stat::ProcessBlockOn(reg, conn, block.data(), size), 1u);
    // Ten bytes are too few for the fields that tell whether the block is a statistics request, so
    // it is not taken.
    EXPECT_EQ(NS_Stat::ProcessBlockOn(reg, conn, block.data(), 10), 0u);
    // Standard fields readable, the end cut off: taken, but no message to answer.
    EXPECT_EQ(NS_Stat::ProcessBlockOn(reg, conn, block.data(), size - 1), 1u);
    EXPECT_EQ(NS_Stat::ProcessBlockOn(reg, conn, nullptr, 0), 0u);
    CZvMsgPtr other = Request("GET MODULES 3", "node1.app", "Other");
    ASSERT_EQ(ZvMsgGetMessageBlockSize(other, &size), 0u);
    // The other category changes the block's size, so the buffer has to follow before the message
    // is saved.
    block.resize(size);
    ASSERT_EQ(ZvMsgSaveMessageToBlock(other, block.data(), size), 0u);
    EXPECT_EQ(NS_Stat::ProcessBlockOn(reg, conn, block.data(), size), 0u);
    zvtest::GetCapturedLog();
    // Of the five blocks only the first, complete one was answered.
    EXPECT_EQ(conn.replies.size(), 1u);
}

}  // namespace
