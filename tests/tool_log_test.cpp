// The test tools open their process log: nothing of the library reaches the
// standard output they print their results on (no warning that the log was
// never opened, no line of the library), and with --log <file> the lines go
// to that file, made owner-only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plat/process.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ToolLog, ToolsKeepTheLibrarysLinesOffTheirOutput) {
    zvtest::ScratchDir dir;
    // Nothing listens there: each tool's connect fails and is logged.
    const std::string port = std::to_string(zvtest::FreeTcpPort());
    const std::string bin = plat::ExecutableDir() + "/";
    const std::vector<std::vector<std::string>> tools = {
        {bin + "zvmq_reply_app", port, "A", "--ask", ".B", "x"},
        {bin + "zvrepl_probe", "APPNAME=probe;PORT=" + port, "FUT", "0x101", "-", "1"},
        {bin + "zvmq_probe", port},
    };
    for (const auto& argv : tools) {
        SCOPED_TRACE(argv[0]);
        std::string output;
        EXPECT_NE(zvtest::RunProgram(argv, &output), 0);
        EXPECT_EQ(output.find("ZvLogOpen"), std::string::npos) << output;
        EXPECT_EQ(output.find("zvmq-cli"), std::string::npos) << output;

        const std::string file = dir.Path(fs::path(argv[0]).filename().string() + ".log");
        std::vector<std::string> with_log = argv;
        with_log.insert(with_log.begin() + 1, {"--log", file});
        output.clear();
        EXPECT_NE(zvtest::RunProgram(with_log, &output), 0);
        EXPECT_EQ(output.find("zvmq-cli"), std::string::npos) << output;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_NE(zvtest::ReadFile(file).find(";zvmq-cli;"), std::string::npos);
        EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none);
    }
}

}  // namespace
