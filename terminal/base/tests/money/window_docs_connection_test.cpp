// The money and index documents on a real "base" connection to the
// replication server: the server's rows reach them (totals and display
// order), and each is made and destroyed over and over while the server
// pushes about 1,000 rows a second to it, each destruction back within 5 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/index/index_vqn_doc.h"
#include "base/money/money_doc.h"
#include "base/settings.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "mq_test_peer.h"
#include "peer_host.h"
#include "plat/clock.h"
#include "repl_server.h"
#include "testing/ext_fixture.h"
#include "zvsys/scheme_text.h"

namespace windowdocs {
namespace {

using exttest::WaitUntil;

// These names serve twice: as the scheme's name in the server's scheme file and as the name of the
// stream.
constexpr char kPart[] = "VALMO_PART_REPL";
constexpr char kIndex[] = "VQN_INDEX_REPL";

class SleepPump : public IMessagePump {
  public:
    // There are no window messages to pump in this test; the short sleep keeps a waiting loop from
    // using up the processor.
    void PumpMessageOrSleep() override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
};

class WindowDocsConnectionTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_server = std::make_shared<zvexch::ReplServer>(zvexch::ReplServerOptions{});
        for (const char* name : {kPart, kIndex}) {
            NS_ZvSysScheme::ZvDBScheme* s = nullptr;
            // Each stream is added with its scheme and no rows; the tests supply the rows through
            // Apply.
            ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&s, ZV_SERVER_SCHEMES, name), 0u);
            m_server->AddStream(name, s, 3, zvexch::StreamData{});
        }
        zvpeer::PeerOptions peer;
        peer.service = zvexch::HostOnPeer(m_server);
        m_peer = std::make_unique<zvpeer::CMqTestPeer>(peer);
        // The environment is built after the peer because its settings need the peer's connect
        // string.
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_peer->ConnectString("X") +
                              "\nget_msg_timeout=20\nreconnect_timeout=50",
                          "reconnect_timeout=20")
                .c_str());
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
    }
    void TearDown() override {
        // The row thread uses m_server, so it is joined before anything is released. This also
        // covers a test that stopped at a failed ASSERT: destroying a std::thread that is still
        // joinable ends the process.
        StopRows();
        // The connection was given a plain pointer to the environment, so it goes first and the
        // environment last.
        m_base.reset();
        m_peer.reset();
        m_server.reset();
        m_env.reset();
        ExtTest::TearDown();
    }

    // A row of the stream's only table: seeded values, the text field set,
    // and the given decimals.
    zvexch::RowChange Row(const char* stream, int64_t id, uint32_t salt, const char* text_field,
                          const std::string& text) {
        // Comparing with a std::string compares the characters; two char pointers would compare by
        // address.
        const char* table = stream == std::string(kPart) ? "part" : "vqn_index";
        const zvexch::ReplTable* t = m_server->Table(stream, table);
        zvexch::RowChange c;
        c.table = 0;
        c.id = id;
        std::vector<uint8_t> nulls;
        t->SeededImage(id, salt, false, &c.image, &nulls);
        const size_t f = t->FieldIndex(text_field);
        uint8_t* at = c.image.data() + t->Fields()[f].offset;
        // The seeded bytes of the field are cleared before the text goes in, so none remain behind
        // a shorter name. At most n - 1 bytes are copied, which keeps a final zero byte.
        std::memset(at, 0, t->Fields()[f].n);
        std::memcpy(at, text.data(), std::min<size_t>(text.size(), t->Fields()[f].n - 1));
        return c;
    }
    // About 1,000 rows a second to each stream, until StopRows.
    void StartRows() {
        m_rows = std::thread([this] {
            // The stop flag is looked at once per batch, so StopRows may wait for one batch and
            // its sleep. Nothing sets the flag back, so rows can be started once per test.
            for (uint32_t salt = 1; !m_stop; ++salt) {
                std::vector<zvexch::RowChange> part, index;
                for (int64_t id = 1; id <= 20; ++id) {
                    // Id 5 gives the firm row FZ02 and id 7 the client row FZ01007. An id keeps
                    // its code from batch to batch while the salt changes, so later batches update
                    // the same 20 rows.
                    part.push_back(Row(kPart, id, salt, "client_code",
                                       id % 5 == 0 ? "FZ0" + std::to_string(id % 3)
                                                   : "FZ0" + std::to_string(id % 3) + "00" +
                                                         std::to_string(id % 10)));
                    index.push_back(Row(kIndex, id, salt, "name", "IDX" + std::to_string(id)));
                }
                m_server->Apply(kPart, part);
                m_server->Apply(kIndex, index);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void StopRows() {
        m_stop = true;
        // The check makes a second call harmless: a test may stop the rows itself and TearDown
        // calls this again.
        if (m_rows.joinable()) m_rows.join();
    }
    CMoneyDocSettings MoneySettings() {
        CMoneyDocSettings s;
        s.connection = m_base.get();
        s.pump = &m_pump;
        return s;
    }
    CIndexVqnDocSettings IndexSettings() {
        CIndexVqnDocSettings s;
        s.connection = m_base.get();
        s.pump = &m_pump;
        return s;
    }

    std::shared_ptr<zvexch::ReplServer> m_server;
    std::unique_ptr<zvpeer::CMqTestPeer> m_peer;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_base;
    SleepPump m_pump;
    std::thread m_rows;
    std::atomic<bool> m_stop{false};
};

TEST_F(WindowDocsConnectionTest, TheServersRowsReachTheDocuments) {
    // The rows are on the server before the documents are opened, so they must arrive as the
    // existing content of the stream, not as later changes.
    ASSERT_TRUE(m_server->Apply(kPart, {Row(kPart, 1, 1, "client_code", "FZ00001"),
                                        Row(kPart, 2, 1, "client_code", "FZ00"),
                                        Row(kPart, 3, 1, "client_code", "FZ00002")}));
    ASSERT_TRUE(m_server->Apply(kIndex, {Row(kIndex, 1, 1, "name", "ZVX-VOL"),
                                         Row(kIndex, 2, 1, "name", "VQNI"),
                                         Row(kIndex, 3, 1, "name", "ZVX")}));
    CMoneyDoc money(MoneySettings());
    CIndexVqnDoc index(IndexSettings());
    ASSERT_TRUE(money.OnNewDocument());
    ASSERT_TRUE(index.OnNewDocument());
    ASSERT_TRUE(WaitUntil([&] {
        // The rows arrive while the test is waiting. The lock is taken anew at each poll and let
        // go in between, so the document can go on filing.
        std::lock_guard<std::mutex> lock(money.Lock());
        return money.RecordsById().size() == 3;
    }));
    {
        std::lock_guard<std::mutex> lock(money.Lock());
        // FZ00001 and FZ00002 are the two client rows; FZ00 is the firm's own row, from which the
        // grand total comes.
        EXPECT_EQ(money.ClientRows()["FZ00"].size(), 2u);
        EXPECT_EQ(money.FirmTotals().count("FZ00"), 1u);
        EXPECT_TRUE(money.GrandTotal());
    }
    const auto names = [&] {
        std::lock_guard<std::mutex> lock(index.Lock());
        std::vector<std::string> out;
        for (const auto& r : index.Rows()) out.push_back(ext::ReadField(r->data(), vqn::table::name));
        return out;
    };
    ASSERT_TRUE(WaitUntil([&] { return names().size() == 3; }));
    // The rows were sent as ZVX-VOL, VQNI, ZVX with ids 1 to 3, so neither arrival nor id gives
    // this order. ZVX stands before the longer name that begins with it.
    EXPECT_EQ(names(), (std::vector<std::string>{"VQNI", "ZVX", "ZVX-VOL"}));
    // A deletion reaches both.
    ASSERT_TRUE(m_server->Change(kPart, 0, "delete", 1));
    // The last argument is the id of the row: index row 3 goes and two remain.
    ASSERT_TRUE(m_server->Change(kIndex, 0, "delete", 3));
    EXPECT_TRUE(WaitUntil([&] { return names().size() == 2; }));
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(money.Lock());
        return money.RecordsById().size() == 2;
    }));
}

TEST_F(WindowDocsConnectionTest, MadeAndDestroyedWhileRowsFlow) {
    StartRows();
    for (int cycle = 0; cycle < ZV_WINDOW_DOC_CYCLES; ++cycle) {
        auto money = std::make_unique<CMoneyDoc>(MoneySettings());
        auto index = std::make_unique<CIndexVqnDoc>(IndexSettings());
        ASSERT_TRUE(money->OnNewDocument());
        ASSERT_TRUE(index->OnNewDocument());
        // Every fiftieth cycle waits until both documents hold data, so destruction is tried on
        // filled ones; the other cycles destroy them right after opening, possibly before a first
        // row.
        if (cycle % 50 == 0) {
            ASSERT_TRUE(WaitUntil([&] { return money->DataArrived(); }));
            ASSERT_TRUE(WaitUntil([&] {
                std::lock_guard<std::mutex> lock(index->Lock());
                return !index->Rows().empty();
            }));
        }
        // Just the destruction is timed, in nanoseconds, and each document separately. Rows keep
        // coming meanwhile, so the destructor has to finish while the connection is still
        // delivering.
        uint64_t start = plat::MonotonicNs();
        money.reset();
        ASSERT_LT(plat::MonotonicNs() - start, 5'000'000'000ull) << "cycle " << cycle;
        start = plat::MonotonicNs();
        index.reset();
        ASSERT_LT(plat::MonotonicNs() - start, 5'000'000'000ull) << "cycle " << cycle;
    }
    StopRows();
}

}  // namespace
}  // namespace windowdocs
