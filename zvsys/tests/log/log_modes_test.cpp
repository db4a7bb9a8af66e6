// What the log makes is the owner's only, whatever the umask: a log line
// can hold anything the program writes.
#include <sys/stat.h>

#include "log/log_test_util.h"

namespace logtest {
namespace {

class LogFileModes : public LogTest {};

TEST_F(LogFileModes, NewFilesAndFoldersAreOwnerOnly) {
    const mode_t old = ::umask(022);
    ZvLogHandle log = Open("logtime=0", 0, "made/run.log");
    ZvLogCustError(log, "private");
    Close(log);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(PathOf("made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(PathOf("made/run.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace logtest
