// Streams on a real connection: the stand-in exchange's replication server
// hosted by the test peer in the router's place (over loopback TCP), the
// messaging environment, one connection "base", and a test stream of the
// terminal's "VM" scheme. The service interval is long: the connection's
// thread runs its one pass right after connecting, and the tests run every
// further pass themselves (Pass), so each state can be looked at.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ext/data_stream.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "ext/schemes/vm.h"
#include "ext/scoped_lock.h"
#include "mq_test_peer.h"
#include "peer_host.h"
#include "repl_server.h"
#include "testing/ext_fixture.h"
#include "zvsys/msg.h"

namespace streamtest {

using Stream = ext::CZvDataStreamBase;

// The stream name the server offers, and two more of the same tables: a
// snapshot server with the same life number, and one with another.
inline constexpr char kStream[] = "TEST_REPL";
inline constexpr char kSnapshot[] = "TEST_SNAP";
inline constexpr char kOtherLife[] = "TEST_LIFE";
inline constexpr int32_t kLifeNum = 7;
inline constexpr int32_t kOtherLifeNum = 9;
inline constexpr uint32_t kRows = 5;  // seeded rows per table

inline std::atomic<int> g_receives{0};
// ZvReplCreateDatastream fails while this is above 0 (and counts down).
inline std::atomic<int> g_create_failures{0};

inline ext::library_calls StreamCalls() {
    ext::library_calls calls = ext::DefaultLibraryCalls();
    calls.ZvMQGetMsg = [](ZvMQConnHandle h, ZvMsg** msg, uint32_t timeout_ms) {
        ++g_receives;
        return ::ZvMQGetMsg(h, msg, timeout_ms);
    };
    calls.ZvReplCreateDatastream = [](ZvReplDatastream* stream) {
        if (g_create_failures.fetch_sub(1) > 0) return zverr::COMMON_NO_MEMORY;
        return ::ZvReplCreateDatastream(stream);
    };
    return calls;
}

struct Row {
    uint64_t table;
    int64_t id;
    int64_t revision;
};

// A stream of the "VM" scheme that keeps what it is told, under its lock.
class TestStream : public Stream {
  public:
    TestStream(CZvMQConnection* connection, const char* name, uint32_t type = kTypeOnline)
        : Stream(connection), m_type(type) {
        m_name = name;
    }
    ~TestStream() override { RemoveListenersBoundTo(this); }

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override {
        if (fail_scheme) return zverr::DB_WRONG_DB_SCHEME;
        return CreateVMScheme(scheme);
    }
    uint32_t GetStreamType() override { return m_type; }
    void OnData(ZvDBRecord* record, uint64_t table) override {
        ext::scoped_lock lock(GetLock());
        Row row{table, -1, -1};
        if (record != nullptr) {
            ZvRecordGetFieldByIndexINT64(record, 0, &row.id);
            ZvRecordGetFieldByIndexINT64(record, 1, &row.revision);
        }
        if (row.id == throw_on_id && table == 0)
            throw std::invalid_argument("the date of the row is out of range");
        m_rows.push_back(row);
    }
    void LifeNumChanged(uint32_t life_num) override {
        Note("life " + std::to_string(life_num));
        Stream::LifeNumChanged(life_num);
    }
    void ClearDeleted(uint32_t table, int64_t revision) override {
        Note("clear " + std::to_string(table) + " " + std::to_string(revision));
        Stream::ClearDeleted(table, revision);
    }
    void OnCloseOnComplete() override { Note("complete"); }
    void OnClose() override { Note("close"); }

    void SetFilters(std::vector<uint64_t> tables, std::vector<std::string> filters) {
        ext::scoped_lock lock(GetLock());
        m_filtered_tables = std::move(tables);
        m_filters = std::move(filters);
    }
    std::vector<Row> Rows() {
        ext::scoped_lock lock(GetLock());
        return m_rows;
    }
    size_t RowsOf(uint64_t table) {
        size_t n = 0;
        for (const Row& r : Rows()) n += r.table == table;
        return n;
    }
    std::vector<std::string> Journal() {
        ext::scoped_lock lock(GetLock());
        return m_journal;
    }
    // The replication client's state of the data stream (99: none).
    uint32_t ReplState() {
        ext::scoped_lock lock(GetLock());
        uint32_t state = 99;
        if (m_data_stream != nullptr) ZvReplGetDatastreamState(m_data_stream, &state);
        return state;
    }

    bool fail_scheme = false;
    int64_t throw_on_id = INT64_MIN;  // of table 0

  private:
    void Note(std::string what) {
        ext::scoped_lock lock(GetLock());
        m_journal.push_back(std::move(what));
    }

    uint32_t m_type;
    std::vector<Row> m_rows;
    std::vector<std::string> m_journal;
};

// A notification message as the replication client makes it.
inline CZvMsgPtr Notification(uint32_t code, const std::vector<uint8_t>* body = nullptr) {
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    ZvMsgSetCategory(msg, "Zv_Replication_C2S");
    ZvMsgSetType(msg, code);
    if (body != nullptr) ZvMsgSetBody(msg, body->data(), body->size());
    return msg;
}

class StreamTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_create_failures = 0;
        zvexch::ReplServerOptions server;
        server.record = true;  // every channel and client message stays listed
        m_server = std::make_shared<zvexch::ReplServer>(server);
        AddServerStream(kStream, kLifeNum);
        AddServerStream(kSnapshot, kLifeNum);
        AddServerStream(kOtherLife, kOtherLifeNum);
        zvpeer::PeerOptions options;
        options.service = zvexch::HostOnPeer(m_server);
        m_peer = std::make_unique<zvpeer::CMqTestPeer>(options);
        m_calls = StreamCalls();
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_peer->ConnectString("X") +
                              "\nget_msg_timeout=20\nreconnect_timeout=50",
                          "reconnect_timeout=600000")
                .c_str(),
            m_calls);
        const int before = g_receives;
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        // The thread's own pass is over once it receives.
        ASSERT_TRUE(exttest::WaitUntil([&] { return g_receives > before; }));
    }
    void TearDown() override {
        m_conn.reset();
        m_peer.reset();
        m_server.reset();
        m_env.reset();
        ExtTest::TearDown();
    }

    void AddServerStream(const char* name, int32_t life_num) {
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        ASSERT_EQ(CreateVMScheme(&scheme), 0u);
        zvexch::StreamData data;
        data.rows = kRows;
        m_server->AddStream(name, scheme, life_num, data);
    }

    ext::ref_ptr<TestStream> Add(const char* name = kStream, uint32_t type = Stream::kTypeOnline) {
        ext::ref_ptr<TestStream> s(new TestStream(m_conn.get(), name, type));
        m_conn->AddDataStream(s);
        return s;
    }
    void Pass() { m_conn->ServiceDataStreams(); }
    // Two passes (Create, Open) and the first ONLINE.
    void OpenOnline(const ext::ref_ptr<TestStream>& s) {
        const int online = Seen("ONLINE", s->GetName());
        Pass();
        ASSERT_EQ(s->GetState(), Stream::kCreated);
        Pass();
        ASSERT_EQ(s->GetState(), Stream::kOpened);
        ASSERT_TRUE(WaitNotification("ONLINE", s.get(), online));
    }

    static std::string Line(const char* code, const std::string& stream) {
        return std::string("ZvREPL_CLIENT_NOTIF_") + code + " received; datastream " + stream;
    }
    static int Seen(const char* code, const std::string& stream) {
        return exttest::CountOf(Log(), Line(code, stream));
    }
    // Waits until the stream began to handle the notification more than
    // `seen` times, then until it is done with it (it holds its lock for
    // the whole notification).
    static bool WaitNotification(const char* code, Stream* stream, int seen) {
        const bool seen_more = WaitLog(Line(code, stream->GetName()), seen);
        Settle(stream);
        return seen_more;
    }
    static void Settle(Stream* stream) { ext::scoped_lock wait(stream->GetLock()); }
    // Waits for the channels of the server to satisfy `ready`.
    bool WaitChannels(const std::function<bool(const std::vector<zvexch::ChannelView>&)>& ready) {
        return m_server->WaitFor(ready, 10000);
    }
    // The revisions of the last REQUEST on a channel (empty: none).
    static std::vector<int64_t> LastRequest(const zvexch::ChannelView& c) {
        std::vector<int64_t> revisions;
        for (const zvexch::ChannelEvent& e : c.events)
            if (e.type == 6 || e.type == 7) revisions = e.revisions;
        return revisions;
    }

    std::shared_ptr<zvexch::ReplServer> m_server;
    std::unique_ptr<zvpeer::CMqTestPeer> m_peer;
    ext::library_calls m_calls{};
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_conn;
};

}  // namespace streamtest
