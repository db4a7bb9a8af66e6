// The options orders-log document on a real "orders" connection to the
// stand-in exchange (seed 7, a standing market): its own-orders store reads
// the options order book and then the options orders log, its from-start
// stream fills the cache with every orders_log row of the options day that
// the replication probe reads (progress 100), an option order entered and
// deleted reaches both, and the node filter keeps another login's orders out
// of the shown list until every login's orders are asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/ownorders/own_order_stores.h"
#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "plat/process.h"
#include "row_lines.h"
#include "testing/ext_fixture.h"
#include "tx_cases.h"
#include "vireza/opt_orders_log_doc.h"
#include "vireza/opt_transactions.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/exchange_process.h"
#include "zvtest/scratch_dir.h"

namespace {

using exttest::WaitUntil;

class OptOrdersLogExchangeTest : public exttest::ExtTest {
  protected:
    void TearDown() override {
        m_doc.reset();
        m_tx.reset();
        m_env.reset();
        if (m_exchange) {
            m_exchange->Stop();
            m_exchange->PrintOnFailure();
        }
        g_nFutSessId = g_nOptSessId = 0;
        g_szFirmCode.Set("");
        ExtTest::TearDown();
    }
    void Start() {
        zvtest::ExchangeOptions options;
        options.args = {"--list", "--clock", "virtual", "--speed", "0",
                        "--seed", "7",       "--rate",  "0"};
        m_exchange = std::make_unique<zvtest::ExchangeProcess>(options);
        m_exchange->Start();
        if (HasFatalFailure()) return;
        m_codes = exchsimtest::ReadDayCodes(exchsimtest::ParseListing(m_exchange->Output()));
        g_nFutSessId = 7001;
        g_nOptSessId = 7101;
        g_szFirmCode.Set("FZ00");
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("X") +
                          "\nreconnect_timeout=100\nget_msg_timeout=100\n")
                .c_str());
        m_tx = std::make_unique<CZvMQConnection>(m_env.get(), "transaction");
        // No order of the firm stands from the warm-up.
        int32_t code = -1, deleted = -1;
        std::string text;
        vireza::OptDelUserOrders(*m_tx, "FZ00", 1, 3, 0, "", "", 0, "", code, text, deleted);

        m_app.environment = m_env.get();
        m_app.terminal = ext::terminal_kind::options;
        m_app.node_name = "NOBODY";  // no order of the exchange's is this login's
        m_app.fut_sess_id = 7001;
        m_app.firm_count = 1;
        m_app.OptionAllCode = 0;
        CFutOrdersLogDoc::Settings s;
        s.app = &m_app;
        s.cache_folder = m_scratch.Path("log/orders") + "/";
        s.make_stores = [] { return MakeOptOwnOrderStores({}); };
        m_doc = std::make_unique<COptOrdersLogDoc>(s, 7101);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_NE(m_doc->Connection(), nullptr);
        ASSERT_NE(m_doc->Stores(), nullptr);
    }
    // The options day's orders_log rows as a reader from the start gets them
    // (by the exchange's own scheme, which holds sess_id).
    size_t LogRows() const {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_OPTTRADE_REPL", "0x101",
             "|FILE|" + m_exchange->DataDir() + "/server_schemes.ini|VALMO_OPTTRADE_REPL", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        size_t rows = 0;
        for (const exchsimtest::RowLine& r : exchsimtest::ParseRows(output))
            if (r.table == 0 && r.fields.count("sess_id") && r.fields.at("sess_id") == "7101")
                ++rows;
        return rows;
    }
    bool InStore(int64_t id, bool shown) {
        const auto reader = m_doc->GetOrderBookReader();
        if (!reader) return false;
        for (const auto& r : shown ? reader->GetFilteredOrders() : reader->GetAllOrders())
            if (r && r->id_ord() == id) return true;
        return false;
    }

    zvtest::ScratchDir m_scratch;
    std::unique_ptr<zvtest::ExchangeProcess> m_exchange;
    exchsimtest::DayCodes m_codes;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_tx;
    CTradeAppSettings m_app;
    std::unique_ptr<COptOrdersLogDoc> m_doc;
};

TEST_F(OptOrdersLogExchangeTest, TheDaysLogIsCachedAndAnOrderComesAndGoes) {
    Start();
    if (HasFatalFailure()) return;
    const int deadline = 30000 * zvtest::kTimeScale;
    ASSERT_TRUE(WaitUntil([&] { return m_doc->Stores()->IsSwitched(); }, deadline)) << Log();
    EXPECT_EQ(m_doc->GetProgress(), 0);  // nothing cached yet
    m_doc->StartOrdersLogStream();
    ASSERT_TRUE(m_doc->OrdersLogStream());
    ASSERT_TRUE(WaitUntil([&] { return m_doc->GetProgress() == 100; }, deadline)) << Log();
    ASSERT_TRUE(
        WaitUntil([&] { return m_doc->Cache().GetCacheRecordCount() == LogRows(); }, deadline))
        << m_doc->Cache().GetCacheRecordCount() << " " << LogRows();
    const uint64_t before = m_doc->Cache().GetCacheRecordCount();
    EXPECT_GT(before, 0u);

    // A sale far above the market: in the store (every login's list only:
    // the node is another login) and in the cache.
    const std::string high =
        exchsimtest::Text5(exchsimtest::Scaled5(m_codes.option_price) * 1000 + 100000000);
    int32_t code = -1;
    int64_t id = -1;
    std::string text;
    vireza::OptAddOrder(*m_tx, "FZ00", m_codes.option, "001", 1, 2, 1, high, "opt", "", 0, "", 0,
                        code, id, text, [] {});
    ASSERT_EQ(code, 0) << text;
    ASSERT_TRUE(WaitUntil([&] { return InStore(id, false); }, deadline)) << Log();
    EXPECT_FALSE(InStore(id, true));
    EXPECT_TRUE(
        WaitUntil([&] { return m_doc->Cache().GetCacheRecordCount() == before + 1; }, deadline));
    // Every login's orders (OptionAllCode on): shown at once.
    m_doc->GetOrderBookReader()->SetNodeFilter("");
    EXPECT_TRUE(InStore(id, true));

    int32_t deleted = -1;
    vireza::OptDelUserOrders(*m_tx, "FZ00", 1, 3, 0, "", "", 0, "", code, text, deleted);
    EXPECT_EQ(code, 0) << text;
    EXPECT_TRUE(WaitUntil([&] { return !InStore(id, false); }, deadline));
    EXPECT_TRUE(
        WaitUntil([&] { return m_doc->Cache().GetCacheRecordCount() == LogRows(); }, deadline));
    EXPECT_EQ(m_doc->GetProgress(), 100);
    // The store's log lines name its table.
    const std::string log = Log();
    EXPECT_NE(log.find("statistics; opt_orders_log update;"), std::string::npos);
    EXPECT_EQ(log.find("fut_orders_log"), std::string::npos);
}

}  // namespace
