// Checks across a tree of three real routers (root R, children A and B):
// the root's time reaching a program on a child, commands from another node
// to the root's program monitor, a guaranteed message from a program on A to
// one on B across a SIGKILL of B's router.
#include "zvtest/router_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/zv_time.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/lrpcq_client.h"

namespace {

std::string Body(ZvMsg* msg) {
    const void* data = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(msg, &data, &size);
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

std::string Field(ZvMsg* msg, const char* name) {
    char text[256] = "";
    uint64_t size = sizeof text;
    if (ZvMsgCopyField(msg, name, text, &size) != 0) return {};
    return std::string(text, strnlen(text, size));
}

class RouterTreeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0); }
    static void TearDownTestSuite() { ZvMQCleanup(); }

    void TearDown() override {
        for (ZvMQConnHandle h : m_handles) ZvMQFreeConnection(h);
        m_tree.Stop();
    }

    ZvMQConnHandle Connect(const zvtest::RouterProcess& router, const std::string& name,
                           const std::string& options = "") {
        ZvMQConnHandle handle{};
        EXPECT_EQ(ZvMQCreateConnection(&handle), 0u);
        int fatal = 0;
        EXPECT_EQ(ZvMQConnectEx(handle, (router.ConnString(name) + options).c_str(),
                                zvtest::kWaitScaled, &fatal),
                  0u)
            << name;
        m_handles.push_back(handle);
        return handle;
    }

    // The body of the statistics answer to `query` asked by `handle`'s program.
    static std::string Statistics(ZvMQConnHandle handle, const std::string& query) {
        CZvMsgPtr ask;
        EXPECT_EQ(ZvMsgCreateMessage(ask.Put()), 0);
        ZvMsgSetCategory(ask, "Zv_MQ_STAT");
        ZvMsgSetAddrTo(ask, ".@MQ_STAT@");
        ZvMsgSetBody(ask, query.c_str(), query.size() + 1);
        CZvMsgPtr answer;
        EXPECT_EQ(ZvMQSendMsg(handle, ask, answer.Put(), 10000), 0);
        return answer ? Body(answer) : std::string();
    }

    zvtest::RouterTree m_tree;
    std::vector<ZvMQConnHandle> m_handles;
};

// A program on A that asked for the time gets R's at R's next broadcast (a
// minute at most), from A, and A's statistics show the delta to R's clock.
TEST_F(RouterTreeTest, TheRootsTimeReachesAProgramOnAChild) {
    m_tree.Start();
    if (HasFatalFailure()) return;
    ZvMQConnHandle app = Connect(m_tree.a, "timeapp", ";TIMESYNC=1");
    if (HasFailure()) return;

    CZvMsgPtr told;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(70);
    while (!told && std::chrono::steady_clock::now() < deadline) {
        CZvMsgPtr msg;
        if (ZvMQGetMsg(app, msg.Put(), 1000) != 0 || !msg) continue;
        uint32_t type = 0;
        const char* category = nullptr;
        ZvMsgGetType(msg, &type);
        ZvMsgGetCategory(msg, &category);
        if (type == 7 && category && std::strcmp(category, "Zv_System") == 0) told = std::move(msg);
    }
    ASSERT_TRUE(told) << m_tree.a.Tail() << m_tree.root.Tail();
    // Each router posts the time it passes on to its programs as its own.
    EXPECT_EQ(Field(told, "Zv_From"), "A");
    ZvTIME root{};
    uint64_t size = sizeof root;
    ASSERT_EQ(ZvMsgCopyField(told, "Zv_Time", &root, &size), 0u);
    ASSERT_EQ(size, sizeof root);
    ZvTIME now{};
    ZvTimeGetCurrent(&now);
    EXPECT_LT(std::abs(ZvTimeDiffEx(&now, &root, zvtime::MILLISECONDS)), 5000);

    const std::string stats = Statistics(app, "GET STATS TimeSync");
    const std::string name = "ROOT time delta; ";
    const size_t at = stats.find(name);
    ASSERT_NE(at, std::string::npos) << stats;
    const std::string line = stats.substr(at, stats.find('\n', at) - at);
    const long delta = std::strtol(line.substr(line.rfind("; ") + 2).c_str(), nullptr, 10);
    EXPECT_LT(std::abs(delta), 5000) << line;
}

// R's program monitor obeys a program on A only once A is on R's operator
// list: otherwise the answer is 0x601C with an empty text.
TEST_F(RouterTreeTest, TheRootsProgramMonitorObeysAnotherNodeOnlyAsOperator) {
    for (const auto& [oper, answer] :
         {std::pair<std::string, std::pair<uint32_t, std::string>>{"", {0x601Cu, ""}},
          {"oper=A\n", {0u, "[s]:\tSLAVE\tRUNNING"}}}) {
        SCOPED_TRACE(oper);
        zvtest::RouterTree tree;
        tree.Start({.routeinfo = oper,
                    .sections = "[ProgMon]\nSLAVE=s\n[ProgMon:s]\nCOMMANDLINE=pm_test_child "
                                "run=-1\n"});
        if (HasFatalFailure()) return;
        ASSERT_TRUE(tree.root.WaitForLog("Process started; name 's'")) << tree.root.Tail();
        ZvMQConnHandle app = Connect(tree.a, "pmctl");
        if (HasFailure()) return;

        CZvMsgPtr list;
        ASSERT_EQ(ZvMsgCreateMessage(list.Put()), 0);
        ZvMsgSetAddrTo(list, "R.ZvProgMon");
        ZvMsgSetCategory(list, "Zv_ProgMon");
        ZvMsgSetType(list, 0);
        CZvMsgPtr reply;
        ASSERT_EQ(ZvMQSendMsg(app, list, reply.Put(), 10000), 0) << tree.root.Tail();
        uint32_t code = ~0u;
        EXPECT_EQ(ZvMsgCopyFieldUINT32(reply, "ZVPROGMON_ZVERR", &code), 0);
        std::string text = Body(reply);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        EXPECT_EQ(code, answer.first);
        if (answer.second.empty()) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(text.substr(0, answer.second.size()), answer.second);
        }

        for (ZvMQConnHandle h : m_handles) ZvMQFreeConnection(h);
        m_handles.clear();
        tree.Stop();
    }
}

std::string U32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}
std::string U64(uint64_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 8);
}

// Guaranteed delivery between A and B: both keep their ZvMQGrnt3.db in their
// own folder and post again every second.
class RouterTreeGrntTest : public RouterTreeTest {
  protected:
    void SetUp() override {
        m_grnt.sections = "[grnt]\nrepeat_period=1\n[ZvDBSQLite3]\nbusy_timeout=300\n";
    }
    void TearDown() override {
        RouterTreeTest::TearDown();
        m_grnt_tree.Stop();
    }
    // B's router (again, with a log of its own), waiting until its link to R
    // is checked.
    void StartB() {
        m_grnt_tree.StartChild(m_grnt_tree.b, "B", "child-b-secret", m_grnt);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_grnt_tree.b.WaitForLog("Cryptopacket from Acceptor successfully checked"))
            << m_grnt_tree.b.Tail();
    }
    // A query on `router`'s file; the router may hold it locked a moment.
    static std::string Sql(const zvtest::RouterProcess& router, const std::string& query) {
        std::string out;
        EXPECT_EQ(zvtest::RunSqlite(router.Path("ZvMQGrnt3.db"), query, &out), 0) << query;
        return out;
    }
    // Polls `query` on `router`'s file until it answers `want`.
    static std::string WaitForSql(const zvtest::RouterProcess& router, const std::string& query,
                                  const std::string& want) {
        std::string got;
        zvtest::WaitUntil([&] { return (got = Sql(router, query)) == want; });
        return got;
    }
    // The next frame of `type` on `client`, skipping others; "<none>" when
    // none comes in `timeout_ms`.
    static std::string Next(zvtest::LrpcqClient& client, uint32_t type,
                            uint32_t timeout_ms = 10000) {
        LLMsgHeader h{};
        std::string body;
        while (client.ReadFrame(h, body, false, timeout_ms) == 0)
            if (h.type == type) return body;
        return "<none>";
    }

    zvtest::TreeNodeIni m_grnt;
    zvtest::RouterTree m_grnt_tree{{.fresh_log = true}};
};

TEST_F(RouterTreeGrntTest, AGuaranteedMessageCrossesTheTreeOnceAndIsConfirmed) {
    zvtest::RouterTree& tree = m_grnt_tree;
    tree.Start({}, m_grnt, m_grnt);
    if (HasFatalFailure()) return;
    zvtest::LrpcqClient sender, receiver;
    tree.a.LogIn(sender, "gsend");
    if (HasFatalFailure()) return;

    // B's router is down: the message waits at A, not yet taken (10).
    tree.b.Stop();
    CZvMsgPtr msg;
    ASSERT_EQ(ZvMsgCreateMessage(msg.Put()), 0);
    ZvMsgSetCategory(msg, "test");
    ZvMsgSetType(msg, 3);
    ZvMsgSetAddrTo(msg, "B.grecv");
    ZvMsgSetFieldUINT32(msg, "Zv_Flags", 3);  // guaranteed, confirmed
    ZvMsgSetBody(msg, "across", 6);
    uint64_t size = 0;
    ASSERT_EQ(ZvMsgGetMessageBlockSize(msg, &size), 0);
    std::string block(size, '\0');
    ASSERT_EQ(ZvMsgSaveMessageToBlock(msg, block.data(), size), 0);
    ASSERT_EQ(sender.Write(zvtest::LLFrame(0x4003, U32(1) + block)), 0);
    LLMsgHeader h{};
    std::string answer;
    ASSERT_EQ(sender.ReadFrame(h, answer), 0);
    ASSERT_EQ(h.type, 0x5001u);
    ASSERT_EQ(answer.size(), 16u);
    uint32_t code = ~0u;
    uint64_t id = 0;
    std::memcpy(&code, answer.data() + 4, 4);
    std::memcpy(&id, answer.data() + 8, 8);
    ASSERT_EQ(code, 0u);
    ASSERT_NE(id, 0u);
    const std::string ids = std::to_string(id);
    EXPECT_EQ(Sql(tree.a, "select grnt_id, msg_state from grnt_msg"), ids + "|10\n");

    // B's router comes, takes it (A: 11) and stores it (20); killed at once
    // and started again, it still holds it once.
    StartB();
    if (HasFatalFailure()) return;
    ASSERT_EQ(WaitForSql(tree.b, "select grnt_id, msg_state from grnt_msg", ids + "|20\n"),
              ids + "|20\n");
    tree.b.Kill();
    StartB();
    if (HasFatalFailure()) return;
    EXPECT_EQ(WaitForSql(tree.a, "select msg_state from grnt_msg", "11\n"), "11\n");
    EXPECT_EQ(Sql(tree.b, "select count(*) from grnt_msg"), "1\n");

    // B's program gets it until it acknowledges; then never again.
    tree.b.LogIn(receiver, "grecv");
    if (HasFatalFailure()) return;
    const std::string delivered = Next(receiver, 0x4010);
    ASSERT_NE(delivered, "<none>") << tree.b.Tail();
    uint64_t delivered_id = 0;
    EXPECT_EQ(ZvMsgCopyFieldFromBlockUINT64(delivered.data(), delivered.size(), "Zv_GrntId",
                                            &delivered_id),
              0);
    EXPECT_EQ(delivered_id, id);
    ASSERT_EQ(receiver.Write(zvtest::LLFrame(0x8002, U32(0) + U64(id))), 0);

    // The confirmation comes back to A's program (12) until it acknowledges.
    EXPECT_EQ(Next(sender, 0x4011), U64(id)) << tree.a.Tail();
    EXPECT_EQ(Sql(tree.a, "select msg_state from grnt_msg"), "12\n");
    ASSERT_EQ(sender.Write(zvtest::LLFrame(0x8003, U32(0) + U64(id))), 0);
    ASSERT_TRUE(tree.a.WaitForLog("Confirmation delivered to the source app")) << tree.a.Tail();

    const std::string ended =
        "select (select count(*) from grnt_msg) || (select count(*) from "
        "grnt_msg_block) || '|' || (select group_concat(grnt_id) from "
        "grnt_msg_dup)";
    EXPECT_EQ(WaitForSql(tree.a, ended, "00|" + ids + "\n"), "00|" + ids + "\n");
    EXPECT_EQ(WaitForSql(tree.b, ended, "00|" + ids + "\n"), "00|" + ids + "\n");
    EXPECT_EQ(Next(receiver, 0x4010, 2500), "<none>");
}

}  // namespace
