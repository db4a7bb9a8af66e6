// A file shim: write, fsync and rename fail on demand (the test links with
// --wrap for them), and an ini write caught by the failure answers
// INI:WRITE_ERROR, leaves the old file whole and leaves no temporary file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "zvsys/ini.h"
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

}  // namespace
