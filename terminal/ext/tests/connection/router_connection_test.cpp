// A connection to the real router program: router statuses arrive on its
// message thread, also after the router was restarted.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "testing/ext_fixture.h"
#include "zvsys/msg.h"
#include "zvtest/router_process.h"

namespace {

using exttest::WaitUntil;

// Runs a real router and checks that a log-in on one connection reaches another, both through its
// listener and through the replaced ZvReplProcessMessage call. The first log-in must bring a
// status and the node name N2. The router is then stopped and started again, and a second log-in
// must bring a further status and N3. The counters are atomic because the message thread raises
// them while the test polls them.
std::atomic<int> g_status_msgs{0};

class StatusCount : public IRouterStatusListener {
  public:
    void RouterStatusChanged(uint32_t) override { ++count; }
    std::atomic<int> count{0};
};

class RouterConnection : public exttest::ExtTest {
  protected:
    RouterConnection() : m_router(Options()) {}
    static zvtest::RouterOptions Options() {
        zvtest::RouterOptions options;
        options.fresh_log = true;
        return options;
    }
    void TearDown() override {
        m_router.Stop();
        m_router.PrintLogOnFailure();
        ExtTest::TearDown();
    }
    void StartRouter() { m_router.Start("", "[LoginApps]\napp=launcher\n"); }

    zvtest::RouterProcess m_router;
};

// The launcher's log-in names the router's node; every program connected
// to it is told (0x5002), the terminal's "trade" connection on its thread.
TEST_F(RouterConnection, ReceivesRouterStatusesAcrossARestart) {
    StartRouter();
    // A fatal failure inside StartRouter leaves only that method, so it has to be looked up here
    // to end the test.
    ASSERT_FALSE(HasFatalFailure());
    ext::library_calls calls = ext::DefaultLibraryCalls();
    calls.ZvReplProcessMessage = [](ZvMQConnHandle, ZvMsg* msg) {
        uint32_t type = 0;
        if (msg && ZvMsgGetType(msg, &type) == 0 && type == 1) ++g_status_msgs;
        return 0;
    };
    CZvEnvironment env(WriteSettings("data_connecton_string=" + m_router.ConnString("launcher") +
                                     "\nreconnect_timeout=100\nget_msg_timeout=100")
                           .c_str(),
                       calls);
    CZvMQConnection trade(&env, "trade");
    StatusCount status;
    trade.AddStatusListener(&status);
    {
        CZvMQConnection launcher(&env, "");
        ASSERT_EQ(launcher.Login("N2", "pw"), 0u);
        ASSERT_TRUE(WaitUntil([&] { return status.count >= 1 && g_status_msgs >= 1; }));
        EXPECT_TRUE(WaitUntil([&] { return trade.NodeName() == "N2"; })) << trade.NodeName();
    }

    // Counted before the stop, so that errors logged earlier are not taken for the one the stop
    // causes.
    const int errors = exttest::CountOf(Log(), "Error in the ZvMQGetMsg");
    m_router.Stop();
    ASSERT_TRUE(WaitLog("Error in the ZvMQGetMsg", errors));
    StartRouter();
    ASSERT_FALSE(HasFatalFailure());
    // Only connected programs are told of a log-in, so the second one must wait until the trade
    // connection is back.
    ASSERT_TRUE(m_router.WaitForLog("Incoming local connection accepted;name 'trade_launcher'"));
    const int seen = status.count;
    CZvMQConnection launcher(&env, "");
    ASSERT_EQ(launcher.Login("N3", "pw"), 0u);
    ASSERT_TRUE(WaitUntil([&] { return status.count > seen; }));
    EXPECT_TRUE(WaitUntil([&] { return trade.NodeName() == "N3"; })) << trade.NodeName();
    // Neither log-in may leave its password in the log.
    EXPECT_EQ(Log().find("pw"), std::string::npos);
}

}  // namespace
