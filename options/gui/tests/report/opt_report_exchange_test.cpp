// The options current report on the stand-in exchange (TerminalOnExchange
// in its options form), made by the options terminal's own report form over
// its trade document: an own option deal made with two orders of clients
// 001 and 002 reaches the report dialog's deals list with the option's code
// and its premium in the option's decimals, and a "WINDOWS" save of both
// files writes a dBASE record of it whose id, isin, volume, price and own
// codes are the exchange's user_deal row (read back with dbfread), while its
// text report's positions section lists the firm's option positions as the
// exchange serves them. Command 341's recalculation dialog sends one
// OptRecalcCS per selected obligation rule.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/currentreport/report_files.h"
#include "base/currentreport/report_lists.h"
#include "base/marketmaker/mm_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "doc_templates.h"
#include "ext/limit_transactions.h"
#include "ext/mq_connection.h"
#include "ext/stream_locker.h"
#include "gui/current_report.h"
#include "gui/qt_ui_poster.h"
#include "gui/recalc_cs_dlg.h"
#include "mainframe/frame_commands.h"
#include "plat/process.h"
#include "plat/text.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_report_dialog.h"
#include "vireza/opt_trade_doc.h"
#include "vireza/vireza_app.h"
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
        m_mm.reset();
        m_transaction.reset();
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

    // The firm's option positions as a reader opening VALMO_POS_REPL now
    // gets them, summed per option: display name -> current position.
    std::map<std::string, long long> ExchangeOptionSums() {
        std::string output;
        const int rc =
            zvtest::RunProgram({plat::ExecutableDir() + "/zvrepl_probe", "--fields",
                                m_exchange->ConnString("probe"), "VALMO_POS_REPL", "0x101",
                                "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|POS", "20"},
                               &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        std::map<int64_t, exchsimtest::RowLine> by_id;
        for (const auto& r : exchsimtest::ParseRows(output))
            if (r.table == 0) by_id[r.id] = r;
        std::map<std::string, long long> sums;
        for (const auto& [id, r] : by_id) {
            if (r.fields.count("replAct") && r.fields.at("replAct") != "0") continue;
            if (r.fields.at("client_code").rfind("FZ00", 0) != 0 || r.fields.at("opt_type") == "0")
                continue;
            const auto option = m_opt->GetRecord(std::stoi(r.fields.at("isin_id")));
            if (!option || option->isin_id == 0) continue;
            sums[option->short_isin] += std::stoll(r.fields.at("pos"));
        }
        return sums;
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CMarketMakerDoc> m_mm;
    std::unique_ptr<CZvMQConnection> m_transaction;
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

// A positions list's rows as display name -> current position.
std::map<std::string, long long> PositionSums(const CReportListBase& list) {
    std::map<std::string, long long> sums;
    for (int row = 0; row < list.RowCount(); ++row) {
        const std::string pos = list.CellText(row, 9);  // empty: the row went meanwhile
        if (!pos.empty()) sums[list.CellText(row, 0)] += std::stoll(pos);
    }
    return sums;
}

// The rows of the text report's section under `title` (a table of
// `columns` tab-separated cells): its header first.
std::vector<std::vector<std::string>> SectionTable(const std::string& text,
                                                   const std::string& title, size_t columns) {
    std::vector<std::vector<std::string>> table;
    const size_t at = text.find("\r\n" + title + "\r\n");
    if (at == std::string::npos) return table;
    std::istringstream in(text.substr(at + title.size() + 4));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            if (table.empty()) continue;
            break;
        }
        std::vector<std::string> cells;
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            cells.push_back(line.substr(from, tab - from));
        cells.push_back(line.substr(from));
        if (cells.size() == columns) table.push_back(std::move(cells));
    }
    return table;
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
    CurrentReportSources sources;
    sources.deals = &source;
    sources.positions = &source;
    // The options terminal's own form over this trade document and stores.
    CTerminalDocuments::ReportStores app;
    app.options = m_opt.get();
    app.trade = m_doc.get();
    app.profit_digits = 2;
    VirezaDocuments().report_form(sources, app);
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

    // The positions list follows the firm's option positions, the deal's
    // included, summed per option.
    const CReportListBase* positions = dialog.ReportList(vireza::kOptReportPositions);
    ASSERT_NE(positions, nullptr);
    std::map<std::string, long long> exchange_sums, listed;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        exchange_sums = ExchangeOptionSums();
        listed = PositionSums(*positions);
        return !exchange_sums.empty() && listed == exchange_sums;
    })) << ::testing::PrintToString(listed)
        << " listed, the exchange has " << ::testing::PrintToString(exchange_sums);
    EXPECT_TRUE(exchange_sums.count(option->short_isin)) << option->short_isin;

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

    {
        // The text report's positions section: the same options and
        // positions, one summed row each, without a client code.
        std::ifstream in(chosen, std::ios::binary);
        const std::string text = plat::Cp1251ToUtf8(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        const auto table = SectionTable(text, AnsiToUtf8Text(LoadResString(2661)), 15);
        ASSERT_FALSE(table.empty()) << text;
        std::map<std::string, long long> written;
        for (size_t i = 1; i < table.size(); ++i) {
            EXPECT_EQ(table[i][2], "") << table[i][0];
            written[table[i][0]] += std::stoll(table[i][9]);
        }
        EXPECT_EQ(table.size() - 1, written.size());
        EXPECT_EQ(written, exchange_sums);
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

// Command 341 opens the central-strike recalculation over the market
// maker's obligation rules of the exchange (made as the options terminal
// makes it: no parent window, OptRecalcCS on the transaction connection);
// "Пересчитать ЦС" with every row selected sends one OptRecalcCS of the
// user's firm per rule, each answered with code 0 and no box.
TEST_F(OptReportOnExchange, CommandRecalcSendsOneOptRecalcCSPerSelectedRule) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
    m_transaction = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
    CMarketMakerDocSettings mm;
    mm.connection = m_base.get();
    mm.fut_sess_id = kSessionId;
    mm.opt_sess_id = 7101;
    m_mm = std::make_unique<CMarketMakerDoc>(mm);
    ASSERT_TRUE(m_mm->OnNewDocument());
    std::vector<int32_t> rules;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        if (!m_mm->Stream() || !m_mm->Stream()->IsOnline()) return false;
        rules.clear();
        const auto reader = m_mm->LockStream();
        for (const auto& r : reader->RuleRecords())
            if (r) rules.push_back(r->isin_id);
        return !rules.empty();
    })) << "the exchange served no obligation rule";

    YesBox box;
    CZvMQConnection* connection = m_transaction.get();
    CMarketMakerDoc* document = m_mm.get();
    RegisterFrameWindow(app_cmd::kRecalcCS, [&](QWidget* parent) -> QDialog* {
        RecalcCSSources recalc;
        recalc.document = document;
        recalc.send = [connection](const std::string& firm, int32_t isin_id, int32_t& code,
                                   std::string& text) {
            OptRecalcCS(*connection, firm, isin_id, code, text);
        };
        recalc.refresh_ms = 250;
        return new CRecalcCS(std::move(recalc), parent);
    });
    // While the dialog runs: once its list shows every rule, select them
    // all, press the button and leave; a dialog that never shows them is
    // closed at the deadline.
    int listed = -1;
    bool pressed = false;
    const zvtest::Deadline deadline(60000);
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CRecalcCS*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            listed = dialog->List()->GetItemCount();
            if (listed == static_cast<int>(rules.size()) && !pressed) {
                dialog->List()->selectAll();
                dialog->findChild<QAbstractButton*>(QString::number(CRecalcCS::IDC_RECALC))
                    ->click();
                pressed = true;
            }
            if (pressed || deadline.Passed()) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(dialog, &escape);
            }
        }
    });
    driver.start(50);
    CAppCommands commands{CAppContext{}};
    EXPECT_TRUE(commands.OnCommand(app_cmd::kRecalcCS));
    driver.stop();
    ClearFrameWindows();
    ASSERT_TRUE(pressed) << "the dialog listed " << listed << " of " << rules.size() << " rules";
    EXPECT_TRUE(box.shown.empty()) << box.shown.front();

    // The exchange writes a transaction's line after answering it.
    auto lines = [&] {
        std::vector<std::string> out;
        const std::string all = m_exchange->Output(), head = " 1045 OptRecalcCS ";
        for (size_t at = all.find(head); at != std::string::npos; at = all.find(head, at + 1))
            out.push_back(all.substr(at, all.find('\n', at) - at));
        return out;
    };
    EXPECT_TRUE(zvtest::WaitUntil([&] { return lines().size() >= rules.size(); }));
    const std::vector<std::string> sent = lines();
    ASSERT_EQ(sent.size(), rules.size()) << m_exchange->Output();
    for (size_t i = 0; i < rules.size(); ++i) {
        EXPECT_NE(sent[i].find("\"FZ00\" " + std::to_string(rules[i])), std::string::npos)
            << sent[i];
        EXPECT_NE(sent[i].find("-> 1132 0"), std::string::npos) << sent[i];
    }
}

}  // namespace
