// For tests of the SQLite driver through the database library: a private
// working folder per test, a connection to t.db in it, and the sqlite3
// command-line program to look at the file from outside.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zvtest/log_capture.h"
#include "zvdb/zvdb.h"
#include "zvsys/scheme_text.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that sqlite3 runs
// with the test's own environment.
extern char** environ;

namespace sqlitetest {

// A full path, because posix_spawn does not search PATH.
inline constexpr const char kSqlite3[] = "/usr/bin/sqlite3";

// Runs sqlite3 with the arguments; its standard output, or "<failed>".
inline std::string RunSqlite3(const std::vector<std::string>& args) {
    // Carries the child's standard output; its error output still goes where the test's goes.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "<failed>";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These run in the child in the order they are added: the write end becomes descriptor 1, then
    // the read end, which the child does not need, is closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kSqlite3));
    // The pointers lead into args, which outlives the spawn; the cast is there because argv takes
    // non-const pointers.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, kSqlite3, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end before reading, or the read would never see the end of
    // the output.
    close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    // The pipe is drained before waitpid. The other way round, a child with more output than the
    // pipe holds would block in its write, and both would wait forever.
    ssize_t n = 0;
    while (rc == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    // The order matters: when the spawn failed there is no child to wait for, and the first test
    // skips waitpid. Output read from a child that then failed is dropped.
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "<failed>";
    return out;
}

// A scheme from an ini image given as (section, key, value) lines.
struct Line {
    const char* section;
    const char* key;
    const char* value;
};
// Neighbouring lines with the same section form one section: a, a, b gives two, while a, b, a
// gives three. The caller frees the scheme, which is null if the library did not set it.
inline NS_ZvSysScheme::ZvDBScheme* SchemeOf(const char* name, const std::vector<Line>& lines) {
    std::vector<std::string> names;
    std::vector<std::vector<ZvSchemeImageKey>> keys;
    for (const Line& l : lines) {
        if (names.empty() || names.back() != l.section) {
            names.push_back(l.section);
            keys.emplace_back();
        }
        keys.back().push_back({l.key, l.value});
    }
    std::vector<ZvSchemeImageSection> sections;
    // Pointers are taken in a second pass, when names and keys no longer grow; growing would move
    // the strings and leave the pointers dangling. A null pair ends each key list, and another
    // ends the sections.
    for (size_t i = 0; i < names.size(); ++i) {
        keys[i].push_back({nullptr, nullptr});
        sections.push_back({names[i].c_str(), keys[i].data()});
    }
    sections.push_back({nullptr, nullptr});
    const ZvSchemeImageSection* image = sections.data();
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    EXPECT_EQ(ZvSchemeCreateSchemeFromStruct(&scheme, &image, name), 0u);
    return scheme;
}

class SqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        // The process id and the test's name keep tests that run at the same time in separate
        // folders.
        m_dir = std::filesystem::temp_directory_path() /
                ("zvdb-sqlite-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that broke off may have left under the same name.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
        zvtest::CaptureLog();
    }
    void TearDown() override {
        if (conn) {
            EXPECT_EQ(ZvDBFreeConnection(conn), 0u);
        }
        // The connection was opened with this scheme, so it is freed first.
        ZvSchemeFreeScheme(scheme);
        zvtest::GetCapturedLog();
        // The process leaves the folder before it is removed. The error code keeps a failed
        // removal from throwing.
        std::filesystem::current_path(m_old);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // A failed ASSERT returns from Open and not from the test that called it.
    void Open(NS_ZvSysScheme::ZvDBScheme* with = nullptr) {
        ASSERT_EQ(ZvDBOpenConnection(with, "ZvDBSQLite3;;t.db", &conn), 0u)
            << zvtest::GetCapturedLog();
    }
    // The caller frees the handle with ZvSchemeFreeTableScheme.
    NS_ZvSysScheme::ZvDBTableScheme* Table(uint32_t position) {
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        EXPECT_EQ(ZvSchemeGetTableByIndex(scheme, position, &table), 0u);
        return table;
    }
    // Runs in a process of its own, so it sees what conn has committed and not what it has
    // pending.
    std::string Query(const std::string& sql) { return RunSqlite3({"t.db", sql}); }

    ZvDBConnection* conn = nullptr;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;

  private:
    std::filesystem::path m_old;
    std::filesystem::path m_dir;
};

}  // namespace sqlitetest
