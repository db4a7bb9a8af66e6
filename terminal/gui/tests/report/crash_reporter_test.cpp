// The program in its reporter's part: started with the report on its
// descriptor 3, it writes the report to the protocol (and then shows it
// until the user closes the dialog).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CrashReporter, WritesTheReportToTheProtocol) {
    zvtest::ScratchDir dir;
    std::filesystem::create_directory(dir.dir() / "log");
    const std::string report =
        "-----------------------Exception info-----------------------\r\n"
        "Exception code: 0xC0000005\r\nmarker 7d1f";
    const int fd = memfd_create("report", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, report.data(), report.size()), static_cast<ssize_t>(report.size()));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto reporter = zvtest::ChildProcess::Spawn(
        {ZEZIZE_PROGRAM, "--crash-report", "care@firm.example"}, false, {fd}, dir.dir().string());
    close(fd);
    ASSERT_TRUE(reporter);
    const std::string protocol = dir.Path("log/Zezize.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = ReadText(protocol);
        if (text.find("marker 7d1f") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(text.find(report), std::string::npos);
    EXPECT_NE(text.find("Нет выдачи на экран"), std::string::npos);  // a silent entry
    // The dialog waits for the user; the test closes the program itself.
    EXPECT_EQ(reporter.Wait(0), zvtest::ChildProcess::kStillRunning);
    reporter.Kill();
}

}  // namespace
