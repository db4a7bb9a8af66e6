// The options instrument window on the stand-in exchange (TerminalOnExchange
// in its options form): the window of an IDX call over the options trade
// document shows, with OptionIsinOrderSellBuy on, the sell and buy levels
// the replication probe prints on VALMO_OPTAGGR50_REPL for that option, best
// first, limited to OptionIsinLimitOrdersNumber.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/mq_connection.h"
#include "ext/stream_locker.h"
#include "gui/qt_ui_poster.h"
#include "instruments/opt_form_view.h"
#include "plat/process.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_orders_log_doc.h"
#include "vireza/opt_trade_doc.h"
#include "vireza/vireza_names.h"
#include "zvtest/deadline.h"

namespace {

// One price level of a book as the probe prints it. It carries no side of its own: the side is
// given by which vector of the pair it sits in, buys first and sells second.
struct Level {
    double price = 0;
    int64_t volume = 0;
};

// The value of " <name>=" in a probe's row line.
std::string Field(const std::string& line, const std::string& name) {
    // The leading space makes the name match as a whole word, so asking for "price" does not stop
    // at a name that merely ends in it. A missing field gives an empty string, which callers test
    // before converting.
    const std::string key = " " + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    // For the last field of a line find() gives npos; the count is then larger than what is left,
    // and substr takes the rest of the line.
    return line.substr(from, line.find(' ', from) - from);
}

// Fixture that owns the whole chain behind one window: two connections, the futures and options
// stores, the lookups, the trade document and the view. Start() builds it from the bottom up and
// must succeed before Probe(), FindCall() and OpenWindow() are used, in that order. The parts hold
// plain pointers to one another, so their lifetimes are managed in TearDown().
class OptFormOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        m_old_sess = g_nOptSessId.load();
    }
    void TearDown() override {
        // The view goes first, as it works on the documents and on the context's hooks; the trade
        // document goes before the two lookups it was given as raw pointers.
        m_view.reset();
        m_orders.reset();
        m_doc.reset();
        m_lookup.reset();
        m_instruments.reset();
        // Either store may still be null here: a fatal failure in Start() leaves the rest unbuilt,
        // and gtest runs TearDown() all the same.
        if (m_opt) m_opt->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_opt.reset();
        m_trade.reset();
        m_base.reset();
        m_sess.reset();
        TerminalOnExchange::TearDown();
        g_nOptSessId = m_old_sess;
    }

    // The exchange, the futures and options stores, the options trade
    // document with its book online.
    void Start() {
        StartTerminalExchange();
        // A fatal assertion in a called function only leaves that function, so the failure has to
        // be checked here, and again by each test after Start().
        ASSERT_FALSE(HasFatalFailure());
        // The same session number is used for the options store's filter below and for the
        // own-orders document in the delete test; the three have to agree.
        g_nOptSessId = 7101;
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        // The options store is built over the futures store, so the futures store is brought
        // online first.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_sess));
        m_opt->SetSessionFilter(7101);
        m_base->AddDataStream(m_opt);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_opt->IsOnline(); }));
        // The settings receive plain pointers to objects the fixture owns, and they are filled in
        // before the trade document is constructed from them.
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.instruments = m_sess.get();
        settings.poster = &m_poster;
        m_lookup = std::make_unique<COptStoresPositionLookup>(m_opt, m_sess);
        m_instruments = std::make_unique<COptInstrumentLookup>(m_opt);
        m_doc = std::make_unique<COptTradeDoc>(settings, m_lookup.get(), m_instruments.get());
        ASSERT_TRUE(m_doc->OnNewDocument());
        // The stream pointer is tested before its state because the document may not have a book
        // stream yet when the wait begins.
        ASSERT_TRUE(zvtest::WaitUntil(
            [&] { return m_doc->AggrStream() && m_doc->AggrStream()->IsOnline(); }));
    }

    // Every option's book rows as the probe prints them: by isin_id, the
    // buys (dir 1) and the sells (dir 2).
    std::map<int32_t, std::pair<std::vector<Level>, std::vector<Level>>> Probe() {
        std::string output;
        // The probe is a separate process with its own connection, so the expected levels do not
        // pass through the stores and document that feed the window.
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_OPTAGGR50_REPL", "0x100",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|Aggr", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        std::map<std::string, std::string> rows;  // by replID, the last line
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("row ", 0) == 0 && !Field(line, "replID").empty())
                rows[Field(line, "replID")] = line;
        std::map<int32_t, std::pair<std::vector<Level>, std::vector<Level>>> books;
        for (const auto& [id, line] : rows) {
            // Dropped only after the lines are reduced to one per replID. If such rows were
            // skipped while reading, an older line of the same row would remain and count as a
            // live level. The empty check also keeps stoll from throwing.
            if (Field(line, "replAct") != "0" || Field(line, "volume").empty()) continue;
            const int64_t volume = std::stoll(Field(line, "volume"));
            if (volume == 0) continue;
            // Levels are added in the text order of replID ("10" before "9"), not by price, so
            // users of a book must sort it or search it themselves.
            auto& book = books[std::stoi(Field(line, "isin_id"))];
            (Field(line, "dir") == "1" ? book.first : book.second)
                .push_back({std::stod(Field(line, "price")), volume});
        }
        return books;
    }

    // An IDX call with levels on both sides (null: none).
    optstore::record_ref FindCall(
        const std::map<int32_t, std::pair<std::vector<Level>, std::vector<Level>>>& books) {
        ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_opt);
        for (const auto& o : reader->Options()) {
            const auto it = books.find(o->isin_id);
            // rfind at position 0 is a prefix test. Both sides must have levels, so neither list
            // of the window is compared with an empty one.
            if (o->put == 0 && o->code_vcb.rfind("IDX", 0) == 0 && it != books.end() &&
                !it->second.first.empty() && !it->second.second.empty())
                return o;
        }
        return {};
    }

    // The window of the option over the options trade document.
    void OpenWindow(const optstore::record_ref& option) {
        // The view gets the addresses of m_context and m_sources, which is why they are members
        // and not locals. Hooks a test needs are set before this call.
        m_context.settings = &settings;
        m_context.instrument = [this](int32_t isin_id) {
            return vireza::OptionAsInstrument(*m_opt->GetRecord(isin_id));
        };
        m_sources.option = [this](int32_t isin_id) { return m_opt->GetRecord(isin_id); };
        m_view = std::make_unique<vireza::CMyFormView>(option, &m_context, &m_sources);
        m_view->AttachDocument(m_doc.get());
        m_view->SetViewKey("MyFormViewKey#" + option->short_isin + "#0");
        m_view->resize(640, 400);
        m_view->OnInitialUpdate();
        m_view->show();
    }

    // "<premium> <amount>" of each row of a list, as the window shows it.
    std::vector<std::string> Shown(bool quotes) {
        // Refreshing here lets a polling caller see the current book on each try. The column
        // numbers are those of the sell/buy layout, where the two lists mirror each other, so
        // OptionIsinOrderSellBuy must be on.
        m_view->OnUpdateView();
        QorControls::CListViewCtrl* list = quotes ? m_view->QuoteList() : m_view->ClaimList();
        std::vector<std::string> out;
        for (int row = 0; row < list->GetItemCount(); ++row)
            out.push_back(quotes ? m_view->QuoteText(row, 0) + " " + m_view->QuoteText(row, 1)
                                 : m_view->ClaimText(row, 3) + " " + m_view->ClaimText(row, 2));
        return out;
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<COptStoresPositionLookup> m_lookup;
    std::unique_ptr<COptInstrumentLookup> m_instruments;
    std::unique_ptr<COptTradeDoc> m_doc;
    // Made only by the test that needs own orders; null otherwise.
    std::unique_ptr<COptOrdersLogDoc> m_orders;
    CMyFormContext m_context;
    vireza::OptFormSources m_sources;
    std::unique_ptr<vireza::CMyFormView> m_view;
    int32_t m_old_sess = 0;
};

TEST_F(OptFormOnExchange, TheCallsWindowShowsTheProbedLevelsWithinTheLimit) {
    settings.OptionIsinOrderSellBuy = 1;
    settings.isin_limit_orders_number = 3;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const auto books = Probe();
    const optstore::record_ref call = FindCall(books);
    ASSERT_TRUE(call) << "no IDX call with both sides in its book";
    OpenWindow(call);

    // Sells from the lowest, buys from the highest, three of each.
    const auto lines = [&](std::vector<Level> levels, bool sells) {
        std::sort(levels.begin(), levels.end(), [sells](const Level& a, const Level& b) {
            return sells ? a.price < b.price : a.price > b.price;
        });
        // Cut after sorting, to the same 3 as the limit set above: sells 560, 545, 555, 550 become
        // 545, 550, 555. A shorter side is left alone, since resize would pad it with zero levels.
        if (levels.size() > 3) levels.resize(3);
        std::vector<std::string> out;
        for (const Level& l : levels)
            out.push_back(FormatFixed(l.price, call->roundto) + " " + std::to_string(l.volume));
        return out;
    };
    const auto& book = books.at(call->isin_id);
    const auto sells = lines(book.second, true), buys = lines(book.first, false);
    std::vector<std::string> shown_sells, shown_buys;
    // The window catches up with the book asynchronously, so both sides are polled until they
    // match in the same pass. The last attempt is kept outside the lambda for the failure message.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        shown_sells = Shown(false);
        shown_buys = Shown(true);
        return shown_sells == sells && shown_buys == buys;
    })) << ::testing::PrintToString(shown_sells)
        << " vs " << ::testing::PrintToString(sells) << "; " << ::testing::PrintToString(shown_buys)
        << " vs " << ::testing::PrintToString(buys);
}

// An own sell of client 001 at the best offer shows in the order list's
// count of own orders at that price; "Удалить" at that line sends OptDelOrder for
// the firm's orders there after the question, and the own volume goes.
TEST_F(OptFormOnExchange, AnOwnSellShowsAndDeleteAtItsLineCancelsIt) {
    settings.OptionIsinOrderSellBuy = 1;
    settings.OptionConfirmDelete = 1;
    settings.firm_count = 1;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CFutOrdersLogDoc::Settings s;
    s.app = &settings;
    s.cache_folder = folder.Path("orders") + "/";
    std::filesystem::create_directories(s.cache_folder);
    s.make_stores = [] { return MakeOptOwnOrderStores({}); };
    m_orders = std::make_unique<COptOrdersLogDoc>(std::move(s), 7101);
    ASSERT_TRUE(m_orders->OnNewDocument());
    // The own-orders stores must have switched before the window reads them through the order_book
    // hook.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_orders->Stores()->IsSwitched(); }));
    m_context.firm = [] { return std::string("FZ00"); };
    m_context.order_book = [this] { return m_orders->GetOrderBookReader(); };
    std::vector<std::string> boxes;
    // Answers every question with IDOK, so the deletion goes ahead, and records only the boxes
    // meant to be shown. It holds a reference to a local and is valid only while the test body
    // runs.
    m_context.message_box = [&](int show, const std::string& text, uint32_t) {
        if (show) boxes.push_back(text);
        return IDOK;
    };
    std::vector<int64_t> cancelled;
    // Sends a real cancel to the exchange, so the own volume disappears through replication and
    // not by a change made in the test.
    m_context.delete_order = [&](int64_t id, int32_t& deleted) {
        cancelled.push_back(id);
        const TxRun run = Tx("OptDelOrder", {{3, std::to_string(id)}});
        deleted = 1;
        const bool ok = run.output.find("field 1 0\n") != std::string::npos;
        EXPECT_TRUE(ok) << run.output;
        return ok;
    };
    const auto books = Probe();
    const optstore::record_ref call = FindCall(books);
    ASSERT_TRUE(call) << "no IDX call with both sides in its book";
    OpenWindow(call);

    // The own orders of the order list's line at `premium` (-1: no line).
    const auto own_at = [&](const std::string& premium) -> int64_t {
        m_view->OnUpdateView();
        for (int row = 0; row < m_view->ClaimList()->GetItemCount(); ++row)
            if (m_view->ClaimText(row, 3) == premium) {
                const std::string own = m_view->ClaimText(row, 1);
                // An empty cell means the line exists without own orders, which must stay distinct
                // from a missing line.
                return own.empty() ? 0 : std::stoll(own);
            }
        return -1;
    };
    std::vector<Level> sells = books.at(call->isin_id).second;
    const double best = std::min_element(sells.begin(), sells.end(), [](auto& a, auto& b) {
                            return a.price < b.price;
                        })->price;
    const std::string premium = FormatFixed(best, call->roundto);
    int64_t before = -1;
    // Waits for the line itself and stores its starting count, which need not be 0.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return (before = own_at(premium)) >= 0; })) << premium;
    const TxRun add = Tx(
        "OptAddOrder",
        {{3, call->isin}, {4, "001"}, {6, "2"}, {7, "1"}, {8, FormatFixed(best, call->roundto)}});
    ASSERT_NE(add.output.find("field 1 0\n"), std::string::npos) << add.output;
    // The column counts orders, not contracts, so one added order raises it by exactly 1: from an
    // empty cell, 0 becomes 1.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return own_at(premium) == before + 1; }))
        << own_at(premium) << " after " << before;

    QorControls::CListViewCtrl* orders = m_view->ClaimList();
    int row = -1;
    for (int r = 0; r < orders->GetItemCount(); ++r)
        if (m_view->ClaimText(r, 3) == premium) row = r;
    ASSERT_GE(row, 0);
    // The order list takes the focus (its event, as no window is active
    // offscreen).
    QFocusEvent focus_in(QEvent::FocusIn);
    QApplication::sendEvent(orders, &focus_in);
    orders->setCurrentIndex(orders->model()->index(row, 0));
    // The message is handled before the call returns, so the boxes and the cancelled ids can be
    // checked at once.
    QorControls::SendMessage(m_view.get(), WM_COMMAND, 418, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(LoadResString(vireza::kOptDeletePrice) + premium), std::string::npos)
        << boxes[0];
    // Not compared with 1, because orders the firm already had at this price are cancelled too.
    EXPECT_FALSE(cancelled.empty());
    // Accepts 0, when other volume keeps the line, and -1, when the own order was all there was
    // and the line has gone.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return own_at(premium) <= 0; })) << own_at(premium);
}

}  // namespace
