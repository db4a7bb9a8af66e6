// The options main frame's commands 343 and 342 offscreen: they open the
// options off-system dialogs as the frame's off-system windows, in place
// of the futures dialogs registered before, and a second 343 shows the same
// dialog again.
#include <gtest/gtest.h>

#include <QDialog>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "offsystem/opt_no_system.h"
#include "testing/protocol_box.h"
#include "vireza_frame.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

class OptNoSystemFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        m_ini = m_dir.Path("Vireza.ini");
        m_layout = m_dir.Path("Vireza.ap");
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = m_dir.Path("Vireza.log");
        SetProtocolBoxUi(&m_box);
        ClearFrameWindows();
        m_ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                       "Vireza.help/index.html"};
        m_ctx.settings = &m_settings;
        m_ctx.firm_count = 1;
        m_ctx.firm_code = "FZ00";
        m_ctx.login_code = "FZ00001";
        m_ctx.user_exchange_code = "FZ00";
        m_ctx.firm_has_off_system_rights = [](bool) { return true; };
    }
    void TearDown() override {
        m_variant.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        ClearFrameWindows();
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        SetResourceModule(nullptr);
    }

    zvtest::ScratchDir m_dir;
    std::string m_ini, m_layout, m_old_protocol;
    basetest::FakeBox m_box;
    CTradeAppSettings m_settings;
    CMainFrameContext m_ctx;
    std::unique_ptr<CVirezaFrame> m_variant;
};

TEST_F(OptNoSystemFrameTest, CommandsOpenTheOptionsDialogs) {
    g_pMainFrame = new CMainFrame(m_ctx);
    ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
    m_variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, COptAppContext{});
    // The futures dialogs, registered after the options frame is made.
    int futures = 0;
    RegisterFrameWindow(frame_cmd::kNoSystemOrders, [&](QWidget*) -> QDialog* {
        ++futures;
        return nullptr;
    });
    EXPECT_TRUE(g_pMainFrame->OnFrameCommand(343));
    auto* orders = dynamic_cast<vireza::COptNoSystemOrder*>(
        g_pMainFrame->TradingWindow(frame_cmd::kNoSystemOrders));
    ASSERT_NE(orders, nullptr);
    EXPECT_TRUE(orders->isVisible());
    EXPECT_EQ(futures, 0);
    orders->hide();
    EXPECT_TRUE(g_pMainFrame->OnFrameCommand(343));
    EXPECT_EQ(g_pMainFrame->TradingWindow(frame_cmd::kNoSystemOrders), orders);
    EXPECT_TRUE(orders->isVisible());
    // The deals dialog: none for a user without client codes, and no crash.
    EXPECT_TRUE(g_pMainFrame->OnFrameCommand(342));
    EXPECT_EQ(dynamic_cast<CNoSystemDeal*>(g_pMainFrame->TradingWindow(frame_cmd::kNoSystemDeals)),
              nullptr);
}

}  // namespace
