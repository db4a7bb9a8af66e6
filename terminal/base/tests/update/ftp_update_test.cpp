// The FTP update helper against pyftpdlib on loopback: which package is
// found, downloads with their bytes, times and events, aborts from another
// thread, and the failures the update document tells apart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/ftp_update_helper.h"
#include "testing/update_fixture.h"
#include "zvtest/deadline.h"

namespace {

namespace fs = std::filesystem;
using basetest::PackageName;
using SelfUpdate::CFTPUpdateHelper;

// The time-out of steps that should simply work: a deadline of the build.
constexpr int kTimeoutSeconds = zvtest::kWaitScaled / 1000;

class FtpUpdateTest : public basetest::UpdateServerTest {
  protected:
    std::unique_ptr<CFTPUpdateHelper> Helper(const std::string& address,
                                             int timeout = kTimeoutSeconds) {
        SelfUpdate::CFTPUpdateOptions options;
        options.timeout_seconds = timeout;
        return std::make_unique<CFTPUpdateHelper>(m_download, basetest::kOwnVersion, address,
                                                  options);
    }

    // The Windows code of what `call` threw; 0 when it threw nothing.
    template <class F>
    static int CodeOf(F call) {
        try {
            call();
        } catch (const ext::win32_exception& e) {
            return e.code();
        }
        return 0;
    }
};

// A helper whose file list the test sets, as a download of several files.
class ListedHelper : public CFTPUpdateHelper {
  public:
    using CFTPUpdateHelper::CFTPUpdateHelper;
    void SetFiles(std::vector<std::string> files) { m_files = std::move(files); }
};

// Records the events of a download in one line.
struct Recorder : CUpdateNotification {
    void OnDownloadStarted() override { events += "started;"; }
    void OnDataBegin() override { events += "data;"; }
    void OnDataEnd() override { events += "end;"; }
    void OnDataReceived(const char*, size_t count) override { received += count; }
    void OnFileBegin(const std::string& remote, const std::string& local, int64_t size) override {
        events += "file " + remote + " " + std::to_string(size) + ";";
        locals.push_back(local);
    }
    void OnFileEnd(const std::string& remote, const std::string&, int64_t) override {
        events += "done " + remote + ";";
    }
    void OnDownloadAborted() override { events += "aborted;"; }
    void OnDownloadCompleted() override { events += "completed;"; }
    std::string events;
    std::vector<std::string> locals;
    size_t received = 0;
};

TEST_F(FtpUpdateTest, TheHighestNewerVersionIsChosenAndItsNameRebuilt) {
    // Below, equal, two above, and names that are no packages.
    for (const char* v : {"1.02.0003.3", "1.02.0003.4", "1.02.0010.0", "1.03.0000.1"})
        Put(std::string("pub/") + PackageName(v));
    for (const char* other :
         {"VALMO_Update_x64_1.99.9999.99.msi", "VALMO_Update_x86_9.99.9999.9.msi",
          "VALMO_Update_x64_9.99.9999.9.exe", "readme.txt"})
        Put(std::string("pub/") + other);
    // The newest one is listed with its folder ("old/...").
    Put("nested/" + PackageName("1.05.0000.0"));
    Put("nested/old/" + PackageName("2.00.0000.0"));
    Put("current/" + PackageName("1.02.0003.4"));
    Put("current/" + PackageName("1.01.0000.0"));
    StartServer();

    struct Case {
        std::string path;
        std::string found;  // empty: no update
    };
    const Case cases[] = {
        {"pub", PackageName("1.03.0000.1")},
        {"pub/", PackageName("1.03.0000.1")},
        {"nested", PackageName("2.00.0000.0")},
        {"current", ""},
    };
    for (const Case& c : cases) {
        auto helper = Helper(m_server.Url(c.path));
        EXPECT_EQ(helper->CheckForUpdate(), !c.found.empty()) << c.path;
        const std::vector<std::string> files = helper->GetFiles();
        EXPECT_EQ(files,
                  c.found.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.found})
            << c.path;
    }
}

// The user and the password of the address, with the characters that must
// be written as codes in it; the server's bytes and time; the events.
TEST_F(FtpUpdateTest, DownloadsWithTheUserOfTheAddressTheServersBytesAndTime) {
    const std::string name = PackageName("1.03.0000.1");
    const std::string bytes = basetest::SomeBytes(300 * 1000 + 7);
    Put("pub/" + name, bytes);
    basetest::FtpServerOptions options;
    options.anonymous = false;
    options.user = "up@date";
    options.password = "p:a/ss%word";
    StartServer(options);
    // A stale, longer file of an earlier attempt is rewritten from the start.
    zvtest::WriteFile(Downloaded(name), std::string(bytes.size() * 2, 'x'));

    auto helper = Helper(m_server.Url("pub", "up%40date:p%3Aa%2Fss%25word"));
    ASSERT_TRUE(helper->CheckForUpdate());
    {
        SelfUpdate::CUpdateHelper::ScopedOpenFileSource source(*helper);
        EXPECT_EQ(helper->GetFileSize(name), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(helper->GetFileTime(name), basetest::kServerTimeNs);
    }
    Recorder recorder;
    helper->Download(&recorder);
    const std::string remote = "pub/" + name;
    EXPECT_EQ(recorder.events, "started;file " + remote + " " + std::to_string(bytes.size()) +
                                   ";data;end;done " + remote + ";completed;");
    EXPECT_EQ(recorder.locals, std::vector<std::string>{Downloaded(name)});
    EXPECT_EQ(recorder.received, bytes.size());
    EXPECT_TRUE(zvtest::ReadFile(Downloaded(name)) == bytes) << "the bytes differ";
    plat::FileInfo info;
    std::error_code ec;
    ASSERT_TRUE(plat::StatPath(Downloaded(name), info, false, ec));
    EXPECT_EQ(info.stamp.mtime_ns, basetest::kServerTimeNs);
    EXPECT_EQ(info.mode & 0777, 0600u);
}

// An address of a host alone: the name list has no argument and the remote
// paths are the bare names.
TEST_F(FtpUpdateTest, AHostAloneUsesTheServersOwnFolder) {
    const std::string name = PackageName("1.04.0000.0");
    const std::string bytes = basetest::SomeBytes(5000, 2);
    Put(name, bytes);
    StartServer();
    auto helper = Helper(m_server.Url());
    ASSERT_TRUE(helper->CheckForUpdate());
    EXPECT_EQ(helper->GetFiles(), std::vector<std::string>{name});
    Recorder recorder;
    helper->Download(&recorder);
    EXPECT_NE(recorder.events.find("file " + name + " 5000;"), std::string::npos)
        << recorder.events;
    EXPECT_TRUE(zvtest::ReadFile(Downloaded(name)) == bytes);
}

// The user stops a large download from another thread while its data
// flows: the transfer ends, the abort is reported, no file is left, and a
// later download runs whole.
TEST_F(FtpUpdateTest, AnAbortFromAnotherThreadStopsTheTransferAndLeavesNoFile) {
    const std::string name = PackageName("1.03.0000.1");
    const std::string bytes = basetest::SomeBytes(16 * 1024 * 1024, 3);
    Put("pub/" + name, bytes);
    StartServer();
    auto helper = Helper(m_server.Url("pub"));
    ASSERT_TRUE(helper->CheckForUpdate());

    struct Blocking : Recorder {
        explicit Blocking(CFTPUpdateHelper& helper) : stop([&helper] { helper.Abort(); }) {}
        void OnDataReceived(const char* buffer, size_t count) override {
            Recorder::OnDataReceived(buffer, count);
            stop.Hold();
        }
        basetest::AbortFromAnotherThread stop;
    } blocking(*helper);
    helper->Download(&blocking);
    EXPECT_TRUE(blocking.stop.aborted());
    EXPECT_EQ(blocking.events.find("completed"), std::string::npos) << blocking.events;
    EXPECT_NE(blocking.events.find("aborted;"), std::string::npos) << blocking.events;
    EXPECT_LT(blocking.received, bytes.size());
    EXPECT_FALSE(fs::exists(Downloaded(name)));

    Recorder again;
    helper->Download(&again);
    EXPECT_NE(again.events.find("completed;"), std::string::npos) << again.events;
    EXPECT_TRUE(zvtest::ReadFile(Downloaded(name)) == bytes);
}

// Stopped as the second file begins: the first stays, the second is gone.
TEST_F(FtpUpdateTest, AnAbortBetweenTwoFilesKeepsTheFirst) {
    const std::string first = PackageName("1.03.0000.1");
    const std::string second = PackageName("1.03.0000.2");
    Put("pub/" + first, basetest::SomeBytes(20000, 4));
    Put("pub/" + second, basetest::SomeBytes(20000, 5));
    StartServer();
    ListedHelper helper(m_download, basetest::kOwnVersion, m_server.Url("pub"),
                        {kTimeoutSeconds, SelfUpdate::kDefaultAnonymousPassword});
    helper.SetFiles({first, second});

    struct AbortOnSecond : Recorder {
        void OnFileBegin(const std::string& remote, const std::string& local,
                         int64_t size) override {
            Recorder::OnFileBegin(remote, local, size);
            if (remote.ends_with(second_name)) helper->Abort();
        }
        std::string second_name;
        CFTPUpdateHelper* helper = nullptr;
    } recorder;
    recorder.second_name = second;
    recorder.helper = &helper;
    helper.Download(&recorder);
    EXPECT_EQ(recorder.events.find("completed"), std::string::npos) << recorder.events;
    EXPECT_TRUE(recorder.events.ends_with("aborted;")) << recorder.events;
    EXPECT_TRUE(fs::exists(Downloaded(first)));
    EXPECT_FALSE(fs::exists(Downloaded(second)));
}

TEST_F(FtpUpdateTest, FailuresCarryTheirCodes) {
    Put("pub/" + PackageName("1.03.0000.1"));
    basetest::FtpServerOptions options;
    options.user = "bob";
    options.password = "right";
    StartServer(options);
    uint16_t closed_port = 0;
    {
        std::error_code ec;
        closed_port = plat::TcpListener::Listen("127.0.0.1", 0, ec).port();
    }

    // A refused log-in, and no server at all: unexpected network error.
    EXPECT_EQ(CodeOf([&] { Helper(m_server.Url("pub", "bob:wrong"))->CheckForUpdate(); }), 59);
    EXPECT_EQ(
        CodeOf([&] {
            Helper("ftp://127.0.0.1:" + std::to_string(closed_port) + "/pub")->CheckForUpdate();
        }),
        59);
    // A folder that is not there: path not found.
    EXPECT_EQ(CodeOf([&] { Helper(m_server.Url("missing", "bob:right"))->CheckForUpdate(); }), 3);
    // A file that is not there: file not found, for its size, its time and
    // its download, which leaves no file.
    const std::string missing = PackageName("9.99.9999.9");
    ListedHelper helper(m_download, basetest::kOwnVersion, m_server.Url("pub"),
                        {kTimeoutSeconds, SelfUpdate::kDefaultAnonymousPassword});
    {
        SelfUpdate::CUpdateHelper::ScopedOpenFileSource source(helper);
        EXPECT_EQ(CodeOf([&] { helper.GetFileSize(missing); }), 2);
        EXPECT_EQ(CodeOf([&] { helper.GetFileTime(missing); }), 2);
        // The session goes on after a refused query.
        EXPECT_EQ(helper.GetFileSize(PackageName("1.03.0000.1")), 7);
    }
    helper.SetFiles({missing});
    Recorder recorder;
    EXPECT_EQ(CodeOf([&] { helper.Download(&recorder); }), 2);
    EXPECT_FALSE(fs::exists(Downloaded(missing)));
    // A host that is not known: the socket's own code.
    EXPECT_EQ(CodeOf([&] { Helper("ftp://no-such-host.invalid/pub")->CheckForUpdate(); }), 11001);
}

// A server that stops answering: the configured time-out, not the 30 s.
TEST_F(FtpUpdateTest, AStoppedServerTimesOutWithinTheConfiguredTime) {
    Put("pub/" + PackageName("1.03.0000.1"));
    StartServer();
    // The server answers (with time to spare on a busy machine); then it
    // stops answering and a helper with a 2 s time-out gives up.
    ASSERT_TRUE(Helper(m_server.Url("pub"), 60)->CheckForUpdate());
    auto helper = Helper(m_server.Url("pub"), 2);
    m_server.Pause();
    const auto start = std::chrono::steady_clock::now();
    try {
        helper->CheckForUpdate();
        ADD_FAILURE() << "no time-out";
    } catch (const winsock::socket_exception& e) {
        EXPECT_EQ(e.code(), 1460);
        EXPECT_STREQ(e.what(), "winsock::socket_exception");
    }
    const auto took = std::chrono::steady_clock::now() - start;
    m_server.Continue();
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(25));
}

}  // namespace
