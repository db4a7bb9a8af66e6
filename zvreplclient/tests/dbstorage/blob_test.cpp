// The state-blob exports on the SQLite driver, with a real database file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_side.h"
#include "zvreplclient/repl.h"
#include "zvtest/scratch_dir.h"

namespace {

using dbstortest::Sqlite;

constexpr char kTable[] = "ZvReplDbSchemeV2";

// Each test gets an empty folder and so a database of its own. The open connection and the
// connection string name the same file, which lets a test write through one and read through the
// other. The connection is freed in TearDown, before the folder member is destroyed.
class StateBlobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_file = m_dir.Path("blob.db");
        m_connect = "ZvDBSQLite3;;" + m_file;
        ZvErrCode rc = 0;
        m_conn = dbstortest::OpenConnection(m_connect, &rc);
        ASSERT_NE(m_conn, nullptr) << rc;
    }
    void TearDown() override { dbstortest::FreeConnection(m_conn); }

    // A failed read also returns an empty string, so callers look at rc to tell it from an empty
    // result. A blob larger than room fails instead of being cut.
    std::string Read(const char* name, ZvErrCode* rc, uint32_t room = 256) {
        std::vector<char> buffer(room);
        uint32_t size = room;
        *rc = ZvReplReadStateBlobFromDB(m_conn, kTable, name, buffer.data(), &size);
        return std::string(buffer.data(), *rc ? 0 : size);
    }
    // An empty answer means the file holds no table or index at all; a failed sqlite3 run would
    // give "<failed>" instead.
    std::string Tables() { return Sqlite(m_file, "select name from sqlite_master"); }

    zvtest::ScratchDir m_dir{"zvrepl-blob"};
    std::string m_file, m_connect;
    void* m_conn = nullptr;
};

TEST_F(StateBlobTest, MissingTableOrNameReadsEmptyAndDeleteCreatesNothing) {
    ZvErrCode rc = 1;
    // The odd starting size makes the zero below prove that the call wrote it.
    uint32_t size = 99;
    char buffer[8];
    EXPECT_EQ(ZvReplReadStateBlobFromDB(m_conn, kTable, "FUT", buffer, &size), 0u);
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_EQ(ZvReplReadStateBlobFromDB2(m_connect.c_str(), kTable, "FUT", buffer, &size), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ZvReplDeleteStateBlobFromDB(m_conn, kTable, "FUT"), 0u);
    EXPECT_EQ(ZvReplDeleteStateBlobFromDB2(m_connect.c_str(), kTable, "FUT"), 0u);
    EXPECT_EQ(Tables(), "");

    // Saving another name creates the table, so the next read meets the second case: the table is
    // there but the name is not.
    ASSERT_EQ(ZvReplSaveStateBlobToDB(m_conn, kTable, "OTHER", "x", 1), 0u);
    EXPECT_EQ(Read("FUT", &rc), "");
    EXPECT_EQ(rc, 0u);
}

TEST_F(StateBlobTest, SavingAgainReplacesTheOneRowAndDeleteRemovesIt) {
    // The two values differ in length, so a size left over from the first save would show in the
    // read.
    ASSERT_EQ(ZvReplSaveStateBlobToDB(m_conn, kTable, "FUT", "first", 5), 0u);
    ASSERT_EQ(ZvReplSaveStateBlobToDB(m_conn, kTable, "FUT", "second!", 7), 0u);
    ZvErrCode rc = 1;
    EXPECT_EQ(Read("FUT", &rc), "second!");
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(Sqlite(m_file, "select count(*) from ZvReplDbSchemeV2"), "1\n");

    // This delete opens its own connection from the string, and the read below must see its effect
    // through the fixture's connection.
    ASSERT_EQ(ZvReplDeleteStateBlobFromDB2(m_connect.c_str(), kTable, "FUT"), 0u);
    EXPECT_EQ(Sqlite(m_file, "select count(*) from ZvReplDbSchemeV2"), "0\n");
    EXPECT_EQ(Read("FUT", &rc), "");
}

TEST_F(StateBlobTest, ShortBufferGivesTheSizeNeeded) {
    const std::string value(300, 'v');
    ASSERT_EQ(ZvReplSaveStateBlobToDB(m_conn, kTable, "FUT", value.data(), 300), 0u);
    char buffer[16];
    uint32_t size = sizeof buffer;
    // The failed call still writes the full length to size, so the same variable then sizes the
    // second buffer and states its room.
    EXPECT_EQ(ZvReplReadStateBlobFromDB(m_conn, kTable, "FUT", buffer, &size),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 300u);
    std::vector<char> big(size);
    EXPECT_EQ(ZvReplReadStateBlobFromDB2(m_connect.c_str(), kTable, "FUT", big.data(), &size), 0u);
    EXPECT_EQ(std::string(big.data(), size), value);
}

// Names reach SQL only as literals: quotes and SQL text are data.
TEST_F(StateBlobTest, NamesAreDataUpToTheColumnWidth) {
    // The last name fills the column exactly. Each name is also saved as its own value, so a read
    // that matched another row would return the wrong text.
    const std::string names[] = {"it's", "x' OR '1'='1", "'; DROP TABLE ZvReplDbSchemeV2; --",
                                 std::string(64, 'n')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZvReplSaveStateBlobToDB(m_conn, kTable, name.c_str(), name.data(), name.size()),
                  0u);
        ZvErrCode rc = 1;
        EXPECT_EQ(Read(name.c_str(), &rc), name);
        EXPECT_EQ(rc, 0u);
    }
    // One row per name shows that no name overwrote another's row and that the table survived the
    // DROP text.
    EXPECT_EQ(Sqlite(m_file, "select count(*) from ZvReplDbSchemeV2"), "4\n");
    ASSERT_EQ(ZvReplDeleteStateBlobFromDB(m_conn, kTable, "it's"), 0u);
    EXPECT_EQ(Sqlite(m_file, "select count(*) from ZvReplDbSchemeV2"), "3\n");

    // One character past the width is refused by save, read and delete alike, rather than being
    // cut to the 64-character name that already has a row.
    const std::string too_long(65, 'n');
    uint32_t size = 4;
    char buffer[4];
    EXPECT_EQ(ZvReplSaveStateBlobToDB(m_conn, kTable, too_long.c_str(), "x", 1),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvReplReadStateBlobFromDB(m_conn, kTable, too_long.c_str(), buffer, &size),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvReplDeleteStateBlobFromDB2(m_connect.c_str(), kTable, too_long.c_str()),
              zverr::COMMON_WRONG_ARGUMENTS);
    // A null name is refused, and so is null data with a size above zero.
    EXPECT_EQ(ZvReplSaveStateBlobToDB(m_conn, kTable, nullptr, "x", 1),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvReplSaveStateBlobToDB(m_conn, kTable, "FUT", nullptr, 1),
              zverr::COMMON_WRONG_ARGUMENTS);
}

}  // namespace
