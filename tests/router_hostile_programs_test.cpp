// Programs that lie to the real router: frames routed under another
// program's address or of types only routers send, and application names
// that would break addressing or pass for the router. The router runs from
// build/bin with an owner-only ini; the programs are raw local-queue clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/lrpcq_client.h"
#include "zvtest/router_process.h"

namespace {

class RouterHostileProgramsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0); }
    static void TearDownTestSuite() { ZvMQCleanup(); }
    void TearDown() override {
        m_router.Stop();
        m_router.PrintLogOnFailure();
    }
    zvtest::RouterProcess m_router;
};

std::string Block(const char* to, const char* from, const char* category, uint32_t type,
                  const std::string& body, uint64_t send_id = 0, uint64_t reply_id = 0) {
    ZvMsg* msg = nullptr;
    EXPECT_EQ(ZvMsgCreateMessage(&msg), 0);
    if (send_id) ZvMsgSetSendId(msg, send_id);
    if (reply_id) ZvMsgSetReplyId(msg, reply_id);
    ZvMsgSetCategory(msg, category);
    ZvMsgSetType(msg, type);
    ZvMsgSetAddrTo(msg, to);
    if (from) ZvMsgSetAddrFrom(msg, from);
    ZvMsgSetBody(msg, body.data(), body.size());
    uint64_t size = 0;
    EXPECT_EQ(ZvMsgGetMessageBlockSize(msg, &size), 0);
    std::string block(size, '\0');
    EXPECT_EQ(ZvMsgSaveMessageToBlock(msg, block.data(), size), 0);
    ZvMsgFreeMessage(msg);
    return block;
}

// Every routed frame a program sends reaches its receiver under the
// program's own address, or not at all when it is of a type only routers
// send (the router's status, acknowledgements, failed sends, replies handed
// over...) or not a message.
TEST_F(RouterHostileProgramsTest, RoutedFramesCarryTheTrueSenderOrNothing) {
    m_router.Start("threads=2\nlrpcq_peer_alive_timeout=30000\n");
    if (HasFatalFailure()) return;
    zvtest::LrpcqClient liar, receiver;
    m_router.LogIn(liar, "Liar");
    m_router.LogIn(receiver, "Victim");
    if (HasFatalFailure()) return;

    struct Case {
        uint32_t type;
        uint32_t flags;
        bool delivered;
    };
    const Case cases[] = {
        {0x4004, 3, true},     // a post: the program's own word
        {0x12010, 3, true},    // a type of the programs' own
        {0x4004, 1, false},    // routed but not a message: no sender to check
        {0x5002, 3, false},    // the router's status
        {0x5001, 3, false},    // a post's acknowledgement
        {0x5000, 3, false},    // an operation's result
        {0x4009, 3, false},    // a failed send
        {0x4008, 3, false},    // a send handed over
        {0x4005, 3, false},    // a reply
        {0x4010, 3, false},
        {0x1002, 3, false},    // the router validating the connection
        {0x1005, 3, false},    // the connection check
        {0x3000, 3, false},    // a send between routers
        {0x6000, 3, false},    // the service registry
        {0x7000, 3, false},    // a trace route hop
        {0x8000, 3, false},    // guaranteed delivery
        {0x10001, 3, false},   // time synchronisation
        {0x12001, 3, false},   // a replica delivery
    };
    std::set<std::string> expected;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(c.type) + "/" + std::to_string(c.flags);
        const std::string block = Block(".Victim", ".router", "forged", 1, tag);
        std::string body = block;
        if ((c.flags & 2) == 0) {
            // A routed frame without a message: {size, address} and bytes.
            const uint32_t n = sizeof ".Victim";
            body = std::string(reinterpret_cast<const char*>(&n), 4) +
                   std::string(".Victim", n) + block;
        }
        ASSERT_EQ(liar.Write(zvtest::LLFrame(c.type, body, c.flags)), 0);
        if (c.delivered) expected.insert(tag);
    }
    // A last post marks the end of what the liar sent.
    ASSERT_EQ(liar.Write(zvtest::LLFrame(0x4004, Block(".Victim", nullptr, "end", 1, ""), 3)), 0);

    std::set<std::string> got;
    for (;;) {
        LLMsgHeader h{};
        std::string body;
        ASSERT_EQ(receiver.ReadFrame(h, body, /*all=*/true), 0) << m_router.Tail();
        const char* from = nullptr;
        const char* category = nullptr;
        const void* data = nullptr;
        uint64_t size = 0;
        if (ZvMsgGetStandartFieldsFromBlock(body.data(), body.size(), nullptr, nullptr, nullptr,
                                            &from, nullptr, &category, &data, &size) != 0 ||
            category == nullptr ||
            (std::strcmp(category, "forged") != 0 && std::strcmp(category, "end") != 0))
            continue;  // the router's own frames
        ASSERT_NE(from, nullptr);
        EXPECT_STREQ(from, ".Liar") << "type 0x" << std::hex << h.type;
        if (std::strcmp(category, "end") == 0) break;
        got.insert(std::string(static_cast<const char*>(data), size));
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(m_router.WaitForLog("Routed frame from a program refused"));
}

std::string U32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A program's send (0x4015) of a message to `to` with its send id.
std::string SendFrame(const char* to, uint64_t send_id, const std::string& body,
                      uint32_t timeout_ms = 60000) {
    return zvtest::LLFrame(0x4015, U32(timeout_ms) + Block(to, nullptr, "req", 1, body, send_id));
}

// A program's reply (0x4005, operation `number`) to the send `send_id` of `to`.
std::string ReplyFrame(uint32_t number, const char* to, uint64_t send_id, const std::string& body) {
    return zvtest::LLFrame(0x4005, U32(number) + Block(to, nullptr, "rep", 1, body, 0, send_id));
}

// The next frame of one of the types given; its message's category and
// body, or the frame's body when it holds no message.
struct Got {
    uint32_t type = 0;
    std::string category, body, raw;
};
Got NextOf(zvtest::LrpcqClient& client, std::initializer_list<uint32_t> types,
           uint32_t timeout_ms = 10000) {
    for (;;) {
        LLMsgHeader h{};
        std::string body;
        if (client.ReadFrame(h, body, false, timeout_ms) != 0) return {};
        if (std::find(types.begin(), types.end(), h.type) == types.end()) continue;
        Got got{h.type, "", "", body};
        const char* category = nullptr;
        const void* data = nullptr;
        uint64_t size = 0;
        if (ZvMsgGetStandartFieldsFromBlock(body.data(), body.size(), nullptr, nullptr, nullptr,
                                            nullptr, nullptr, &category, &data, &size) == 0) {
            got.category = category ? category : "";
            got.body.assign(static_cast<const char*>(data), size);
        }
        return got;
    }
}

// A send is answered only by the program it went to: another program's
// answer under its id is refused and the true answer still arrives.
TEST_F(RouterHostileProgramsTest, AReplyIsTakenOnlyFromTheProgramAsked) {
    m_router.Start("threads=2\nlrpcq_peer_alive_timeout=30000\n");
    if (HasFatalFailure()) return;
    zvtest::LrpcqClient a, b, c;
    m_router.LogIn(a, "A");
    m_router.LogIn(b, "B");
    m_router.LogIn(c, "C");
    if (HasFatalFailure()) return;
    const uint64_t id = 0x8000000100000001ull;
    ASSERT_EQ(a.Write(SendFrame(".B", id, "question")), 0);
    Got asked = NextOf(b, {0x4008});
    ASSERT_EQ(asked.body, "question");

    ASSERT_EQ(c.Write(ReplyFrame(7, ".A", id, "forged answer")), 0);
    Got result = NextOf(c, {0x5001});
    ASSERT_EQ(result.raw.size(), 16u);
    uint32_t code = 0;
    std::memcpy(&code, result.raw.data() + 4, 4);
    EXPECT_EQ(code, zverr::MQ_ORIG_MSG_NOT_FOUND);

    ASSERT_EQ(b.Write(ReplyFrame(8, ".A", id, "true answer")), 0);
    result = NextOf(b, {0x5001});
    ASSERT_EQ(result.raw.size(), 16u);
    std::memcpy(&code, result.raw.data() + 4, 4);
    EXPECT_EQ(code, 0u);
    const Got answer = NextOf(a, {0x4005});
    EXPECT_EQ(answer.body, "true answer");
}

// The sends a program waits on are bounded, and they go when either the
// asking program or the one asked goes.
TEST_F(RouterHostileProgramsTest, PendingSendsAreBoundedAndGoWithTheirPrograms) {
    m_router.Start("threads=2\nlrpcq_peer_alive_timeout=30000\nmax_pending_sends_per_program=3\n");
    if (HasFatalFailure()) return;
    uint64_t next_id = 0x8000000200000000ull;
    // `asker` sends four sends to `asked`: three are delivered, the fourth
    // refused at once.
    const auto three_of_four = [&](zvtest::LrpcqClient& asker, zvtest::LrpcqClient& asked,
                                   const char* to) {
        uint64_t fourth = 0;
        for (int i = 0; i < 4; ++i) {
            fourth = ++next_id;
            ASSERT_EQ(asker.Write(SendFrame(to, fourth, "q" + std::to_string(i))), 0);
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(NextOf(asked, {0x4008}).body, "q" + std::to_string(i));
        const Got failed = NextOf(asker, {0x4009});
        ASSERT_EQ(failed.raw.size(), 12u) << m_router.Tail();
        uint64_t id = 0;
        uint32_t code = 0;
        std::memcpy(&id, failed.raw.data(), 8);
        std::memcpy(&code, failed.raw.data() + 8, 4);
        EXPECT_EQ(id, fourth);
        EXPECT_EQ(code, zverr::COMMON_OVERFLOW);
        EXPECT_TRUE(NextOf(asked, {0x4008}, 300).type == 0);  // the fourth never came
    };
    auto asker = std::make_unique<zvtest::LrpcqClient>();
    m_router.LogIn(*asker, "Asker");
    if (HasFatalFailure()) return;
    {
        zvtest::LrpcqClient asked;
        m_router.LogIn(asked, "Asked1");
        if (HasFatalFailure()) return;
        three_of_four(*asker, asked, ".Asked1");
        if (HasFatalFailure()) return;
    }
    // The program asked went: its sends are dropped and the asker may ask
    // three more.
    ASSERT_TRUE(m_router.WaitForLog("Pending sends of a program that went dropped; addr '.Asked1'; 3"))
        << m_router.Tail();
    zvtest::LrpcqClient asked;
    m_router.LogIn(asked, "Asked2");
    if (HasFatalFailure()) return;
    three_of_four(*asker, asked, ".Asked2");
    if (HasFatalFailure()) return;

    // The asker went: its sends go too, and a new program of its name asks again.
    asker.reset();
    ASSERT_TRUE(m_router.WaitForLog("Pending sends of a program that went dropped; addr '.Asker'; 3"))
        << m_router.Tail();
    zvtest::LrpcqClient again;
    m_router.LogIn(again, "Asker");
    if (HasFatalFailure()) return;
    three_of_four(again, asked, ".Asked2");
}

// Names with control bytes, or that addresses and service tables read as
// something else, or the router's own name in any case, are refused; the
// program's connection is closed.
TEST_F(RouterHostileProgramsTest, NamesThatBreakAddressingAreRefused) {
    m_router.Start("threads=2\nlrpcq_peer_alive_timeout=30000\n");
    if (HasFatalFailure()) return;
    const std::string names[] = {
        "a.b", "*", "$(SELF)", "Router", "ROUTER", std::string("x\x01y"), "tab\there",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const int before = m_router.Count("due to bad name");
        zvtest::LrpcqClient program;
        m_router.LogIn(program, name, /*wait_accepted=*/false);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(m_router.WaitForLog("due to bad name", before)) << m_router.Tail();
        std::string packet;
        ZvErrCode rc = 0;
        while ((rc = program.Read(packet)) == 0) {
        }
        EXPECT_EQ(rc, zverr::LRPCQ_CLOSED);
        EXPECT_EQ(m_router.Count("Incoming local connection accepted;name '" + name + "'"), 0);
    }
    // A plain name still comes in.
    zvtest::LrpcqClient good;
    m_router.LogIn(good, "Good_1-x");
}

}  // namespace
