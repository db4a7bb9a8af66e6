// The traded option contracts list on the stand-in exchange (the exchange
// harness's options form): the document made as the options terminal makes
// it lists every tradable option of the options session, with the cells of
// the exchange's VALMO_OPTCOMMON_REPL rows of that session.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QCoreApplication>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "contracts/opt_common_view.h"
#include "controls/list_view_ctrl.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_common_doc.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"

namespace {

using exchsimtest::RowLine;

// Runs the options list against a live exchange process and checks the rows chosen, then the cell
// texts, then a filter carried through the layout XML. The session-contents streams run on the
// base connection, and the document gets the trade connection plus the options stream. Expected
// values come from two sides: names and price formats from the options stream's records, market
// figures from the exchange's own dump. Setup goes streams, document, view, each built on the one
// before, so the view and document are released first.
class OptCommonOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    static constexpr int32_t kOptSessionId = 7101;

    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        g_bFullIsin = false;
    }
    void TearDown() override {
        m_view.reset();
        m_doc.reset();
        // The streams have different types, so both are cast to their common base to share the
        // loop. The null check covers a test that stopped before creating them.
        for (ext::CZvDataStreamBase* stream : {static_cast<ext::CZvDataStreamBase*>(m_fut.get()),
                                               static_cast<ext::CZvDataStreamBase*>(m_opt.get())})
            if (stream) stream->RequestClose();
        m_trade.reset();
        m_base.reset();
        // The fixture's references go after the connections, so the stream objects outlive m_base,
        // which they were constructed with.
        m_opt.reset();
        m_fut.reset();
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The exchange's rows of common of VALMO_OPTCOMMON_REPL of the options
    // session now, by isin_id.
    std::map<int32_t, RowLine> Market() const {
        std::string out;
        std::map<int32_t, RowLine> rows;
        // A failed dump gives an empty map, which the polling caller takes as "try again".
        if (Ctl({"dump", "VALMO_OPTCOMMON_REPL"}, &out) != 0) return rows;
        // ParseRow is given lines in "row 0 ..." form, so this prefix is cut off and replaced:
        // "VALMO_OPTCOMMON_REPL.common r X" becomes "row 0 X". The checks run left to right, so
        // substr and at("sess_id") are reached only when they can succeed.
        const std::string head = "VALMO_OPTCOMMON_REPL.common r ";
        for (const std::string& line : exchsimtest::Lines(out)) {
            RowLine row;
            if (line.rfind(head, 0) == 0 &&
                exchsimtest::ParseRow("row 0 " + line.substr(head.size()), &row) &&
                row.fields.count("sess_id") &&
                row.fields.at("sess_id") == std::to_string(kOptSessionId))
                rows[std::stoi(row.fields.at("isin_id"))] = row;
        }
        return rows;
    }
    // Pumps Qt events on the test's thread, for up to 20 ms, before each check of the condition,
    // so work queued to this thread can run while the test waits.
    static bool Served(const std::function<bool()>& done) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        });
    }

    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_fut;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<COptCommonDoc> m_doc;
    std::unique_ptr<COptCommonView> m_view;
};

TEST_F(OptCommonOnExchange, TheListShowsEveryTradableOptionWithItsMarketData) {
    StartTerminalExchange();
    // A fatal assertion inside a helper only returns from that helper, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
    m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
    m_fut = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
        new ext::CZvFutSessContentsDataStream(m_base.get()));
    m_fut->SetSessionFilter(kSessionId);
    m_base->AddDataStream(m_fut);
    m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
        new CZvOptSessContentsDataStream(m_base.get(), m_fut));
    m_opt->SetSessionFilter(kOptSessionId);
    m_base->AddDataStream(m_opt);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_fut->IsOnline() && m_opt->IsOnline(); }));

    settings.OptionSaveWindowsOnExit = 0;
    m_doc = std::make_unique<COptCommonDoc>(&settings, m_trade.get(), m_opt.get(), kOptSessionId);
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return m_doc->OptCommon()->IsOnline() && m_doc->FutCommon()->IsOnline(); }));

    COptCommonView::OptOptions options;
    options.options = m_opt.get();
    options.view.period = [] { return false; };
    m_view = std::make_unique<COptCommonView>(m_doc.get(), options);
    m_view->SetSettingsKey("OptCommonViewKey#0");
    m_view->resize(900, 400);
    m_view->OnInitialUpdate();

    // Every option of the day's session with bit 0x40, in store order.
    std::vector<int32_t> tradable;
    {
        // The lock covers only the copying of ids; the inner scope releases it before the view is
        // queried.
        ext::scoped_lock lock(m_opt->GetLock());
        for (const auto& option : m_opt->Options())
            if (option->signs & 0x40) tradable.push_back(option->isin_id);
    }
    ASSERT_FALSE(tradable.empty());
    EXPECT_EQ(m_view->Rows(), tradable);
    // The control holds one item more than Rows(): 50 tradable options give 51 items.
    EXPECT_EQ(m_view->List()->GetItemCount(), static_cast<int>(tradable.size()) + 1);

    // The cells are the exchange's row, formatted, once the stream has
    // caught up with it.
    std::string last;
    size_t compared = 0;
    // Each attempt takes a fresh dump and starts again at the first row, so every compared cell
    // has to match within a single pass.
    const bool same = Served([&] {
        const std::map<int32_t, RowLine> market = Market();
        if (market.empty()) return false;
        compared = 0;
        for (size_t i = 0; i < tradable.size(); ++i) {
            const auto it = market.find(tradable[i]);
            const int row = static_cast<int>(i);
            const auto option = m_opt->GetRecord(tradable[i]);
            if (it == market.end()) {
                // An option without an exchange row must have an empty first cell, and its other
                // cells are not compared.
                if (m_view->CellText(row, 0) != "") return false;
                continue;
            }
            ++compared;
            const auto& f = it->second.fields;
            // Prices go through the option's own FormatPrice, while the deal count and position
            // must equal the dump's text exactly.
            const std::vector<std::pair<int, std::string>> cells = {
                {0, option->short_isin},
                {1, option->FormatPrice(std::stod(f.at("best_sell")))},
                {3, option->FormatPrice(std::stod(f.at("best_buy")))},
                {5, option->FormatPrice(std::stod(f.at("price")))},
                {12, f.at("deal_count")},
                {14, f.at("pos")}};
            for (const auto& [column, text] : cells)
                if (m_view->CellText(row, column) != text) {
                    // Keeps the latest mismatch, which is printed only if the wait ends without a
                    // full match.
                    last = option->short_isin + " column " + std::to_string(column) + ": '" +
                           m_view->CellText(row, column) + "' against '" + text + "'";
                    return false;
                }
        }
        return true;
    });
    EXPECT_TRUE(same) << last;
    // Without this, a list whose rows were all blank for want of market rows would pass.
    EXPECT_GT(compared, 0u);

    // A filter keeping two options goes to the layout file with two rows;
    // the next start's document reads it back and the list shows those two.
    ASSERT_GE(tradable.size(), 3u);
    tinyxml2::XMLDocument layout;
    layout.InsertEndChild(layout.NewElement("Root"));
    settings.layout_document = &layout;
    // The kept options are listed in reverse store order with a hidden one after them, so the
    // final check covers order as well as visibility.
    optcommon::OptCommonFilter filter;
    *filter.rows = {{tradable[2], true}, {tradable[0], true}, {tradable[1], false}};
    m_view->SetFilter(filter);
    // The view's filter and the document's settings are set separately; the settings entry, under
    // the view's key, is what the reopened document is asked for.
    m_doc->Settings().SetFilter("OptCommonViewKey#0", filter);
    m_doc->SaveFilters();
    const std::string path = folder.Path("ini/Vireza.ap");
    ASSERT_EQ(layout.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);
    std::string count;
    ASSERT_EQ(zvtest::RunProgram({"/usr/bin/xmllint", "--xpath",
                                  "count(//OptCommonFilters/Filter[@showNewInstruments='0']/"
                                  "Row[@visible='1'])",
                                  path},
                                 &count),
              0);
    // Only the first character is compared, which ignores a newline after the number.
    EXPECT_EQ(count.substr(0, 1), "2");

    m_view.reset();
    m_doc.reset();
    // A second XML object is loaded from disk, so the filter can't come from the layout still in
    // memory.
    tinyxml2::XMLDocument read;
    ASSERT_EQ(read.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    settings.layout_document = &read;
    m_doc = std::make_unique<COptCommonDoc>(&settings, m_trade.get(), m_opt.get(), kOptSessionId);
    ASSERT_TRUE(m_doc->OnNewDocument());
    // The filters are read by now, and the pointer must not outlive the local XML object.
    settings.layout_document = nullptr;
    m_view = std::make_unique<COptCommonView>(m_doc.get(), options);
    m_view->SetSettingsKey("OptCommonViewKey#0");
    // at() throws if the filter was not restored under this key, which fails the test.
    m_view->SetFilter(m_doc->Settings().Filters().at("OptCommonViewKey#0"));
    m_view->OnInitialUpdate();
    EXPECT_EQ(m_view->Rows(), (std::vector<int32_t>{tradable[2], tradable[0]}));
}

}  // namespace
