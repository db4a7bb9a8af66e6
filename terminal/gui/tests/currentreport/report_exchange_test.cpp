// The current report's lists and files on the stand-in exchange
// (TerminalOnExchange, virtual clock): the day's warm-up leaves own deals of
// FZ00001 and FZ00002; a "DOS" report of all own deals written through the
// lists holds one dBASE record per user_deal row the exchange serves (as
// zvrepl_probe reads them), each with its row's id, volume, price and the
// sides' codes, and the text report's deal lines are the deals list's cells.
// The report dialog over the same document lists those deals and appends
// two saves to one name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/app_globals.h"
#include "base/currentreport/report_files.h"
#include "base/currentreport/report_lists.h"
#include "base/currentreport/report_settings.h"
#include "base/format_helpers.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "controls/list_view_ctrl.h"
#include "ext/mq_connection.h"
#include "gui/current_report.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "plat/process.h"
#include "plat/text.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

using namespace currentreport;

class ReportOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        // The firm code is a process-wide global, so the value in force is kept here and put back
        // by TearDown. Otherwise later tests in the same binary would run as FZ00.
        m_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_nFirmCount = 1;
    }
    void TearDown() override {
        // The document goes first because its settings hold raw pointers to both connections, the
        // session store and the poster.
        m_doc.reset();
        // The streams are asked to close while their connections still exist. The null check
        // covers a test whose Open failed before one of them was created.
        for (ext::CZvDataStreamBase* s : {static_cast<ext::CZvDataStreamBase*>(m_info.get()),
                                          static_cast<ext::CZvDataStreamBase*>(m_sess.get())})
            if (s) s->RequestClose();
        m_trade.reset();
        m_base.reset();
        m_info.reset();
        m_sess.reset();
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_firm);
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    template <class Store>
    void AddStream(const ext::ref_ptr<Store>& store) {
        m_base->AddDataStream(store);
        // A failed ASSERT leaves only this helper, not its caller, which is why Open looks at
        // HasFatalFailure after adding the streams.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return store->IsOnline(); }));
    }
    void Open() {
        StartTerminalExchange({"--clock", "virtual"});
        ASSERT_FALSE(HasFatalFailure());
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        // The filter is set before the stream is handed to the connection, so the stream never
        // goes online without it.
        m_sess->SetSessionFilter(kSessionId);
        AddStream(m_sess);
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        AddStream(m_info);
        if (HasFatalFailure()) return;
        // The document is constructed from these settings, so the connections, instrument store
        // and poster must all be filled in before that.
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.instruments = m_sess.get();
        settings.poster = &m_poster;
        settings.re_ask_period = 250;
        m_doc = std::make_unique<CTradeDoc>(settings);
        ASSERT_TRUE(m_doc->OnNewDocument());
        // The history stream is fetched anew on each pass because it may be absent. The wait ends
        // once the own deals are online and the history is missing, online or already closed. Qt
        // events are pumped here since nothing else runs the event loop in a test.
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            const auto history = m_doc->OwnDealsFromScratchStream();
            return m_doc->OwnDealsStream()->IsOnline() &&
                   (!history || history->IsOnline() || m_doc->IsDealsFromScratchClosed());
        }));
    }
    // The rows of table 0 of a stream as a reader opening it now gets
    // them: the last line of each replID, deleted rows left out.
    std::vector<exchsimtest::RowLine> ProbeRows(const std::string& stream,
                                                const std::string& scheme) {
        std::string output;
        // The probe is a separate process with its own connection, so its rows are a view of the
        // exchange that does not pass through the terminal's stores.
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             stream, "0x101", "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|" + scheme,
             "20"},
            &output, 60000);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void. After a failure the function goes on with whatever output was captured.
        EXPECT_EQ(rc, 0) << output;
        // A later line overwrites an earlier one with the same id: if id 5 is printed with amount
        // 1 and then amount 2, only the second stays. The map also leaves the result sorted by id.
        std::map<int64_t, exchsimtest::RowLine> by_id;
        for (const auto& r : exchsimtest::ParseRows(output))
            if (r.table == 0) by_id[r.id] = r;
        std::vector<exchsimtest::RowLine> rows;
        // A row without a replAct field counts as live; one that has the field is kept only when
        // its value is "0".
        for (const auto& [id, r] : by_id)
            if (!r.fields.count("replAct") || r.fields.at("replAct") == "0") rows.push_back(r);
        return rows;
    }
    // The exchange's user_deal rows.
    std::vector<exchsimtest::RowLine> UserDealRows() {
        std::vector<exchsimtest::RowLine> rows;
        // Rows without id_deal are dropped here because the tests read that field with at(), which
        // throws when it is missing.
        for (auto& r : ProbeRows("VALMO_FUTTRADE_REPL", "FutUserDeal"))
            if (r.fields.count("id_deal")) rows.push_back(std::move(r));
        return rows;
    }

    // Declared ahead of the document, whose settings point to it, so it also outlives the document
    // in member destruction.
    CQtUiPoster m_poster;
    // The session and info streams are added to m_base; m_trade is only passed to the document
    // through the settings.
    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CTradeDoc> m_doc;
    std::string m_firm;
};

// Strips blanks from both ends, since dBASE fields are padded to a fixed width. For "  42 " the
// first non-blank is at 2 and the last at 3, so two characters are taken. An all-blank field gives
// an empty string, which is how a missing client code compares equal below.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

TEST_F(ReportOnExchange, ADosReportOfOwnDealsMatchesTheExchangesRows) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    ReportListOptions options;
    options.deals.firm_code = "FZ00";
    options.deals.instrument = [this](int32_t id) { return m_sess->GetInstrument(id); };
    options.deals.contract_value = [](const instrument_ref& i, double p) {
        return CalcContractValue(i, p);
    };
    ReportChoices choices;  // own deals of every code, in time order
    // Declared before the list, which keeps a pointer to it, so that it is destroyed after the
    // list.
    CTradeDocReportSource source(*m_doc);
    CReportDealList list(&source, options, choices);
    list.SetReady(true);

    const std::vector<exchsimtest::RowLine> rows = UserDealRows();
    ASSERT_FALSE(rows.empty()) << "the warm-up made no own deals";
    // With no dialog here nothing else refreshes the list, so each pass does it by hand. The
    // exchange's rows can be read once beforehand because this test sends no orders.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        list.Refresh();
        return list.ItemCount() == static_cast<int>(rows.size());
    })) << list.ItemCount()
        << " rows, the exchange has " << rows.size();
    const deal_list deals = list.CollectDeals();
    ASSERT_EQ(deals.size(), rows.size());

    std::error_code ec;
    const std::string dbf_path = folder.Path("report.dbf");
    {
        // The enclosing block ends the descriptor's life before the file is opened again for
        // reading.
        plat::UniqueFd fd = OpenReportFile(dbf_path, kOpenCreate, ec);
        ASSERT_TRUE(fd) << ec.message();
        // A zeroed date is enough, as none of the checks below look at the date in the header.
        std::tm now{};
        const DbfWriteResult r =
            WriteDbfFile(fd.get(), deals, kEncodingDos, kOpenCreate, now, options.deals);
        ASSERT_EQ(r.error, 0u);
    }
    std::ifstream in(dbf_path, std::ios::binary);
    const std::string dbf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checking the exact size first makes the fixed offsets below valid. With 3 deals the file is
    // the header, 3 records and one closing byte.
    ASSERT_EQ(dbf.size(), kDbfHeaderSize + rows.size() * kDbfRecordSize + 1);
    // Records are matched by deal id and not by position, because the file follows the list's
    // order while the probed rows are sorted by replID.
    std::map<std::string, exchsimtest::RowLine> by_id;
    for (const auto& r : rows) by_id[r.fields.at("id_deal")] = r;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string rec = dbf.substr(kDbfHeaderSize + i * kDbfRecordSize, kDbfRecordSize);
        // Byte 0 of a dBASE record is its deletion flag, so the id field starts at 1.
        const std::string id = Trim(rec.substr(1, 10));
        ASSERT_TRUE(by_id.count(id)) << id;
        const auto& f = by_id.at(id).fields;
        EXPECT_EQ(Trim(rec.substr(81, 10)), f.at("amount")) << id;
        // No Trim is needed, as stod skips leading blanks. The tolerance allows for the price
        // having been rounded when it was written as text.
        EXPECT_NEAR(std::stod(rec.substr(61, 20)), std::stod(f.at("price")), 1e-5) << id;
        // Only the own firm's codes are expected in the report. "FZ00001" stays as it is, while a
        // counterparty of another firm must come out blank.
        auto code = [](const std::string& c) { return c.rfind("FZ00", 0) == 0 ? c : ""; };
        EXPECT_EQ(Trim(rec.substr(91, 7)), code(f.at("code_sell"))) << id;
        EXPECT_EQ(Trim(rec.substr(101, 7)), code(f.at("code_buy"))) << id;
    }

    // The text report's deal lines are the list's cells of the same rows.
    const std::string txt_path = folder.Path("report.txt");
    {
        plat::UniqueFd fd = OpenReportFile(txt_path, kOpenCreate, ec);
        ASSERT_TRUE(fd) << ec.message();
        TextReportParts parts;
        parts.encoding = kEncodingWindows;
        parts.deals_title = "deals";
        parts.deal_captions.assign(18, "c");
        WriteTextReport(fd.get(), parts, deals, options.deals);
    }
    std::ifstream tin(txt_path, std::ios::binary);
    std::stringstream text;
    text << tin.rdbuf();
    std::string expected;
    // Builds the expected lines from 17 cells per row, with tabs between them and a line break
    // after the last. The whole block is searched for as one string, so row order and adjacency
    // are checked as well as the cell texts.
    for (int row = 0; row < list.ItemCount(); ++row) {
        for (int c = 0; c < 17; ++c) expected += list.CellText(row, c) + (c < 16 ? "\t" : "\r\n");
    }
    // The report was written in the Windows encoding, while the cells it is compared with are
    // UTF-8.
    const std::string all = plat::Cp1251ToUtf8(text.str());
    EXPECT_NE(all.find(expected), std::string::npos) << all << "\n---\n" << expected;
}

// The dialog over the same document: the deals tab lists the exchange's own
// user_deal rows, and two saves appended to one name give two banners and a
// dBASE file holding every deal twice under its one header.
TEST_F(ReportOnExchange, TheDialogListsTheOwnDealsAndAppendsTwoSaves) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const std::string ini = folder.Path("Zezize.ini");
    // The stream is a temporary, so the settings file is flushed and closed at the end of this
    // statement, before the dialog is given its path.
    std::ofstream(ini) << "[Zezize]\nOwnAllDealsInReport=6\nCreateAppendReportFile=0\n";
    CTradeDocReportSource source(*m_doc);
    CurrentReportSources sources;
    sources.deals = &source;
    sources.positions = &source;
    sources.options.deals.firm_code = "FZ00";
    sources.options.deals.instrument = [this](int32_t id) { return m_sess->GetInstrument(id); };
    sources.options.deals.contract_value = [](const instrument_ref& i, double p) {
        return CalcContractValue(i, p);
    };
    sources.stores = MakeReportStores(m_sess.get(), nullptr, nullptr, m_info.get(), nullptr,
                                      &sources.options, nullptr);
    sources.firms = true;
    sources.ini_file = ini;
    sources.deals_complete = [this] { return m_doc->IsDealsFromScratchClosed(); };
    const std::string chosen = folder.Path("day.txt");
    // Answers the file question without a window, with the same name each time, so the second save
    // meets the file left by the first.
    sources.choose_file = [&](const std::string&, const std::string&, bool) { return chosen; };
    // "Yes" to the question whether to save with the day's deals still
    // loading.
    struct YesBox : IProtocolBoxUi {
        YesBox() { SetProtocolBoxUi(this); }
        ~YesBox() { SetProtocolBoxUi(nullptr); }
        bool CanShowHere() const override { return true; }
        int Show(const std::string& text, uint32_t) override {
            shown.push_back(text);
            return IDYES;
        }
        std::vector<std::string> shown;
    } box;
    CReport dialog(std::move(sources));
    dialog.show();

    const std::vector<exchsimtest::RowLine> rows = UserDealRows();
    ASSERT_FALSE(rows.empty()) << "the warm-up made no own deals";
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return dialog.List(CReport::IDC_DEALS)->GetItemCount() == static_cast<int>(rows.size());
    })) << dialog.List(CReport::IDC_DEALS)->GetItemCount()
        << " rows, the exchange has " << rows.size();
    dialog.OnMakeReport();
    dialog.OnMakeReport();
    // The question depends on whether the history was still loading at each save, so none is also
    // a pass; what matters is that no other text was shown.
    for (const std::string& text : box.shown) EXPECT_EQ(text, LoadResString(1402));
    std::ifstream in(DbfPathFor(chosen), std::ios::binary);
    const std::string dbf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With 3 deals this is one header, 6 records and one closing byte. A second header, or a
    // closing byte left between the two saves, would make the file longer.
    ASSERT_EQ(dbf.size(), kDbfHeaderSize + 2 * rows.size() * kDbfRecordSize + 1);
    // The record count is a little-endian 32-bit number at bytes 4 to 7, so 06 00 00 00 reads as
    // 6. The cast to uint8_t stops bytes from 0x80 up being sign-extended into the higher ones.
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= static_cast<uint32_t>(static_cast<uint8_t>(dbf[4 + i])) << (8 * i);
    EXPECT_EQ(count, 2 * rows.size());
    // Bytes 8 and 9 hold the header length, low byte first.
    EXPECT_EQ(static_cast<uint8_t>(dbf[8]) | static_cast<uint8_t>(dbf[9]) << 8,
              static_cast<int>(kDbfHeaderSize));
    std::ifstream tin(chosen, std::ios::binary);
    std::stringstream text;
    text << tin.rdbuf();
    const std::string all = text.str();
    size_t banners = 0;
    // The two blanks tie a match to the end of a run of equals signs, so resuming one character
    // further on cannot count the same banner twice.
    for (size_t at = all.find("=========================  "); at != std::string::npos;
         at = all.find("=========================  ", at + 1))
        ++banners;
    EXPECT_EQ(banners, 2u);
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
}

// The firm's positions as the exchange serves them (VALMO_POS_REPL rows of
// FZ00's clients, futures only) summed per instrument, as the positions tab
// shows them ungrouped: code -> "open sells buys pos".
std::map<std::string, std::string> FirmPositions(const std::vector<exchsimtest::RowLine>& rows,
                                                 ext::CZvFutSessContentsDataStream& sess) {
    // Keyed by isin_id; a new entry starts with four zeros. Two clients with pos 3 and -1 in one
    // instrument add up to 2.
    std::map<int32_t, std::array<long long, 4>> sums;
    for (const auto& r : rows) {
        if (r.fields.at("client_code").rfind("FZ00", 0) != 0 || r.fields.at("opt_type") != "0")
            continue;
        auto& sum = sums[std::stoi(r.fields.at("isin_id"))];
        // The order of these names fixes the slots of the sum, and with it the order of the
        // numbers in the text built below.
        int i = 0;
        for (const char* name : {"open_qty", "sells_qty", "buys_qty", "pos"})
            sum[i++] += std::stoll(r.fields.at(name));
    }
    std::map<std::string, std::string> out;
    for (const auto& [id, sum] : sums)
        out[sess.GetInstrument(id)->short_isin] =
            std::to_string(sum[0]) + " " + std::to_string(sum[1]) + " " + std::to_string(sum[2]) +
            " " + std::to_string(sum[3]);
    return out;
}

// Puts the tab's rows into the same form as FirmPositions, name to "open sells buys pos", so the
// two maps can be compared with ==. The row count comes from the control on screen and the texts
// from the list behind it.
std::map<std::string, std::string> ShownPositions(QorControls::CListViewCtrl& list,
                                                  const currentreport::CReportListBase& rows) {
    std::map<std::string, std::string> out;
    for (int row = 0; row < list.GetItemCount(); ++row)
        out[rows.CellText(row, 0)] = rows.CellText(row, 3) + " " + rows.CellText(row, 4) + " " +
                                     rows.CellText(row, 5) + " " + rows.CellText(row, 9);
    return out;
}

// The dialog open on the exchange's day: the positions tab holds the firm's
// positions per instrument as the exchange serves them; a deal made while
// it is open (two crossing orders of 001 and 002) reaches the deals
// tab through the dialog's own refresh, the positions tab follows the
// exchange's new rows, and the next save holds the deal.
TEST_F(ReportOnExchange, ADealMadeWhileOpenReachesTheTabsAndTheNextSave) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const std::string ini = folder.Path("Zezize.ini");
    std::ofstream(ini) << "[Zezize]\nOwnAllDealsInReport=6\nCreateAppendReportFile=1\n";
    CTradeDocReportSource source(*m_doc);
    CurrentReportSources sources;
    sources.deals = &source;
    sources.positions = &source;
    sources.options.deals.firm_code = "FZ00";
    sources.options.deals.instrument = [this](int32_t id) { return m_sess->GetInstrument(id); };
    sources.options.deals.contract_value = [](const instrument_ref& i, double p) {
        return CalcContractValue(i, p);
    };
    sources.stores = MakeReportStores(m_sess.get(), nullptr, nullptr, m_info.get(), nullptr,
                                      &sources.options, nullptr);
    sources.firms = true;
    sources.ini_file = ini;
    // The test never refreshes the deals list itself, so the new deal can only appear through this
    // interval.
    sources.refresh_ms = 500;
    // Reporting the deals as complete means no question about loading comes up at the save, so
    // this test installs no box handler.
    sources.deals_complete = [] { return true; };
    std::string chosen;
    // Captures the name by reference: it is still empty here and is filled in just before the
    // save.
    sources.choose_file = [&](const std::string&, const std::string&, bool) { return chosen; };
    CReport dialog(std::move(sources));
    dialog.show();
    QorControls::CListViewCtrl* deals = dialog.List(CReport::IDC_DEALS);
    QorControls::CListViewCtrl* positions = dialog.List(CReport::IDC_POSITIONS);
    const currentreport::CReportListBase* position_rows = dialog.ReportList(CReport::IDC_POSITIONS);
    ASSERT_TRUE(deals && positions && position_rows);

    const auto expected_positions = FirmPositions(ProbeRows("VALMO_POS_REPL", "POS"), *m_sess);
    ASSERT_FALSE(expected_positions.empty()) << "the warm-up left the firm no positions";
    std::map<std::string, std::string> shown;
    // EXPECT lets the deal part run even if the positions differ. The last state is kept outside
    // the lambda so that the failure message can print both maps.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        shown = ShownPositions(*positions, *position_rows);
        return shown == expected_positions;
    })) << ::testing::PrintToString(shown)
        << " vs " << ::testing::PrintToString(expected_positions);

    const std::vector<exchsimtest::RowLine> before = UserDealRows();
    ASSERT_FALSE(before.empty()) << "the warm-up made no own deals";
    // The list must match the exchange before any order is sent, or a late warm-up deal could be
    // taken for the new one.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return deals->GetItemCount() == static_cast<int>(before.size());
    })) << deals->GetItemCount()
        << " rows, the exchange has " << before.size();

    // Two crossing orders of 001 and 002 at a price inside the book's
    // spread (the warm-up's orders rest there): 002's sell rests as the best
    // offer and 001's buy takes it. Without a free step in the spread, 001
    // buys at the upper limit from the best offer.
    const auto instrument = m_sess->FindInstrumentByCode(Codes().future);
    ASSERT_TRUE(instrument && instrument->isin_id != 0 && instrument->min_step > 0)
        << Codes().future;
    const double upper = instrument->last_cl_quote + instrument->limit_up;
    // Both sides start at the price limits, so an empty side of the book still gives a usable
    // bound. With a quote of 100 and limits of 10 either way, the search starts from 90 and 110.
    double best_bid = instrument->last_cl_quote - instrument->limit_down, best_ask = upper;
    for (const auto& r : ProbeRows("VALMO_FUTAGGR50_REPL", "Aggr")) {
        // Levels of other instruments and levels with no volume left are not part of this book.
        if (r.fields.at("isin_id") != std::to_string(instrument->isin_id) ||
            std::stoll(r.fields.at("volume")) == 0)
            continue;
        const double price = std::stod(r.fields.at("price"));
        if (r.fields.at("dir") == "1")
            best_bid = std::max(best_bid, price);
        else
            best_ask = std::min(best_ask, price);
    }
    const double inside = best_bid + instrument->min_step;
    // With step 1, a bid of 100 and an offer of 103 give 101 < 102.5, so there is room. An offer
    // of 101 gives 101 < 100.5, which fails, and the buy goes in at the upper limit. The half step
    // absorbs floating-point error when the two prices are equal.
    const bool crossing = inside < best_ask - instrument->min_step / 2;
    char price[32];
    std::snprintf(price, sizeof price, "%.5f", crossing ? inside : upper);
    if (crossing) {
        // The sell must be resting before the buy is sent, or the buy would not meet it. Both
        // orders use the same price text, so they match exactly.
        const TxRun sell =
            Tx("FutAddOrder", {{4, "002"}, {6, "2"}, {7, "1"}, {8, price}, {9, "rep sell"}});
        ASSERT_NE(sell.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << sell.output;
    }
    const TxRun buy =
        Tx("FutAddOrder", {{4, "001"}, {6, "1"}, {7, "1"}, {8, price}, {9, "rep buy"}});
    ASSERT_NE(buy.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << buy.output;

    std::vector<exchsimtest::RowLine> after;
    // Each pass starts a new probe, which reads the stream from its beginning, so the rows in
    // after are complete and not just the additions.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        after = UserDealRows();
        return after.size() > before.size();
    })) << "the exchange made no deal";
    // Only the dialog's timer refreshes the list.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return deals->GetItemCount() == static_cast<int>(after.size());
    })) << deals->GetItemCount()
        << " rows, the exchange has " << after.size();
    // The new deals are the ids in after that before lacks: {1, 2} against {1, 2, 3} leaves {3}.
    std::set<std::string> old_ids, new_ids;
    for (const auto& r : before) old_ids.insert(r.fields.at("id_deal"));
    for (const auto& r : after)
        if (!old_ids.count(r.fields.at("id_deal"))) new_ids.insert(r.fields.at("id_deal"));
    ASSERT_FALSE(new_ids.empty());
    // Two orders of one contract at a free price make exactly one deal with known sides. In the
    // other case the seller is whoever held the best offer, so the sides are not checked.
    if (crossing) {
        ASSERT_EQ(new_ids.size(), 1u);
        for (const auto& r : after)
            if (new_ids.count(r.fields.at("id_deal"))) {
                EXPECT_EQ(r.fields.at("code_sell"), "FZ00002");
                EXPECT_EQ(r.fields.at("code_buy"), "FZ00001");
            }
    }

    // The positions tab follows the exchange's rows after the deal.
    std::map<std::string, std::string> expected;
    // Both sides are read again on each pass, and the last condition rejects a match of the old
    // state with itself. Own orders crossing leave the firm's pos unchanged but raise sells and
    // buys by one each, as from "5 2 3 6" to "5 3 4 6", so the maps do differ.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        expected = FirmPositions(ProbeRows("VALMO_POS_REPL", "POS"), *m_sess);
        // No Qt events are handled while the probe runs, so several rounds are given to let the
        // dialog catch up before its rows are read.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        shown = ShownPositions(*positions, *position_rows);
        return shown == expected && expected != expected_positions;
    })) << ::testing::PrintToString(shown)
        << " vs " << ::testing::PrintToString(expected);

    // The next save holds every deal, the new one too.
    chosen = folder.Path("after.txt");
    dialog.OnMakeReport();
    std::ifstream in(DbfPathFor(chosen), std::ios::binary);
    const std::string dbf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(dbf.size(), kDbfHeaderSize + after.size() * kDbfRecordSize + 1);
    std::set<std::string> saved;
    // Collects the id field of each record, the added 1 stepping over the deletion flag. The size
    // check above guarantees that every one of these offsets lies inside the file.
    for (size_t i = 0; i < after.size(); ++i)
        saved.insert(Trim(dbf.substr(kDbfHeaderSize + i * kDbfRecordSize + 1, 10)));
    for (const std::string& id : new_ids) EXPECT_TRUE(saved.count(id)) << id;
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
}

}  // namespace
