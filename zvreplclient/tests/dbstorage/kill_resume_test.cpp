// A client program replicating into SQLite, killed with SIGKILL in the
// middle of online changes and started again: it resumes from what its
// database holds, and the tables end equal to the server's.
#include <signal.h>

#include <thread>

#include "db_stream_fixture.h"
#include "support/child_process.h"

namespace {

using dbstortest::DbStreamTest;
using zvrepltest::ChildProcess;

// Reads the program's lines until `line` (false at its end).
bool WaitForLine(ChildProcess& program, const std::string& line) {
    for (std::string got = program.ReadLine(); !got.empty(); got = program.ReadLine())
        if (got == line) return true;
    return false;
}

class KilledClient : public DbStreamTest {
  protected:
    std::unique_ptr<ChildProcess> Start(const std::string& app, const char* flags = "1",
                                        const std::string& ini = {}) {
        std::vector<std::string> args = {ZV_REPL_DB_CLIENT, m_peer->ConnectString(app), m_connect,
                                         flags};
        if (!ini.empty()) args.push_back(ini);
        auto program = std::make_unique<ChildProcess>(args);
        EXPECT_TRUE(program->Started());
        return program;
    }
    // One online change of table i % 3: updates, inserts and deletes in turn.
    void ChangeNumber(uint32_t i) {
        const uint32_t table = i % 3;
        switch ((i / 3) % 3) {
            case 0: m_server->Change("FUT", table, "update", 1 + (i / 9) % 20); break;
            case 1: m_server->Change("FUT", table, "insert", 1000 + i); break;
            default: m_server->Change("FUT", table, "delete", 21 + (i / 9) % 20); break;
        }
    }
    bool WaitForTables(bool tombstones) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!TablesMatch(tombstones)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

TEST_F(KilledClient, ResumesFromItsDatabaseAfterSigkill) {
    auto first = Start("dbcli1");
    ASSERT_TRUE(WaitForLine(*first, "notif 5 0x0"));
    EXPECT_EQ(dbstortest::Sqlite(m_file, "select name from ZvReplDbSchemeV2"), "FUT\n");
    ASSERT_TRUE(WaitForTables(true));

    // Killed once some of the online changes are in its tables, while
    // more keep coming.
    const int64_t snapshot_next = DbNextRevisions()[0];
    for (uint32_t i = 0; i < 120; ++i) ChangeNumber(i);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (DbNextRevisions()[0] == snapshot_next && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(first->Pid(), SIGKILL);
    for (uint32_t i = 120; i < 240; ++i) ChangeNumber(i);
    first->Wait();
    const std::vector<int64_t> held = DbNextRevisions();
    EXPECT_GT(held[0], snapshot_next);
    EXPECT_FALSE(TablesMatch(true));

    auto second = Start("dbcli2");
    ASSERT_TRUE(WaitForLine(*second, "notif 5 0x0"));
    EXPECT_EQ(LastRequest(), held);
    EXPECT_TRUE(WaitForTables(true));
    ExpectTablesMatch(true);
    EXPECT_EQ(dbstortest::Sqlite(m_file, "select count(*) from ZvReplDbSchemeV2"), "1\n");
}

}  // namespace
