// The main frame's help menu offscreen, in scratch folders: the help window
// and where it finds its page, the support package with its dialog and
// questions answered by the test, the mail link, and the diagnostic program
// started from the program's folder only.
#include "mainframe/support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "mainframe/help_viewer.h"
#include "mainframe/main_frame.h"
#include "plat/fd.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Answers are taken from the front of the queue in the order the questions come. Once it is empty
// each further box gets IDOK, so an unexpected one cannot hang the test but still shows up in the
// recorded texts.
class Boxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        if (answers.empty()) return IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    std::vector<std::string> shown;
};

// An environment variable set for one test and put back afterwards.
class ScopedEnv {
  public:
    // The old value is copied into a string because the pointer from getenv need not survive the
    // setenv that follows. The name is kept as a plain pointer, so it must outlive the object, as
    // a literal does.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed again and not left set to an empty value,
    // which programs may treat differently.
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The exit status is not checked: callers look for the expected text in the output, which a failed
// tool does not print.
std::string RunTool(const std::vector<std::string>& argv) {
    std::string out;
    zvtest::RunProgram(argv, &out);
    return out;
}

class SupportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        m_ini = dir.Path("Zezize.ini");
        m_layout = dir.Path("Zezize.ap");
        m_old_protocol = g_strProtocolFile;
        // The protocol lies outside the work folder, so what the frame logs during a test cannot
        // join the logs that are to be packed.
        g_strProtocolFile = dir.Path("Zezize.protocol");
        SetProtocolBoxUi(&boxes);
        g_nServerTimeOffset = 0;
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     kFutureFrameNames.help_file};
        // The subfolder holds an old log that the package must leave out, next to three logs
        // directly in the log folder that it must take.
        fs::create_directories(Work("log/old"));
        fs::create_directories(Work("ini"));
        for (const char* name : {"log/Zezize.log", "log/Query.log", "log/replica.log"})
            zvtest::WriteFile(Work(name), std::string("lines of ") + name);
        zvtest::WriteFile(Work("log/old/2025.log"), "old");
        zvtest::WriteFile(Work("ini/Zezize.ini"), "[Zezize]\nOptionToolBar=1\n");
        // The password sits inside a longer connection string, after another field, so masking has
        // to find it within the value.
        zvtest::WriteFile(Work("ini/FutZvRepl.ini"),
                          "[Repl]\ndata_connecton_string=APPNAME=X;PASSWORD=secret\n");
    }
    // The frame goes first, while boxes and protocol still lead to the test. The help folder is a
    // global filled from the ini when a frame loads, so it is cleared to keep one test's setting
    // from the next.
    void TearDown() override {
        frame.reset();
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        g_nServerTimeOffset = 0;
        g_strKeyHelpFolder.clear();
    }
    // Without a name this is the folder itself, with no separator at the end.
    std::string Work(const std::string& name = {}) const {
        return dir.Path("work") + (name.empty() ? "" : "/" + name);
    }
    // The ini is rewritten on each call, and the temporary stream closes it before LoadFrame reads
    // it. The work folder is set on the new frame's support object, so it has to be given again
    // for every frame.
    CMainFrame& Make(const std::string& ini_keys = {}) {
        std::ofstream(m_ini) << "[Zezize]\n" << ini_keys;
        frame = std::make_unique<CMainFrame>(ctx);
        EXPECT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        frame->Support().SetWorkFolder(Work());
        return *frame;
    }
    std::string Protocol() const {
        return fs::exists(g_strProtocolFile) ? zvtest::ReadFile(g_strProtocolFile) : std::string();
    }
    // Counts hits that overlap too, since the search goes on one character after each one.
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    zvtest::ScratchDir dir;
    std::string m_ini, m_layout, m_old_protocol;
    Boxes boxes;
    CMainFrameContext ctx;
    std::unique_ptr<CMainFrame> frame;
};

// --- Help -------------------------------------------------------------------

TEST_F(SupportTest, HelpIsFoundInTheWorkingFolderElseInTheSettingsFolder) {
    const std::string page = "Zezize.help/index.html";
    // The title names the folder the page was written to, so the window title later tells which
    // copy was loaded.
    const auto write_page = [&](const std::string& folder, const char* title) {
        fs::create_directories(folder + "/Zezize.help");
        zvtest::WriteFile(folder + "/" + page, std::string("<html><head><title>") + title +
                                                   "</title></head><body>help text</body></html>");
    };
    const std::string key_folder = dir.Path("keyhelp");
    write_page(key_folder, "Settings folder");
    // The setting without its final separator: the frame adds it.
    CMainFrame& f = Make("PathToKeyHelpOcx=" + key_folder + "\n");
    ASSERT_EQ(g_strKeyHelpFolder, key_folder + "/");

    // The work folder holds no page yet, so the search has to fall through to the folder from the
    // settings.
    f.OnHelpIndex();
    CHelpViewer* viewer = f.Support().HelpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // Compared as paths, which go element by element, so a doubled separator makes no difference.
    EXPECT_EQ(fs::path(viewer->source().toLocalFile().toStdString()),
              fs::path(key_folder + "/" + page));
    EXPECT_EQ(viewer->windowTitle(), "Settings folder");
    EXPECT_NE(viewer->toPlainText().indexOf("help text"), -1);

    // A page in the working folder comes first; the same window shows it.
    write_page(Work(), "Working folder");
    // The page is looked up again on each call and not remembered from the first one, while the
    // window is kept and reused.
    f.OnHelpIndex();
    EXPECT_EQ(f.Support().HelpViewer(), viewer);
    EXPECT_EQ(fs::path(viewer->source().toLocalFile().toStdString()), fs::path(Work(page)));
    EXPECT_EQ(viewer->windowTitle(), "Working folder");
    EXPECT_EQ(Protocol(), "");
}

TEST_F(SupportTest, MissingHelpShowsNothingAndLogsNothing) {
    // The first pass has no setting at all; the second names a folder that does not exist. Both
    // must end quietly, without even creating the viewer.
    for (const std::string& keys :
         {std::string(), "PathToKeyHelpOcx=" + dir.Path("nothing") + "\n"}) {
        SCOPED_TRACE(keys);
        CMainFrame& f = Make(keys);
        f.OnHelpIndex();
        EXPECT_EQ(f.Support().HelpViewer(), nullptr);
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(Protocol(), "");
    }
    // A folder in the page's place is no page either.
    fs::create_directories(Work("Zezize.help/index.html"));
    Make().OnHelpIndex();
    // The directory has the exact name of the page, so a test for mere existence would accept it;
    // only a regular file may count.
    EXPECT_EQ(frame->Support().HelpViewer(), nullptr);
}

// --- The support package ---------------------------------------------------

class PackageTest : public SupportTest {
  protected:
    void SetUp() override {
        SupportTest::SetUp();
        // The package gets a folder to itself, so anything else found there afterwards is
        // something the packing left behind.
        fs::create_directories(dir.Path("out"));
        // The documents folder under the scratch folder's own home.
        m_home.emplace("HOME", dir.Path("home"));
        // Qt also looks in the configuration folder for the user's own choice of documents folder;
        // without this line the test would depend on the account it runs under.
        m_config.emplace("XDG_CONFIG_HOME", dir.Path("home/.config"));
        // Local noon on 5 January 2026: tm_year counts from 1900 and tm_mon from 0, and -1 lets
        // mktime work out daylight saving. Noon keeps the date well away from midnight.
        std::tm local{};
        local.tm_year = 2026 - 1900;
        local.tm_mon = 0;
        local.tm_mday = 5;
        local.tm_hour = 12;
        local.tm_isdst = -1;
        const int64_t now = std::mktime(&local);
        // The clock goes into the context before Make(), because the frame is constructed from it.
        ctx.now = [now] { return now; };
        Make();
        frame->Support().SetSaveChooser(
            [this](const std::string& folder, const std::string& name, const std::string& filter) {
                offered.push_back({folder, name, filter});
                return chosen;
            });
    }
    // The frame is destroyed while the home folder is still the scratch one, and only then are the
    // variables put back.
    void TearDown() override {
        SupportTest::TearDown();
        m_config.reset();
        m_home.reset();
    }
    // Lists whatever lies beside the target; an empty result means no temporary file survived.
    std::vector<std::string> Others() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.Path("out")))
            if (e.path() != fs::path(target)) out.push_back(e.path().filename().string());
        return out;
    }

    struct Offer {
        std::string folder, name, filter;
    };
    std::vector<Offer> offered;
    // The folder belongs to the base class and so already exists when this is initialised. The
    // target must stay declared before the chosen path, which is copied from it.
    const std::string target = dir.Path("out/rep.zip");
    // The chooser reads this on each call, so a test can change the answer between two runs. An
    // empty path stands for a cancelled dialog.
    std::string chosen = target;
    // Optional, so that the variables can be set in SetUp and restored at a chosen moment in
    // TearDown, not just when the fixture is destroyed.
    std::optional<ScopedEnv> m_home, m_config;
};

TEST_F(PackageTest, TheDialogOffersTheServerDateAndTheConfirmationListsTheFiles) {
    // The offset is subtracted from the local clock: 5 January noon less 86400 seconds is 4
    // January, which gives rep260104.zip.
    g_nServerTimeOffset = 86400;  // the exchange's clock is a day behind
    boxes.answers = {IDOK};
    frame->OnPrepareProtocol();

    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].name, "rep260104.zip");
    EXPECT_EQ(fs::path(offered[0].folder), fs::path(dir.Path("home/Documents")));
    // Nothing in the fixture creates this folder, so it was made for the dialog to open in.
    EXPECT_TRUE(fs::is_directory(dir.Path("home/Documents")));
    EXPECT_EQ(offered[0].filter, "zip files (*.zip);;All files (*)");

    // One box only: the target does not exist, so there is no question about replacing it.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].find(LoadResString(7201)), 0u);
    for (const char* entry : {"log/Zezize.log", "log/Query.log", "log/replica.log",
                              "ini/Zezize.ini", "ini/FutZvRepl.ini"})
        EXPECT_NE(boxes.shown[0].find(std::string("\n") + entry), std::string::npos) << entry;
    EXPECT_EQ(boxes.shown[0].find("2025.log"), std::string::npos);

    // The package as support unpacks it.
    std::vector<std::string> names;
    std::istringstream listing(RunTool({"/usr/bin/zipinfo", "-1", target}));
    for (std::string line; std::getline(listing, line);) names.push_back(line);
    // Sorted because the order inside the archive does not matter here. Capitals sort before small
    // letters, which puts replica.log last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"ini/FutZvRepl.ini", "ini/Zezize.ini", "log/Query.log",
                                        "log/Zezize.log", "log/replica.log"}));
    // unzip -p prints the packed copy of the file, which is where the value must be masked.
    const std::string repl = RunTool({"/usr/bin/unzip", "-p", target, "ini/FutZvRepl.ini"});
    EXPECT_NE(repl.find("PASSWORD=***"), std::string::npos) << repl;
    EXPECT_EQ(repl.find("secret"), std::string::npos) << repl;
    EXPECT_NE(RunTool({"/usr/bin/unzip", "-t", target}).find("No errors detected"),
              std::string::npos);
    EXPECT_EQ(Others(), std::vector<std::string>{});
}

TEST_F(PackageTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    // Refusing the replacement ends after one box. Agreeing leads on to the list of files, and
    // refusing that must still leave the old package as it was.
    const struct {
        const char* what;
        std::deque<int> answers;
        bool replaced;
        size_t boxes;
    } cases[] = {
        {"replacement refused", {IDNO}, false, 1},
        {"replacement agreed, list refused", {IDYES, IDCANCEL}, false, 2},
        {"replacement agreed, list confirmed", {IDYES, IDOK}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, so every one starts with the old text in place.
        zvtest::WriteFile(target, "the old package");
        boxes.shown.clear();
        boxes.answers = c.answers;
        frame->OnPrepareProtocol();
        ASSERT_EQ(boxes.shown.size(), c.boxes);
        EXPECT_NE(boxes.shown[0].find(target), std::string::npos) << boxes.shown[0];
        if (c.replaced)
            EXPECT_NE(RunTool({"/usr/bin/unzip", "-t", target}).find("No errors detected"),
                      std::string::npos);
        else
            EXPECT_EQ(zvtest::ReadFile(target), "the old package");
        EXPECT_EQ(Others(), std::vector<std::string>{});
    }
    // A cancelled dialog asks nothing and packs nothing.
    chosen.clear();
    boxes.shown.clear();
    frame->OnPrepareProtocol();
    // A package from the last case is still there, yet nothing is asked about it: without a chosen
    // path the question does not arise.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(PackageTest, AFailedAdditionShowsTheFileErrorAndLeavesNoFile) {
    // Returning false makes the addition of this one entry fail, whatever was packed before it.
    frame->Support().PackOptions().before_add = [](const LogPackItem& item) {
        return item.entry != "ini/FutZvRepl.ini";
    };
    // The first answer confirms the list, the second closes the error box.
    boxes.answers = {IDOK, IDOK};
    frame->OnPrepareProtocol();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].find(LoadResString(1400)), 0u) << boxes.shown[1];
    EXPECT_NE(boxes.shown[1].find("ini/FutZvRepl.ini"), std::string::npos) << boxes.shown[1];
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Others(), std::vector<std::string>{});

    // Nothing to pack: said so, and no file made.
    fs::remove_all(Work());
    boxes.shown.clear();
    frame->OnPrepareProtocol();
    // The list to confirm is not shown when it would be empty; the message that there is nothing
    // to pack takes its place.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], LoadResString(7204));
    EXPECT_FALSE(fs::exists(target));
}

// The packing runs beside the frame: while a slowed addition holds it, the
// frame's timers still tick and the progress window takes the cancel, after
// which no package and no temporary file is left and nothing is shown.
TEST_F(PackageTest, TheFrameRunsOnWhilePackingAndTheCancelLeavesNoPackage) {
    zvtest::WriteFile(target, "the old package");
    // One flag is set by the packing and read by the timer, the other goes the opposite way. They
    // cross threads, hence atomics.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    frame->Support().PackOptions().before_add = [&](const LogPackItem&) {
        holding = true;
        zvtest::Deadline deadline;
        // The deadline bounds the wait, so a cancel that never comes ends in a failed check and
        // not in a hanging test.
        while (!release && !deadline.Passed())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    int ticks_while_packing = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QDialog* packing = frame->Support().PackingDialog();
        // Ticks count only while the dialog exists and an addition is really held, so they prove
        // that events ran during the packing and not before it.
        if (!packing || !holding) return;
        EXPECT_TRUE(packing->isVisible());
        // The first two ticks only show that the frame is alive; the third presses Cancel.
        if (++ticks_while_packing < 3) return;
        auto* buttons = packing->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        // Cancel comes before the release. The other way round the packing could finish before it
        // saw the cancel, and the old file would be replaced.
        buttons->button(QDialogButtonBox::Cancel)->click();
        release = true;
        ticker.stop();
    });
    ticker.start();
    boxes.answers = {IDYES, IDOK};
    frame->OnPrepareProtocol();
    release = true;

    EXPECT_GE(ticks_while_packing, 3) << "the frame's events waited for the packing";
    EXPECT_EQ(frame->Support().PackingDialog(), nullptr);
    // The two are the questions about replacing the file and about the list; a third would be an
    // error message.
    EXPECT_EQ(boxes.shown.size(), 2u) << "a cancel is no error";
    EXPECT_EQ(zvtest::ReadFile(target), "the old package");
    EXPECT_EQ(Others(), std::vector<std::string>{});
}

// --- Mail and the diagnostic program ---------------------------------------

class LinkRecorder : public QObject {
    Q_OBJECT

  public:
    std::vector<QString> links;

  public slots:
    // Qt calls this by its name through the meta-object, so it has to be a slot taking a QUrl, and
    // the moc file included at the end is needed. The fully encoded form compares the link as it
    // is passed on.
    void Open(const QUrl& url) { links.push_back(url.toString(QUrl::FullyEncoded)); }
};

TEST_F(SupportTest, TheMailGoesToTheSupportAddress) {
    LinkRecorder recorder;
    // While the handler is set, mailto links come to the recorder and no mail program is started.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "Open");
    Make().OnMailToSupport();
    // Removed before the assertions, which can leave the test early; the handler is
    // application-wide and the recorder is a local.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_EQ(recorder.links.size(), 1u);
    EXPECT_EQ(recorder.links[0], "mailto:support@zezize.example?&subject=&body=");
}

TEST_F(SupportTest, TheDiagnosticProgramStartsFromTheProgramFolderOnly) {
    const std::string program = dir.Path("program");
    const std::string decoy = dir.Path("decoy");
    fs::create_directories(program);
    fs::create_directories(decoy);
    const std::string out = dir.Path("started");
    // A descriptor the terminal holds open without close-on-exec.
    zvtest::WriteFile(dir.Path("held"), "held open");
    // O_RDONLY without O_CLOEXEC means a child would inherit the descriptor by default, so its
    // absence in the started program shows that the frame closed it on the way.
    const plat::UniqueFd held_fd(::open(dir.Path("held").c_str(), O_RDONLY));
    ASSERT_TRUE(held_fd);
    const int held = held_fd.get();
    // The stub records its own path, its arguments and whether the held descriptor exists in its
    // process. It writes to a temporary name and renames it, so a waiting test never reads half a
    // record.
    const auto stub = [&](const std::string& path, const std::string& record) {
        zvtest::WriteFile(path,
                          "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$@\"; "
                          "if [ -e /proc/$$/fd/" +
                              std::to_string(held) +
                              " ]; then echo inherited; else echo clean; fi; } > " + record +
                              ".tmp && mv " + record + ".tmp " + record + "\n");
        // Without the execute permission the script could not be started at all.
        fs::permissions(path, fs::perms::owner_all);
    };
    stub(program + "/Tolvik", out);
    stub(decoy + "/Tolvik", dir.Path("decoy_started"));
    // The other program of the same name comes first in PATH, so a lookup by name alone would
    // start it. The old PATH follows, as the stub still needs to find mv.
    ScopedEnv path("PATH", decoy + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));

    CMainFrame& f = Make();
    f.Support().SetProgramFolder(program);
    f.OnDiagnosticUtility();
    // The program runs on its own after the call returns, so the test waits for its record to
    // appear.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(out); }));
    // The path is followed directly by the descriptor's result, so the program was given no
    // arguments.
    EXPECT_EQ(zvtest::ReadFile(out), program + "/Tolvik\nclean\n");
    EXPECT_FALSE(fs::exists(dir.Path("decoy_started")));
    EXPECT_EQ(Protocol(), "");

    // Without the program: one protocol line, no box, nothing started.
    f.Support().SetProgramFolder(decoy + "/empty");
    f.OnDiagnosticUtility();
    const std::string protocol = Protocol();
    EXPECT_EQ(Count(protocol, "OnDiagnosticUtility"), 1) << protocol;
    // The line names the full path that was tried. PATH still offers a program of that name, and
    // it must not be used in its place.
    EXPECT_NE(protocol.find(decoy + "/empty/Tolvik"), std::string::npos) << protocol;
    // An entry's head holds this mark twice, so two hits mean a single entry.
    EXPECT_EQ(Count(protocol, " ===== "), 2) << protocol;  // one entry's head
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(fs::exists(dir.Path("decoy_started")));
}

}  // namespace

#include "support_test.moc"
