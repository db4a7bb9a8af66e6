// The own orders panes offscreen over own-orders stores handed rows without
// a connection: the cells, the filters and sorts, the selection following
// its orders, the order commands' hooks, deletes, group jumps and the
// layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <bit>
#include <map>

#include "base/color_table.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "controls/core/combo_data_source.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "entry/input_claim_dlg.h"
#include "gui/my_form_view.h"
#include "gui/own_orders_view.h"
#include "gui/trade_app.h"
#include "order_fixture.h"
#include "base/app_globals.h"
#include "base/stores/fut_info_store.h"
#include "ext/schemes/fut_info.h"
#include "ext/schemes/fut_sess_contents.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

using ownorderstest::Row;

// The firm's codes with the all-item first.
class CCodesSource : public QorControls::CComboDataSource {
  public:
    // Must match the length of the array in GetText and the bound checked there.
    int GetCount() const override { return 3; }
    std::string GetText(int index) const override {
        // The array is built at the first call and kept for the whole run, so a string table has
        // to be installed before that call, as SetUp does; the text of item 0 isn't loaded again
        // later.
        static const std::string texts[] = {LoadResString(1432), "001 first", "002 second"};
        // An index outside 0 to 2 gives an empty text instead of reading past the array.
        return index >= 0 && index < 3 ? texts[index] : std::string();
    }
};

// Instruments of the session, each a row of fut_sess_contents.
struct InstrumentRow {
    // Tests name just the fields they need; the rest stay zero, apart from roundto, which is 2.
    int32_t isin_id = 0;
    uint32_t signs = 0;
    int32_t multileg_type = 0, isin_id_rd = 0, roundto = 2;
    double min_step = 0, step_price = 0, last_cl_quote = 0, limit_up = 0, limit_down = 0;
};
// Builds an instruments store with no connection by handing it the rows directly: Create, one
// OnData per row, then OnDataEnd. The short name is made from the id, so instrument 10 is listed
// as "I10".
ext::ref_ptr<ext::CZvFutSessContentsDataStream> MakeInstruments(
    const std::vector<InstrumentRow>& rows) {
    using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> store(
        new ext::CZvFutSessContentsDataStream(nullptr));
    store->Create();
    // One maker serves all rows, and each field of InstrumentRow is set on every pass, defaults
    // included, so a row doesn't depend on what the previous one left.
    exttest::RowMaker<Contents> row(CreateFutSessContentsScheme);
    int64_t revision = 0;
    for (const InstrumentRow& r : rows) {
        // Numbers start at 1 and differ for each row; the same number goes into both arguments of
        // Repl.
        ++revision;
        row.Repl(revision, revision)
            .Set(Contents::isin_id, r.isin_id)
            .Set(Contents::signs, static_cast<int32_t>(r.signs))
            .Set(Contents::multileg_type, r.multileg_type)
            .Set(Contents::isin_id_rd, r.isin_id_rd)
            .Set(Contents::roundto, r.roundto)
            .Set(Contents::min_step, r.min_step)
            .Set(Contents::step_price, r.step_price)
            .Set(Contents::last_cl_quote, r.last_cl_quote)
            .Set(Contents::limit_up, r.limit_up)
            .Set(Contents::limit_down, r.limit_down)
            .Set(Contents::short_isin, "I" + std::to_string(r.isin_id));
        store->OnData(row.Record(), Contents::kIndex);
    }
    // Ends the batch, after the last row and before a view reads the store.
    store->OnDataEnd();
    return store;
}

// Gives a view a context whose hooks write down what they're asked instead of acting, so a test
// can check which command reached which hook, with what values and in what order.
class OwnOrdersViewTest : public ownorderstest::OrderStoreTest {
  protected:
    void SetUp() override {
        OrderStoreTest::SetUp();
        // Has to come before anything loads a string, since CCodesSource keeps the text it loads
        // first.
        SetResourceModule(&ZezizeRussianTable);
        Switched();
        m_context.order_book = [this] {
            return ext::CZvDSLockReader<CZvFutOrderBookDataStream>(m_book);
        };
        // m_multileg is looked up when the hook is called, not here, so a test may still call
        // MakeMultileg() in its body, as long as that comes before Open().
        m_context.multileg_orders = [this] {
            return ext::CZvDSLockReader<CZvMultilegOrdersDataStream>(m_multileg);
        };
        m_context.settings = &m_settings;
        m_context.own_codes = &m_codes;
        m_context.firm = [] { return std::string("FZ00"); };
        m_context.show_status = [this](const QString& text) { m_status.push_back(text.toStdString()); };
        // Keeps the show value along with the text, because the view asks even when the question
        // isn't to be shown; the answer is whatever the test has put into m_answer.
        m_context.message_box = [this](int show, const std::string& text, uint32_t) {
            m_asked.push_back({show, text});
            return m_answer;
        };
        // Reports 7, an amount none of ThreeOrders' rows has, so a test can tell the deleted
        // amount from the order's own. The order isn't taken out of the store: its row stays in
        // the pane after a delete.
        m_context.delete_order = [this](int64_t id, int32_t& deleted) {
            m_deleted.push_back(id);
            deleted = 7;
            return true;
        };
        m_context.open_order_entry = [this](const OwnOrderEntry& entry, QWidget* opener) {
            m_entries.push_back(entry);
            m_openers.push_back(opener);
        };
    }
    // The view goes first, while the stores and the context it points to still exist.
    void TearDown() override {
        m_view.reset();
        SetResourceModule(nullptr);
        OrderStoreTest::TearDown();
    }

    template <class View = CFutOrdersView>
    View& Open() {
        // The view keeps a pointer to m_context, so a test may change hooks and settings after
        // opening it. m_view owns it, and a second Open() in the same test destroys the first
        // view.
        auto* view = new View(&m_context);
        m_view.reset(view);
        // The key and the size are set before the initial update, and tests read the rows as soon
        // as Open() returns.
        view->SetSettingsKey(std::string(View::GetViewKey()) + "#0");
        view->resize(400, 300);
        QorControls::SendMessage(view, CFutOrdersLogView::kWmInitialUpdate, 0, 0);
        return *view;
    }
    // Order numbers from the top row down, so one comparison checks both the filter and the sort.
    std::vector<int64_t> Ids(COwnOrdersViewBase& view) {
        std::vector<int64_t> ids;
        for (int row = 0; row < view.ItemCount(); ++row) ids.push_back(view.GetOrderAt(row)->id_ord);
        return ids;
    }
    // Clears first and then adds row by row; selecting with ClearAndSelect in the loop would leave
    // just the last row. An empty list of rows clears the selection. The current row isn't moved:
    // that is Focus().
    static void Select(COwnOrdersViewBase& view, std::initializer_list<int> rows) {
        auto* list = view.List();
        list->selectionModel()->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static std::vector<int> SelectedRows(COwnOrdersViewBase& view) {
        std::vector<int> rows;
        for (const QModelIndex& i : view.List()->selectionModel()->selectedRows()) rows.push_back(i.row());
        // Qt doesn't promise that selectedRows() comes in row order, so the rows are sorted before
        // they're compared.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // NoUpdate moves the current row without changing the selection, so tests can set the two
    // apart: Enter and Space act on the focused row, Delete on the selected ones.
    static void Focus(COwnOrdersViewBase& view, int row) {
        view.List()->selectionModel()->setCurrentIndex(view.List()->model()->index(row, 0),
                                                       QItemSelectionModel::NoUpdate);
    }
    // Delivers the key press straight to the widget and returns once it's handled, so the window
    // needn't be active or have the focus.
    static void Key(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(to, &press);
    }

    // Client 001: a buy at 100 (id 2), a buy at 90 with a comment expiring
    // in 1971 (id 3); client 002: a sell at 80 (id 1) expiring in 1970.
    void ThreeOrders() {
        Row a{.id = 1, .client = "FZ00002", .dir = 2, .isin = 2, .price = 80};
        // The last day of 1970 still shows as an empty expiry cell, while order 3's date two days
        // later shows as 1971/01/02; the pair marks both sides of that boundary.
        a.expiry = ZvTIME{1970, 12, 31, 0, 0, 0, 0, 0};
        Row b{.id = 2, .amount = 5, .client = "FZ00001", .price = 100};
        Row c{.id = 3, .amount = 3, .client = "FZ00001", .price = 90, .comment = "note"};
        c.expiry = ZvTIME{1971, 1, 2, 0, 0, 0, 0, 0};
        // Handed over as 1, 2, 3, while the pane's first sort gives 3, 2, 1, so a list left in
        // arrival order would be noticed.
        Block({a, b, c});
    }

    CTradeAppSettings m_settings;
    CCodesSource m_codes;
    COwnOrdersContext m_context;
    std::unique_ptr<COwnOrdersViewBase> m_view;
    std::vector<std::string> m_status;
    std::vector<std::pair<int, std::string>> m_asked;
    // What the message box hook returns; with IDCANCEL the view must not call delete_order.
    int m_answer = IDOK;
    std::vector<int64_t> m_deleted;
    std::vector<OwnOrderEntry> m_entries;
    // Runs parallel to m_entries: opener i belongs to entry i, and null means the dialog has no
    // view to report to.
    std::vector<QWidget*> m_openers;
};

TEST_F(OwnOrdersViewTest, AnEmptyStoreShowsNoRowsAndEditOrDeleteAskForAnOrder) {
    CFutOrdersView& view = Open();
    EXPECT_EQ(view.ItemCount(), 0);
    EXPECT_EQ(view.GetSettingsKey(), "FutOrdersViewKey#0");
    EXPECT_EQ(view.GetCaption(), "Свои заявки");
    view.OnCommand(COwnOrdersViewBase::ID_EDIT);
    view.OnCommand(COwnOrdersViewBase::ID_DELETE);
    // Each of the two commands leaves its own status message, and neither gets as far as a hook.
    EXPECT_EQ(m_status, (std::vector<std::string>{LoadResString(1051), LoadResString(1051)}));
    EXPECT_TRUE(m_entries.empty());
    EXPECT_TRUE(m_deleted.empty());
    // Add without a focused row opens a new order with no opener.
    view.OnCommand(COwnOrdersViewBase::ID_ADD);
    ASSERT_EQ(m_entries.size(), 1u);
    EXPECT_TRUE(m_entries[0].add);
    EXPECT_FALSE(m_entries[0].has_order);
    EXPECT_EQ(m_openers[0], nullptr);
}

TEST_F(OwnOrdersViewTest, CellsSortsAndFilters) {
    // The rows are in the store before the view opens, so its initial update already lists them.
    ThreeOrders();
    CFutOrdersView& view = Open();
    // By client, then price.
    EXPECT_EQ(Ids(view), (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(view.CellText(0, 2), "3");
    EXPECT_EQ(view.CellText(0, 3), "001");
    EXPECT_EQ(view.CellText(0, 4), "");
    // Row 2 is order 1, the sell (direction 2); a buy leaves the cell empty, as row 0 shows.
    EXPECT_EQ(view.CellText(2, 4), LoadResString(1434));
    EXPECT_EQ(view.CellText(0, 6), "note");
    EXPECT_EQ(view.CellText(0, 7), "1971/01/02");
    EXPECT_EQ(view.CellText(2, 7), "");  // 1970
    EXPECT_EQ(view.CellText(0, 8), "");
    EXPECT_EQ(view.CellText(5, 2), "");  // past the end
    EXPECT_EQ(view.List()->GetColumnTitle(8), "");

    // By instrument, then price: the choice is remembered for the key.
    view.SortCombo()->setCurrentIndex(1);
    // The handler is called by hand after the index is set; the client combo's SelectSourceItem
    // below needs no such call.
    view.OnSortOrderComboSelChange();
    // Prices 80, 90, 100 give 1, 3, 2. The client sort had put client 001's 90 and 100 ahead of
    // client 002's 80.
    EXPECT_EQ(Ids(view), (std::vector<int64_t>{1, 3, 2}));

    // Client "001", then every client again.
    view.ClientCombo()->SelectSourceItem(1);
    EXPECT_EQ(Ids(view), (std::vector<int64_t>{3, 2}));
    view.ClientCombo()->SelectSourceItem(0);
    // The sort chosen above outlasts both filter changes.
    EXPECT_EQ(Ids(view), (std::vector<int64_t>{1, 3, 2}));
    // " All contracts" lets every instrument pass.
    EXPECT_EQ(view.IsinCombo()->itemData(0).toInt(), -1);
    // The all-item turns into an empty filter, which lets every client pass; a code item is cut
    // down to the code alone, the form shown in column 3.
    EXPECT_EQ(COwnOrdersViewBase::GetClientFilterText(LoadResString(1432)), "");
    EXPECT_EQ(COwnOrdersViewBase::GetClientFilterText("002 second"), "002");
}

TEST_F(OwnOrdersViewTest, TheSelectionFollowsItsOrdersThroughSortsAndFilters) {
    ThreeOrders();
    CFutOrdersView& view = Open();
    Select(view, {0, 1});  // ids 3 and 2
    {
        // The selection is also kept as a byte on each order in the store, which is how it can
        // outlast a rebuilt list. The reader has a scope of its own, so it's gone before the sort
        // below changes the list.
        auto reader = m_context.order_book();
        for (const auto& order : reader->GetAllOrders())
            EXPECT_EQ(order->selected != 0, order->id_ord() != 1) << order->id_ord();
    }
    view.SortCombo()->setCurrentIndex(1);
    view.OnSortOrderComboSelChange();  // 1, 3, 2
    EXPECT_EQ(SelectedRows(view), (std::vector<int>{1, 2}));
    // Orders 3 and 2 are filtered out and the list shows no selection, but their bytes must stay
    // set: the empty selection of the refilled list may not be written back, or the rows wouldn't
    // return selected once the filter is lifted.
    view.ClientCombo()->SelectSourceItem(2);  // only id 1
    EXPECT_TRUE(SelectedRows(view).empty());
    view.ClientCombo()->SelectSourceItem(0);
    EXPECT_EQ(SelectedRows(view), (std::vector<int>{1, 2}));
    // Clearing the list's selection clears the bytes.
    view.List()->selectionModel()->clearSelection();
    // Refills the list from the store; bytes still set would bring the selection back here.
    view.OnUpdate();
    EXPECT_TRUE(SelectedRows(view).empty());
}

TEST_F(OwnOrdersViewTest, DeletesInListOrderAfterOneQuestion) {
    ThreeOrders();
    CFutOrdersView& view = Open();
    Select(view, {0, 1, 2});
    // Cancel first: the question must come before the first delete, so that a refusal leaves all
    // three orders alone.
    m_answer = IDCANCEL;
    view.OnCommand(COwnOrdersViewBase::ID_DELETE);
    ASSERT_EQ(m_asked.size(), 1u);
    // The question about several orders carries 1 as its show value; the one for a single order
    // further down carries 0 while OptionConfirmDelete isn't set.
    EXPECT_EQ(m_asked[0].first, 1);
    EXPECT_EQ(m_asked[0].second, FormatResString(7650, std::string("3"))) << m_asked[0].second;
    // Checks the text itself as well: the line above would also pass if FormatResString left the
    // number out, as both sides would then lack it.
    EXPECT_NE(m_asked[0].second.find(" 3 "), std::string::npos) << m_asked[0].second;
    EXPECT_TRUE(m_deleted.empty());
    m_answer = IDOK;
    view.OnCommand(COwnOrdersViewBase::ID_DELETE);
    // The order of the rows, 3, 2, 1, not that of the order numbers.
    EXPECT_EQ(m_deleted, (std::vector<int64_t>{3, 2, 1}));
    // Three deletes reported 7 each, yet the result is 7 and not 21: amounts aren't added up over
    // the selection.
    EXPECT_EQ(view.DeletedAmount(), 7);

    // One order: asked (not shown without OptionConfirmDelete), then deleted.
    m_deleted.clear();
    Select(view, {1});
    view.OnCommand(COwnOrdersViewBase::ID_DELETE);
    EXPECT_EQ(m_asked.back().first, 0);
    EXPECT_EQ(m_deleted, (std::vector<int64_t>{2}));
    // The order entry's replace: an unknown id, then an order of id 0.
    EXPECT_FALSE(view.DeleteSelectedOrders(true, "", 99));
    EXPECT_EQ(m_status.back(), LoadResString(1059));
    // An order with number 0 really has to be in the store here. Number 99 isn't found and gives
    // message 1059, while 0 is found but refused with 1056; without this row the second call
    // couldn't reach its own message.
    Block({Row{.id = 0, .client = "FZ00001", .price = 50}});
    view.OnUpdate();
    EXPECT_FALSE(view.DeleteSelectedOrders(true, "", 0));
    EXPECT_EQ(m_status.back(), LoadResString(1056));
}

TEST_F(OwnOrdersViewTest, EnterSpaceAndEditOpenTheOrderEntry) {
    ThreeOrders();
    CFutOrdersView& view = Open();
    Focus(view, 2);  // id 1, a sell of client 002
    // Enter adds a similar order without OptionEnterUpdate.
    Key(view.List(), Qt::Key_Return);
    ASSERT_EQ(m_entries.size(), 1u);
    EXPECT_TRUE(m_entries[0].add);
    // A similar order keeps the direction of the focused one, here a sell; -1 as its number marks
    // it as new, with no order to replace.
    EXPECT_EQ(m_entries[0].dir, 2);
    EXPECT_EQ(m_entries[0].id_ord, -1);
    EXPECT_EQ(m_openers[0], nullptr);
    // With it, Enter changes the focused order, the view its opener.
    m_settings.OptionEnterUpdate = 1;
    // The focus is still on row 2, so the setting alone makes the difference between adding and
    // changing.
    Key(view.List(), Qt::Key_Return);
    ASSERT_EQ(m_entries.size(), 2u);
    EXPECT_FALSE(m_entries[1].add);
    EXPECT_EQ(m_entries[1].id_ord, 1);
    // The opener is what the dialog uses to delete the old order before it enters the new one; an
    // added order has nothing to delete and gets none.
    EXPECT_EQ(m_openers[1], &view);
    // Space on a buy order: a sell with its values.
    Focus(view, 0);  // id 3
    Key(view.List(), Qt::Key_Space);
    ASSERT_EQ(m_entries.size(), 3u);
    // Refers into m_entries, so no further entry may be pushed before its last use below. Space
    // turns the buy (1) into a sell (2) and copies the rest.
    const OwnOrderEntry& counter = m_entries[2];
    EXPECT_TRUE(counter.add);
    EXPECT_EQ(counter.dir, 2);
    EXPECT_EQ(counter.price, 90);
    EXPECT_EQ(counter.amount, 3);
    // The client goes without the firm's code, "FZ00001" as "001", and the expiry as 19710102, not
    // as the cell's 1971/01/02.
    EXPECT_EQ(counter.client, "001");
    EXPECT_EQ(counter.comment, "note");
    EXPECT_EQ(counter.expiry, "19710102");
    // The list's focus shows how Enter acts; a right double click opens
    // the focused order's contract.
    int32_t contract = 0;
    m_context.show_contract = [&](int32_t isin) { contract = isin; };
    QFocusEvent focus(QEvent::FocusIn);
    // The focus event is sent directly, so the test doesn't depend on the window being active.
    QApplication::sendEvent(view.List(), &focus);
    EXPECT_EQ(m_status.back(), LoadResString(1806));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
    // Item views receive their mouse events through the viewport, so the double click goes there
    // and not to the list.
    QApplication::sendEvent(view.List()->viewport(), &dbl);
    EXPECT_EQ(contract, 1);
    // Only one dialog of a direction without OptionManyInput.
    m_settings.OptionManyInput = 0;
    // Reports one open sell dialog and no buy dialog. Space on the focused buy asks for a sell,
    // the direction already taken, so the entry count stays at 3.
    m_context.open_dialogs = [](int dir) { return dir == 2 ? 1 : 0; };
    Key(view.List(), Qt::Key_Space);
    EXPECT_EQ(m_entries.size(), 3u);
    EXPECT_EQ(m_status.back(), LoadResString(1050));
}

TEST_F(OwnOrdersViewTest, GroupJumpsStopAtTheEnds) {
    ThreeOrders();
    CFutOrdersView& view = Open();  // 001: rows 0, 1; 002: row 2
    Focus(view, 0);
    Key(view.List(), Qt::Key_Down, Qt::ControlModifier);
    // Row 1 belongs to the same client as row 0 and is skipped; the jump also selects the row it
    // lands on.
    EXPECT_EQ(view.List()->currentIndex().row(), 2);
    EXPECT_EQ(SelectedRows(view), (std::vector<int>{2}));
    Key(view.List(), Qt::Key_Down, Qt::ControlModifier);  // the last group
    EXPECT_EQ(view.List()->currentIndex().row(), 2);
    Key(view.List(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(view.List()->currentIndex().row(), 1);  // the previous group's last row
    Key(view.List(), Qt::Key_Up, Qt::ControlModifier);  // the first group
    // With no group above, the focus stays on row 1 and doesn't fall back to the group's first
    // row.
    EXPECT_EQ(view.List()->currentIndex().row(), 1);
}

TEST_F(OwnOrdersViewTest, MultilegAddWithoutAFocusedRowCarriesNoPrice) {
    MakeMultileg();
    CMultilegOrdersView& view = Open<CMultilegOrdersView>();
    EXPECT_EQ(view.GetCaption(), LoadResString(3450));
    EXPECT_EQ(view.List()->GetColumnCount(), 10);
    view.OnCommand(COwnOrdersViewBase::ID_ADD);
    ASSERT_EQ(m_entries.size(), 1u);
    EXPECT_TRUE(m_entries[0].multileg);
    // Compared by its bits, so exactly one pattern passes and floating-point equality, where 0.0
    // equals -0.0, plays no part.
    EXPECT_EQ(std::bit_cast<uint64_t>(m_entries[0].price), 0x800C396C98F8D898u);
}

TEST_F(OwnOrdersViewTest, MultilegCellsByTheInstrumentsSigns) {
    // Instruments 10 to 13 differ in signs and type and refer to another instrument through
    // isin_id_rd. Only 20 has a price step and a step price to value an order with; 99, which 13
    // refers to, isn't in the store.
    m_context.instruments = MakeInstruments({
        {.isin_id = 10, .signs = 0x100, .multileg_type = 2, .isin_id_rd = 20},
        {.isin_id = 11, .signs = 0x10000, .isin_id_rd = 20},
        {.isin_id = 12, .signs = 0x1000, .isin_id_rd = 20},
        {.isin_id = 13, .signs = 0x100, .multileg_type = 1, .isin_id_rd = 99},
        {.isin_id = 20, .min_step = 0.01, .step_price = 0.5},
    });
    MakeMultileg(m_context.instruments);
    // All four orders have the same amount, price, rate and swap, so a difference between their
    // cells can come only from the instrument.
    RepoRow({.id = 1, .amount = 5, .isin = 10, .price = 100.25, .rate = 1.5, .swap = 2.5});
    RepoRow({.id = 2, .amount = 5, .isin = 11, .price = 100.25, .rate = 1.5, .swap = 2.5});
    RepoRow({.id = 3, .amount = 5, .isin = 12, .price = 100.25, .rate = 1.5, .swap = 2.5});
    RepoRow({.id = 4, .amount = 5, .isin = 13, .price = 100.25, .rate = 1.5, .swap = 2.5});
    m_multileg->OnDataEnd();
    CMultilegOrdersView& view = Open<CMultilegOrdersView>();
    ASSERT_EQ(view.ItemCount(), 4);
    // Rows are looked up by order number, since this test doesn't depend on the pane's sort.
    std::map<int64_t, int> row_of;
    for (int row = 0; row < 4; ++row) row_of[view.GetOrderAt(row)->id_ord] = row;
    // For order 3, 100.25 / 0.01 is 10025 steps, times 0.5 is 5012.5, times 5 is 25062.50. Its
    // rate has two decimals and its spread five; the others have it the other way round. An empty
    // sum means the instrument shows none, "0.00" that one is shown but couldn't be valued.
    const struct {
        int64_t id;
        const char *rate, *spread, *summ;
    } cases[] = {
        {1, "1.50000", "2.50", ""},           // multi-leg type 2
        {2, "1.50000", "2.50", ""},           // signs 0x10000
        {3, "1.50", "2.50000", "25062.50"},   // 5 x 100.25 / 0.01 x 0.5 of the rd leg
        {4, "1.50000", "2.50", "0.00"},       // the rd leg unknown
    };
    for (const auto& c : cases) {
        const int row = row_of[c.id];
        // Orders 1 to 4 are on instruments 10 to 13, hence 9 plus the order number.
        EXPECT_EQ(view.CellText(row, 0), "I" + std::to_string(9 + c.id)) << c.id;
        EXPECT_EQ(view.CellText(row, 1), c.rate) << c.id;
        EXPECT_EQ(view.CellText(row, 2), c.spread) << c.id;
        EXPECT_EQ(view.CellText(row, 4), c.summ) << c.id;
        EXPECT_EQ(view.CellText(row, 3), "5") << c.id;
    }
    // The value of a single unit, the 5012.5 that order 3's sum multiplies by its amount. An
    // instrument missing from the store is worth 0.
    EXPECT_EQ(CalcPriceValueById(*m_context.instruments, 20, 100.25), 5012.5);
    EXPECT_EQ(CalcPriceValueById(*m_context.instruments, 77, 100.25), 0);
}

TEST_F(OwnOrdersViewTest, OutOfBoundsBeyondTheLimitsOnly) {
    // The limits are distances from the last clearing quote, not prices: 100 + 10 and 100 - 10
    // make the bounds 110 and 90.
    m_context.instruments = MakeInstruments(
        {{.isin_id = 1, .last_cl_quote = 100, .limit_up = 10, .limit_down = 10}});
    // Two orders exactly on the bounds, which still count as inside, and two beyond them by
    // 0.00001.
    Block({Row{.id = 1, .client = "FZ00001", .price = 110},
           Row{.id = 2, .client = "FZ00001", .price = 110.00001},
           Row{.id = 3, .client = "FZ00001", .price = 90},
           Row{.id = 4, .client = "FZ00001", .price = 89.99999}});
    CFutOrdersView& view = Open();
    std::map<int64_t, bool> out;
    for (int row = 0; row < view.ItemCount(); ++row)
        out[view.GetOrderAt(row)->id_ord] = view.IsOrderOutOfBounds(row);
    EXPECT_EQ(out, (std::map<int64_t, bool>{{1, false}, {2, true}, {3, false}, {4, true}}));
    // A row past the end is simply not out of bounds.
    EXPECT_FALSE(view.IsOrderOutOfBounds(9));
    // Up to here the context had no colour table and the check was on; a table whose entry is off
    // turns it off.
    CColorTable colors;
    colors[ColorId::OrdersOutOfBound].on = 0;  // HighlightOrdersOutOfBound off
    m_context.colors = &colors;
    // Sorted by price, rows 0 and 3 are the orders at 89.99999 and 110.00001, the two reported as
    // outside above.
    EXPECT_FALSE(view.IsOrderOutOfBounds(0) || view.IsOrderOutOfBounds(1) ||
                 view.IsOrderOutOfBounds(3));
}

// The painted rows: an order beyond its instrument's upper limit in the
// table's out-of-bounds colours, one exactly on it in the list's own; the
// focused selection's highlight wins over the out-of-bounds colours.
TEST_F(OwnOrdersViewTest, OrdersBeyondTheLimitsArePaintedInTheTablesColours) {
    constexpr uint32_t kText = 0x123456, kBack = 0x00A000;  // COLORREF: 0x00BBGGRR
    CColorTable colors;
    colors[ColorId::OrdersOutOfBound] = {1, kText, kBack};
    m_context.colors = &colors;
    m_context.instruments = MakeInstruments(
        {{.isin_id = 1, .last_cl_quote = 100, .limit_up = 10, .limit_down = 10}});
    // One order exactly on the upper bound of 110 and one half a point above it.
    Block({Row{.id = 1, .client = "FZ00001", .price = 110},
           Row{.id = 2, .client = "FZ00001", .price = 110.5}});
    CFutOrdersView& view = Open();
    view.show();
    // The pixel checks go by row, so the test first makes sure that order 1 is row 0 and order 2
    // row 1.
    ASSERT_EQ(Ids(view), (std::vector<int64_t>{1, 2}));
    const auto shot = [&] { return view.List()->viewport()->grab().toImage(); };
    const auto back = [&](const QImage& image, int row) {
        // Takes one pixel two in from the cell's right edge at half height, where the short client
        // code is expected to leave the background bare.
        const QRect r = view.List()->visualRect(view.List()->model()->index(row, 3));
        const QColor c = image.pixelColor(r.right() - 2, r.center().y());
        // Puts red in the low byte, as COLORREF does, so the value can be compared with kText and
        // kBack: kText 0x123456 is red 0x56, green 0x34, blue 0x12.
        return static_cast<uint32_t>(c.red() | c.green() << 8 | c.blue() << 16);
    };
    // Some pixel of the row's texts in the text colour.
    const auto has_text = [&](const QImage& image, int row, uint32_t color) {
        const QRect r = view.List()->visualRect(view.List()->model()->index(row, 2));
        // Smoothed glyph edges blend with the background, so one pixel of the exact colour
        // anywhere in the amount cell is enough.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (static_cast<uint32_t>(c.red() | c.green() << 8 | c.blue() << 16) == color)
                    return true;
            }
        return false;
    };
    QImage image = shot();
    EXPECT_NE(back(image, 0), kBack);  // exactly on the bound
    EXPECT_EQ(back(image, 1), kBack);
    EXPECT_TRUE(has_text(image, 1, kText));
    EXPECT_FALSE(has_text(image, 0, kText));

    // Selected with the focus in the list: the highlight.
    view.activateWindow();
    view.List()->setFocus(Qt::OtherFocusReason);
    // Window activation arrives through the event loop, so events are processed until the list has
    // the focus; the highlight tested next is that of a focused list.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return view.List()->hasFocus();
    }));
    Select(view, {1});
    Focus(view, 1);
    image = shot();
    EXPECT_NE(back(image, 1), kBack);
    EXPECT_FALSE(has_text(image, 1, kText));
    // Without the highlight setting the row keeps the list's colours.
    colors[ColorId::OrdersOutOfBound].on = 0;
    // Selection and focus are both taken away, so the highlight can't be what hides the
    // background: the switched-off entry is the only reason left. The context points at this
    // table, so the change counts from the next paint.
    Select(view, {});
    view.List()->clearFocus();
    EXPECT_NE(back(shot(), 1), kBack);
}

// Without a hook of its own the view opens the order entry dialog itself:
// Edit opens it for the focused order with the view as its opener, and the
// dialog deletes the order through the view first, taking the deleted
// amount; Space opens the opposite new order with no opener; one dialog of
// a direction without OptionManyInput, by the dialogs' own counters.
TEST_F(OwnOrdersViewTest, TheOrderEntryDialogReplacesAnOrderThroughItsView) {
    // The fixture's hook would only note the entry; with none set, the view opens the real dialog.
    m_context.open_order_entry = nullptr;
    // 95 with limits of 50 allows 45 to 145, which holds all the prices of ThreeOrders.
    m_context.instruments = MakeInstruments(
        {{.isin_id = 1, .roundto = 2, .min_step = 0.01, .step_price = 1, .last_cl_quote = 95,
          .limit_up = 50, .limit_down = 50},
         {.isin_id = 2, .roundto = 2, .min_step = 0.01, .step_price = 1, .last_cl_quote = 95,
          .limit_up = 50, .limit_down = 50}});
    // The dealer is registered for the instruments' contract (no code).
    ext::ref_ptr<CZvFutInfoDataStream> info(new CZvFutInfoDataStream(nullptr));
    info->Create();
    exttest::RowMaker<ext::schemes::fut_info::fut_vcb> contract(CreateFutInfoScheme);
    // The row's code is left unset, as it is in MakeInstruments, so the instruments and the
    // contract match.
    contract.Repl(1, 1);
    info->OnData(contract.Record(), ext::schemes::fut_info::fut_vcb::kIndex);
    g_nFirmCount = 1;
    OrderEntryContext entry;
    // The entry context takes plain pointers to the settings and stores, so it's emptied at the
    // end of the test, before info is released.
    entry.settings = &m_settings;
    entry.instruments = m_context.instruments.get();
    entry.fut_info = info.get();
    SetOrderEntryContext(entry);
    // The dialog's own boxes are answered OK.
    struct Boxes : IProtocolBoxUi {
        bool CanShowHere() const override { return true; }
        int Show(const std::string&, uint32_t) override { return IDOK; }
    } boxes;
    SetProtocolBoxUi(&boxes);
    // The pending order and the direction are shared by the whole process and the dialogs work on
    // them; they're kept here and put back at the end for the tests that follow.
    const PendingOrder saved = PendingOrder::Take();
    const int32_t saved_dir = g_nOrderDir;
    ThreeOrders();
    CFutOrdersView& view = Open();
    // Collects dialogs that are windows of their own first, then those inside another widget;
    // allWidgets() returns the former again, so known ones are skipped. The result is a copy,
    // which lets the clean-up delete dialogs while going through it.
    const auto dialogs = [] {
        std::vector<CInputClaimDlg*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w)) out.push_back(d);
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w);
                d && std::find(out.begin(), out.end(), d) == out.end())
                out.push_back(d);
        return out;
    };

    Focus(view, 0);  // id 3: a buy of 3 at 90 by 001
    view.OnCommand(COwnOrdersViewBase::ID_EDIT);
    std::vector<CInputClaimDlg*> open = dialogs();
    ASSERT_EQ(open.size(), 1u);
    CInputClaimDlg* change = open[0];
    EXPECT_EQ(change->Direction(), 1);
    // The old order is already deleted by the time the dialog is open, before anything has been
    // entered in it.
    EXPECT_EQ(m_deleted, (std::vector<int64_t>{3}));
    ASSERT_FALSE(m_asked.empty());
    // rfind from position 0 tests that the question begins with text 1524; what follows it isn't
    // compared.
    EXPECT_EQ(m_asked.back().second.rfind(LoadResString(1524), 0), 0u) << m_asked.back().second;
    // Not the order's own 3: the dialog goes on with the amount the deletion reported.
    EXPECT_EQ(change->Order().amount, 7);  // the deletion's amount
    EXPECT_DOUBLE_EQ(change->Order().price, 90);
    EXPECT_EQ(change->Order().comment, "note");
    EXPECT_EQ(change->Order().expiry, "19710102");

    // Space on the same buy: a sell dialog without an opener.
    view.OnCommand(COwnOrdersViewBase::ID_SPACE);
    open = dialogs();
    ASSERT_EQ(open.size(), 2u);
    // Qt gives no order for its widget lists, so the new dialog is the one that isn't change.
    CInputClaimDlg* counter = open[0] == change ? open[1] : open[0];
    EXPECT_EQ(counter->Direction(), 2);
    EXPECT_EQ(counter->Opener(), nullptr);
    // Still the one deletion from the change: a counter order removes nothing.
    EXPECT_EQ(m_deleted.size(), 1u);

    // A sell is open: without OptionManyInput another one is refused.
    m_settings.OptionManyInput = 0;
    // open_dialogs isn't set in this test, so the refusal has to come from the count of dialogs
    // really open.
    view.OnCommand(COwnOrdersViewBase::ID_SPACE);
    EXPECT_EQ(dialogs().size(), 2u);
    EXPECT_EQ(m_status.back(), LoadResString(1050));
    // The dialogs go before the box handler and the entry context they use are withdrawn.
    for (CInputClaimDlg* d : dialogs()) delete d;
    SetProtocolBoxUi(nullptr);
    SetOrderEntryContext({});
    g_nFirmCount = 0;
    saved.Publish();
    g_nOrderDir = saved_dir;
}

// Counted in a global, since CountingLess is a plain function with no object to hold the number.
int g_comparisons = 0;
bool CountingLess(const OrderSortView& a, const OrderSortView& b) {
    ++g_comparisons;
    // Highest number first, unlike the order the rows arrive in; the strict comparison is what a
    // sort needs for equal elements.
    return a.id_ord > b.id_ord;
}

TEST_F(OwnOrdersViewTest, TheSameSortOrderAgainSortsNothing) {
    ThreeOrders();
    m_book->SetViewOrderListSort(CountingLess);
    const int once = g_comparisons;
    EXPECT_GT(once, 0);
    // Pairs of order number and amount, in the order the comparison asks for.
    EXPECT_EQ(Orders(m_book->GetFilteredOrders()), (Pairs{{3, 3}, {2, 5}, {1, 1}}));
    m_book->SetViewOrderListSort(CountingLess);
    // Passing the same function again is recognised as no change, so not one comparison is added.
    EXPECT_EQ(g_comparisons, once);
}

TEST(OwnOrdersLayoutTest, ChildrenAndFirstRectangle) {
    // The inputs, then the expected places. For 400 x 300 with r = 16, h is 24: the list starts at
    // 54 and is 300 - 72 - 10 = 218 tall, and the buttons are 385 / 4 = 96 wide, 99 apart, at y =
    // 274. With r = 13, h is 19, as 39 / 2 drops the half.
    struct Case {
        int w, h, r;
        bool flat;
        QRect list, edit, del, add, sort;
        int field;
    };
    // h = 3r/2; list at 2h+6, H-3h-10 tall; buttons (W-15)/4 wide at y H-2-h.
    const Case cases[] = {
        {400, 300, 16, true, {0, 54, 400, 218}, {3, 274, 96, 24}, {102, 274, 96, 24},
         {201, 274, 96, 24}, {300, 274, 96, 24}, 19},
        {203, 150, 13, false, {0, 44, 203, 83}, {3, 129, 47, 19}, {53, 129, 47, 19},
         {103, 129, 47, 19}, {153, 129, 47, 19}, 13},
    };
    for (const Case& c : cases) {
        // Placement is worked out from numbers alone, so no view or store is needed here.
        const auto p = COwnOrdersViewBase::PlaceFor(c.w, c.h, c.r, c.flat);
        EXPECT_EQ(p.list, c.list) << c.w;
        EXPECT_EQ(p.edit, c.edit) << c.w;
        EXPECT_EQ(p.del, c.del) << c.w;
        EXPECT_EQ(p.add, c.add) << c.w;
        EXPECT_EQ(p.sort, c.sort) << c.w;
        // The flat case adds 3 to r (16 gives 19); the other keeps r as it is (13).
        EXPECT_EQ(p.field_height, c.field) << c.w;
        // Multiplied before dividing: 3 * 13 / 2 is 19, whereas 13 / 2 * 3 would be 18.
        EXPECT_EQ(p.isin, QRect(0, 2, c.w, 3 * c.r / 2));
        EXPECT_EQ(p.client, QRect(0, 3 * c.r / 2 + 4, c.w, 3 * c.r / 2));
    }
    // The lower half of the working area, a quarter of its width.
    EXPECT_EQ(COwnOrdersViewBase::InitialRectIn(QRect(-10, 100, 800, 600)),
              QRect(QPoint(0, 400), QPoint(199, 699)));
}

}  // namespace
