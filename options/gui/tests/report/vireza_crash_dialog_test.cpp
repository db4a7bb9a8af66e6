// The options terminal's crash report dialog: the report in edit 1004, the
// Vireza files and the support address of section "Vireza" named; and the
// program Vireza as the reporter, which writes the report to its protocol
// as a silent entry and shows the dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/res_string.h"
#include "base/terminal_names.h"
#include "gui/unh_error_dialog.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

// A path that can't be opened gives an empty string, not an error, so the caller can poll a
// protocol file that doesn't exist yet.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The selected terminal names and the resource module are set through global calls and would
// outlast a test, so TearDown puts the Zezize names back and clears the module.
class VirezaCrashDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        SelectTerminal(kVirezaNames);
        SetResourceModule(&ZezizeRussianTable);
    }
    void TearDown() override {
        SetResourceModule(nullptr);
        SelectTerminal(kZezizeNames);
    }
};

TEST_F(VirezaCrashDialog, NamesTheVirezaFilesAndHoldsTheReportIn1004) {
    // The report goes in with CRLF between its lines, and the edit's plain text gives it back with
    // a single \n, which is what the check below expects.
    CUnhErrorDialog dialog("Exception code: 0xC0000005\r\nline two", "desk@opt.example");
    EXPECT_EQ(dialog.ReportEdit()->property("controlId").toInt(), 1004);
    EXPECT_EQ(dialog.ReportEdit()->toPlainText(), "Exception code: 0xC0000005\nline two");
    EXPECT_TRUE(dialog.ReportEdit()->isReadOnly());
    const QString text = dialog.TextLabel()->text();
    for (const char* name :
         {"Vireza.crash", "Vireza.log", "Vireza.ap", "Vireza.ini", "Query.log", "desk@opt.example"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(text.contains("Zezize"));

    zvtest::ScratchDir dir;
    const std::string ini = dir.Path("Vireza.ini");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next line reads it. Opening the file again truncates it, so the second case holds only
    // the [Vireza] section.
    std::ofstream(ini) << "[Zezize]\nSupportAddress=futures@firm.example\n";
    EXPECT_EQ(SupportAddressFromIni(ini), kDefaultSupportAddress);
    std::ofstream(ini) << "[Vireza]\nSupportAddress=options@firm.example\n";
    EXPECT_EQ(SupportAddressFromIni(ini), "options@firm.example");
}

TEST_F(VirezaCrashDialog, TheReporterWritesTheReportToTheProtocolSilently) {
    zvtest::ScratchDir dir;
    std::filesystem::create_directory(dir.dir() / "log");
    const std::string report =
        "-----------------------Exception info-----------------------\r\n"
        "Exception code: 0xC0000005\r\nmarker 5e2a";
    // The report is handed over in an anonymous memory file, passed to the child by its
    // descriptor. It is not rewound after the write, so its offset stands at the end of the report
    // when the child starts.
    const int fd = memfd_create("report", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, report.data(), report.size()), static_cast<ssize_t>(report.size()));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto reporter = zvtest::ChildProcess::Spawn(
        {VIREZA_PROGRAM, "--crash-report", "care@firm.example"}, false, {fd}, dir.dir().string());
    // The parent's descriptor is closed before the check on the child, so a failed start doesn't
    // leave it open.
    close(fd);
    ASSERT_TRUE(reporter);
    const std::string protocol = dir.Path("log/Vireza.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    // The marker is the tail of the report, so finding it ends the wait early. Otherwise the loop
    // gives up after 30 seconds and the checks below fail on the last text read. The phrase
    // checked with the report has to be in that same read.
    while (std::chrono::steady_clock::now() < deadline) {
        text = ReadText(protocol);
        if (text.find("marker 5e2a") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(text.find(report), std::string::npos);
    EXPECT_NE(text.find("Нет выдачи на экран"), std::string::npos);  // a silent entry
    // The dialog waits for the user; the test closes the program itself.
    EXPECT_EQ(reporter.Wait(0), zvtest::ChildProcess::kStillRunning);
    reporter.Kill();
}

}  // namespace
