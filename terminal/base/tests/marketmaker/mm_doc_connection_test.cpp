// The market-maker document on a real "base" connection to the replication
// server: the rows of the session arrive in the document's order, and the
// document is made and destroyed over and over while the server pushes
// market-maker rows, each destruction back within the close wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/marketmaker/mm_doc.h"
#include "base/settings.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "ext/stream_locker.h"
#include "mq_test_peer.h"
#include "peer_host.h"
#include "plat/clock.h"
#include "repl_server.h"
#include "testing/ext_fixture.h"
#include "zvsys/scheme_text.h"

namespace mmtest {
namespace {

using exttest::WaitUntil;

// Runs the document against a replication server inside the test process, so its rows travel over
// a real connection. SetUp builds server, peer, environment and connection in that order and puts
// the connection into the settings that the documents are made from. Row makes a row change for
// the server to apply, and FutClients reads the arrived rows back under the stream lock. Rows
// arrive on their own time, so the tests poll with WaitUntil and do not check at once.
constexpr int32_t kFutSession = 7001;
constexpr int32_t kOptSession = 7101;
constexpr char kStream[] = "VALMO_MM_REPL";

// There is no message queue here, so a turn of the pump is a 2 ms sleep, which keeps a waiting
// document from spinning.
class SleepPump : public IMessagePump {
  public:
    void PumpMessageOrSleep() override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
};

class MMDocConnectionTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_server = std::make_shared<zvexch::ReplServer>(zvexch::ReplServerOptions{});
        NS_ZvSysScheme::ZvDBScheme* s = nullptr;
        ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&s, ZV_SERVER_SCHEMES, kStream), 0u);
        m_server->AddStream(kStream, s, 3, zvexch::StreamData{});
        zvpeer::PeerOptions peer;
        peer.service = zvexch::HostOnPeer(m_server);
        m_peer = std::make_unique<zvpeer::CMqTestPeer>(peer);
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_peer->ConnectString("X") +
                              "\nget_msg_timeout=20\nreconnect_timeout=50",
                          "reconnect_timeout=20")
                .c_str());
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        // The settings hold plain pointers to the connection and the pump, so a document must be
        // gone before either of them.
        m_settings.connection = m_base.get();
        m_settings.fut_sess_id = kFutSession;
        m_settings.opt_sess_id = kOptSession;
        m_settings.pump = &m_pump;
    }
    // The order matters: the row thread uses the server, the document uses the connection, and the
    // connection was made from the environment, so each user goes before what it uses.
    void TearDown() override {
        StopRows();
        m_doc.reset();
        m_base.reset();
        m_peer.reset();
        m_server.reset();
        m_env.reset();
        ExtTest::TearDown();
    }

    // Starts from an image seeded by id and salt, so the same arguments give the same row, and
    // then overwrites the named integers and the client code.
    zvexch::RowChange Row(const char* table, int64_t id, uint32_t salt,
                          const std::map<std::string, int64_t>& ints, const std::string& client) {
        const zvexch::ReplTable* t = m_server->Table(kStream, table);
        zvexch::RowChange c;
        c.table = static_cast<uint32_t>(m_server->Stream(kStream)->TableIndex(table));
        c.id = id;
        std::vector<uint8_t> nulls;
        t->SeededImage(id, salt, false, &c.image, &nulls);
        for (const auto& [name, value] : ints) {
            const size_t f = t->FieldIndex(name);
            // Copies only the field's own width from the 64-bit value; on a little-endian machine
            // a 4-byte field gets the low four bytes.
            std::memcpy(c.image.data() + t->Fields()[f].offset, &value, t->Fields()[f].n);
        }
        const size_t f = t->FieldIndex("client_code");
        uint8_t* at = c.image.data() + t->Fields()[f].offset;
        // Clearing the whole field first removes seeded bytes that would follow a shorter code;
        // the copy then leaves at least one zero at the end.
        std::memset(at, 0, t->Fields()[f].n);
        std::memcpy(at, client.data(), std::min<size_t>(client.size(), t->Fields()[f].n - 1));
        return c;
    }
    // About 1,000 market-maker rows a second, until StopRows.
    void StartRows() {
        m_rows = std::thread([this] {
            // Each pass applies 20 rows and sleeps 20 ms, which makes about 50 passes a second.
            // The salt grows, so the same ids come with new contents.
            for (uint32_t salt = 1; !m_stop; ++salt) {
                std::vector<zvexch::RowChange> rows;
                for (int64_t id = 1; id <= 10; ++id) {
                    rows.push_back(Row("fut_MM_info", id, salt, {{"sess_id", kFutSession}},
                                       "MM" + std::to_string(id % 3)));
                    rows.push_back(Row("opt_MM_info", id, salt, {{"sess_id", kOptSession}},
                                       "MM" + std::to_string(id % 2)));
                }
                m_server->Apply(kStream, rows);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    // May be called twice, by the test and by TearDown, which also covers a test that stopped
    // early. The flag is not reset, so the rows cannot be started again in the same fixture.
    void StopRows() {
        m_stop = true;
        if (m_rows.joinable()) m_rows.join();
    }
    std::vector<std::string> FutClients() {
        std::vector<std::string> out;
        // The reader holds the stream while the records are walked; the codes are copied out, so
        // the result stays valid after it is released.
        auto reader = m_doc->LockStream();
        for (const auto& r : reader->FutRecords()) out.push_back(r->client_code);
        return out;
    }

    std::shared_ptr<zvexch::ReplServer> m_server;
    std::unique_ptr<zvpeer::CMqTestPeer> m_peer;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_base;
    SleepPump m_pump;
    CMarketMakerDocSettings m_settings;
    std::unique_ptr<CMarketMakerDoc> m_doc;
    std::thread m_rows;
    std::atomic<bool> m_stop{false};
};

TEST_F(MMDocConnectionTest, TheSessionsRowsArriveInTheDocumentsOrder) {
    ASSERT_TRUE(m_server->Apply(
        kStream, {Row("fut_MM_info", 1, 1, {{"sess_id", kFutSession}}, "MMB"),
                  Row("fut_MM_info", 2, 1, {{"sess_id", kFutSession}}, "MMA"),
                  Row("fut_MM_info", 3, 1, {{"sess_id", 1}}, "MMC"),  // another session
                  Row("opt_MM_info", 4, 1, {{"sess_id", kOptSession}}, "MMA")}));
    m_doc = std::make_unique<CMarketMakerDoc>(m_settings);
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_TRUE(WaitUntil([&] { return FutClients().size() == 2; }));
    // The order follows the client code and not the id: MMA has id 2 and still comes before MMB
    // with id 1. MMC is left out with its other session.
    EXPECT_EQ(FutClients(), (std::vector<std::string>{"MMA", "MMB"}));
    ASSERT_TRUE(WaitUntil([&] { return m_doc->LockStream()->OptRecords().size() == 1; }));
    // A deletion reaches the document too.
    ASSERT_TRUE(m_server->Change(kStream, 0, "delete", 2));
    ASSERT_TRUE(WaitUntil([&] { return FutClients() == std::vector<std::string>{"MMB"}; }));
}

TEST_F(MMDocConnectionTest, MadeAndDestroyedWhileRowsFlow) {
    StartRows();
    for (int cycle = 0; cycle < ZV_MM_CYCLES; ++cycle) {
        auto doc = std::make_unique<CMarketMakerDoc>(m_settings);
        ASSERT_TRUE(doc->OnNewDocument());
        // Cycles 0, 50, 100 and so on wait for a row to arrive; the others destroy the document
        // right after opening it, whatever state it is in.
        if (cycle % 50 == 0) {
            ASSERT_TRUE(WaitUntil([&] { return !doc->LockStream()->FutRecords().empty(); }));
        }
        // Only the destruction is timed, and it may take up to 5 seconds, given in nanoseconds.
        const uint64_t start = plat::MonotonicNs();
        doc.reset();
        ASSERT_LT(plat::MonotonicNs() - start, 5'000'000'000ull) << "cycle " << cycle;
    }
    StopRows();
}

}  // namespace
}  // namespace mmtest
