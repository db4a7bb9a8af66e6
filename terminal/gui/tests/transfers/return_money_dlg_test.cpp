// The money transfer orders list handed rows made by the record library as
// its stream's message thread hands them (no connection), and the
// withdrawal orders dialog over a reference-data store handed rows: the
// list's order, updates, deletions, clear-deleted, life numbers, state
// texts and the "Cancel" flag; the questions and refusals of the
// withdrawal dialog that need no exchange.
#include "transfers/return_money_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "ext/schemes/money_transfers.h"
#include "ext/session_ids.h"
#include "selections/selections_fixture.h"
#include "testing/protocol_box.h"
#include "transfers/return_money_set_dlg.h"
#include "zezize_ru.h"

namespace {

using mt = ext::schemes::money_transfers::money_transfers;
using Maker = exttest::RowMaker<mt>;

class ReturnMoneyTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_old_session = g_nFutSessId.load();
        g_nFutSessId = 7001;
        SetProtocolBoxUi(&m_box);
    }
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        g_nFutSessId = m_old_session;
        ExtTest::TearDown();
    }

    // A row of money_transfers as the stream hands it.
    void Put(CReturnMoney& d, int64_t id, int64_t revision, const std::string& code,
             int32_t state = 0, int8_t type = 0, int64_t action = 0, int32_t session = 7001) {
        Maker row(CreateMoneyTransfersScheme);
        row.Repl(id, revision, action);
        row.Set(mt::client_code, code).Set(mt::state, state).Set(mt::type, type);
        row.Set(mt::sess_id, session).Set(mt::amount, 100.5);
        row.Set(mt::moment, ZvTIME{2026, 12, 16, 9, 5, 7, 0, 0});
        std::string name;
        ASSERT_TRUE(ext::ToWireText("Получатель", &name));  // as the exchange sends it
        row.Set(mt::rcv_name, name).Set(mt::tn_account, "40702810900000000002");
        d.OnNewRecord(row.data());
    }
    // The rows' code and state text, as the list shows them after a tick.
    static std::vector<std::string> Shown(CReturnMoney& d) {
        d.OnTimer();
        std::vector<std::string> out;
        for (int i = 0; i < d.List()->GetItemCount(); ++i)
            out.push_back(d.CellText(i, 0) + "/" + d.CellText(i, 3));
        return out;
    }

    basetest::FakeBox m_box;
    int32_t m_old_session = 0;
};

using Rows = std::vector<std::string>;

TEST_F(ReturnMoneyTest, RowsInCodeThenIdOrderUpdatedDeletedAndCleared) {
    CReturnMoney d(ReturnMoneySources{});
    Put(d, 5, 1, "FZ00002");
    Put(d, 3, 2, "FZ00002", 5);
    Put(d, 9, 3, "FZ00001", 4);
    Put(d, 4, 4, "FZ00003", 2, 0, 0, 7000);  // another session
    EXPECT_TRUE(WaitLog("Ignore money transfer record from another session (7000)"));
    EXPECT_EQ(Shown(d), Rows({"FZ00001/Исполнено", "FZ00002/Принято", "FZ00002/"}));
    EXPECT_EQ(d.CellText(0, 1), "100.50");
    EXPECT_EQ(d.CellText(0, 2), "09:05:07");
    EXPECT_EQ(d.CellText(0, 4), "Получатель");
    EXPECT_EQ(d.CellText(0, 5), "40702810900000000002");
    EXPECT_EQ(d.CellText(7, 0), "");

    // An update in place, then a code change that moves the row.
    Put(d, 5, 6, "FZ00002", 1);
    EXPECT_EQ(Shown(d), Rows({"FZ00001/Исполнено", "FZ00002/Принято", "FZ00002/Удалено"}));
    Put(d, 9, 7, "FZ00009", 4);
    EXPECT_EQ(Shown(d), Rows({"FZ00002/Принято", "FZ00002/Удалено", "FZ00009/Исполнено"}));
    // A deletion, and one of a row never seen.
    Put(d, 3, 8, "FZ00002", 0, 0, 1);
    Put(d, 77, 9, "FZ00002", 0, 0, 1);
    EXPECT_EQ(Shown(d), Rows({"FZ00002/Удалено", "FZ00009/Исполнено"}));
    // Clear-deleted below revision 7 takes the row of revision 6 only; of
    // another table, nothing.
    d.OnMoneyTransfersClearDeleted(1, 100);
    EXPECT_EQ(Shown(d).size(), 2u);
    d.OnMoneyTransfersClearDeleted(0, 7);
    EXPECT_EQ(Shown(d), Rows({"FZ00009/Исполнено"}));
    d.OnMoneyTransfersClearDeleted(0, 8);
    EXPECT_EQ(Shown(d), Rows());
    EXPECT_TRUE(WaitLog("OnMoneyTransfersClearDeleted(0, 8)"));

    // A new life number empties the list at the next tick.
    Put(d, 10, 10, "FZ00001");
    EXPECT_EQ(Shown(d).size(), 1u);
    d.OnMoneyTransfersLifeNumChanged(2);
    EXPECT_EQ(d.List()->GetItemCount(), 1);
    d.OnTimer();
    EXPECT_EQ(d.List()->GetItemCount(), 0);
}

TEST_F(ReturnMoneyTest, EveryStateText) {
    struct Case {
        int32_t state;
        int8_t type;
        uint32_t string;  // 0: empty
    };
    const Case cases[] = {{0, 0, 0},      {0, 1, 7637},   {1, 0, 7630},   {2, 0, 7631},
                          {3, 0, 7632},   {4, 0, 7633},   {5, 0, 7634},   {12, 0, 7635},
                          {13, 0, 7635},  {-1, 0, 7635},  {-11, 0, 7635}, {-13, 0, 7635},
                          {22, 0, 7638},  {23, 0, 7638},  {6, 0, 7636},   {-2, 0, 7636}};
    CReturnMoney d(ReturnMoneySources{});
    int64_t id = 0;
    for (const Case& c : cases) {
        ++id;
        Put(d, id, id, "FZ00001", c.state, c.type);
        d.OnTimer();
        // Same code: in replID order, the newest last.
        EXPECT_EQ(d.CellText(static_cast<int>(id - 1), 3),
                  c.string == 0 ? std::string() : LoadResString(c.string))
            << c.state << " " << int{c.type};
    }
}

TEST_F(ReturnMoneyTest, CancelFollowsUnrealizedOrders) {
    CReturnMoney d(ReturnMoneySources{});
    d.OnTimer();
    EXPECT_FALSE(d.CancelButton()->isEnabled());
    Put(d, 1, 1, "FZ00001", 0, 1);  // received by the clearing centre
    d.OnTimer();
    EXPECT_FALSE(d.CancelFlag());
    EXPECT_FALSE(d.CancelButton()->isEnabled());
    Put(d, 2, 2, "FZ00001", 0, 0);  // unrealized
    d.OnTimer();
    EXPECT_TRUE(d.CancelFlag());
    EXPECT_TRUE(d.CancelButton()->isEnabled());
    // Without a transaction connection the cancel fails: 1927, flag kept.
    d.OnCancelOrders();
    ASSERT_FALSE(m_box.shown.empty());
    EXPECT_EQ(m_box.shown.back(), LoadResString(1927));
    EXPECT_TRUE(d.CancelButton()->isEnabled());
}

namespace t = futinfo::t;

class ReturnMoneySetTest : public selectionstest::ClientStoreTest {
  protected:
    void SetUp() override {
        ClientStoreTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        PutClient("FZ00001", "Client One");
        PutClient("FZ00002", "Client Two");
        PutAccount(100, "FZ00000", "40702810900000000002", "7700000002");
    }
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        ClientStoreTest::TearDown();
    }
    void PutAccount(int64_t id, const std::string& code, const std::string& tn,
                    const std::string& vatin, int64_t action = 0) {
        exttest::RowMaker<t::trf_accounts> row(CreateFutInfoScheme);
        row.Repl(id, ++m_next_id, action);
        row.Set(t::trf_accounts::client_code, code).Set(t::trf_accounts::tn_account, tn);
        row.Set(t::trf_accounts::vatin, vatin).Set(t::trf_accounts::name, "Demo Brokerage");
        storetest::Feed(m_store, row);
    }
    ReturnMoneySources Sources() {
        ReturnMoneySources s;
        s.fut_info = m_store.get();
        return s;
    }
    static void AddOrder(CReturnMoneySetDlg& d, int client, const char* sum) {
        d.ClientCombo()->setCurrentIndex(client);
        d.Edit(CReturnMoneySetDlg::kSum)->setText(QString::fromLatin1(sum));
        d.OnListMoneyAdd();
    }

    basetest::FakeBox m_box;
};

TEST_F(ReturnMoneySetTest, ListAndTotalAndTheQuestionBeforeClosing) {
    CReturnMoneySetDlg d(Sources());
    EXPECT_EQ(d.AccountCombo()->currentText().toStdString(), "[FZ00000] 40702810900000000002");
    EXPECT_EQ(d.Edit(CReturnMoneySetDlg::kVatin)->text().toStdString(), "7700000002");
    ASSERT_EQ(d.ClientCombo()->count(), 2);
    EXPECT_EQ(d.ClientCombo()->itemText(1).toStdString(), "FZ00002 Client Two");
    EXPECT_FALSE(d.Button(CReturnMoneySetDlg::kApply)->isEnabled());
    // Typing 12.345 leaves 12.34 and allows adding.
    d.Edit(CReturnMoneySetDlg::kSum)->setText("12.345");
    EXPECT_EQ(d.Edit(CReturnMoneySetDlg::kSum)->text().toStdString(), "12.34");
    EXPECT_TRUE(d.Button(CReturnMoneySetDlg::kAdd)->isEnabled());
    AddOrder(d, 1, "3");
    AddOrder(d, 0, "1");
    AddOrder(d, 1, "2.5");
    AddOrder(d, 0, "0");  // nothing
    ASSERT_EQ(d.List()->GetItemCount(), 3);
    EXPECT_EQ(d.List()->GetItemText(0, 0).toStdString(), "FZ00001");
    EXPECT_EQ(d.List()->GetItemText(1, 1).toStdString(), "2.50");
    EXPECT_EQ(d.Edit(CReturnMoneySetDlg::kTotal)->text().toStdString(), "6.50");
    EXPECT_TRUE(d.Button(CReturnMoneySetDlg::kApply)->isEnabled());
    // The selected order goes; the one now in its place is selected.
    d.List()->selectRow(1);
    d.OnListMoneyDelete();
    EXPECT_EQ(d.Edit(CReturnMoneySetDlg::kTotal)->text().toStdString(), "4.00");
    EXPECT_EQ(d.List()->selectionModel()->selectedRows().front().row(), 1);

    // Closing with orders asks 1941; Cancel keeps the dialog.
    d.show();
    m_box.answer = IDCANCEL;
    d.reject();
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(1941));
    EXPECT_EQ(m_box.types[0], MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_TRUE(d.isVisible());
    m_box.answer = IDOK;
    d.reject();
    EXPECT_FALSE(d.isVisible());
    // An empty list asks nothing.
    CReturnMoneySetDlg empty(Sources());
    empty.show();
    empty.reject();
    EXPECT_EQ(m_box.shown.size(), 2u);
    EXPECT_FALSE(empty.isVisible());
}

TEST_F(ReturnMoneySetTest, ApplyRefusesAVanishedAccountAndTooLongFields) {
    {
        CReturnMoneySetDlg d(Sources());
        AddOrder(d, 0, "100");
        PutAccount(100, "FZ00000", "40702810900000000002", "7700000002", 1);  // gone
        d.OnListMoneyApply();
        ASSERT_FALSE(m_box.shown.empty());
        EXPECT_EQ(m_box.shown.back(), LoadResString(1942));
        EXPECT_EQ(d.List()->GetItemCount(), 0);
    }
    PutAccount(101, "FZ00000", "40702810900000000002", "77000000020000");  // 14 characters
    CReturnMoneySetDlg d(Sources());
    AddOrder(d, 0, "100");
    m_box.shown.clear();
    d.OnListMoneyApply();
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_NE(m_box.shown[0].find(LoadResDialogText(CReturnMoneySetDlg::IDD, 846)),
              std::string::npos)
        << m_box.shown[0];
    EXPECT_NE(m_box.shown[0].find("12"), std::string::npos);
    // Nothing was sent: the order stays.
    EXPECT_EQ(d.List()->GetItemCount(), 1);
}

}  // namespace
