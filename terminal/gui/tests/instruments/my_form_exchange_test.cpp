// The instruments window on the stand-in exchange (TerminalOnExchange, seed
// 7): opened by the application's command for the day's first future under
// "MyFormViewKey#<short code>#0", its rows are the book's levels as the
// replication probe prints the orders_aggr rows of VALMO_FUTAGGR50_REPL, in
// one list (ascending, bids first) or two (bids best first, offers best
// first) with a limit per side; with the bots running both lists follow the
// book; an order of the firm's client 001 at a new price adds an own-order
// line and the "Own" cell at that price; clicks on the price column cycle
// the price order; a window closed and opened again keeps its order and
// its columns. Pictures of the window in both modes go to gui-shots.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "base/workplace_app.h"
#include "controls/core/value_grid_model.h"
#include "controls/flat_header_ctrl.h"
#include "controls/mfv_grid.h"
#include "controls/qor_static.h"
#include "entry/input_claim_dlg.h"
#include "ext/mq_connection.h"
#include "gui/my_form_view.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "instruments/inst_rows.h"
#include "mainframe/main_frame.h"
#include "terminal_on_exchange.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"

namespace {

struct Level {
    double price = 0;
    int64_t volume = 0;
    bool operator==(const Level&) const = default;
};
struct Book {
    std::vector<Level> bids, offers;  // as filed: bids ascending, offers descending
};

// The value of " <name>=" in a probe's row line.
std::string Field(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    return line.substr(from, line.find(' ', from) - from);
}

class InstrumentsWindowOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void TearDown() override {
        if (m_commands) m_commands->DetachWindows();
        m_commands.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        SetMainFrameWindow(nullptr);
        SetMyFormContext(nullptr);
        m_doc.reset();
        m_orders.reset();
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_trade.reset();
        m_base.reset();
        m_sess = {};
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_old_firm);
        g_nCurrentIsinId = 0;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The exchange, the stores, the documents, the main frame and the
    // application's commands; the settings are the test's until then.
    void Start(const std::vector<std::string>& more = {}) {
        StartTerminalExchange(more);
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_nFirmCount = 1;
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "instruments");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_conn.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_conn->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        m_trade = std::make_unique<CZvMQConnection>(m_env.get(), "trade");
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.poster = &m_poster;
        settings.instruments = m_sess.get();
        m_doc = std::make_unique<CTradeDoc>(settings);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil(
            [&] { return m_doc->AggrStream() && m_doc->AggrStream()->IsOnline(); }));
        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        s.make_stores = [] { return MakeOwnOrderStores({}); };
        m_orders = std::make_unique<CFutOrdersLogDoc>(s);
        ASSERT_TRUE(m_orders->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_orders->Stores()->IsSwitched(); }));

        m_context.settings = &settings;
        m_context.instruments = m_sess;
        m_context.firm = [] { return std::string("FZ00"); };
        m_context.order_book = [this] { return m_orders->GetOrderBookReader(); };
        m_context.multileg_orders = [this] { return m_orders->GetMultilegOrdersReader(); };
        SetMyFormContext(&m_context);

        g_pMainFrame = new CMainFrame();
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        SetMainFrameWindow(g_pMainFrame);
        m_workplace.InitInstance();
        CAppContext context;
        context.settings = &settings;
        context.instruments = m_sess.get();
        context.trade_doc = m_doc.get();
        context.workplace = &m_workplace;
        m_commands = std::make_unique<CAppCommands>(context);
        m_instrument = m_sess->FindInstrumentByCode(Codes().future);
        ASSERT_TRUE(m_instrument && m_instrument->isin_id != 0) << Codes().future;
    }

    std::string Key() const { return "MyFormViewKey#" + m_instrument->short_isin + "#0"; }

    // The window the application's command opens for the future.
    CMyFormView* Open() {
        m_commands->OpenInstrumentWindowByCode(Codes().future);
        return qobject_cast<CMyFormView*>(g_pMainFrame->FindView(Key()));
    }

    // The future's book as the replication probe prints VALMO_FUTAGGR50_REPL.
    Book Probe() {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_FUTAGGR50_REPL", "0x100",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|Aggr", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        std::map<std::string, std::string> rows;  // by replID, the last line
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("row ", 0) == 0 && !Field(line, "replID").empty())
                rows[Field(line, "replID")] = line;
        Book book;
        for (const auto& [id, line] : rows) {
            if (Field(line, "isin_id") != std::to_string(m_instrument->isin_id)) continue;
            const int64_t volume = std::stoll(Field(line, "volume"));
            if (volume == 0 || Field(line, "replAct") != "0") continue;
            const Level level{std::stod(Field(line, "price")), volume};
            (Field(line, "dir") == "1" ? book.bids : book.offers).push_back(level);
        }
        std::sort(book.bids.begin(), book.bids.end(),
                  [](auto& a, auto& b) { return a.price < b.price; });
        std::sort(book.offers.begin(), book.offers.end(),
                  [](auto& a, auto& b) { return a.price > b.price; });
        return book;
    }

    // The book from the document's own store.
    Book Stored() {
        Book book;
        auto reader = m_doc->GetAggrReader();
        const AggrBook& b = reader->GetBook(m_instrument->isin_id);
        // Direction 1 (ascending) and direction 2 (descending) as filed.
        for (const AggrLevel& l : b.offers) book.bids.push_back({l.price, l.volume});
        for (const AggrLevel& l : b.bids) book.offers.push_back({l.price, l.volume});
        return book;
    }

    std::string Price(double price) const { return FormatFixed(price, m_instrument->roundto); }

    // "<price> <volume> [S]" per row of a list as the window shows it.
    static std::vector<std::string> Shown(CMyFormView* view, bool quotes, int price_col,
                                          int volume_col, int type_col) {
        view->OnUpdateView();
        QorControls::CListViewCtrl* list = quotes ? view->QuoteList() : view->ClaimList();
        std::vector<std::string> out;
        for (int row = 0; row < list->GetItemCount(); ++row) {
            const auto text = [&](int col) {
                return quotes ? view->QuoteText(row, col) : view->ClaimText(row, col);
            };
            std::string line = text(price_col) + " " + text(volume_col);
            if (type_col >= 0 && !text(type_col).empty()) line += " S";
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> Lines(const std::vector<Level>& levels, bool sells, bool reverse,
                                   size_t limit_from_best = 0) const {
        std::vector<Level> kept = levels;
        if (limit_from_best && kept.size() > limit_from_best)
            kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(limit_from_best));
        if (reverse) std::reverse(kept.begin(), kept.end());
        std::vector<std::string> out;
        for (const Level& l : kept)
            out.push_back(Price(l.price) + " " + std::to_string(l.volume) + (sells ? " S" : ""));
        return out;
    }

    std::string m_old_firm;
    std::unique_ptr<CZvMQConnection> m_conn, m_trade, m_base;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    CQtUiPoster m_poster;
    std::unique_ptr<CTradeDoc> m_doc;
    std::unique_ptr<CFutOrdersLogDoc> m_orders;
    CMyFormContext m_context;
    CWorkplaceApp m_workplace;
    std::unique_ptr<CAppCommands> m_commands;
    ext::ref_ptr<FutSessContentsRecord> m_instrument;
};

TEST_F(InstrumentsWindowOnExchange, OneListOwnOrdersSortAndReopening) {
    settings.OptionIsinOrderSellBuy = 0;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CMyFormView* view = Open();
    ASSERT_NE(view, nullptr) << Key();
    EXPECT_EQ(view->Mode(), 1);

    // Ascending: the bids from the lowest, then the offers from the lowest.
    const Book probed = Probe();
    ASSERT_FALSE(probed.bids.empty() && probed.offers.empty()) << "the day's book is empty";
    std::vector<std::string> expected = Lines(probed.bids, false, false);
    const auto offers = Lines(probed.offers, true, true);
    expected.insert(expected.end(), offers.begin(), offers.end());
    std::vector<std::string> shown;
    EXPECT_TRUE(zvtest::WaitUntil([&] { return (shown = Shown(view, true, 0, 1, 3)) == expected; }))
        << ::testing::PrintToString(shown) << " vs " << ::testing::PrintToString(expected);
    view->resize(450, 250);
    view->grab().save(QString::fromStdString(zvtest::gui::ShotPath("instruments_mode1")));

    // An order of client 001 at a price of its own: an own-order line and
    // the own amount in the quotes list at that price.
    const TxRun run = Tx("FutAddOrder", {{8, Codes().future_resting_bid}, {9, "window"}});
    ASSERT_NE(run.output.find("field 1 0\n"), std::string::npos) << run.output;
    const std::string price = Price(std::stod(Codes().future_resting_bid));
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdateView();
        for (int row = 0; row < view->ClaimList()->GetItemCount(); ++row)
            if (view->ClaimText(row, 0) == price && view->ClaimText(row, 2) == "001" &&
                view->ClaimText(row, 1) == "2")
                return true;
        return false;
    })) << price;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdateView();
        for (int row = 0; row < view->QuoteList()->GetItemCount(); ++row)
            if (view->QuoteText(row, 0) == price) return view->QuoteText(row, 2) == "2";
        return false;
    }));

    // Clicks on the price column: descending, ascending, then the neutral
    // order; a click elsewhere changes nothing.
    QHeaderView* header = view->QuoteList()->Header();
    emit header->sectionClicked(1);
    EXPECT_EQ(view->GetSortOrder(), 0);
    std::vector<int> orders;
    for (int i = 0; i < 3; ++i) {
        emit header->sectionClicked(0);
        orders.push_back(view->GetSortOrder());
        EXPECT_EQ(view->QuoteList()->GlyphOrder(), view->GetSortOrder());
        EXPECT_EQ(view->QuoteList()->GlyphColumn(), 0);
    }
    EXPECT_EQ(orders, (std::vector<int>{1, 2, 0}));
    emit header->sectionClicked(0);
    ASSERT_EQ(view->GetSortOrder(), 1);
    const auto descending = Shown(view, true, 0, 1, 3);
    ASSERT_FALSE(descending.empty());
    EXPECT_GE(std::stod(descending.front()), std::stod(descending.back()));

    // Closed and opened again: the same order and column order.
    header->moveSection(header->visualIndex(4), 0);
    const int first_shown = header->logicalIndex(0);
    g_pMainFrame->CloseView(Key());
    view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetSortOrder(), 1);
    EXPECT_EQ(view->QuoteList()->Header()->logicalIndex(0), first_shown);
    EXPECT_EQ(view->QuoteList()->GlyphOrder(), 1);
}

TEST_F(InstrumentsWindowOnExchange, TwoSidedWithALimitOfFive) {
    settings.isin_limit_orders_number = 5;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CMyFormView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Mode(), 0);
    const Book probed = Probe();
    // Bids best first in the quotes list, offers best first in the other.
    const auto bids = Lines(probed.bids, false, true, 5);
    const auto offers = Lines(probed.offers, false, true, 5);
    std::vector<std::string> shown_bids, shown_offers;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        shown_bids = Shown(view, true, 0, 1, -1);
        shown_offers = Shown(view, false, 3, 2, -1);
        return shown_bids == bids && shown_offers == offers;
    })) << ::testing::PrintToString(shown_bids)
        << ::testing::PrintToString(shown_offers);
    EXPECT_LE(shown_bids.size(), 5u);
    view->resize(450, 250);
    view->grab().save(QString::fromStdString(zvtest::gui::ShotPath("instruments_mode0")));
}

TEST_F(InstrumentsWindowOnExchange, BothListsFollowTheBookWithTheBots) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CMyFormView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(Ctl({"rate", "50"}), 0);
    // Several times over: the lists come to the store's book after its
    // changes (the book stands still between the two reads).
    int matched = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(zvtest::WaitUntil([&] {
            const Book before = Stored();
            const auto bids = Shown(view, true, 0, 1, -1);
            const auto offers = Shown(view, false, 3, 2, -1);
            const Book after = Stored();
            if (before.bids != after.bids || before.offers != after.offers) return false;
            const size_t limit = static_cast<size_t>(settings.isin_limit_orders_number);
            return bids == Lines(after.bids, false, true, limit) &&
                   offers == Lines(after.offers, false, true, limit);
        }));
        ++matched;
    }
    EXPECT_EQ(matched, 3);
    Ctl({"rate", "0"});
}

TEST_F(InstrumentsWindowOnExchange, KeysSelectRowsAndTheShapeFollowsTheSettings) {
    settings.OptionIsinOrderSellBuy = 0;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<CMyFormContext::Action> actions;
    m_context.order_action = [&](CMyFormView&, CMyFormContext::Action action, int list) {
        actions.push_back(action);
        EXPECT_EQ(list, CMyFormView::IDC_SUPPLY);
    };
    CMyFormView* view = Open();
    ASSERT_NE(view, nullptr);
    QorControls::CListViewCtrl* quotes = view->QuoteList();
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdateView();
        return quotes->GetItemCount() > 1;
    }));
    const int count = quotes->GetItemCount();
    const auto current = [&] { return quotes->currentIndex().row(); };
    // The best quote with the setting off: the first offer line, after the
    // last bid line.
    view->SelectBestQuote(true, 0);
    const int best = current();
    ASSERT_GE(best, 0);
    EXPECT_EQ(view->QuoteText(best, 3), LoadResString(1434));
    if (best > 0) {
        EXPECT_EQ(view->QuoteText(best - 1, 3), "");
    }
    QTest::keyClick(quotes, Qt::Key_End);
    EXPECT_EQ(current(), count - 1);
    QTest::keyClick(quotes, Qt::Key_Home);
    EXPECT_EQ(current(), best);
    QTest::keyClick(quotes, Qt::Key_Delete);
    EXPECT_EQ(actions, std::vector<CMyFormContext::Action>{CMyFormContext::Action::delete_quote});
    EXPECT_EQ(view->FocusHint(CMyFormView::IDC_SUPPLY), LoadResString(2123) + LoadResString(2126));
    EXPECT_EQ(view->FocusHint(CMyFormView::IDC_CLAIM), LoadResString(2112) + LoadResString(2114));

    // Settings that change the window's shape: made anew two-sided.
    settings.OptionIsinOrderSellBuy = 1;
    view->ReCreate();
    EXPECT_EQ(view->Mode(), 0);
    ASSERT_NE(view->ClaimList(), nullptr);
    EXPECT_EQ(view->ClaimList()->GetColumnCount(), 4);
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdateView();
        return view->ClaimList()->GetItemCount() > 0 && !view->ClaimText(0, 3).empty();
    }));
}

// The order actions on the two-sided window: Enter on the best bid opens
// a sell (counter orders on) or a buy at the bid's price and quantity;
// with the firm's own buy resting at a price and OptionEnterUpdate on,
// Enter there opens that order's change, prefilled; Delete on its line
// asks (every code: no "from code" part) and cancels it on the exchange;
// the strip counts the order in grid 482; the replacement's cancellation
// without a number refuses with string 1051.
TEST_F(InstrumentsWindowOnExchange, OrderActionsOpenTheEntryAndCancelAtAPrice) {
    settings.OptionConfirmDelete = 1;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    struct Opened {
        int32_t direction, is_new;
        QWidget* opener;
        int64_t id;
    };
    std::vector<Opened> opened;
    std::vector<std::string> boxes, statuses;
    std::vector<int64_t> cancelled;
    m_context.open_order_entry = [&](int32_t direction, int32_t is_new, QWidget* opener, bool,
                                     int64_t id) {
        opened.push_back({direction, is_new, opener, id});
    };
    m_context.message_box = [&](int, const std::string& text, uint32_t) {
        boxes.push_back(text);
        return IDOK;
    };
    m_context.show_status = [&](const std::string& text) { statuses.push_back(text); };
    m_context.delete_order = [&](int64_t id, int32_t& deleted) {
        cancelled.push_back(id);
        const TxRun run = Tx("FutDelOrder", {{3, std::to_string(id)}});
        deleted = 2;
        return run.output.find("field 1 0\n") != std::string::npos;
    };
    CMyFormView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Mode(), 0);
    QorControls::CListViewCtrl* quotes = view->QuoteList();
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdateView();
        return quotes->GetItemCount() > 0;
    }));

    // Enter on the best bid, counter orders on, then off. The exchange's
    // book may still move after the warm-up: a try counts only when the
    // line read before the command is still the line after it.
    const OrderEntryContext& entry = GetOrderEntryContext();
    ASSERT_TRUE(entry.book_levels);
    const auto is_bid = [&](double price) {
        const auto buys = entry.book_levels(m_instrument->isin_id, false);
        return std::any_of(buys.begin(), buys.end(),
                           [&](const AggrLevel& l) { return l.price == price; });
    };
    double bid = 0;
    int64_t bid_volume = 0, bid_own = 0;
    for (const int counter : {1, 0}) {
        settings.OptionEnterContrOrder = counter;
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            view->OnUpdateView();
            view->SelectBestQuote(true, 1);
            const int row = quotes->currentIndex().row();
            if (row < 0) return false;
            const std::string price = view->QuoteText(row, 0), volume = view->QuoteText(row, 1),
                              own = view->QuoteText(row, 2);
            opened.clear();
            view->OnCommand(CMyFormView::ID_ENTER);
            if (quotes->currentIndex().row() != row || view->QuoteText(row, 0) != price ||
                view->QuoteText(row, 1) != volume || view->QuoteText(row, 2) != own)
                return false;
            bid_volume = std::stoll(volume);
            bid_own = own.empty() ? 0 : std::stoll(own);
            return instwnd::ReadLineNumber(price, bid) && is_bid(bid);
        })) << counter;
        ASSERT_EQ(opened.size(), 1u) << counter;
        // The side a gesture opens is the offscreen gesture table's; here
        // the line's own values reach the order entry.
        EXPECT_EQ(opened[0].is_new, 1);
        EXPECT_EQ(opened[0].opener, view);
        EXPECT_EQ(opened[0].id, -1);
        EXPECT_EQ(g_dOrderPrice, bid);
        // A line holding an order of the firm (one the warm-up left) loads
        // that order's quantity; any other line gives its own.
        if (bid_own == 0) {
            EXPECT_EQ(g_nOrderAmount, bid_volume);
        } else {
            EXPECT_GT(g_nOrderAmount, 0);
            EXPECT_LE(g_nOrderAmount, bid_own);
        }
        EXPECT_EQ(g_nCurrentIsinId, m_instrument->isin_id);
    }
    // The order entry's "Add all better offers" reads the sells for a buy
    // and the buys for a sell: the best bid is among the buy levels, and
    // every sell level is above it.
    const auto buys = entry.book_levels(m_instrument->isin_id, false);
    const auto sells = entry.book_levels(m_instrument->isin_id, true);
    EXPECT_TRUE(
        std::any_of(buys.begin(), buys.end(), [&](const AggrLevel& l) { return l.price == bid; }));
    for (const AggrLevel& l : sells) EXPECT_GT(l.price, bid);

    // Space does nothing while OptionSpaceBarContrOrder is off.
    opened.clear();
    settings.OptionSpaceBarContrOrder = 0;
    view->OnCommand(CMyFormView::ID_SPACE);
    EXPECT_TRUE(opened.empty());

    // The firm's own buy of 2 at a price of its own. The warm-up may have
    // left orders of the firm in the instrument: grid 482 counts one more.
    const auto own_buys = [&] {
        view->OnUpdateView();
        const std::string text = view->Grid482()->Model().RowAt(1).cells[4].text;
        const size_t slash = text.find('/');
        if (slash == std::string::npos) return std::pair<int64_t, int64_t>{-1, -1};
        return std::pair<int64_t, int64_t>{std::stoll(text.substr(0, slash)),
                                           std::stoll(text.substr(slash + 1))};
    };
    const auto buys_before = own_buys();
    ASSERT_GE(buys_before.first, 0);
    const TxRun run = Tx("FutAddOrder", {{8, Codes().future_resting_bid}, {9, "window"}});
    ASSERT_NE(run.output.find("field 1 0\n"), std::string::npos) << run.output;
    const std::string price = Price(std::stod(Codes().future_resting_bid));
    int row = -1;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdateView();
        for (int r = 0; r < quotes->GetItemCount(); ++r)
            if (view->QuoteText(r, 0) == price && view->QuoteText(r, 2) == "2")
                return (row = r) >= 0;
        return false;
    })) << price;
    // Grid 482: one more buy order of 2 contracts in its last column.
    const auto buys_after = own_buys();
    EXPECT_EQ(buys_after.first, buys_before.first + 1);
    EXPECT_EQ(buys_after.second, buys_before.second + 2);
    EXPECT_EQ(view->Grid482()->Model().RowAt(0).cells[4].text, LoadResString(2134));

    quotes->setCurrentIndex(quotes->model()->index(row, 0));
    settings.OptionEnterUpdate = 1;
    g_strOrderComment.clear();
    opened.clear();
    view->OnCommand(CMyFormView::ID_ENTER);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].direction, 1);
    EXPECT_EQ(opened[0].is_new, 0);
    EXPECT_GT(opened[0].id, 0);
    EXPECT_EQ(g_nOrderId, opened[0].id);
    EXPECT_EQ(g_nOrderAmount, 2);
    EXPECT_EQ(Price(g_dOrderPrice), price);
    EXPECT_EQ(g_strOrderClientCode, "001");
    EXPECT_EQ(g_strOrderComment, "window");
    EXPECT_EQ(g_strOrderExpiry, "");
    const int64_t id = opened[0].id;

    // Delete on the line: the question without a code, the order cancelled
    // on the exchange, the own amount gone.
    view->OnCommand(CMyFormView::IDC_DELETE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(LoadResString(1102)), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].find(LoadResString(1105)), std::string::npos) << boxes[0];
    EXPECT_EQ(cancelled, std::vector<int64_t>{id});
    EXPECT_TRUE(zvtest::WaitUntil(
        [&] { return exttest::CountOf(m_exchange->Output(), "FutDelOrder") >= 1; }));
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdateView();
        for (int r = 0; r < quotes->GetItemCount(); ++r)
            if (view->QuoteText(r, 0) == price) return view->QuoteText(r, 2).empty();
        return true;
    }));
    // The quote line may go with the book before the own orders' stream
    // brings the cancellation: grid 482 counts from that stream.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return own_buys() == buys_before; }));
    // Nothing left at the price: box 1053.
    boxes.clear();
    cancelled.clear();
    EXPECT_EQ(view->DeleteOwnOrdersAtPrice(1, std::stod(Codes().future_resting_bid), ""), 0);
    EXPECT_EQ(boxes.back(), LoadResString(1053));
    EXPECT_TRUE(cancelled.empty());

    // Label 495: the limits of the exchange's instrument row.
    ASSERT_NE(view->LimitsLabel(), nullptr);
    EXPECT_EQ(view->LimitsLabel()->text().toStdString(), instwnd::PriceLimitsText(*m_instrument));
    EXPECT_EQ(!view->LimitsLabel()->text().isEmpty(), m_instrument->is_limited != 0);

    // A buy of 1 at the upper limit takes the best offer: grid 470's
    // bought quantity grows by one at an average within the prices, with
    // the buy side under its title (on the right with OptionOrderBuyRight,
    // on the left without). The day's deals of the firm come first.
    const auto cell = [&](int row, int column) {
        return view->Grid470()
            ->Model()
            .RowAt(static_cast<size_t>(row))
            .cells[static_cast<size_t>(column)]
            .text;
    };
    const auto quantity = [](const std::string& text) {
        int64_t q = -1;
        instwnd::ReadLineInteger(text.substr(0, text.find('/')), q);
        return q;
    };
    ASSERT_TRUE(m_doc->OwnDealsStream() && m_doc->OwnDealsStream()->IsOnline());
    int64_t before = -1;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();  // the deals come through the poster
        view->OnUpdateView();
        before = quantity(cell(1, 1));
        return before >= 0;
    })) << cell(1, 1);
    char upper[32];
    std::snprintf(upper, sizeof upper, "%.5f",
                  m_instrument->last_cl_quote + m_instrument->limit_up);
    const TxRun deal = Tx("FutAddOrder", {{7, "1"}, {8, upper}, {9, "deal"}});
    ASSERT_NE(deal.output.find("field 1 0\n"), std::string::npos) << deal.output;
    std::string bought;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        view->OnUpdateView();
        bought = cell(1, 1);
        return quantity(bought) == before + 1;
    })) << bought
        << " after " << before;
    double average = 0;
    ASSERT_TRUE(instwnd::ReadLineNumber(bought.substr(bought.find('/') + 1), average)) << bought;
    EXPECT_GT(average, 0);
    EXPECT_LE(average, m_instrument->last_cl_quote + m_instrument->limit_up);
    EXPECT_EQ(view->Grid470()->Model().RowAt(0).cells[1].text, LoadResString(2128));
    settings.OptionOrderBuyRight = 0;
    view->ReCreate();
    view->OnUpdateView();
    EXPECT_EQ(view->Grid470()->Model().RowAt(0).cells[0].text, LoadResString(2128));
    EXPECT_EQ(cell(1, 0), bought);
    EXPECT_EQ(view->Grid482()->Model().RowAt(0).cells[0].text, LoadResString(2134));

    // The replacement's cancellation: no number, and an order gone.
    int32_t amount = -7;
    statuses.clear();
    EXPECT_FALSE(view->DeleteOrderForReplacement(-1, true, "q", amount));
    EXPECT_EQ(statuses, std::vector<std::string>{LoadResString(1051)});
    EXPECT_FALSE(view->DeleteOrderForReplacement(id, true, "q", amount));
    EXPECT_EQ(amount, -7);
}

}  // namespace
