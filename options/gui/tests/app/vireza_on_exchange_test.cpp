// The options terminal's documents in the test process on the stand-in
// exchange (TerminalOnExchange in its options form, kVirezaNames selected):
// the trade document made as the options terminal makes it reads the
// options market's own deals and book and goes online; the options trade
// document keeps the firm's option positions as the exchange serves them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/app_lifetime.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "controls/core/combo_data_source.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/mq_connection.h"
#include "ext/stream_locker.h"
#include "ext/streams/trade_streams.h"
#include "gui/busy_wait.h"
#include "gui/deal_views.h"
#include "gui/qt_ui_poster.h"
#include "plat/process.h"
#include "positions/expirat_set_dlg.h"
#include "positions/opt_pos_view.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_trade_doc.h"
#include "vireza/opt_transactions.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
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

// The firm's client codes with the all-codes item first.
class ClientCodes : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 3; }
    std::string GetText(int index) const override {
        static const std::string texts[] = {LoadResString(1432), "001", "002"};
        return index >= 0 && index < 3 ? texts[index] : std::string();
    }
};

// The boxes shown, answered OK.
class ShownBoxes : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

// The positions view over the options trade document lists the firm's
// option positions as the exchange serves them; an exercise request set in
// the dialog and withdrawn from the view reaches the exchange and comes
// back in the request column; a dropped reply gives the time-out's text and
// leaves the dialog open.
TEST_F(OptPositionsOnExchange, ThePositionsViewSetsAndWithdrawsAnExerciseRequest) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    SetResourceModule(&ZezizeRussianTable);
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
    settings.pos_sort = 0;
    settings.OptionPosGroup = 0;
    m_lookup = std::make_unique<COptStoresPositionLookup>(m_opt, m_sess);
    m_instruments = std::make_unique<COptInstrumentLookup>(m_opt);
    m_positions_doc = std::make_unique<COptTradeDoc>(settings, m_lookup.get(), m_instruments.get());
    ASSERT_TRUE(m_positions_doc->OnNewDocument());

    ClientCodes codes;
    ShownBoxes boxes;
    SetProtocolBoxUi(&boxes);
    CDealViewsContext& deal_views = DealViewsContext();
    deal_views = CDealViewsContext{};
    deal_views.settings = &settings;
    deal_views.own_codes = &codes;
    vireza::OptPosContext& context = vireza::PosContext();
    context = vireza::OptPosContext{};
    context.book = &m_positions_doc->Positions();
    context.options = m_opt;
    context.futures = m_sess;
    CZvMQConnection* trade = m_trade.get();
    context.change_expiration = [trade](const vireza::ExpirationRequest& r, int32_t& code,
                                        std::string& text) {
        int32_t in_out = 0;
        vireza::OptChangeExpiration(*trade, r.firm_code, r.action, in_out, r.client_code, r.isin,
                                    r.amount, code, text, [] { WaitPump(); });
    };
    struct Cleanup {
        ~Cleanup() {
            SetProtocolBoxUi(nullptr);
            vireza::PosContext() = vireza::OptPosContext{};
            DealViewsContext() = CDealViewsContext{};
            SetResourceModule(nullptr);
        }
    } cleanup;

    auto view = std::make_unique<vireza::CPosView>();
    view->resize(900, 400);
    QorControls::SendMessage(view.get(), 0x0364, 0, 0);
    // The view's rows by (client, isin_id): pos, the row index and the
    // request column.
    struct Shown {
        int32_t pos;
        int row;
        std::string request;
    };
    const auto rows = [&] {
        QorControls::SendMessage(view.get(), kWmRefreshView, 0, 0);
        std::map<std::pair<std::string, int32_t>, Shown> out;
        for (int i = 0; i + 1 < view->ItemCount(); ++i) {
            const auto p = view->GetPositionAt(i);
            if (p) out[{p->client, p->isin_id}] = {p->pos, i, view->CellText(i, 13)};
        }
        return out;
    };
    const auto positions = [&] {
        std::map<std::pair<std::string, int32_t>, int32_t> out;
        for (const auto& [key, shown] : rows()) out[key] = shown.pos;
        return out;
    };
    const auto expected = ExchangeOptionPositions();
    ASSERT_FALSE(expected.empty()) << "the warm-up gave the firm no option position";
    ASSERT_TRUE(zvtest::WaitUntil([&] { return positions() == expected; }))
        << positions().size() << " rows of " << expected.size();
    EXPECT_EQ(view->CellText(view->ItemCount() - 1, 0), "Итого");

    // Client 001's long position: bought at the best offer of an option
    // it is not short in.
    std::vector<int32_t> options;
    {
        ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_opt);
        for (const auto& o : reader->Options()) options.push_back(o->isin_id);
    }
    const auto book =
        exchsimtest::ParseListing(m_exchange->Output()).at("VALMO_OPTAGGR5_REPL.orders_aggr");
    int32_t isin_id = 0;
    for (const int32_t id : options) {
        const auto held = expected.find({"001", id});
        if (!Best(book, id, "2").empty() && (held == expected.end() || held->second >= 0)) {
            isin_id = id;
            break;
        }
    }
    ASSERT_NE(isin_id, 0) << "no option to buy";
    const TxRun buy = Tx("OptAddOrder", {{3, m_opt->GetRecord(isin_id)->isin},
                                         {4, "001"},
                                         {6, "1"},
                                         {7, "1"},
                                         {8, Best(book, isin_id, "2")}});
    ASSERT_NE(buy.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << buy.output;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return rows()[{"001", isin_id}].pos >= 1; }));
    const std::string code = m_opt->GetRecord(isin_id)->isin;
    const auto request_of = [&] { return rows()[{"001", isin_id}].request; };
    ASSERT_EQ(request_of(), "0");
    const auto logged = [&](const std::string& part) {
        std::istringstream in(m_exchange->Output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("exchsim: tx ", 0) == 0 && line.find(" 1012 ") != std::string::npos &&
                line.find(part) != std::string::npos)
                return true;
        return false;
    };
    {
        vireza::CExpiratSetDlg dialog(isin_id, "001");
        dialog.show();
        ASSERT_TRUE(dialog.NewEdit()->isEnabled());
        dialog.NewEdit()->setText("1");
        dialog.OnSetAmountNew();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << testing::PrintToString(boxes.shown);
    }
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        return logged("\"FZ00\" 7101 12 0 \"001\" \"" + code + "\" 1");
    })) << m_exchange->Output();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return request_of() == "1"; })) << request_of();

    // Withdrawn from the view: action 11 with the quantity 0.
    view->List()->setCurrentIndex(view->List()->model()->index(rows()[{"001", isin_id}].row, 0));
    view->OnCancelExercise();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        return logged("\"FZ00\" 7101 11 0 \"001\" \"" + code + "\" 0");
    })) << m_exchange->Output();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return request_of() == "0"; })) << request_of();

    // No reply: the time-out's text, the dialog stays open.
    std::string out;
    ASSERT_EQ(Ctl({"inject", "OptChangeExpiration", "drop"}, &out), 0) << out;
    vireza::CExpiratSetDlg dialog(isin_id, "001");
    dialog.show();
    dialog.NewEdit()->setText("1");
    dialog.OnSetAmountNew();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{LoadResString(6231)}));
}

}  // namespace
