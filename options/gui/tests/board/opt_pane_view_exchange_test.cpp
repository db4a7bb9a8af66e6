// The option board on the stand-in exchange (the exchange harness's options
// form): over the traded-contracts document made as the options terminal
// makes it, the board has one header row per series of the tradable options
// of session 7101, its band text carrying the underlying's best sell, best
// buy and last price of the exchange's VALMO_FUTCOMMON_REPL rows; each
// strike row's call and put cells are the VALMO_OPTCOMMON_REPL rows, the
// theoretical price and volatility (nVolatDigit 2) the VALMO_VOLAT_REPL
// rows; a double click on a call cell asks for that option's window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "board/opt_pane_source.h"
#include "board/opt_pane_view.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_common_doc.h"
#include "vireza/price_text.h"
#include "vireza/vireza_names.h"
#include "vireza/volat_stream.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"

namespace {

using exchsimtest::RowLine;

// Fixture that owns both ends of the comparison: the board with its document and streams, and Dump
// and Field, which read the same rows straight from the exchange. The members start empty and the
// test body fills them, so TearDown must cope with a test that stopped halfway.
class OptPaneOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    // The options session, kept apart from the futures session kSessionId: option and volatility
    // rows are looked up under this one, futures rows under the other.
    static constexpr int32_t kOptSessionId = 7101;

    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        // With full codes off, the code columns are expected to show short_isin, which is what the
        // test compares them with.
        g_bFullIsin = false;
    }
    // Takes things down in reverse order of making: the view holds the source and a pointer to the
    // document's settings, and the source was given the document's raw pointer, so the document
    // must outlive both.
    void TearDown() override {
        m_view.reset();
        m_source.reset();
        m_doc.reset();
        // The two streams are asked to close while their connections still exist. A pointer is
        // null if the test failed before making that stream. The casts give the two different
        // stream types one element type for the list.
        for (ext::CZvDataStreamBase* stream : {static_cast<ext::CZvDataStreamBase*>(m_fut.get()),
                                               static_cast<ext::CZvDataStreamBase*>(m_opt.get())})
            if (stream) stream->RequestClose();
        // The connections go before the fixture drops its own references to the streams that were
        // added to m_base.
        m_trade.reset();
        m_base.reset();
        m_opt.reset();
        m_fut.reset();
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The exchange's rows of a stream's table for a session now, by isin_id.
    std::map<int32_t, RowLine> Dump(const std::string& stream, const std::string& table,
                                    int32_t session) const {
        // Runs the exchange's dump command and keeps the lines of one table and session. A failed
        // command gives an empty map, which the caller treats as a reason to poll again; a
        // repeated isin_id keeps its last row.
        std::string out;
        std::map<int32_t, RowLine> rows;
        if (Ctl({"dump", stream}, &out) != 0) return rows;
        const std::string head = stream + "." + table + " r ";
        for (const std::string& line : exchsimtest::Lines(out)) {
            RowLine row;
            // The prefix, such as "VALMO_VOLAT_REPL.volat r ", is swapped for "row 0 " to give
            // ParseRow the line form it is called with here. Rows lacking sess_id or isin_id are
            // skipped before at() could throw on them.
            if (line.rfind(head, 0) == 0 &&
                exchsimtest::ParseRow("row 0 " + line.substr(head.size()), &row) &&
                row.fields.count("sess_id") && row.fields.count("isin_id") &&
                row.fields.at("sess_id") == std::to_string(session))
                rows[std::stoi(row.fields.at("isin_id"))] = row;
        }
        return rows;
    }
    // A missing row or field reads as 0, so an option without a volatility row is expected to show
    // a formatted zero, not an empty cell.
    static double Field(const std::map<int32_t, RowLine>& rows, int32_t id, const char* name) {
        const auto it = rows.find(id);
        if (it == rows.end() || !it->second.fields.count(name)) return 0;
        return std::stod(it->second.fields.at(name));
    }

    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_fut;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<COptCommonDoc> m_doc;
    std::shared_ptr<COptPaneSource> m_source;
    std::unique_ptr<COptPaneView> m_view;
};

TEST_F(OptPaneOnExchange, TheBoardShowsTheSeriesWithTheExchangesRows) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
    m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
    m_fut = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
        new ext::CZvFutSessContentsDataStream(m_base.get()));
    // The session filter is set before the stream is added to the connection; the options stream
    // below follows the same order and also takes the futures stream.
    m_fut->SetSessionFilter(kSessionId);
    m_base->AddDataStream(m_fut);
    m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
        new CZvOptSessContentsDataStream(m_base.get(), m_fut));
    m_opt->SetSessionFilter(kOptSessionId);
    m_base->AddDataStream(m_opt);
    // The document and the board source are built on these two stores, so both must be online
    // first.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_fut->IsOnline() && m_opt->IsOnline(); }));

    settings.OptionSaveWindowsOnExit = 0;
    m_doc = std::make_unique<COptCommonDoc>(&settings, m_trade.get(), m_opt.get(), kOptSessionId);
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        return m_doc->OptCommon()->IsOnline() && m_doc->FutCommon()->IsOnline() &&
               m_doc->Volat()->IsOnline();
    }));

    std::vector<int32_t> opened;
    COptPaneView::Options options;
    options.volat_digits = 2;
    options.period = [] { return false; };
    options.open_instrument = [&](int32_t id) { opened.push_back(id); };
    m_source = std::make_shared<COptPaneSource>(m_doc.get(), m_opt, m_fut);
    m_view = std::make_unique<COptPaneView>(m_source, &m_doc->Settings(), options);
    m_view->SetInstanceKey("OptPaneViewKey#0");
    m_view->resize(1400, 500);
    m_view->OnInitialUpdate();

    // The series of the session's options with bit 0x40, in store order.
    std::vector<std::string> series;
    // Doubles as the set of series already seen: a series is pushed at its first option, which
    // keeps store order without duplicates.
    std::map<std::string, int32_t> underlying;
    {
        // The lock covers the walk over the store's options and is released before the board is
        // read.
        ext::scoped_lock lock(m_opt->GetLock());
        for (const auto& option : m_opt->Options())
            if (option->signs & 0x40) {
                if (!underlying.count(option->seriesText)) series.push_back(option->seriesText);
                underlying[option->seriesText] = option->fut_isin_id;
            }
    }
    ASSERT_FALSE(series.empty());
    std::vector<std::string> headers;
    for (int row = 0; row < m_view->ItemCount(); ++row)
        if (m_view->Board().GetRow(row).IsHeader())
            headers.push_back(m_view->Board().GetRow(row).key);
    // Compares order as well as content, so a missing, extra or misplaced header row fails.
    EXPECT_EQ(headers, series);

    // The cells are the exchange's rows, formatted, once the streams have
    // caught up with them.
    std::string last;
    size_t strike_rows = 0;
    // Both sides can change while the test runs, so every attempt takes fresh dumps and compares
    // the whole board again; one mismatch ends the attempt, and the wait retries until its
    // deadline.
    const bool same = zvtest::WaitUntil([&] {
        // Lets the view handle its pending events on this thread; without it the cells could stay
        // stale while the loop waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto futures = Dump("VALMO_FUTCOMMON_REPL", "common", kSessionId);
        const auto market = Dump("VALMO_OPTCOMMON_REPL", "common", kOptSessionId);
        const auto volat = Dump("VALMO_VOLAT_REPL", "volat", kOptSessionId);
        if (futures.empty() || market.empty()) {
            last = "no rows dumped";
            return false;
        }
        // Reset per attempt, so the final count belongs to the last pass alone.
        strike_rows = 0;
        // Keeps the latest mismatch in last, which becomes the failure message if the wait runs
        // out.
        const auto check = [&](int row, int column, const std::string& text) {
            if (m_view->CellText(row, column) == text) return true;
            last = "row " + std::to_string(row) + " column " + std::to_string(column) + ": '" +
                   m_view->CellText(row, column) + "' against '" + text + "'";
            return false;
        };
        for (int row = 0; row < m_view->ItemCount(); ++row) {
            const vireza::board::BoardRow r = m_view->Board().GetRow(row);
            if (r.IsHeader()) {
                // On a header row the put field carries the isin_id of the underlying future, not
                // of an option.
                const auto future = m_fut->GetInstrument(r.put);
                const auto price = [&](const char* name) {
                    return vireza::FormatPrice(*future, Field(futures, r.put, name));
                };
                const std::string band = r.key + " прод: " + price("best_sell") +
                                         " куп: " + price("best_buy") + " посл: " + price("price");
                if (m_view->BandText(row) != band) {
                    last = "band '" + m_view->BandText(row) + "' against '" + band + "'";
                    return false;
                }
                continue;
            }
            ++strike_rows;
            for (const bool call : {true, false}) {
                const int32_t id = call ? r.call : r.put;
                // An id of 0 means the strike has no option on that side, so its cells are not
                // checked.
                if (id == 0) continue;
                const auto option = m_opt->GetRecord(id);
                // Put columns mirror the call columns around the strike in column 20: call column
                // 3 pairs with 37, and 17 with 23.
                const auto col = [&](int c) { return call ? c : 40 - c; };
                const auto price = [&](const std::map<int32_t, RowLine>& rows, const char* name) {
                    return option->FormatPrice(Field(rows, id, name));
                };
                // Prices use the option's own format, while volatility takes two decimals to match
                // volat_digits, so 0.2534 would read 0.25.
                if (!check(row, col(2), option->short_isin) ||
                    !check(row, col(3), price(market, "best_sell")) ||
                    !check(row, col(4), price(market, "best_buy")) ||
                    !check(row, col(5), price(market, "price")) ||
                    !check(row, col(15), price(volat, "theor_price")) ||
                    !check(row, col(17), FormatFixed(Field(volat, id, "volat"), 2)))
                    return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(same) << last;
    // The comparison also succeeds on a board of headers alone, so this makes sure that strike
    // rows were really checked.
    EXPECT_GT(strike_rows, 0u);

    // A double click on a call cell asks for that call's window.
    ASSERT_TRUE(zvtest::gui::ShowAndWait(m_view.get()));
    // Finds the first strike row that has a call; -1 means there was none and stops the test
    // before an invalid index is used.
    int target = -1;
    for (int row = 0; row < m_view->ItemCount() && target < 0; ++row)
        if (!m_view->Board().GetRow(row).IsHeader() && m_view->Board().GetRow(row).call != 0)
            target = row;
    ASSERT_GE(target, 0);
    // Scrolled into view first, because visualRect gives viewport coordinates and the click must
    // land inside the viewport.
    m_view->List()->scrollTo(m_view->List()->model()->index(target, 3));
    const QRect cell = m_view->List()->visualRect(m_view->List()->model()->index(target, 3));
    zvtest::gui::DoubleClick(m_view->List()->viewport(), cell.center());
    // Expects exactly one request, so a double click reported twice would fail too.
    EXPECT_EQ(opened, (std::vector<int32_t>{m_view->Board().GetRow(target).call}));
}

}  // namespace
