// The options terminal's documents in the test process on the stand-in
// exchange (TerminalOnExchange in its options form, kVirezaNames selected):
// the trade document made as the options terminal makes it reads the
// options market's own deals and book and goes online; the options trade
// document keeps the firm's option positions as the exchange serves them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/app_lifetime.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "ext/mq_connection.h"
#include "ext/stream_locker.h"
#include "ext/streams/trade_streams.h"
#include "gui/qt_ui_poster.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_trade_doc.h"
#include "vireza/vireza_names.h"
#include "zvtest/deadline.h"

namespace {

class VirezaOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
    }
    void TearDown() override {
        m_doc.reset();
        if (m_sess) m_sess->RequestClose();
        m_trade.reset();
        m_base.reset();
        m_sess.reset();
        TerminalOnExchange::TearDown();
    }

    // The "base" and "trade" connections and the futures session's
    // instruments, online, in the settings the documents are made from.
    void OpenConnections() {
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.instruments = m_sess.get();
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::unique_ptr<CTradeDoc> m_doc;
};

TEST_F(VirezaOnExchange, TheTradeDocumentReadsTheOptionsMarket) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    // The options form: its files and names are the options terminal's.
    EXPECT_TRUE(std::filesystem::exists(folder.Path("ini/OptZvRepl.ini")));
    EXPECT_EQ(CAppIni(folder.Path("ini/Vireza.ini")).Int("LoadProtocol", 5), 5);
    EXPECT_EQ(settings.terminal, ext::terminal_kind::options);
    EXPECT_EQ(IniPathUnder("/w"), "/w/./ini/Vireza.ini");

    OpenConnections();
    ASSERT_FALSE(HasFatalFailure());
    settings.poster = &m_poster;
    m_doc = std::make_unique<CTradeDoc>(settings);
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        const auto own = m_doc->OwnDealsStream();
        return own.get() != nullptr && own->IsOnline();
    }));
    EXPECT_TRUE(static_cast<std::string>(m_doc->OwnDealsStream()->GetName())
                    .starts_with("VALMO_OPTTRADE_REPL"));
    // The own deals and the book are the options market's.
    const std::string channels = Channels();
    EXPECT_NE(channels.find("VALMO_OPTTRADE_REPL"), std::string::npos) << channels;
    EXPECT_NE(channels.find("VALMO_OPTAGGR"), std::string::npos) << channels;
    EXPECT_EQ(channels.find("VALMO_FUTAGGR"), std::string::npos) << channels;
}

// The positions view as the refresh timer sees it: present, its messages
// counted.
class RecordingPoster : public IUiPoster {
  public:
    bool Exists(ui_target target) override { return target == ui_target::positions_view; }
    void Post(ui_target target, uint32_t message, uintptr_t, intptr_t) override {
        std::lock_guard<std::mutex> g(m_guard);
        if (target == ui_target::positions_view && message == kWmRefreshView) ++m_refreshes;
    }
    int Refreshes() {
        std::lock_guard<std::mutex> g(m_guard);
        return m_refreshes;
    }

  private:
    std::mutex m_guard;
    int m_refreshes = 0;
};

class OptPositionsOnExchange : public VirezaOnExchange {
  protected:
    void SetUp() override {
        VirezaOnExchange::SetUp();
        m_old_sess = g_nOptSessId.load();
        m_old_firm = g_szFirmCode.Get();
    }
    void TearDown() override {
        m_positions_doc.reset();
        m_instruments.reset();
        m_lookup.reset();
        if (m_opt) m_opt->RequestClose();
        m_opt.reset();
        VirezaOnExchange::TearDown();
        g_nOptSessId = m_old_sess;
        g_szFirmCode.Set(m_old_firm);
    }
    // The firm's option position rows as a reader opening VALMO_POS_REPL
    // now gets them, by (client, isin_id): pos.
    std::map<std::pair<std::string, int32_t>, int32_t> ExchangeOptionPositions() {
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
        std::map<std::pair<std::string, int32_t>, int32_t> rows;
        for (const auto& [id, r] : by_id) {
            if (r.fields.count("replAct") && r.fields.at("replAct") != "0") continue;
            const std::string code = r.fields.at("client_code");
            if (code.rfind("FZ00", 0) != 0 || r.fields.at("opt_type") == "0") continue;
            rows[{code.substr(4), std::stoi(r.fields.at("isin_id"))}] =
                std::stoi(r.fields.at("pos"));
        }
        return rows;
    }
    // The document's filtered list of the firm, by (client, isin_id): pos.
    std::map<std::pair<std::string, int32_t>, int32_t> DocumentPositions() {
        COptPositionBook& book = m_positions_doc->Positions();
        CZvLockGuard lock(book.PositionsLock());
        std::map<std::pair<std::string, int32_t>, int32_t> rows;
        for (const auto& p : book.Filtered()) rows[{p->client, p->isin_id}] = p->pos;
        return rows;
    }
    // The option totals of the firm per instrument: long and short.
    std::map<int32_t, COptPositionBook::LongShort> Totals() {
        COptPositionBook& book = m_positions_doc->Positions();
        CZvLockGuard lock(book.TotalsLock());
        const auto f = book.OptFirmTotals().find("FZ00");
        if (f == book.OptFirmTotals().end()) return {};
        return {f->second.begin(), f->second.end()};
    }
    static std::map<int32_t, COptPositionBook::LongShort> Sums(
        const std::map<std::pair<std::string, int32_t>, int32_t>& rows) {
        std::map<int32_t, COptPositionBook::LongShort> sums;
        for (const auto& [key, pos] : rows) {
            auto& s = sums[key.second];
            if (pos > 0) s.long_qty += pos;
            if (pos <= 0) s.short_qty += -pos;
        }
        return sums;
    }
    // The best price of a side of an option among the exchange's listed
    // aggregated book rows (dir 1: the highest buy, 2: the lowest sell);
    // empty when none.
    static std::string Best(const std::vector<exchsimtest::RowLine>& book, int32_t isin_id,
                            const char* dir) {
        std::string best;
        double at = 0;
        for (const auto& r : book) {
            if (std::stoi(r.fields.at("isin_id")) != isin_id || r.fields.at("dir") != dir) continue;
            const double price = std::stod(r.fields.at("price"));
            const bool better = std::string(dir) == "1" ? price > at : price < at;
            if (best.empty() || better) best = r.fields.at("price"), at = price;
        }
        return best;
    }

    RecordingPoster m_recorder;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<COptStoresPositionLookup> m_lookup;
    std::unique_ptr<COptInstrumentLookup> m_instruments;
    std::unique_ptr<COptTradeDoc> m_positions_doc;
    int32_t m_old_sess = 0;
    std::string m_old_firm;
};

// The options trade document files the firm's option positions as the
// exchange serves them (futures rows only in the counters), sums them per
// instrument, and follows two orders of two clients within the refresh
// timer's periods, telling the positions view until it redraws.
TEST_F(OptPositionsOnExchange, TheFirmsOptionPositionsAndTotalsFollowTheExchange) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    g_nOptSessId = 7101;
    g_szFirmCode.Set("FZ00");
    OpenConnections();
    ASSERT_FALSE(HasFatalFailure());
    m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
        new CZvOptSessContentsDataStream(m_base.get(), m_sess));
    m_opt->SetSessionFilter(7101);
    m_base->AddDataStream(m_opt);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_opt->IsOnline(); }));
    settings.poster = &m_recorder;
    settings.re_ask_period = 250;
    m_lookup = std::make_unique<COptStoresPositionLookup>(m_opt, m_sess);
    m_instruments = std::make_unique<COptInstrumentLookup>(m_opt);
    m_positions_doc = std::make_unique<COptTradeDoc>(settings, m_lookup.get(), m_instruments.get());
    ASSERT_TRUE(m_positions_doc->OnNewDocument());

    const auto expected = ExchangeOptionPositions();
    ASSERT_FALSE(expected.empty()) << "the warm-up gave the firm no option position";
    ASSERT_TRUE(zvtest::WaitUntil([&] { return DocumentPositions() == expected; }))
        << DocumentPositions().size() << " rows of " << expected.size();
    EXPECT_EQ(Totals(), Sums(expected));
    {
        // Futures rows move only the counters.
        COptPositionBook& book = m_positions_doc->Positions();
        CZvLockGuard lock(book.PositionsLock());
        EXPECT_FALSE(book.FutFirmCounters().empty());
        for (const auto& p : book.Filtered()) EXPECT_TRUE(m_opt->GetRecord(p->isin_id)->isin_id);
    }

    // Client 002 takes the best offer of an option, client 001 the best
    // bid: both own rows of that option change.
    std::vector<int32_t> options;
    {
        ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_opt);
        for (const auto& o : reader->Options()) options.push_back(o->isin_id);
    }
    const auto book =
        exchsimtest::ParseListing(m_exchange->Output()).at("VALMO_OPTAGGR5_REPL.orders_aggr");
    int32_t isin_id = 0;
    for (const int32_t id : options)
        if (!Best(book, id, "1").empty() && !Best(book, id, "2").empty()) {
            isin_id = id;
            break;
        }
    ASSERT_NE(isin_id, 0) << "no option with both sides in its book";
    const std::string code = m_opt->GetRecord(isin_id)->isin;
    const int refreshes = m_recorder.Refreshes();
    const TxRun buy = Tx(
        "OptAddOrder", {{3, code}, {4, "002"}, {6, "1"}, {7, "1"}, {8, Best(book, isin_id, "2")}});
    ASSERT_NE(buy.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << buy.output;
    const TxRun sell = Tx(
        "OptAddOrder", {{3, code}, {4, "001"}, {6, "2"}, {7, "1"}, {8, Best(book, isin_id, "1")}});
    ASSERT_NE(sell.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << sell.output;

    const auto after = ExchangeOptionPositions();
    for (const char* client : {"001", "002"}) {
        SCOPED_TRACE(client);
        const auto key = std::make_pair(std::string(client), isin_id);
        EXPECT_NE(after.count(key) ? after.at(key) : 0, expected.count(key) ? expected.at(key) : 0);
    }
    ASSERT_TRUE(zvtest::WaitUntil([&] { return DocumentPositions() == after; }))
        << DocumentPositions().size() << " rows of " << after.size();
    EXPECT_EQ(Totals(), Sums(after));
    // The refresh timer tells the positions view every period until the
    // view takes the flag.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_recorder.Refreshes() > refreshes; }));
    const int told = m_recorder.Refreshes();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_recorder.Refreshes() > told; }));
    EXPECT_TRUE(m_positions_doc->TakePositionsChanged());
}

}  // namespace
