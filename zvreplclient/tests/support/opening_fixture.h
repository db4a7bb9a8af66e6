// Opening tests: a replication server hosted by the test peer over TCP, the
// library started, one connection, streams with the test storage, and the
// connection pumped (the replies run inside ZvMQGetMsg).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "mq_test_peer.h"
#include "peer_host.h"
#include "repl_server.h"
#include "stream/stream.h"
#include "support/test_scheme.h"
#include "support/test_storage.h"
#include "zvreplclient/repl.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"

namespace zvrepltest {

// The deadline of a wait for what should simply happen.
inline constexpr int kWait = zvtest::kWaitScaled;

// Three tables of four fields, life number 1.
inline NS_ZvSysScheme::ZvDBScheme* ServerScheme(int life = 1) {
    return MakeSchemeOf({{"T0", {"value,c16"}}, {"T1", {"value,c16"}}, {"T2", {"value,c16"}}},
                        life);
}

// A stream whose REQUESTs the server records and leaves unanswered.
inline zvexch::StreamData Silent() {
    zvexch::StreamData d;
    d.silent = true;
    return d;
}

// A server that records every client message and keeps closed channels.
inline zvexch::ReplServerOptions Recording() {
    zvexch::ReplServerOptions o;
    o.record = true;
    return o;
}

class OpeningTest : public ::testing::Test {
  protected:
    OpeningTest() : m_server(std::make_shared<zvexch::ReplServer>(Recording())) {}

    void SetUp() override {
        zvtest::CaptureLog();
        m_server->AddStream("FUT", ServerScheme(), -1, Silent());
        zvpeer::PeerOptions options;
        options.service = zvexch::HostOnPeer(m_server);
        m_peer = std::make_unique<zvpeer::CMqTestPeer>(options);
        ASSERT_EQ(ZvReplStartup(), 0u);
        ASSERT_EQ(ZvMQCreateConnection(&m_conn), 0u);
        ASSERT_EQ(ZvMQConnectEx(m_conn, m_peer->ConnectString("cli").c_str(), kWait, nullptr), 0u);
    }
    void TearDown() override {
        for (ZvReplDatastream s : m_streams) ZvReplFreeDatastream(s);
        for (CTestStorage* s : m_storages) s->Release();
        ZvReplCleanup();
        ZvMQFreeConnection(m_conn);
        m_peer.reset();
        zvtest::GetCapturedLog();
    }
    static std::string TakeLog() {
        std::string log = zvtest::GetCapturedLog();
        zvtest::CaptureLog();
        return log;
    }

    CTestStorage* NewStorage() {
        m_storages.push_back(new CTestStorage);
        m_storages.back()->revisions = {0, 0, 0};
        return m_storages.back();
    }
    ZvReplDatastream NewStream() {
        ZvReplDatastream h = nullptr;
        EXPECT_EQ(ZvReplCreateDatastream(&h), 0u);
        m_streams.push_back(h);
        return h;
    }
    // Opens with the test storage; the storage is returned through `out`.
    ZvReplDatastream Open(uint32_t flags, CTestStorage* storage,
                          NS_ZvSysScheme::ZvDBScheme* scheme = nullptr, const char* name = "FUT") {
        ZvReplDatastream h = NewStream();
        EXPECT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, name, flags, scheme, storage),
                  0u);
        return h;
    }

    // Reads the connection until `done` holds (or the deadline passes),
    // offering what it reads to the streams as a program does.
    bool Pump(const std::function<bool()>& done, int timeout_ms = kWait) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            ZvMsg* msg = nullptr;
            ZvMQGetMsg(m_conn, &msg, 20);
            ZvReplProcessMessage(m_conn, msg);
            if (msg) ZvMsgFreeMessage(msg);
        }
        return true;
    }
    static uint32_t State(ZvReplDatastream h) {
        uint32_t state = 99;
        ZvReplGetDatastreamState(h, &state);
        return state;
    }
    static bool HasNotification(CTestStorage* s, uint32_t code) {
        for (const Notification& n : s->Notifications())
            if (n.code == code) return true;
        return false;
    }
    static std::vector<std::pair<uint32_t, uint32_t>> Codes(CTestStorage* s) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const Notification& n : s->Notifications()) out.emplace_back(n.code, n.value);
        return out;
    }
    // Pumps until the stream's notification of `code` came.
    bool PumpFor(CTestStorage* s, uint32_t code) {
        return Pump([&] { return HasNotification(s, code); });
    }

    std::shared_ptr<zvexch::ReplServer> m_server;
    std::unique_ptr<zvpeer::CMqTestPeer> m_peer;
    ZvMQConnHandle m_conn = nullptr;
    std::vector<ZvReplDatastream> m_streams;
    std::vector<CTestStorage*> m_storages;
};

using Codes_t = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace zvrepltest
