// A file shim: write, fsync and rename fail on demand (the test links with
// --wrap for them). An ini write caught by the failure answers
// INI:WRITE_ERROR, leaves the old file whole and leaves no temporary file; a
// log whose rotation cannot rename loses none of its older files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sstream>
#include <string>

#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

enum class Fail { kNone, kWrite, kFsync, kRename };
std::atomic<Fail> g_fail{Fail::kNone};

}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __real_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);

ssize_t __wrap_write(int fd, const void* data, size_t size) {
    if (g_fail == Fail::kWrite) {
        errno = ENOSPC;
        return -1;
    }
    return __real_write(fd, data, size);
}
int __wrap_fsync(int fd) {
    if (g_fail == Fail::kFsync) {
        errno = EIO;
        return -1;
    }
    return __real_fsync(fd);
}
int __wrap_rename(const char* from, const char* to) {
    if (g_fail == Fail::kRename) {
        errno = EXDEV;
        return -1;
    }
    return __real_rename(from, to);
}
int __wrap_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    if (g_fail == Fail::kRename) {
        errno = EXDEV;
        return -1;
    }
    return __real_renameat2(from_dir, from, to_dir, to, flags);
}
}

namespace {

size_t FilesIn(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.')) ++n;
        ::closedir(d);
    }
    return n;
}

TEST(FileFaults, AFailedIniWriteKeepsTheOldFileWhole) {
    zvtest::ScratchDir scratch;
    const std::string folder = scratch.dir().string();
    const std::string path = folder + "/w.ini";
    const std::string old = "[s]\nk=1\n; comment kept\n";
    zvtest::WriteFile(path, old);
    ZvIniHandle h = 0;
    ASSERT_EQ(ZvIniCustOpen(&h, path.c_str()), 0u);
    for (Fail f : {Fail::kWrite, Fail::kFsync, Fail::kRename}) {
        g_fail = f;
        const ZvErrCode rc = ZvIniCustWriteStr(h, "s", "k", "2");
        g_fail = Fail::kNone;
        EXPECT_EQ(rc, zverr::INI_WRITE_ERROR) << static_cast<int>(f);
        EXPECT_EQ(zvtest::ReadFile(path), old) << static_cast<int>(f);
        EXPECT_EQ(FilesIn(folder), 1u) << "a temporary file was left; " << static_cast<int>(f);
        EXPECT_EQ(ZvIniCustGetInt(h, "s", "k", -1), 1);
    }
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "2"), 0u);
    EXPECT_EQ(ZvIniCustGetInt(h, "s", "k", -1), 2);
    ZvIniCustClose(h);
}

// Rotation renames every older file one place up before the new file is
// opened. When a rename fails, the files stay where they are and the new
// lines go on the end of the current file; no file is deleted to make room
// for a move that did not happen.
TEST(FileFaults, ALogRotationThatCannotRenameLosesNoFile) {
    zvtest::ScratchDir scratch;
    const std::string folder = scratch.dir().string();
    const auto path = [&](const char* name) { return folder + "/" + name; };
    zvtest::WriteFile(path("app.log"), "run 3\n");
    zvtest::WriteFile(path("app.1.log"), "run 2\n");
    zvtest::WriteFile(path("app.2.log"), "run 1\n");
    zvtest::WriteFile(path("log.ini"), "[s]\nlogfile=" + path("app.log") +
                                           "\nlogfiledepth=3\nlogtoconsole=0\nlogtosyslog=0\n"
                                           "traceini=nul\n");
    ZvIniHandle ini = 0;
    ASSERT_EQ(ZvIniCustOpen(&ini, path("log.ini").c_str()), 0u);
    const auto run = [&](const char* line, Fail fail) {
        // Set before the open: the writer thread may rotate as soon as the
        // log is open.
        g_fail = fail;
        ZvLogHandle log = nullptr;
        ASSERT_EQ(ZvLogCustOpenEx(&log, "s", ini), 0u);
        ZvLogCustInfo(log, "%s", line);
        ZvLogCustClose(log);  // the writer thread has written the line
        g_fail = Fail::kNone;
    };

    run("run 4", Fail::kRename);
    // Only the oldest goes, as in any rotation.
    EXPECT_EQ(zvtest::ReadFile(path("app.1.log")), "run 2\n");
    const std::string current = zvtest::ReadFile(path("app.log"));
    EXPECT_EQ(current.rfind("run 3\n", 0), 0u) << current;
    EXPECT_NE(current.find("run 4"), std::string::npos) << current;

    // The next rotation moves them on.
    run("run 5", Fail::kNone);
    EXPECT_EQ(zvtest::ReadFile(path("app.2.log")), "run 2\n");
    EXPECT_EQ(zvtest::ReadFile(path("app.1.log")), current);
    EXPECT_NE(zvtest::ReadFile(path("app.log")).find("run 5"), std::string::npos);
    ZvIniCustClose(ini);
}

// The log writer's stream goes through the C library, out of the shim's
// reach: a file size limit makes its writes fail instead (in a child, whose
// limit it is). Lines written before stay whole, a line cut by the failure is
// never run together with the next one, and once the limit goes the lines
// that follow are written whole again.
TEST(FileFaults, ALogWriteThatFailsCutsNoLineIntoTheNext) {
    zvtest::ScratchDir scratch;
    const std::string folder = scratch.dir().string();
    const std::string log_path = folder + "/app.log";
    zvtest::WriteFile(folder + "/log.ini", "[s]\nlogfile=" + log_path +
                                               "\nlogtoconsole=0\nlogtosyslog=0\nlogasync=0\n"
                                               "traceini=nul\n");
    zvtest::ChildProcess child = zvtest::ChildProcess::Fork([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        ZvIniHandle ini = 0;
        ZvLogHandle log = nullptr;
        if (ZvIniCustOpen(&ini, (folder + "/log.ini").c_str()) != 0 ||
            ZvLogCustOpenEx(&log, "s", ini) != 0)
            return 1;
        rlimit limit{4000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        for (int i = 0; i < 60; ++i)
            ZvLogCustInfoEx(log, "c", "line %02d %s", i, std::string(60, 'a' + i % 26).c_str());
        ZvLogCustFlush(log);
        limit.rlim_cur = RLIM_INFINITY;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        for (int i = 0; i < 3; ++i) ZvLogCustInfoEx(log, "c", "after %d", i);
        ZvLogCustClose(log);
        return 0;
    });
    ASSERT_EQ(child.Wait(20000), 0);
    std::istringstream lines(zvtest::ReadFile(log_path));
    std::string line;
    int whole = 0, after = 0;
    while (std::getline(lines, line)) {
        // One line each: a cut line is never glued to the next.
        EXPECT_EQ(line.find(";c;;"), line.rfind(";c;;")) << line;
        const bool ends = line.find(";TID ") != std::string::npos;
        if (line.find(";c;;line ") != std::string::npos && ends) ++whole;
        if (line.find(";c;;after ") != std::string::npos && ends) ++after;
    }
    EXPECT_GT(whole, 20);  // what fitted under the limit
    EXPECT_LT(whole, 60);  // the limit was met
    EXPECT_EQ(after, 3);
}

}  // namespace
