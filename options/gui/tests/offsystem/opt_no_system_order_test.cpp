// The options off-system orders dialog offscreen over an own-orders store
// handed rows without a connection: another firm's order (no code, its
// originator's firm in "ОтКого", a new order in the opposite direction with
// the firm's default client code, a change refused with 1057), the firm's
// own order (its code, its login, a change in the same direction), nothing
// selected (a new order without a premium to the user's counterparty, a
// change refused with 1051) and the options headings.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_edit.h"
#include "ext/schemes/fut_info.h"
#include "ext/schemes/opt_sess_contents.h"
#include "ext/user_props.h"
#include "gui/trade_app.h"
#include "offsystem/opt_no_system.h"
#include "order_fixture.h"
#include "stores/store_fixture.h"
#include "testing/protocol_box.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"
#include "vireza/opt_order_entry.h"
#include "zezize_ru.h"

namespace {

using ownorderstest::Book;
using ownorderstest::Row;
namespace fi = ext::schemes::fut_info;

// One request to open the order entry, with the order memory and the current series copied at the
// moment of the call. Both are globals, and the current series is back at its old value once
// InsertUpdateOrder returns.
struct Opened {
    int32_t side, is_new;
    QWidget* opener;
    vireza::OptOrderMemory memory;
    int32_t current;
};

// The dialog works from global contexts that SetUp points at this fixture's stores, while
// callbacks take the place of the order entry and the status line and write to m_opened and
// m_status. A test feeds rows with Otc, closes the feed with End, calls Open, picks a row with
// Select and then reads what InsertUpdateOrder left in the two lists.
class OptNoSystemOrderTest : public ownorderstest::OrderStoreTest {
  protected:
    void SetUp() override {
        OrderStoreTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        // These two strings are process globals, so their old values are kept here and put back in
        // TearDown.
        m_old_user_code = g_strUserCode;
        m_old_own = g_szOwnClientCode;
        g_szFirmCode.Set("FZ00");
        g_strUserCode = "FZ00 counterparty";
        g_szOwnClientCode = "FZ00000";
        // No series is current at the start, which lets the first test see that answering an order
        // changes this only for the length of the call.
        g_nCurrentIsinId = 0;
        m_info.reset(new CZvFutInfoDataStream(nullptr));
        m_info->Create();
        exttest::RowMaker<fi::diler> firm(CreateFutInfoScheme);
        firm.Repl(1, 1).Set(fi::diler::client_code, "FZ00000").Set(fi::diler::vqn_code, "FZ00");
        m_info->OnData(firm.Record(), fi::diler::kIndex);
        m_info->OnDataEnd();
        m_selections = std::make_unique<CAppSelections>(m_info);
        // The first code, 007, is the one expected in the answer to another firm's order.
        CInvestorDlg::SetDefaults("007", "077");
        Switched();
        m_settings.OptionBeepAnyError = 0;
        CNoSystemContext context;
        context.settings = &m_settings;
        context.fut_info = m_info.get();
        context.order_book = [this] {
            return ext::CZvDSLockReader<CZvFutOrderBookDataStream>(m_book);
        };
        context.show_status = [this](const std::string& text) { m_status.push_back(text); };
        SetNoSystemContext(context);
        // Series 70: a call of two decimals, a step of 0.01 worth 1.0.
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        // The options store is made over the futures store, so that one has to exist first, and
        // TearDown lets it go second.
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        using O = ext::schemes::opt_sess_contents::opt_sess_contents;
        exttest::RowMaker<O> series(CreateOptSessContentsScheme);
        series.Repl(70, 1)
            .Set(O::isin_id, 70)
            .Set(O::short_isin, "IDX540BL6")
            .Set(O::isin, "IDX-12.26M191226CA540")
            .Set(O::name, "IDX call 540")
            .Set(O::code_vcb, "IDX")
            .Set(O::roundto, 2)
            .Set(O::min_step, 0.01)
            .Set(O::step_price, 1.0)
            .Set(O::signs, int32_t{0x10 | 0x40})
            .Set(O::sort_order, 70);
        storetest::Feed(m_options, series);
        vireza::OptNoSystemContext options;
        options.options = m_options.get();
        options.usd_rate = [] { return 2.0; };
        // The copies are taken inside the callback because this is the state an order entry would
        // find on opening.
        options.open_order_entry = [this](int32_t side, int32_t is_new, QWidget* opener) {
            m_opened.push_back({side, is_new, opener, vireza::OrderMemory(), g_nCurrentIsinId});
        };
        vireza::SetOptNoSystemContext(options);
        // The order memory outlives a fixture, so values left by an earlier test would otherwise
        // show up in this one.
        vireza::OrderMemory() = {};
    }
    void TearDown() override {
        // The dialog goes while its stores and contexts still stand. The contexts are emptied
        // next, since they hold raw pointers to the stores released below and lambdas that capture
        // this fixture.
        m_dialog.reset();
        SetNoSystemContext({});
        vireza::SetOptNoSystemContext({});
        vireza::OrderMemory() = {};
        g_strUserCode = m_old_user_code;
        g_szOwnClientCode = m_old_own;
        g_nCurrentIsinId = 0;
        SetProtocolBoxUi(nullptr);
        SetResourceModule(nullptr);
        // Built over m_info, so it is dropped before that stream.
        m_selections.reset();
        m_options.reset();
        m_futures.reset();
        m_info.reset();
        OrderStoreTest::TearDown();
    }
    // Feeds one order with the firms it goes to and comes from. The row is taken by value, so the
    // added status bit does not reach the caller's copy, and each call uses the next revision
    // number.
    void Otc(Row r, const std::string& to_vqn, const std::string& from_vqn) {
        r.status |= 0x4;
        ownorderstest::FillRow(m_log_row, r, ++m_revision);
        m_log_row.Set(Book::broker_to_vqn, to_vqn).Set(Book::broker_from_vqn, from_vqn);
        m_book->OnData(m_log_row.Record(), Book::kIndex);
    }
    // Replaces any earlier dialog. The explicit RefreshView brings the fed rows into the list
    // before the test reads it. The reference is good until the next Open or TearDown.
    vireza::COptNoSystemOrder& Open() {
        m_dialog = std::make_unique<vireza::COptNoSystemOrder>();
        EXPECT_TRUE(m_dialog->OnInitDialog());
        m_dialog->RefreshView();
        return *m_dialog;
    }
    // Looks the row up by order id, so the tests do not depend on how the list sorts. Gives -1
    // when the order is not listed.
    int RowOf(int64_t id) const {
        for (int row = 0; row < m_dialog->ItemCount(); ++row)
            if (m_dialog->GetOrderAt(row)->id_ord == id) return row;
        return -1;
    }
    // A negative row leaves nothing selected. Otherwise the whole row becomes both current and
    // selected, as a click would make it.
    void Select(int row) {
        auto* list = m_dialog->List();
        list->selectionModel()->clearSelection();
        if (row >= 0)
            list->selectionModel()->setCurrentIndex(
                list->model()->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // The global contexts hold the addresses of the settings and the box until TearDown clears
    // them.
    CTradeAppSettings m_settings;
    basetest::FakeBox m_box;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CAppSelections> m_selections;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    std::unique_ptr<vireza::COptNoSystemOrder> m_dialog;
    std::vector<std::string> m_status;
    std::vector<Opened> m_opened;
    std::string m_old_user_code, m_old_own;
};

TEST_F(OptNoSystemOrderTest, AnotherFirmsOrderIsAnsweredButNeverChanged) {
    // Goes from AB01 to FZ00, the user's own firm, while the second order goes the other way. The
    // blanks around the comment are deliberate: the answer is expected to carry it trimmed, as
    // "answer me".
    Row other{.id = 1,
              .amount = 4,
              .client = "AB01005",
              .dir = 1,
              .isin = 70,
              .price = 12.5,
              .login = "N9",
              .broker_to = "FZ00000",
              .comment = " answer me  "};
    // One date, two forms: the list shows 2027/02/03 and the order memory gets 20270203.
    other.expiry = ZvTIME{2027, 2, 3, 0, 0, 0, 0, 0};
    Otc(other, "FZ00", "AB01");
    // Series 71 is not in the options store, so this order's code cell is expected to stay empty.
    Row own{.id = 2,
            .amount = 3,
            .client = "FZ00002",
            .dir = 2,
            .isin = 71,
            .price = 9,
            .login = "N1",
            .broker_to = "FZ01000"};
    // The first day of 1970 counts as no expiry: both the list cell and the order memory are
    // expected to be empty.
    own.expiry = ZvTIME{1970, 1, 1, 0, 0, 0, 0, 0};
    Otc(own, "AB01", "FZ00");
    End();
    vireza::COptNoSystemOrder& dialog = Open();
    ASSERT_EQ(dialog.ItemCount(), 2);
    ASSERT_EQ(dialog.ColumnCount(), 10);
    EXPECT_EQ(dialog.List()->GetColumnTitle(1).toStdString(), "Премия");
    EXPECT_EQ(dialog.List()->GetColumnTitle(6).toStdString(), "ОтКого");
    const int theirs = RowOf(1), ours = RowOf(2);
    // The series' short code, premium in its decimals, the dollar value
    // (12.5 / 0.01 * 1.0 / 2).
    // Columns: code, type, to, from, comment, expiry.
    const struct {
        int row, column;
        std::string text;
    } cells[] = {{theirs, 0, "IDX540BL6"},
                 {theirs, 1, "12.50"},
                 {theirs, 7, "625.00"},
                 {ours, 0, ""},
                 {theirs, 3, ""},
                 {theirs, 4, ""},
                 {theirs, 5, "FZ00"},
                 {theirs, 6, "AB01"},
                 {theirs, 9, "2027/02/03"},
                 {ours, 3, "002"},
                 {ours, 4, "Прод"},
                 {ours, 6, "N1"},
                 {ours, 9, ""},
                 {ours, 2, "3"}};
    // The firm's own row shows its client code without the firm part (FZ00002 gives 002), its
    // direction and its login N1. The other firm's row leaves code and direction blank and names
    // only the firm AB01.
    for (const auto& c : cells)
        EXPECT_EQ(dialog.CellText(c.row, c.column), c.text) << c.row << "," << c.column;

    // Answered: the opposite direction, the firm's default code, the
    // originator's firm as the counterparty, its series current meanwhile.
    Select(theirs);
    // Selecting a row fills the edit with the series' full name, while the list shows the short
    // code.
    EXPECT_EQ(dialog.NameEdit()->text().toStdString(), "IDX call 540");
    // The argument is 1 for a new order and 0 for a change. The selected order has direction 1, so
    // the answer is expected on side 2.
    dialog.InsertUpdateOrder(1);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].side, 2);
    EXPECT_EQ(m_opened[0].is_new, 1);
    EXPECT_EQ(m_opened[0].opener, &dialog);
    EXPECT_EQ(m_opened[0].memory.client_code, "007");
    EXPECT_EQ(m_opened[0].memory.firm_code, "AB01");
    EXPECT_EQ(m_opened[0].memory.comment, "answer me");
    EXPECT_EQ(m_opened[0].memory.expiry, "20270203");
    EXPECT_EQ(m_opened[0].memory.premium, 12.5);
    EXPECT_EQ(m_opened[0].memory.quantity, 4);
    // The order's series is current while the order entry opens, and the 0 set in SetUp is back
    // afterwards.
    EXPECT_EQ(m_opened[0].current, 70);
    EXPECT_EQ(g_nCurrentIsinId, 0);
    // A change of it is refused.
    dialog.InsertUpdateOrder(0);
    // Still one request: the refusal comes before the order entry is asked for, and only the
    // status text tells of it.
    EXPECT_EQ(m_opened.size(), 1u);
    ASSERT_FALSE(m_status.empty());
    EXPECT_EQ(m_status.back(), LoadResString(1057));

    // The firm's own order changes in its own direction with its own code.
    Select(ours);
    // Direction 2 stays 2 here, as a change is not an answer, and the counterparty is AB01, the
    // firm the order was sent to.
    dialog.InsertUpdateOrder(0);
    ASSERT_EQ(m_opened.size(), 2u);
    EXPECT_EQ(m_opened[1].side, 2);
    EXPECT_EQ(m_opened[1].is_new, 0);
    EXPECT_EQ(m_opened[1].memory.client_code, "002");
    EXPECT_EQ(m_opened[1].memory.firm_code, "AB01");
    EXPECT_EQ(m_opened[1].memory.expiry, "");
}

TEST_F(OptNoSystemOrderTest, NothingSelectedOpensANewOrderOrRefusesAChange) {
    // No rows were fed, so the list is empty and there is nothing the dialog could fall back on.
    End();
    vireza::COptNoSystemOrder& dialog = Open();
    Select(-1);
    dialog.InsertUpdateOrder(0);
    // The change needs a selected order, so it ends in a status text and no request.
    EXPECT_TRUE(m_opened.empty());
    ASSERT_FALSE(m_status.empty());
    EXPECT_EQ(m_status.back(), LoadResString(1051));
    dialog.InsertUpdateOrder(1);
    ASSERT_EQ(m_opened.size(), 1u);
    // With no order to turn round, the new one starts on side 1.
    EXPECT_EQ(m_opened[0].side, 1);
    // A missing premium has its own mark, tested through IsNoPremium and not by comparing with a
    // number.
    EXPECT_TRUE(vireza::IsNoPremium(m_opened[0].memory.premium));
    // The counterparty is the whole of g_strUserCode as SetUp left it, not a firm code cut from
    // it.
    EXPECT_EQ(m_opened[0].memory.firm_code, "FZ00 counterparty");
    EXPECT_EQ(m_opened[0].memory.order_type, 0);
}

}  // namespace
