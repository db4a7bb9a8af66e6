// A test of transactions on a real connection to the test peer, whose
// scripted trading service (testing/trading_peer.h) plays the exchange:
// the chosen sessions 7001 and 7101, the peer, and Connect() making the
// "transaction" connection on settings of the test's own.
#pragma once

#include <memory>
#include <string>

#include "ext/environment.h"
#include "ext/library_calls.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "mq_test_peer.h"
#include "testing/ext_fixture.h"
#include "testing/trading_peer.h"

namespace exttest {

class TradingTest : public ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_nFutSessId = 7001;
        g_nOptSessId = 7101;
        m_service = std::make_shared<TradingPeer>();
        zvpeer::PeerOptions options;
        options.service = m_service;
        m_peer = std::make_unique<zvpeer::CMqTestPeer>(options);
    }
    void TearDown() override {
        m_conn.reset();
        m_env.reset();
        m_peer.reset();
        g_nFutSessId = g_nOptSessId = 0;
        ExtTest::TearDown();
    }
    // The connection, with further [options:mq] lines and m_calls.
    void Connect(const std::string& mq_keys = "") {
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_peer->ConnectString("X") +
                          "\nreconnect_timeout=50\nget_msg_timeout=100\n" + mq_keys)
                .c_str(),
            m_calls);
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "transaction");
    }

    ext::library_calls m_calls = ext::DefaultLibraryCalls();
    std::shared_ptr<TradingPeer> m_service;
    std::unique_ptr<zvpeer::CMqTestPeer> m_peer;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_conn;
};

}  // namespace exttest
