// The option board's filter dialog on the stand-in exchange (the options
// form of TerminalOnExchange): opened on an empty filter over the options
// store of session 7101 it shows the series, strikes and options the
// exchange lists (as zvrepl_probe reads opt_sess_contents), and keeping one
// series gives a filter that selects exactly that series' options.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "board/pane_view_filter_dlg.h"
#include "controls/qor_button.h"
#include "controls/qor_tree_ctrl.h"
#include "ext/mq_connection.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"

namespace {

namespace qc = QorControls;
using exchsimtest::RowLine;

// Checks the dialog against a second, independent reading of the same session: a probe program run
// as a child process prints the exchange's rows, while the dialog reads a live store fed by two
// streams on one connection. The fixture owns the connection and both streams, and the options
// stream is built on the futures one. The test waits until both are online, reduces the probe's
// rows to sets of series, strikes and option ids, and compares these with the tree. It then
// unchecks series by mouse clicks, accepts the dialog and compares the filter written back.
class BoardFilterOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    static constexpr int32_t kOptSessionId = 7101;

    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
    }
    // Both streams are asked to close while their connection still exists; the connection goes
    // next, then the stream references, and the exchange last. The null check covers a test that
    // stopped before creating them.
    void TearDown() override {
        for (ext::CZvDataStreamBase* stream : {static_cast<ext::CZvDataStreamBase*>(m_fut.get()),
                                               static_cast<ext::CZvDataStreamBase*>(m_opt.get())})
            if (stream) stream->RequestClose();
        m_base.reset();
        m_opt.reset();
        m_fut.reset();
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The listed options of the session as a reader of the stream gets
    // them: signs with 0x10 and one of 0x40 and 0x01.
    std::vector<RowLine> ListedRows() const {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_OPTINFO_REPL", "0x101",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|OptSessContents", "20"},
            &output, 60000);
        // EXPECT, because ASSERT can't be used in a function that returns a value; the caller
        // stops on an empty result instead.
        EXPECT_EQ(rc, 0) << output;
        std::vector<RowLine> rows;
        for (const RowLine& r : exchsimtest::ParseRows(output)) {
            if (r.table != 0 || r.fields.at("sess_id") != std::to_string(kOptSessionId)) continue;
            const uint32_t signs = static_cast<uint32_t>(std::stoul(r.fields.at("signs")));
            // The mask 0x41 accepts either bit: signs 0x50 or 0x11 pass, 0x10 alone or 0x41
            // without 0x10 do not.
            if ((signs & 0x10) && (signs & 0x41)) rows.push_back(r);
        }
        return rows;
    }
    using SeriesKey = std::tuple<std::string, std::string, bool>;
    // Built from row fields alone, so the expected series count does not rest on the store's own
    // seriesNumber. Options differing only in strike or type share a key.
    static SeriesKey KeyOf(const RowLine& r) {
        return {r.fields.at("fut_isin_id"), r.fields.at("d_exec_end"),
                (std::stoul(r.fields.at("signs")) & 0x2) != 0};
    }

    std::unique_ptr<CZvMQConnection> m_base;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_fut;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
};

TEST_F(BoardFilterOnExchange, TheTreeShowsTheListedOptionsAndOneSeriesIsKept) {
    StartTerminalExchange();
    // A fatal failure inside a helper only returns from that helper, so it has to be checked here.
    ASSERT_FALSE(HasFatalFailure());
    m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
    m_fut = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
        new ext::CZvFutSessContentsDataStream(m_base.get()));
    m_fut->SetSessionFilter(kSessionId);
    m_base->AddDataStream(m_fut);
    m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
        new CZvOptSessContentsDataStream(m_base.get(), m_fut));
    m_opt->SetSessionFilter(kOptSessionId);
    m_base->AddDataStream(m_opt);
    // The dialog's tree is read right after construction, so the store must be filled before that.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_fut->IsOnline() && m_opt->IsOnline(); }));

    const std::vector<RowLine> rows = ListedRows();
    ASSERT_FALSE(rows.empty());
    std::set<SeriesKey> series;
    // Paired with the series, as one strike value in two series makes two tree nodes.
    std::set<std::pair<SeriesKey, std::string>> strikes;
    std::set<int64_t> options;
    for (const RowLine& r : rows) {
        series.insert(KeyOf(r));
        strikes.insert({KeyOf(r), r.fields.at("strike")});
        options.insert(std::stoll(r.fields.at("isin_id")));
    }
    // With a single series nothing would be unchecked below.
    ASSERT_GT(series.size(), 1u);

    PaneViewFilter filter;
    uint8_t show_new = 0;
    CStoreListedOptions source(m_opt);
    CPaneViewFilterDlg dialog(&filter, &show_new, &source);
    std::vector<qc::CQorTreeItem*> series_items;
    size_t strike_items = 0;
    std::set<int64_t> option_items;
    auto& model = dialog.Tree()->Model();
    for (auto* i = model.FirstItem(); i; i = model.NextItem(i)) {
        const int depth = qc::CQorTreeModel::Depth(i);
        EXPECT_EQ(i->checked, 1) << i->text;
        if (depth == 0) series_items.push_back(i);
        if (depth == 1) ++strike_items;
        if (depth == 2) option_items.insert(i->data);
    }
    EXPECT_EQ(series_items.size(), series.size());
    EXPECT_EQ(strike_items, strikes.size());
    EXPECT_EQ(option_items, options);

    // Keep the first series only: uncheck the others by their boxes.
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&dialog));
    // Repainting before each click refreshes the drawn rectangle from which the box's centre is
    // computed.
    for (size_t s = 1; s < series_items.size(); ++s) {
        dialog.Tree()->viewport()->repaint();
        const qc::Rect sq = model.CheckSquare(series_items[s]->drawn);
        zvtest::gui::Click(dialog.Tree()->viewport(),
                           QPoint((sq.left + sq.right) / 2, (sq.top + sq.bottom) / 2));
        ASSERT_EQ(series_items[s]->checked, 0) << series_items[s]->text;
    }
    dialog.OkButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    const int32_t kept = static_cast<int32_t>(series_items[0]->data);
    std::set<int64_t> want, got;
    for (const RowLine& r : rows) {
        const int32_t isin_id = std::stoi(r.fields.at("isin_id"));
        if (m_opt->GetRecord(isin_id)->seriesNumber == kept) want.insert(isin_id);
    }
    // Two empty sets would compare equal and prove nothing.
    ASSERT_FALSE(want.empty());
    for (const PaneViewFilterEntry& e : filter)
        if (e.selected) got.insert(e.isin_id);
    EXPECT_EQ(got, want);
    // Unselected options keep an entry too: five rows with two in the kept series give five
    // entries, two of them selected.
    EXPECT_EQ(filter.size(), rows.size());
}

}  // namespace
