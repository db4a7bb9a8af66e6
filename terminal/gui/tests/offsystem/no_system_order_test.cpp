// The off-system order dialogs offscreen over own-orders stores handed rows
// without a connection: the pre-fill of the order entry (a new order, an
// answer, an own order, an expiry of 1970), edit and delete refused on
// another firm's order, the firm comparisons of the cells, the sort of the
// negotiated lists beside the own orders view's, the missing rights, the
// 18 multi-leg cells and the refresh timer running only while shown.
#include "offsystem/no_system_order.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/instrument_codes.h"
#include "base/order_sort.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "ext/schemes/fut_info.h"
#include "ext/schemes/fut_sess_contents.h"
#include "ext/user_props.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "order_fixture.h"
#include "testing/protocol_box.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/scratch_dir.h"

namespace {

using ownorderstest::Book;
using ownorderstest::Repo;
using ownorderstest::Row;
using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
namespace fi = ext::schemes::fut_info;

// The session's instruments: a future, a spot contract, two legs, a repo
// (multi-leg of two legs), a multi-leg of type 2 and a price-less one.
struct InstrumentRow {
    // The isin_id. Orders name their instrument by it, and rd and rb name legs by it.
    int32_t id;
    const char* code;
    uint32_t signs;
    // Ids of the near and the far leg, 0 for an instrument without legs. Instrument 5 has 3 and 4,
    // so its dates read 15/03/27 and 20/06/27.
    int32_t rd = 0, rb = 0, multileg_type = 0;
    uint16_t exp_year = 2027;
    uint8_t exp_month = 3, exp_day = 15;
    // Goes into code_vcb. The dialog shows it in place of a leg's code for instrument 7, hence the
    // distinct "SWAPX" there.
    const char* contract = "Si";
};
// Rows that stop early take the defaults above. The ids 3 and 4 must stay in the table, since the
// last three rows use them as legs, and LegB's own expiry is what tells the far leg from the near
// one.
const InstrumentRow kInstruments[] = {
    {1, "Si-3", 0x51},
    {2, "SPOT", 0x55},
    {3, "LegA", 0x51, 0, 0, 0, 2027, 3, 15},
    {4, "LegB", 0x51, 0, 0, 0, 2027, 6, 20},
    {5, "RepoAB", 0x151 | 0x1000, 3, 4, 1},
    {6, "MlAB", 0x151, 3, 4, 2},
    {7, "NoPrice", 0x10051, 3, 4, 1, 2027, 3, 15, "SWAPX"},
};

// Plays the connection's part by hand: rows go straight into the stores through OnData and
// OnDataEnd, and a dialog is opened over them. SetUp loads instruments and reference data; a test
// then adds orders with OtcBlock or RepoBlock, calls Open, selects a row and acts. What the dialog
// asks of the outside lands in m_status, m_deleted and m_opened, which the tests compare. The
// contexts and several globals are process-wide, so TearDown has to undo them.
class NoSystemOrderTest : public ownorderstest::OrderStoreTest {
  protected:
    void SetUp() override {
        OrderStoreTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        m_saved_order = PendingOrder::Take();
        m_old_user_code = g_strUserCode;
        m_old_own = g_szOwnClientCode;
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_strUserCode = "FZ00";
        g_szOwnClientCode = "FZ00000";
        // The sort choice outlives a dialog and so would outlive a test; both start from code
        // first.
        g_nNegotiatedOrderSort = 0;
        g_nNegotiatedMultilegOrderSort = 0;
        m_sess.reset(new ext::CZvFutSessContentsDataStream(nullptr));
        // There is no connection behind the stream, so the fixture creates it itself before
        // handing in rows.
        m_sess->Create();
        exttest::RowMaker<Contents> row(CreateFutSessContentsScheme);
        int64_t revision = 0;
        for (const InstrumentRow& i : kInstruments) {
            // Serves as both row id and revision, so every instrument is a separate row with a
            // growing revision.
            ++revision;
            // One row maker is reused for all instruments. Each field set here is overwritten in
            // every pass, so nothing is carried over from the instrument before.
            row.Repl(revision, revision)
                .Set(Contents::isin_id, i.id)
                .Set(Contents::signs, static_cast<int32_t>(i.signs))
                .Set(Contents::isin_id_rd, i.rd)
                .Set(Contents::isin_id_rb, i.rb)
                .Set(Contents::multileg_type, i.multileg_type)
                .Set(Contents::roundto, 2)
                .Set(Contents::min_step, 0.01)
                .Set(Contents::step_price, 1.0)
                .Set(Contents::short_isin, i.code)
                .Set(Contents::isin, i.code)
                .Set(Contents::name, std::string("name of ") + i.code)
                .Set(Contents::code_vcb, i.contract)
                .Set(Contents::d_exp, ZvTIME{i.exp_year, i.exp_month, i.exp_day, 12, 0, 0, 0, 0});
            m_sess->OnData(row.Record(), Contents::kIndex);
        }
        m_sess->OnDataEnd();
        // Keeps a global pointer to this stream; TearDown clears it before the stream is released.
        SetInstrumentShortCodes(m_sess.get());
        m_info.reset(new CZvFutInfoDataStream(nullptr));
        m_info->Create();
        // Gives the user's firm its VQN code, without which FirmHasOffSystemRights answers false.
        Firm("FZ00000", "FZ00");
        m_selections = std::make_unique<CAppSelections>(m_info);
        // Two different defaults, so that a test can tell which one was taken: "007" for the
        // future, "077" for the spot contract and the multi-leg order.
        CInvestorDlg::SetDefaults("007", "077");
        Switched();
        // Comes after the instruments are loaded, as the multi-leg store is made over them.
        MakeMultileg(m_sess);

        CNoSystemContext context;
        context.settings = &m_settings;
        context.instruments = m_sess;
        context.fut_info = m_info.get();
        context.order_book = [this] {
            return ext::CZvDSLockReader<CZvFutOrderBookDataStream>(m_book);
        };
        context.multileg_orders = [this] {
            return ext::CZvDSLockReader<CZvMultilegOrdersDataStream>(m_multileg);
        };
        context.show_status = [this](const std::string& text) { m_status.push_back(text); };
        // Stands in for the transaction: notes the id, lets m_on_delete act as if something
        // happened during the wait, then reports 9, an amount no order here has. The reference is
        // written after the hook, so a caller must pass a variable that outlives the dialog.
        context.delete_order = [this](int64_t id, int32_t& remaining) {
            m_deleted.push_back(id);
            if (m_on_delete) m_on_delete();
            remaining = 9;
            return true;
        };
        // Records the state at the moment of opening. Take removes the pending order, so each
        // entry holds just its own, and the globals are copied now because the dialog puts the
        // current instrument back once this call returns.
        context.open_order_entry = [this](const NegotiatedOrderEntry& entry, QWidget* opener) {
            Opened opened{entry,
                          opener,
                          PendingOrder::Take(),
                          g_nCurrentIsinId,
                          g_nOrderTypePreset,
                          g_nRepoOrderTypePreset,
                          g_strOrderRdLegExpiry,
                          g_strOrderRbLegExpiry};
            m_opened.push_back(opened);
        };
        SetNoSystemContext(context);
        m_settings.OptionBeepAnyError = 0;
    }
    // The dialog goes first, while the context and stores it reads still exist. The pointer to the
    // instruments is cleared before m_sess is released, and the base, which holds the order
    // stores, ends last.
    void TearDown() override {
        m_dialog.reset();
        SetNoSystemContext({});
        m_selections.reset();
        m_saved_order.Publish();
        g_strUserCode = m_old_user_code;
        g_szOwnClientCode = m_old_own;
        g_szFirmCode.Set(m_old_firm);
        SetInstrumentShortCodes(nullptr);
        g_nCurrentIsinId = 0;
        SetProtocolBoxUi(nullptr);
        SetResourceModule(nullptr);
        m_sess.reset();
        m_info.reset();
        OrderStoreTest::TearDown();
    }

    // A dealer row of the reference data.
    void Firm(const std::string& code, const std::string& vqn) {
        exttest::RowMaker<fi::diler> row(CreateFutInfoScheme);
        // Each call adds a row with a higher revision, even for a code already present. The test
        // of the rights relies on the later row deciding: a second "FZ00000" with an empty VQN
        // code takes the rights away.
        ++m_info_revision;
        row.Repl(m_info_revision, m_info_revision)
            .Set(fi::diler::client_code, code)
            .Set(fi::diler::vqn_code, vqn);
        m_info->OnData(row.Record(), fi::diler::kIndex);
        m_info->OnDataEnd();
    }

    // An off-system order of the orders log, with its VQN codes.
    struct Otc {
        Row row;
        // The addressee's and the sender's VQN codes. They are kept beside the row because FillRow
        // does not take them.
        std::string to_vqn, from_vqn;
    };
    // Hands all orders in as one block, closed by a single End.
    void OtcBlock(const std::vector<Otc>& orders) {
        for (const Otc& o : orders) {
            Row r = o.row;
            // Bit 0x4 marks an order as off-system. It is set on a copy, so the caller's row stays
            // as it was.
            r.status |= 0x4;
            ownorderstest::FillRow(m_log_row, r, ++m_revision);
            // Set after FillRow on the same reused record, for every order, so no code of the
            // previous order remains.
            m_log_row.Set(Book::broker_to_vqn, o.to_vqn).Set(Book::broker_from_vqn, o.from_vqn);
            m_book->OnData(m_log_row.Record(), Book::kIndex);
        }
        End();
    }
    // The multi-leg counterpart of OtcBlock. All its orders share one moment, which the dialog
    // shows as the date in column 13.
    void RepoBlock(const std::vector<Otc>& orders, ZvTIME moment) {
        for (const Otc& o : orders) {
            Row r = o.row;
            r.status |= 0x4;
            ownorderstest::FillRow(m_repo_row, r, ++m_revision);
            m_repo_row.Set(Repo::broker_to_vqn, o.to_vqn)
                .Set(Repo::broker_from_vqn, o.from_vqn)
                .Set(Repo::moment, moment);
            m_multileg->OnData(m_repo_row.Record(), Repo::kIndex);
        }
        m_multileg->OnDataEnd();
    }

    // Gives the dialog to m_dialog, which destroys the one before it; a reference from an earlier
    // call is then no longer valid. RefreshView is called directly, so the rows are there at once
    // without waiting for the timer.
    template <class Dialog = CNoSystemOrder>
    Dialog& Open(bool show = true) {
        auto* dialog = new Dialog();
        m_dialog.reset(dialog);
        m_init_result = dialog->OnInitDialog();
        if (show) dialog->show();
        dialog->RefreshView();
        return *dialog;
    }
    // A negative row clears the selection, which is how the tests reach the cases without an
    // order.
    static void Select(CNoSystemOrderBase& dialog, int row) {
        auto* list = dialog.List();
        if (row < 0) {
            list->selectionModel()->clearSelection();
            return;
        }
        const QModelIndex index = list->model()->index(row, 0);
        list->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Finds the order by id because its row depends on the sort chosen. Select takes the -1 of a
    // missing order as "no selection", so a wrong id shows up as a refusal or a new order.
    static int RowOf(CNoSystemOrderBase& dialog, int64_t id) {
        for (int row = 0; row < dialog.ItemCount(); ++row)
            if (dialog.GetOrderAt(row)->id_ord == id) return row;
        return -1;
    }
    // sendEvent delivers the key before it returns, so the result can be checked on the next line.
    static void Key(QWidget* to, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
    }

    // Another firm's buy of FZ01 addressed to us (id 1), our own sell to
    // FZ01 (id 2) with an expiry of 1970, a buy of AB01 of another
    // settlement firm addressed to us (id 3) on the spot contract.
    void ThreeOrders() {
        Otc other{{.id = 1,
                   .amount = 4,
                   .client = "FZ01005",
                   .dir = 1,
                   .isin = 1,
                   .price = 101.5,
                   .login = "N9",
                   .broker_to = "FZ00000",
                   .comment = "answer me  "},
                  "FZ00",
                  "FZ01"};
        // A real date, shown as 2027/02/03 in the list and passed on as 20270203 to the order
        // entry.
        other.row.expiry = ZvTIME{2027, 2, 3, 0, 0, 0, 0, 0};
        Otc own{{.id = 2,
                 .amount = 3,
                 .client = "FZ00002",
                 .dir = 2,
                 .isin = 1,
                 .price = 99,
                 .login = "N1",
                 .broker_to = "FZ01000",
                 .comment = "mine"},
                "FZ01",
                "FZ00"};
        // The last day of 1970, while the multi-leg test uses the first: both must read as no
        // expiry, so the rule cannot rest on a single date.
        own.row.expiry = ZvTIME{1970, 12, 31, 0, 0, 0, 0, 0};
        Otc far{{.id = 3,
                 .amount = 2,
                 .client = "AB01003",
                 .dir = 1,
                 .isin = 2,
                 .price = 50,
                 .login = "X7",
                 .broker_to = "FZ00000"},
                "FZ00",
                "AB01"};
        OtcBlock({other, own, far});
    }

    struct Opened {
        NegotiatedOrderEntry entry;
        QWidget* opener;
        PendingOrder order;
        int32_t current_isin;
        int32_t type_preset, repo_preset;
        std::string rd_expiry, rb_expiry;
    };

    CTradeAppSettings m_settings;
    basetest::FakeBox m_box;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    int64_t m_info_revision = 0;
    std::unique_ptr<CAppSelections> m_selections;
    // Owned by the fixture so that a delete hook can destroy the dialog in the middle of a call.
    std::unique_ptr<CNoSystemOrderBase> m_dialog;
    bool m_init_result = false;
    std::vector<std::string> m_status;
    std::vector<int64_t> m_deleted;
    std::function<void()> m_on_delete;
    std::vector<Opened> m_opened;
    PendingOrder m_saved_order;
    std::string m_old_user_code, m_old_own, m_old_firm;
};

// Covers both meanings of Enter: a new order when nothing is selected, an answer when a row is.
TEST_F(NoSystemOrderTest, EnterWithoutASelectionOpensANewOrderWithoutPriceForTheUsersFirm) {
    ThreeOrders();
    CNoSystemOrder& dialog = Open();
    EXPECT_TRUE(m_init_result);
    EXPECT_EQ(dialog.windowTitle().toStdString(), LoadResDialogText(248, 0));
    EXPECT_EQ(m_status, std::vector<std::string>{LoadResString(248)});
    ASSERT_EQ(dialog.ItemCount(), 3);
    // No instrument has this id, so a changed or unrestored value cannot pass unnoticed.
    g_nCurrentIsinId = 42;
    Select(dialog, -1);
    Key(dialog.List(), Qt::Key_Return);
    ASSERT_EQ(m_opened.size(), 1u);
    const Opened& o = m_opened[0];
    EXPECT_EQ(o.entry.is_new, 1);
    EXPECT_EQ(o.entry.direction, 1);
    EXPECT_FALSE(o.entry.multileg);
    EXPECT_EQ(o.opener, &dialog);
    // A new order has no order to copy from: the price is the "no price" value, not 0, and the
    // firm is the user's own.
    EXPECT_TRUE(IsNoPrice(o.order.price));
    EXPECT_EQ(o.order.firm, "FZ00");
    EXPECT_EQ(o.current_isin, 42);  // no target: the current one stays
    EXPECT_EQ(g_nCurrentIsinId, 42);

    // With a selection Enter answers as "Add" does, on the order's
    // instrument while the dialog is made; the current one comes back.
    Select(dialog, RowOf(dialog, 1));
    Key(dialog.List(), Qt::Key_Return);
    dialog.InsertUpdateOrder(1);
    ASSERT_EQ(m_opened.size(), 3u);
    // The instrument is 1 while the entry opens and 42 again afterwards. Entry 1 came from Enter
    // and entry 2 from the direct call, and both must agree.
    EXPECT_EQ(m_opened[1].current_isin, 1);
    EXPECT_EQ(m_opened[1].order.price, m_opened[2].order.price);
    EXPECT_EQ(m_opened[1].entry.direction, m_opened[2].entry.direction);
    EXPECT_EQ(g_nCurrentIsinId, 42);
}

// The firm of the order decides the pre-fill. Another firm's order is answered: buy (1) turns into
// sell (2), the sender becomes the addressee and the client is a default. An own order keeps its
// direction, addressee and client, "002" being the end of FZ00002.
TEST_F(NoSystemOrderTest, AnswersAndOwnOrdersArePrefilledByWhoseTheyAre) {
    ThreeOrders();
    CNoSystemOrder& dialog = Open();
    const struct {
        const char* what;
        int64_t id;
        int32_t direction;
        const char* client;
        const char* firm;
        const char* comment;
        const char* expiry;
    } cases[] = {
        // Another firm's buy: a sell to its sender, the default client;
        // trailing blanks go.
        {"other firm's buy", 1, 2, "007", "FZ01", "answer me", "20270203"},
        // Our own sell: its direction, client and addressee; 1970: none.
        {"own order", 2, 2, "002", "FZ01", "mine", ""},
        // A spot contract of another firm: the VQN Standard default.
        {"spot of another firm", 3, 2, "077", "AB01", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the record, so that each case finds exactly its own entry at index 0.
        m_opened.clear();
        Select(dialog, RowOf(dialog, c.id));
        dialog.InsertUpdateOrder(1);
        ASSERT_EQ(m_opened.size(), 1u);
        const Opened& o = m_opened[0];
        EXPECT_EQ(o.entry.direction, c.direction);
        EXPECT_EQ(o.entry.isin_id, c.id == 3 ? 2 : 1);
        EXPECT_EQ(o.order.client_code, c.client);
        EXPECT_EQ(o.order.firm, c.firm);
        EXPECT_EQ(o.order.comment, c.comment);
        EXPECT_EQ(o.order.expiry, c.expiry);
        EXPECT_EQ(o.type_preset, 1);
    }
    // An own order may be changed: mode 0 opens the replacement.
    m_opened.clear();
    Select(dialog, RowOf(dialog, 2));
    dialog.InsertUpdateOrder(0);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].entry.is_new, 0);
    EXPECT_EQ(m_opened[0].order.amount, 3);
}

// Each refusal has its own status text and opens or deletes nothing.
TEST_F(NoSystemOrderTest, EditAndDeleteRefuseOtherFirmsOrdersAndNoSelection) {
    ThreeOrders();
    CNoSystemOrder& dialog = Open();
    // Opening the dialog already wrote a status text; it is dropped so that the list below holds
    // the refusals alone.
    m_status.clear();
    Select(dialog, -1);
    dialog.InsertUpdateOrder(0);
    EXPECT_FALSE(dialog.DeleteSelectedOrder());
    Select(dialog, RowOf(dialog, 1));
    dialog.InsertUpdateOrder(0);
    Key(dialog.List(), Qt::Key_Delete);
    // In the order of the calls: edit without a selection, delete without a selection, edit of
    // another firm's order, delete of another firm's order.
    EXPECT_EQ(m_status, (std::vector<std::string>{LoadResString(1051), LoadResString(1053),
                                                  LoadResString(1057), LoadResString(1056)}));
    EXPECT_TRUE(m_opened.empty());
    EXPECT_TRUE(m_deleted.empty());
    // A refusal must not leave a wait cursor behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(NoSystemOrderTest, DeletingAnOwnOrderKeepsTheAmountOnlyInADialogThatLives) {
    ThreeOrders();
    CNoSystemOrder& dialog = Open();
    Select(dialog, RowOf(dialog, 2));
    EXPECT_TRUE(dialog.DeleteSelectedOrder());
    EXPECT_EQ(m_deleted, std::vector<int64_t>{2});
    EXPECT_EQ(dialog.DeletedAmount(), 9);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The dialog goes while the transaction waits: the order entry gets the
    // amount from the call all the same.
    m_on_delete = [this] { m_dialog.reset(); };
    // Lives in the test and not in the dialog, so it can still be written after the dialog is
    // gone.
    int32_t amount = 0;
    EXPECT_TRUE(dialog.DeleteOrderForReplacement(-1, true, "ignored", amount));
    EXPECT_EQ(amount, 9);
    // Shows that the hook really ran. From here on the reference to the dialog is dead and must
    // not be used.
    EXPECT_EQ(m_dialog, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Two comparisons of different length. The client code appears only if all four letters of the
// firm match, so FZ01 gets none beside FZ00. The sender column compares two letters: FZ matches
// and gives the login N9, AB does not and gives the VQN code AB01.
TEST_F(NoSystemOrderTest, CodeComparesTheWholeFirmAndFromItsFirstTwoLetters) {
    ThreeOrders();
    CNoSystemOrder& dialog = Open();
    const struct {
        int64_t id;
        const char* code;  // column 3
        const char* from;  // column 6
        const char* exp;   // column 9
    } cases[] = {
        {1, "", "N9", "2027/02/03"},  // FZ01: another firm, the same first two letters
        {2, "002", "N1", ""},         // our own, expiring in 1970
        {3, "", "AB01", ""},          // AB01: the sender's VQN code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const int row = RowOf(dialog, c.id);
        // RowOf gives -1 for a missing order, and the cells of such a row would say nothing about
        // the order.
        ASSERT_GE(row, 0);
        EXPECT_EQ(dialog.CellText(row, 3), c.code);
        EXPECT_EQ(dialog.CellText(row, 6), c.from);
        EXPECT_EQ(dialog.CellText(row, 9), c.exp);
    }
    const int row = RowOf(dialog, 1);
    EXPECT_EQ(dialog.CellText(row, 0), "Si-3");
    EXPECT_EQ(dialog.CellText(row, 1), "101.50");
    EXPECT_EQ(dialog.CellText(row, 2), "4");
    EXPECT_EQ(dialog.CellText(row, 4), "");
    // A sell carries a word in this column, while a buy leaves it empty.
    EXPECT_EQ(dialog.CellText(RowOf(dialog, 2), 4), LoadResString(1434));
    EXPECT_EQ(dialog.CellText(row, 5), "FZ00");
    // The list keeps the trailing blanks that the order entry's pre-fill cuts off.
    EXPECT_EQ(dialog.CellText(row, 8), "answer me  ");
    EXPECT_EQ(dialog.CellText(row, 10), "");
    EXPECT_EQ(dialog.CellText(7, 0), "");  // past the end
    // The selection names its instrument.
    Select(dialog, row);
    // The name field is read after a refresh that follows the new selection.
    dialog.RefreshView();
    EXPECT_EQ(dialog.NameEdit()->text().toStdString(), "name of Si-3");
}

TEST_F(NoSystemOrderTest, TheSortReordersTheNegotiatedListsAtOnceAndLaterOrdersFollowIt) {
    // Plain orders of our firm on two instruments, sorted by the own
    // orders view by instrument.
    Block({{.id = 10, .client = "FZ00002", .isin = 1, .price = 5},
           {.id = 11, .client = "FZ00001", .isin = 2, .price = 6}});
    // Gives the own orders view a sort of its own, so that a dialog changing the wrong list would
    // be noticed.
    m_book->SetViewOrderListSort(CompareOrdersByIsin);
    // Orders 20 and 21 are crossed on purpose: 20 has the higher client but the lower instrument.
    // By code first the result is 21, 20, by contract first 20, 21, so the two sorts cannot be
    // mistaken for each other.
    Otc a{{.id = 20, .client = "FZ00002", .isin = 1, .price = 10, .broker_to = "FZ01000"},
          "FZ01",
          "FZ00"};
    Otc b{{.id = 21, .client = "FZ00001", .isin = 2, .price = 10, .broker_to = "FZ01000"},
          "FZ01",
          "FZ00"};
    OtcBlock({a, b});
    const auto ids = [](const auto& list) {
        std::vector<int64_t> out;
        for (const auto& r : list) out.push_back(r->id_ord());
        return out;
    };
    // Taken before the dialog opens, so that a change made by opening would count as well as one
    // made by sorting.
    const auto own_view = ids(m_book->GetFilteredOrders());
    CNoSystemOrder& dialog = Open();
    // Code first: client 001 before 002.
    EXPECT_EQ(ids(m_book->GetFirmOtcOrders()), (std::vector<int64_t>{21, 20}));
    dialog.SortCombo()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends for a user's choice, so the signal
    // is raised by hand.
    emit dialog.SortCombo()->activated(1);
    EXPECT_EQ(g_nNegotiatedOrderSort, 1);
    EXPECT_EQ(ids(m_book->GetFirmOtcOrders()), (std::vector<int64_t>{20, 21}));
    EXPECT_EQ(ids(m_book->GetAllOtcOrders()), (std::vector<int64_t>{20, 21}));
    EXPECT_EQ(ids(m_book->GetFilteredOrders()), own_view);
    // A later order goes where the contract-first order puts it.
    Otc c{{.id = 22, .client = "FZ00003", .isin = 1, .price = 11, .broker_to = "FZ01000"},
          "FZ01",
          "FZ00"};
    OtcBlock({c});
    // Order 22 shares instrument 1 with 20 and has the later client 003, so it goes between 20 and
    // 21. Appended at the end it would stand last.
    EXPECT_EQ(ids(m_book->GetFirmOtcOrders()), (std::vector<int64_t>{20, 22, 21}));
    // The choice outlives the dialog.
    m_dialog.reset();
    CNoSystemOrder& again = Open();
    EXPECT_EQ(again.SortCombo()->currentIndex(), 1);
    EXPECT_EQ(again.SortCombo()->itemText(0).toStdString(), LoadResString(1770));
}

// Takes the rights away and gives them back while the same window exists, and counts the messages
// after each command.
TEST_F(NoSystemOrderTest, AFirmWithoutAVqnCodeIsToldAndTheHiddenDialogStaysHidden) {
    EXPECT_TRUE(FirmHasOffSystemRights(m_info.get()));
    // Without reference data the answer is no rights.
    EXPECT_FALSE(FirmHasOffSystemRights(nullptr));
    Firm("FZ00000", "");
    EXPECT_FALSE(FirmHasOffSystemRights(m_info.get()));

    zvtest::ScratchDir dir;
    // The frame's settings and layout files lie in a scratch directory, so the test neither reads
    // nor changes those of an installed terminal.
    const std::string ini = dir.Path("Zezize.ini"), layout = dir.Path("Zezize.ap");
    CMainFrameContext ctx;
    ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", ini.c_str(), layout.c_str(), "Zezize.chm"};
    ctx.settings = &m_settings;
    ctx.firm_count = 1;
    // Asked again through the stream at the time of the call, so rows added later by Firm take
    // effect without a new frame.
    ctx.firm_has_off_system_rights = [this](bool) { return FirmHasOffSystemRights(m_info.get()); };
    CMainFrame frame(ctx);
    ASSERT_TRUE(frame.LoadFrame(CMainFrame::IDR_MAINFRAME));
    ClearFrameWindows();
    RegisterNoSystemDialogs();
    frame.OnFrameCommand(frame_cmd::kNoSystemOrders);
    QDialog* window = frame.TradingWindow(frame_cmd::kNoSystemOrders);
    ASSERT_NE(window, nullptr);
    // The command makes the window even without the rights, and tells the user once.
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(6234));
    window->hide();
    frame.OnFrameCommand(frame_cmd::kNoSystemOrders);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(m_box.shown.size(), 2u);
    // With the code the hidden dialog shows again.
    Firm("FZ00000", "FZ00");
    frame.OnFrameCommand(frame_cmd::kNoSystemOrders);
    EXPECT_TRUE(window->isVisible());
    // Still 2: with the rights back, the third command raised no message.
    EXPECT_EQ(m_box.shown.size(), 2u);
    // The windows go while the local frame they were opened from still exists.
    ClearFrameWindows();
}

// Compares counts of refreshes in three states: made but hidden, shown, and hidden again by
// Escape.
TEST_F(NoSystemOrderTest, TheRefreshTimerRunsOnlyWhileTheDialogIsShown) {
    // Set before the dialog is made, and short, so that two more refreshes do not take long.
    m_settings.re_ask_period = 250;
    CNoSystemOrder& dialog = Open(false);
    EXPECT_FALSE(dialog.RefreshTimerActive());
    const int hidden = dialog.RefreshCount();
    dialog.show();
    EXPECT_TRUE(dialog.RefreshTimerActive());
    // Taken after show(), so a refresh made by showing does not count towards the two awaited from
    // the timer.
    const int shown = dialog.RefreshCount();
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return dialog.RefreshCount() >= shown + 2;
    }));
    EXPECT_EQ(hidden, 1);  // the one RefreshView of Open
    // Escape hides it and the count stands still.
    Key(dialog.List(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.RefreshTimerActive());
    const int after = dialog.RefreshCount();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Events were handled for 600 ms, so a timer still running would have had its chance to raise
    // the count.
    EXPECT_EQ(dialog.RefreshCount(), after);
}

// Three orders on three kinds of instrument, so that each rule for an empty or differently
// formatted cell has a case that needs it and one that does not.
TEST_F(NoSystemOrderTest, MultilegCellsOverRepoMultilegAndPricelessInstruments) {
    const ZvTIME moment{2026, 12, 16, 10, 0, 0, 0, 0};
    Otc repo{{.id = 30,
              .amount = 2,
              .client = "FZ00001",
              .dir = 2,
              .isin = 5,
              .price = 12.5,
              .status = 0x20000,
              .login = "N1",
              .broker_to = "FZ01000",
              .rate = 7.25,
              .swap = 0.125},
             "FZ01",
             "FZ00"};
    repo.row.expiry = ZvTIME{2027, 1, 5, 0, 0, 0, 0, 0};
    // The kind of deal in column 12 follows the order's status: 0x20000 on the repo gives string
    // 3224, 0x40000 here gives 3225.
    Otc multileg{{.id = 31,
                  .amount = 1,
                  .client = "FZ01002",
                  .dir = 1,
                  .isin = 6,
                  .price = 3,
                  .status = 0x40000,
                  .login = "N9",
                  .broker_to = "FZ00000",
                  .rate = 1.5,
                  .swap = 2.5},
                 "FZ00",
                 "FZ01"};
    // No kind bit in its status, so column 12 stays empty although its instrument has multi-leg
    // type 1. The sender's firm differs in the first two letters, so column 11 shows AB01 and not
    // the login X1.
    Otc priceless{{.id = 32,
                   .amount = 4,
                   .client = "AB01001",
                   .dir = 1,
                   .isin = 7,
                   .price = 8,
                   .login = "X1",
                   .broker_to = "FZ00000",
                   .rate = 3,
                   .swap = 4},
                  "FZ00",
                  "AB01"};
    multileg.row.expiry = priceless.row.expiry = ZvTIME{1970, 1, 1, 0, 0, 0, 0, 0};
    RepoBlock({repo, multileg, priceless}, moment);
    CNoSystemMultilegOrder& dialog = Open<CNoSystemMultilegOrder>();
    EXPECT_EQ(dialog.List()->GetColumnCount(), 18);
    EXPECT_TRUE(m_status.empty());  // string 284 is empty: the pane stays
    ASSERT_EQ(dialog.ItemCount(), 3);
    const struct {
        int64_t id;
        std::vector<std::string> cells;
    } cases[] = {
        // Repo of the legs (rate instrument, bit 0x1000): the far leg's
        // code, the legs' dates, the swap price in five decimals, the rate
        // in the instrument's own.
        {30,
         {"LegB", "15/03/27", "20/06/27", "2", "12.50", "0.12500", "7.25", "2500.00", "001",
          LoadResString(1434), "FZ01", "N1", LoadResString(3224), "2026/12/16", "", "",
          "2027/01/05", ""}},
        // Multi-leg of type 2: no price field, the rate empty.
        {31,
         {"LegB", "15/03/27", "20/06/27", "1", "", "2.50", "", "300.00", "", "", "FZ00", "N9",
          LoadResString(3225), "2026/12/16", "", "", "", ""}},
        // Bit 0x10000: the contract's code, no price field.
        {32,
         {"SWAPX", "15/03/27", "20/06/27", "4", "", "4.00", "", "3200.00", "", "", "FZ00", "AB01",
          "", "2026/12/16", "", "", "", ""}},
    };
    // The amounts expected in column 7 equal price / min_step * step_price * amount. Order 30
    // gives 12.5 / 0.01 * 1 * 2 = 2500, order 31 gives 3 / 0.01 * 1 * 1 = 300, and order 32 gives
    // 8 / 0.01 * 1 * 4 = 3200. The value is there even where the price cell itself is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const int row = RowOf(dialog, c.id);
        ASSERT_GE(row, 0);
        for (int column = 0; column < 18; ++column) {
            if (column == 14) continue;  // the money value needs the session's date
            EXPECT_EQ(dialog.CellText(row, column), c.cells[static_cast<size_t>(column)])
                << "column " << column;
        }
    }
    // Answering the multi-leg order of another firm: legs' dates, swap
    // price, rate, the multi-leg type and the VQN Standard default client.
    Select(dialog, RowOf(dialog, 31));
    dialog.InsertUpdateOrder(1);
    ASSERT_EQ(m_opened.size(), 1u);
    const Opened& o = m_opened[0];
    EXPECT_TRUE(o.entry.multileg);
    EXPECT_EQ(o.entry.direction, 2);
    EXPECT_EQ(o.rd_expiry, "15/03/27");
    EXPECT_EQ(o.rb_expiry, "20/06/27");
    EXPECT_EQ(o.order.swap_price, 2.5);
    EXPECT_EQ(o.order.rate, 1.5);
    // The preset equals the instrument's multileg_type: 2 for instrument 6 here, 1 for instrument
    // 5 below.
    EXPECT_EQ(o.repo_preset, 2);
    EXPECT_EQ(o.order.client_code, "077");
    Select(dialog, RowOf(dialog, 30));
    dialog.InsertUpdateOrder(1);
    ASSERT_EQ(m_opened.size(), 2u);
    EXPECT_EQ(m_opened[1].repo_preset, 1);
    // Order 30 is the firm's own, so its client from FZ00001 is kept and the default "077" is not
    // used.
    EXPECT_EQ(m_opened[1].order.client_code, "001");
}

}  // namespace
