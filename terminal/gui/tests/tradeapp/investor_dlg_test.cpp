// The order-entry defaults dialog offscreen over a reference-data store of
// two firms: OK stores the firm's four values, "Exit" and Escape nothing,
// Enter in a combo opens its list instead of pressing OK, and a stored
// client no longer listed selects item 0.
#include "investor_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <memory>

#include "base/app_globals.h"
#include "base/selections/app_selections.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "stores/store_fixture.h"

namespace {

namespace fi = ext::schemes::fut_info;
using QorControls::CQorComboBoxDataBind;
using QorControls::CQorEdit;

// The dialog is made without arguments, so the fixture has to have the client rows, m_app and the
// current firm code in place before a test makes one.
class InvestorDlgTest : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        m_old_firm = g_szFirmCode.Get();
        int64_t id = 0;
        // The first four characters are the firm, the last three the client: FZ00 has three
        // clients and FZ01 two. The seventh character also makes the name, so "FZ00002" is shown
        // as "002 n2".
        for (const char* code : {"FZ00001", "FZ00002", "FZ00003", "FZ01001", "FZ01002"}) {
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
    // m_app was made on m_store, so it goes before the base class takes the store down. The firm
    // code is global and gets back the value it had before the test.
    void TearDown() override {
        m_app.reset();
        g_szFirmCode.Set(m_old_firm);
        StoreTest::TearDown();
    }
    // Controls carry their numeric id as object name: 500 and 7180 are the client combos, 519 and
    // 7181 the comments, 1 is OK and 2 is "Exit". The result is null if no child of type W has the
    // id.
    template <class W>
    static W* Child(QDialog& d, int id) {
        return d.findChild<W*>(QString::number(id));
    }
    // sendEvent() delivers the press before it returns, so a test can check the effect on the next
    // line.
    static void Key(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    std::unique_ptr<CAppSelections> m_app;
    std::string m_old_firm;
};

TEST_F(InvestorDlgTest, OkStoresTheFirmsValuesAndEachFirmKeepsItsOwn) {
    {
        CInvestorDlg d;
        d.show();
        auto* code = Child<CQorComboBoxDataBind>(d, 500);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->GetSelectedText(), "001 n1");  // nothing stored: item 0
        code->SelectSourceItem(1);
        Child<CQorComboBoxDataBind>(d, 7180)->SelectSourceItem(2);
        // Only the first 20 characters come back below: "a comment longer tha".
        Child<CQorEdit>(d, 519)->setText("a comment longer than twenty");
        Child<CQorEdit>(d, 7181)->setText("spot");
        Child<QPushButton>(d, 1)->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(CInvestorDlg::GetDefaultInvestorCode(), "002 n2");
    EXPECT_EQ(CInvestorDlg::GetDefaultComment(), "a comment longer tha");
    EXPECT_EQ(CInvestorDlg::GetDefaultVqnStandardInvestorCode(), "003 n3");
    EXPECT_EQ(CInvestorDlg::GetDefaultVqnStandardComment(), "spot");

    g_szFirmCode.Set("FZ01");
    // Values are kept per firm, so after the switch FZ01 has none, although FZ00's were just
    // stored.
    EXPECT_EQ(CInvestorDlg::GetDefaultInvestorCode(), "");
    {
        CInvestorDlg d;
        EXPECT_EQ(Child<CQorEdit>(d, 519)->text(), "");
        // Item 1 of FZ01 is also shown as "002 n2", the same text as FZ00's choice; the comment
        // "other" is what tells the two firms' values apart.
        Child<CQorComboBoxDataBind>(d, 500)->SelectSourceItem(1);
        Child<CQorEdit>(d, 519)->setText("other");
        d.accept();
    }
    EXPECT_EQ(CInvestorDlg::GetDefaultInvestorCode(), "002 n2");
    EXPECT_EQ(CInvestorDlg::GetDefaultComment(), "other");

    // Back on the first firm the dialog shows its values again.
    g_szFirmCode.Set("FZ00");
    CInvestorDlg d;
    EXPECT_EQ(Child<CQorComboBoxDataBind>(d, 500)->GetSelectedText(), "002 n2");
    EXPECT_EQ(Child<CQorComboBoxDataBind>(d, 7180)->GetSelectedText(), "003 n3");
    EXPECT_EQ(Child<CQorEdit>(d, 519)->text(), "a comment longer tha");
    const auto& stored = m_app->selections.Selections().at("FZ00");
    // Two clients and two comments, all under the one firm code.
    EXPECT_EQ(stored.size(), 4u);
}

TEST_F(InvestorDlgTest, EnterInACombosTogglesItsListAndExitStoresNothing) {
    CInvestorDlg d;
    d.show();
    auto* code = Child<CQorComboBoxDataBind>(d, 500);
    code->setFocus();
    code->SelectSourceItem(2);
    Key(code, Qt::Key_Return);
    ASSERT_TRUE(code->DropList());
    EXPECT_TRUE(code->DropList()->isVisible());
    EXPECT_TRUE(d.isVisible());
    // Had Enter reached the OK button, the result would be Accepted and the dialog hidden.
    EXPECT_EQ(d.result(), 0);
    Key(code, Qt::Key_Enter);
    EXPECT_FALSE(code->DropList()->isVisible());
    EXPECT_EQ(CInvestorDlg::GetDefaultInvestorCode(), "");
    // Item 2 is still selected in the combo, so the empty defaults below show that leaving this
    // way drops a choice already made.
    Child<QPushButton>(d, 2)->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(CInvestorDlg::GetDefaultInvestorCode(), "");
    EXPECT_EQ(CInvestorDlg::GetDefaultComment(), "");
}

TEST_F(InvestorDlgTest, AStoredClientNoLongerListedSelectsTheFirstItem) {
    // "003 n3" is a listed client until it is hidden below; "009 gone" never was one. Both have to
    // end at item 0.
    CInvestorDlg::SetDefaults("003 n3", "009 gone");
    exttest::RowMaker<fi::investr> hidden(CreateFutInfoScheme);
    hidden.Set(fi::investr::client_code, "FZ00003");
    m_store->SetHiddenInvestors("FZ00",
                                {futinfo::client_ref(new futinfo::row<fi::investr>(hidden.Row()))});
    // The dialog is made only after the visible list has been rebuilt without the hidden client.
    m_store->RebuildVisibleInvestors("FZ00");
    CInvestorDlg d;
    EXPECT_EQ(Child<CQorComboBoxDataBind>(d, 500)->GetSelectedText(), "001 n1");
    EXPECT_EQ(Child<CQorComboBoxDataBind>(d, 7180)->GetSelectedText(), "001 n1");
}

}  // namespace
