// Guaranteed delivery through the real router program: messages kept in
// ZvMQGrnt3.db (looked at with sqlite3) across a SIGKILL, delivered to a raw
// local-queue program until it acknowledges them, confirmations, refusals,
// and the database's creation, set-aside of another layout, a locked file,
// a missing driver, block parts and the expiry sweep. The router runs from
// build/bin in the test's own folder with an owner-only ini and a free port.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/lrpcq_client.h"
#include "zvtest/router_process.h"

namespace {

namespace fs = std::filesystem;

std::string U32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::string U64(uint64_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 8);
}

uint64_t ReadU64(const std::string& s, size_t at) {
    uint64_t v = 0;
    if (s.size() >= at + 8) std::memcpy(&v, s.data() + at, 8);
    return v;
}

// A guaranteed message to `to`; `fields` adds or leaves out the periods.
struct GrntFields {
    uint32_t flags = 1;
    bool expire = false;
    int32_t expire_period = 0;
    std::string body = "guaranteed";
};

CZvMsgPtr GrntMessage(const char* to, const GrntFields& f) {
    CZvMsgPtr msg;
    EXPECT_EQ(ZvMsgCreateMessage(msg.Put()), 0);
    ZvMsgSetCategory(msg, "test");
    ZvMsgSetType(msg, 3);
    ZvMsgSetAddrTo(msg, to);
    ZvMsgSetFieldUINT32(msg, "Zv_Flags", f.flags);
    if (f.expire) ZvMsgSetFieldINT32(msg, "Zv_GrntExpPeriod", f.expire_period);
    ZvMsgSetBody(msg, f.body.data(), f.body.size());
    return msg;
}

std::string ToBlock(ZvMsg* msg) {
    uint64_t size = 0;
    EXPECT_EQ(ZvMsgGetMessageBlockSize(msg, &size), 0);
    std::string block(size, '\0');
    EXPECT_EQ(ZvMsgSaveMessageToBlock(msg, block.data(), size), 0);
    return block;
}

uint64_t GrntIdOf(const std::string& block) {
    uint64_t id = 0;
    EXPECT_EQ(ZvMsgCopyFieldFromBlockUINT64(block.data(), block.size(), "Zv_GrntId", &id), 0);
    return id;
}

class GrntRouterTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0); }
    static void TearDownTestSuite() { ZvMQCleanup(); }

    // Starts the router in the test's folder; `grnt` and `sections` go into
    // its ini ("[grnt]" section lines, then further sections).
    void StartRouter(const std::string& grnt = "repeat_period=1\n",
                     const std::string& sections = "") {
        m_router.Start("threads=3\nlrpcq_peer_alive_timeout=30000\n",
                       "[grnt]\n" + grnt + "[ZvDBSQLite3]\nbusy_timeout=300\n" + sections);
    }
    void KillRouter() { m_router.Kill(); }
    void StopRouter() { m_router.Stop(); }
    void TearDown() override {
        for (ZvMQConnHandle h : m_handles) ZvMQFreeConnection(h);
        StopRouter();
        m_router.PrintLogOnFailure();
    }

    std::string Log() const { return m_router.Log(); }
    // Waits until `text` appears more than `seen` times in the log.
    bool WaitForLog(const std::string& text, int seen = 0) {
        return m_router.WaitForLog(text, seen);
    }
    int Count(const std::string& text) const { return m_router.Count(text); }

    std::string Db() const { return m_router.Path("ZvMQGrnt3.db"); }
    std::string Sql(const std::string& query) {
        std::string out;
        EXPECT_EQ(zvtest::RunSqlite(Db(), query, &out), 0) << query;
        return out;
    }
    // The router logs a change before it stores it: reads `query` until it
    // gives `expected` (or the deadline passes); its last answer.
    std::string SqlStored(const std::string& query, const std::string& expected) {
        std::string out;
        zvtest::WaitUntil([&] { return (out = Sql(query)) == expected; });
        return out;
    }

    // A raw client logged in as `name`, known to the router's routes.
    void LogIn(zvtest::LrpcqClient& client, const std::string& name) {
        m_router.LogIn(client, name);
    }
    // Posts over a raw client; the router's answer {code, id}.
    std::pair<uint32_t, uint64_t> RawPost(zvtest::LrpcqClient& client, ZvMsg* msg) {
        static uint32_t number = 100;
        EXPECT_EQ(client.Write(zvtest::LLFrame(0x4003, U32(++number) + ToBlock(msg))), 0);
        LLMsgHeader h{};
        std::string body;
        EXPECT_EQ(client.ReadFrame(h, body), 0);
        EXPECT_EQ(h.type, 0x5001u);
        EXPECT_EQ(body.size(), 16u);
        uint32_t code = 0;
        if (body.size() >= 8) std::memcpy(&code, body.data() + 4, 4);
        return {code, ReadU64(body, 8)};
    }
    // The next frame of `type`, skipping others; its body or "<none>".
    std::string Next(zvtest::LrpcqClient& client, uint32_t type,
                     uint32_t timeout_ms = zvtest::kWaitScaled) {
        LLMsgHeader h{};
        std::string body;
        while (client.ReadFrame(h, body, false, timeout_ms) == 0)
            if (h.type == type) return body;
        return "<none>";
    }
    // Nothing more is posted once the router is done with a message: the
    // log gains no `line` while `client` stays quiet. Repeats posted before
    // the router took the acknowledgement may still be on their way, and
    // they are the `earlier` frame.
    void ExpectNoMorePosts(zvtest::LrpcqClient& client, uint32_t type, const std::string& earlier,
                           const std::string& line) {
        const int posted = Count(line);
        for (std::string late; (late = Next(client, type, 2500)) != "<none>";) {
            EXPECT_EQ(late, earlier);
            ASSERT_EQ(Count(line), posted) << "posted again after the acknowledgement";
        }
        EXPECT_EQ(Count(line), posted);
    }
    ZvMQConnHandle Connect(const std::string& name) {
        m_handles.push_back(m_router.Connect(name));
        return m_handles.back();
    }

    // Each start writes a log of its own; the database is made in the folder.
    zvtest::RouterProcess m_router{{.fresh_log = true}};
    std::vector<ZvMQConnHandle> m_handles;
};

TEST_F(GrntRouterTest, StoredMessageSurvivesAKillAndIsPostedUntilAcknowledged) {
    StartRouter();
    if (HasFatalFailure()) return;
    // A program on the client library posts to B, which is not connected.
    ZvMQConnHandle a = Connect("A");
    CZvMsgPtr msg = GrntMessage(".B", {});
    ASSERT_EQ(ZvMQPostMsg(a, msg), 0);
    ASSERT_TRUE(WaitForLog("Couldn't post message to the destination app")) << Log();
    const std::string row =
        Sql("select msg_state, addr_to, repeat_period, msg_flags from grnt_msg");
    EXPECT_NE(row.find("20|"), std::string::npos) << row;
    EXPECT_NE(row.find(".B|1|1"), std::string::npos) << row;
    EXPECT_EQ(Sql("select count(*) = 1 and sum(length(block_part)) = (select block_size from "
                  "grnt_msg) from grnt_msg_block"),
              "1\n");

    // The router dies; a new one resumes the stored message.
    KillRouter();
    ZvMQFreeConnection(a);
    m_handles.clear();
    StartRouter();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForLog("GRNT-module started"));
    zvtest::LrpcqClient b;
    LogIn(b, "B");
    if (HasFatalFailure()) return;
    const std::string first = Next(b, 0x4010);
    ASSERT_NE(first, "<none>");
    const std::string again = Next(b, 0x4010);  // once more a repeat period later
    EXPECT_EQ(again, first);
    const uint64_t id = GrntIdOf(first);
    EXPECT_EQ(Sql("select grnt_id from grnt_msg"), std::to_string(id) + "\n");
    const char* body = nullptr;
    uint64_t size = 0;
    CZvMsgPtr delivered;
    uint64_t consumed = 0;
    ASSERT_EQ(ZvMsgCreateMessageFromBlock(first.data(), first.size(), delivered.Put(), &consumed),
              0);
    ZvMsgGetBody(delivered, reinterpret_cast<const void**>(&body), &size);
    EXPECT_EQ(std::string(body, size), "guaranteed");

    // The acknowledgement ends it: same node, so no duplicate is kept.
    ASSERT_EQ(b.Write(zvtest::LLFrame(0x8002, U32(0) + U64(id))), 0);
    ASSERT_TRUE(WaitForLog("Message delivered to the destination app"));
    EXPECT_EQ(SqlStored("select (select count(*) from grnt_msg) || (select count(*) from "
                        "grnt_msg_block) || (select count(*) from grnt_msg_dup)",
                        "000\n"),
              "000\n");
    ExpectNoMorePosts(b, 0x4010, first, "Posting message to the destination app");
}

TEST_F(GrntRouterTest, ConfirmationEndsAtTheSendingProgramAndFramesAreChecked) {
    StartRouter("repeat_period=1\nexpire_period=777\n");
    if (HasFatalFailure()) return;
    zvtest::LrpcqClient a, b, c;
    LogIn(a, "A");
    LogIn(b, "B");
    LogIn(c, "C");
    if (HasFatalFailure()) return;

    // Refused before anything is stored.
    GrntFields negative;
    negative.expire = true;
    negative.expire_period = -5;
    EXPECT_EQ(RawPost(a, GrntMessage(".B", negative)).first, 2u);
    EXPECT_TRUE(WaitForLog("Incorrect EXPIRE_PERIOD value"));
    EXPECT_EQ(Sql("select count(*) from grnt_msg"), "0\n");

    GrntFields confirm;
    confirm.flags = 3;
    const auto [code, id] = RawPost(a, GrntMessage(".B", confirm));
    ASSERT_EQ(code, 0u);
    ASSERT_NE(id, 0u);
    const std::string block = Next(b, 0x4010);
    ASSERT_EQ(GrntIdOf(block), id);
    // Without the field the message carries the ini's expiry period.
    uint32_t expire = 0;
    EXPECT_EQ(
        ZvMsgCopyFieldFromBlockUINT32(block.data(), block.size(), "Zv_GrntExpPeriod", &expire), 0);
    EXPECT_EQ(expire, 777u);

    // Frames that change nothing: a short acknowledgement, another
    // program's acknowledgement, a router frame from a program.
    ASSERT_EQ(b.Write(zvtest::LLFrame(0x8002, U32(0) + U64(id).substr(0, 7))), 0);
    EXPECT_TRUE(WaitForLog("Incorrect LLMsg received"));
    ASSERT_EQ(c.Write(zvtest::LLFrame(0x8002, U32(0) + U64(id))), 0);
    EXPECT_TRUE(WaitForLog("Acknowledgement from another program refused"));
    ASSERT_EQ(c.Write(zvtest::LLFrame(0x8000, block)), 0);
    EXPECT_TRUE(WaitForLog("Unexpected LLMsg received;type:0x8000"));
    EXPECT_EQ(Sql("select msg_state from grnt_msg"), "20\n");
    EXPECT_EQ(Next(b, 0x4010), block);  // still posted

    // B acknowledges: the confirmation goes to A until A acknowledges it.
    ASSERT_EQ(b.Write(zvtest::LLFrame(0x8002, U32(0) + U64(id))), 0);
    EXPECT_EQ(Next(a, 0x4011), U64(id));
    EXPECT_EQ(Sql("select msg_state from grnt_msg"), "12\n");
    EXPECT_EQ(Sql("select count(*) from grnt_msg_block"), "0\n");
    EXPECT_EQ(Next(a, 0x4011), U64(id));  // again a repeat period later
    ASSERT_EQ(a.Write(zvtest::LLFrame(0x8003, U32(0) + U64(id))), 0);
    ASSERT_TRUE(WaitForLog("Confirmation delivered to the source app"));
    EXPECT_EQ(SqlStored("select (select count(*) from grnt_msg) || (select count(*) from "
                        "grnt_msg_dup)",
                        "00\n"),
              "00\n");
    // A second acknowledgement finds nothing to do.
    ASSERT_EQ(a.Write(zvtest::LLFrame(0x8003, U32(0) + U64(id))), 0);
    EXPECT_TRUE(WaitForLog("Message state already changed"));
    ExpectNoMorePosts(b, 0x4010, block, "Posting message to the destination app");
}

// The block stored for a message of `body_size` body bytes (the first try
// finds the size the router's fields add).
std::string SizedBody(size_t size) {
    return std::string(size, 'x');
}

TEST_F(GrntRouterTest, DatabaseIsMadeAtStartBlocksAreSplitDamageDropsAndTheSweepEnds) {
    StartRouter("repeat_period=1\nexpire_timer_period=1\n");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForLog("GRNT-module started"));
    const std::string schema = Sql(".schema");
    for (const char* table : {"\"grnt_db_ver\"", "\"grnt_msg\"", "\"grnt_msg_block\"",
                              "\"grnt_msg_dup\"", "\"IDX_grnt_msg_PK\"", "\"IDX_grnt_msg_dup_PK\""})
        EXPECT_NE(schema.find(table), std::string::npos) << table << "\n" << schema;
    EXPECT_EQ(Sql("select ver from grnt_db_ver"), "12\n");
    EXPECT_EQ(fs::status(Db()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    zvtest::LrpcqClient a;
    LogIn(a, "A");
    if (HasFatalFailure()) return;
    // Blocks of exactly 4096 and 4097 bytes: one part, and parts of 4096 and 1.
    GrntFields probe;
    probe.body = SizedBody(100);
    const auto [probe_code, probe_id] = RawPost(a, GrntMessage(".B", probe));
    ASSERT_EQ(probe_code, 0u);
    const long probe_size =
        std::stol(Sql("select block_size from grnt_msg where grnt_id=" + std::to_string(probe_id)));
    struct Case {
        long block;
        const char* parts;
    };
    for (const Case& c : {Case{4096, "0|4096\n"}, Case{4097, "0|4096\n1|1\n"}}) {
        GrntFields f;
        f.body = SizedBody(100 + c.block - probe_size);
        const auto [code, id] = RawPost(a, GrntMessage(".B", f));
        ASSERT_EQ(code, 0u);
        const std::string where = " where grnt_id=" + std::to_string(id);
        EXPECT_EQ(Sql("select block_size from grnt_msg" + where), std::to_string(c.block) + "\n");
        EXPECT_EQ(Sql("select part_num, length(block_part) from grnt_msg_block" + where +
                      " order by part_num"),
                  c.parts);
    }

    // A message of three parts loses its middle one while the router is down:
    // at the next start its block is found damaged and it is no longer posted.
    GrntFields big;
    big.body = SizedBody(9000);
    const auto [big_code, big_id] = RawPost(a, GrntMessage(".B", big));
    ASSERT_EQ(big_code, 0u);
    StopRouter();
    const std::string big_where = " where grnt_id=" + std::to_string(big_id);
    Sql("delete from grnt_msg_block" + big_where + " and part_num=1");
    // Duplicates: one past its moment, one not.
    Sql("insert into grnt_msg_dup values (123, '2000-01-01 00:00:00.000'), "
        "(456, '2999-01-01 00:00:00.000')");
    StartRouter("repeat_period=1\nexpire_timer_period=1\n");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForLog("Some part(s) of message block are missing (1-1)")) << Log();
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(big_id));
    const std::string posting =
        std::string("Posting message to the destination app;grnt_id ") + hex;
    ASSERT_TRUE(WaitForLog("Deleting expired messages from DUPS", 1));
    EXPECT_EQ(Count(posting), 1);  // only the try that found the damage
    EXPECT_EQ(SqlStored("select grnt_id from grnt_msg_dup order by grnt_id", "456\n"), "456\n");

    // A message past its expiry moment is moved to the duplicates by the sweep.
    GrntFields short_lived;
    short_lived.expire = true;
    short_lived.expire_period = 1;
    zvtest::LrpcqClient a2;
    LogIn(a2, "A2");
    if (HasFatalFailure()) return;
    const auto [short_code, short_id] = RawPost(a2, GrntMessage(".B", short_lived));
    ASSERT_EQ(short_code, 0u);
    ASSERT_TRUE(WaitForLog("Moving expired message the DUPS")) << Log();
    const std::string id_text = std::to_string(short_id);
    EXPECT_EQ(SqlStored("select count(*) from grnt_msg where grnt_id=" + id_text, "0\n"), "0\n");
    EXPECT_EQ(Sql("select count(*) from grnt_msg_block where grnt_id=" + id_text), "0\n");
    EXPECT_EQ(Sql("select count(*) from grnt_msg_dup where grnt_id=" + id_text), "1\n");
}

TEST_F(GrntRouterTest, OtherVersionIsSetAsideAndAnUnreadableFileIsLeftAlone) {
    // A database of layout 11 with a stored row.
    Sql("create table grnt_db_ver(ver); insert into grnt_db_ver values (11);"
        "create table grnt_msg(grnt_id, msg_state); insert into grnt_msg values (5, 20);"
        "create unique index IDX_grnt_msg_PK on grnt_msg(grnt_id);");
    StartRouter();
    if (HasFatalFailure()) return;
    zvtest::LrpcqClient a;
    LogIn(a, "A");
    if (HasFatalFailure()) return;
    EXPECT_EQ(Count("GRNT-module started"), 0);  // closed until its first use
    const auto [code, id] = RawPost(a, GrntMessage(".B", {}));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitForLog("Tables of db-version 11 set aside")) << Log();
    EXPECT_EQ(Sql("select ver from grnt_db_ver"), "12\n");
    EXPECT_EQ(Sql("select grnt_id from grnt_msg"), std::to_string(id) + "\n");
    const std::string old =
        Sql("select name from sqlite_master where type='table' and name like "
            "'grnt_msg_v11_%' escape '\\'");
    ASSERT_EQ(old.size(), std::string("grnt_msg_v11_yyyymmddhhmmss\n").size()) << Sql(".tables");
    EXPECT_EQ(Sql("select * from \"" + old.substr(0, old.size() - 1) + "\""), "5|20\n");
    EXPECT_NE(Sql(".tables").find("grnt_db_ver_v11_"), std::string::npos);
    StopRouter();

    // Another process holds the file locked past the busy time-out: the
    // module stays closed, answers MQ:GRNT_NOT_EXISTS and touches nothing.
    const std::string db = Db();
    zvtest::ChildProcess locker = zvtest::ChildProcess::Fork([db] {
        sqlite3* handle = nullptr;
        if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK ||
            sqlite3_exec(handle, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return 1;
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    });
    ASSERT_TRUE(locker);
    std::string out;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        return zvtest::RunProgram(
                   {"/usr/bin/sqlite3", Db(), ".timeout 0", "select count(*) from grnt_msg"},
                   &out) != 0;
    })) << "the file was never locked";
    StartRouter();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitForLog("database left as it is")) << Log();
    zvtest::LrpcqClient a2;
    LogIn(a2, "A2");
    if (HasFatalFailure()) return;
    EXPECT_EQ(RawPost(a2, GrntMessage(".B", {})).first, uint32_t{zverr::MQ_GRNT_NOT_EXISTS});
    locker.Kill(SIGKILL);  // the lock goes with the process
    locker.Wait(20000);
    // The next use opens it; the stored message is still there, and resumed.
    EXPECT_EQ(RawPost(a2, GrntMessage(".B", {})).first, 0u);
    EXPECT_TRUE(WaitForLog("GRNT-module started"));
    EXPECT_EQ(Sql("select count(*) from grnt_msg where grnt_id=" + std::to_string(id)), "1\n");
    EXPECT_EQ(Sql("select count(*) from grnt_msg"), "2\n");
}

TEST_F(GrntRouterTest, MissingDriverAnswersTheLoadersCode) {
    StartRouter("repeat_period=1\ndbconnect=ZvDBNoSuchDriver;;x.db\n");
    if (HasFatalFailure()) return;
    zvtest::LrpcqClient a;
    LogIn(a, "A");
    if (HasFatalFailure()) return;
    const uint32_t code = RawPost(a, GrntMessage(".B", {})).first;
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, uint32_t{zverr::MQ_GRNT_NOT_EXISTS});
    EXPECT_TRUE(WaitForLog("can't load DB driver ZvDBNoSuchDriver")) << Log();
    EXPECT_TRUE(WaitForLog("Couldn't open db-connection 'ZvDBNoSuchDriver;;x.db'"));
    EXPECT_FALSE(fs::exists(m_router.Path("x.db")));
}

}  // namespace
