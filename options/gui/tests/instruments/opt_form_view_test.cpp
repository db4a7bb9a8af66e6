// The options instrument window offscreen over stand-in stores: an options
// store handed rows, an aggregated book stream handed rows and adopted by a
// trade document, an own-orders store with a snapshot of the firm's orders;
// the order entry, the cancellation, the boxes and the status bar recorded
// through the window's context.
#include "instruments/opt_form_view.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/trade/aggr_stream.h"
#include "base/trade/trade_doc.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_static.h"
#include "ext/schemes/aggr.h"
#include "gui/trade_app.h"
#include "instruments/inst_rows.h"
#include "mainframe/main_frame.h"
#include "order_fixture.h"
#include "stores/store_fixture.h"
#include "testing/row_maker.h"
#include "vireza/opt_entry_strings.h"
#include "zezize_ru.h"

namespace {

namespace t = ext::schemes::opt_sess_contents;
using AggrRow = ext::schemes::aggr::orders_aggr;
using exttest::RowMaker;
namespace qc = QorControls;

constexpr int32_t kCall = 301, kNoEntry = 302, kFree = 303;

struct Opened {
    int32_t direction = 0, is_new = 0;
    bool with_line = false;
    int64_t id = 0;
};

class OptFormViewTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        // A limited call (premium band 480 to 600), one whose orders the
        // exchange does not take (no 0x10), one without a band.
        PutOption(kCall, "IDX540BL6", 1, 540, 0x10 | 0x40);
        PutOption(kNoEntry, "IDX560BL6", 1, 540, 0x40);
        PutOption(kFree, "IDX580BL6", 0, 540, 0x10 | 0x40);
        // The dealer's contract (the order entry opens only for it).
        RowMaker<t::opt_vcb> contract(CreateOptSessContentsScheme);
        contract.Repl(1, ++m_revision)
            .Set(t::opt_vcb::code_vcb, "IDX")
            .Set(t::opt_vcb::name, "Index options");
        storetest::Feed(m_options, contract);
        // Bids 530, 535; offers 545, 550, 555 (as filed: offers descending).
        m_books = ext::ref_ptr<CZvAggrDataStream>(new CZvFutAggr50DataStream(nullptr));
        m_books->Create();
        for (int32_t isin : {kCall, kNoEntry, kFree}) {
            Level(isin, 1, 530, 4);
            Level(isin, 1, 535, 6);
            Level(isin, 2, 545, 3);
            Level(isin, 2, 550, 5);
            Level(isin, 2, 555, 7);
        }
        m_settings.firm_count = 1;
        m_settings.OptionBeepAnyError = 0;
        m_settings.close_wait_ms = 200;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
        m_doc->AdoptAggrStream(m_books);
        MakeOwnOrders();
        m_context.settings = &m_settings;
        m_context.firm = [] { return std::string("FZ00"); };
        m_context.order_book = [this] {
            return ext::CZvDSLockReader<CZvFutOrderBookDataStream>(m_orders);
        };
        m_context.instrument = [this](int32_t isin_id) {
            return vireza::OptionAsInstrument(*m_options->GetRecord(isin_id));
        };
        m_context.show_status = [this](const std::string& text) { m_status.push_back(text); };
        m_context.message_box = [this](int show, const std::string& text, uint32_t) {
            if (show) m_boxes.push_back(text);
            return IDOK;
        };
        m_context.delete_order = [this](int64_t id, int32_t& deleted) {
            m_deleted.push_back(id);
            deleted = 1;
            return true;
        };
        m_context.open_order_entry = [this](int32_t direction, int32_t is_new, QWidget* opener,
                                            bool, int64_t id) {
            m_opened.push_back({direction, is_new, opener != nullptr, id});
        };
        m_sources.option = [this](int32_t isin_id) { return m_options->GetRecord(isin_id); };
        m_sources.usd_rate = [this] { return m_rate; };
        g_nFirmCount = 1;
    }
    void TearDown() override {
        m_view.reset();
        m_doc->AdoptAggrStream({});
        m_doc.reset();
        m_orders.reset();
        m_books.reset();
        m_options.reset();
        m_futures.reset();
        g_nFirmCount = 0;
        SetResourceModule(nullptr);
        ExtTest::TearDown();
    }

    void PutOption(int32_t id, const char* code, int8_t limited, double old_kotir, int32_t signs) {
        using O = t::opt_sess_contents;
        RowMaker<O> row(CreateOptSessContentsScheme);
        row.Repl(id, ++m_revision)
            .Set(O::isin_id, id)
            .Set(O::short_isin, code)
            .Set(O::isin, std::string(code) + "-full")
            .Set(O::name, std::string("option ") + code)
            .Set(O::code_vcb, "IDX")
            .Set(O::is_limited, limited)
            .Set(O::limit_up, 60.0)
            .Set(O::limit_down, 60.0)
            .Set(O::old_kotir, old_kotir)
            .Set(O::roundto, 0)
            .Set(O::min_step, 1.0)
            .Set(O::step_price, 2.0)
            .Set(O::signs, signs)
            .Set(O::sort_order, id);
        storetest::Feed(m_options, row);
    }

    void Level(int32_t isin, int8_t dir, double price, int64_t volume) {
        m_row.Set(AggrRow::replID, ++m_level_id)
            .Set(AggrRow::replRev, m_level_id)
            .Set(AggrRow::replAct, int64_t{0})
            .Set(AggrRow::isin_id, isin)
            .Set(AggrRow::price, price)
            .Set(AggrRow::volume, volume)
            .Set(AggrRow::dir, dir);
        ext::CZvDataStreamBase::DataStreamCallback(m_row.Record(), AggrRow::kIndex, nullptr,
                                                   m_books.get(), 0);
    }

    // The firm's own sell at 550 (client 001) on the call, and another
    // firm's buy at 535.
    void MakeOwnOrders() {
        m_orders.reset(new ownorderstest::Store(nullptr, &m_firm));
        m_orders->Create();
        RowMaker<ownorderstest::Book> r(CreateFutOrderBookScheme);
        ownorderstest::Row own;
        own.id = 7001;
        own.isin = kCall;
        own.dir = 2;
        own.price = 550;
        own.amount = 2;
        own.client = "FZ00001";
        ownorderstest::FillRow(r, own, 1);
        ext::CZvDataStreamBase::DataStreamCallback(r.Record(), ownorderstest::Book::kIndex, nullptr,
                                                   m_orders.get(), 0);
        ownorderstest::Row other = own;
        other.id = 7002;
        other.dir = 1;
        other.price = 535;
        other.client = "QQ00009";
        ownorderstest::FillRow(r, other, 2);
        ext::CZvDataStreamBase::DataStreamCallback(r.Record(), ownorderstest::Book::kIndex, nullptr,
                                                   m_orders.get(), 0);
        RowMaker<ownorderstest::Info> info(CreateFutOrderBookScheme);
        info.Repl(1, 1)
            .Set(ownorderstest::Info::infoID, 1)
            .Set(ownorderstest::Info::logRev, int64_t{2});
        ext::CZvDataStreamBase::DataStreamCallback(info.Record(), ownorderstest::Info::kIndex,
                                                   nullptr, m_orders.get(), 0);
        m_orders->OnCloseOnComplete();
        m_orders->Create();
    }

    vireza::CMyFormView& Open(int32_t isin) {
        m_view.reset();
        m_view = std::make_unique<vireza::CMyFormView>(m_options->GetRecord(isin), &m_context,
                                                       &m_sources);
        m_view->AttachDocument(m_doc.get());
        m_view->SetViewKey("MyFormViewKey#test#0");
        m_view->resize(640, 420);
        m_view->OnInitialUpdate();
        m_view->show();
        QApplication::processEvents();
        m_view->OnUpdateView();
        return *m_view;
    }

    qc::CListViewCtrl* List(int id) const {
        return m_view->findChild<qc::CListViewCtrl*>(QString::number(id));
    }
    static std::vector<std::string> Titles(qc::CListViewCtrl* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->GetColumnCount(); ++i)
            out.push_back(list->model()->headerData(i, Qt::Horizontal).toString().toStdString());
        return out;
    }
    // The row of `list` whose column `column` reads `text` (-1: none).
    static int RowOf(qc::CListViewCtrl* list, int column, const std::string& text) {
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (list->model()->index(row, column).data().toString().toStdString() == text)
                return row;
        return -1;
    }
    static void Focus(qc::CListViewCtrl* list, int row) {
        list->setCurrentIndex(list->model()->index(row, 0));
    }
    void Command(int id) { QorControls::SendMessage(m_view.get(), WM_COMMAND, id, 0); }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    ext::ref_ptr<CZvAggrDataStream> m_books;
    ext::ref_ptr<ownorderstest::Store> m_orders;
    CSharedCode m_firm{"FZ00"};
    RowMaker<AggrRow> m_row{CreateAggrScheme};
    int64_t m_revision = 0, m_level_id = 0;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
    CMyFormContext m_context;
    vireza::OptFormSources m_sources;
    double m_rate = 0;
    std::unique_ptr<vireza::CMyFormView> m_view;
    std::vector<std::string> m_status, m_boxes;
    std::vector<int64_t> m_deleted;
    std::vector<Opened> m_opened;
};

// With OptionIsinOrderSellBuy on, the order list is the book's sell side,
// best first, with the premium titles, whatever OptionEnableClaim says; the
// quote list its buy side; each side limited by the setting.
TEST_F(OptFormViewTest, SellBuyModeShowsTheBookSidesWithPremiumTitles) {
    m_settings.OptionIsinOrderSellBuy = 1;
    m_settings.OptionEnableClaim = 0;
    m_settings.isin_limit_orders_number = 2;
    Open(kCall);
    qc::CListViewCtrl* orders = List(413);
    qc::CListViewCtrl* quotes = List(414);
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(quotes, nullptr);
    EXPECT_EQ(Titles(orders), (std::vector<std::string>{"USD", "Своих", "К-во", "Премия"}));
    EXPECT_EQ(Titles(quotes), (std::vector<std::string>{"Премия", "К-во", "Своих", "USD"}));
    ASSERT_EQ(orders->GetItemCount(), 2);
    ASSERT_EQ(quotes->GetItemCount(), 2);
    EXPECT_EQ(m_view->ClaimText(0, 3), "545");
    EXPECT_EQ(m_view->ClaimText(1, 3), "550");
    EXPECT_EQ(m_view->ClaimText(1, 1), "1");  // one own sell (of 2) at 550
    EXPECT_EQ(m_view->ClaimText(0, 1), "");
    EXPECT_EQ(m_view->QuoteText(0, 0), "535");
    EXPECT_EQ(m_view->QuoteText(0, 2), "");  // another firm's buy
    EXPECT_EQ(m_view->Mode(), 0);
}

// Mode 1: the own orders of the firm only, and the whole book with "Прод"
// on its sell lines.
TEST_F(OptFormViewTest, OneListModeShowsTheFirmsOwnOrdersAndTheWholeBook) {
    m_settings.OptionIsinOrderSellBuy = 0;
    Open(kCall);
    qc::CListViewCtrl* orders = List(413);
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(Titles(orders), (std::vector<std::string>{"Премия", "К-во", "Код", "Тип ", "USD"}));
    ASSERT_EQ(orders->GetItemCount(), 1);
    EXPECT_EQ(m_view->ClaimText(0, 0), "550");
    EXPECT_EQ(m_view->ClaimText(0, 2), "001");
    EXPECT_EQ(m_view->ClaimText(0, 3), "Прод");
    qc::CListViewCtrl* quotes = List(414);
    EXPECT_EQ(quotes->GetItemCount(), 5);
    const int sell = RowOf(quotes, 0, "555");
    const int buy = RowOf(quotes, 0, "530");
    ASSERT_GE(sell, 0);
    ASSERT_GE(buy, 0);
    EXPECT_EQ(m_view->QuoteText(sell, 3), "Прод");
    EXPECT_EQ(m_view->QuoteText(buy, 3), "");
}

// USD: the premium's money (premium / step x step price) over the rate, 0
// while there is no rate.
TEST_F(OptFormViewTest, UsdCellsAreZeroWithoutARate) {
    m_settings.OptionIsinOrderSellBuy = 1;
    m_settings.nProfitDigit = 2;
    Open(kCall);
    EXPECT_EQ(m_view->QuoteText(0, 3), "0.00");
    EXPECT_EQ(m_view->ClaimText(0, 0), "0.00");
    m_rate = 4;
    EXPECT_EQ(m_view->QuoteText(0, 3), "267.50");  // 535 / 1 * 2 / 4
    EXPECT_EQ(m_view->ClaimText(0, 0), "272.50");
}

// The price-limit line: "upper : lower" of a limited option, shown while it
// is limited and old_kotir is not negative. With a firm the lists keep their
// place; without one they start at the top when the line is hidden.
TEST_F(OptFormViewTest, PriceLimitLineAndTheStripWithoutAFirm) {
    struct Case {
        int32_t isin;
        int8_t limited;
        double old_kotir;
        int firms;
        bool shown;
    };
    const Case cases[] = {
        {kCall, 1, 540, 1, true},  {kCall, 1, -1, 1, false}, {kFree, 0, 540, 1, false},
        {kCall, 1, 540, 0, true},  {kCall, 1, 0, 0, true},   {kCall, 1, -1, 0, false},
        {kFree, 0, 540, 0, false},
    };
    int firm_top = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isin << " limited " << int{c.limited} << " old "
                                        << c.old_kotir << " firms " << c.firms);
        PutOption(c.isin, c.isin == kCall ? "IDX540BL6" : "IDX580BL6", c.limited, c.old_kotir,
                  0x10 | 0x40);
        m_settings.firm_count = c.firms;
        Open(c.isin);
        auto* line = m_view->findChild<qc::CQorStatic*>("435");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->isVisible(), c.shown);
        if (!c.limited)
            EXPECT_EQ(line->text().toStdString(), "");
        else if (c.old_kotir == 540)
            EXPECT_EQ(line->text().toStdString(), "600 : 480");
        const int top = List(414)->geometry().top();
        if (c.firms) {
            if (firm_top < 0) firm_top = top;
            EXPECT_EQ(top, firm_top);
            EXPECT_GT(top, 0);
        } else if (c.shown) {
            EXPECT_GT(top, 0);
            EXPECT_LT(top, firm_top);
        } else {
            EXPECT_EQ(top, 0);
        }
    }
}

// Enter, the double click and the buttons open an order entry only for an
// option whose signs have 0x10.
TEST_F(OptFormViewTest, NoOrderEntryWithoutSign0x10) {
    m_settings.OptionIsinOrderSellBuy = 0;
    for (const int32_t isin : {kNoEntry, kCall}) {
        SCOPED_TRACE(isin);
        m_opened.clear();
        Open(isin);
        qc::CListViewCtrl* quotes = List(414);
        const int row = RowOf(quotes, 0, "530");
        ASSERT_GE(row, 0);
        Focus(quotes, row);
        Command(425);  // Enter
        emit quotes->doubleClicked(quotes->model()->index(row, 0));
        Command(420);  // "Добавить"
        Command(421);  // "Изменить"
        EXPECT_EQ(m_opened.size(), isin == kCall ? 4u : 0u);
    }
}

// "Изменить" without a focused line: status 1051 and nothing opens;
// "Добавить" without one opens the dialog without a line.
TEST_F(OptFormViewTest, ChangeWithoutALineShowsTheMessage) {
    m_settings.OptionIsinOrderSellBuy = 0;
    Open(kCall);
    for (const int id : {413, 414}) List(id)->setCurrentIndex({});
    Command(421);
    EXPECT_TRUE(m_opened.empty());
    EXPECT_NE(std::find(m_status.begin(), m_status.end(), LoadResString(vireza::kOptNoMarked)),
              m_status.end());
    Command(420);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_FALSE(m_opened[0].with_line);
    EXPECT_EQ(m_opened[0].is_new, 1);
}

// "Добавить" on a quote line without an own order opens the opposite
// direction whatever OptionEnterContrOrder says; Enter does only while it
// is on.
TEST_F(OptFormViewTest, AddOnAQuoteLineOpensTheOppositeDirection) {
    m_settings.OptionIsinOrderSellBuy = 0;
    struct Case {
        int command;
        int counter_setting;
        int32_t direction;
    };
    const Case cases[] = {{420, 1, 2}, {420, 0, 2}, {425, 1, 2}, {425, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.counter_setting);
        m_settings.OptionEnterContrOrder = c.counter_setting;
        m_opened.clear();
        Open(kCall);
        qc::CListViewCtrl* quotes = List(414);
        const int row = RowOf(quotes, 0, "530");  // a buy line
        ASSERT_GE(row, 0);
        Focus(quotes, row);
        Command(c.command);
        ASSERT_EQ(m_opened.size(), 1u);
        EXPECT_EQ(m_opened[0].direction, c.direction);
        EXPECT_EQ(m_opened[0].is_new, 1);
        EXPECT_DOUBLE_EQ(g_dOrderPrice, 530);
        EXPECT_EQ(g_nOrderAmount, 4);
    }
}

// The options order entry opened from a quote line: the opposite direction,
// the line's premium and amount, the window as its parent.
TEST_F(OptFormViewTest, AddOpensTheOptionsOrderEntryWithTheLinesPremium) {
    m_settings.OptionIsinOrderSellBuy = 0;
    vireza::OptEntrySettings entry_settings;
    vireza::OptEntryContext entry;
    entry.settings = &entry_settings;
    entry.options = m_options.get();
    vireza::SetOptEntryContext(entry);
    vireza::OrderMemory() = {};
    m_context.open_order_entry = [](int32_t direction, int32_t is_new, QWidget* opener, bool,
                                    int64_t id) {
        vireza::OpenOptOrderEntry(direction, is_new, opener, id);
    };
    Open(kCall);
    qc::CListViewCtrl* quotes = List(414);
    const int row = RowOf(quotes, 0, "530");
    ASSERT_GE(row, 0);
    Focus(quotes, row);
    Command(420);
    vireza::CInputClaimDlg* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<vireza::CInputClaimDlg*>(w)) dialog = d;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Side(), 2);
    auto* premium = qobject_cast<QLineEdit*>(dialog->Item(vireza::CInputClaimDlg::kPremium));
    auto* quantity = qobject_cast<QLineEdit*>(dialog->Item(vireza::CInputClaimDlg::kQuantity));
    ASSERT_NE(premium, nullptr);
    ASSERT_NE(quantity, nullptr);
    EXPECT_EQ(premium->text().toStdString(), "530");
    EXPECT_EQ(quantity->text().toStdString(), "4");
    EXPECT_EQ(vireza::OrderMemory().open_sell, 1);
    delete dialog;
    vireza::SetOptEntryContext({});
}

// Deleting at a line where the firm has no order of that direction and
// price shows 1053 and sends nothing; at its own sell it asks with the
// option's texts and sends the cancel.
TEST_F(OptFormViewTest, DeleteAtALine) {
    m_settings.OptionIsinOrderSellBuy = 0;
    m_settings.OptionConfirmDelete = 1;
    Open(kCall);
    qc::CListViewCtrl* quotes = List(414);
    const int other = RowOf(quotes, 0, "535");  // another firm's buy
    ASSERT_GE(other, 0);
    Focus(quotes, other);
    Command(418);
    EXPECT_TRUE(m_deleted.empty());
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ(m_boxes.back(), LoadResString(vireza::kOptNoOrders));
    m_boxes.clear();
    const int own = RowOf(quotes, 0, "550");
    ASSERT_GE(own, 0);
    Focus(quotes, own);
    Command(418);
    EXPECT_EQ(m_deleted, std::vector<int64_t>{7001});
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("IDX540BL6"), std::string::npos);
    EXPECT_NE(m_boxes[0].find(LoadResString(vireza::kOptDeleteQuestion)), std::string::npos);
    EXPECT_NE(m_boxes[0].find(LoadResString(vireza::kOptDeletePrice) + "550"), std::string::npos);
}

// The order entry's deletion of one order: the premium and the order's
// fields in the question, then the cancel; an order not among the own
// orders gives 1053.
TEST_F(OptFormViewTest, DeleteOwnOrder) {
    Open(kCall);
    EXPECT_TRUE(m_view->DeleteOwnOrder(7001));
    EXPECT_EQ(m_deleted, std::vector<int64_t>{7001});
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0],
              "    550    2    001    " + LoadResString(vireza::kOptSellWord) + "            ");
    m_boxes.clear();
    EXPECT_FALSE(m_view->DeleteOwnOrder(999));
    EXPECT_EQ(m_deleted.size(), 1u);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], LoadResString(vireza::kOptNoOrders));
}

// The frame's factory: the window of an option under its key in the main
// frame, read through the options context, with no multi-leg mode even when
// the option's signs have the futures multi-leg bit.
TEST_F(OptFormViewTest, TheFactoryMakesTheWindowUnderItsKey) {
    PutOption(kFree, "IDX580BL6", 0, 540, 0x10 | 0x40 | 0x100);
    g_pMainFrame = new CMainFrame();
    const std::string key = "MyFormViewKey#IDX580BL6#0";
    QWidget* made = vireza::MakeOptFormWindow(*m_options->GetRecord(kFree), key, m_options.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(g_pMainFrame->FindView(key), made);
    auto* view = qobject_cast<vireza::CMyFormView*>(made);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->IsinId(), kFree);
    ASSERT_TRUE(view->Instrument());
    EXPECT_EQ(view->Instrument()->short_isin, "IDX580BL6");
    EXPECT_EQ(view->Mode(), 0);
    EXPECT_NE(view->findChild<qc::CListViewCtrl*>("413"), nullptr);
    delete g_pMainFrame;
    g_pMainFrame = nullptr;
}

}  // namespace
