// The options terminal's application commands offscreen, over an options
// store of known rows and a main frame: the commands that reach this
// program's order-entry dialogs and nothing else, the current instrument
// and the deals view's message, the one-window rule over the window keys,
// the instrument combo of the prohibition dialog, the thread messages.
#include "opt_app_commands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/ui_post.h"
#include "controls/message_event.h"
#include "gui/my_form_view.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "stores/store_fixture.h"
#include "vireza/opt_combo_fillers.h"
#include "vireza/order_entry_registry.h"
#include "zezize_ru.h"

namespace {

using Futures = ext::CZvFutSessContentsDataStream;
using FutRow = ext::schemes::fut_sess_contents::fut_sess_contents;
namespace t = ext::schemes::opt_sess_contents;
using exttest::RowMaker;

// A window that keeps the window messages it is sent.
template <class Base>
class Recording : public Base {
  public:
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    std::function<void()> on_message;

  protected:
    bool event(QEvent* e) override {
        if (auto* m = QorControls::CMessageEvent::From(e)) {
            got.emplace_back(m->Message(), m->wParam);
            if (on_message) on_message();
            return true;
        }
        return Base::event(e);
    }
};
using RecordingDialog = Recording<QDialog>;
using RecordingWindow = Recording<QWidget>;

class RecordingPoster : public IUiPoster {
  public:
    bool exists = true;
    std::vector<std::pair<uint32_t, uintptr_t>> posts;
    bool Exists(ui_target target) override { return exists && target == ui_target::deals_view; }
    void Post(ui_target target, uint32_t message, uintptr_t wparam, intptr_t) override {
        if (target == ui_target::deals_view) posts.emplace_back(message, wparam);
    }
};

class OptAppCommandsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_nCurrentIsinId = 0;
        m_futures = storetest::MakeStore<Futures>();
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        int64_t revision = 0;
        for (const int32_t id : {11, 12, 13}) {
            RowMaker<t::opt_sess_contents> row(CreateOptSessContentsScheme);
            using O = t::opt_sess_contents;
            row.Repl(id, ++revision)
                .Set(O::isin_id, id)
                .Set(O::code_vcb, "RI")
                .Set(O::short_isin, "O" + std::to_string(id))
                .Set(O::isin, "OPT" + std::to_string(id));
            storetest::Feed(m_options, row);
        }
        COptAppContext context;
        context.settings = &m_settings;
        context.options = m_options.get();
        context.poster = &m_poster;
        context.make_window = [this](const OptSessContentsRecord& option,
                                     const std::string& key) -> QWidget* {
            if (!g_pMainFrame) return nullptr;
            auto* view = new RecordingWindow;
            g_pMainFrame->AddView(key, view, option.short_isin);
            m_made.push_back(option.isin_id);
            return view;
        };
        context.order_entry = [this](int id) { m_entry.push_back(id); };
        context.restart = [this] { ++m_restarts; };
        context.option_board = [this] { ++m_boards; };
        m_commands = std::make_unique<COptAppCommands>(context);
    }
    void TearDown() override {
        m_commands.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        g_nCurrentIsinId = 0;
        m_options.reset();
        m_futures.reset();
        SetResourceModule(nullptr);
        ExtTest::TearDown();
    }
    std::string Key(int32_t id) const {
        return "MyFormViewKey#O" + std::to_string(id) + "#" +
               std::to_string(g_pMainFrame->CurrentDeskNumber());
    }
    // Waits (events pumped) until the living windows are `ids`.
    bool WindowsAre(const std::vector<int32_t>& ids) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::vector<int32_t> living;
            for (const auto& [id, view] : m_commands->Windows()) living.push_back(id);
            if (living == ids) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }

    ext::ref_ptr<Futures> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    CTradeAppSettings m_settings;
    RecordingPoster m_poster;
    std::vector<int32_t> m_made;
    std::vector<int> m_entry;
    int m_restarts = 0;
    int m_boards = 0;
    std::unique_ptr<COptAppCommands> m_commands;
};

// Command 305 presses the enter button of every registered order-entry
// dialog once; a window that only looks like one (its caption) gets
// nothing, and a dialog closed by an earlier press is skipped.
TEST_F(OptAppCommandsTest, EnterAllReachesOnlyTheRegisteredDialogs) {
    auto* buy = new RecordingDialog;
    auto* sell = new RecordingDialog;
    auto* closed = new RecordingDialog;
    RecordingDialog look_alike;
    buy->setWindowTitle("Купля. Ввод заявки");
    sell->setWindowTitle("Продажа. Ввод заявки");
    look_alike.setWindowTitle("Купля. Ввод заявки");
    EXPECT_TRUE(COrderEntryRegistry::Register(buy));
    EXPECT_TRUE(COrderEntryRegistry::Register(sell));
    EXPECT_TRUE(COrderEntryRegistry::Register(closed));
    EXPECT_FALSE(COrderEntryRegistry::Register(buy)) << "registered once";
    EXPECT_FALSE(COrderEntryRegistry::Register(nullptr));
    EXPECT_EQ(COrderEntryRegistry::Count(), 3u);
    // The sell dialog's press closes the third dialog.
    sell->on_message = [&closed] { delete closed; };

    EXPECT_TRUE(m_commands->OnCommand(opt_cmd::kInputAll));
    const std::vector<std::pair<uint32_t, uintptr_t>> pressed = {{WM_COMMAND, 443}};
    EXPECT_EQ(buy->got, pressed);
    EXPECT_EQ(sell->got, pressed);
    EXPECT_TRUE(look_alike.got.empty());
    EXPECT_EQ(COrderEntryRegistry::Count(), 2u) << "a destroyed dialog leaves the registry";

    // The firm change's close reaches them the same way; an unregistered
    // dialog is no longer reached.
    COrderEntryRegistry::Unregister(sell);
    COrderEntryRegistry::SendToAll(1054);
    EXPECT_EQ(buy->got.back().first, 1054u);
    EXPECT_EQ(sell->got.size(), 1u);
    EXPECT_TRUE(look_alike.got.empty());
    delete buy;
    delete sell;
    EXPECT_EQ(COrderEntryRegistry::Count(), 0u);
}

// The current instrument is stored; the deals view hears of it (1029 with
// the isin_id) only with OptionSynchronizeDeal and while it exists.
TEST_F(OptAppCommandsTest, CurrentInstrumentTellsTheDealsViewWhenSynchronized) {
    m_settings.OptionSynchronizeDeal = 0;
    m_commands->SetCurrentIsin(12);
    EXPECT_EQ(g_nCurrentIsinId, 12);
    EXPECT_TRUE(m_poster.posts.empty());

    m_settings.OptionSynchronizeDeal = 1;
    m_commands->SetCurrentIsin(13);
    const std::vector<std::pair<uint32_t, uintptr_t>> told = {{1029, 13}};
    EXPECT_EQ(m_poster.posts, told);
    m_poster.exists = false;
    m_commands->SetCurrentIsin(11);
    EXPECT_EQ(g_nCurrentIsinId, 11);
    EXPECT_EQ(m_poster.posts, told);
}

// Instrument windows are made once per option; with OptionOneIsinWindow
// opening one closes the others of the desk by their keys. A code is
// found as a short code or a full one; an unknown one gives the empty
// record.
TEST_F(OptAppCommandsTest, OneWindowRuleClosesTheOtherInstrumentWindows) {
    g_pMainFrame = new CMainFrame();
    m_commands->GetOptShareWindowByIsinId(11);
    m_commands->GetOptShareWindowByCode("O12");
    m_commands->GetOptShareWindowByIsinId(11);
    EXPECT_EQ(m_made, (std::vector<int32_t>{11, 12})) << "a window is made once";
    EXPECT_NE(g_pMainFrame->FindView(Key(11)), nullptr);
    EXPECT_NE(g_pMainFrame->FindView(Key(12)), nullptr);
    EXPECT_TRUE(WindowsAre({11, 12}));

    m_settings.OptionOneIsinWindow = 1;
    m_commands->GetOptShareWindowByCode("OPT13");
    EXPECT_EQ(g_nCurrentIsinId, 13);
    EXPECT_EQ(g_pMainFrame->FindView(Key(11)), nullptr);
    EXPECT_EQ(g_pMainFrame->FindView(Key(12)), nullptr);
    EXPECT_NE(g_pMainFrame->FindView(Key(13)), nullptr);
    EXPECT_TRUE(WindowsAre({13}));

    EXPECT_EQ(m_commands->FindOptionByCode("O12")->isin_id, 12);
    EXPECT_EQ(m_commands->FindOptionByCode("OPT12")->isin_id, 12);
    const auto unknown = m_commands->FindOptionByCode("NOPE");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->isin_id, 0);
}

// The frame's instrument-window keys name options: a save keeps the
// windows of the session's options (by short or full code) and drops those
// of a code it no longer holds; the windows open and close by code.
TEST_F(OptAppCommandsTest, FrameLooksUpItsInstrumentWindowsAmongTheOptions) {
    g_pMainFrame = new CMainFrame();
    CMainFrameContext& ctx = g_pMainFrame->Context();
    m_commands->ConnectFrameInstruments(ctx);
    ASSERT_TRUE(ctx.instrument_id && ctx.instrument_code);
    EXPECT_EQ(ctx.instrument_id("O12"), 12);
    EXPECT_EQ(ctx.instrument_id("OPT13"), 13);
    EXPECT_EQ(ctx.instrument_id("RIZ6"), 0);
    EXPECT_EQ(ctx.instrument_code(11), "O11");
    EXPECT_EQ(ctx.instrument_code(99), "");

    ctx.open_instrument_window("O12");
    EXPECT_EQ(m_made, std::vector<int32_t>{12});
    EXPECT_NE(g_pMainFrame->FindView(Key(12)), nullptr);
    ctx.close_instrument_window("NOPE");
    ctx.close_instrument_window("OPT12");
    EXPECT_TRUE(WindowsAre({}));
}

class RecordingDocuments : public IFrameDocuments {
  public:
    bool market_maker = true;
    std::vector<FramePane> panes;
    bool HasDocument(FrameDocument document) override {
        return document == FrameDocument::market_maker && market_maker;
    }
    void AddView(FrameDocument, QWidget*) override {}
    void NewPane(FramePane pane) override { panes.push_back(pane); }
};

// Command 340 asks the market-maker document for its pane only for this
// terminal's market maker (user flags 2, where the futures terminal reads
// bit 0) and only while the document exists.
TEST_F(OptAppCommandsTest, MarketMakerWindowIsTheOptionsMarketMakers) {
    RecordingDocuments documents;
    CMainFrameContext ctx;
    ctx.documents = &documents;
    struct Case {
        uint32_t flags;
        bool document;
        bool opens;
    };
    for (const Case c : {Case{2, true, true}, Case{1, true, false}, Case{3, true, false},
                         Case{0, true, false}, Case{2, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.document);
        ctx.user_rights = c.flags;
        documents.market_maker = c.document;
        documents.panes.clear();
        g_pMainFrame = new CMainFrame(ctx);
        EXPECT_TRUE(m_commands->OnCommand(opt_cmd::kMarketMaker));
        EXPECT_EQ(documents.panes.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(documents.panes.front(), FramePane::market_maker);
        }
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
    }
}

// Delete and change of an order go to the current instrument's window as
// commands 418 and 421; without a main frame nothing is made or sent.
TEST_F(OptAppCommandsTest, DeleteAndChangeGoToTheCurrentInstrumentsWindow) {
    g_nCurrentIsinId = 12;
    EXPECT_TRUE(m_commands->OnCommand(opt_cmd::kDeleteClaim));
    EXPECT_TRUE(m_made.empty());

    g_pMainFrame = new CMainFrame();
    m_commands->OnCommand(opt_cmd::kDeleteClaim);
    ASSERT_EQ(m_made, std::vector<int32_t>{12});
    auto* view = dynamic_cast<RecordingWindow*>(m_commands->Windows().at(12));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(m_commands->OnCommand(opt_cmd::kUpdateClaim));
    EXPECT_EQ(m_made.size(), 1u) << "the window is found again, not made again";
    const std::vector<std::pair<uint32_t, uintptr_t>> commands = {{WM_COMMAND, 418},
                                                                  {WM_COMMAND, 421}};
    EXPECT_EQ(view->got, commands);
}

// The buy, sell and repeat commands go to the order entry; the thread
// messages restart or refresh; an id of another terminal is not one of
// these commands.
TEST_F(OptAppCommandsTest, MessageMapRoutesItsCommands) {
    for (const int id : {opt_cmd::kInputBuy, opt_cmd::kInputSell, opt_cmd::kInputLast})
        EXPECT_TRUE(m_commands->OnCommand(id));
    EXPECT_EQ(m_entry, (std::vector<int>{300, 301, 302}));
    EXPECT_TRUE(m_commands->OnThreadMessage(2849));
    EXPECT_EQ(m_restarts, 1);
    EXPECT_TRUE(m_commands->OnThreadMessage(2850));
    EXPECT_FALSE(m_commands->OnThreadMessage(2848));
    EXPECT_FALSE(m_commands->OnCommand(370));
    // Without a main frame the window commands do nothing.
    for (const int id : {opt_cmd::kDeals, opt_cmd::kOwnDeals, opt_cmd::kMoney, opt_cmd::kOptCommon,
                         opt_cmd::kOptionBoard, opt_cmd::kUpdateWindow, opt_cmd::kCascade})
        EXPECT_TRUE(m_commands->OnCommand(id)) << id;
    EXPECT_EQ(m_boards, 0);
    g_pMainFrame = new CMainFrame();
    EXPECT_TRUE(m_commands->OnCommand(opt_cmd::kOptionBoard));
    EXPECT_EQ(m_boards, 1) << "347 is the option board, not the futures frame's 347";

    // The actions carry their ids and keys.
    QWidget owner;
    m_commands->CreateActions(&owner);
    ASSERT_NE(m_commands->Action(opt_cmd::kInputLast), nullptr);
    EXPECT_EQ(m_commands->Action(opt_cmd::kInputLast)->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(m_commands->Action(opt_cmd::kDeleteClaim)->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_EQ(m_commands->Action(opt_cmd::kOwnDeals)->shortcut(), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(m_commands->Action(320), nullptr);
}

// The prohibition dialog's instrument combo: the first item always, the
// multi-leg instruments left out, a contract filter kept.
TEST_F(OptAppCommandsTest, InstrumentComboLeavesOutMultilegInstruments) {
    g_bFullIsin = false;
    int64_t revision = 0;
    const struct {
        int32_t id;
        const char* code;
        const char* contract;
        uint32_t signs;
    } rows[] = {{1, "RI-B", "RI", 0x10}, {2, "RI-A", "RI", 0x10 | 0x100}, {3, "Si-A", "Si", 0x10}};
    for (const auto& r : rows) {
        RowMaker<FutRow> row(CreateFutSessContentsScheme);
        row.Repl(r.id, ++revision)
            .Set(FutRow::isin_id, r.id)
            .Set(FutRow::sort_order, r.id)
            .Set(FutRow::signs, static_cast<int32_t>(r.signs))
            .Set(FutRow::short_isin, r.code)
            .Set(FutRow::isin, r.code)
            .Set(FutRow::code_vcb, r.contract);
        storetest::Feed(m_futures, row);
    }
    QComboBox combo;
    vireza::FillIsinCombo(&combo, m_futures.get(), -1, "All");
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), "All");
    EXPECT_EQ(combo.itemData(0).toInt(), -1);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.itemData(1).toInt(), 1);
    EXPECT_EQ(combo.itemData(2).toInt(), 3);

    vireza::FillIsinCombo(&combo, m_futures.get(), 1, "", "Si");
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0).toStdString(), LoadResString(1431)) << "the shared caption";
    EXPECT_EQ(combo.itemData(1).toInt(), 3);
    EXPECT_EQ(combo.currentIndex(), 0) << "the selected instrument is of another contract";
}

}  // namespace
