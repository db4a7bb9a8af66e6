// The launcher's main window over a stub controller, offscreen: keys, the
// tray, hand-overs, the language, the trading system's messages, log-in and
// log-out, the data source, the close, the geometry and the painting.
#include "vordane/launcher_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeView>
#include <algorithm>
#include <iostream>
#include <thread>

#include "base/language_modules.h"
#include "base/res_string.h"
#include "ext/stream_locker.h"
#include "stub_controller.h"
#include "testing/row_maker.h"
#include "vordane/launcher_controls.h"
#include "vordane/profile_dialogs.h"
#include "vordane_ru.h"
#include "zvreplclient/repl.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"

namespace {

using vordanetest::StubController;
namespace gui = zvtest::gui;

// Expected texts come from the same resource table as the window's own.
std::string Res(uint32_t id) {
    return LoadResString(id);
}

// Goes through the real parser, with "Vordane" standing where the program name does in argv.
// Refusals are dropped, so pass only flags that the parser takes.
LauncherCommandBlock Block(std::vector<std::string> args) {
    args.insert(args.begin(), "Vordane");
    LauncherCommandBlock block;
    std::vector<std::string> refusals;
    ParseCommandLine(args, block, refusals);
    return block;
}

// Runs the real window over a stub controller, whose fields the tests set directly and whose calls
// they count by text, such as "Login N2/pw". Questions and message boxes are replaced by recording
// callbacks, so no test blocks on a modal box.
class LauncherDlg : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvReplStartup(), 0u); }
    static void TearDownTestSuite() { ZvReplCleanup(); }
    // The Russian table is set before a window exists, since some tests compare with literal
    // Russian texts.
    void SetUp() override { SetResourceModule(&VordaneRussianTable); }
    // The window's callbacks write to `asked` and `told`, which are declared after `dlg` and so
    // are destroyed before it. Resetting the window here ends it while they still exist.
    void TearDown() override { dlg.reset(); }

    // Replaces the window of an earlier call. The new one is built before the old one is
    // destroyed, so both refer to `c` for a moment. Pass init = false to act on the window before
    // InitDialog; otherwise its result must equal the stub's startRc.
    CLauncherDlg& Make(bool startInTray = false, bool init = true) {
        dlg = std::make_unique<CLauncherDlg>(c, startInTray);
        // Each question is recorded and gets the current value of `answer`, so a test sets that
        // before the action that asks.
        dlg->SetAsk([this](QWidget*, const QString& text) {
            asked.push_back(text.toStdString());
            return answer;
        });
        dlg->SetTell([this](QWidget*, const QString& text, bool info) {
            told.push_back(text.toStdString());
            toldInfo.push_back(info);
        });
        if (init) {
            EXPECT_EQ(dlg->InitDialog(), c.startRc);
        }
        return *dlg;
    }

    // Changing the stub's field alone does nothing to the window; UpdateRouterState makes it read
    // the new status. These tests use 0x40000 for logged in and 0x10000 for logged out.
    void SetStatus(int32_t status) {
        c.status = status;
        dlg->UpdateRouterState();
    }

    // Declared before `dlg`, which refers to it, so that the stub outlives the window.
    StubController c;
    std::unique_ptr<CLauncherDlg> dlg;
    std::vector<std::string> asked, told;
    std::vector<bool> toldInfo;
    bool answer = true;
};

TEST_F(LauncherDlg, EnterMovesToThePasswordAndLogsInAndNothingCloses) {
    Make();
    ASSERT_TRUE(gui::ShowAndWait(dlg.get()));
    EXPECT_EQ(QApplication::focusWidget(), dlg->UserEdit());  // no stored name
    gui::KeyClicks(dlg.get(), "N2");
    // The first Return, in the name edit, only moves the focus; the next one, in the password
    // edit, logs in.
    gui::KeyClick(dlg.get(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dlg->PasswordEdit());
    gui::KeyClicks(dlg.get(), "pw");
    gui::KeyClick(dlg.get(), Qt::Key_Enter);
    EXPECT_EQ(c.Count("Login N2/pw"), 1);
    EXPECT_TRUE(dlg->PasswordEdit()->text().isEmpty());  // not kept after the attempt
    dlg->LoginButton()->setFocus();
    gui::KeyClick(dlg.get(), Qt::Key_Return);
    // The first attempt emptied the password edit, so this log-in carries the name and nothing
    // after the slash.
    EXPECT_EQ(c.Count("Login N2/"), 1);
    // Elsewhere Enter and Escape close nothing.
    for (QWidget* w :
         {static_cast<QWidget*>(dlg->DataSourceCombo()), static_cast<QWidget*>(dlg->UserEdit())}) {
        w->setFocus();
        gui::KeyClick(dlg.get(), Qt::Key_Escape);
        gui::KeyClick(dlg.get(), Qt::Key_Return);
        // Lets a close that was only queued take effect before the window is checked.
        QApplication::processEvents();
        EXPECT_TRUE(dlg->isVisible());
    }
    // Not even the exit question was asked, so the keys didn't merely start a close that was then
    // refused.
    EXPECT_TRUE(asked.empty());
    // Logged in: Enter on the futures button starts the terminal.
    SetStatus(0x40000);
    dlg->FuturesButton()->setFocus();
    gui::KeyClick(dlg.get(), Qt::Key_Return);
    EXPECT_EQ(c.Count("StartFutures"), 1);
}

TEST_F(LauncherDlg, TheTrayHidesAndShowsTheWindow) {
    // A window started in the tray must stay hidden even after the pending events have run.
    Make(/*startInTray=*/true);
    QApplication::processEvents();
    EXPECT_FALSE(dlg->isVisible());
    dlg->ShowFromTray();  // a double click on the icon
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_TRUE(gui::ShowAndWait(dlg.get()));
    gui::Click(dlg->MinimizeButton(), dlg->MinimizeButton()->rect().center());
    EXPECT_FALSE(dlg->isVisible());
    dlg->ShowFromTray();
    dlg->showMinimized();  // a system minimise
    // The window hides in response to the minimise, possibly in a later event, so events are
    // processed until it has gone.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QApplication::processEvents();
        return !dlg->isVisible();
    }));
    // Hiding isn't closing: nothing was stopped.
    EXPECT_EQ(c.Count("StopAll"), 0);

    // Without a tray nothing hides the window for good.
    c.tray = false;
    // The same request to start in the tray must now show the window, as there would be no icon to
    // bring it back.
    Make(/*startInTray=*/true);
    EXPECT_TRUE(dlg->isVisible());
    dlg->MinimizeButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(LauncherDlg, AStartHandedOverWhileNotLoggedInWaitsForTheLogIn) {
    Make(/*startInTray=*/true);
    ASSERT_FALSE(dlg->isVisible());
    // The window comes up and the request is journalled at once, but the start itself is held
    // back.
    dlg->OnCopyData(Block({"-f"}));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(c.Count("StartFutures"), 0);
    EXPECT_EQ(c.journal, std::vector<std::string>{Res(245) + " " + Res(250)});
    SetStatus(0x40000);
    // The second, identical update checks that the held start is used up by the first: the count
    // below stays at one.
    SetStatus(0x40000);
    EXPECT_EQ(c.Count("StartFutures"), 1);
    EXPECT_EQ(c.Count("StartOptions"), 0);
}

TEST_F(LauncherDlg, HandOversJournalTheirRequestAndMergeWithTheBlockBefore) {
    // Each set of flags gives one journal line: the common prefix, string 245, and then a text for
    // the combination. An empty hand-over writes nothing.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> journal;
    } cases[] = {
        {{"-f", "-o"}, {Res(245) + " " + Res(249)}},
        {{"-fr", "-or"}, {Res(245) + " " + Res(246)}},
        {{"-o"}, {Res(245) + " " + Res(251)}},
        {{"-f", "-or"}, {Res(245) + " " + Res(248)}},  // the last flag wins
        {{}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.size());
        // A fresh stub for each case, since a command block left from the one before would be
        // merged into the next.
        c = StubController{};
        c.status = 0x40000;
        Make();
        dlg->OnCopyData(Block(k.args));
        EXPECT_EQ(c.journal, k.journal);
    }

    // -fr while the futures terminal runs: its restart flag is set and the
    // start asked (which journals that it runs; its thread restarts it).
    c = StubController{};
    c.status = 0x40000;
    c.futuresRunning = true;
    Make();
    dlg->OnCopyData(Block({"-fr"}));
    EXPECT_EQ(c.journal, std::vector<std::string>{Res(245) + " " + Res(247)});
    EXPECT_EQ(Res(247), "перезапустить Фьючерсы. Ожидаем завершения Фьючерсов.");
    EXPECT_EQ(c.Count("StartFutures"), 1);
    // The flag stays set after the start was asked for, and the next hand-overs rely on that.
    EXPECT_EQ(c.block.fr, 1);

    // A restart pending and arguments stay through a later hand-over
    // without them.
    dlg->OnCopyData(Block({"-o", "-a", "x"}));
    // This block has no arguments. Had it replaced the earlier one, optArgs would be empty;
    // merging keeps "x", and likewise the futures restart flag from the first hand-over.
    dlg->OnCopyData(Block({"-o"}));
    EXPECT_EQ(c.block.fr, 1);
    EXPECT_STREQ(c.block.optArgs, "x");
    EXPECT_EQ(c.block.o, 1);

    // A package: the journal names it, everything stops and the launcher ends.
    int closed = 0;
    QObject::connect(dlg.get(), &CLauncherDlg::Closed, [&] { ++closed; });
    LauncherCommandBlock install = Block({"-i", "/tmp/p.zip"});
    // The lines of the earlier hand-overs are dropped so that the package's line is the first.
    c.journal.clear();
    dlg->OnCopyData(install);
    ASSERT_EQ(c.journal.size(), 1u);
    // Only the path is looked for, as the line has other text around it.
    EXPECT_NE(c.journal[0].find("/tmp/p.zip"), std::string::npos);
    EXPECT_EQ(c.Count("InstallPackage"), 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(LauncherDlg, AHandOverBeforeTheStartWaitsForItOrIsDroppedWhenItFailed) {
    c.status = 0x40000;
    // InitDialog is left out, so the hand-over arrives at a window that hasn't started yet.
    Make(false, /*init=*/false);
    dlg->TakeHandOver(Block({"-f"}), CHandOverAck{});
    EXPECT_TRUE(c.journal.empty());
    EXPECT_EQ(c.Count("StartFutures"), 0);
    // A successful start releases the waiting block: its journal line and its start both come now.
    dlg->InitDialog();
    EXPECT_EQ(c.journal, std::vector<std::string>{Res(245) + " " + Res(250)});
    EXPECT_EQ(c.Count("StartFutures"), 1);

    c = StubController{};
    // The stub's start now fails with 4, which InitDialog must pass on.
    c.startRc = 4;
    Make(false, /*init=*/false);
    dlg->TakeHandOver(Block({"-f"}), CHandOverAck{});
    EXPECT_EQ(dlg->InitDialog(), 4u);
    // This line is what tells a dropped request from a waiting one: the new stub isn't logged in,
    // so no terminal would start in either case.
    EXPECT_EQ(c.journal, std::vector<std::string>{Res(245) + " " + Res(62601)});
    EXPECT_EQ(c.Count("StartFutures"), 0);
}

TEST_F(LauncherDlg, ChoosingTheCurrentLanguageAsksNothing) {
    c.language = 0;
    Make();
    // A command id is the first language's id plus the language number, so + 0 is the current
    // language and + 1 is another.
    dlg->OnLanguage(CLauncherDlg::kCmdLanguageFirst + 0);
    EXPECT_TRUE(asked.empty());
    answer = false;
    dlg->OnLanguage(CLauncherDlg::kCmdLanguageFirst + 1);
    EXPECT_EQ(asked, std::vector<std::string>{Res(257)});
    // The refused question leaves the language as it was.
    EXPECT_EQ(c.language, 0);
    answer = true;
    dlg->OnLanguage(CLauncherDlg::kCmdLanguageFirst + 1);
    EXPECT_EQ(c.language, 1);
    // Saved once, by the confirmed choice; neither the refusal nor the choice of the current
    // language saved anything.
    EXPECT_EQ(c.savedLanguages, std::vector<int32_t>{1});
}

using Table = sys_messages::sys_messages;
using Row = exttest::RowMaker<Table>;

ZvErrCode BuildScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateSysMessagesScheme(scheme);
}

// Feeds one row through the stream's static callback, with `store` as its context. The same id
// with another revision stands for a changed message. The row is a local, so the record exists
// only for the length of the call.
void Deliver(CZvSysMessagesDataStream* store, int64_t id, int64_t revision, ZvTIME moment,
             const std::string& text, const std::string& body) {
    Row row(&BuildScheme);
    row.Repl(id, revision)
        .Set(Table::moment, moment)
        .Set(Table::text, text)
        .Set(Table::message_body, body);
    CZvSysMessagesDataStream::DataStreamCallback(row.Record(), 0, nullptr, store, 0);
}

TEST_F(LauncherDlg, MessagesShowNewestFirstWithABalloonForEachNewOne) {
    // The stream has to be in the stub before the log-in, when the window asks for it and
    // subscribes.
    c.store.reset(new CZvSysMessagesDataStream(nullptr));
    c.store->Create();
    Make();
    EXPECT_FALSE(dlg->Subscribed());
    SetStatus(0x40000);
    ASSERT_TRUE(dlg->Subscribed());
    QTreeView* list = dlg->MessagesList();
    auto rows = [&] { return list->model()->rowCount(); };

    const ZvTIME day{2026, 12, 16, 10, 20, 30, 0, 0};
    Deliver(c.store.get(), 5, 1, day, "first", "<b>body one</b>");
    // The row reaches the list through the event loop, so events are processed while waiting.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QApplication::processEvents();
        return rows() == 1;
    }));
    ASSERT_EQ(c.balloons.size(), 1u);
    // The balloon's title is the message's time and its text is the body; the list's second column
    // shows the text field instead.
    EXPECT_EQ(c.balloons[0],
              std::make_pair(std::string("16.12.2026 10:20:30"), std::string("<b>body one</b>")));
    EXPECT_EQ(dlg->MessageText(0, 0), "16.12.2026 10:20:30 ");

    // 1970: an empty time cell and the title " ".
    // From another thread, as the router connection's thread applies rows.
    std::thread feeder([&] {
        Deliver(c.store.get(), 9, 2, ZvTIME{1970, 1, 1, 0, 0, 0, 0, 0}, "second", "two");
    });
    // Joined first, so the delivery has finished and only its way to the window's thread is still
    // waited for.
    feeder.join();
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QApplication::processEvents();
        return rows() == 2;
    }));
    // The new message is on top although its moment is 1970, so the order doesn't follow the
    // message's time.
    EXPECT_EQ(dlg->MessageText(0, 1), "second");
    EXPECT_EQ(dlg->MessageText(0, 0), "");
    EXPECT_EQ(dlg->MessageText(1, 1), "first");
    ASSERT_EQ(c.balloons.size(), 2u);
    EXPECT_EQ(c.balloons[1].first, " ");

    // Replaced in place: no row moves, no balloon.
    list->setCurrentIndex(list->model()->index(1, 0));
    // Id 5 comes again with revision 3, the highest so far, and still stays in row 1: a change
    // neither adds a row nor moves one.
    Deliver(c.store.get(), 5, 3, day, "first, amended", "one");
    QApplication::processEvents();
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QApplication::processEvents();
        return dlg->MessageText(1, 1) == "first, amended";
    }));
    EXPECT_EQ(rows(), 2);
    // The selection set above is still on the amended message, so the update didn't rebuild the
    // list under the user.
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(c.balloons.size(), 2u);

    // A double click shows the body as plain text in an information box.
    dlg->OnMessageDblClk(0);
    // Row 0 is the second message, and its body "two" is shown rather than its text "second".
    EXPECT_EQ(told, std::vector<std::string>{"two"});
    EXPECT_EQ(toldInfo, std::vector<bool>{true});

    // Logged out: the list empties.
    SetStatus(0x10000);
    EXPECT_FALSE(dlg->Subscribed());
    // Leaving the logged-in status ends the subscription and takes both rows away.
    EXPECT_EQ(rows(), 0);
}

TEST_F(LauncherDlg, LogOutWithATerminalRunningWaitsForBothToEnd) {
    c.status = 0x40000;
    Make();
    EXPECT_FALSE(dlg->LoginMode());
    EXPECT_EQ(dlg->LoginButton()->CurrentIcon(), CLoginButton::kLogoutIcon);
    EXPECT_EQ(dlg->StateIconId(), 137u);
    c.futuresRunning = c.optionsRunning = true;
    answer = false;
    dlg->OnLoginButton();
    EXPECT_EQ(asked, std::vector<std::string>{Res(215)});
    // The refused question must leave both terminals running.
    EXPECT_EQ(c.Count("StopFutures"), 0);
    answer = true;
    dlg->OnLoginButton();
    EXPECT_EQ(c.Count("StopFutures"), 1);
    EXPECT_EQ(c.Count("StopOptions"), 1);
    // Both were asked to stop, but still count as running, so the log-out is only noted.
    EXPECT_TRUE(dlg->LogoutPending());
    c.futuresRunning = false;
    dlg->UpdateRouterState();
    // Futures has ended while options still runs: the log-out goes on waiting.
    EXPECT_EQ(c.Count("Logout"), 0);
    // Its terminal has ended and the status is still logged in, so the button is enabled again
    // even with a log-out pending.
    EXPECT_TRUE(dlg->FuturesButton()->isEnabled());
    c.optionsRunning = false;
    dlg->UpdateRouterState();
    // The end of the second terminal lets the log-out go out, once.
    EXPECT_EQ(c.Count("Logout"), 1);
    // The log-out call itself isn't taken as done; the window returns to log-in mode when the
    // status changes.
    SetStatus(0x10000);
    EXPECT_TRUE(dlg->LoginMode());
    EXPECT_TRUE(dlg->UserEdit()->isEnabled());
    EXPECT_FALSE(dlg->FuturesButton()->isEnabled());
    EXPECT_EQ(dlg->StateIconId(), 139u);
    // No terminal: the log-out is at once.
    SetStatus(0x40000);
    dlg->OnLoginButton();
    // Counts the earlier log-out too, so 2 means that this one went out without waiting.
    EXPECT_EQ(c.Count("Logout"), 2);
}

TEST_F(LauncherDlg, LogInCodesShowTheirTexts) {
    // Code 0 shows no message. Most codes have a text of their own, while 6 and 0x1234 share
    // string 214.
    const struct {
        uint32_t code;
        uint32_t string;  // 0: nothing shown
    } rows[] = {{0, 0},        {0x6003, 209}, {0x6004, 212}, {0x6009, 210}, {0x600A, 208},
                {0x6016, 211}, {0x7002, 213}, {0x7004, 207}, {6, 214},      {0x1234, 214}};
    Make();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // One window serves all the rows, so the previous row's message is cleared first.
        told.clear();
        c.loginCode = r.code;
        dlg->DoLogin();
        if (r.string == 0)
            EXPECT_TRUE(told.empty());
        else
            EXPECT_EQ(told, std::vector<std::string>{Res(r.string)});
    }
}

// The log-in file's texts go through the log-in button's action once, and
// only once the router connection exists.
TEST_F(LauncherDlg, ALogInFromTheFileRunsOnceTheConnectionExists) {
    // Set before the window is made, so that InitDialog already finds no connection.
    c.connected = false;
    Make(false, false);
    LauncherLogin login;
    login.user = "DEMO";
    login.password = "pw1";
    dlg->SetPendingLogin(std::move(login));
    ASSERT_EQ(dlg->InitDialog(), 0u);
    // Gives a log-in that was wrongly queued the chance to run, so that the zero below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.Count("Login DEMO/pw1"), 0);
    c.connected = true;
    c.loginCode = 0x6003;  // refused: the button's box tells why
    SetStatus(0x10000);
    // A second update before the events are processed: even so, the log-in may go out only once.
    SetStatus(0x10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.Count("Login DEMO/pw1"), 1);
    EXPECT_EQ(dlg->UserEdit()->text().toStdString(), "DEMO");
    // Exactly one message, the refusal's, which also shows that there was a single attempt.
    EXPECT_EQ(told, std::vector<std::string>{Res(209)});
    SetStatus(0x10000);
    QCoreApplication::processEvents();
    // A refusal uses the pending log-in up; later status changes don't try it again.
    EXPECT_EQ(c.Count("Login DEMO/pw1"), 1);
}

TEST_F(LauncherDlg, ADataSourceChangeRestartsTheRouterWhenConfirmed) {
    Make();
    QComboBox* combo = dlg->DataSourceCombo();
    // Two data sources, "main" and "backup", followed by the entry that opens the profile editor.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), 0);
    answer = false;
    dlg->OnDataSourceChange(1);
    EXPECT_EQ(asked, std::vector<std::string>{Res(206)});
    // The refused choice leaves the combo on the source in use, and the router isn't stopped.
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(c.Count("StopAll"), 0);
    answer = true;
    combo->setCurrentIndex(1);
    dlg->OnDataSourceChange(1);
    EXPECT_EQ(c.Count("StopAll"), 1);
    EXPECT_EQ(c.Count("StartMonitor"), 1);
    // Sources are numbered from 1 and the combo from 0, so index 1 is source number 2.
    EXPECT_EQ(c.current, 2);
    EXPECT_EQ(c.currentName, "backup");
    const std::vector<std::pair<int32_t, std::string>> saved{{1, "main"}, {2, "backup"}};
    EXPECT_EQ(c.savedSources, saved);

    // The profiles entry: the editor; its OK replaces, saves and refills.
    int runs = 0;
    dlg->SetProfileEditorRunner([&](CProfileEditor& editor) {
        ++runs;
        // The editor's own add dialog is replaced as well, so both dialogs run without a modal
        // loop.
        editor.SetAddDialogRunner([](CAddProfileDlg& add) {
            add.NameEdit()->setText("home");
            // The text has to pass CheckProfileText, or the editor's accept() below would refuse
            // it and show a message.
            add.ParamsEdit()->setPlainText("default=localhost:4001");
            add.accept();
            return add.result() == QDialog::Accepted;
        });
        editor.OnAdd();
        editor.accept();
        // The runner's return value decides, not the editor's own result: run 1 returns false and
        // counts as cancelled, run 2 returns true.
        return runs == 2;  // the first run is cancelled
    });
    dlg->OnDataSourceChange(2);
    // The editor worked on a copy, so the profile added in the cancelled run never reached the
    // controller.
    EXPECT_TRUE(c.profiles.empty());
    EXPECT_EQ(c.profileSaves, 0);
    // The combo is back on the source in use, not on the entry that opened the editor.
    EXPECT_EQ(combo->currentIndex(), 1);
    dlg->OnDataSourceChange(2);
    EXPECT_EQ(c.profiles, (LauncherProfiles{{"home", "default=localhost:4001"}}));
    EXPECT_EQ(c.profileSaves, 1);
    ASSERT_EQ(combo->count(), 4);
    // The new profile takes index 2 and the editor's entry moves behind it, giving four entries.
    EXPECT_EQ(combo->itemText(2), "home");
    // Still the one stop from the change of source: editing profiles doesn't restart the router.
    EXPECT_EQ(c.Count("StopAll"), 1);
}

// The tray menu's items as "<text>[ checked][ greyed]", pop-ups by title.
std::vector<std::string> MenuItems(QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* a : menu.actions()) {
        if (a->menu() != nullptr) {
            out.push_back(a->text().toStdString() + " >");
            // Each level of nesting adds two spaces, so a language appears as "  Russian checked"
            // after "Язык >".
            for (const std::string& inner : MenuItems(*a->menu())) out.push_back("  " + inner);
            continue;
        }
        out.push_back(a->text().toStdString() + (a->isChecked() ? " checked" : "") +
                      (a->isEnabled() ? "" : " greyed"));
    }
    return out;
}

TEST_F(LauncherDlg, TheTrayMenuOffersTheLanguagesTheStartsAndTheExit) {
    // The language list is a single object for the whole process, and it has to be built before
    // the menu can offer its entries.
    CLanguageModules& languages = CLanguageModules::Instance();
    languages.SetIdentity(kVordaneLangIdentity);
    languages.BuildLanguageList();
    Make();
    std::vector<std::string> shown;
    QString choose;
    // Stands in for running the pop-up: it records the items and returns the action whose text is
    // `choose`, or null as when the menu is dismissed.
    dlg->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        shown = MenuItems(menu);
        for (QAction* a : menu.actions())
            if (a->text() == choose) return a;
        return nullptr;
    });
    dlg->ShowTrayMenu({});
    // Stops the test here if the menu is too short; taking three items off the end below needs at
    // least that many.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.front(), "Язык >");
    // The built-in Russian is language 0, the current one.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "  Russian checked"), shown.end())
        << ::testing::PrintToString(shown);
    // Only the end is compared, because the number of languages before it depends on what the
    // language list holds.
    const std::vector<std::string> tail(shown.end() - 3, shown.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Запустить Фьючерсы greyed",
                                              "Запустить Опционы greyed", "Выход"}));
    SetStatus(0x40000);
    // No status update follows, so the menu must read the running state when it is built: options
    // is greyed and futures isn't.
    c.optionsRunning = true;
    choose = "Запустить Фьючерсы";
    dlg->ShowTrayMenu({});
    EXPECT_EQ(
        std::vector<std::string>(shown.end() - 3, shown.end()),
        (std::vector<std::string>{"Запустить Фьючерсы", "Запустить Опционы greyed", "Выход"}));
    // The window carries out the action that the runner returned.
    EXPECT_EQ(c.Count("StartFutures"), 1);
    answer = false;
    choose = "Выход";
    dlg->ShowTrayMenu({});
    EXPECT_EQ(asked, std::vector<std::string>{Res(205)});
}

TEST_F(LauncherDlg, TheCloseAsksUnlessTheControllerCloses) {
    int closed = 0;
    // The connection belongs to one window, so this has to be called again after each Make().
    auto count = [&] { QObject::connect(dlg.get(), &CLauncherDlg::Closed, [&] { ++closed; }); };
    Make();
    count();
    answer = false;
    dlg->close();
    // A refused close leaves the window on the screen and sends no Closed signal.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(asked, std::vector<std::string>{Res(205)});
    EXPECT_EQ(closed, 0);
    answer = true;
    dlg->CloseButton()->click();
    EXPECT_EQ(closed, 1);
    Make();
    count();
    asked.clear();
    c.closing = true;
    dlg->close();
    // No question at all, although `answer` would have agreed: the controller is already closing.
    // The counter runs on from the first window, so it ends at 2.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(closed, 2);
}

TEST_F(LauncherDlg, GrowingSpreadsTheIconButtonsAndTheWindowNeverShrinks) {
    Make();
    const QSize initial = dlg->size();
    EXPECT_EQ(dlg->minimumSize(), initial);
    auto x = [](QWidget* w) { return w->x(); };
    const int login = x(dlg->LoginButton()), futures = x(dlg->FuturesButton()),
              options = x(dlg->OptionsButton()), close = x(dlg->CloseButton()),
              minimize = x(dlg->MinimizeButton()), combo = dlg->DataSourceCombo()->width(),
              list = dlg->MessagesList()->width(), listHeight = dlg->MessagesList()->height();
    // The 90 extra pixels are spread in thirds: log-in moves by 30, futures by 60 and options by
    // 90, as do the close and minimise buttons at the right. The combo and the list widen by the
    // full 90, and the 20 extra in height go to the list.
    dlg->resize(initial.width() + 90, initial.height() + 20);
    std::cout << "geometry: window " << dlg->width() << "x" << dlg->height() << "; log-in "
              << x(dlg->LoginButton()) << "; futures " << x(dlg->FuturesButton()) << "; options "
              << x(dlg->OptionsButton()) << "; close " << x(dlg->CloseButton()) << "; minimise "
              << x(dlg->MinimizeButton()) << "; combo " << dlg->DataSourceCombo()->width()
              << "; messages " << dlg->MessagesList()->width() << "x"
              << dlg->MessagesList()->height() << "\n";
    EXPECT_EQ(x(dlg->LoginButton()), login + 30);
    EXPECT_EQ(x(dlg->FuturesButton()), futures + 60);
    EXPECT_EQ(x(dlg->OptionsButton()), options + 90);
    EXPECT_EQ(x(dlg->CloseButton()), close + 90);
    EXPECT_EQ(x(dlg->MinimizeButton()), minimize + 90);
    EXPECT_EQ(dlg->DataSourceCombo()->width(), combo + 90);
    EXPECT_EQ(dlg->MessagesList()->width(), list + 90);
    EXPECT_EQ(dlg->MessagesList()->height(), listHeight + 20);
    EXPECT_EQ(dlg->Caption()->width(), initial.width() + 90);
    dlg->resize(initial.width() - 50, initial.height() - 50);
    // The request is below the minimum size, so the window returns to its initial size and the
    // buttons to their first places.
    EXPECT_EQ(dlg->size(), initial);
    EXPECT_EQ(x(dlg->LoginButton()), login);
}

TEST_F(LauncherDlg, TheCaptionBarAndTheButtonsPaintTheirStates) {
    Make();
    ASSERT_TRUE(gui::ShowAndWait(dlg.get()));
    // Grabs the caption anew at each call and reads the first and last pixel of its bottom row,
    // where the background's two end colours show.
    auto ends = [&] {
        const QImage image = dlg->Caption()->grab().toImage();
        // Below the icon and beside the text: the middle row's ends.
        const int y = image.height() - 1;
        return std::make_pair(gui::PixelAt(image, 0, y), gui::PixelAt(image, image.width() - 1, y));
    };
    auto [left, right] = ends();
    EXPECT_EQ(left, CCaptionStatic::kActiveLeft);
    EXPECT_EQ(right, CCaptionStatic::kActiveRight);
    // A second window takes the activation away. It lives to the end of the test, so the launcher
    // stays inactive from here on.
    QWidget other;
    other.resize(100, 100);
    ASSERT_TRUE(gui::ShowAndWait(&other));
    ASSERT_FALSE(dlg->isActiveWindow());
    std::tie(left, right) = ends();
    EXPECT_EQ(left, CCaptionStatic::kInactiveLeft);
    EXPECT_EQ(right, CCaptionStatic::kInactiveRight);

    // The futures button: the grey picture while disabled.
    auto iconPixel = [&] {
        QWidget* b = dlg->FuturesButton();
        const QImage image = b->grab().toImage();
        // A spot of the picture's square outside its letter.
        return gui::PixelAt(image, 2 + (b->width() - 4) * 42 / 48, 2 + (b->height() - 4) * 42 / 48);
    };
    EXPECT_FALSE(dlg->FuturesButton()->isEnabled());
    EXPECT_EQ(dlg->FuturesButton()->CurrentIcon(), 140u);
    const QImage grey = LauncherBitmap(140).toImage();
    // The drawn pixel is compared with the same point of the source picture, so this checks the
    // painting as well as the icon's number.
    EXPECT_EQ(iconPixel(), grey.pixelColor(42, 42));
    SetStatus(0x40000);
    // The log-in enables the button, and it changes from picture 140 to 134.
    EXPECT_EQ(dlg->FuturesButton()->CurrentIcon(), 134u);
    EXPECT_EQ(iconPixel(), LauncherBitmap(134).toImage().pixelColor(42, 42));
}

}  // namespace
