// The options current report on the stand-in exchange (TerminalOnExchange
// in its options form): an own option deal made with two orders of clients
// 001 and 002 reaches the report dialog's deals list with the option's code
// and its premium in the option's decimals, and a "WINDOWS" save of both
// files writes a dBASE record of it whose id, isin, volume, price and own
// codes are the exchange's user_deal row (read back with dbfread).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/currentreport/report_files.h"
#include "base/currentreport/report_lists.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "ext/mq_connection.h"
#include "ext/stream_locker.h"
#include "gui/current_report.h"
#include "gui/qt_ui_poster.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_report_dialog.h"
#include "vireza/opt_trade_doc.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

using namespace currentreport;

// Every question answered "Yes", every text kept.
class YesBox : public IProtocolBoxUi {
  public:
    YesBox() { SetProtocolBoxUi(this); }
    ~YesBox() { SetProtocolBoxUi(nullptr); }
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        return IDYES;
    }
    std::vector<std::string> shown;
};

class OptReportOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        m_old_sess = g_nOptSessId.load();
        m_old_firm = g_szFirmCode.Get();
        g_nOptSessId = 7101;
        g_szFirmCode.Set("FZ00");
    }
    void TearDown() override {
        m_doc.reset();
        m_instruments.reset();
        m_lookup.reset();
        if (m_opt) m_opt->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_opt.reset();
        m_trade.reset();
        m_base.reset();
        m_sess.reset();
        g_szFirmCode.Set(m_old_firm);
        g_nOptSessId = m_old_sess;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The options trade document as the options terminal makes it, its own
    // deals online.
    void Open() {
        StartTerminalExchange();
        ASSERT_FALSE(HasFatalFailure());
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_sess));
        m_opt->SetSessionFilter(7101);
        m_base->AddDataStream(m_opt);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_opt->IsOnline(); }));
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.instruments = m_sess.get();
        settings.poster = &m_poster;
        settings.re_ask_period = 250;
        m_lookup = std::make_unique<COptStoresPositionLookup>(m_opt, m_sess);
        m_instruments = std::make_unique<COptInstrumentLookup>(m_opt);
        m_doc = std::make_unique<COptTradeDoc>(settings, m_lookup.get(), m_instruments.get());
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            const auto own = m_doc->OwnDealsStream();
            return own.get() != nullptr && own->IsOnline();
        }));
    }

    // The options market's user_deal rows as a reader opening the stream
    // now gets them (the last line of each replID, deleted rows left out),
    // by id_deal.
    std::map<std::string, exchsimtest::RowLine> UserDealRows() {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_OPTTRADE_REPL", "0x101",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|OptUserDeal", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        std::map<int64_t, exchsimtest::RowLine> by_repl;
        for (const auto& r : exchsimtest::ParseRows(output))
            if (r.table == 0) by_repl[r.id] = r;
        std::map<std::string, exchsimtest::RowLine> rows;
        for (const auto& [id, r] : by_repl)
            if ((!r.fields.count("replAct") || r.fields.at("replAct") == "0") &&
                r.fields.count("id_deal"))
                rows[r.fields.at("id_deal")] = r;
        return rows;
    }

    // The best price of a side of an option in the exchange's listing
    // (dir 1: the highest buy, 2: the lowest sell); 0 when none.
    double Best(int32_t isin_id, const char* dir) const {
        const auto listing = exchsimtest::ParseListing(m_exchange->Output());
        double best = 0;
        for (const auto& r : listing.at("VALMO_OPTAGGR5_REPL.orders_aggr")) {
            if (std::stoi(r.fields.at("isin_id")) != isin_id || r.fields.at("dir") != dir) continue;
            const double price = std::stod(r.fields.at("price"));
            const bool better = std::string(dir) == "1" ? price > best : price < best;
            if (best == 0 || better) best = price;
        }
        return best;
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<COptStoresPositionLookup> m_lookup;
    std::unique_ptr<COptInstrumentLookup> m_instruments;
    std::unique_ptr<COptTradeDoc> m_doc;
    int32_t m_old_sess = 0;
    std::string m_old_firm;
};

std::string Price(double price, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, price);
    return text;
}

// The deals list's rows as (option code, premium, volume, seller's client,
// buyer's client) with their counts.
using RowKey = std::vector<std::string>;
std::map<RowKey, int> ShownRows(const CReportListBase& list) {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    std::map<RowKey, int> rows;
    for (int row = 0; row < list.ItemCount(); ++row) {
        RowKey key;
        for (int c = 0; c < 5; ++c) key.push_back(list.CellText(row, c));
        ++rows[key];
    }
    return rows;
}

// Client 002 sells an option inside its spread and client 001 buys it at
// the same price (or, with no free step in the spread, each takes a side of
// the book): the dialog's deals list shows the own deal under the option's
// code with the premium in the option's decimals, and the dBASE file of a
// "WINDOWS" save holds a record of each new deal equal to the exchange's
// user_deal row.
TEST_F(OptReportOnExchange, AnOwnOptionDealReachesTheListAndTheDbaseFile) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const std::string ini = folder.Path("Vireza.ini");
    std::ofstream(ini, std::ios::trunc)
        << "[Vireza]\nOwnAllDealsInReport=6\nReportDealDbfFile=1\nReportAllTxtFile=1\n"
           "CreateAppendReportFile=1\n";
    YesBox box;
    CTradeDocReportSource source(*m_doc);
    auto stores = std::make_shared<vireza::OptReportDialogStores>();
    stores->options.firm_code = "FZ00";
    stores->options.profit_digits = 2;
    ext::ref_ptr<CZvOptSessContentsDataStream> options = m_opt;
    stores->options.option = [options](int32_t isin_id) {
        ext::scoped_lock lock(options->GetLock());
        const auto it = options->IdMap().find(isin_id);
        return it == options->IdMap().end() ? vireza::option_ref() : it->second;
    };
    stores->options.usd_rate = [] { return 0.0; };
    CurrentReportSources sources;
    sources.deals = &source;
    sources.positions = &source;
    vireza::UseOptReportForm(sources, stores);
    sources.firms = true;
    sources.ini_file = ini;
    sources.refresh_ms = 250;
    sources.pump = [] { QCoreApplication::processEvents(); };
    sources.deals_complete = [] { return true; };
    const std::string chosen = folder.Path("options.txt");
    sources.choose_file = [&](const std::string&, const std::string&, bool) { return chosen; };
    CReport dialog(std::move(sources));
    dialog.show();
    const CReportListBase* deals = dialog.ReportList(vireza::kOptReportDeals);
    ASSERT_NE(deals, nullptr);

    // An option with both sides in its book.
    std::vector<int32_t> ids;
    {
        ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_opt);
        for (const auto& o : reader->Options()) ids.push_back(o->isin_id);
    }
    int32_t isin_id = 0;
    for (const int32_t id : ids)
        if (Best(id, "1") > 0 && Best(id, "2") > 0) {
            isin_id = id;
            break;
        }
    ASSERT_NE(isin_id, 0) << "no option with both sides in its book";
    const auto option = m_opt->GetRecord(isin_id);
    ASSERT_TRUE(option && option->min_step > 0);
    const int digits = option->roundto;
    const double bid = Best(isin_id, "1"), ask = Best(isin_id, "2");
    const double inside = bid + option->min_step;
    const bool crossing = inside < ask - option->min_step / 2;

    const std::map<std::string, exchsimtest::RowLine> before = UserDealRows();
    // The list holds the day's own deals before the new ones are made.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return deals->ItemCount() == static_cast<int>(before.size());
    })) << deals->ItemCount()
        << " rows, the exchange has " << before.size();
    const std::map<RowKey, int> shown_before = ShownRows(*deals);
    if (crossing) {
        const std::string price = Price(inside, 5);
        const TxRun sell =
            Tx("OptAddOrder", {{3, option->isin}, {4, "002"}, {6, "2"}, {7, "1"}, {8, price}});
        ASSERT_NE(sell.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << sell.output;
        const TxRun buy =
            Tx("OptAddOrder", {{3, option->isin}, {4, "001"}, {6, "1"}, {7, "1"}, {8, price}});
        ASSERT_NE(buy.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << buy.output;
    } else {
        const TxRun buy = Tx(
            "OptAddOrder", {{3, option->isin}, {4, "002"}, {6, "1"}, {7, "1"}, {8, Price(ask, 5)}});
        ASSERT_NE(buy.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << buy.output;
        const TxRun sell = Tx(
            "OptAddOrder", {{3, option->isin}, {4, "001"}, {6, "2"}, {7, "1"}, {8, Price(bid, 5)}});
        ASSERT_NE(sell.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << sell.output;
    }

    // The exchange's new own deals of the option.
    std::map<std::string, exchsimtest::RowLine> fresh;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        fresh.clear();
        for (const auto& [id, r] : UserDealRows())
            if (!before.count(id) && r.fields.at("isin_id") == std::to_string(isin_id))
                fresh[id] = r;
        return !fresh.empty();
    })) << "the exchange made no deal of the option";
    if (crossing) {
        ASSERT_EQ(fresh.size(), 1u);
        const auto& f = fresh.begin()->second.fields;
        EXPECT_EQ(f.at("code_sell"), "FZ00002");
        EXPECT_EQ(f.at("code_buy"), "FZ00001");
    }

    // The dialog's own refresh brings each new deal to the list: the
    // option's code, its premium in the option's decimals, the clients.
    auto client = [](const std::string& code) {
        return code.rfind("FZ00", 0) == 0 ? code.substr(4) : std::string();
    };
    std::map<RowKey, int> wanted;
    for (const auto& [id, r] : fresh) {
        const auto& f = r.fields;
        const RowKey key = {option->short_isin, Price(std::stod(f.at("price")), digits),
                            f.at("amount"), client(f.at("code_sell")), client(f.at("code_buy"))};
        if (!wanted.count(key)) wanted[key] = shown_before.count(key) ? shown_before.at(key) : 0;
        ++wanted[key];
    }
    std::map<RowKey, int> shown;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        shown = ShownRows(*deals);
        for (const auto& [key, n] : wanted)
            if (!shown.count(key) || shown.at(key) < n) return false;
        return true;
    })) << ::testing::PrintToString(wanted);

    // A "WINDOWS" save of both files.
    dialog.OnMakeReport();
    EXPECT_TRUE(box.shown.empty()) << box.shown.front();
    const std::string dbf_path = DbfPathFor(chosen);
    ASSERT_TRUE(std::filesystem::exists(dbf_path));
    ASSERT_TRUE(std::filesystem::exists(chosen));
    {
        std::ifstream in(dbf_path, std::ios::binary);
        std::string head(32, '\0');
        in.read(head.data(), 32);
        EXPECT_EQ(static_cast<unsigned char>(head[29]), kDbfLanguageWindows);
    }

    const std::string py = "/usr/bin/python3";
    if (zvtest::RunProgram({py, "-c", "import dbfread"}) != 0)
        GTEST_SKIP() << "python3-dbfread is not installed: the dBASE file was not read back";
    std::string out;
    ASSERT_EQ(zvtest::RunProgram({py, "-c",
                                  "import sys, dbfread\n"
                                  "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):\n"
                                  "  print('|'.join(str(r[k]).strip() for k in "
                                  "('ID_DEAL','ISIN','VOL','PRICE','KOD_SELL','KOD_BUY')))\n",
                                  dbf_path},
                                 &out),
              0)
        << out;
    std::map<std::string, std::vector<std::string>> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream parts(line);
        for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(cell);
        if (line.back() == '|') cells.push_back("");
        if (!cells.empty()) records[cells[0]] = cells;
    }
    auto own = [](const std::string& code) {
        return code.rfind("FZ00", 0) == 0 ? code : std::string();
    };
    for (const auto& [id, r] : fresh) {
        SCOPED_TRACE(id);
        const auto& f = r.fields;
        ASSERT_TRUE(records.count(id)) << out;
        const std::vector<std::string>& rec = records.at(id);
        ASSERT_EQ(rec.size(), 6u) << out;
        EXPECT_EQ(rec[1], option->isin);
        EXPECT_EQ(rec[2], f.at("amount"));
        EXPECT_NEAR(std::stod(rec[3]), std::stod(f.at("price")), 1e-5);
        EXPECT_EQ(rec[4], own(f.at("code_sell")));
        EXPECT_EQ(rec[5], own(f.at("code_buy")));
    }
    dialog.reject();
}

}  // namespace
