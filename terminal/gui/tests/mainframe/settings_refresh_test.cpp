// The main frame as the settings' frame, offscreen: what the settings'
// setters reach through it (the documents by the context's hooks, the
// instruments windows by their keys, rebuilt after the book stream is
// renewed), and the deal views' instrument combos filled again with the
// full codes, keeping the choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "deal_views_fixture.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

// An instruments window that writes down what it is asked.
class RecordingWindow final : public QWidget, public IInstrumentWindow {
  public:
    RecordingWindow(std::string key, std::vector<std::string>& calls)
        : m_key(std::move(key)), m_calls(calls) {}
    std::string GetViewKey() const override { return m_key; }
    void ReCreate() override { m_calls.push_back("ReCreate " + m_key); }

  private:
    std::string m_key;
    std::vector<std::string>& m_calls;
};

// The frame's files in a scratch folder (its layout file is written when
// it goes).
CMainFrameContext ScratchContext(zvtest::ScratchDir& dir, std::string& ini, std::string& layout,
                                 CTradeAppSettings& settings) {
    ini = dir.Path("Zezize.ini");
    layout = dir.Path("Zezize.ap");
    CMainFrameContext ctx;
    ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", ini.c_str(), layout.c_str(), "Zezize.chm"};
    ctx.settings = &settings;
    return ctx;
}

class FrameSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("Zezize.log");
        g_bFullIsin = false;
        ctx = ScratchContext(dir, m_ini, m_layout, settings);
        ctx.refresh_all_windows = [this] { calls.push_back("RefreshAllWindows"); };
        ctx.update_traded_contracts = [this] { calls.push_back("UpdateTradedContracts"); };
        ctx.reinit_aggr_stream = [this] {
            calls.push_back("ReInitAggrStream");
            return true;
        };
        ctx.document_tool_tips = [this](bool on) {
            calls.push_back(std::string("DocumentToolTips ") + (on ? "1" : "0"));
        };
    }
    void TearDown() override {
        frame.reset();
        g_bFullIsin = false;
        g_strProtocolFile = m_old_protocol;
    }
    CMainFrame& Make() {
        frame = std::make_unique<CMainFrame>(ctx);
        EXPECT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        return *frame;
    }
    // What `step` made the frame do.
    std::vector<std::string> Calls(const std::function<void()>& step) {
        calls.clear();
        step();
        return calls;
    }
    RecordingWindow* AddWindow(const std::string& key) {
        auto* window = new RecordingWindow(key, calls);
        frame->AddView(key, window, key);
        return window;
    }

    zvtest::ScratchDir dir;
    std::string m_ini, m_layout, m_old_protocol;
    CTradeAppSettings settings;
    CMainFrameContext ctx;
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::string> calls;
};

using List = std::vector<std::string>;

TEST_F(FrameSettingsTest, SettersReachTheDocumentsThroughTheFrameOnlyWhenTheyChange) {
    CMainFrame& f = Make();
    CTerminalSettings& t = f.TerminalSettings();
    // No deal or money view is open: only the documents are asked.
    EXPECT_EQ(Calls([&] { t.OnFullIsin(); }), List{"RefreshAllWindows"});
    EXPECT_TRUE(g_bFullIsin.load());
    EXPECT_EQ(settings.OptionFullIsin, 1);
    EXPECT_EQ(Calls([&] { t.OnNeedAlignColumns(); }), List{"UpdateTradedContracts"});
    // Switching the alignment off leaves the views as they are.
    EXPECT_EQ(Calls([&] { t.OnNeedAlignColumns(); }), List{});
    EXPECT_EQ(Calls([&] { t.OnMoneyCopeck(); }), List{});
    EXPECT_EQ(Calls([&] { t.SetToolTips(0); }), List{"DocumentToolTips 0"});
    EXPECT_EQ(Calls([&] { t.SetToolTips(0); }), List{});
    EXPECT_EQ(Calls([&] { t.SetToolTips(1); }), List{"DocumentToolTips 1"});
}

TEST_F(FrameSettingsTest, TheOpenInstrumentsWindowsAreRebuiltAfterTheBookStreamIsRenewed) {
    CMainFrame& f = Make();
    AddWindow("MyFormViewKey#BBB#1");
    AddWindow("MyFormViewKey#AAA#1");
    // Neither a window of another key nor a view that is no instruments
    // window is rebuilt.
    AddWindow("DealFormViewKey");
    f.AddView("MyFormViewKey#CCC#1", new QWidget, "CCC");
    CTerminalSettings& t = f.TerminalSettings();

    EXPECT_EQ(
        Calls([&] { t.ReCreateAllActiveAuction(true, true); }),
        (List{"ReInitAggrStream", "ReCreate MyFormViewKey#AAA#1", "ReCreate MyFormViewKey#BBB#1"}));
    EXPECT_EQ(Calls([&] { t.ReCreateAllActiveAuction(true, false); }),
              (List{"ReCreate MyFormViewKey#AAA#1", "ReCreate MyFormViewKey#BBB#1"}));
    EXPECT_EQ(Calls([&] { t.ReCreateAllActiveAuction(false, true); }), List{});

    // A closed window is gone from the list at once.
    f.CloseView("MyFormViewKey#AAA#1");
    const std::vector<IInstrumentWindow*> windows = f.InstrumentWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->GetViewKey(), "MyFormViewKey#BBB#1");
    // A key no pane holds hides nothing and does not fail.
    f.HideInactiveViews("MyFormViewKey#BBB#1");
}

TEST_F(FrameSettingsTest, WithoutTheDocumentsNothingIsRenewedAndNothingFails) {
    ctx.refresh_all_windows = nullptr;
    ctx.update_traded_contracts = nullptr;
    ctx.reinit_aggr_stream = nullptr;
    ctx.document_tool_tips = nullptr;
    CMainFrame& f = Make();
    EXPECT_FALSE(f.ReInitAggrStream());
    EXPECT_TRUE(f.InstrumentWindows().empty());
    f.RefillInstrumentLists();
    f.RefreshAllWindow();
    f.UpdateTradedContractsViews();
    f.RefreshMoneyView();
    f.RefreshInstrumentWindows();
    f.SetDocumentToolTips(false);
    EXPECT_TRUE(calls.empty());
}

}  // namespace

namespace dealviewstest {
namespace {

class FrameRefillTest : public DealViewsTest {
  protected:
    void TearDown() override {
        g_pDealFormView.clear();
        g_pPosView.clear();
        m_frame.reset();
        g_bFullIsin = false;
        DealViewsTest::TearDown();
    }
    zvtest::ScratchDir m_dir;
    std::string m_ini, m_layout;
    CTradeAppSettings m_frame_settings;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(FrameRefillTest, FullCodesReachTheOpenDealViewsCombosKeepingTheirChoice) {
    m_frame =
        std::make_unique<CMainFrame>(ScratchContext(m_dir, m_ini, m_layout, m_frame_settings));
    CDealFormView& deals = Open<CDealFormView>();
    g_pDealFormView = &deals;
    QComboBox* combo = deals.IsinCombo();
    ASSERT_NE(combo->findText("USDRUB"), -1);
    combo->setCurrentIndex(combo->findText("USDRUB"));
    deals.OnAuctionChange();
    ASSERT_EQ(deals.CurrentIsin(), 102);

    g_bFullIsin = true;
    m_frame->RefillInstrumentLists();
    EXPECT_NE(combo->findText("SiZ6-full"), -1);
    EXPECT_EQ(combo->findText("SiZ6"), -1);
    EXPECT_EQ(combo->currentText().toStdString(), "USDRUB-full");
    EXPECT_EQ(deals.CurrentIsin(), 102);
}

}  // namespace
}  // namespace dealviewstest
