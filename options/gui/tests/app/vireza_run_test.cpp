// The options terminal Vireza as its user runs it: a copy in a scratch
// folder with ini/OptZvRepl.ini and ini/Vireza.ini, started offscreen, on a
// real router with the stand-in exchange (the run harness's options form).
// The test is the launcher; a stub launcher beside the program records how
// it was started.
#include <cstdio>
#include <cstdlib>

#include "terminal_run.h"

namespace fs = std::filesystem;

namespace {

class VirezaRun : public zezize_test::TerminalRun {
  protected:
    VirezaRun() { UseProgram(VIREZA_PROGRAM, "Vireza", "ini/OptZvRepl.ini"); }
    void WriteVirezaIni(const std::string& more = {}) {
        WriteIni("ini/Vireza.ini", "[Vireza]\nLoadProtocol=1\n" + more);
    }
};

// Without VQNExitEvent the copy hands over to the launcher with -o and
// ends with 0; with an empty one it goes on by itself, starting nothing.
TEST_F(VirezaRun, WithoutTheExitEventItHandsOverToTheLauncherButNotWithAnEmptyOne) {
    PutLauncher();
    StartExchange();
    if (HasFatalFailure()) return;
    unset_exit_event = true;
    Launch(false);
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LauncherLines() == "-o\n"; })) << LauncherLines();
    EXPECT_EQ(Count("Successfuly ran Vordane. Exit this instance."), 1);
    EXPECT_TRUE(InOrder(Protocol(), {"VQNExitEvent not set. Trying to run Vordane -o",
                                     "Successfuly ran Vordane. Exit this instance."}));
    EXPECT_EQ(RouterLinesOf("Vireza"), 0) << exchange->Router().Log();

    unset_exit_event = false;
    WriteVirezaIni();
    Launch(false);
    EXPECT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    EXPECT_EQ(Count("VQNExitEvent not set"), 1);
    EXPECT_EQ(Count("Watch on VQNExitEvent"), 0);
    EXPECT_EQ(LauncherLines(), "-o\n");
    terminal.Kill();
    WaitExit();
}

// The full start on the exchange: the protocol's lines in order, the
// options terminal's streams (the session contents of both kinds with
// their sessions' filters, no extended information), the firm, the main
// window's class; then the launcher's exit event closes it with the
// exchange told "-" and the program's version, without a question: the
// close is the administrator's, and the windows are saved in the options
// terminal's own files, without the futures terminal's base bonds.
TEST_F(VirezaRun, FullStartThenTheExitEventClosesIt) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteVirezaIni("OptionSaveWindowsOnExit=1\nOptionQuitConfirmation=1\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=1", "ZEZIZE_TEST_ANSWER=ok"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    EXPECT_TRUE(WaitFrame({"visible", "class OPTION_MAINFRAME_WND"})) << FrameLines();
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
                                        "Создание окна Состояния счета",
                                        "Создание документа для окна обязательств Маркет-Мейкера",
                                        "Создание документа для окна Лога заявок",
                                        "Создание документа для окна обновления",
                                        "Создание окна Последней сделки",
                                        "Восстановление открытых окон",
                                        "Завершение CTradeApp::InitInstance()",
                                    }));
    // No indices document.
    EXPECT_EQ(Count("Индексов"), 0);
    EXPECT_TRUE(exchange->WaitForOutput("FutTestFirstConnect"));
    EXPECT_TRUE(exchange->WaitForOutput("FutGetUserProp \"FZ00\"")) << exchange->Output();
    for (const char* name : {"base_Vireza", "trade_Vireza", "transaction_Vireza"})
        EXPECT_EQ(RouterLinesOf(name), 1) << name;
    // The session contents of both kinds carry their session's filter.
    std::string channels;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        channels = Channels();
        return OnlineChannels(channels, "VALMO_FUTINFO_REPL").second >= 1 &&
               OnlineChannels(channels, "VALMO_OPTINFO_REPL").second >= 1;
    })) << channels;
    EXPECT_EQ(OnlineChannels(channels, "VALMO_INFO_REPL").first, 0) << channels;

    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        return Count(exchange->Output(), "FutTestFirstConnect") >= 2;
    })) << exchange->Output();
    const std::string out = exchange->Output();
    EXPECT_NE(out.find("Vireza 4.00.0857.0R"), std::string::npos) << out;
    EXPECT_TRUE(
        InOrder(Protocol(), {"VQNExitEvent signaled. Close application", "PostMessage(WM_CLOSE)",
                             "Программа снята Администратором", "Закрываем соединения с роутером",
                             "***** Конец работы *****"}));
    // No quit question was asked.
    for (const char* question : {"Торги еще не закончились", "Вы хотите выйти"})
        EXPECT_EQ(Output().find(question), std::string::npos) << Output();
    for (const char* file : {"ini/Vireza.ini", "ini/Vireza.ap", "ini/Vireza.wnd"})
        EXPECT_TRUE(fs::is_regular_file(dir.Path(file))) << file;
    for (const char* file : {"ini/Zezize.ini", "ini/Zezize.ap", "ini/Zezize.wnd"})
        EXPECT_FALSE(fs::exists(dir.Path(file))) << file;
    const std::string ini = zvtest::ReadFile(dir.Path("ini/Vireza.ini"));
    EXPECT_NE(ini.find("OptionSaveWindowsOnExit=1"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("BaseBond"), std::string::npos) << ini;
    // The workplace file holds the main window's place.
    EXPECT_NE(zvtest::ReadFile(dir.Path("ini/Vireza.wnd")).find("MainWindowPosition"),
              std::string::npos);
}

// An option's window on the layout's desk opens at start and stays on the
// desk the close saves, and the program still ends cleanly with the window
// open; a window of a code the session does not hold is dropped.
TEST_F(VirezaRun, OptionWindowOfTheLayoutOpensAndIsSavedAgain) {
    StartExchange({}, {"--list"});
    if (HasFatalFailure()) return;
    std::string code;
    const auto listing = exchsimtest::ParseListing(exchange->Output());
    for (const auto& row : listing.at("VALMO_OPTINFO_REPL.opt_sess_contents"))
        if (row.fields.at("sess_id") == "7101") {
            code = row.fields.at("short_isin");
            break;
        }
    ASSERT_FALSE(code.empty()) << exchange->Output();
    const std::string option_key = "MyFormViewKey#" + code + "#0";
    const std::string gone_key = "MyFormViewKey#NOSUCH9#0";
    WriteIni("ini/Vireza.ap",
             "<Root><Variables><LayoutSaved value=\"1\"/></Variables><VirtDesks SelectedTab=\"0\" "
             "AlignedToTop=\"1\">"
             "<VirtDesk TabName=\"A\" Id=\"0\"><Pane key=\"" +
                 option_key + "\"/><Pane key=\"" + gone_key + "\"/></VirtDesk></VirtDesks></Root>");
    WriteVirezaIni("OptionSaveWindowsOnExit=1\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_ANSWER=ok"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
    const std::string layout = zvtest::ReadFile(dir.Path("ini/Vireza.ap"));
    EXPECT_NE(layout.find(option_key), std::string::npos) << layout;
    EXPECT_EQ(layout.find(gone_key), std::string::npos) << layout;
}

// A saved desk with the orders log, the own orders and an option's window
// opens them all again at start, and the close saves them again with that
// option as the current instrument: a later key of an option the session
// no longer lists opens nothing and leaves the current option as it was.
TEST_F(VirezaRun, SavedDeskReopensTheOptionsPanesAndKeepsTheCurrentOption) {
    StartExchange({}, {"--list"});
    if (HasFatalFailure()) return;
    std::string code;
    const auto listing = exchsimtest::ParseListing(exchange->Output());
    for (const auto& row : listing.at("VALMO_OPTINFO_REPL.opt_sess_contents"))
        if (row.fields.at("sess_id") == "7101") {
            code = row.fields.at("short_isin");
            break;
        }
    ASSERT_FALSE(code.empty()) << exchange->Output();
    const std::vector<std::string> keys = {"OptOrdersLogViewKey#0", "OptOrdersViewKey#0",
                                           "MyFormViewKey#" + code + "#0"};
    std::string panes;
    for (const std::string& key : keys) panes += "<Pane key=\"" + key + "\"/>";
    panes += "<Pane key=\"MyFormViewKey#NOSUCH9#0\"/>";
    WriteIni("ini/Vireza.ap",
             "<Root><Variables><LayoutSaved value=\"1\"/></Variables><VirtDesks SelectedTab=\"0\" "
             "AlignedToTop=\"1\"><VirtDesk TabName=\"A\" Id=\"0\">" +
                 panes + "</VirtDesk></VirtDesks></Root>");
    WriteVirezaIni("OptionSaveWindowsOnExit=1\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_ANSWER=ok"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
    const std::string layout = zvtest::ReadFile(dir.Path("ini/Vireza.ap"));
    // The docked panes of the layout are the ones that were open; the
    // option's window stays on its desk.
    const size_t docked = layout.find("<Panes");
    ASSERT_NE(docked, std::string::npos) << layout;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NE(layout.find("<Item key=\"" + keys[i] + "\"", docked), std::string::npos)
            << keys[i] << "\n"
            << layout;
    EXPECT_NE(layout.find("<Pane key=\"" + keys[2] + "\"/>"), std::string::npos) << layout;
    // The workplace file names the option as the current instrument.
    EXPECT_NE(zvtest::ReadFile(dir.Path("ini/Vireza.wnd")).find(code), std::string::npos);
}

}  // namespace

namespace {

// What the exchange says of the user: a client's login runs; a trading code
// not 7 characters long ends the start with the options terminal's text
// and a non-zero exit; reference data without clients gives the firm
// "****" and no money document.
TEST_F(VirezaRun, TheUsersPropertiesDecideTheStart) {
    struct Case {
        std::vector<std::string> exchange_args;
        bool runs;
        std::string seen;  // in the exchange's output (runs) or a box (fails)
    };
    const Case cases[] = {
        {{"--client-login", "FZ00001"}, true, "FutGetUserProp \"FZ00\""},
        {{"--user-code", "FZ0000"},
         false,
         "box: Ошибка в формате торгового кода в таблице Пользователей: \n\tFZ0000"},
        {{"--empty-table", "VALMO_FUTINFO_REPL.investr"}, true, "FutGetUserProp \"****\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange_args.front());
        if (exchange) exchange->Stop();
        fs::remove(dir.Path("log/Vireza.log"));
        StartExchange({}, c.exchange_args);
        if (HasFatalFailure()) return;
        WriteVirezaIni();
        Launch(terminal, exit_event, true, {"ZEZIZE_TEST_ANSWER=ok"});
        if (!c.runs) {
            EXPECT_NE(WaitExit(60000), 0);
            EXPECT_NE(Output().find(c.seen), std::string::npos) << Output();
            EXPECT_TRUE(InOrder(Protocol(),
                                {"Определение свойств Пользователя", "***** Конец работы *****"}));
            EXPECT_EQ(Count("Create main MDI Frame window"), 0);
            continue;
        }
        ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
        EXPECT_TRUE(exchange->WaitForOutput(c.seen)) << exchange->Output();
        if (c.exchange_args.front() == "--empty-table")
            EXPECT_EQ(Count("Создание окна Состояния счета"), 0);
        SetExitEvent();
        EXPECT_EQ(WaitExit(), 0);
    }
}

// The restart event (thread message 2849) hands over to the launcher with
// -or once; a second one finds the close on its way. With NoLauncher the
// program itself starts and waits at the guard for the old copy to end.
TEST_F(VirezaRun, RestartHandsOverOnceOrStartsTheProgramItself) {
    PutLauncher();
    StartRouterOnly();
    if (HasFatalFailure()) return;
    WriteVirezaIni();
    Launch(true);
    ASSERT_TRUE(WaitProtocol("Ожидаем закачку справочников из Korvan...", 60000));
    SetRestartEvent("vireza-restart");
    ASSERT_TRUE(WaitProtocol("Sending WM_CLOSE."));
    EXPECT_TRUE(InOrder(Protocol(),
                        {"RestartAfterUpdateEvent signaled. Restart application",
                         "Restarting application.", "::CreateProcess();", "Sending WM_CLOSE."}));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LauncherLines() == "-or\n"; })) << LauncherLines();
    SetRestartEvent("vireza-restart");
    ASSERT_TRUE(WaitProtocol("Error : WM_CLOSE already sent."));
    EXPECT_EQ(LauncherLines(), "-or\n");
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 1);

    WriteVirezaIni("NoLauncher=1\n");
    Launch(true);
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return Count("Ожидаем закачку справочников из Korvan...") == 2; }, 60000));
    SetRestartEvent("vireza-restart");
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Count("Sending WM_CLOSE.") == 2; }));
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 1);
    // The program itself came up after the old copy, without an exit event
    // (it is started without VQNExitEvent), and handed over to the launcher.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LauncherLines() == "-or\n-o\n"; }))
        << LauncherLines();
    // The new copy writes its last line after the launcher has started.
    std::string text;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        text = Protocol();
        const size_t close = text.rfind("Sending WM_CLOSE.");
        return close != std::string::npos &&
               InOrder(text.substr(close),
                       {"ExitProcess()", "WaitFor RestartGuardMutex return 128 result",
                        "VQNExitEvent not set. Trying to run Vordane -o",
                        "Successfuly ran Vordane. Exit this instance."});
    })) << text;
}

// Both terminals in one working folder on one router: their own protocol
// and settings files and connection names; the futures terminal's restart
// event restarts it alone.
TEST_F(VirezaRun, BesideTheFuturesTerminalEachKeepsItsOwnFilesAndRestart) {
    fs::copy_file(ZEZIZE_PROGRAM, dir.Path("bin/Zezize"));
    PutLauncher();
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/FutZvRepl.ini",
             "[options:mq]\ndata_connecton_string=" + exchange->ConnString("Zezize") +
                 "\nreconnect_timeout=200\n[options:repl]\n"
                 "reconnect_timeout=200\n");
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    WriteVirezaIni();
    plat::ChildProcess futures;
    plat::UniqueFd futures_event;
    Launch(futures, futures_event, true, {"ZEZIZE_TEST_ANSWER=ok"}, "Zezize");
    Launch(true);
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    const auto zezize_log = [&] {
        std::string text = fs::exists(dir.Path("log/Zezize.log"))
                               ? zvtest::ReadFile(dir.Path("log/Zezize.log"))
                               : std::string();
        for (char& ch : text)
            if (ch == '\0') ch = '\n';
        return text;
    };
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] {
            return zezize_log().find("Завершение CTradeApp::InitInstance()") != std::string::npos;
        },
        60000));
    for (const char* name :
         {"base_Zezize", "base_Vireza", "transaction_Zezize", "transaction_Vireza"})
        EXPECT_EQ(RouterLinesOf(name), 1) << name;

    SetRestartEvent("zezize-restart");
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LauncherLines() == "-fr\n"; })) << LauncherLines();
    EXPECT_EQ(WaitExit(futures), 0);
    EXPECT_NE(zezize_log().find("RestartAfterUpdateEvent signaled"), std::string::npos);
    EXPECT_EQ(Count("RestartAfterUpdateEvent signaled"), 0);
    EXPECT_EQ(Count("Начало CTradeApp::InitInstance()"), 1);
    SetExitEvent();
    EXPECT_EQ(WaitExit(), 0);
    // Each wrote only its own settings file.
    EXPECT_EQ(zvtest::ReadFile(dir.Path("ini/Vireza.ini")).find("[Zezize]"), std::string::npos);
    EXPECT_EQ(zvtest::ReadFile(dir.Path("ini/Zezize.ini")).find("[Vireza]"), std::string::npos);
    // Each protocol holds one start and one end: its own.
    for (const std::string& text : {Protocol(), zezize_log()}) {
        EXPECT_EQ(Count(text, "***** Начало работы *****"), 1);
        EXPECT_EQ(Count(text, "***** Конец работы *****"), 1);
    }
}

}  // namespace
