// The order entry dialog's test fixtures: stores handed rows of a few
// instruments, firms and clients without a connection, the main frame and
// the order entry's context (InputClaimDlgTest); and the sending with the
// protocol's boxes answered from a queue and the transaction replaced by a
// recorder (OrderSendTest).
#pragma once

#include "entry/input_claim_dlg.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <memory>
#include <string>
#include <vector>
#include "base/app_globals.h"
#include "base/order_entry.h"
#include "base/protocol.h"
#include "ext/errors.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "controls/qor_sell_buy_button.h"
#include "controls/qor_spin_button_ctrl.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "stores/store_fixture.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"
#include "zezize_ru.h"

namespace entrytest {


using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
namespace fi = ext::schemes::fut_info;
using exttest::RowMaker;
using QorControls::CQorComboBox;
using QorControls::CQorComboBoxDataBind;
using QorControls::CQorEdit;

struct Instrument {
    // Unique in the table and fed as isin_id; a test picks its instrument by putting this number
    // in g_nCurrentIsinId before the dialog opens.
    int32_t id;
    const char* code;
    const char* contract;
    uint32_t signs;
    double last_quote;
};
// Si-3 plain, RTS a contract the dealer is not registered for, a spread
// (multi-leg), one off-system only, one without the book's bit.
const Instrument kInstruments[] = {
    {11, "Si-3", "Si", 0x10 | 0x20 | 0x40, 100.03},
    {12, "RTS-3", "RTS", 0x10 | 0x40, 1500},
    {13, "SiSP", "Si", 0x100 | 0x10 | 0x40, 0.5},
    {14, "SiOFF", "Si", 0x20 | 0x40, 90},
    {15, "SiNO", "Si", 0x40, 80},
};

// An opener that answers the replacement as told.
class TestOpener : public QWidget, public IOrderEntryOpener {
  public:
    Kind OpenerKind() const override { return Kind::kOrdersView; }
    // Records what it was asked and always reports 7 deleted, also when answer is false, so only
    // the return value tells a refusal from a deletion.
    bool DeleteOrderForReplacement(int64_t id, bool, const std::string& question,
                                   int32_t& deleted_amount) override {
        asked_id = id;
        this->question = question;
        deleted_amount = 7;
        return answer;
    }
    bool answer = true;
    int64_t asked_id = 0;
    std::string question;
};

// Gives the dialog what it reads from globals: stores, firm code, selections, main frame and order
// entry context. SetUp and TearDown must stay paired, because the globals outlive the test object
// and several of them point into it.
class InputClaimDlgTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_saved = PendingOrder::Take();
        SetResourceModule(&ZezizeRussianTable);
        // Read before the next line replaces it. Taken afterwards, it would be the test's own
        // table, and TearDown would put that back in place of the former one.
        m_old_builtin = GetBuiltinResourceModule();
        SetBuiltinResourceModule(&ZezizeRussianTable);
        g_bSessionSwitch = false;
        g_bFullIsin = false;
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        int64_t repl = 0;
        for (const Instrument& i : kInstruments) {
            // Counts from 1 and serves as row number and as sort_order, so the session's order is
            // the table's: Si-3 gets 1 and SiNO gets 5.
            ++repl;
            RowMaker<Contents> row(CreateFutSessContentsScheme);
            row.Repl(repl, repl)
                .Set(Contents::isin_id, i.id)
                .Set(Contents::sort_order, static_cast<int32_t>(repl))
                .Set(Contents::signs, static_cast<int32_t>(i.signs))
                .Set(Contents::short_isin, i.code)
                .Set(Contents::isin, i.code)
                .Set(Contents::code_vcb, i.contract)
                .Set(Contents::roundto, 2)
                .Set(Contents::min_step, 0.05)
                .Set(Contents::is_limited, int8_t{1})
                .Set(Contents::limit_up, 5.0)
                .Set(Contents::limit_down, 5.0)
                .Set(Contents::last_cl_quote, i.last_quote);
            storetest::Feed(m_sess, row);
        }
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        RowMaker<fi::fut_vcb> vcb(CreateFutInfoScheme);
        // Si is the one contract with a row here, so RTS-3 names a contract that this store does
        // not hold.
        vcb.Repl(1, 1).Set(fi::fut_vcb::code_vcb, "Si");
        storetest::Feed(m_info, vcb);
        int64_t id = 0;
        for (const char* code : {"FZ00001", "FZ00002", "FZ00003"}) {
            RowMaker<fi::investr> row(CreateFutInfoScheme);
            // The count runs on into the firms below: investors get 1 to 3 and firms 4 to 6. The
            // name ends in the code's seventh character, so FZ00002 becomes n2, which the sending
            // tests use in their default investor "002 n2".
            ++id;
            row.Repl(id, id).Set(fi::investr::client_code, code)
                .Set(fi::investr::name, std::string("n") + code[6]);
            storetest::Feed(m_info, row);
        }
        const std::pair<const char*, const char*> firms[] = {
            {"FZ01", "VQN22"}, {"FZ02", ""}, {"FZ03", "V1"}};
        for (const auto& [code, vqn] : firms) {
            RowMaker<fi::diler> row(CreateFutInfoScheme);
            ++id;
            row.Repl(id, id).Set(fi::diler::client_code, code).Set(fi::diler::vqn_code, vqn)
                .Set(fi::diler::name, std::string("firm ") + code);
            storetest::Feed(m_info, row);
        }
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_selections = std::make_unique<CAppSelections>(m_info);
        // Must agree with the number of diler rows fed above.
        g_nFirmCount = 3;
        g_szOwnClientCode = "FZ00000";
        g_nCurrentIsinId = 11;
        g_pMainFrame = new CMainFrame();
        g_pMainFrame->setGeometry(100, 100, 900, 700);
        g_pMainFrame->show();
        SetMainFrameWindow(g_pMainFrame);
        m_settings.OptionBeepAnyError = 0;
        // The context holds raw pointers to the settings and stores and lambdas that capture this,
        // so TearDown has to replace it before those members go away.
        OrderEntryContext context;
        context.settings = &m_settings;
        context.instruments = m_sess.get();
        context.fut_info = m_info.get();
        // Reads m_today at each call, so a test may change the date after SetUp and the next
        // question gets the new one.
        context.today = [this] { return m_today; };
        context.show_error = [this](QWidget*, const std::string& text) { m_errors.push_back(text); };
        SetOrderEntryContext(context);
    }
    void TearDown() override {
        // The dialogs are collected first and deleted afterwards. Should deleting one take another
        // with it, its QPointer turns null and the later delete does nothing, where a plain
        // pointer would be deleted twice.
        std::vector<QPointer<CInputClaimDlg>> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w)) dialogs.emplace_back(d);
        for (const auto& d : dialogs) delete d.data();
        SetOrderEntryContext({});
        // The frame is unregistered before it is deleted, and g_pMainFrame is cleared right after,
        // so neither is left pointing at a dead window.
        SetMainFrameWindow(nullptr);
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_selections.reset();
        g_szFirmCode.Set(m_old_firm);
        g_nFirmCount = 0;
        g_nCurrentIsinId = 0;
        // Gives back the pending order that SetUp took, so what this test's dialogs left there
        // does not carry over to the next test.
        m_saved.Publish();
        SetBuiltinResourceModule(m_old_builtin);
        SetResourceModule(nullptr);
        m_sess.reset();
        m_info.reset();
        ExtTest::TearDown();
    }

    // The parameters are in a different order from the constructor's: multileg is second here and
    // fifth there. Bool and int32_t convert silently, so a mix-up would still compile. TearDown
    // deletes the dialogs a test leaves open.
    CInputClaimDlg* Open(int32_t direction, bool multileg = false, QWidget* opener = nullptr,
                         int32_t negotiated = 0, int32_t is_new = 1, int64_t id = -1) {
        auto* d = new CInputClaimDlg(direction, is_new, opener, negotiated, multileg, id);
        d->show();
        return d;
    }
    template <class W>
    static W* Child(CInputClaimDlg* d, int id) {
        // Gives null when the control is of another class, which lets a caller probe for a combo
        // box first and fall back to an edit.
        return qobject_cast<W*>(d->Item(id));
    }
    // Delivers the press straight to the widget and returns once it is handled, whatever has the
    // focus. No release follows.
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w, &press);
    }
    static void Click(QWidget* w) {
        const QPointF at(4, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The release names the left button as its cause but carries no held buttons, as Qt
        // reports it once the button is up.
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            // processEvents leaves out deletions requested by deleteLater, so they are delivered
            // explicitly. The rounds repeat because handling one event may post another.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    PendingOrder m_saved;
    const ZvLangResourceTable* m_old_builtin = nullptr;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CAppSelections> m_selections;
    std::string m_old_firm;
    CTradeAppSettings m_settings;
    OrderDate m_today{2027, 6, 15};
    std::vector<std::string> m_errors;
};

// Sending: the protocol's boxes answered from a queue and recorded, the
// transaction replaced by a recorder that answers as told.
class OrderSendTest : public InputClaimDlgTest, public IProtocolBoxUi {
  protected:
    struct Box {
        std::string text;
        uint32_t type;
    };
    // The base goes first because this step extends its context: the copy keeps the stores, date
    // and error recorder and gains only add_order.
    void SetUp() override {
        InputClaimDlgTest::SetUp();
        SetProtocolBoxUi(this);
        g_LastOrderParams = {};
        CInvestorDlg::SetDefaults("002 n2", "");
        // Reads back the default set on the line above, so the two must stay in this order.
        g_strOrderClientCode = CInvestorDlg::GetDefaultInvestorCode();
        OrderEntryContext context = GetOrderEntryContext();
        context.add_order = [this](const LastOrderParams& o) {
            // The order is recorded before during_wait runs, so the hook already sees it in sent.
            // It runs before the reply is chosen, so it may still queue one.
            sent.push_back(o);
            if (during_wait) during_wait();
            AddOrderResult r = replies.empty() ? AddOrderResult{false, 0, 0, 1, ""} : replies.front();
            // Replies are used up in order: with two queued, a third send gets the fixed failure
            // reply built above.
            if (!replies.empty()) replies.erase(replies.begin());
            return r;
        };
        SetOrderEntryContext(context);
    }
    void TearDown() override {
        // Unregistered before the base deletes the dialogs, since the registered pointer is this
        // test object itself.
        SetProtocolBoxUi(nullptr);
        g_LastOrderParams = {};
        InputClaimDlgTest::TearDown();
    }
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t type) override {
        boxes.push_back({text, type});
        // With no answer queued, an OK box returns IDOK and the others IDCANCEL. MB_YESNO |
        // MB_ICONQUESTION masks to MB_YESNO, so it gets IDCANCEL, which stops a test that forgot
        // an answer from agreeing by accident.
        if (answers.empty()) return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    // A dialog on Si-3 with the price and quantity typed.
    CInputClaimDlg* Typed(const char* price, const char* amount = "1", int32_t direction = 1) {
        CInputClaimDlg* d = Open(direction);
        Child<CQorEdit>(d, CInputClaimDlg::kPrice)->setText(price);
        Child<CQorEdit>(d, CInputClaimDlg::kAmount)->setText(amount);
        return d;
    }
    static void Press(CInputClaimDlg* d) {
        // click() does nothing on a disabled button, so an empty sent may also mean that Enter was
        // disabled; EnterEnabled tells the two apart. The pumping lets a dialog closed by the
        // press be destroyed before the test looks at it.
        Child<QPushButton>(d, CInputClaimDlg::kEnterButton)->click();
        Pump();
    }
    // The dialog's focus is in the control (or its edit).
    static bool HasFocus(CInputClaimDlg* d, int id) {
        // The dialog's own focus child is asked for, which holds even when the window is not the
        // active one. The ancestor check covers an editable combo, whose inner edit takes the
        // focus.
        QWidget* f = d->focusWidget();
        return f && (f == d->Item(id) || d->Item(id)->isAncestorOf(f));
    }
    static bool EnterEnabled(CInputClaimDlg* d) { return d->Item(CInputClaimDlg::kEnterButton)->isEnabled(); }

    std::vector<LastOrderParams> sent;
    std::vector<AddOrderResult> replies;
    std::vector<int> answers;
    std::vector<Box> boxes;
    std::function<void()> during_wait;
};

}  // namespace entrytest
