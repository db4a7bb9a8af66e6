// The terminal in English: its main frame offscreen with the pack as the
// resource module, and the program itself started with
// OptionInterfaceLanguage=1 and the pack beside it, on the router and the
// stand-in exchange.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "app_commands.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"
#include "terminal_run.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const char kEnglishTitles[] = "&Orders|&Information|&Windows|&Actions|&Help";

QString Titles(const QMenuBar* bar) {
    QStringList titles;
    for (const QAction* action : bar->actions())
        if (action->menu()) titles << action->text();
    return titles.join(QLatin1Char('|'));
}

class EnglishFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("Zezize.log");
        m_ini = dir.Path("Zezize.ini");
        m_layout = dir.Path("Zezize.ap");
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        ctx.settings = &settings;
        // A user of two firms: the firms' limits are in the menu.
        ctx.firm_count = 2;
        ctx.dealer_rows = [] { return size_t{2}; };
        ctx.user_exchange_code = "FZ00";
    }
    void TearDown() override {
        frame.reset();
        g_strProtocolFile = m_old_protocol;
        SetResourceModule(nullptr);
    }

    zvtest::ScratchDir dir;
    std::string m_ini, m_layout, m_old_protocol;
    CTradeAppSettings settings;
    CMainFrameContext ctx;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(EnglishFrame, TheMainMenuIsEnglishWithTheLimitSetupUnderActions) {
    fs::create_directory(dir.Path("bin"));
    fs::copy_file(OSTREL_PACK, dir.Path("bin/libOstrel.so"));
    CLanguageModules modules(kZezizeLangIdentity, dir.Path("bin"));
    void* module = nullptr;
    ASSERT_TRUE(modules.SelectLanguage(1, &module));
    ASSERT_EQ(modules.GetCurrentLanguage(), 1);

    frame = std::make_unique<CMainFrame>(ctx);
    ASSERT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
    // The application's command table gives the menu its actions.
    CAppContext context;
    context.settings = &settings;
    CAppCommands commands(context);
    commands.CreateActions(frame.get());
    const auto* bar = qobject_cast<const QMenuBar*>(frame->menuWidget());
    ASSERT_NE(bar, nullptr);
    const QString titles = Titles(bar);
    for (const QString& title : QString(kEnglishTitles).split(QLatin1Char('|')))
        EXPECT_TRUE(titles.contains(title)) << titles.toStdString();

    const QAction* limits = FindMenuCommand(bar, 326);
    ASSERT_NE(limits, nullptr);
    EXPECT_TRUE(limits->text().startsWith(QString::fromUtf8("Brokerage Firm\xE2\x80\x99s limit setup")))
        << limits->text().toStdString();
    // Under "&Actions" (through its "&Limits" pop-up).
    QString path;
    for (const QMenu* holder : bar->findChildren<QMenu*>())
        if (holder->actions().contains(const_cast<QAction*>(limits)))
            for (const QObject* o = holder; o; o = o->parent())
                if (const auto* menu = qobject_cast<const QMenu*>(o))
                    path = menu->title() + "/" + path;
    EXPECT_EQ(path.toStdString(), "&Actions/&Limits/");
    // A column captioned by a hedge mark shows an empty caption.
    EXPECT_EQ(LoadResString(1762), "");
}

using zezize_test::TerminalRun;

// The program started in English shows English menus; without the pack it
// says it could not load it and runs in Russian.
TEST_F(TerminalRun, StartedInEnglishItShowsEnglishMenus) {
    StartExchange();
    if (HasFatalFailure()) return;
    // The pack beside the program as a file of its own (a link is refused).
    fs::remove(dir.Path("bin/libOstrel.so"));
    fs::copy_file(OSTREL_PACK, dir.Path("bin/libOstrel.so"));
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nOptionInterfaceLanguage=1\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=1"});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000)) << Protocol();
    EXPECT_TRUE(WaitFrame({"visible", "menus \"&Orders|&Information|&Windows|&Actions|"}))
        << FrameLines();
    EXPECT_EQ(Protocol().find("Loading of language resource dll failed."), std::string::npos);
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);

    fs::remove(dir.Path("bin/libOstrel.so"));
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=1"});
    ASSERT_TRUE(WaitFrame({"visible", "menus \"&Заявки|&Информация|&Окна|&Сервис|"}, 60000))
        << FrameLines();
    EXPECT_NE(Protocol().find("Loading of language resource dll failed."), std::string::npos);
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
}

}  // namespace
