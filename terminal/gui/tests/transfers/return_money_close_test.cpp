// The money transfer orders list opened and closed 200 times while the
// exchange's replication server (hosted by the test peer) streams
// money_transfers rows to it: each close waits for the stream's removal
// without holding the dialog's lock and comes back within 5 s, whatever
// callback is under way (run under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/res_string.h"
#include "base/settings.h"
#include "ext/session_ids.h"
#include "ext/streams/window_streams.h"
#include "testing/handler_fixture.h"
#include "transfers/return_money_dlg.h"
#include "zezize_ru.h"

namespace {

class ReturnMoneyCloseTest : public exttest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        if (HasFatalFailure()) return;
        // The streams serviced every 20 ms, as the terminal's are often.
        m_conn.reset();
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_peer->ConnectString("X") +
                              "\nget_msg_timeout=20\nreconnect_timeout=50",
                          "reconnect_timeout=20")
                .c_str(),
            m_calls);
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        SetResourceModule(&ZezizeRussianTable);
        m_old_session = g_nFutSessId.load();
        g_nFutSessId = 7001;
    }
    void TearDown() override {
        g_nFutSessId = m_old_session;
        SetResourceModule(nullptr);
        HandlerTest::TearDown();
    }
    int32_t m_old_session = 0;
};

TEST_F(ReturnMoneyCloseTest, TwoHundredOpeningsCloseWhileRowsFlow) {
    const zvexch::ReplTable& table = ServerTable("VALMO_FUTINFO_REPL", "money_transfers");
    const auto index = static_cast<uint32_t>(
        m_server->Stream("VALMO_FUTINFO_REPL")->TableIndex("money_transfers"));
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int64_t n = 0; !stop.load(); ++n) {
            const int64_t id = 1000 + n % 50;
            m_server->Apply("VALMO_FUTINFO_REPL",
                            {Upsert(index, id,
                                    Image(table, id, static_cast<uint32_t>(n + 1),
                                          {{"sess_id", n % 3 == 0 ? 7000 : 7001},
                                           {"state", n % 6},
                                           {"type", 0}}))});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    CTradeAppSettings settings;
    settings.re_ask_period = 20;
    settings.close_wait_ms = 5000;
    ReturnMoneySources sources;
    sources.base = m_conn.get();
    sources.settings = &settings;
    int with_rows = 0;
    for (int i = 0; i < 200 && !HasFailure(); ++i) {
        // Not shown: painting would start Qt's own uninstrumented threads.
        auto dialog = std::make_unique<CReturnMoney>(sources);
        // Every tenth opening waits for rows, so closes meet callbacks.
        if (i % 10 == 0 && exttest::WaitUntil([&] {
                QApplication::processEvents();
                return dialog->ItemCount() > 0;
            }))
            ++with_rows;
        QApplication::processEvents();
        const ext::ref_ptr<CZvMoneyTransfersDataStream> stream = dialog->Stream();
        const auto begin = std::chrono::steady_clock::now();
        dialog.reset();
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_LT(took, std::chrono::seconds(5)) << "opening " << i;
        ASSERT_NE(stream.get(), nullptr);
        EXPECT_TRUE(stream->IsClosed()) << "opening " << i;
    }
    stop = true;
    feeder.join();
    EXPECT_EQ(with_rows, 20);
}

}  // namespace
