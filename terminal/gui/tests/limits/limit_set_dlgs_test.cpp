// The three limit-setting dialogs offscreen over a money document and a
// reference-data store handed rows without a connection, the transactions
// recorded: the firm lists and what is chosen first, the fields each
// record fills, what "Установить", "Восстановить" and "Перевести" send or
// leave unsent, the amount edit's refusals, Enter in the client combo and
// elsewhere, a client without a money record, and the check-free-money
// flag kept for the run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/money/money_doc.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_combo_drop_list.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "ext/streams/window_streams.h"
#include "gui/trade_app.h"
#include "limits/limit_bf_set_dlg.h"
#include "limits/limit_bf_transfer_dlg.h"
#include "limits/limit_cl_set_dlg.h"
#include "mainframe/main_frame.h"
#include "stores/store_fixture.h"
#include "testing/protocol_setup.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fi = ext::schemes::fut_info;
using exttest::RowMaker;
using money::part;

// Keeps each request whole, in a list per transaction kind, and answers through the out-parameters
// with the present `code` and `text`. They stay in force until the test changes them; code 0
// counts as accepted.
class RecordingSender : public limits::ILimitSender {
  public:
    void ChangeBFMoney(const limits::BFMoneyRequest& r, int32_t& c, std::string& t) override {
        bf.push_back(r);
        c = code, t = text;
    }
    void ExchangeBFMoney(const limits::BFTransferRequest& r, int32_t& c, std::string& t) override {
        transfers.push_back(r);
        c = code, t = text;
    }
    void ChangeClientMoney(const limits::ClientMoneyRequest& r, int32_t& c,
                           std::string& t) override {
        clients.push_back(r);
        c = code, t = text;
    }
    // The total over the three kinds, so a check for 0 also catches a request of the wrong kind.
    size_t Count() const { return bf.size() + transfers.size() + clients.size(); }
    int32_t code = 0;
    std::string text;
    std::vector<limits::BFMoneyRequest> bf;
    std::vector<limits::BFTransferRequest> transfers;
    std::vector<limits::ClientMoneyRequest> clients;
};

// Filled with designated initialisers, which must follow the order of declaration here. Limits are
// set unless a test says otherwise.
struct Money {
    double old_money = 0, amount = 0, free = 0, old_pledge = 0, pledge = 0, spot = 0, used = 0;
    int limits = 1, auto_limit = 0, auto_spot = 0, no_discount = 0, clearings = 0;
};

// Sends only the key press, directly to the widget, so it does not need the focus. The event has
// been handled when this returns.
void Press(QWidget* w, Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

// Feeds a reference store and a money document with three firms and three clients, then bundles
// them into m_sources for the dialogs' constructors. Client 003 gets no money record and FZ02 has
// one without limits.
class LimitSetDlgTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        m_money = std::make_unique<CMoneyDoc>(CMoneyDocSettings{});
        m_stream = ext::ref_ptr<CZvPartDataStream>(new CZvPartDataStream(nullptr));
        m_money->UseStream(m_stream);
        Firm("FZ00000", "Clearing");
        Firm("FZ01000", "One");
        Firm("FZ02000", "Two");
        Client("FZ00001", "Ivanov");
        Client("FZ00002", "Petrov");
        Client("FZ00003", "Sidorov");
        // Money records of firms carry the four-character code, while the reference rows above use
        // the seven-character one, "FZ00000".
        Part("FZ00", {.amount = 5000, .free = 4000, .pledge = 10});
        Part("FZ01", {.old_money = 900000,
                      .amount = 1000000,
                      .free = 700000,
                      .old_pledge = 1.5,
                      .pledge = 2.5});
        Part("FZ02", {.amount = 77, .limits = 0});
        Part("FZ00001", {.old_money = 200000,
                         .amount = 250000,
                         .spot = 1000,
                         .used = 10,
                         .auto_limit = 1,
                         .no_discount = 1,
                         .clearings = 3});
        Part("FZ00002", {.amount = 5, .spot = -1, .used = 42});
        // A plain pointer, so the document has to outlive the dialogs that tests build from these
        // sources.
        m_sources.money = m_money.get();
        m_sources.fut_info = m_info;
        m_sources.sender = &m_sender;
        m_sources.settings = &m_settings;
    }
    void TearDown() override {
        m_money.reset();
        m_info.reset();
        g_szFirmCode.Set(m_old_firm);
        ExtTest::TearDown();
    }

    // Goes to the shared store unless the caller passes its own, which lets a test start from a
    // different set of firms.
    void Firm(const std::string& code, const std::string& name,
              const ext::ref_ptr<CZvFutInfoDataStream>* store = nullptr) {
        RowMaker<fi::diler> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id).Set(fi::diler::client_code, code).Set(fi::diler::name, name);
        storetest::Feed(store ? *store : m_info, row);
    }
    void Client(const std::string& code, const std::string& name) {
        RowMaker<fi::investr> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id).Set(fi::investr::client_code, code).Set(fi::investr::name, name);
        storetest::Feed(m_info, row);
    }
    // Takes a new id on each call, so calling it twice for one code would add a second row instead
    // of replacing the first.
    void Part(const std::string& code, const Money& v) {
        RowMaker<part> m(CreatePartScheme);
        ++m_id;
        m.Repl(m_id, m_id).Set(part::client_code, code);
        m.Set(part::money_old, v.old_money).Set(part::money_amount, v.amount);
        m.Set(part::money_free, v.free).Set(part::pledge_old, v.old_pledge);
        m.Set(part::pledge_amount, v.pledge).Set(part::pledge_free, 0);
        m.Set(part::limit_spot_buy, v.spot).Set(part::limit_spot_buy_used, v.used);
        // The same coefficients for every record; the client dialog shows them as "1.00000" and
        // "1.25000".
        m.Set(part::coeff_liquidity, 1).Set(part::coeff_go, 1.25);
        m.Set(part::limits_set, v.limits).Set(part::is_auto_update_limit, v.auto_limit);
        m.Set(part::is_auto_update_spot_limit, v.auto_spot);
        m.Set(part::no_fut_discount, v.no_discount).Set(part::num_clr_2delivery, v.clearings);
        m_stream->NotifyRecord(m.data());
    }
    static std::vector<std::string> Items(QComboBox* c) {
        std::vector<std::string> items;
        for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).toStdString());
        return items;
    }
    static std::string Text(QLineEdit* e) { return e->text().toStdString(); }
    // Types over the whole text, one key event per character, so that the edit can refuse each
    // key. setText() would not go through the key handling.
    static void Type(QLineEdit* e, const QString& text) {
        e->selectAll();
        for (const QChar c : text) Press(e, Qt::Key_unknown, QString(c));
    }
    std::vector<std::string> Shown() const { return m_setup.box.shown; }

    // Must stay above m_setup, which is built from it; members are initialised in the order of
    // declaration.
    zvtest::ScratchDir m_dir;
    basetest::ProtocolSetup m_setup{m_dir};
    std::string m_old_firm;
    int64_t m_id = 0;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CMoneyDoc> m_money;
    ext::ref_ptr<CZvPartDataStream> m_stream;
    RecordingSender m_sender;
    CTradeAppSettings m_settings;
    LimitSetSources m_sources;
};

// The clearing firm cannot be a target, so with no other firm both dialogs give string 7500 and
// DoModal() returns IDCANCEL at once.
TEST_F(LimitSetDlgTest, OnlyTheClearingFirmGivesStringSevenThousandFiveHundredAndNoDialog) {
    ext::ref_ptr<CZvFutInfoDataStream> lone = storetest::MakeStore<CZvFutInfoDataStream>();
    Firm("FZ00000", "Clearing", &lone);
    LimitSetSources sources = m_sources;
    sources.fut_info = lone;
    bool shown = false;
    // The timer fires as soon as an event loop runs. Had DoModal() opened the dialog, the lambda
    // would have run inside it and found a modal window; otherwise it runs in processEvents()
    // below.
    QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
    CLimitBFSetDlg set(sources, nullptr, "FZ01");
    EXPECT_EQ(set.DoModal(), IDCANCEL);
    CLimitBFTransferDlg transfer(sources, nullptr, "FZ01");
    EXPECT_EQ(transfer.DoModal(), IDCANCEL);
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(Shown(), (std::vector<std::string>{LoadResString(7500), LoadResString(7500)}));
    EXPECT_EQ(m_sender.Count(), 0u);
}

// The combo leaves out the clearing firm, whose own amounts are shown in separate fields.
TEST_F(LimitSetDlgTest, TheFirmListAndTheFieldsOfTheChosenFirm) {
    CLimitBFSetDlg d(m_sources, nullptr, "FZ01");
    EXPECT_EQ(Items(d.FirmCombo()), (std::vector<std::string>{"FZ01 One", "FZ02 Two"}));
    EXPECT_EQ(d.FirmCode(), "FZ01");
    EXPECT_EQ(d.ClearingCodeLabel()->text().toStdString(), "FZ00");
    EXPECT_EQ(Text(d.Edit(7270)), "900 000.00");
    EXPECT_EQ(Text(d.Edit(7271)), "1 000 000.00");
    EXPECT_EQ(Text(d.Edit(7272)), "700 000.00");
    EXPECT_EQ(Text(d.Edit(7278)), "900 001.50");
    EXPECT_EQ(Text(d.Edit(7279)), "1 000 002.50");
    // The editable amount has no group spaces, unlike the read-only fields, since the edit refuses
    // a space.
    EXPECT_EQ(Text(d.Edit(CLimitBFSetDlg::kNew)), "1000000.00");
    // The clearing firm's record comes first; the sum over the firms.
    EXPECT_EQ(Text(d.Edit(7260)), "5 000.00");
    EXPECT_EQ(Text(d.Edit(7264)), "5 010.00");
    // 5 000 + 1 000 000 + 77: the amount of FZ02 counts in the sum even though that firm has no
    // limits.
    EXPECT_EQ(Text(d.Edit(7250)), "1 005 077.00");
    // A firm without limits: its edits stay empty.
    d.FirmCombo()->setCurrentIndex(1);
    // Called by hand after the index is set, in place of the user's choice in the combo.
    d.OnSelchangeFirm();
    EXPECT_EQ(d.FirmCode(), "FZ02");
    for (const int id : {7270, 7271, 7272, 7273, 7279}) EXPECT_EQ(Text(d.Edit(id)), "") << id;
    // For a firm without limits both buttons do nothing, and no message box appears either.
    d.OnSetLimitNew();
    d.OnSetLimitOld();
    EXPECT_EQ(m_sender.Count(), 0u);
    EXPECT_TRUE(Shown().empty());
    // A code matching no entry: the first.
    CLimitBFSetDlg other(m_sources, nullptr, "FZ09");
    EXPECT_EQ(other.FirmCombo()->currentIndex(), 0);
    EXPECT_EQ(other.FirmCode(), "FZ01");
    EXPECT_EQ(Text(other.Edit(7271)), "1 000 000.00");
}

// Goes through the outcomes in turn on one dialog: unchanged, empty, refused and accepted.
TEST_F(LimitSetDlgTest, SetAndRestoreOfTheFirmsLimit) {
    CLimitBFSetDlg d(m_sources, nullptr, "FZ01");
    // Untouched: nothing sent, nothing shown; emptied: string 1058 in the
    // status bar.
    g_pMainFrame = new CMainFrame();
    d.OnSetLimitNew();
    EXPECT_EQ(g_pMainFrame->StatusText(), "");
    d.Edit(CLimitBFSetDlg::kNew)->clear();
    d.OnSetLimitNew();
    EXPECT_EQ(g_pMainFrame->StatusText(), LoadResString(1058));
    // The frame was needed only for its status text. The global is set to null as well, so nothing
    // later reaches a deleted window.
    delete g_pMainFrame;
    g_pMainFrame = nullptr;
    EXPECT_EQ(m_sender.Count(), 0u);
    // Refused with a text: the box, the dialog open with what was typed.
    Type(d.Edit(CLimitBFSetDlg::kNew), "1500000");
    m_sender.code = 11;
    m_sender.text = "Отказ";
    d.OnSetLimitNew();
    ASSERT_EQ(m_sender.bf.size(), 1u);
    // The firm goes out as the clearing code and the two characters after it, the amount exactly
    // as typed. The pledge stays empty.
    EXPECT_EQ(m_sender.bf[0], (limits::BFMoneyRequest{"FZ00", "01", "1500000", ""}));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Отказ"}));
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(Text(d.Edit(CLimitBFSetDlg::kNew)), "1500000");
    // Accepted: the dialog ends with IDOK.
    m_sender.code = 0;
    // DoModal() blocks, so the button is pressed from a timer that fires inside its loop. Restore
    // then sends yesterday's amount, again without group spaces.
    QTimer::singleShot(0, [&] { d.OnSetLimitOld(); });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(m_sender.bf.size(), 2u);
    EXPECT_EQ(m_sender.bf[1], (limits::BFMoneyRequest{"FZ00", "01", "900000.00", ""}));
}

// The edit judges the text as it would be after the key. A lone "-" over the selection is refused,
// while the same key before "5" gives "-5" and is taken.
TEST_F(LimitSetDlgTest, TheAmountEditRefusesWhatIsNotANumber) {
    CLimitBFSetDlg d(m_sources, nullptr, "FZ01");
    QLineEdit* e = d.Edit(CLimitBFSetDlg::kNew);
    // Typed over the selected "777", key by key: a refused key keeps the
    // text before it.
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {{"-", "777"},   {".", "777"},      {"+", "777"},
                 {"12a", "12"},  {"1 000", "1000"}, {"123456789012345678", "12345678901234567"},
                 {"0.5", "0.5"}, {"1.", "1."}};
    // For "1 000" the space is refused and the zeros after it are taken, which leaves "1000". Of
    // eighteen digits the last is dropped, so seventeen is the limit.
    for (const Case& k : cases) {
        e->setText("777");
        Type(e, k.typed);
        EXPECT_EQ(Text(e), k.kept) << k.typed;
    }
    // A sign before digits is taken.
    e->setText("5");
    e->setCursorPosition(0);
    Press(e, Qt::Key_Minus, "-");
    EXPECT_EQ(Text(e), "-5");
}

// Unlike the limit dialog, both combos here include the clearing firm, since funds can move to or
// from it.
TEST_F(LimitSetDlgTest, TheTransferListsEveryFirmAndSendsAsEntered) {
    CLimitBFTransferDlg d(m_sources, nullptr, "FZ01");
    const std::vector<std::string> all = {"FZ00 Clearing", "FZ01 One", "FZ02 Two"};
    EXPECT_EQ(Items(d.DonorCombo()), all);
    EXPECT_EQ(Items(d.RecipientCombo()), all);
    EXPECT_EQ(d.DonorCode(), "FZ01");
    EXPECT_EQ(d.RecipientCode(), "FZ01");
    EXPECT_EQ(Text(d.Edit(7271)), "1 000 000.00");
    EXPECT_EQ(Text(d.Edit(7341)), "1 000 000.00");
    // The amount to move starts as the donor's current amount, written without group spaces.
    EXPECT_EQ(Text(d.Edit(CLimitBFTransferDlg::kAmount)), "1000000.00");
    // Another recipient: only its side is refilled.
    d.RecipientCombo()->setCurrentIndex(0);
    d.OnSelchangeRecipient();
    EXPECT_EQ(Text(d.Edit(7341)), "5 000.00");
    EXPECT_EQ(Text(d.Edit(7271)), "1 000 000.00");
    // An empty amount is not sent and the dialog stays usable for the rest of the test.
    d.Edit(CLimitBFTransferDlg::kAmount)->clear();
    d.OnFundsTransfer();
    EXPECT_EQ(m_sender.Count(), 0u);
    QLineEdit* amount = d.Edit(CLimitBFTransferDlg::kAmount);
    Type(amount, "250");
    // The minus goes in last, at the front, because the edit would refuse it on its own.
    amount->setCursorPosition(0);
    Press(amount, Qt::Key_Minus, "-");
    d.Button(CLimitBFTransferDlg::kClearing)->SetCheck(1);
    QTimer::singleShot(0, [&] { d.OnFundsTransfer(); });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(m_sender.transfers.size(), 1u);
    // Donor and recipient go as two-character codes, and "-250" is passed on with its sign as
    // entered.
    EXPECT_EQ(m_sender.transfers[0],
              (limits::BFTransferRequest{"FZ00", 3, "01", "00", "-250", ""}));
    // An unknown firm starts both sides on the first entry.
    CLimitBFTransferDlg other(m_sources, nullptr, "XX99");
    EXPECT_EQ(other.DonorCode(), "FZ00");
    EXPECT_EQ(other.RecipientCode(), "FZ00");
}

// Covers both directions: how a record fills the edits and yes/no combos, and how these turn back
// into a request.
TEST_F(LimitSetDlgTest, TheClientsFieldsAndTheirSwitches) {
    CLimitClSetDlg d(m_sources, nullptr, "001");
    EXPECT_EQ(d.ClientCode(), "001");
    EXPECT_EQ(d.ClientCombo()->GetSelectedText(), "001 Ivanov");
    EXPECT_EQ(Text(d.Edit(7271)), "250 000.00");
    // The new limit repeats the current one without group spaces, which is why pressing the button
    // untouched counts as no change.
    EXPECT_EQ(Text(d.Edit(7273)), "250000.00");
    EXPECT_EQ(Text(d.Edit(7270)), "200 000.00");
    EXPECT_EQ(Text(d.Edit(7322)), "1 000.00");
    EXPECT_EQ(Text(d.Edit(7323)), "1000.00");
    EXPECT_EQ(Text(d.Edit(7324)), "10.00");
    EXPECT_EQ(Text(d.Edit(7400)), "1.00000");
    EXPECT_EQ(Text(d.Edit(7401)), "1.25000");
    EXPECT_EQ(Text(d.Edit(7326)), "3");
    // Index 0 is "Да" and index 1 is "Нет".
    EXPECT_EQ(d.YesNo(7402)->currentIndex(), 0);  // auto-correction on: "Да"
    EXPECT_EQ(d.YesNo(7403)->currentIndex(), 1);
    EXPECT_EQ(d.YesNo(7404)->currentIndex(), 1);  // no futures discount: "Нет"
    // Nothing changed: nothing sent.
    d.OnSetLimitNew();
    EXPECT_EQ(m_sender.Count(), 0u);
    // A negative spot limit: current and new empty, the used one shown.
    d.ClientCombo()->FindAndSelect(0, "002");
    // FindAndSelect() refills the dialog by itself, so no handler is called by hand here.
    EXPECT_EQ(d.ClientCode(), "002");
    EXPECT_EQ(Text(d.Edit(7322)), "");
    EXPECT_EQ(Text(d.Edit(7323)), "");
    EXPECT_EQ(Text(d.Edit(7324)), "42.00");
    // The session count is sent as a whole number: "3.7" goes out as 3.
    Type(d.Edit(7326), "3.7");
    d.OnSetLimitNew();
    ASSERT_EQ(m_sender.clients.size(), 1u);
    // One changed field sends the full set of values on screen, unchanged ones included. The empty
    // spot limit goes out as "-1".
    EXPECT_EQ(m_sender.clients[0],
              (limits::ClientMoneyRequest{"FZ00", 12, "002", "5.00", "0.00", "1.00000", "1.25000",
                                          0, 0, "-1", 0, 0, 3}));
}

// Opens on 001 first, so that any field left over from its record would be noticed after the
// switch to 003.
TEST_F(LimitSetDlgTest, AClientWithoutARecordSendsNoSwitch) {
    CLimitClSetDlg d(m_sources, nullptr, "001");
    d.ClientCombo()->FindAndSelect(0, "003");
    EXPECT_EQ(d.ClientCode(), "003");
    for (const int id : {7270, 7271, 7273, 7322, 7324, 7400, 7401, 7326})
        EXPECT_EQ(Text(d.Edit(id)), "") << id;
    // An index of -1 means no choice, neither yes nor no.
    for (const int id : {7402, 7403, 7404}) EXPECT_EQ(d.YesNo(id)->currentIndex(), -1) << id;
    d.OnSetLimitNew();
    EXPECT_EQ(m_sender.Count(), 0u) << "nothing typed, nothing sent";
    Type(d.Edit(7273), "1000");
    d.OnSetLimitNew();
    ASSERT_EQ(m_sender.clients.size(), 1u);
    // Combos without a choice are sent as -1, not as "Нет", so the request claims nothing about
    // the switches. The empty coefficients stay empty and the empty session count becomes 0.
    EXPECT_EQ(m_sender.clients[0], (limits::ClientMoneyRequest{"FZ00", 12, "003", "1000", "", "",
                                                               "", -1, -1, "-1", -1, 0, 0}));
}

// Enter has two meanings, depending on which control gets it. In the combo it must only open or
// close the list, without sending a request or closing the dialog.
TEST_F(LimitSetDlgTest, EnterInTheClientComboOpensAndClosesItsList) {
    CLimitClSetDlg d(m_sources, nullptr, "001");
    d.show();
    QApplication::processEvents();
    QorControls::CQorComboBoxDataBind* combo = d.ClientCombo();
    Press(combo, Qt::Key_Return);
    ASSERT_NE(combo->DropList(), nullptr);
    EXPECT_TRUE(combo->DropList()->isVisible());
    Press(combo, Qt::Key_Return);
    EXPECT_FALSE(combo->DropList()->isVisible());
    EXPECT_EQ(m_sender.Count(), 0u);
    EXPECT_TRUE(d.isVisible());
    // Elsewhere Enter presses "Установить".
    Type(d.Edit(7273), "300000");
    // The same key in an edit sends the request, and as it is accepted the dialog ends.
    Press(d.Edit(7273), Qt::Key_Return);
    ASSERT_EQ(m_sender.clients.size(), 1u);
    EXPECT_EQ(m_sender.clients[0].money, "300000");
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// The setting lives in m_settings, not in the dialog, so it carries over to dialogs opened later.
// It is written only when a set is accepted.
TEST_F(LimitSetDlgTest, CheckFreeMoneyIsKeptAfterAnAcceptedSet) {
    {
        CLimitClSetDlg d(m_sources, nullptr, "001");
        EXPECT_EQ(d.Button(7405)->GetCheck(), 0);
        d.Button(7405)->SetCheck(1);
        m_sender.code = 3;  // refused: not kept
        Type(d.Edit(7273), "1");
        d.OnSetLimitNew();
        EXPECT_EQ(m_settings.CheckFreeMoney, 0);
        // The refusal came without a text, so it is told in the protocol only.
        EXPECT_NE(m_setup.Protocol().find("FutChangeClientMoney no error message error_code = 3"),
                  std::string::npos);
        // "Восстановить" leaves it alone.
        m_sender.code = 0;
        // The check box is still ticked here, so an accepted restore would show if it wrote the
        // setting too.
        d.OnSetLimitOld();
        EXPECT_EQ(m_settings.CheckFreeMoney, 0);
        ASSERT_EQ(m_sender.clients.size(), 2u);
        // A restore carries only yesterday's two amounts. Coefficients and the spot limit are
        // empty, the switches and the session count are -1, and the free-money check is 0 despite
        // the tick.
        EXPECT_EQ(m_sender.clients[1],
                  (limits::ClientMoneyRequest{"FZ00", 12, "001", "200000.00", "0.00", "", "", -1,
                                              -1, "", -1, 0, -1}));
    }
    CLimitClSetDlg d(m_sources, nullptr, "001");
    // Ticked again by hand, because the refused attempt left the setting at 0 for this new dialog.
    d.Button(7405)->SetCheck(1);
    Type(d.Edit(7273), "2");
    d.OnSetLimitNew();
    EXPECT_EQ(m_sender.clients.back().check_free_money, 1);
    EXPECT_EQ(m_settings.CheckFreeMoney, 1);
    // A third dialog over the same settings starts with the box ticked.
    CLimitClSetDlg next(m_sources, nullptr, "001");
    EXPECT_EQ(next.Button(7405)->GetCheck(), 1);
}

}  // namespace
