// The options order entry dialog offscreen, over an options store handed
// rows without a connection, with the protocol's boxes answered from a queue
// and the transaction replaced by a recording sender.
#include "entry/opt_input_claim_dlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/core/color.h"
#include "controls/core/qor_properties.h"
#include "controls/fonts.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_spin_button_ctrl.h"
#include "ext/errors.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"
#include "stores/store_fixture.h"
#include "tradeapp/investor_dlg.h"
#include "vireza/order_entry_registry.h"
#include "vireza_frame.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

using vireza::CInputClaimDlg;
using vireza::OptOrderParams;
namespace t = ext::schemes::opt_sess_contents;
using exttest::RowMaker;

// Answers the shown boxes from a queue (IDOK when empty) and keeps their
// texts; runs `during` while a box is up when set.
class QueueBox : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    // The text is stored before an answer is picked, so boxes answered by default are recorded
    // too. Queued answers are used front first: with {IDCANCEL} the first box is cancelled and a
    // second one gets IDOK.
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        if (answers.empty()) return IDOK;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<int> answers;
    std::vector<std::string> shown;
};

// An opener that answers the deletion of the order being changed as told.
class TestParent : public QWidget, public vireza::IOptOrderParent {
  public:
    Kind ParentKind() const override { return Kind::own_orders; }
    // Keeps the order number and the question for the test to compare. The quantity is set to 7
    // even when the answer is false; a dialog whose deletion was accepted is expected to show this
    // 7 in its quantity field.
    bool DeleteOrderForChange(int64_t order_id, const std::string& text, bool,
                              int32_t& quantity) override {
        asked_id = order_id;
        question = text;
        quantity = 7;
        return answer;
    }
    void SelectBestQuote(int32_t) override {}
    // Refuses by default; a test sets it to true before it opens the dialog that may go on.
    bool answer = false;
    int64_t asked_id = 0;
    std::string question;
};

// One scripted outcome of a send. Code 0 is an accepted order and other codes are refusals with an
// optional text. A throw_code of 0 or more makes the sender throw instead, so {0, "", 3} throws
// with code 3 and its code 0 is not reported.
struct Reply {
    int32_t code = 0;
    std::string text;
    int throw_code = -1;
};

// Each test starts with fresh stores, one firm, cleared order memory and a sender that records
// into m_sent. The dialogs find these through globals, which is why TearDown has to put the
// globals back.
class OptInputClaimDlgTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        // The protocol file set next lies in this directory, so the directory is made first.
        std::filesystem::create_directory(m_dir.Path("log"));
        SetProtocolFile(m_dir.Path("log/Vireza.log"));
        SetProtocolBoxUi(&m_box);
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        // The options store is built over the futures store, so the futures store is made before
        // it and released after it in TearDown.
        m_store = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_store->Create();
        // A call and a put of IDX with exchange limits 480 to 600, and a
        // call with two decimals and no limits.
        Put(201, "IDX540BL6", "IDX-12.26M191226CA540", 0, 1, 540, 0, 1);
        // Same strike and limits as 201 but the other type, which lets a test change series and
        // see the put and call marks swap.
        Put(202, "IDX540BX6", "IDX-12.26M191226PA540", 1, 1, 540, 0, 1);
        Put(203, "IDX10BL6", "IDX-12.26M191226CA10", 0, 0, 10, 2, 0.05);
        // The dealer's contract.
        RowMaker<t::opt_vcb> contract(CreateOptSessContentsScheme);
        // The revision counter is shared with Put, so each row fed in a test carries a higher
        // revision than the rows before it.
        contract.Repl(1, ++m_revision)
            .Set(t::opt_vcb::code_vcb, "IDX")
            .Set(t::opt_vcb::name, "Index options");
        storetest::Feed(m_store, contract);
        // With a firm count of 0 the dialog closes during its initialisation, so tests that need
        // an open window depend on this 1.
        g_nFirmCount = 1;
        g_szOwnClientCode = "FZ00000";
        // The order memory and the last order are globals that outlive a test. Without the reset,
        // the counters and the repeat command would see what an earlier test left.
        vireza::OrderMemory() = {};
        // OpenWith names no series; the dialog takes it from here, so orders sent from it are for
        // 201 unless a test changes this value.
        vireza::OrderMemory().current_isin_id = 201;
        vireza::LastOrder() = {};
        m_settings.OptionBeepAnyError = 0;
        vireza::OptEntryContext context;
        // The context holds a pointer to m_settings, so a test can change a setting after SetUp
        // and the next dialog works with the new value.
        context.settings = &m_settings;
        context.options = m_store.get();
        // Stands in for the transaction. The order is recorded first, then the hook runs, then one
        // queued reply is used up. With an empty queue the order is accepted as number 900. The
        // lambda holds the fixture's pointer, so the context must be cleared before the fixture
        // goes.
        context.add_order = [this](const OptOrderParams& p, int32_t& code, int64_t& id,
                                   std::string& text) {
            m_sent.push_back(p);
            // Runs while the dialog is still inside its send, before a result exists, which is the
            // moment needed to test input that arrives during sending.
            if (m_during_send) m_during_send();
            // The reply is copied, since the next line removes it from the queue and a reference
            // to it would dangle.
            const Reply r = m_replies.empty() ? Reply{} : m_replies.front();
            if (!m_replies.empty()) m_replies.pop_front();
            // The reply has already left the queue here, so a throwing reply also serves exactly
            // one send.
            if (r.throw_code >= 0) throw ext::ZvTransactionError(r.throw_code, "failed");
            code = r.code;
            id = r.code == 0 ? 900 : 0;
            text = r.text;
        };
        vireza::SetOptEntryContext(context);
    }
    void TearDown() override {
        // Guarded pointers, because deleting one dialog may take another with it; the entry is
        // then null and deleting it does nothing.
        std::vector<QPointer<CInputClaimDlg>> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w)) dialogs.emplace_back(d);
        // The dialogs go first, while the context, the box and the stores they were opened with
        // still exist.
        for (const auto& d : dialogs) delete d.data();
        // Drops the sender that captured this fixture, so no later call can reach a destroyed
        // object.
        vireza::SetOptEntryContext({});
        SetProtocolBoxUi(nullptr);
        // Moves the protocol away from the scratch directory, whose object is destroyed with the
        // fixture after this method.
        SetProtocolFile("./log/Zezize.log");
        SetResourceModule(nullptr);
        g_nFirmCount = 0;
        m_store.reset();
        m_futures.reset();
        ExtTest::TearDown();
    }
    // Feeds one option series. The limits are distances from old_kotir, not prices: 540 with 60 up
    // and 60 down gives 480 to 600. They are set on unlimited rows too, where limited = 0 is what
    // switches them off.
    void Put(int32_t id, const char* short_code, const char* code, int8_t put, int8_t limited,
             double old_kotir, int32_t roundto, double min_step, const char* contract = "IDX") {
        using O = t::opt_sess_contents;
        RowMaker<O> row(CreateOptSessContentsScheme);
        row.Repl(id, ++m_revision)
            .Set(O::isin_id, id)
            .Set(O::short_isin, short_code)
            .Set(O::isin, code)
            .Set(O::code_vcb, contract)
            .Set(O::put, put)
            .Set(O::is_limited, limited)
            .Set(O::limit_up, 60.0)
            .Set(O::limit_down, 60.0)
            .Set(O::old_kotir, old_kotir)
            .Set(O::roundto, roundto)
            .Set(O::min_step, min_step)
            .Set(O::signs, int32_t{0x10 | 0x40})
            .Set(O::sort_order, id);
        storetest::Feed(m_store, row);
    }
    // Gives null when the control is missing or has another class. Most callers use the result at
    // once, so a wrong id or type ends in a crash rather than a failed check.
    template <class W = QWidget>
    static W* Child(CInputClaimDlg* d, int id) {
        return qobject_cast<W*>(d->Item(id));
    }
    static QLineEdit* Edit(CInputClaimDlg* d, int id) { return Child<QLineEdit>(d, id); }
    // sendEvent delivers the press before it returns, so a test can check the field on the next
    // line. No release is sent. The text has to be given for keys that should type something.
    static void Key(QWidget* w, int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
    }
    // Sends a press and a release at the same point, as a button reacts to the pair. The point is
    // 4 pixels from the left edge at half the height.
    static void Click(QWidget* w) {
        const QPointF at(4, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    // Emits the control's signal directly instead of clicking an arrow. The step is a local object
    // passed by address, so the handlers have to run within the emit.
    static void Spin(CInputClaimDlg* d, int id, int delta) {
        QorControls::SpinDelta step{16383, delta, false};
        emit Child<QorControls::CQorSpinButtonCtrl>(d, id)->DeltaPos(&step);
    }
    // Waits (at most 10 s) until the dialog's deferred deletion ran.
    static bool Gone(const QPointer<CInputClaimDlg>& d) {
        // The loop ends as soon as the guarded pointer turns null. For a window that stays open
        // all 1000 rounds run, but a round with no pending events returns early, so this normally
        // takes far less than the 10 seconds.
        for (int i = 0; i < 1000 && d; ++i) {
            // Deferred deletions are asked for by type, because processEvents alone does not carry
            // out one posted at the test's own loop level.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return d.isNull();
    }
    // A buy dialog on the series, with a premium and a quantity typed.
    CInputClaimDlg* OpenWith(const QString& premium, const QString& quantity) {
        auto* d = new CInputClaimDlg(1, 1, nullptr, 0, -1);
        Edit(d, CInputClaimDlg::kPremium)->setText(premium);
        Edit(d, CInputClaimDlg::kQuantity)->setText(quantity);
        return d;
    }

    // Declared first and so destroyed last, after the other members.
    zvtest::ScratchDir m_dir;
    QueueBox m_box;
    vireza::OptEntrySettings m_settings;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_store;
    int64_t m_revision = 0;
    std::vector<OptOrderParams> m_sent;
    // Replies for the coming sends, front first; an empty queue accepts the order.
    std::deque<Reply> m_replies;
    std::function<void()> m_during_send;
};

TEST_F(OptInputClaimDlgTest, EnterInAFieldIsRefusedAndTheButtonSends) {
    QPointer<CInputClaimDlg> d = OpenWith("520", "2");
    ASSERT_FALSE(d->Closing());
    EXPECT_EQ(d->windowTitle(), "Купля. Ввод заявки");
    // OptionDefPushButtonEnter has not been set by the test yet, so Enter in the field must not
    // count as a press of the send button.
    Key(Edit(d, CInputClaimDlg::kPremium), Qt::Key_Return);
    EXPECT_EQ(d->SendCount(), 0);
    EXPECT_TRUE(m_sent.empty());
    Child<QPushButton>(d, CInputClaimDlg::kSend)->click();
    ASSERT_EQ(m_sent.size(), 1u);
    const OptOrderParams& p = m_sent[0];
    // The order carries the full code of the series, not the short one shown as IDX540BL6 in its
    // row.
    EXPECT_EQ(p.isin, "IDX-12.26M191226CA540");
    EXPECT_EQ(p.premium, "520");
    EXPECT_EQ(p.quantity, 2);
    EXPECT_EQ(p.side, 1);
    EXPECT_EQ(p.order_type, 1);
    EXPECT_EQ(p.check_limits, 1);
    EXPECT_EQ(p.no_client_limit, 0);
    EXPECT_TRUE(m_box.shown.empty()) << "the confirmation settings are off";
    EXPECT_TRUE(Gone(d)) << "an accepted order closes the window";
    // An accepted order becomes the last order, which the repeat command later reads.
    EXPECT_EQ(vireza::LastOrder().quantity, 2);
    EXPECT_EQ(vireza::LastOrder().isin_id, 201);
    // The counter of open buy windows falls back to 0 when the window goes; a stuck count would
    // block the next one where a single window per side is allowed.
    EXPECT_EQ(vireza::OrderMemory().open_buy, 0);

    // With Enter pressing the default button, Enter in the field sends.
    m_settings.OptionDefPushButtonEnter = 1;
    QPointer<CInputClaimDlg> e = OpenWith("530", "1");
    Key(Edit(e, CInputClaimDlg::kPremium), Qt::Key_Return);
    EXPECT_EQ(m_sent.size(), 2u);
    EXPECT_TRUE(Gone(e));
}

TEST_F(OptInputClaimDlgTest, LimitReplyThenOkResendsWithoutTheLimitCheck) {
    // The first send gets code 32, which makes the dialog ask. No box answer is queued, so the
    // question gets IDOK and the second send takes code 0.
    m_replies = {{32, ""}, {0, ""}};
    QPointer<CInputClaimDlg> d = OpenWith("590", "3");
    Child<QPushButton>(d, CInputClaimDlg::kSend)->click();
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0].check_limits, 1);
    // Only the limit check differs in the second order; the premium and the quantity must be the
    // same as in the first.
    EXPECT_EQ(m_sent[1].check_limits, 0);
    EXPECT_EQ(m_sent[1].premium, m_sent[0].premium);
    EXPECT_EQ(m_sent[1].quantity, 3);
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], "Выход за лимиты.\n\nВвести заявку без учета лимитов?");
    EXPECT_TRUE(Gone(d));
}

TEST_F(OptInputClaimDlgTest, RefusalsKeepTheWindowAndItsInputs) {
    // The four rows cover a code with its own message, a code with a text from the reply, which is
    // shown unchanged with its markup, and two thrown errors, one of them a timeout.
    const struct {
        Reply reply;
        std::string shown;
    } rows[] = {
        {{21, ""},
         "Заявка НЕ добавлена \n\nЗапрет продажи со счета клиентов по всем контрактам \n"},
        {{5, "<b>нет</b>"}, "Заявка НЕ добавлена \n\n<b>нет</b>\n\n"},
        {{0, "", 3}, "Истек тайм-аут ожидания ответа"},
        {{0, "", 100}, "Заявка НЕ добавлена. Системная ошибка."},
    };
    // One dialog serves all the rows, so each row also proves that the window could send again
    // after the refusal before it.
    QPointer<CInputClaimDlg> d = OpenWith("520", "4");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shown);
        m_box.shown.clear();
        m_replies = {r.reply};
        Child<QPushButton>(d, CInputClaimDlg::kSend)->click();
        ASSERT_EQ(m_box.shown.size(), 1u);
        EXPECT_EQ(m_box.shown[0], r.shown);
        // Gone runs the event loop, so a deletion the refusal had wrongly posted would be carried
        // out and noticed here.
        ASSERT_FALSE(Gone(d));
        EXPECT_TRUE(Child<QPushButton>(d, CInputClaimDlg::kSend)->isEnabled());
        EXPECT_EQ(Edit(d, CInputClaimDlg::kPremium)->text(), "520");
        EXPECT_EQ(Edit(d, CInputClaimDlg::kQuantity)->text(), "4");
    }
}

TEST_F(OptInputClaimDlgTest, SpinsKeepToTheirBounds) {
    QPointer<CInputClaimDlg> d = OpenWith("595", "1");
    Edit(d, CInputClaimDlg::kQuantityStep)->setText("10");
    // 1 less the step of 10 would be -9, so the quantity stays at 1. The next step up gives 1 + 10
    // = 11.
    Spin(d, CInputClaimDlg::kQuantitySpin, -1);
    EXPECT_EQ(Edit(d, CInputClaimDlg::kQuantity)->text(), "1");
    Spin(d, CInputClaimDlg::kQuantitySpin, 1);
    EXPECT_EQ(Edit(d, CInputClaimDlg::kQuantity)->text(), "11");
    // The steps end on the exchange limits of 201: up from 595 to 540 + 60 = 600, and further down
    // from 485 to 540 - 60 = 480.
    Spin(d, CInputClaimDlg::kPremiumSpin, 1);
    EXPECT_EQ(Edit(d, CInputClaimDlg::kPremium)->text(), "600");
    Edit(d, CInputClaimDlg::kPremium)->setText("485");
    Spin(d, CInputClaimDlg::kPremiumSpin, -1);
    EXPECT_EQ(Edit(d, CInputClaimDlg::kPremium)->text(), "480");
    EXPECT_EQ(Edit(d, CInputClaimDlg::kMax)->text(), "600");
    EXPECT_EQ(Edit(d, CInputClaimDlg::kMin)->text(), "480");
    // "2k" typed in the quantity.
    QLineEdit* quantity = Edit(d, CInputClaimDlg::kQuantity);
    quantity->setText("2");
    quantity->setFocus();
    // The cursor goes to the end without a selection, so the key adds to the 2 instead of
    // replacing it.
    quantity->end(false);
    Key(quantity, Qt::Key_K, "k");
    EXPECT_EQ(quantity->text(), "2000");
    // Whole premiums only for a series without decimals; a letter never stays.
    QLineEdit* premium = Edit(d, CInputClaimDlg::kPremium);
    // Series 201 has roundto 0, so the point is dropped, then the letter is dropped, and the digit
    // turns 52 into 525.
    premium->setText("52");
    premium->setFocus();
    premium->end(false);
    Key(premium, Qt::Key_Period, ".");
    Key(premium, Qt::Key_A, "a");
    Key(premium, Qt::Key_5, "5");
    EXPECT_EQ(premium->text(), "525");
}

TEST_F(OptInputClaimDlgTest, BetterOffersRaiseTheQuantityWhenAccepted) {
    vireza::OptEntryContext context = vireza::GetOptEntryContext();
    bool asked_sells = false;
    context.book_levels = [&](int32_t isin_id, bool sell_levels) {
        EXPECT_EQ(isin_id, 201);
        asked_sells = sell_levels;
        // For a buy at 520 the levels at 500 and 510 count and 530 is too dear, so the quantity on
        // offer is 5 + 3 = 8.
        return std::vector<std::pair<double, int64_t>>{{500, 5}, {510, 3}, {530, 9}};
    };
    vireza::SetOptEntryContext(context);
    QPointer<CInputClaimDlg> d = OpenWith("520", "1");
    // One cancel is queued: the first call leaves the quantity at 1, and the second finds the
    // queue empty, gets IDOK and raises it to 8.
    m_box.answers = {IDCANCEL};
    EXPECT_FALSE(d->AddAllBetterOffers(true, false));
    EXPECT_TRUE(asked_sells) << "a buy takes the sell levels";
    ASSERT_EQ(m_box.shown.size(), 1u);
    // The leading blanks belong to the search, so that a longer number of the same width, such as
    // 11, does not match.
    EXPECT_NE(m_box.shown[0].find("         1"), std::string::npos) << m_box.shown[0];
    EXPECT_NE(m_box.shown[0].find("         8"), std::string::npos) << "500 and 510, not 530";
    EXPECT_EQ(Edit(d, CInputClaimDlg::kQuantity)->text(), "1");
    EXPECT_TRUE(d->AddAllBetterOffers(true, false));
    EXPECT_EQ(Edit(d, CInputClaimDlg::kQuantity)->text(), "8");
    // Enough already: nothing asked.
    m_box.shown.clear();
    // The field already holds the 8 contracts on offer, so the call returns false without showing
    // a box.
    EXPECT_FALSE(d->AddAllBetterOffers(true, true));
    EXPECT_TRUE(m_box.shown.empty());
}

TEST_F(OptInputClaimDlgTest, SeriesOfTheOtherTypeSwapsPutAndCall) {
    QPointer<CInputClaimDlg> d = OpenWith("520", "1");
    EXPECT_TRUE(d->Item(CInputClaimDlg::kCall)->isVisible());
    EXPECT_FALSE(d->Item(CInputClaimDlg::kPut)->isVisible());
    auto* combo = Child<QorControls::CQorComboBox>(d, CInputClaimDlg::kSeries);
    // The handler is called by hand on the next line, so the test does not depend on a
    // programmatic change of index raising it.
    combo->setCurrentIndex(combo->findData(202));
    d->OnSeriesChange();
    EXPECT_TRUE(d->Item(CInputClaimDlg::kPut)->isVisible());
    EXPECT_FALSE(d->Item(CInputClaimDlg::kCall)->isVisible());
    EXPECT_EQ(vireza::OrderMemory().current_isin_id, 202);
    // The side flip moves the counters.
    EXPECT_EQ(vireza::OrderMemory().open_buy, 1);
    // The click flips the side from 1 to 2 in the same window, so one window moves from the buy
    // count to the sell count and the total stays 1.
    Child<QAbstractButton>(d, CInputClaimDlg::kBuy)->click();
    EXPECT_EQ(d->Side(), 2);
    EXPECT_EQ(vireza::OrderMemory().open_buy, 0);
    EXPECT_EQ(vireza::OrderMemory().open_sell, 1);
    EXPECT_EQ(d->windowTitle(), "Продажа. Ввод заявки");
}

TEST_F(OptInputClaimDlgTest, InitialisationFailuresCloseWithoutSending) {
    // No brokerage firm: closed without a message.
    g_nFirmCount = 0;
    // The failure is known as soon as the constructor returns, but the object lives on until its
    // deferred deletion, so Closing can still be asked.
    QPointer<CInputClaimDlg> a = new CInputClaimDlg(1, 1, nullptr, 0, -1);
    EXPECT_TRUE(a->Closing());
    EXPECT_TRUE(Gone(a));
    EXPECT_TRUE(m_box.shown.empty());
    g_nFirmCount = 1;
    // A series of a contract the dealer does not trade: the contract's message.
    Put(204, "RTS1BL6", "RTS-12.26M191226CA1", 0, 0, 1, 0, 1, "RTS");
    vireza::OrderMemory().current_isin_id = 204;
    QPointer<CInputClaimDlg> r = new CInputClaimDlg(1, 1, nullptr, 0, -1);
    EXPECT_TRUE(r->Closing());
    EXPECT_TRUE(Gone(r));
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0],
              "Ваш Дилер с кодом FZ00000 \nНЕ зарегистрирован для торговли по \n"
              "RTS-12.26M191226CA1");
    m_box.shown.clear();
    vireza::OrderMemory().current_isin_id = 201;
    // A change whose parent refuses the deletion.
    TestParent parent;
    // The second argument 0 with an order number opens the window as a change, which first asks
    // the parent to delete the old order.
    QPointer<CInputClaimDlg> b = new CInputClaimDlg(1, 0, &parent, 0, 4711);
    EXPECT_TRUE(b->Closing());
    EXPECT_TRUE(Gone(b));
    EXPECT_EQ(parent.asked_id, 4711);
    EXPECT_EQ(parent.question, LoadResString(62724));
    EXPECT_TRUE(m_sent.empty());
    // Accepted: the deleted order's quantity, and a new order from now on.
    parent.answer = true;
    vireza::OrderMemory().premium = 510;
    QPointer<CInputClaimDlg> c = new CInputClaimDlg(1, 0, &parent, 0, 4712);
    ASSERT_FALSE(c->Closing());
    EXPECT_EQ(Edit(c, CInputClaimDlg::kQuantity)->text(), "7");
    // The old order is already deleted at this point, so what the window sends next has to be a
    // new order.
    EXPECT_EQ(vireza::OrderMemory().is_new, 1);
    // Deleted directly rather than closed; the counter checked next must fall on this path too.
    delete c.data();
    EXPECT_EQ(vireza::OrderMemory().open_buy, 0);
}

// The expiry dates run from the trading date the frame gives (today when it
// gives none or no date) to the same day a year later, 29 February to 28
// February.
TEST_F(OptInputClaimDlgTest, ExpiryDatesRunAYearFromTheTradingDate) {
    const QDate today = QDate::currentDate();
    struct Case {
        const char* trading_date;
        // From 29 February 2024 a year later is 28 February 2025, as 2025 has no 29 February. The
        // empty text and the impossible 2026.13.45 both fall back to today.
        QDate from, to;
    } cases[] = {{"2024.02.29", QDate(2024, 2, 29), QDate(2025, 2, 28)},
                 {"2026.12.17", QDate(2026, 12, 17), QDate(2027, 12, 17)},
                 {"", today, today.addYears(1)},
                 {"2026.13.45", today, today.addYears(1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trading_date);
        vireza::OptEntryContext context = vireza::GetOptEntryContext();
        const std::string date = c.trading_date;
        // The date is captured by value, because the context keeps the function after this round's
        // local string is gone.
        context.trading_date = [date] { return date; };
        vireza::SetOptEntryContext(context);
        QPointer<CInputClaimDlg> d = new CInputClaimDlg(1, 1, nullptr, 0, -1);
        auto* expiry = Child<QDateEdit>(d, CInputClaimDlg::kExpiry);
        ASSERT_NE(expiry, nullptr);
        EXPECT_EQ(expiry->minimumDate(), c.from);
        EXPECT_EQ(expiry->maximumDate(), c.to);
        delete d.data();
    }
}

// The window's font is the order entry's font set, scaled to the screen.
TEST_F(OptInputClaimDlgTest, WindowTakesTheOrderEntryFontSet) {
    auto sets = std::make_unique<QorControls::CQorPropertiesContainerBase>("", nullptr);
    QorControls::CQorProperties set;
    // The font set is found by this name, which is not the name of the C++ class.
    set.windowName = "CInputClaimDialog";
    set.font.SetFaceName("DejaVu Serif");
    // A negative lfHeight gives the character height in pixels. At 96 dots per inch, 12 points are
    // 12 * 96 / 72 = 16, so the height is -16 and the expected pixel size 16.
    set.font.lfHeight = -QorControls::MulDiv(12, QorControls::LogPixelsY(), 72);
    ASSERT_NE(sets->Add(&set), nullptr);
    QorControls::SetPropertiesContainer(std::move(sets));
    QPointer<CInputClaimDlg> d = new CInputClaimDlg(1, 1, nullptr, 0, -1);
    // The global container is cleared right after the constructor, so the checks below show that
    // the window took its font while it was being built.
    QorControls::SetPropertiesContainer(nullptr);
    ASSERT_FALSE(d.isNull());
    EXPECT_EQ(d->font().family(), "DejaVu Serif");
    EXPECT_EQ(d->font().pixelSize(), QorControls::MulDiv(12, QorControls::LogPixelsY(), 72));
    EXPECT_EQ(Edit(d, CInputClaimDlg::kPremium)->font().family(), "DejaVu Serif");
    delete d.data();
}

TEST_F(OptInputClaimDlgTest, InputReachingTheWindowWhileSendingIsDropped) {
    QPointer<CInputClaimDlg> d = OpenWith("520", "2");
    bool sending_seen = false;
    // A refusal, because an accepted order would close the window and hide whether Escape or
    // Cancel had reached it.
    m_replies = {{5, "нет"}};
    m_during_send = [&] {
        // Read inside the hook and checked after the click, which also proves that the hook ran at
        // all.
        sending_seen = d->Sending();
        QLineEdit* premium = Edit(d, CInputClaimDlg::kPremium);
        premium->setFocus();
        // Had it got through, this key would have changed 520; the two inputs after it would have
        // closed the window.
        Key(premium, Qt::Key_9, "9");
        Key(premium, Qt::Key_Escape);
        Click(d->Item(CInputClaimDlg::kCancel));
        EXPECT_EQ(premium->text(), "520");
        EXPECT_FALSE(Child<QPushButton>(d, CInputClaimDlg::kSend)->isEnabled());
    };
    Child<QPushButton>(d, CInputClaimDlg::kSend)->click();
    EXPECT_TRUE(sending_seen);
    ASSERT_FALSE(Gone(d)) << "neither Escape nor Cancel reached the window";
    EXPECT_FALSE(d->Sending());
    EXPECT_TRUE(Child<QPushButton>(d, CInputClaimDlg::kSend)->isEnabled());
}

TEST_F(OptInputClaimDlgTest, BuySellAndRepeatCommands) {
    // The repeat opens on the series' instruments window.
    QWidget instruments;
    int32_t window_of = 0;
    vireza::OptEntryContext context = vireza::GetOptEntryContext();
    context.instrument_window = [&](int32_t isin_id) {
        window_of = isin_id;
        return &instruments;
    };
    vireza::SetOptEntryContext(context);
    // F3 before any order: nothing to repeat.
    EXPECT_EQ(vireza::OnOptInputLastClaim(), nullptr);
    // With this setting off, a second window of the same side is refused, while one of the other
    // side still opens.
    m_settings.OptionManyInput = 0;
    QPointer<CInputClaimDlg> buy = vireza::OnOptInputClaim(1);
    ASSERT_TRUE(buy);
    EXPECT_EQ(vireza::OnOptInputClaim(1), nullptr) << "one buy window only";
    QPointer<CInputClaimDlg> sell = vireza::OnOptInputClaim(2);
    ASSERT_TRUE(sell);
    Edit(buy, CInputClaimDlg::kPremium)->setText("525");
    Edit(buy, CInputClaimDlg::kQuantity)->setText("6");
    Child<QPushButton>(buy, CInputClaimDlg::kSend)->click();
    ASSERT_TRUE(Gone(buy));
    // The sent buy is now the last order. The sell window is still open, but the repeat must
    // follow the order that was sent, with its side, series, premium and quantity.
    QPointer<CInputClaimDlg> again = vireza::OnOptInputLastClaim();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Side(), 1);
    EXPECT_EQ(window_of, 201);
    EXPECT_EQ(again->Series()->isin_id, 201);
    EXPECT_EQ(Edit(again, CInputClaimDlg::kPremium)->text(), "525");
    EXPECT_EQ(Edit(again, CInputClaimDlg::kQuantity)->text(), "6");
}

}  // namespace

namespace {

namespace fi = ext::schemes::fut_info;

// The options terminal's order-entry defaults: one pair per firm.
class OptInvestorDlgTest : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The firm code is a process-wide global, so the old value is kept and put back in
        // TearDown.
        m_old_firm = g_szFirmCode.Get();
        int64_t id = 0;
        // Two clients for each of the firms FZ00 and FZ01. The seventh character of the code goes
        // into the name, so FZ00002 is called n2 and is listed as "002 n2" under its firm.
        for (const char* code : {"FZ00001", "FZ00002", "FZ01001", "FZ01002"}) {
            exttest::RowMaker<fi::investr> row(CreateFutInfoScheme);
            ++id;
            row.Repl(id, id, 0);
            row.Set(fi::investr::client_code, code)
                .Set(fi::investr::name, std::string("n") + code[6]);
            storetest::Feed(m_store, row);
        }
        m_app = std::make_unique<CAppSelections>(m_store);
        g_szFirmCode.Set("FZ00");
    }
    void TearDown() override {
        m_app.reset();
        g_szFirmCode.Set(m_old_firm);
        StoreTest::TearDown();
    }
    // Opens the dialog, lets `act` work on it, and answers its result.
    int Run(const std::function<void(QDialog&)>& act) {
        // The dialog call blocks until the dialog closes, so the work is queued beforehand and
        // runs inside the dialog's own event loop, where it is the active modal widget. The given
        // function has to close the dialog, or Run would not return.
        int result = -1;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            act(*d);
        });
        result = vireza::OnOptInvestorDefaults(nullptr);
        return result;
    }
    std::unique_ptr<CAppSelections> m_app;
    std::string m_old_firm;
};

TEST_F(OptInvestorDlgTest, OnePairPerFirmAndTheCommentKeepsToTwentyCharacters) {
    EXPECT_EQ(Run([](QDialog& d) {
                  EXPECT_EQ(d.findChild<QWidget*>("7180"), nullptr) << "no spot pair";
                  auto* code = d.findChild<QorControls::CQorComboBoxDataBind*>("500");
                  ASSERT_TRUE(code);
                  // The index counts from 0, so 1 picks the second client of FZ00, read back below
                  // as "002 n2".
                  code->SelectSourceItem(1);
                  auto* comment = d.findChild<QLineEdit*>("519");
                  ASSERT_TRUE(comment);
                  comment->setFocus();
                  // Exactly twenty characters, so the x typed after them is the first one over the
                  // length.
                  comment->setText("12345678901234567890");
                  comment->end(false);
                  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
                  QApplication::sendEvent(comment, &press);
                  EXPECT_EQ(comment->text(), "12345678901234567890") << "a 21st character";
                  d.findChild<QPushButton*>("1")->click();
              }),
              QDialog::Accepted);
    EXPECT_EQ(CInvestorDlg::GetDefaultInvestorCode(), "002 n2");
    EXPECT_EQ(CInvestorDlg::GetDefaultComment(), "12345678901234567890");
    EXPECT_EQ(CInvestorDlg::GetDefaultVqnStandardInvestorCode(), "");

    // Another firm has its own pair; back at the first, its pair shows.
    g_szFirmCode.Set("FZ01");
    Run([](QDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>("519")->text(), "");
        d.findChild<QLineEdit*>("519")->setText("other firm");
        d.findChild<QPushButton*>("1")->click();
    });
    g_szFirmCode.Set("FZ00");
    Run([](QDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>("519")->text(), "12345678901234567890");
        EXPECT_EQ(d.findChild<QorControls::CQorComboBoxDataBind*>("500")->GetSelectedText(),
                  "002 n2");
        // Closed without accepting, so reading the pair back does not store it again.
        d.reject();
    });
    g_szFirmCode.Set("FZ01");
    EXPECT_EQ(CInvestorDlg::GetDefaultComment(), "other firm");
}

// The running options frame: F4, F2 and F3 (300 to 302) open the dialog of
// the current option, 305 presses "Enter order" in every open one and the
// firm change (1054) cancels them.
TEST_F(OptInputClaimDlgTest, FrameCommandsOpenTheDialogAndReachTheOpenOnes) {
    const std::string ini = m_dir.Path("Vireza.ini"), layout = m_dir.Path("Vireza.ap");
    CTradeAppSettings app_settings;
    CMainFrameContext ctx;
    ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", ini.c_str(), layout.c_str(),
                 "Vireza.help/index.html"};
    ctx.settings = &app_settings;
    ctx.firm_count = 1;
    ctx.firm_code = "FZ00";
    ClearFrameWindows();
    g_pMainFrame = new CMainFrame(ctx);
    ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
    COptAppContext context;
    context.settings = &app_settings;
    context.options = m_store.get();
    auto variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, context);
    ConnectOptOrderEntry(*variant, m_store.get(), m_settings);
    // The tests below take back() as the newest window, which relies on the registry visiting the
    // dialogs in the order they were opened.
    const auto opened = [] {
        std::vector<CInputClaimDlg*> list;
        COrderEntryRegistry::ForEach(
            [&list](QWidget* w) { list.push_back(qobject_cast<CInputClaimDlg*>(w)); });
        return list;
    };

    // The order-entry defaults are in the menu of a user with an account.
    {
        auto* bar = qobject_cast<QMenuBar*>(g_pMainFrame->menuWidget());
        ASSERT_NE(bar, nullptr);
        QAction* defaults = FindMenuCommand(bar, 385);
        ASSERT_NE(defaults, nullptr);
        EXPECT_TRUE(defaults->isVisible());
    }
    // Differs from the 201 that SetUp put in the order memory, so the checks below show that the
    // commands take the frame's current option.
    g_nCurrentIsinId = 202;
    struct Case {
        int id;
        int key;
        int32_t side;
    };
    for (const Case c : {Case{300, Qt::Key_F4, 1}, Case{301, Qt::Key_F2, 2}}) {
        QAction* action = variant->Action(c.id);
        ASSERT_NE(action, nullptr) << c.id;
        EXPECT_EQ(action->shortcut(), QKeySequence(c.key));
        // The action is triggered directly; its shortcut is compared above but no key is pressed.
        action->trigger();
        ASSERT_FALSE(opened().empty());
        CInputClaimDlg* d = opened().back();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Side(), c.side);
        EXPECT_EQ(d->Series()->isin_id, 202);
    }
    // Ctrl+3 in a window opens the market maker's obligations through the
    // frame; Ctrl+4 is taken by the window and does nothing.
    {
        // The options market maker (user flags 2) with its document.
        struct MarketMakerDocuments : IFrameDocuments {
            std::vector<FramePane> panes;
            bool HasDocument(FrameDocument d) override { return d == FrameDocument::market_maker; }
            void AddView(FrameDocument, QWidget*) override {}
            void NewPane(FramePane pane) override { panes.push_back(pane); }
        } documents;
        // A reference to the frame's own context, so the changes take effect in the running frame.
        // It hides the outer ctx of the same name, which was only handed to the constructor.
        CMainFrameContext& ctx = g_pMainFrame->Context();
        IFrameDocuments* const old_documents = ctx.documents;
        const auto old_rights = ctx.user_rights;
        ctx.documents = &documents;
        ctx.user_rights = 2;
        QLineEdit* premium = Edit(opened().back(), CInputClaimDlg::kPremium);
        // The count before the keys, so that Ctrl+4 can be shown to have asked for no operation.
        const size_t asked = g_pMainFrame->AskedOperations().size();
        QKeyEvent ctrl3(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, "3");
        QApplication::sendEvent(premium, &ctrl3);
        EXPECT_EQ(documents.panes, std::vector<FramePane>{FramePane::market_maker});
        const QString before = premium->text();
        // The event carries the text "4", so the unchanged premium below shows that the key was
        // not typed into the field either.
        QKeyEvent ctrl4(QEvent::KeyPress, Qt::Key_4, Qt::ControlModifier, "4");
        QApplication::sendEvent(premium, &ctrl4);
        EXPECT_EQ(documents.panes.size(), 1u);
        EXPECT_EQ(g_pMainFrame->AskedOperations().size(), asked);
        EXPECT_EQ(premium->text(), before);
        // The documents object ends with this block, so the frame must get its old pointer back
        // first.
        ctx.documents = old_documents;
        ctx.user_rights = old_rights;
    }
    // F3 without a last order opens nothing; with one, its series and side.
    QAction* repeat = variant->Action(302);
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(repeat->shortcut(), QKeySequence(Qt::Key_F3));
    repeat->trigger();
    EXPECT_EQ(opened().size(), 2u);
    // The last order is written by hand, with series 201 while the current option is 202, so the
    // repeat has to use the order and not the current option.
    vireza::LastOrder().quantity = 2;
    vireza::LastOrder().side = 2;
    vireza::LastOrder().isin_id = 201;
    vireza::LastOrder().premium = "540";
    repeat->trigger();
    ASSERT_EQ(opened().size(), 3u);
    EXPECT_EQ(opened().back()->Side(), 2);
    EXPECT_EQ(opened().back()->Series()->isin_id, 201);

    // 305 reaches each open dialog (no transaction here: presses counted).
    EXPECT_TRUE(variant->OnCommand(*g_pMainFrame, 305));
    // The three windows are the buy, the sell and the repeat, and each must have been pressed
    // exactly once.
    for (CInputClaimDlg* d : opened()) EXPECT_EQ(d->SendCount(), 1);

    // The firm changed: every dialog cancels itself.
    std::vector<QPointer<CInputClaimDlg>> dialogs;
    // Collected before the message goes out, since the registry is expected to be empty afterwards
    // and could not name the windows any more.
    for (CInputClaimDlg* d : opened()) dialogs.emplace_back(d);
    COrderEntryRegistry::SendToAll(1054);
    const auto gone = [&dialogs] {
        for (const auto& d : dialogs)
            if (d) return false;
        return true;
    };
    QElapsedTimer timer;
    timer.start();
    // The windows go through deferred deletion, so the loop delivers those events itself and gives
    // up after 10 seconds, leaving the failure to the check below.
    while (!gone() && timer.elapsed() < 10000) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(gone());
    EXPECT_EQ(COrderEntryRegistry::Count(), 0u);

    // It was built on a reference to the main frame, so it has to go before the frame is deleted.
    variant.reset();
    g_nCurrentIsinId = 0;
    delete g_pMainFrame;
    // The frame is a global, so a pointer left here would dangle in later tests.
    g_pMainFrame = nullptr;
    ClearFrameWindows();
}

}  // namespace
