// The general part of the update helper over a source of the test's own
// (files it writes itself): which package is taken, that the source is
// closed on every way out, and what stays in the download folder when a
// step fails or the user stops between two files.
#include "base/update_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ext/errors.h"
#include "plat/file.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr char kOwn[] = "1.02.0003.4";

std::string Package(const std::string& version) {
    return SelfUpdate::kPackagePrefix + version + SelfUpdate::kPackageSuffix;
}

class TestSource : public SelfUpdate::CUpdateHelper {
  public:
    TestSource(const std::string& folder, std::vector<std::string> names)
        : CUpdateHelper(folder, kOwn), m_names(std::move(names)) {}

    void OpenFileSource() override { ++opened; }
    void CloseFileSource() override { ++closed; }
    bool ListFiles(std::vector<std::string>& names) override {
        names = m_names;
        return list_ok;
    }
    void DownloadFile(const std::string& name, CUpdateNotification*) override {
        zvtest::WriteFile(m_download_folder + name, "bytes of " + name);
    }
    int64_t GetFileSize(const std::string&) override { return 0; }
    SelfUpdate::FileTime GetFileTime(const std::string& name) override {
        if (on_time) on_time(name);
        return 1'000'000'000'000'000'000;
    }
    void Abort() override { m_abort = true; }

    void SetFiles(std::vector<std::string> files) { m_files = std::move(files); }

    int opened = 0;
    int closed = 0;
    bool list_ok = true;
    std::function<void(const std::string&)> on_time;

  private:
    std::vector<std::string> m_names;
};

struct Events : CUpdateNotification {
    void OnDownloadStarted() override { text += "started;"; }
    void OnDownloadAborted() override { text += "aborted;"; }
    void OnDownloadCompleted() override { text += "completed;"; }
    std::string text;
};

TEST(UpdateHelper, TheHighestVersionAboveTheOwnIsTakenByNumber) {
    struct Case {
        std::vector<std::string> names;
        std::string taken;  // empty: no update
    };
    const Case cases[] = {
        {{Package("1.02.0003.3"), Package(kOwn)}, ""},
        {{Package("1.02.0003.5"), Package("1.10.0000.0"), Package("1.09.9999.9")},
         Package("1.10.0000.0")},
        // Another length, prefix or ending is no package.
        {{"VALMO_Update_x64_1.99.9999.99.msi", "VALMO_Update_x86_1.99.9999.9.msi",
          "valmo_Update_x64_1.99.9999.9.msi", "VALMO_Update_x64_1.99.9999.9.MSI",
          "VALMO_Update_x64_1.99.9999.9.exe", "VALMO_Update_x64_1.99.999.9.msi"},
         ""},
        // The file part counts, after a slash or a backslash.
        {{"old/" + Package("2.00.0000.0"), Package("1.05.0000.0")}, Package("2.00.0000.0")},
        {{"a\\b/" + Package("1.03.0000.0")}, Package("1.03.0000.0")},
        // A version text that is no version never wins, however its bytes
        // compare: letters, signs, UTF-8, too many or too few numbers.
        {{Package("1.02.0003.a"), Package("~~~~~~~~~~~"), Package("\xC3\xA9.0.0000.0"),
          Package("1.0.2.0.3.4"), Package("1.02.0003.."), Package("12345678901"),
          Package("-1.0.0000.0")},
         ""},
        // Numbers, not bytes: 1.2.00003.4 is the own version; 10.0.0000.0
        // is above 9.99.9999.9.
        {{Package("1.2.00003.4"), Package("01.02.003.4")}, ""},
        {{Package("9.99.9999.9"), Package("10.0.0000.0"), Package("1.2.00003.5")},
         Package("10.0.0000.0")},
        {{}, ""},
    };
    zvtest::ScratchDir dir;
    for (const Case& c : cases) {
        TestSource source(dir.dir().string(), c.names);
        EXPECT_EQ(source.CheckForUpdate(), !c.taken.empty());
        const std::vector<std::string> files = source.GetFiles();
        EXPECT_EQ(files,
                  c.taken.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.taken});
        EXPECT_EQ(source.opened, 1);
        EXPECT_EQ(source.closed, 1);
    }
}

TEST(UpdateHelper, AFailedListIsPathNotFoundAndTheSourceIsClosed) {
    zvtest::ScratchDir dir;
    TestSource source(dir.dir().string(), {Package("9.99.9999.9")});
    source.list_ok = false;
    try {
        source.CheckForUpdate();
        ADD_FAILURE() << "no exception";
    } catch (const ext::win32_exception& e) {
        EXPECT_EQ(e.code(), 3);
    }
    EXPECT_EQ(source.closed, source.opened);
    EXPECT_TRUE(source.GetFiles().empty());
}

// A step that throws after its file arrived: that file goes, the one before
// stays with the source's time, and the exception reaches the caller.
TEST(UpdateHelper, AFileWhoseStepFailsIsDeletedAndEarlierOnesStay) {
    zvtest::ScratchDir dir;
    TestSource source(dir.dir().string(), {});
    source.SetFiles({"a.msi", "b.msi"});
    source.on_time = [](const std::string& name) {
        if (name == "b.msi")
            throw ext::win32_exception(std::make_error_code(std::errc::invalid_argument));
    };
    Events events;
    EXPECT_THROW(source.Download(&events), ext::win32_exception);
    EXPECT_EQ(events.text, "started;");
    EXPECT_FALSE(fs::exists(dir.Path("b.msi")));
    plat::FileInfo info;
    std::error_code ec;
    ASSERT_TRUE(plat::StatPath(dir.Path("a.msi"), info, false, ec));
    EXPECT_EQ(info.stamp.mtime_ns, 1'000'000'000'000'000'000);
    EXPECT_EQ(source.closed, source.opened);
}

// The user stops the download after a file's own step ended, before the
// next one starts: that file stays, nothing more is fetched, and the end is
// reported as an abort (the caller is told the download ended).
TEST(UpdateHelper, AnAbortBetweenTwoFilesIsReportedOnce) {
    zvtest::ScratchDir dir;
    TestSource source(dir.dir().string(), {});
    source.SetFiles({"a.msi", "b.msi"});
    source.on_time = [&](const std::string& name) {
        if (name == "a.msi") source.Abort();
    };
    Events events;
    source.Download(&events);
    EXPECT_EQ(events.text, "started;aborted;");
    EXPECT_TRUE(fs::exists(dir.Path("a.msi")));
    EXPECT_FALSE(fs::exists(dir.Path("b.msi")));
    // A new download clears the flag and fetches both.
    events.text.clear();
    source.on_time = nullptr;
    source.Download(&events);
    EXPECT_EQ(events.text, "started;completed;");
    EXPECT_TRUE(fs::exists(dir.Path("b.msi")));
}

// The end of the program closes the helper while its thread may be about
// to start a step: unlike an abort, which a new step forgets, the close
// holds for every later check and download, and nothing is fetched.
TEST(UpdateHelper, AClosedHelperStartsNoStep) {
    zvtest::ScratchDir dir;
    TestSource source(dir.dir().string(), {Package("1.10.0000.0")});
    source.SetFiles({"a.msi"});
    source.Close();
    for (int round = 0; round < 2; ++round) {
        EXPECT_THROW(source.CheckForUpdate(), ext::win32_exception);
        Events events;
        EXPECT_THROW(source.Download(&events), ext::win32_exception);
        EXPECT_EQ(events.text, "");
    }
    EXPECT_EQ(source.opened, 0);
    EXPECT_FALSE(fs::exists(dir.Path("a.msi")));
}

}  // namespace
