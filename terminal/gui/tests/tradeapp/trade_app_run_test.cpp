// The terminal program as its user runs it: a copy in a scratch folder with
// its ini files and log folder, started offscreen, on a real router with the
// stand-in exchange. The test is the launcher: it hands over an eventfd as
// VQNExitEvent and sets it; a stub launcher beside the program records how
// it was started.
#include "terminal_run.h"
#include "testing/ftp_server.h"
#include "testing/test_key.h"

namespace fs = std::filesystem;

namespace {

using zezize_test::TerminalRun;

TEST_F(TerminalRun, WithoutTheExitEventItHandsOverToTheLauncherOrGoesOn) {
    PutLauncher();
    StartExchange();
    if (HasFatalFailure()) return;
    Launch(false);
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LauncherLines() == "-f\n"; })) << LauncherLines();
    EXPECT_TRUE(InOrder(Protocol(), {"VQNExitEvent not set. Trying to run Vordane -f",
                                     "Successfuly ran Vordane. Exit this instance."}));
    // Nothing of it reached the router.
    EXPECT_EQ(RouterLinesOf("Zezize"), 0) << exchange->Router().Log();
    EXPECT_EQ(Protocol().find("Инициализация Korvan"), std::string::npos);

    // Without a launcher the start goes on.
    fs::remove(dir.Path("bin/Vordane"));
    Launch(false);
    EXPECT_TRUE(WaitProtocol("Cannot create new instance of program. Continue with this instance."));
    EXPECT_TRUE(WaitProtocol("Инициализация Korvan"));
    terminal.Kill();
}

TEST_F(TerminalRun, FullStartThenTheExitEventClosesIt) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=1"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    EXPECT_TRUE(WaitFrame({"visible", "tool bar shown", "status bar shown", "caption on"}))
        << FrameLines();
    // The stores are online; those of the trading day carry their filters.
    std::string channels;
    EXPECT_TRUE(WaitStoresOnline(channels)) << channels;
    EXPECT_TRUE(InOrder(Protocol(), {
                                        "Watch on VQNExitEvent = 0000000000000003",
                                        "***** Начало работы *****",
                                        "Начало CTradeApp::InitInstance()",
                                        "Инициализация Korvan",
                                        "Выдача окна 'Идет загрузка ...'",
                                        "Ожидаем закачку справочников из Korvan...",
                                        "Список сегодняшних Сессий",
                                        "Ждем получения таблицы fut_sess_contents",
                                        "Таблица fut_sess_contents переведена в online режим",
                                        "Ждем получения таблицы opt_sess_contents",
                                        "Таблица opt_sess_contents переведена в online режим",
                                        "Определение свойств Пользователя",
                                        "Регистрация классов",
                                        "Create main MDI Frame window",
                                        "Создание документа по ЦБ",
                                        "Открытие окна сделок",
                                        "Создание окна текущих инструментов",
                                        "Создание документа для окна обновления",
                                        "Создание окна Последней сделки",
                                        "Восстановление открытых окон",
                                        "Завершение CTradeApp::InitInstance()",
                                    }));
    EXPECT_TRUE(exchange->WaitForOutput("FutTestFirstConnect"));
    EXPECT_TRUE(exchange->WaitForOutput("FutGetUserProp"));
    // The three connections under their roles' names.
    for (const char* name : {"base_Zezize", "trade_Zezize", "transaction_Zezize"})
        EXPECT_EQ(RouterLinesOf(name), 1) << name;

    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
    // The check at the start and the one at the end.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return Count(exchange->Output(), "FutTestFirstConnect") >= 2; }))
        << exchange->Output();
    EXPECT_TRUE(InOrder(Protocol(), {"VQNExitEvent signaled. Close application",
                                     "PostMessage(WM_CLOSE)", "Закрываем соединения с роутером",
                                     "***** Конец работы *****"}));
    // The exchange's sessions (yesterday's finished, today's trading) ask
    // the session listener for no restart.
    EXPECT_EQ(Count("Restarting application."), 0);
}

// The bars and the caption the ini hides stay hidden and are written back
// as they were; a close the launcher asks for asks nothing and leaves the
// layout file.
TEST_F(TerminalRun, HiddenBarsStayHiddenAndTheAdministratorsCloseAsksNothing) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini",
             "[Zezize]\nLoadProtocol=1\nOptionToolBar=0\nOptionStatusBar=0\nOptionViewCaption=0\n"
             "OptionSaveWindowsOnExit=1\nOptionAskDeleteOrders=1\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=1"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    // What the real program shows, as its frame reports it.
    EXPECT_TRUE(WaitFrame({"visible", "tool bar hidden", "status bar hidden", "caption off"}))
        << FrameLines();
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_EQ(Count("Программа снята Администратором"), 1);
    // Read back as an administrator would, with crudini and xmllint.
    for (const char* key : {"OptionToolBar", "OptionStatusBar", "OptionViewCaption"}) {
        std::string value;
        EXPECT_EQ(zvtest::RunProgram(
                      {"/usr/bin/crudini", "--get", dir.Path("ini/Zezize.ini"), "Zezize", key},
                      &value),
                  0)
            << key;
        EXPECT_EQ(value, "0\n") << key;
    }
    std::string out;
    EXPECT_EQ(zvtest::RunProgram(
                  {"/usr/bin/crudini", "--get", dir.Path("ini/Zezize.ini"), "Zezize", "BarState"},
                  &out),
              0);
    EXPECT_EQ(zvtest::RunProgram({"/usr/bin/xmllint", "--noout", dir.Path("ini/Zezize.ap")}, &out),
              0)
        << out;
}

// The user closes the window with orders left: the quit question, then one
// question per pass; Yes (the default with OptionConfirmYesCancel) sends a
// deletion of the user's orders to the exchange for each pass.
TEST_F(TerminalRun, AUsersCloseAsksAndDeletesTheOrdersLeft) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini",
             "[Zezize]\nLoadProtocol=1\nOptionAskDeleteOrders=1\nOptionQuitConfirmation=1\n"
             "OptionConfirmYesCancel=1\n");
    Launch(terminal, exit_event, true,
           {"ZEZIZE_TEST_ANSWER=ok", "ZEZIZE_TEST_OWN_ORDERS=2",
            "ZEZIZE_TEST_CLOSE_AFTER_START=1"});
    ASSERT_EQ(WaitExit(60000), 0);
    EXPECT_EQ(Count("Программа снята Администратором"), 0);
    EXPECT_TRUE(zvtest::WaitUntil(
        [&] { return Count(exchange->Output(), "1038 FutDelUserOrders") == 2; }))
        << exchange->Output();
    // As the exchange took them: the firm, the session, direction 3 (both),
    // the order kind of the pass (0, then 1 for the off-system orders), no
    // client part for a firm's login, and criteria 11 (OptionAllCode, on by default).
    for (const char* kind : {"0", "1"})
        EXPECT_EQ(Count(exchange->Output(), std::string("1038 FutDelUserOrders \"FZ00\" 7001 3 ") +
                                                kind + " \"\" \"\" 0 11 \"\" "),
                  1)
            << kind << "\n"
            << exchange->Output();
    // The questions as the user saw them.
    EXPECT_TRUE(InOrder(Output(), {"box: ", "У Вас остались еще заявки:\t2",
                                   "У Вас остались еще внесистемные заявки:\t2"}))
        << Output();
}

// A failure inside the close ends the process with 1 after its protocol line.
TEST_F(TerminalRun, AFailureInTheCloseEndsWithOne) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_THROW_IN_CLOSE=1"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    SetExitEvent();
    EXPECT_EQ(WaitExit(), 1);
    EXPECT_EQ(Count("CMainFrame::OnClose(). CException."), 1);
}

TEST_F(TerminalRun, ARouterStartedLateIsReachedUnderTheAttemptsName) {
    exchange = std::make_unique<zvtest::ExchangeProcess>(
        zvtest::ExchangeOptions{.args = {"--seed", "7", "--rate", "0"}});
    exchange->Router().WriteIni("");  // the port, before the router runs
    WriteIni("ini/FutZvRepl.ini", "[options:mq]\ndata_connecton_string=" +
                                      exchange->ConnString("Zezize") + "\ntimeout=300\n");
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(true);
    // The first attempt fails, silently. The terminal is held while the
    // router and the exchange start, however long a busy machine takes, so
    // a later attempt finds them.
    ASSERT_TRUE(WaitProtocol("Нет связи с ZvMQRouter"));
    ASSERT_TRUE(terminal.Signal(SIGSTOP, false));
    ASSERT_LT(Count("Нет связи с ZvMQRouter"), 3) << "every attempt was over before the hold";
    exchange->Start();
    ASSERT_TRUE(terminal.Signal(SIGCONT, false));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    const std::string text = Protocol();
    EXPECT_EQ(text.find(": \n\r\nНет связи с ZvMQRouter"), std::string::npos) << "shown";
    EXPECT_EQ(RouterLinesOf("base_Zezize"), 0);
    EXPECT_EQ(RouterLinesOf("base_1_Zezize") + RouterLinesOf("base_2_Zezize"), 1);
    SetExitEvent();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(TerminalRun, ExitEventDuringTheReferenceWaitEndsWithOne) {
    StartRouterOnly();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(true);
    ASSERT_TRUE(WaitProtocol("Ожидаем закачку справочников из Korvan...", 60000));
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 1);
    EXPECT_TRUE(InOrder(Protocol(), {"VQNExitEvent signaled. Close application",
                                     "Закрываем соединения с роутером", "ExitProcess()"}));
    EXPECT_EQ(Protocol().find("***** Конец работы *****"), std::string::npos);
    exchange->Router().Stop();
    exchange.reset();
}

TEST_F(TerminalRun, RestartHandsOverOnceAndTheNextInstanceWaitsForTheOld) {
    PutLauncher();
    StartRouterOnly();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(true);
    ASSERT_TRUE(WaitProtocol("Ожидаем закачку справочников из Korvan...", 60000));

    SetRestartEvent();
    ASSERT_TRUE(WaitProtocol("Sending WM_CLOSE."));
    EXPECT_TRUE(InOrder(Protocol(), {"RestartAfterUpdateEvent signaled. Restart application",
                                     "Restarting application.", "::CreateProcess();",
                                     "Sending WM_CLOSE."}));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LauncherLines() == "-fr\n"; })) << LauncherLines();
    // The second request finds the close on its way.
    SetRestartEvent();
    ASSERT_TRUE(WaitProtocol("Error : WM_CLOSE already sent."));
    EXPECT_EQ(LauncherLines(), "-fr\n");

    // An instance started now waits until the old one has ended.
    plat::ChildProcess next;
    plat::UniqueFd next_event;
    Launch(next, next_event, true);
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 1);
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return Count("Ожидаем закачку справочников из Korvan...") == 2; }, 60000));
    EXPECT_TRUE(InOrder(Protocol(), {"ExitProcess()", "WaitFor RestartGuardMutex return 128 result",
                                     "Watch on VQNExitEvent"}));
    SetExitEvent(next_event);
    EXPECT_EQ(WaitExit(next), 1);
}

TEST_F(TerminalRun, RestartWithoutTheLauncherStartsTheProgramItself) {
    PutLauncher();
    StartRouterOnly();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nNoLauncher=1\n");
    Launch(true);
    ASSERT_TRUE(WaitProtocol("Ожидаем закачку справочников из Korvan...", 60000));
    SetRestartEvent();
    ASSERT_TRUE(WaitProtocol("Sending WM_CLOSE."));
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 1);
    // The program itself came up after the old one, without an exit event,
    // and handed over to the launcher.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LauncherLines() == "-f\n"; })) << LauncherLines();
    EXPECT_TRUE(InOrder(Protocol(), {"ExitProcess()", "WaitFor RestartGuardMutex return 128 result",
                                     "VQNExitEvent not set. Trying to run Vordane -f",
                                     "Successfuly ran Vordane. Exit this instance."}));
}

TEST_F(TerminalRun, AnExitThatHangsEndsByTheWatchdog) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    // The main frame's close hangs far beyond the watchdog's time.
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_HOLD_CLOSE_MS=120000"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    SetExitEvent();
    // 300 checks of 100 ms, then exit code 1.
    ASSERT_EQ(WaitExit(90000), 1);
    EXPECT_TRUE(InOrder(Protocol(), {"VQNExitEvent signaled. Close application",
                                     "PostMessage(WM_CLOSE)",
                                     "Could not close application in time ExitProcess(1)"}));
    EXPECT_EQ(Protocol().find("***** Конец работы *****"), std::string::npos);
}

TEST_F(TerminalRun, ACancelledSessionChoiceEndsTheStart) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nAutoEnter=0\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_ANSWER=cancel"});
    EXPECT_EQ(WaitExit(60000), 1);
    EXPECT_NE(Output().find("dialog: CSessionDlg"), std::string::npos);
    const std::string text = Protocol();
    EXPECT_TRUE(InOrder(text, {"Список сегодняшних Сессий", "***** Конец работы *****"}));
    EXPECT_EQ(text.find("Ждем получения таблицы fut_sess_contents"), std::string::npos);
    EXPECT_EQ(text.find("Create main MDI Frame window"), std::string::npos);
    // The exchange heard the start and the end of it.
    EXPECT_TRUE(exchange->WaitForOutput("FutTestFirstConnect"));
}

// The reference data does not come: the wait's box offers Retry, which
// waits again, and Cancel, which gives the wait up; the start then ends with
// the exit protocol and a non-zero exit. The box is not written.
// Without AutoEnter the schedule waits for the user with the open day
// selected; taking it goes on with the start.
TEST_F(TerminalRun, WithoutAutoEnterTheScheduleWaitsAndItsDayIsTaken) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nAutoEnter=0\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_ANSWER=ok"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    EXPECT_NE(Output().find("dialog: CSessionDlg"), std::string::npos);
    std::string channels;
    EXPECT_TRUE(WaitStoresOnline(channels)) << channels;
    // The exchange's open day was taken, so no restart is asked for.
    EXPECT_EQ(Count("Restarting application."), 0);
    SetExitEvent();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(TerminalRun, AWaitGivenUpAtItsBoxEndsTheStart) {
    StartExchange();
    if (HasFatalFailure()) return;
    std::string out;
    ASSERT_EQ(zvtest::RunProgram({EXCHSIM_CTL, exchange->ConnString("ctl"), "silence",
                                  "VALMO_FUTINFO_REPL", "600000"},
                                 &out),
              0)
        << out;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(terminal, exit_event, true,
           {"ZEZIZE_TEST_ANSWER=ok,cancel", "ZEZIZE_TEST_STREAM_WAIT_MS=1500"});
    EXPECT_EQ(WaitExit(60000), 1);
    EXPECT_EQ(Count(Output(), "box: Не удается получить данные из потока VALMO_FUTINFO_REPL"), 2)
        << Output();
    const std::string text = Protocol();
    EXPECT_TRUE(InOrder(text, {"Ожидаем закачку справочников из Korvan...",
                               "***** Конец работы *****"}));
    EXPECT_EQ(text.find("Не удается получить данные"), std::string::npos);
    EXPECT_EQ(text.find("Список сегодняшних Сессий"), std::string::npos);
}

// What the exchange says of the user ends the start after the session
// choice: a trading code that is not 7 characters long, an empty asset
// directory. The box is answered, the protocol has its text and the exit
// protocol, and no main frame is made.
TEST_F(TerminalRun, AMalformedUserOrAnEmptyDirectoryEndsTheStart) {
    struct Case {
        std::vector<std::string> exchange_args;
        std::string box;       // what the box shows
        std::string protocol;  // a line of the protocol besides the box
    };
    const Case cases[] = {
        {{"--user-code", "FZ0000"},
         "Неверный формат торгового кода в таблице Users: \n\tFZ0000",
         "Неверный формат торгового кода в таблице Users: \n\tFZ0000"},
        {{"--empty-table", "VALMO_FUTINFO_REPL.fut_vcb"},
         "Справочник торговых активов пуст",
         "таблица fut_vcb потока VALMO_FUTINFO_REPL пуста"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange_args.back());
        if (exchange) exchange->Stop();
        fs::remove(dir.Path("log/Zezize.log"));
        StartExchange({}, c.exchange_args);
        if (HasFatalFailure()) return;
        WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
        Launch(terminal, exit_event, true, {"ZEZIZE_TEST_ANSWER=ok"});
        EXPECT_EQ(WaitExit(60000), 1);
        const std::string out = zvtest::ReadFile(dir.Path("terminal" + std::to_string(m_starts) + ".out"));
        EXPECT_NE(out.find("box: " + c.box), std::string::npos) << out;
        const std::string text = Protocol();
        EXPECT_TRUE(InOrder(text, {"Определение свойств Пользователя", c.protocol,
                                   "***** Конец работы *****"}));
        EXPECT_EQ(text.find("Create main MDI Frame window"), std::string::npos);
        EXPECT_TRUE(exchange->WaitForOutput("FutGetUserProp"));
    }
}

// A user whose firm has no clients: the firm code is "****", no money
// document and no exchange-information store, and the terminal runs.
TEST_F(TerminalRun, AUserWithoutClientsRunsWithoutTheMoneyDocument) {
    StartExchange({}, {"--empty-table", "VALMO_FUTINFO_REPL.investr"});
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(true);
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    const std::string text = Protocol();
    EXPECT_TRUE(InOrder(text, {"Создание окна текущих инструментов",
                               "Создание документа для окна обязательств Маркет-Мейкера"}));
    EXPECT_EQ(text.find("Создание окна Состояния счета"), std::string::npos);
    EXPECT_TRUE(exchange->WaitForOutput("FutGetUserProp \"****\""));
    // The trade document's stores and the session's variation-margin store
    // (opened just before the exchange-information store would be) are
    // online: that store was never opened.
    std::string channels;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        channels = Channels();
        return OnlineChannels(channels, "VALMO_FUTTRADE_REPL").second >= 1 &&
               OnlineChannels(channels, "VALMO_VM_REPL").second >= 1;
    })) << channels;
    EXPECT_EQ(channels.find("VALMO_INFO_REPL"), std::string::npos) << channels;
    SetExitEvent();
    EXPECT_EQ(WaitExit(), 0);
}

// The update, through the program's update window as a user drives it:
// the exchange names an FTP server of the test that holds a signed package
// newer than the program. The window reports on standard error what it
// shows, and clicks its button when it first shows a caption the test
// names.
class TerminalUpdate : public TerminalRun {
  protected:
    static constexpr char kPackage[] = "VALMO_Update_x64_9.99.9999.9.msi";

    void SetUp() override {
        TerminalRun::SetUp();
        if (const std::string why = basetest::FtpServer::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        bytes.assign(12345, 'p');
        fs::create_directories(dir.Path("ftp/pub"));
        zvtest::WriteFile(dir.Path("ftp/pub/") + kPackage, bytes);
        zvtest::WriteFile(dir.Path("ftp/pub/") + kPackage + ".sig",
                          key.SignPackage(kPackage, bytes));
        zvtest::WriteFile(dir.Path("bin/zv-update-key.pem"), key.PublicPem());
        ASSERT_TRUE(server.Start(dir.Path("ftp")));
        // Whatever the terminal starts finds no program to run and no
        // desktop to open a package with.
        fs::create_directory(dir.Path("nothing"));
        StartExchange({}, {"--update-url", server.Url("pub")});
    }
    // Starts the terminal with the window watched; `clicks`: the string ids
    // of the captions the button is clicked on.
    void LaunchWatched(const std::string& clicks) {
        Launch(terminal, exit_event, true,
               {"ZEZIZE_TEST_UPDATE_WINDOW=" + clicks, "PATH=" + dir.Path("nothing"),
                "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "BROWSER=",
                "XDG_CURRENT_DESKTOP="});
    }
    // The update window's lines of the latest start.
    std::string WindowLines() const { return MarkedLines("update window: "); }
    bool WaitWindow(const std::string& line, int ms = zvtest::kWaitMs) {
        return zvtest::WaitUntil([&] { return WindowLines().find(line) != std::string::npos; },
                                 ms);
    }
    // The terminal hands the package on and ends; its protocol lines from
    // `from` on.
    void ExpectClosedAfterTheOpener(size_t from) {
        ASSERT_EQ(WaitExit(60000), 0) << Protocol().substr(from);
        EXPECT_TRUE(InOrder(Protocol().substr(from),
                            {"Prepare for install.", "Run /usr/bin/xdg-open",
                             "PostMessage(WM_CLOSE)", "Install completed successfully.",
                             "***** Конец работы *****"}))
            << Protocol().substr(from);
        EXPECT_EQ(Count(Protocol().substr(from), "Cannot execute"), 0);
        EXPECT_EQ(Count(Protocol().substr(from), "Could not close application in time"), 0);
        EXPECT_EQ(Count(WindowLines(), "click 'Установить'"), 1);
    }
    // From now on the terminal starts in a mount namespace of its own whose
    // /usr/bin is an overlay of the stub as "xdg-open" on the real folder;
    // nothing outside the scratch folder changes. Why not, when the machine
    // allows no such namespace.
    std::string WithStubOpener() {
        fs::create_directory(dir.Path("opener"));
        fs::copy_file(ZEZIZE_STUB_LAUNCHER, dir.Path("opener/xdg-open"));
        std::vector<std::string> ns = {"/usr/bin/unshare"};
        if (::geteuid() != 0) ns.insert(ns.end(), {"--user", "--map-current-user"});
        ns.insert(ns.end(), {"--mount", "--propagation", "private", "/bin/sh", "-c",
                             "/usr/bin/mount -t overlay overlay -o 'lowerdir=" +
                                 dir.Path("opener") +
                                 ":/usr/bin' /usr/bin && exec \"$0\" \"$@\""});
        std::vector<std::string> probe = ns;
        probe.insert(probe.end(), {"/usr/bin/xdg-open", "probe"});
        std::string out;
        if (zvtest::RunProgram(probe, &out, 30000, dir.dir().string()) != 0) return out;
        if (!fs::exists(dir.Path("xdg-open.out"))) return "the stub did not run";
        fs::remove(dir.Path("xdg-open.out"));
        wrapper = ns;
        return {};
    }
    // The package where the terminal downloads it, as the program sees its
    // own folder.
    std::string Downloaded() const {
        return (fs::canonical(dir.Path("bin")) / "log/New" / kPackage).string();
    }

    std::string bytes;
    basetest::TestKey key;
    basetest::FtpServer server;
};

// The start connects, finds the package and opens the window; the user
// downloads it and hands it to the launcher, which is started with "-i" and
// the package's absolute path while the terminal stays until the launcher
// ends it. An exchange that refuses the address at the next start leaves
// the update unconnected, the window closed, and the terminal runs on.
TEST_F(TerminalUpdate, TheWindowOpensForAFoundPackageAndTheLauncherInstallsIt) {
    if (HasFatalFailure()) return;
    PutLauncher();
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    LaunchWatched("3042,3044");
    ASSERT_TRUE(WaitProtocol("Общий размер обновления", 60000)) << Protocol();
    EXPECT_TRUE(InOrder(Protocol(), {"Создание документа для окна обновления",
                                     "Update initialization. Connecting to ftp.",
                                     "Successfully connected.", "Check update availability.",
                                     "Update available.", std::string(kPackage) + " 12345",
                                     std::string(kPackage) + ".sig 64",
                                     "Общий размер обновления 12409 байт."}));
    ASSERT_TRUE(WaitProtocol("Install completed successfully.", 60000)) << Protocol();
    EXPECT_TRUE(InOrder(Protocol(), {"Prepare for download update.", "Download process started.",
                                     "Download process successfully completed.",
                                     "Prepare for install.", "::CreateProcess();",
                                     "Install completed successfully."}));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return !LauncherLines().empty(); }));
    EXPECT_EQ(LauncherLines(), "-i " + Downloaded() + "\n");
    EXPECT_TRUE(zvtest::ReadFile(Downloaded()) == bytes);
    // Opened once, docked in the main frame, by the found update: Download,
    // then Install, then nothing more to click.
    ASSERT_TRUE(WaitWindow("button 'Установить' disabled in state 8")) << WindowLines();
    EXPECT_TRUE(InOrder(WindowLines(), {"open in FUTURE_MAINFRAME_WND, shown",
                                        "button 'Скачать' enabled in state 3", "click 'Скачать'",
                                        "button 'Прервать' enabled",
                                        "button 'Установить' enabled in state 7",
                                        "click 'Установить'",
                                        "button 'Установить' disabled in state 8"}))
        << WindowLines();
    EXPECT_EQ(Count(WindowLines(), "open in"), 1);
    EXPECT_TRUE(terminal.Running());
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);

    // The next start: the exchange refuses the address once.
    std::string out;
    ASSERT_EQ(zvtest::RunProgram({EXCHSIM_CTL, exchange->ConnString("ctl"), "inject",
                                  "FutGetLastVersion", "100"},
                                 &out),
              0)
        << out;
    LaunchWatched("");
    ASSERT_TRUE(WaitProtocol("Cannot update from ftp.", 60000)) << Protocol();
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return Count("Завершение CTradeApp::InitInstance()") == 2; }, 60000));
    // The update thread connects: the start does not wait for it.
    EXPECT_TRUE(InOrder(Protocol(), {"Install completed successfully.",
                                     "Update initialization. Connecting to ftp.",
                                     "Невозможно проверить наличие обновления",
                                     "Cannot get ftp update path.", "Cannot update from ftp."}));
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_EQ(WindowLines(), "");
    EXPECT_EQ(LauncherLines(), "-i " + Downloaded() + "\n");
}

// Without the launcher the package goes to the desktop's opener,
// /usr/bin/xdg-open, and the terminal closes: the close request, the main
// frame's WM_CLOSE and the exit watchdog end it. Where the opener does not
// start, nothing is installed: the terminal stays, the package downloaded
// and the button on Install. A machine without xdg-open shows the second;
// the first it shows with the stub as the opener, where the terminal can
// run in a mount namespace of its own whose /usr/bin holds it.
TEST_F(TerminalUpdate, WithoutTheLauncherTheTerminalClosesOnceTheOpenerHasThePackage) {
    if (HasFatalFailure()) return;
    PutLauncher();
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nNoLauncher=1\n");
    const bool has_opener = fs::exists("/usr/bin/xdg-open");
    LaunchWatched("3042,3044");
    ASSERT_TRUE(WaitProtocol("Run /usr/bin/xdg-open", 60000)) << Protocol();
    if (has_opener) {
        ExpectClosedAfterTheOpener(0);
    } else {
        ASSERT_TRUE(WaitProtocol("No such file or directory")) << Protocol();
        EXPECT_TRUE(InOrder(Protocol(), {"Run /usr/bin/xdg-open", "Cannot execute /usr/bin/xdg-open",
                                         "Невозможно установить обновление",
                                         "No such file or directory"}));
        ASSERT_TRUE(WaitWindow("click 'Установить'"));
        // The failure shows Install again; it is not clicked twice.
        EXPECT_TRUE(zvtest::WaitUntil([&] {
            return Count(WindowLines(), "button 'Установить' enabled in state 7") == 2;
        })) << WindowLines();
        EXPECT_EQ(Count(WindowLines(), "click 'Установить'"), 1);
        EXPECT_EQ(Count("PostMessage(WM_CLOSE)"), 0);
        EXPECT_EQ(Count("Install completed successfully."), 0);
        EXPECT_TRUE(terminal.Running());
        SetExitEvent();
        ASSERT_EQ(WaitExit(), 0);
    }
    EXPECT_TRUE(zvtest::ReadFile(Downloaded()) == bytes);
    if (has_opener) return;

    const std::string why = WithStubOpener();
    if (!why.empty()) {
        std::printf("The stub opener cannot run here (%s): the close is not shown.\n",
                    why.c_str());
        return;
    }
    const size_t before = Protocol().size();
    LaunchWatched("3042,3044");
    ExpectClosedAfterTheOpener(before);
    EXPECT_EQ(zvtest::ReadFile(dir.Path("xdg-open.out")), Downloaded() + "\n");
    // Never the launcher.
    EXPECT_EQ(LauncherLines(), "");
}

// The streams of the start open as soon as the start asks for them: with
// the service passes ten minutes apart (and the other settings at their
// defaults) the start still reaches its main frame with every store online.
TEST_F(TerminalRun, StartUpStreamsOpenWithoutWaitingForAPass) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/FutZvRepl.ini",
             "[options:mq]\ndata_connecton_string=" + exchange->ConnString("Zezize") +
                 "\n[options:repl]\nreconnect_timeout=600000\n");
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(true);
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000)) << Protocol();
    std::string channels;
    EXPECT_TRUE(WaitStoresOnline(channels)) << channels;
    // Closing the streams waits for a pass: not this test's concern.
    terminal.Kill();
}

// At its default log settings the terminal prints nothing on its console:
// the lines go to its log file. The trace switches it writes into its
// FutZvRepl.ini keep the sites that fire for every message or record off,
// and a second start adds nothing. "Already Connected" is not logged (each
// connection connects once), and without OptionInterfaceLanguage a missing
// pack of the locale's language is not reported; with it, it is.
TEST_F(TerminalRun, DefaultLogSettingsKeepTheConsoleQuietAndTheIniSteady) {
    StartExchange();
    if (HasFatalFailure()) return;
    const std::string log_path = dir.Path("Zezize.log");
    int runs = 0;
    const auto run = [&](const std::string& zezize_ini) {
        ++runs;
        WriteIni("ini/Zezize.ini", zezize_ini);
        Launch(terminal, exit_event, true, {"LANG=en_US.UTF-8", "LC_ALL=", "LC_MESSAGES="});
        // The protocol and the log keep the earlier starts' lines.
        ASSERT_TRUE(zvtest::WaitUntil(
            [&] { return Count("Завершение CTradeApp::InitInstance()") == runs; }, 60000))
            << Protocol();
        // Messages of every start-up stream have come and gone.
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            return fs::exists(log_path) && Count(zvtest::ReadFile(log_path),
                                                 "ZvREPL_CLIENT_NOTIF_ONLINE received") >= 6 * runs;
        }, zvtest::kWaitScaled)) << (fs::exists(log_path) ? zvtest::ReadFile(log_path) : "no log");
        SetExitEvent();
        ASSERT_EQ(WaitExit(), 0);
    };
    run("[Zezize]\nLoadProtocol=1\n");
    if (HasFatalFailure()) return;
    const std::string log = zvtest::ReadFile(log_path);
    const std::string output = Output();
    for (const char* line : {"ZvREPL_CLIENT_NOTIF_ONLINE received", "zvterminal", "zvrepl-cli",
                             "zvmq-cli", "INFO", "WARNING"})
        EXPECT_EQ(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_EQ(Count(log, "Already Connected"), 0) << log;
    EXPECT_EQ(Count("Loading of language resource dll failed."), 0);

    const std::string ini = zvtest::ReadFile(dir.Path("ini/FutZvRepl.ini"));
    // The sections the libraries write stay, with their defaults; none of
    // the sites of every message or record is on.
    EXPECT_NE(ini.find("[zvsyslog:trace:zvterminal]"), std::string::npos) << ini;
    for (const char* site : {"ZvREPL_CLIENT_NOTIF_DATA_BEGIN received; datastream %s",
                             "ZvREPL_CLIENT_NOTIF_DATA_END received; datastream %s"}) {
        EXPECT_NE(ini.find(std::string(site) + "=0"), std::string::npos) << site << "\n" << ini;
        EXPECT_EQ(ini.find(std::string(site) + "=1"), std::string::npos) << site << "\n" << ini;
    }
    EXPECT_EQ(Count(ini, "Performance statistics; stream %s; table %d;") -
                  Count(ini,
                        "Performance statistics; stream %s; table %d; records %d; average "
                        "time %.3f msec; min time %.3f msec; max time %.3f msec;)=0"),
              0)
        << ini;

    run("[Zezize]\nLoadProtocol=1\nOptionInterfaceLanguage=1\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(zvtest::ReadFile(dir.Path("ini/FutZvRepl.ini")), ini);
    EXPECT_EQ(Count("Loading of language resource dll failed."), 1);
}

}  // namespace
