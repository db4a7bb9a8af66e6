// The client filter and the client list offscreen over a reference-data
// store handed client rows without a connection: a range hidden lands in
// code order among the hidden clients, none selected; a double click moves
// every selected row; Enter moves the last focused list's selection and
// keeps the dialog open; Exit without Apply leaves the store; Apply with
// every client hidden empties the firm's client combos; the client list
// shows hidden clients too, in code order.
#include "firm/investor_filter.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/selections/client_sources.h"
#include "base/selections/combo_selections.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "stores/store_fixture.h"
#include "zezize_ru.h"

namespace {

namespace fi = ext::schemes::fut_info;
using Codes = std::vector<std::string>;

// The fixture feeds six client rows straight into the store, makes FZ00 the current firm and hands
// the store to the dialogs through SetInvestorDialogsStore, since they take no store in their
// constructors. Tests then act on a dialog and compare its own lists, read by Codes, with the
// store's lists, read by StoreCodes; the two may differ until Apply.
class InvestorFilterTest : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        // The firm code is global, so the earlier value is kept here and put back in TearDown;
        // otherwise later tests would run under FZ00.
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        int64_t id = 0;
        // The codes arrive out of order, so a sorted result cannot come from the order of arrival.
        // FZ01001 belongs to another firm and must not show up in any list of FZ00, which
        // therefore has five clients.
        for (const char* code :
             {"FZ00005", "FZ00001", "FZ00003", "FZ00002", "FZ00004", "FZ01001"}) {
            exttest::RowMaker<fi::investr> row(CreateFutInfoScheme);
            ++id;
            // Index 6 is the last character of the seven-character code, so FZ00005 gets the name
            // n5.
            row.Repl(id, id, 0)
                .Set(fi::investr::client_code, code)
                .Set(fi::investr::name, std::string("n") + code[6]);
            storetest::Feed(m_store, row);
        }
        SetInvestorDialogsStore(m_store.get());
    }
    void TearDown() override {
        // The dialogs' raw pointer is withdrawn before the base fixture tears down, so it cannot
        // outlive the store.
        SetInvestorDialogsStore(nullptr);
        g_szFirmCode.Set(m_old_firm);
        StoreTest::TearDown();
    }
    // The store's list of FZ00 in `lists`.
    Codes StoreCodes(const std::map<std::string, futinfo::client_list>& lists) {
        Codes codes;
        // The rows are read under the store's lock and their codes copied out as strings, so the
        // result stays usable once the lock is released. A firm without an entry gives the same
        // empty result as a firm with an empty list.
        ext::scoped_lock lock(m_store->GetLock());
        const auto it = lists.find("FZ00");
        if (it == lists.end()) return codes;
        for (const auto& c : it->second)
            codes.emplace_back(ext::TextView(c->data(), fi::investr::client_code));
        return codes;
    }
    void Hide(std::initializer_list<const char*> codes) {
        std::vector<futinfo::client_ref> hidden;
        {
            // The inner scope releases this lock before the two calls that change the store. Codes
            // that match no client are ignored, but at() throws if the firm has no clients.
            ext::scoped_lock lock(m_store->GetLock());
            for (const auto& c : m_store->FirmClients().at("FZ00"))
                for (const char* code : codes)
                    if (ext::TextView(c->data(), fi::investr::client_code) == code)
                        hidden.push_back(c);
        }
        m_store->SetHiddenInvestors("FZ00", hidden);
        m_store->RebuildVisibleInvestors("FZ00");
    }
    static void SelectRows(QorControls::CListViewCtrl* list, std::initializer_list<int> rows) {
        // Clearing first makes the given rows the whole selection; each row is then added with
        // Select, so separate rows such as 0 and 4 can be selected together.
        list->selectionModel()->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static void Focus(QWidget* w) {
        // The event is sent straight to the widget, so the test does not depend on the offscreen
        // window really becoming active.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(w, &in);
    }
    static std::vector<int32_t> Zeros(size_t n) { return std::vector<int32_t>(n, 0); }

    std::string m_old_firm;
};

TEST_F(InvestorFilterTest, ARangeHiddenLandsInCodeOrderAndNoneStaysSelected) {
    // Hidden before the dialog is built, so the dialog starts with FZ00003 already in its hidden
    // list.
    Hide({"FZ00003"});
    CChangeInvestorView d;
    EXPECT_EQ(d.Codes(0), (Codes{"FZ00001", "FZ00002", "FZ00004", "FZ00005"}));
    EXPECT_EQ(d.Codes(1), (Codes{"FZ00003"}));
    // The cell drops the four characters of the firm: FZ00002 named n2 reads 002 n2.
    EXPECT_EQ(d.VisibleList()->Owner()->CellText(1, 0), "002 n2");
    // A range of the visible list: its flags follow the selection.
    SelectRows(d.VisibleList(), {1, 2});
    EXPECT_EQ(d.Flags(0), (std::vector<int32_t>{0, 1, 1, 0}));
    // Rows 1 and 2 are FZ00002 and FZ00004, which belong on either side of FZ00003. Appending them
    // to the hidden list would give the wrong order.
    d.findChild<QPushButton*>("761")->click();
    EXPECT_EQ(d.Codes(0), (Codes{"FZ00001", "FZ00005"}));
    EXPECT_EQ(d.Codes(1), (Codes{"FZ00002", "FZ00003", "FZ00004"}));
    // The flags must be resized with their list and cleared, or an old flag would mark a different
    // client after the move.
    EXPECT_EQ(d.Flags(1), Zeros(3));
    EXPECT_TRUE(d.HiddenList()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(d.VisibleList()->Owner()->ItemCount(), 2);
    EXPECT_EQ(d.HiddenList()->model()->rowCount(), 3);

    // A double click in the hidden list moves every selected row back.
    SelectRows(d.HiddenList(), {0, 2});
    // The signal names row 2 only, yet row 0 must move too: FZ00002 and FZ00004 go back and
    // FZ00003 stays.
    emit d.HiddenList()->doubleClicked(d.HiddenList()->model()->index(2, 0));
    EXPECT_EQ(d.Codes(0), (Codes{"FZ00001", "FZ00002", "FZ00004", "FZ00005"}));
    EXPECT_EQ(d.Codes(1), (Codes{"FZ00003"}));
    EXPECT_EQ(d.Flags(0), Zeros(4));

    // Exit without Apply: the store keeps its lists.
    d.reject();
    EXPECT_EQ(StoreCodes(m_store->HiddenClients()), (Codes{"FZ00003"}));
    EXPECT_EQ(StoreCodes(m_store->VisibleClients()),
              (Codes{"FZ00001", "FZ00002", "FZ00004", "FZ00005"}));
}

TEST_F(InvestorFilterTest, EnterMovesTheLastFocusedListsSelectionAndKeepsTheDialogOpen) {
    CChangeInvestorView d;
    d.show();
    auto* show = d.findChild<QPushButton*>("760");
    auto* hide = d.findChild<QPushButton*>("761");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The visible list is active at first.
    EXPECT_EQ(d.ActiveList(), CChangeInvestorView::kVisibleList);
    SelectRows(d.VisibleList(), {0, 4});
    // A plain QDialog answers Return by clicking its default button, so visibility is checked
    // after each Enter.
    QApplication::sendEvent(&d, &enter);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Codes(1), (Codes{"FZ00001", "FZ00005"}));
    // Focus decides the active list, and only the button that moves clients out of that list stays
    // enabled.
    Focus(d.HiddenList());
    EXPECT_EQ(d.ActiveList(), CChangeInvestorView::kHiddenList);
    EXPECT_TRUE(show->isEnabled());
    EXPECT_FALSE(hide->isEnabled());
    SelectRows(d.HiddenList(), {1});
    // This time the key goes to the list itself, not the dialog. Row 1 of the hidden list is
    // FZ00005, which returns to the end of the visible list.
    QApplication::sendEvent(d.HiddenList(), &enter);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Codes(1), (Codes{"FZ00001"}));
    EXPECT_EQ(d.Codes(0), (Codes{"FZ00002", "FZ00003", "FZ00004", "FZ00005"}));
    Focus(d.VisibleList());
    EXPECT_FALSE(show->isEnabled());
    EXPECT_TRUE(hide->isEnabled());
}

TEST_F(InvestorFilterTest, ApplyWithEveryClientHiddenEmptiesTheFirmsClientCombos) {
    FutInfoStoreRef store = m_store;
    // The source is created before the dialog and kept throughout, so its later count of 0 shows
    // that it follows the store.
    COwnCodesDataSource codes(store);
    EXPECT_EQ(codes.GetCount(), 5);
    CChangeInvestorView d;
    SelectRows(d.VisibleList(), {0, 1, 2, 3, 4});
    d.OnHideSelected();
    EXPECT_TRUE(d.Codes(0).empty());
    EXPECT_EQ(codes.GetCount(), 5);  // nothing reaches the store before Apply
    // This click publishes the dialog's lists to the store.
    d.findChild<QPushButton*>("435")->click();
    EXPECT_TRUE(StoreCodes(m_store->VisibleClients()).empty());
    EXPECT_EQ(StoreCodes(m_store->HiddenClients()),
              (Codes{"FZ00001", "FZ00002", "FZ00003", "FZ00004", "FZ00005"}));
    EXPECT_EQ(codes.GetCount(), 0);
}

TEST_F(InvestorFilterTest, TheClientListShowsHiddenClientsTooInCodeOrder) {
    // Clients 002 and 004 must keep their places among the five items, neither left out nor moved
    // to the end.
    Hide({"FZ00002", "FZ00004"});
    CInvestorChange d;
    std::vector<std::string> items;
    for (int i = 0; i < d.List()->count(); ++i)
        items.push_back(d.List()->item(i)->text().toStdString());
    EXPECT_EQ(items, (Codes{"001 n1", "002 n2", "003 n3", "004 n4", "005 n5"}));
}

TEST_F(InvestorFilterTest, AnAppliedHiddenClientIsSavedAndStaysHiddenAfterARestart) {
    {
        // The scope destroys the dialog before the store is replaced further down.
        CChangeInvestorView d;
        SelectRows(d.VisibleList(), {1});
        d.OnHideSelected();
        d.OnApply();
    }
    tinyxml2::XMLDocument doc;
    auto* boxes = doc.NewElement("ComboBoxes");
    doc.InsertEndChild(boxes);
    auto* inv = doc.NewElement("InvComboBoxes");
    boxes->InsertEndChild(inv);
    // Save is given the inner InvComboBoxes element, while Restore below takes its parent,
    // ComboBoxes.
    CComboSelections(m_store).Save(inv);
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    const std::string xml = printer.CStr();
    EXPECT_NE(xml.find("HiddenInvestor"), std::string::npos) << xml;
    EXPECT_NE(xml.find("FZ00002"), std::string::npos) << xml;

    // The next run: the choices are restored before the clients arrive.
    m_store = storetest::MakeStore<CZvFutInfoDataStream>();
    // The dialogs must be pointed at the new store, or they would go on using the old one.
    SetInvestorDialogsStore(m_store.get());
    EXPECT_TRUE(CComboSelections(m_store).Restore(boxes));
    int64_t id = 0;
    // FZ00002 had id 4 and name n2 before and now has id 2 and name n, so only its code can link
    // it to the saved choice.
    for (const char* code : {"FZ00001", "FZ00002", "FZ00003"}) {
        exttest::RowMaker<fi::investr> row(CreateFutInfoScheme);
        ++id;
        row.Repl(id, id, 0).Set(fi::investr::client_code, code).Set(fi::investr::name, "n");
        storetest::Feed(m_store, row);
    }
    // The test asks for no rebuild here: feeding the row is enough to keep FZ00002 out of the
    // visible list.
    EXPECT_EQ(StoreCodes(m_store->VisibleClients()), (Codes{"FZ00001", "FZ00003"}));
    CChangeInvestorView d;
    EXPECT_EQ(d.Codes(1), (Codes{"FZ00002"}));
}

}  // namespace
