// The application's screen-saver command, offscreen, with the main frame
// and the windows it opens as stand-ins and the instruments store handed
// rows of the record library. The other commands and the instrument
// windows run over the stand-in exchange (app_commands_exchange_test.cpp).
#include "app_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "base/workplace_app.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "stand_in_windows.h"
#include "stand_ins.h"
#include "stores/store_fixture.h"
#include "testing/protocol_setup.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
using exttest::RowMaker;

class RecordingPoster : public IUiPoster {
  public:
    bool Exists(ui_target target) override { return existing.count(target) != 0; }
    void Post(ui_target target, uint32_t message, uintptr_t wparam, intptr_t) override {
        posts.push_back({target, message, wparam});
    }
    struct Entry {
        ui_target target;
        uint32_t message;
        uintptr_t wparam;
        bool operator==(const Entry&) const = default;
    };
    std::set<ui_target> existing;
    std::vector<Entry> posts;
};

constexpr int32_t kWindowed = 1;     // 0x10 | 0x40
constexpr int32_t kNoWindow = 2;     // 0x40 only
constexpr int32_t kMultileg = 3;     // 0x10 | 0x40 | 0x100
constexpr int32_t kOther = 4;        // 0x10 | 0x40 | 0x04
constexpr int32_t kEveningOnly = 5;  // 0x10 | 0x01

class CommandsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        const struct {
            int32_t id;
            const char* code;
            uint32_t signs;
        } instruments[] = {{kWindowed, "RIH6", 0x50},
                           {kNoWindow, "SiH6", 0x40},
                           {kMultileg, "RIH6RIM6", 0x150},
                           {kOther, "GDH6", 0x54},
                           {kEveningOnly, "BRH6", 0x11}};
        int64_t repl = 0;
        for (const auto& i : instruments) {
            ++repl;
            RowMaker<Contents> row(CreateFutSessContentsScheme);
            row.Repl(repl, repl)
                .Set(Contents::isin_id, i.id)
                .Set(Contents::sort_order, static_cast<int32_t>(repl))
                .Set(Contents::signs, static_cast<int32_t>(i.signs))
                .Set(Contents::short_isin, i.code)
                .Set(Contents::isin, std::string("FULL") + i.code);
            storetest::Feed(m_sess, row);
        }
        g_pMainFrame = new CMainFrame();
        m_settings.OptionManyInput = 0;
        m_settings.OptionBeepAnyError = 0;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
        m_workplace.InitInstance();
        CAppContext context;
        context.settings = &m_settings;
        context.instruments = m_sess.get();
        context.trade_doc = m_doc.get();
        context.poster = &m_poster;
        context.workplace = &m_workplace;
        m_commands = std::make_unique<CAppCommands>(context);
        m_commands->CreateActions(g_pMainFrame);
        g_nCurrentIsinId = 0;
        g_bSessionSwitch = false;
        g_LastOrderParams = {};
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CInputClaimDlg*>(w)) delete w;
        m_commands->DetachWindows();
        m_commands.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_doc.reset();
        ExtTest::TearDown();
    }

    void Press(int id) {
        QAction* action = m_commands->Action(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }

    zvtest::ScratchDir m_dir;
    basetest::ProtocolSetup m_protocol{m_dir};
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
    CWorkplaceApp m_workplace;
    RecordingPoster m_poster;
    std::unique_ptr<CAppCommands> m_commands;
};

TEST_F(CommandsTest, ScreenSaverStartsByAbsolutePathAndReportsAFailure) {
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    int answer = 0;
    m_commands->SetProcessStarter(
        [&](const std::string& path, const std::vector<std::string>& args) {
            started.emplace_back(path, args);
            return answer;
        });
    Press(app_cmd::kScreenSaver);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "/usr/bin/xdg-screensaver");
    EXPECT_EQ(started[0].second, std::vector<std::string>{"activate"});
    EXPECT_TRUE(m_protocol.box.shown.empty());

    answer = ENOENT;
    Press(app_cmd::kScreenSaver);
    ASSERT_EQ(m_protocol.box.shown.size(), 1u);
    EXPECT_EQ(m_protocol.box.shown[0], LoadResString(2021) + "xdg-screensaver");
}

TEST_F(CommandsTest, ScreenSaverNeverRunsAProgramFoundOnPath) {
    if (fs::exists(CAppCommands::kScreenSaverPath))
        GTEST_SKIP() << "a real screen saver is installed; it is not started from a test";
    // A stub earlier on PATH would leave its mark.
    const std::string stub = m_dir.Path("xdg-screensaver");
    std::ofstream(stub) << "#!/bin/sh\ntouch " << m_dir.Path("ran") << "\n";
    fs::permissions(stub, fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    ::setenv("PATH", (m_dir.dir().string() + ":" + saved).c_str(), 1);

    Press(app_cmd::kScreenSaver);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(m_protocol.box.shown.size(), 1u);
    EXPECT_EQ(m_protocol.box.shown[0], LoadResString(2021) + "xdg-screensaver");
    EXPECT_FALSE(fs::exists(m_dir.Path("ran")));
}

}  // namespace
