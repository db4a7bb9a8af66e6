// The options positions view and its exercise request dialog offscreen over
// an options position book handed rows, the options store with the
// session's options and exercise requests, and the variation-margin store;
// the requests go to a recording sender. The totals row, the firm-level
// row's margin and summed requests, the cancel of a request, the futures
// combo and its counters; the dialog's checks, sending and replies.
#include "positions/opt_pos_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "deal_views_fixture.h"
#include "ext/errors.h"
#include "ext/schemes/opt_sess_contents.h"
#include "positions/expirat_set_dlg.h"
#include "vireza/opt_trade_doc_positions.h"
#include "zvtest/scratch_dir.h"

namespace {

using R = std::vector<std::string>;
using OptRow = ext::schemes::opt_sess_contents::opt_sess_contents;
using ExpRow = ext::schemes::opt_sess_contents::opt_exp_orders;
using OptVm = ext::schemes::vm::opt_vm;
using vireza::CExpiratSetDlg;
using vireza::ExpirationRequest;

// The boxes shown, answered OK.
class Boxes : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    // Records the text, ignores the second argument and answers IDOK without waiting, so a test
    // can compare the exact list of boxes a call raised.
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

// Fixture that points the global PosContext at its own position book, the stores of the base
// fixture and two recording callbacks. Views and dialogs are opened without being handed any of
// these, so the context has to be filled before OpenView or OpenDialog runs.
class OptPosViewTest : public dealviewstest::DealViewsTest {
  protected:
    // The base SetUp comes first because the options, futures and margin stores used below belong
    // to it. The book keeps working through the lookup's raw pointer, so the lookup is built first
    // and has to outlive the book.
    void SetUp() override {
        DealViewsTest::SetUp();
        // Sorting and grouping start from fixed values, since the tests check rows by their
        // position in the list.
        m_settings.pos_sort = 0;
        m_settings.OptionPosGroup = 0;
        // Two calls and a put on SiZ6 (101).
        PutOption(501, "Si80C", "SI-80-CALL", 101, dealviewstest::Date(2026, 12, 17));
        PutOption(502, "Si90C", "SI-90-CALL", 101, dealviewstest::Date(2026, 12, 17));
        PutOption(503, "Si80P", "SI-80-PUT", 101, dealviewstest::Date(2027, 3, 18));
        m_lookup = std::make_unique<COptStoresPositionLookup>(m_options, m_instruments);
        m_book = std::make_unique<COptPositionBook>(m_lookup.get(), 0);
        vireza::OptPosContext& context = vireza::PosContext();
        // Assigning a fresh context first drops anything an earlier test left in a field that is
        // not set below.
        context = vireza::OptPosContext{};
        context.book = m_book.get();
        context.options = m_options;
        context.futures = m_instruments;
        context.vm = m_vm;
        // Stands in for the exchange. The request is recorded before the failure is raised, so
        // m_sent also counts requests that ended in an error. With m_fail at 0 the prepared code
        // and text are handed back through the reference parameters.
        context.change_expiration = [this](const ExpirationRequest& r, int32_t& code,
                                           std::string& text) {
            m_sent.push_back(r);
            if (m_fail != 0) throw ext::ZvTransactionError(m_fail, "failed");
            code = m_reply_code;
            text = m_reply_text;
        };
        // Keeps the chosen row as "id client", for example "503 002", instead of opening the
        // exercise dialog, so the view can be tested apart from it.
        context.exercise = [this](int32_t isin_id, const std::string& client, QWidget*) {
            m_exercised.emplace_back(std::to_string(isin_id) + " " + client);
        };
        // The protocol file is a global setting. The old name is kept so that TearDown can put it
        // back once the scratch directory is no longer in use.
        m_old_protocol = g_strProtocolFile;
        SetProtocolFile(m_dir.Path("protocol.log"));
        SetProtocolBoxUi(&m_boxes);
    }
    // Undoes SetUp from the users down to what they use: the views go first, then the context
    // holding raw pointers and callbacks that capture this fixture, then the book, and last the
    // lookup the book points to. Resetting the lookup before the book would leave the book with a
    // dangling pointer.
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        SetProtocolFile(m_old_protocol);
        m_views.clear();
        vireza::PosContext() = vireza::OptPosContext{};
        m_book.reset();
        m_lookup.reset();
        DealViewsTest::TearDown();
    }

    // Feeds one option row to the store. The revision also serves as the row's replication id, so
    // each call adds a new row and cannot change an earlier one. The id doubles as the sort order,
    // and the one date fills both d_pg and d_exec_end.
    void PutOption(int32_t id, const std::string& code, const std::string& full, int32_t fut_id,
                   const ZvTIME& d_pg) {
        exttest::RowMaker<OptRow> row(CreateOptSessContentsScheme);
        ++m_revision;
        row.Repl(m_revision, m_revision)
            .Set(OptRow::isin_id, id)
            .Set(OptRow::sort_order, id)
            .Set(OptRow::fut_isin_id, fut_id)
            .Set(OptRow::code_vcb, "Si")
            .Set(OptRow::short_isin, code)
            .Set(OptRow::isin, full)
            .Set(OptRow::d_pg, d_pg)
            .Set(OptRow::d_exec_end, d_pg);
        m_options->OnData(row.Record(), OptRow::kIndex);
        m_options->OnDataEnd();
    }
    // Feeds one exercise request. The caller picks the replication id, while the revision comes
    // from the counter shared with the other helpers and so keeps growing. The applied amount is
    // separate from the requested one: amount 3 with applied 1 shows as "3" and "1" in columns 13
    // and 14.
    void PutRequest(int64_t id, const std::string& code, int32_t isin_id, int32_t amount,
                    int32_t applied = 0) {
        exttest::RowMaker<ExpRow> row(CreateOptSessContentsScheme);
        ++m_revision;
        row.Repl(id, m_revision)
            .Set(ExpRow::client_code, code)
            .Set(ExpRow::isin_id, isin_id)
            .Set(ExpRow::amount, amount)
            .Set(ExpRow::amount_apply, applied);
        m_options->OnData(row.Record(), ExpRow::kIndex);
        m_options->OnDataEnd();
    }
    // Hands a position straight to the book, without going through a store. The default opt_type
    // of 1 is used for the options; the futures positions on 101 pass 0. A negative pos is a short
    // position.
    void File(int64_t id, const std::string& code, int32_t isin_id, int32_t pos,
              int8_t opt_type = 1, int32_t open = 0) {
        using T = ext::schemes::pos::position;
        tradetest::RowImage<T> r;
        ++m_revision;
        r.Int(T::replID, id).Int(T::replRev, m_revision).Int(T::replAct, int64_t{0});
        r.Text(T::client_code, code).Int(T::isin_id, isin_id).Int(T::pos, pos);
        r.Int(T::open_qty, open).Int(T::opt_type, opt_type);
        m_book->OnNewPosRecord(r.row.data());
    }
    vireza::CPosView& OpenView() { return Open<vireza::CPosView>(); }
    // Selects a row of the view's list.
    static void Select(vireza::CPosView& view, int row) {
        view.List()->setCurrentIndex(view.List()->model()->index(row, 0));
    }

    // Reads the whole protocol file. If nothing has been written yet the open fails and the result
    // is an empty string, which makes a later find fail cleanly.
    std::string Protocol() const {
        std::ifstream in(m_dir.Path("protocol.log"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    zvtest::ScratchDir m_dir;
    std::string m_old_protocol;
    // Declared before m_book, so that even plain member destruction, which runs in reverse order,
    // removes the book first.
    std::unique_ptr<COptStoresPositionLookup> m_lookup;
    std::unique_ptr<COptPositionBook> m_book;
    // Every request that reached the sender, including those answered by a refusal or an
    // exception.
    std::vector<ExpirationRequest> m_sent;
    std::vector<std::string> m_exercised;
    int32_t m_reply_code = 0;
    std::string m_reply_text;
    // A non-zero value makes the sender throw a transaction error with this code; 0 lets it answer
    // with m_reply_code and m_reply_text.
    int m_fail = 0;
    Boxes m_boxes;
};

TEST_F(OptPosViewTest, TotalsRowIsLastAlsoWhenTheListIsEmpty) {
    vireza::CPosView& view = OpenView();
    EXPECT_EQ(view.GetCaption(), "Позиции");
    // With no positions at all the list still has one row, the totals, whose client cell is empty
    // and whose request sum reads "0" and not blank.
    ASSERT_EQ(view.ItemCount(), 1);
    EXPECT_EQ(view.CellText(0, 0), "Итого");
    EXPECT_EQ(view.CellText(0, 2), "");
    EXPECT_EQ(view.CellText(0, 13), "0");
    // The options view's own titles and choices.
    EXPECT_EQ(view.List()->objectName(), "386");
    EXPECT_EQ(view.GroupCombo()->count(), 4);
    EXPECT_EQ(view.GroupCombo()->itemText(3).toStdString(),
              "Только записи с заявками на Экспирацию");
    EXPECT_EQ(view.SortCombo()->itemText(0).toStdString(), "Код, инструмент");

    File(1, "FZ00001", 501, 4, 1, 1);
    File(2, "FZ00002", 502, -2);
    File(3, "FA00001", 501, 7);  // another firm's
    PutRequest(11, "FZ00001", 501, 3, 1);
    PutMargin<OptVm>(21, 501, "FZ00001", 12.5, 0);
    // The view was opened before these rows arrived, so the test asks for the refresh itself
    // instead of relying on a timer.
    QorControls::SendMessage(&view, kWmRefreshView, 0, 0);
    ASSERT_EQ(view.ItemCount(), 3);
    // Column 9 is the position, 4, and column 10 the change since the opening quantity: 4 - 1 = 3.
    // The margin of 12.5 is shown with two decimals, and the client code is cut to its last three
    // characters.
    EXPECT_EQ(Row(view, 0, 15), (R{"Si80C", "17/12/26", "001", "1", "0", "0", "0", "0", "4", "4",
                                   "3", "0.00", "12.50", "3", "1"}));
    // Shorts and longs are summed apart, 2 and 4, and then netted to 4 - 2 = 2. The change is 3 -
    // 2 = 1, because the second client opened at 0 and now stands at -2. The other firm's 7 is in
    // none of the sums, nor does it have a row.
    EXPECT_EQ(Row(view, 2, 15), (R{"Итого", "", "", "1", "0", "0", "0", "2", "4", "2", "1", "0.00",
                                   "12.50", "3", "1"}));
}

TEST_F(OptPosViewTest, FirmRowShowsTheFirmMarginAndAllClientsRequests) {
    File(1, "FZ00001", 501, 5);
    File(2, "FZ00002", 501, 3);
    PutRequest(11, "FZ00001", 501, 2);
    PutRequest(12, "FZ00002", 501, 3, 3);
    PutRequest(13, "FA00001", 501, 9);  // another firm's client
    PutMargin<OptVm>(21, 501, "FZ00001", 10, 0);
    PutMargin<OptVm>(22, 501, "FZ00002", 5.5, 0);
    // Set before the view is opened, so the view has to pick up the stored grouping by itself.
    m_settings.OptionPosGroup = 1;
    vireza::CPosView& view = OpenView();
    // Both clients fold into one firm row, which has an empty client cell, and the totals row
    // follows it.
    ASSERT_EQ(view.ItemCount(), 2);
    EXPECT_EQ(Row(view, 0, 3), (R{"Si80C", "17/12/26", ""}));
    // The margin is 10 + 5.5 = 15.50, the requested amount 2 + 3 = 5 and the applied amount 0 + 3
    // = 3. The request for 9 belongs to a client of another firm and stays out.
    EXPECT_EQ(view.CellText(0, 12), "15.50");
    EXPECT_EQ(view.CellText(0, 13), "5");
    EXPECT_EQ(view.CellText(0, 14), "3");

    // Only rows with requests: both clients; only holders after a short.
    view.GroupCombo()->setCurrentIndex(3);
    view.OnSelchangeGroupCombo();
    EXPECT_EQ(m_settings.OptionPosGroup, 3);
    // This client has a position but no request. The list therefore stays at two client rows plus
    // the totals while grouping 3 is on.
    File(3, "FZ00003", 502, -1);
    QorControls::SendMessage(&view, kWmRefreshView, 0, 0);
    EXPECT_EQ(view.ItemCount(), 3);
    view.GroupCombo()->setCurrentIndex(2);
    view.OnSelchangeGroupCombo();
    EXPECT_EQ(view.ItemCount(), 3);  // 001 and 002 hold, 003 is short
}

// Cancelling is a request with the amount 0, and it is sent only when the selected row has a
// standing request above zero. Otherwise the command does nothing and shows no box.
TEST_F(OptPosViewTest, CancelExerciseSendsOnlyForAStandingRequest) {
    File(1, "FZ00001", 501, 5);
    File(2, "FZ00002", 502, 2);
    PutRequest(11, "FZ00001", 501, 2);
    PutRequest(12, "FZ00002", 502, 0);
    vireza::CPosView& view = OpenView();
    ASSERT_EQ(view.ItemCount(), 3);
    // Row 1 (002): its request is 0; the totals row; no row.
    for (int row : {1, 2}) {
        Select(view, row);
        view.CancelExerciseButton()->click();
    }
    // Qt keeps the current index and the selection as separate states, so both are cleared to get
    // a list with no row chosen.
    view.List()->setCurrentIndex(QModelIndex());
    view.List()->clearSelection();
    view.OnCancelExercise();
    EXPECT_TRUE(m_sent.empty());

    Select(view, 0);
    view.CancelExerciseButton()->click();
    ASSERT_EQ(m_sent.size(), 1u);
    // The client code FZ00001 is split into the firm part FZ00 and the client part 001. The
    // instrument goes out under its full code, although the list shows the short one, Si80C.
    // Action 11 marks the cancel; the dialog's own requests carry 12.
    EXPECT_EQ(m_sent[0].firm_code, "FZ00");
    EXPECT_EQ(m_sent[0].action, 11);
    EXPECT_EQ(m_sent[0].client_code, "001");
    EXPECT_EQ(m_sent[0].isin, "SI-80-CALL");
    EXPECT_EQ(m_sent[0].amount, 0);
    EXPECT_TRUE(m_boxes.shown.empty());

    // The replies and errors the user sees.
    const struct {
        int fail;
        int32_t code;
        std::string text, shown;
    } cases[] = {{3, 0, "", "Истек тайм-аут ожидания ответа"},
                 {1, 0, "", "Превышен лимит операций"},
                 {7, 0, "", "Ошибка при выполнении операции\n"},
                 {0, 5, "Нет заявки", "Нет заявки"}};
    for (const auto& c : cases) {
        m_fail = c.fail;
        m_reply_code = c.code;
        m_reply_text = c.text;
        // Cleared for each case because the whole list is compared, which also proves that one
        // call raises exactly one box.
        m_boxes.shown.clear();
        view.OnCancelExercise();
        EXPECT_EQ(m_boxes.shown, (R{c.shown})) << c.fail;
    }
    // A code without a text: a protocol line only.
    m_fail = 0;
    m_reply_code = 9;
    m_reply_text.clear();
    m_boxes.shown.clear();
    view.OnCancelExercise();
    EXPECT_TRUE(m_boxes.shown.empty());
    EXPECT_NE(Protocol().find("OptChangeExpiration no error message error_code = 9"),
              std::string::npos);
}

// The exercise command passes on the option's id and the short client code of the selected row.
// Without a row, or on the totals row, the callback is not called.
TEST_F(OptPosViewTest, ExerciseOpensTheDialogForTheSelectedRow) {
    File(1, "FZ00002", 503, 5);
    vireza::CPosView& view = OpenView();
    view.OnExercise();  // no row
    Select(view, 1);    // the totals row
    view.ExerciseButton()->click();
    EXPECT_TRUE(m_exercised.empty());
    Select(view, 0);
    view.ExerciseButton()->click();
    EXPECT_EQ(m_exercised, (R{"503 002"}));
}

TEST_F(OptPosViewTest, FuturesComboFiltersAndCounts) {
    File(1, "FZ00001", 501, 5);
    // Positions on the futures contract itself feed the two counters below the combo and get no
    // row in the options list.
    File(2, "FZ00001", 101, 3, 0);   // futures: long 3
    File(3, "FZ00002", 101, -2, 0);  // futures: short 2
    vireza::CPosView& view = OpenView();
    QComboBox* futures = view.FuturesCombo();
    ASSERT_NE(futures, nullptr);
    EXPECT_EQ(futures->itemText(0).toStdString(), " Все контракты");
    EXPECT_EQ(view.FuturesBuyText()->text().toStdString(), "Фьючерсные позиции на Куплю 0");
    futures->setCurrentIndex(futures->findText("SiZ6"));
    view.OnFuturesChange();
    // The chosen contract is stored in the book as its position filter, so the book and the view
    // have to agree after each change.
    EXPECT_EQ(m_book->PosFilterFutures(), "SiZ6");
    EXPECT_EQ(view.FuturesBuyText()->text().toStdString(), "Фьючерсные позиции на Куплю 3");
    EXPECT_EQ(view.FuturesSellText()->text().toStdString(), "Фьючерсные позиции на Продажу 2");
    // One option row and the totals; the two futures positions are not listed.
    EXPECT_EQ(view.ItemCount(), 2);
    // One client chosen: its counters.
    view.ClientCombo()->SelectSourceItem(2);
    EXPECT_EQ(view.FuturesBuyText()->text().toStdString(), "Фьючерсные позиции на Куплю 0");
    EXPECT_EQ(view.FuturesSellText()->text().toStdString(), "Фьючерсные позиции на Продажу 2");
    view.ClientCombo()->SelectSourceItem(0);
    // The instrument combo holds the futures' options only.
    EXPECT_EQ(view.IsinCombo()->count(), 4);

    // No option in the store has this contract as its underlying, so only the totals row and the
    // entry for all instruments remain.
    futures->setCurrentIndex(futures->findText("USDRUB"));
    view.OnFuturesChange();
    EXPECT_EQ(view.ItemCount(), 1);
    EXPECT_EQ(view.IsinCombo()->count(), 1);

    // The first entry stands for all contracts and is stored as an empty filter. The counters go
    // back to 0 although the futures positions still exist, because they count only for a chosen
    // contract.
    futures->setCurrentIndex(0);
    view.OnFuturesChange();
    EXPECT_EQ(m_book->PosFilterFutures(), "");
    EXPECT_EQ(view.SelectedFutures(), "");
    EXPECT_EQ(view.FuturesBuyText()->text().toStdString(), "Фьючерсные позиции на Куплю 0");
    EXPECT_EQ(view.FuturesSellText()->text().toStdString(), "Фьючерсные позиции на Продажу 0");
    EXPECT_EQ(view.ItemCount(), 2);
}

// Reuses the view fixture because the dialog takes just an option id and a short client code and
// finds the position, the standing request and the sender through the same context.
class ExpiratSetDlgTest : public OptPosViewTest {
  protected:
    // Only constructs the dialog. A test that checks visibility has to call show() itself first.
    std::unique_ptr<CExpiratSetDlg> OpenDialog(int32_t isin_id, const std::string& client) {
        auto dialog = std::make_unique<CExpiratSetDlg>(isin_id, client);
        return dialog;
    }
};

TEST_F(ExpiratSetDlgTest, NumbersFollowTheSelection) {
    File(1, "FZ00001", 501, 5);
    File(2, "FZ00001", 502, -3);
    PutRequest(11, "FZ00001", 501, 2);
    auto dialog = OpenDialog(501, "001");
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Заявка на Экспирацию Опционов");
    EXPECT_EQ(dialog->SeriesCombo()->currentText().toStdString(), "Si80C");
    EXPECT_EQ(dialog->PositionEdit()->text().toStdString(), "5");
    EXPECT_EQ(dialog->StandingEdit()->text().toStdString(), "2");
    // The new amount starts out as the standing request, not as the position.
    EXPECT_EQ(dialog->NewEdit()->text().toStdString(), "2");
    EXPECT_TRUE(dialog->NewEdit()->isEnabled());
    EXPECT_TRUE(dialog->SetButton()->isEnabled());

    // A short position, and a series without one: 831 and 832 disabled.
    for (const char* series : {"Si90C", "Si80P"}) {
        dialog->SeriesCombo()->setCurrentIndex(dialog->SeriesCombo()->findText(series));
        EXPECT_FALSE(dialog->NewEdit()->isEnabled()) << series;
        EXPECT_FALSE(dialog->SetButton()->isEnabled()) << series;
        EXPECT_EQ(dialog->StandingEdit()->text().toStdString(), "0");
    }
    // The loop ended on Si80P, which has no position: the position field is blank, while the
    // standing request reads "0".
    EXPECT_EQ(dialog->PositionEdit()->text().toStdString(), "");
    // Another client: no position in Si80C.
    dialog->SeriesCombo()->setCurrentIndex(dialog->SeriesCombo()->findText("Si80C"));
    dialog->ClientCombo()->SelectSourceItem(2);
    EXPECT_FALSE(dialog->SetButton()->isEnabled());

    // Digits and a leading sign only.
    dialog->ClientCombo()->SelectSourceItem(1);
    dialog->NewEdit()->setText("");
    QTest::keyClicks(dialog->NewEdit(), "-1a2.");
    EXPECT_EQ(dialog->NewEdit()->text().toStdString(), "-12");
}

TEST_F(ExpiratSetDlgTest, SendingChecksTheAmountAndTheReply) {
    File(1, "FZ00001", 501, 5);
    PutRequest(11, "FZ00001", 501, 2);
    auto dialog = OpenDialog(501, "001");
    // More than the position: 2510, the position put into the field.
    dialog->NewEdit()->setText("7");
    dialog->SetButton()->click();
    EXPECT_TRUE(m_sent.empty());
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_NE(m_boxes.shown[0].find("Есть всего позиций: 5"), std::string::npos);
    EXPECT_EQ(dialog->NewEdit()->text().toStdString(), "5");
    // Equal to the standing request: nothing.
    dialog->NewEdit()->setText("2");
    dialog->OnSetAmountNew();
    EXPECT_TRUE(m_sent.empty());

    // A time-out: 6231, the dialog stays.
    m_fail = 3;
    // 4 passes both checks, being within the position of 5 and different from the standing 2, so
    // the request reaches the sender.
    dialog->NewEdit()->setText("4");
    // Shown here because isVisible is false for a dialog that was never shown, and the checks
    // below could not tell an open one from a closed one.
    dialog->show();
    dialog->OnSetAmountNew();
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_boxes.shown.back(), "Истек тайм-аут ожидания ответа");
    EXPECT_TRUE(dialog->isVisible());
    // A refusal with a text: shown, the dialog stays.
    m_fail = 0;
    m_reply_code = 4;
    m_reply_text = "Отказ";
    dialog->OnSetAmountNew();
    EXPECT_EQ(m_boxes.shown.back(), "Отказ");
    EXPECT_TRUE(dialog->isVisible());

    // An empty field: the status note 1059, then the amount 0; reply 0
    // closes the dialog.
    m_reply_code = 0;
    dialog->NewEdit()->clear();
    dialog->OnSetAmountNew();
    EXPECT_EQ(m_status, "Не задано количество в заявке на экспирацию опциона");
    // The time-out, the refusal and this last attempt make three. The empty field counts as 0,
    // which differs from the standing 2 and is therefore sent.
    ASSERT_EQ(m_sent.size(), 3u);
    const ExpirationRequest& last = m_sent.back();
    EXPECT_EQ(last.firm_code, "FZ00");
    EXPECT_EQ(last.action, 12);
    EXPECT_EQ(last.client_code, "001");
    EXPECT_EQ(last.isin, "SI-80-CALL");
    EXPECT_EQ(last.amount, 0);
    EXPECT_FALSE(dialog->isVisible());
    // The dialog closes by being accepted and is not merely hidden, so a caller can tell a
    // successful request from a cancelled dialog.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

}  // namespace
