// The update document against pyftpdlib on loopback: the states of the
// check, the download and the install, the window's notifications, the
// guard shared with another terminal, the package's signature, an abort
// from another thread.
#include "base/update_document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>

#include "ext/errors.h"
#include "plat/fd.h"
#include "plat/spawn.h"
#include "testing/protocol_setup.h"
#include "testing/test_key.h"
#include "testing/update_fixture.h"
#include "zvtest/deadline.h"

namespace {

namespace fs = std::filesystem;
using basetest::PackageName;

// Records what the window is told, with the document's state then.
class RecordingSink : public IUpdateViewSink {
  public:
    std::shared_ptr<CUpdateDocument> doc;
    std::function<void()> on_progress;  // during a download

    void RefreshState() override { Add("refresh"); }
    void OnUpdateAvailable() override { Add("available"); }
    void OnNoUpdate() override { Add("none"); }
    void OnDownloadStarted() override { Add("started"); }
    void OnFileProgress() override {
        const CUpdateSnapshot s = doc->Snapshot();
        {
            std::lock_guard lock(m_lock);
            for (const CUpdateFileEntry& f : s.files)
                if (f.name == s.current_file) percents[f.name].push_back(f.percent);
            overall.push_back(s.overall_percent);
        }
        if (s.state == kUpdateDownloading && on_progress) on_progress();
    }
    void OnDownloadAborted() override { Add("aborted"); }
    void OnDownloadCompleted() override { Add("completed"); }
    void OnInstalled() override { Add("installed"); }
    void OnError() override { Add("error"); }
    void ApplyProperties() override { Add("properties"); }

    std::vector<std::string> Events() {
        std::lock_guard lock(m_lock);
        return events;
    }
    // The last event, empty before the first.
    std::string Last() {
        std::lock_guard lock(m_lock);
        return events.empty() ? std::string() : events.back();
    }
    std::map<std::string, std::vector<int32_t>> percents;
    std::vector<int64_t> overall;

  private:
    void Add(const char* what) {
        std::lock_guard lock(m_lock);
        events.push_back(what);
    }
    std::mutex m_lock;
    std::vector<std::string> events;
};

class UpdateDocumentTest : public basetest::UpdateServerTest {
  protected:
    void SetUp() override {
        UpdateServerTest::SetUp();
        if (IsSkipped()) return;
        zvtest::WriteFile(m_dir.Path("zv-update-key.pem"), key.PublicPem());
        config.program_path = m_dir.Path("Zezize");
        config.own_version = basetest::kOwnVersion;
        config.auto_check = false;
        config.guard_path = m_dir.Path("zv-update.lock");
        config.ftp.timeout_seconds = zvtest::kWaitScaled / 1000;
        config.post_to_app = [this](uint32_t m) {
            std::lock_guard lock(m_lock);
            app_posts.push_back(m);
        };
        config.start_process = [this](const std::string& path, const std::vector<std::string>& a) {
            std::lock_guard lock(m_lock);
            started.push_back(path);
            started.insert(started.end(), a.begin(), a.end());
            return 0;
        };
        config.request_close = [this] { closed = true; };
    }
    void TearDown() override {
        if (doc) doc->Shutdown();
        doc.reset();
    }

    // A signed package on the server's folder "pub".
    void PutSigned(const std::string& version, const std::string& bytes) {
        Put("pub/" + PackageName(version), bytes);
        Put("pub/" + PackageName(version) + ".sig", key.SignPackage(PackageName(version), bytes));
    }
    void Open(const std::string& address) {
        config.get_update_address = [address] { return address; };
        doc = CUpdateDocument::Create(config);
        sink.doc = doc;
        doc->SetViewSink(&sink);
        ASSERT_TRUE(doc->OnNewDocument());
    }
    bool WaitState(int32_t state) {
        return zvtest::WaitUntil([&] { return doc->State() == state; });
    }
    std::vector<std::string> Started() {
        std::lock_guard lock(m_lock);
        return started;
    }
    int Count(const std::string& text) const {
        const std::string p = protocol.Protocol();
        int n = 0;
        for (size_t at = p.find(text); at != std::string::npos; at = p.find(text, at + 1)) ++n;
        return n;
    }
    // Download then install, to state 8 or until `state`.
    void CheckAndDownload() {
        doc->PostCheckUpdate();
        ASSERT_TRUE(WaitState(kUpdateAvailable));
        doc->PostDownload();
        ASSERT_TRUE(WaitState(kUpdateDownloaded)) << protocol.Protocol();
    }

    basetest::ProtocolSetup protocol{m_dir};
    basetest::TestKey key;
    CUpdateDocumentConfig config;
    RecordingSink sink;
    std::shared_ptr<CUpdateDocument> doc;
    std::mutex m_lock;
    std::vector<uint32_t> app_posts;
    std::vector<std::string> started;
    std::atomic<bool> closed{false};
};

TEST_F(UpdateDocumentTest, WithoutTheOptionNothingConnectsAndAChecksChangesNothing) {
    StartServer();
    config.check_updates_on_ftp = false;
    config.auto_check = true;  // the automatic check finds no helper
    Open(m_server.Url("pub"));
    doc->PostCheckUpdate();
    doc->Shutdown();  // the thread has run both checks
    EXPECT_EQ(doc->State(), kUpdateNotConnected);
    EXPECT_EQ(Count("update from ftp disabled."), 1);
    EXPECT_EQ(Count("Update initialization"), 0);
    EXPECT_EQ(Count("Check update availability."), 0);
}

TEST_F(UpdateDocumentTest, ARefusedOrUnusableAddressLeavesItUnconnected) {
    StartServer();
    struct Case {
        const char* name;
        std::function<std::string()> address;
        std::vector<std::string> lines;
    };
    const std::string port = std::to_string(m_server.port());
    const Case cases[] = {
        {"refused",
         []() -> std::string { throw ext::ZvTransactionError(ext::kTxSystemError, "refused"); },
         {LoadResString(3046), "Cannot get ftp update path.", "Cannot update from ftp."}},
        {"not ftp",
         [] { return std::string("http://127.0.0.1/x"); },
         {LoadResString(3046) + " :\n", "Cannot update from ftp."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The protocol keeps the cases before this one: wait for this one's line.
        const int reported = Count("Cannot update from ftp.");
        config.get_update_address = c.address;
        doc = CUpdateDocument::Create(config);
        doc->SetViewSink(&sink);
        ASSERT_TRUE(doc->OnNewDocument());
        // The update thread connects; the start does not wait for it.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return doc->ErrorFlag(); }));
        ASSERT_TRUE(
            zvtest::WaitUntil([&] { return Count("Cannot update from ftp.") > reported; }));
        EXPECT_EQ(doc->State(), kUpdateNotConnected);
        for (const std::string& line : c.lines) EXPECT_GE(Count(line), 1) << line;
        EXPECT_TRUE(zvtest::WaitUntil([&] { return sink.Last() == "error"; }));
        doc->Shutdown();
        doc.reset();
    }
}

TEST_F(UpdateDocumentTest, ANewerSignedPackageIsFoundDownloadedCheckedAndHandedToTheLauncher) {
    const std::string bytes = basetest::SomeBytes(700 * 1000 + 3);
    PutSigned("1.03.0000.1", bytes);
    Put("pub/" + PackageName("1.01.0000.0"));
    StartServer();
    config.auto_check = true;
    Open(m_server.Url("pub"));
    ASSERT_TRUE(WaitState(kUpdateAvailable)) << protocol.Protocol();
    const std::string name = PackageName("1.03.0000.1");
    CUpdateSnapshot s = doc->Snapshot();
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0].name, name);
    EXPECT_EQ(s.files[0].size, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(s.files[0].time, basetest::kServerTimeNs);
    EXPECT_EQ(s.files[1].name, name + ".sig");
    EXPECT_EQ(s.total_size, static_cast<int64_t>(bytes.size() + 64));
    // The total's line is the check's last step, after the state and the
    // window's message.
    const auto total_lines = [&] {
        return Count("Update total size " + std::to_string(s.total_size)) +
               Count("Общий размер обновления " + std::to_string(s.total_size) + " байт.");
    };
    EXPECT_TRUE(zvtest::WaitUntil([&] { return total_lines() > 0; }));
    EXPECT_EQ(total_lines(), 1);
    {
        std::lock_guard lock(m_lock);
        EXPECT_EQ(app_posts, std::vector<uint32_t>{WM_UPDATE_OPEN_WINDOW});
    }

    doc->PostDownload();
    ASSERT_TRUE(WaitState(kUpdateDownloaded)) << protocol.Protocol();
    EXPECT_TRUE(zvtest::ReadFile(Downloaded(name)) == bytes);
    const std::vector<int32_t>& p = sink.percents[name];
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.front(), 0);
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(sink.overall.back(), 100);
    EXPECT_EQ(sink.percents[name + ".sig"].back(), 100);

    doc->PostInstall();
    ASSERT_TRUE(WaitState(kUpdateInstalled)) << protocol.Protocol();
    EXPECT_EQ(Started(), (std::vector<std::string>{m_dir.Path("Vordane"), "-i", Downloaded(name)}));
    EXPECT_FALSE(closed);
    // A second install finds state 8: its line and nothing else.
    doc->PostInstall();
    // The end waits only its few seconds: the queued step is seen done first.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Count("Prepare for install.") == 2; }));
    doc->Shutdown();
    EXPECT_EQ(Count("Prepare for install."), 2);
    EXPECT_EQ(Count("Install completed successfully."), 1);
    EXPECT_EQ(Started().size(), 3u);
    const std::vector<std::string> events = sink.Events();
    EXPECT_EQ(
        std::vector<std::string>(events.begin(), events.end()),
        (std::vector<std::string>{"refresh", "available", "started", "completed", "installed"}));
}

TEST_F(UpdateDocumentTest, WithoutALauncherTheDesktopOpensThePackageAndTheTerminalCloses) {
    PutSigned("1.03.0000.1", basetest::SomeBytes(5000));
    StartServer();
    config.no_launcher = true;
    Open(m_server.Url("pub"));
    CheckAndDownload();
    doc->PostInstall();
    ASSERT_TRUE(WaitState(kUpdateInstalled));
    EXPECT_EQ(Started(), (std::vector<std::string>{"/usr/bin/xdg-open",
                                                   Downloaded(PackageName("1.03.0000.1"))}));
    EXPECT_TRUE(closed);
    EXPECT_EQ(Count("PostMessage(WM_CLOSE)"), 1);
}

// Whatever does not start, the launcher or the desktop's opener, installs
// nothing: the update stays downloaded and the terminal open.
TEST_F(UpdateDocumentTest, AnInstallerThatCannotStartLeavesTheUpdateDownloaded) {
    PutSigned("1.03.0000.1", basetest::SomeBytes(5000));
    StartServer();
    config.start_process = [](const std::string&, const std::vector<std::string>&) {
        return ENOENT;
    };
    for (const bool no_launcher : {false, true}) {
        SCOPED_TRACE(no_launcher);
        const std::string line =
            no_launcher ? "Cannot execute /usr/bin/xdg-open" : "Cannot execute Vordane";
        config.no_launcher = no_launcher;
        Open(m_server.Url("pub"));
        CheckAndDownload();
        doc->PostInstall();
        ASSERT_TRUE(zvtest::WaitUntil([&] { return Count(line) == 1; }));
        doc->Shutdown();
        EXPECT_EQ(doc->State(), kUpdateDownloaded);
        EXPECT_EQ(doc->Snapshot().last_error, LoadResString(3048) + " :\n" + std::strerror(ENOENT));
        EXPECT_FALSE(closed);
        doc.reset();
    }
    EXPECT_EQ(Count("PostMessage(WM_CLOSE)"), 0);
    EXPECT_EQ(Count("Install completed successfully."), 0);
}

TEST_F(UpdateDocumentTest, APackageWithoutAGoodSignatureIsNeverHandedOn) {
    const std::string bytes = basetest::SomeBytes(4000);
    basetest::TestKey other;
    struct Case {
        const char* folder;
        std::string signature;  // empty: none on the server
    };
    const Case cases[] = {
        {"missing", ""},
        {"other-key", other.SignPackage(PackageName("1.03.0000.1"), bytes)},
        {"other-bytes", key.SignPackage(PackageName("1.03.0000.1"), bytes + "x")},
        {"short", "0123"},
        // The bytes alone, without the name that carries the version.
        {"bytes-only", key.Sign(bytes)},
        // A genuine older release offered as a newer one: its signature
        // names its own version.
        {"rollback", key.SignPackage(PackageName("1.01.0000.0"), bytes)},
    };
    for (const Case& c : cases) {
        Put(std::string(c.folder) + "/" + PackageName("1.03.0000.1"), bytes);
        if (!c.signature.empty())
            Put(std::string(c.folder) + "/" + PackageName("1.03.0000.1") + ".sig", c.signature);
    }
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        Open(m_server.Url(c.folder));
        CheckAndDownload();
        doc->PostInstall();
        const std::string refused = LoadResString(3048) + " :\nsignature check failed";
        EXPECT_TRUE(zvtest::WaitUntil([&] { return doc->Snapshot().last_error == refused; }))
            << doc->Snapshot().last_error;
        doc->Shutdown();
        EXPECT_EQ(doc->State(), kUpdateDownloaded);
        EXPECT_TRUE(doc->ErrorFlag());
        EXPECT_TRUE(Started().empty());
        doc.reset();
        fs::remove_all(m_download);
    }
}

TEST_F(UpdateDocumentTest, NoNewerPackageNeedsNoUpdateAndMayBeCheckedAgain) {
    Put("pub/" + PackageName(basetest::kOwnVersion));
    StartServer();
    Open(m_server.Url("pub"));
    ASSERT_TRUE(WaitState(kUpdateConnected));
    for (int i = 0; i < 2; ++i) doc->PostCheckUpdate();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Count(LoadResString(3051)) == 2; }));
    doc->Shutdown();
    EXPECT_EQ(doc->State(), kUpdateNotRequired);
    EXPECT_EQ(Count(LoadResString(3051)), 2);
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"refresh", "none", "none"}));
}

TEST_F(UpdateDocumentTest, AnAbortLeavesNoFileAndFreesTheGuardForAnotherTerminal) {
    const std::string bytes = basetest::SomeBytes(3 * 1000 * 1000);
    PutSigned("1.03.0000.1", bytes);
    StartServer();
    Open(m_server.Url("pub"));
    doc->PostCheckUpdate();
    ASSERT_TRUE(WaitState(kUpdateAvailable));
    {
        basetest::AbortFromAnotherThread stop([this] { doc->AbortDownload(); });
        sink.on_progress = [&stop] { stop.Hold(); };
        doc->PostDownload();
        ASSERT_TRUE(WaitState(kUpdateAborted)) << protocol.Protocol();
        EXPECT_TRUE(stop.aborted());
        sink.on_progress = nullptr;
    }
    EXPECT_FALSE(fs::exists(Downloaded(PackageName("1.03.0000.1"))));
    // The abort's line is its last step, after the state and the lock's release.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return Count("Download process aborted.") > 0; }));
    EXPECT_EQ(Count("Download process aborted."), 1);
    ScopedMutex other(config.guard_path);
    EXPECT_EQ(other.TryTake(), ScopedMutex::kTaken);
    other.Release();
    // A new download starts from 0 % and completes.
    doc->PostDownload();
    ASSERT_TRUE(WaitState(kUpdateDownloaded)) << protocol.Protocol();
    EXPECT_EQ(doc->Snapshot().files[0].percent, 100);
    // After a download the guard stays taken.
    EXPECT_EQ(other.TryTake(), ScopedMutex::kTimeout);
}

TEST_F(UpdateDocumentTest, AnotherTerminalHoldingTheGuardStopsTheDownload) {
    PutSigned("1.03.0000.1", basetest::SomeBytes(5000));
    StartServer();
    Open(m_server.Url("pub"));
    doc->PostCheckUpdate();
    ASSERT_TRUE(WaitState(kUpdateAvailable));
    {
        // Another process of the user holds the lock: util-linux's flock
        // runs cat while it holds it, until the test closes cat's input.
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        plat::UniqueFd input(ends[0]), feed(ends[1]);
        plat::SpawnOptions options;
        options.argv = {"/usr/bin/flock", "--exclusive", config.guard_path, "/usr/bin/cat"};
        options.stdin_fd = input.get();
        plat::ChildProcess holder;
        ASSERT_EQ(holder.Spawn(options.argv[0], options), 0);
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            ScopedMutex probe(config.guard_path);
            return probe.TryTake() == ScopedMutex::kTimeout;
        }));
        doc->PostDownload();
        ASSERT_TRUE(zvtest::WaitUntil([&] { return doc->ErrorFlag(); }));
        // The failed step tells the window, then goes back to the available state.
        ASSERT_TRUE(zvtest::WaitUntil(
            [&] { return sink.Last() == "error" && doc->State() == kUpdateAvailable; }));
        EXPECT_EQ(Count("WaitFor UpdateGuardMutex return 258 result"), 1);
        EXPECT_EQ(doc->Snapshot().last_error, LoadResString(3055));
        feed.reset();
        int status = 0;
        ASSERT_TRUE(holder.Wait(zvtest::kWaitScaled, &status));
    }
    // A holder that ended without letting go left its record: the guard is
    // taken as abandoned.
    zvtest::WriteFile(config.guard_path, "999999");
    doc->PostDownload();
    ASSERT_TRUE(WaitState(kUpdateDownloaded)) << protocol.Protocol();
    EXPECT_EQ(Count("WaitFor UpdateGuardMutex return WAIT_ABANDONED now try again"), 1)
        << protocol.Protocol();
}

// The start neither connects nor waits for the server: a silent server
// (stopped) keeps the update thread, not the caller. An abort (the end of
// the program aborts first) ends a step that waits for a reply at once,
// whatever the time-out.
TEST_F(UpdateDocumentTest, ASilentServerHoldsNeitherTheStartNorTheEnd) {
    Put("pub/" + PackageName(basetest::kOwnVersion));
    StartServer();
    config.ftp.timeout_seconds = 600;
    config.auto_check = true;
    m_server.Pause();
    config.get_update_address = [url = m_server.Url("pub")] { return url; };
    doc = CUpdateDocument::Create(config);
    doc->SetViewSink(&sink);
    auto started = std::async(std::launch::async, [this] { return doc->OnNewDocument(); });
    const bool returned = started.wait_for(std::chrono::milliseconds(zvtest::kWaitScaled)) ==
                          std::future_status::ready;
    if (!returned) m_server.Continue();  // lets the start end: the test has failed
    ASSERT_TRUE(returned) << "the start waited for the server";
    EXPECT_TRUE(started.get());
    EXPECT_EQ(doc->State(), kUpdateNotConnected);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Count("Update initialization") == 1; }));
    // Aborted (again until the helper exists), the connection gives up.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        doc->AbortDownload();
        return Count("Cannot update from ftp.") == 1;
    }));
    EXPECT_EQ(doc->State(), kUpdateNotConnected);
    EXPECT_EQ(sink.Last(), "error");

    // Connected, then the server stops during the check: the end's abort
    // ends the check, the thread does not outlive the end.
    m_server.Continue();
    doc->Shutdown();
    doc.reset();
    config.auto_check = false;
    Open(m_server.Url("pub"));
    ASSERT_TRUE(WaitState(kUpdateConnected));
    m_server.Pause();
    doc->PostCheckUpdate();
    ASSERT_TRUE(WaitState(kUpdateChecking));
    doc->Shutdown();
    EXPECT_EQ(Count("The update thread did not end in time"), 0);
    EXPECT_EQ(doc->State(), kUpdateConnected);
    m_server.Continue();
}

// The end of the program does not wait for a step stuck longer than its
// limit (here the exchange does not answer); the thread ends alone later.
TEST_F(UpdateDocumentTest, TheEndWaitsForAStuckStepNoLongerThanItsLimit) {
    StartServer();
    auto answer = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> address = answer->get_future().share();
    std::atomic<bool> asked{false};
    config.get_update_address = [address, &asked] {
        asked = true;
        return address.get();
    };
    doc = CUpdateDocument::Create(config);
    doc->SetViewSink(&sink);
    ASSERT_TRUE(doc->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return asked.load(); }));
    const auto start = std::chrono::steady_clock::now();
    doc->Shutdown();
    EXPECT_TRUE(zvtest::GaveUpAfter(zvtest::MsSince(start), CUpdateDocument::kShutdownWaitMs));
    EXPECT_EQ(Count("The update thread did not end in time"), 1);
    // The window goes with the end; the thread, still connecting, tells none
    // and, given its address after the end, does not reach the server.
    doc->SetViewSink(nullptr);
    const std::weak_ptr<CUpdateDocument> left = doc;
    doc.reset();
    answer->set_value(m_server.Url("pub"));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return left.expired(); }));
    EXPECT_EQ(Count("Successfully connected."), 0);
}

// A signature file is 64 bytes: a larger one on the server fails the
// download and leaves nothing of it.
TEST_F(UpdateDocumentTest, AnOversizedSignatureFailsTheDownload) {
    const std::string bytes = basetest::SomeBytes(5000);
    PutSigned("1.03.0000.1", bytes);
    Put("pub/" + PackageName("1.03.0000.1") + ".sig", basetest::SomeBytes(1 << 20));
    StartServer();
    Open(m_server.Url("pub"));
    doc->PostCheckUpdate();
    ASSERT_TRUE(WaitState(kUpdateAvailable));
    doc->PostDownload();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return doc->ErrorFlag(); })) << protocol.Protocol();
    // The failed step tells the window, then goes back to the available state.
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return sink.Last() == "error" && doc->State() == kUpdateAvailable; }));
    EXPECT_EQ(doc->Snapshot().last_error.rfind(LoadResString(3047), 0), 0u);
    EXPECT_FALSE(fs::exists(Downloaded(PackageName("1.03.0000.1") + ".sig")));
}

TEST(UpdateDocumentUnitTest, TheOwnVersionText) {
    EXPECT_EQ(FormatOwnVersion(1, 2, 3, 4), "1.02.0003.4");
    EXPECT_EQ(FormatOwnVersion(1, 202, 0, 0), "1.02.0000.0");
}

}  // namespace
