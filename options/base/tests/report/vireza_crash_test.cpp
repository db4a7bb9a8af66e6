// A crash of the options terminal's handler: the report goes to
// "log/Vireza.crash" (owner-only) and to the reporter process, and the
// program still ends by its signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

// Binary mode keeps the \r\n pairs the report check searches for. A file that cannot be opened
// yields empty text, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(VirezaCrash, NullWriteIsReportedToTheLogAndTheReporter) {
    zvtest::ScratchDir dir;
    std::filesystem::create_directory(dir.dir() / "log");
    const std::string received = dir.Path("received.txt");
    auto victim = zvtest::ChildProcess::Spawn({VIREZA_CRASH_VICTIM, CRASH_REPORTER, received},
                                              false, {}, dir.dir().string());
    ASSERT_TRUE(victim);
    // The victim's own exit codes are 2 for missing arguments, 3 for a failed install and 4 for a
    // write that did not crash, so this value shows a death by signal.
    EXPECT_EQ(victim.Wait(60000), 128 + SIGSEGV);

    const std::string logged = dir.Path("log/Vireza.crash");
    const std::string report = ReadText(logged);
    EXPECT_NE(report.find("\r\nException code: 0xC0000005\r\n"), std::string::npos)
        << report.substr(0, 400);
    EXPECT_NE(report.find("-----------------------Call stack-----------------------"),
              std::string::npos);
    // Two missing files would also compare equal, both as empty text; the searches above rule that
    // out.
    EXPECT_EQ(ReadText(received), report);
    struct stat st {};
    ASSERT_EQ(stat(logged.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir.dir() / "log/Zezize.crash"));
}

}  // namespace
