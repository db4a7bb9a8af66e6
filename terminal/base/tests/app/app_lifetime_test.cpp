// The terminal's start and end without windows: the ini path and limits, the
// restart guard between processes, the restart event, the launcher's exit
// event and start, and the exit watchdog on an injected clock.
#include "base/app_lifetime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "plat/fd.h"
#include "plat/text.h"
#include "testing/protocol_setup.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"
#include "zezize_ru.h"

namespace {

bool CloseOnExec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(GlobalSettings, IniPathAndNumericLimits) {
    // A slash is added where the directory does not end in one, so the root and a trailing slash
    // do not give two.
    EXPECT_EQ(IniPathUnder("/home/u/term"), "/home/u/term/./ini/Zezize.ini");
    EXPECT_EQ(IniPathUnder("/home/u/term/"), "/home/u/term/./ini/Zezize.ini");
    EXPECT_EQ(IniPathUnder("/"), "/./ini/Zezize.ini");
    InitGlobalSettings();
    // The global path starts from the current directory, so this holds only while no test changes
    // that between the two calls.
    EXPECT_EQ(g_strIniFile, IniPathUnder(std::filesystem::current_path().string()));
    EXPECT_EQ(g_dMaxPriceValue, 9999999999999999.0);
    EXPECT_EQ(g_nMaxQuantityValue, 2147483647);
}

TEST(GlobalSettings, AppKeysAndTheLanguagesDefault) {
    zvtest::ScratchDir dir;
    const std::string ini = dir.Path("Zezize.ini");
    // LoadProtocol also stands in an earlier section with another value, so a reader that ignored
    // sections would give 7 instead of 1.
    std::ofstream(ini) << "[Other]\nLoadProtocol=7\n[Zezize]\nLoadProtocol=1\nAutoEnter=0\n";
    const CAppIni app(ini);
    EXPECT_EQ(app.Int("LoadProtocol", 0), 1);
    // The default of 1 differs from the written 0, which shows that a zero in the file is not
    // taken for a missing key.
    EXPECT_EQ(app.Int("AutoEnter", 1), 0);
    EXPECT_EQ(app.Int("NoLauncher", 5), 5);
    // A missing file acts like an empty one and gives the default.
    EXPECT_EQ(CAppIni(dir.Path("missing.ini")).Int("LoadProtocol", 3), 3);

    struct Case {
        const char* lc_all;
        const char* lang;
        plat::AnsiCodePage page;
        int32_t expected;
    };
    // 0 is expected for Russian and 1 otherwise. The fourth row shows that the Cp1251 code page
    // gives 0 even with an English LANG, and the last that no variable at all gives 1.
    const Case cases[] = {
        {nullptr, "ru_RU.UTF-8", plat::AnsiCodePage::Utf8, 0},
        {nullptr, "en_US.UTF-8", plat::AnsiCodePage::Utf8, 1},
        {"ru_RU.UTF-8", "en_US.UTF-8", plat::AnsiCodePage::Utf8, 0},  // LC_ALL first
        {nullptr, "en_US.UTF-8", plat::AnsiCodePage::Cp1251, 0},
        {nullptr, nullptr, plat::AnsiCodePage::Utf8, 1},
    };
    const plat::AnsiCodePage page = plat::GetAnsiCodePage();
    const char* old_lang = std::getenv("LANG");
    const char* old_all = std::getenv("LC_ALL");
    // The values are copied because setenv and unsetenv may invalidate what getenv returned.
    // Afterwards the old pointers serve only to tell an unset variable from an empty one.
    const std::string lang = old_lang ? old_lang : "", all = old_all ? old_all : "";
    for (const Case& c : cases) {
        // A null in the table removes the variable, which is not the same as setting it to an
        // empty text.
        c.lc_all ? ::setenv("LC_ALL", c.lc_all, 1) : ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        c.lang ? ::setenv("LANG", c.lang, 1) : ::unsetenv("LANG");
        plat::SetAnsiCodePage(c.page);
        EXPECT_EQ(DefaultInterfaceLanguage(), c.expected) << (c.lc_all ? c.lc_all : "-") << " "
                                                          << (c.lang ? c.lang : "-");
    }
    plat::SetAnsiCodePage(page);
    old_lang ? ::setenv("LANG", lang.c_str(), 1) : ::unsetenv("LANG");
    old_all ? ::setenv("LC_ALL", all.c_str(), 1) : ::unsetenv("LC_ALL");
}

// The shared captions come from the chosen language's module, each id its
// own text; the built-in table has them all, and the default of the own
// deals' instrument filter is its caption 1431.
TEST(GlobalSettings, SharedCaptionsComeFromTheChosenModule) {
    // The module is shared by the whole process, so it is put back at the end for the tests that
    // follow.
    const ZvLangResourceTable* old = GetResourceModule();
    SetResourceModule(&ZezizeRussianTable);
    LoadGlobalCaptions();
    for (int i = 0; i < kGlobalCaptionCount; ++i) {
        EXPECT_FALSE(g_strGlobalCaptions[i].empty()) << kGlobalCaptionIds[i];
        EXPECT_EQ(g_strGlobalCaptions[i], LoadResString(kGlobalCaptionIds[i]));
        // Comparing with the earlier captions alone covers each pair once.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(g_strGlobalCaptions[i], g_strGlobalCaptions[j])
                << kGlobalCaptionIds[i] << " " << kGlobalCaptionIds[j];
    }
    EXPECT_EQ(g_strGlobalCaptions[1], CTradeAppSettings().OwnDealIsinString);
    EXPECT_EQ(g_strGlobalCaptions[4], "Прод");

    // A module without them leaves the captions empty, not stale.
    SetResourceModule(nullptr);
    LoadGlobalCaptions();
    for (const std::string& caption : g_strGlobalCaptions) EXPECT_TRUE(caption.empty());
    SetResourceModule(old);
}

// Gives each test a fresh directory, a protocol to search and a lock path. The directory is
// declared first because the members after it are built from it.
class RestartGuard : public ::testing::Test {
  protected:
    zvtest::ScratchDir dir;
    basetest::ProtocolSetup protocol{dir};
    std::string path = dir.Path("zezize-restart.lock");

    // A process that takes the guard, says so on a pipe and ends when the
    // test closes the other pipe (never releasing the guard itself).
    zvtest::ChildProcess StartHolder(plat::UniqueFd& release) {
        // The ready pipe carries the child's answer to the test; the go pipe carries no data, and
        // its closing tells the child to end.
        int ready[2], go[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(go), 0);
        const std::string p = path;
        // The child closes its copy of the go pipe's write end first. With that copy open, its own
        // read would never see the end of the pipe and it would not finish.
        zvtest::ChildProcess child = zvtest::ChildProcess::Fork([&, p] {
            ::close(ready[0]);
            ::close(go[1]);
            CRestartGuard guard;
            std::error_code ec;
            const char ok = guard.Take(p, ec) ? '1' : '0';
            if (::write(ready[1], &ok, 1) != 1) return 2;
            char c;
            // Blocks until the test's write end is closed, when read returns 0.
            while (::read(go[0], &c, 1) > 0) {
            }
            return 0;
        });
        ::close(ready[1]);
        ::close(go[0]);
        // The caller now owns the write end, and resetting it ends the child.
        release.reset(go[1]);
        char ok = 0;
        // Waits until the child has tried the guard, so the caller never races with a guard not
        // yet taken.
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(ok, '1');
        return child;
    }
};

TEST_F(RestartGuard, FreeGuardPassesSilentlyAndIsMadeOwnerOnly) {
    std::error_code ec;
    // Nothing exists at the path yet; the wait itself makes the file whose mode is checked below.
    EXPECT_EQ(CRestartGuard::WaitUntilFree(path, std::chrono::seconds(5), ec), kWaitObject0);
    EXPECT_FALSE(ec);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A wait that succeeds at once leaves no line in the protocol, unlike the timed out and
    // abandoned ones in the next test.
    EXPECT_EQ(protocol.Protocol().find("WaitFor RestartGuardMutex"), std::string::npos);
}

TEST_F(RestartGuard, WaiterBlocksUntilTheHolderEndsThenReportsItAbandonedOnce) {
    plat::UniqueFd release;
    zvtest::ChildProcess holder = StartHolder(release);
    // Held by a live process: no second holder, and a bounded wait runs out.
    CRestartGuard other;
    std::error_code ec;
    EXPECT_FALSE(other.Take(path, ec));
    // Being held by another process has its own error, which tells it from a file that cannot be
    // used.
    EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);
    EXPECT_EQ(CRestartGuard::WaitUntilFree(path, std::chrono::milliseconds(100), ec), kWaitTimeout);
    // The protocol gives the result as a number: 258 for the wait that ran out here, and 128 for
    // the abandoned one below.
    EXPECT_NE(protocol.Protocol().find("WaitFor RestartGuardMutex return 258 result"),
              std::string::npos);

    // The start value is neither of the results awaited nor the -1 of a failed wait, so a thread
    // that stored nothing would be noticed.
    std::atomic<int> result{-2};
    std::thread waiter([&] {
        // The thread has an error code of its own, as sharing the outer one would be a data race.
        std::error_code wec;
        result = CRestartGuard::WaitUntilFree(path, std::chrono::seconds(zvtest::Scaled(30)), wec);
    });
    release.reset();  // the holder ends without releasing
    EXPECT_EQ(holder.Wait(zvtest::Scaled(20000)), 0);
    // The result is read after the join, so the wait has surely ended. Whether the thread was
    // already blocked when the holder ended does not matter: the expected result is the same.
    waiter.join();
    EXPECT_EQ(result.load(), kWaitAbandoned);
    EXPECT_NE(protocol.Protocol().find("WaitFor RestartGuardMutex return 128 result"),
              std::string::npos);
    // The next instance finds it plainly free.
    EXPECT_EQ(CRestartGuard::WaitUntilFree(path, std::chrono::seconds(5), ec), kWaitObject0);
}

TEST_F(RestartGuard, RefusesALinkOrAnotherKindOfFile) {
    // The link points to a name that does not exist, so following it while creating the lock would
    // make that file; the check further down shows that it was not made.
    std::filesystem::create_symlink(dir.Path("elsewhere"), path);
    std::error_code ec;
    EXPECT_EQ(CRestartGuard::WaitUntilFree(path, std::chrono::seconds(1), ec), -1);
    EXPECT_TRUE(ec);
    CRestartGuard guard;
    EXPECT_FALSE(guard.Take(path, ec));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("elsewhere")));
    const std::string fifo = dir.Path("fifo");
    // A plain open of a pipe with no other end can block, so this also shows that Take returns.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(guard.Take(fifo, ec));
    EXPECT_FALSE(guard.Held());
}

TEST(RestartEvent, ManySetsCountOnceAndOnlyThisUserReachesIt) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("zezize-restart");
    // Two openers share one path, to show below that a setting is used up for both.
    CRestartEvent event, second;
    std::error_code ec;
    ASSERT_TRUE(event.Open(path, ec)) << ec.message();
    ASSERT_TRUE(second.Open(path, ec)) << ec.message();  // an existing one is opened
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new event is not set.
    EXPECT_FALSE(event.Consume());
    // Three settings before one Consume: the first Consume takes them all, and the next finds
    // nothing.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(CRestartEvent::Set(path, ec));
    pollfd p{event.fd(), POLLIN, 0};
    // A timeout of 0 asks for the state without waiting. The descriptor turns readable when the
    // event is set, so a poll loop can watch it.
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    EXPECT_TRUE(event.Consume());
    EXPECT_FALSE(event.Consume());
    // The other opener finds nothing either, since both read the same pipe.
    EXPECT_FALSE(second.Consume());
    p.revents = 0;
    // Once consumed, the descriptor is quiet again and would not wake a loop over and over.
    EXPECT_EQ(::poll(&p, 1, 0), 0);

    // Open to others: refused, and nobody can set it.
    ASSERT_EQ(::chmod(path.c_str(), 0622), 0);
    // Mode 0622 lets the group and others write. Both setting and opening check the mode, even
    // though the file is the user's own.
    EXPECT_FALSE(CRestartEvent::Set(path, ec));
    CRestartEvent third;
    EXPECT_FALSE(third.Open(path, ec));
}

TEST(ExitEvent, TakesOnlyAnEventOrAPipeAndKeepsItFromChildren) {
    zvtest::ScratchDir dir;
    basetest::ProtocolSetup protocol{dir};
    // Made without the close-on-exec flag, as are the pipe ends, so finding the flag later shows
    // that TakeExitEvent set it.
    plat::UniqueFd efd(::eventfd(0, 0));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    plat::UniqueFd pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);
    // A directory is an open descriptor of the wrong kind, which separates that refusal from the
    // one for a closed number.
    plat::UniqueFd file(::open(dir.dir().c_str(), O_RDONLY | O_DIRECTORY));
    // Writes a descriptor as the variable would hold it: 10 with "%016x" gives 000000000000000a.
    auto hex = [](int fd, const char* fmt) {
        char buf[32];
        std::snprintf(buf, sizeof buf, fmt, fd);
        return std::string(buf);
    };
    struct Case {
        std::string value;
        int expected;
    };
    const Case cases[] = {
        {hex(efd.get(), "%016x"), efd.get()},   // the launcher's form
        {hex(efd.get(), "0x%X"), efd.get()},    // either case, with "0x"
        {hex(pipe_read.get(), "%x"), pipe_read.get()},
        {"2", -1},  // the standard streams are no event
        {"0", -1},
        {hex(file.get(), "%x"), -1},  // another kind
        {"7fffffff", -1},             // not open
        {"zz", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // The values are read as hexadecimal, with or without the prefix, and -1 means the value
        // was refused.
        EXPECT_EQ(TakeExitEvent(c.value), c.expected) << "'" << c.value << "'";
        if (c.expected >= 0) {
            // With the flag set, a program started later does not inherit the event.
            EXPECT_TRUE(CloseOnExec(c.expected));
        }
    }
    const std::string text = protocol.Protocol();
    // The protocol repeats the value as it was given, leading zeros included.
    EXPECT_NE(text.find("Watch on VQNExitEvent = " + hex(efd.get(), "%016x")), std::string::npos);
    EXPECT_NE(text.find("VQNExitEvent = zz is not an event. Not watched."), std::string::npos);

    EXPECT_FALSE(ExitEventSignalled(-1));
    EXPECT_FALSE(ExitEventSignalled(efd.get()));
    const uint64_t one = 1;
    // An eventfd takes its count as exactly eight bytes.
    ASSERT_EQ(::write(efd.get(), &one, sizeof one), 8);
    EXPECT_TRUE(ExitEventSignalled(efd.get()));
    // Asking twice shows that the check does not read the count, which would clear the event.
    EXPECT_TRUE(ExitEventSignalled(efd.get()));  // stays set
    // The pipe is empty and its write end still open, so nothing has happened yet.
    EXPECT_FALSE(ExitEventSignalled(pipe_read.get()));
    pipe_write.reset();  // the parent gone
    // No byte was ever written: the closing of the last write end alone counts as the signal.
    EXPECT_TRUE(ExitEventSignalled(pipe_read.get()));
}

TEST(Launcher, StartsByPathWithItsArgumentsAndNothingInherited) {
    zvtest::ScratchDir dir;
    const std::string out = dir.Path("launcher.out");
    const std::string script = dir.Path("Vordane");
    {
        std::ofstream f(script);
        f << "#!/bin/sh\n"
          << "{ echo \"$*\"; echo \"${VQNExitEvent-unset}\"; ls -l /proc/$$/fd; } > '" << out
          << ".tmp'\nmv '" << out << ".tmp' '" << out << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms(0700));
    // An inheritable descriptor and the variable of the test's own.
    plat::UniqueFd leak(::eventfd(0, 0));
    ::setenv("VQNExitEvent", "3", 1);
    EXPECT_EQ(StartLauncher(script, {"-fr"}), 0);
    ::unsetenv("VQNExitEvent");
    // StartLauncher returns while the script may still be running, so the result has to be
    // awaited.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return std::filesystem::exists(out); }));
    const std::string text = zvtest::ReadFile(out);
    // "$*" leaves out the program's own name, so the first line holds just the arguments.
    EXPECT_EQ(text.substr(0, text.find('\n')), "-fr");
    EXPECT_NE(text.find("\nunset\n"), std::string::npos);
    // The test's own eventfd did not reach it.
    EXPECT_EQ(text.find("eventfd"), std::string::npos) << text;

    // A program that cannot be started is reported by its errno value, not by a later failure of
    // the child.
    EXPECT_EQ(StartLauncher(dir.Path("missing"), {"-f"}), ENOENT);
    EXPECT_EQ(LauncherPath().substr(LauncherPath().rfind('/')), "/Vordane");
}

// The watchdog with an injected sleep: the checks run at once, counted.
struct WatchdogProbe {
    // The counters are atomic because the watchdog's callbacks change them while the test reads
    // them.
    std::atomic<bool> exiting{false};
    std::atomic<int> sleeps{0};
    std::atomic<int> fired{0};
    std::function<void(int)> on_sleep = [](int) {};
    // Declared last, so it is built after the members its callbacks use and destroyed before them.
    CExitWatchdog watchdog{exiting, [this] { ++fired; },
                           [this](std::chrono::milliseconds d) {
                               EXPECT_EQ(d, CExitWatchdog::kPause);
                               // The hook gets the number of the pause, counted from 1, and can
                               // act at an exact point between two checks.
                               on_sleep(++sleeps);
                           }};
    // Waits with a limit, so a watchdog that never stops fails the test instead of hanging it.
    bool Finished() { return zvtest::WaitUntil([&] { return !watchdog.Running(); }); }
};

TEST(ExitWatchdog, FiresAfterThreeHundredChecksUnlessTheExitBegins) {
    struct Case {
        int set_after_sleeps;  // 0: never
        int expected_sleeps;
        int expected_fired;
    };
    // 300 checks have 299 pauses between them, so a watchdog left alone sleeps 299 times and
    // fires. Set in pause 1, the flag is seen by the second check after one sleep; set in pause
    // 299, it is still seen by the last check, and nothing fires.
    for (const Case c : {Case{0, 299, 1}, Case{1, 1, 0}, Case{299, 299, 0}, Case{150, 150, 0}}) {
        WatchdogProbe probe;
        probe.on_sleep = [&](int n) {
            // Pauses count from 1, so the case with 0 never sets the flag.
            if (n == c.set_after_sleeps) probe.exiting = true;
        };
        probe.watchdog.Start();
        ASSERT_TRUE(probe.Finished());
        EXPECT_EQ(probe.sleeps.load(), c.expected_sleeps) << c.set_after_sleeps;
        EXPECT_EQ(probe.fired.load(), c.expected_fired) << c.set_after_sleeps;
    }
    // Already exiting: the first check returns.
    WatchdogProbe probe;
    probe.exiting = true;
    probe.watchdog.Start();
    ASSERT_TRUE(probe.Finished());
    // The check comes before the first pause, so not even one is taken.
    EXPECT_EQ(probe.sleeps.load(), 0);
    EXPECT_EQ(probe.fired.load(), 0);
}

TEST(ExitWatchdog, ANewStartCountsAgainAndAFinishedOneIsReplaced) {
    WatchdogProbe probe;
    probe.on_sleep = [&](int n) {
        // Start is called here from inside the watchdog's own pause, so it must not wait for the
        // running checks to end.
        if (n == 100) probe.watchdog.Start();  // while the checks run
    };
    probe.watchdog.Start();
    ASSERT_TRUE(probe.Finished());
    // The restart at pause 100 discards the checks already done: the full 299 pauses follow, and
    // the one firing comes at the end of them.
    EXPECT_EQ(probe.sleeps.load(), 100 + 299);
    EXPECT_EQ(probe.fired.load(), 1);
    // The hook is replaced while no checks run, since the watchdog would otherwise call it during
    // the change.
    probe.on_sleep = [](int) {};
    probe.watchdog.Start();  // after it fired: a new timer
    // The count goes from 1 to 2, so a watchdog that has fired can be started again and fires once
    // more.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return probe.fired.load() == 2; }));
    ASSERT_TRUE(probe.Finished());
}

}  // namespace
