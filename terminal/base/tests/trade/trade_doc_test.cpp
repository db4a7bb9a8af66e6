// The trade document on real connections ("trade", "base" and its own
// "aggr_orders") to the stand-in exchange's replication server, hosted by
// the test peer in the router's place over loopback: the streams it opens
// as the server sees them, the depth setting, quick start and a user
// without a firm, a refused open, a refresh asked for during its own wait,
// the books of the session, and teardown and re-creation while the server
// streams rows of every stream at full rate.
#include "base/trade/trade_doc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/app_globals.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/stream_locker.h"
#include "mq_test_peer.h"
#include "peer_host.h"
#include "repl_server.h"
#include "testing/ext_fixture.h"
#include "zvsys/scheme_text.h"
#include "zvtest/deadline.h"

namespace tradetest {
namespace {

// A document's end waits for its streams' close at most 5 s; a loaded,
// sanitized machine may add a margin to that, never a hang.
constexpr auto kDestroyLimit =
    std::chrono::seconds(5) + std::chrono::milliseconds(zvtest::Scaled(5000));

using Stream = ext::CZvDataStreamBase;
using exttest::WaitUntil;

// The 7 is written out again in kSessionFilter, so both have to change together.
constexpr int32_t kSession = 7;
constexpr char kSessionFilter[] = "(if(=(field rec sess_id) 7)(set res 1)(set res 0))";
constexpr char kPosFilter[] = "(if(= (field rec opt_type) 0)(set res 1)(set res 0))";

const char* const kServerStreams[] = {"VALMO_FUTTRADE_REPL",  "VALMO_DEALS_REPL",
                                      "VALMO_POS_REPL",       "VALMO_FUTAGGR5_REPL",
                                      "VALMO_FUTAGGR20_REPL", "VALMO_FUTAGGR50_REPL"};

// The busy wait's step: a 10 ms sleep, and what a test wants to run from
// inside a wait.
class TestPump : public IMessagePump {
  public:
    // The step is moved out and on_step cleared before it runs, because a step may call back into
    // the document, whose wait would pump again and start the same step without end. The explicit
    // nullptr is needed since a moved-from std::function has an unspecified content.
    void PumpMessageOrSleep() override {
        ++steps;
        if (on_step) {
            auto step = std::move(on_step);
            on_step = nullptr;
            step();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::function<void()> on_step;
    int steps = 0;
};

// Joins a document to a replication server through the test peer. A test adjusts m_settings first
// and then calls Open; the document also sees later changes, as the depth test shows. The parts
// are taken down in the order written in TearDown, not left to the order of declaration.
class TradeDocTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        zvexch::ReplServerOptions options;
        // The race fixtures override Record; the call works here because SetUp runs after
        // construction, when virtual calls reach the derived class.
        options.record = Record();
        m_server = std::make_shared<zvexch::ReplServer>(options);
        for (const char* name : kServerStreams) {
            NS_ZvSysScheme::ZvDBScheme* s = nullptr;
            ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&s, ZV_SERVER_SCHEMES, name), 0u) << name;
            zvexch::StreamData data;
            data.rows = 3;
            m_server->AddStream(name, s, 3, data);
        }
        zvpeer::PeerOptions peer;
        peer.service = zvexch::HostOnPeer(m_server);
        m_peer = std::make_unique<zvpeer::CMqTestPeer>(peer);
        // Streams are served every 20 ms, as a quick terminal would.
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_peer->ConnectString("X") +
                              "\nget_msg_timeout=20\nreconnect_timeout=50",
                          "reconnect_timeout=20")
                .c_str());
        // Only two connections are made here. The third, "aggr_orders", belongs to the document,
        // which makes it on opening.
        m_trade = std::make_unique<CZvMQConnection>(m_env.get(), "trade");
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        m_settings.environment = m_env.get();
        m_settings.trade = m_trade.get();
        m_settings.base = m_base.get();
        m_settings.fut_sess_id = kSession;
        // A firm count above 0 makes the document open the positions stream; tests that set 0
        // expect one channel fewer.
        m_settings.firm_count = 1;
        m_settings.pump = &m_pump;
    }
    // The order matters. The row thread calls m_server, so it stops first; the document uses the
    // connections, so it goes before them; the environment, which the connections were made from,
    // goes last.
    void TearDown() override {
        StopRows();
        m_doc.reset();
        m_trade.reset();
        m_base.reset();
        m_peer.reset();
        m_server.reset();
        m_env.reset();
        ExtTest::TearDown();
    }
    virtual bool Record() const { return true; }

    // The document belongs to the caller. A failed open is recorded but does not end the test, so
    // the caller gets the document either way.
    std::unique_ptr<CTradeDoc> Open() {
        auto doc = std::make_unique<CTradeDoc>(m_settings);
        EXPECT_TRUE(doc->OnNewDocument());
        return doc;
    }
    // The server's open channels (scheme set) of each stream name.
    std::multimap<std::string, zvexch::ChannelView> OpenChannels() {
        // A multimap, because the document opens one stream name several times,
        // VALMO_FUTTRADE_REPL up to three times.
        std::multimap<std::string, zvexch::ChannelView> out;
        for (const zvexch::ChannelView& c : m_server->Channels())
            if (!c.closed && c.scheme_set) out.emplace(c.stream, c);
        return out;
    }
    bool WaitOpenChannels(size_t n) {
        // Waits for exactly n, so a surplus channel fails the wait just as a missing one does; n
        // of 0 waits until all have closed.
        return m_server->WaitFor(
            [&](const std::vector<zvexch::ChannelView>& cs) {
                size_t open = 0;
                for (const auto& c : cs) open += !c.closed && c.scheme_set;
                return open == n;
            },
            10000);
    }

    // A server row of `table` of `stream`: the seeded values of (id, salt)
    // with the named integer fields set.
    zvexch::RowChange Row(const char* stream, const char* table, int64_t id, uint32_t salt,
                          const std::map<std::string, int64_t>& ints,
                          const std::map<std::string, std::string>& texts = {}) {
        const zvexch::ReplTable* t = m_server->Table(stream, table);
        zvexch::RowChange c;
        c.table = static_cast<uint32_t>(m_server->Stream(stream)->TableIndex(table));
        c.id = id;
        std::vector<uint8_t> nulls;
        // The seeds give the fields their values first, so the maps name only the fields a test
        // cares about. Another salt gives a new version of the same id.
        t->SeededImage(id, salt, false, &c.image, &nulls);
        // The first n bytes of the eight-byte value are copied, which on a little-endian machine
        // are its low bytes: a four-byte field takes 7 from the int64_t 7. The field may be at
        // most eight bytes wide. A name that the table lacks changes nothing, unlike a text name,
        // which fails the test.
        for (const auto& [name, value] : ints)
            for (size_t f = 0; f < t->Fields().size(); ++f)
                if (t->FieldName(f) == name)
                    std::memcpy(c.image.data() + t->Fields()[f].offset, &value, t->Fields()[f].n);
        for (const auto& [name, value] : texts) {
            const size_t f = t->FieldIndex(name);
            EXPECT_LT(f, t->Fields().size()) << name;
            if (f >= t->Fields().size()) continue;
            uint8_t* at = c.image.data() + t->Fields()[f].offset;
            // Cleared first so that no seeded characters remain behind a shorter text; at most n -
            // 1 bytes are then copied, which leaves the closing zero.
            std::memset(at, 0, t->Fields()[f].n);
            std::memcpy(at, value.data(), std::min<size_t>(value.size(), t->Fields()[f].n - 1));
        }
        return c;
    }
    // Rows of every stream the document reads, new versions of 20 ids per
    // table, one change set after the other, until StopRows.
    void StartRows() {
        // Each round uses the next salt, so the same 20 ids come again with new contents. For id 1
        // the book row has dir 1 and volume 2 at salt 1, dir 2 and volume 3 at salt 2, and volume
        // 0 at salt 4.
        m_rows = std::thread([this] {
            for (uint32_t salt = 1; !m_stop; ++salt) {
                std::vector<zvexch::RowChange> trade, deals, pos, aggr;
                for (int64_t id = 1; id <= 20; ++id) {
                    trade.push_back(
                        Row("VALMO_FUTTRADE_REPL", "user_deal", id, salt, {{"sess_id", kSession}}));
                    trade.push_back(Row("VALMO_FUTTRADE_REPL", "multileg_deal", id, salt,
                                        {{"sess_id", kSession}}));
                    deals.push_back(
                        Row("VALMO_DEALS_REPL", "deal", id, salt, {{"sess_id", kSession}}));
                    pos.push_back(Row("VALMO_POS_REPL", "position", id, salt, {{"opt_type", 0}}));
                    aggr.push_back(Row("VALMO_FUTAGGR50_REPL", "orders_aggr", id, salt,
                                       {{"sess_id", kSession},
                                        {"isin_id", id % 4},
                                        {"dir", 1 + (id + salt) % 2},
                                        {"volume", (id + salt) % 5}}));
                }
                m_server->Apply("VALMO_FUTTRADE_REPL", trade);
                m_server->Apply("VALMO_DEALS_REPL", deals);
                m_server->Apply("VALMO_POS_REPL", pos);
                m_server->Apply("VALMO_FUTAGGR50_REPL", aggr);
                // Counted only after all four change sets, so a waiting test knows that a counted
                // round was handed to the server for every stream.
                ++m_rounds;
            }
        });
    }
    // Only sets the flag when no thread runs, since joinable is then false, so TearDown can call
    // it for every test. m_stop stays true, which means StartRows works once per fixture.
    void StopRows() {
        m_stop = true;
        if (m_rows.joinable()) m_rows.join();
    }

    std::shared_ptr<zvexch::ReplServer> m_server;
    std::unique_ptr<zvpeer::CMqTestPeer> m_peer;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_trade, m_base;
    TestPump m_pump;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
    std::thread m_rows;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_rounds{0};
};

TEST_F(TradeDocTest, OpensTheSevenStreamsOnTheirConnections) {
    m_doc = Open();
    // One book stream, two for own deals, two for the market's deals, one for repo deals and one
    // for positions make seven.
    ASSERT_TRUE(WaitOpenChannels(7));
    const auto channels = OpenChannels();
    // stream name -> (count, connection's role)
    const std::map<std::string, std::pair<size_t, std::string>> expected = {
        {"VALMO_FUTAGGR50_REPL", {1, "aggr_orders"}},
        {"VALMO_FUTTRADE_REPL", {3, "trade"}},  // own deals twice, repo deals
        {"VALMO_DEALS_REPL", {2, "trade"}},
        {"VALMO_POS_REPL", {1, "base"}}};
    for (const auto& [name, what] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(channels.count(name), what.first);
        for (auto [at, end] = channels.equal_range(name); at != end; ++at) {
            EXPECT_EQ(at->second.client, "node1." + what.second + "_X") << at->second.client;
            EXPECT_TRUE(at->second.has_filter);
        }
    }
    // The display names and types of the document's streams.
    const std::vector<std::tuple<Stream*, std::string, uint32_t>> streams = {
        {m_doc->AggrStream().get(), "VALMO_FUTAGGR50_REPL", 0x101},
        {m_doc->OwnDealsStream().get(), "VALMO_FUTTRADE_REPL (user_deal)", 0x102},
        {m_doc->OwnDealsFromScratchStream().get(), "VALMO_FUTTRADE_REPL (user_deal) from scratch",
         0x101},
        {m_doc->AllDealsStream().get(), "VALMO_DEALS_REPL (deal)", 0x102},
        {m_doc->AllDealsFromScratchStream().get(), "VALMO_DEALS_REPL (deal) from scratch", 0x101},
        {m_doc->RepoStream().get(), "VALMO_FUTTRADE_REPL (multileg_deal)", 0x101},
        {m_doc->PosStream().get(), "VALMO_POS_REPL filtered (opt_type = 0)", 0x101}};
    for (const auto& [stream, name, type] : streams) {
        ASSERT_NE(stream, nullptr) << name;
        EXPECT_EQ(std::string(stream->GetName().c_str()), name);
        EXPECT_EQ(stream->GetStreamType(), type) << name;
    }
    // Six streams carry the session's filter, the positions theirs.
    EXPECT_EQ(exttest::CountOf(Log(), std::string("filtered with this filter : ") + kSessionFilter),
              6);
    EXPECT_EQ(exttest::CountOf(Log(), std::string("filtered with this filter : ") + kPosFilter), 1);
    EXPECT_FALSE(m_doc->IsDealsFromScratchClosed());
    EXPECT_FALSE(m_doc->IsAllDealsFromScratchClosed());

    // The destructor closes every stream on the server.
    const auto start = std::chrono::steady_clock::now();
    m_doc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kDestroyLimit);
    EXPECT_TRUE(WaitOpenChannels(0));
}

TEST_F(TradeDocTest, DepthPicksTheBookStream) {
    m_settings.firm_count = 0;
    m_doc = Open();
    const std::pair<int32_t, const char*> cases[] = {
        {5, "VALMO_FUTAGGR5_REPL"},   {1, "VALMO_FUTAGGR5_REPL"},   {6, "VALMO_FUTAGGR20_REPL"},
        {20, "VALMO_FUTAGGR20_REPL"}, {21, "VALMO_FUTAGGR50_REPL"}, {0, "VALMO_FUTAGGR50_REPL"},
        {-1, "VALMO_FUTAGGR50_REPL"}};
    // From 1 to 5 gives the book of 5, from 6 to 20 the book of 20, and anything above gives the
    // book of 50, as do 0 and negative numbers.
    for (const auto& [depth, name] : cases) {
        SCOPED_TRACE(depth);
        // Holding a reference keeps the old stream alive after the document drops it, so its state
        // can still be read.
        const auto old = m_doc->AggrStream();
        m_settings.isin_limit_orders_number = depth;
        m_doc->InitAggrStream();
        // The old stream was closed before the new one was made.
        EXPECT_EQ(old->GetState(), Stream::kRemoved);
        EXPECT_EQ(std::string(m_doc->AggrStream()->GetName().c_str()), name);
        EXPECT_TRUE(m_server->WaitFor(
            [&](const std::vector<zvexch::ChannelView>& cs) {
                // The wanted book adds 1 and any other adds 100, so a sum of 1 means exactly one
                // right stream and no wrong one. Going from 5 to 1 keeps the name, and a leftover
                // old channel would make the sum 2.
                size_t books = 0;
                for (const auto& c : cs)
                    if (!c.closed && c.scheme_set && c.stream.find("AGGR") != std::string::npos)
                        books += c.stream == name ? 1 : 100;
                return books == 1;
            },
            10000));
    }
}

TEST_F(TradeDocTest, QuickStartWithoutFirmOpensOnlineStreamsAlone) {
    m_settings.quick_start = true;
    m_settings.firm_count = 0;
    m_doc = Open();
    EXPECT_FALSE(m_doc->OwnDealsFromScratchStream());
    EXPECT_FALSE(m_doc->AllDealsFromScratchStream());
    EXPECT_FALSE(m_doc->PosStream());
    // A history that was never opened counts as closed, so code asking whether the history is over
    // gets a yes.
    EXPECT_TRUE(m_doc->IsDealsFromScratchClosed());
    EXPECT_TRUE(m_doc->IsAllDealsFromScratchClosed());
    ASSERT_TRUE(WaitOpenChannels(4));
    const auto channels = OpenChannels();
    EXPECT_EQ(channels.count("VALMO_POS_REPL"), 0u);
    EXPECT_EQ(channels.count("VALMO_DEALS_REPL"), 1u);
    EXPECT_EQ(channels.count("VALMO_FUTTRADE_REPL"), 2u);
    // Re-created, the history stays off.
    m_doc->InitTradeDealsStream();
    EXPECT_FALSE(m_doc->OwnDealsFromScratchStream());
    EXPECT_TRUE(m_doc->IsDealsFromScratchClosed());
    const auto start = std::chrono::steady_clock::now();
    m_doc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kDestroyLimit);
}

TEST_F(TradeDocTest, RefusedOpenMakesNothing) {
    auto doc = std::make_unique<CTradeDoc>(m_settings);
    // Closing a document that was never opened is allowed, and it makes the open that follows
    // fail.
    doc->OnCloseDocument();
    EXPECT_FALSE(doc->OnNewDocument());
    EXPECT_EQ(doc->AggrConnection(), nullptr);
    EXPECT_FALSE(doc->AggrStream());
    EXPECT_FALSE(doc->OwnDealsStream());
    EXPECT_FALSE(doc->RepoStream());
    EXPECT_FALSE(doc->PosStream());
    EXPECT_EQ(m_server->ChannelCount(), 0u);
    doc.reset();
}

TEST_F(TradeDocTest, HistoryPhaseEndsOnce) {
    m_doc = Open();
    const auto scratch = m_doc->OwnDealsFromScratchStream();
    m_doc->CloseDealsFromScratchStream();
    // The second call has to change nothing: the log line below is expected once.
    m_doc->CloseDealsFromScratchStream();
    EXPECT_TRUE(m_doc->IsDealsFromScratchClosed());
    EXPECT_FALSE(m_doc->IsAllDealsFromScratchClosed());
    EXPECT_TRUE(WaitUntil([&] { return scratch->GetState() == Stream::kRemoved; }));
    EXPECT_EQ(exttest::CountOf(
                  Log(), "Deals from scratch stream closed. Deals containers now consistent."),
              1);
    // A new deals group starts both history phases again.
    m_doc->InitTradeDealsStream();
    EXPECT_FALSE(m_doc->IsDealsFromScratchClosed());
    EXPECT_TRUE(m_doc->OwnDealsFromScratchStream());
    // The reference in scratch keeps the old object alive, so a new stream cannot have the same
    // address and the comparison is meaningful.
    EXPECT_FALSE(m_doc->OwnDealsFromScratchStream() == scratch);
}

TEST_F(TradeDocTest, RefreshDuringItsOwnWaitReturnsAtOnce) {
    m_doc = Open();
    ASSERT_TRUE(WaitOpenChannels(7));
    bool inner_done = false;
    ext::ref_ptr<CZvAggrDataStream> during;
    // Runs inside the outer ReGetAllData, when the pump is called from its wait. The inner call
    // has to return without replacing the book stream; if it carried out a refresh of its own, the
    // stream seen before and after it would differ. inner_done starts false, so a refresh that
    // never pumped fails too.
    m_pump.on_step = [&] {
        during = m_doc->AggrStream();
        m_doc->ReGetAllData();
        inner_done = m_doc->AggrStream() == during;
    };
    const auto before = m_doc->AggrStream();
    m_doc->ReGetAllData();
    EXPECT_TRUE(inner_done);
    // At the time of the step the old stream was still the document's; the outer refresh replaced
    // it afterwards.
    EXPECT_TRUE(during == before);
    EXPECT_FALSE(m_doc->AggrStream() == before);
    // Every group was made once more: seven streams open again, no more.
    ASSERT_TRUE(WaitOpenChannels(7));
}

// A refresh or a depth change handled during the destructor's wait makes
// no stream: nothing would close it, and its listeners would outlive the
// document.
TEST_F(TradeDocTest, MessagesHandledWhileTheDocumentGoesMakeNothing) {
    m_doc = Open();
    ASSERT_TRUE(WaitOpenChannels(7));
    // unique_ptr::reset clears the pointer before it deletes the object, so m_doc is already null
    // when the step runs. The step therefore needs the plain pointer, which is good as long as the
    // destructor has not finished.
    CTradeDoc* doc = m_doc.get();
    m_pump.on_step = [&] {
        doc->ReGetAllData();
        doc->InitAggrStream();
        doc->InitTradeDealsStream();
    };
    const int steps = m_pump.steps;
    m_doc.reset();
    EXPECT_GT(m_pump.steps, steps);  // the destructor waited
    EXPECT_TRUE(WaitOpenChannels(0));
}

TEST_F(TradeDocTest, BooksHoldTheSessionsRows) {
    m_settings.firm_count = 0;
    m_doc = Open();
    ASSERT_TRUE(WaitOpenChannels(6));
    std::vector<zvexch::RowChange> rows;
    std::set<int64_t> ours;
    for (int64_t id = 1; id <= 40; ++id) {
        // Every third row belongs to session 8: of the 40 rows 13 are filtered out and 27 are
        // ours. The ids run from 101 to 140 and each volume is the id less 100, which the checks
        // below use to match a record to its row.
        const int32_t session = id % 3 == 0 ? kSession + 1 : kSession;
        rows.push_back(
            Row("VALMO_FUTAGGR50_REPL", "orders_aggr", 100 + id, 1,
                {{"sess_id", session}, {"isin_id", id % 5}, {"dir", 1 + id % 2}, {"volume", id}}));
        if (session == kSession) ours.insert(100 + id);
    }
    ASSERT_TRUE(m_server->Apply("VALMO_FUTAGGR50_REPL", rows));
    // The seeded rows are of other sessions: only ours arrive.
    ASSERT_TRUE(WaitUntil([&] {
        // A new reader on each try, given up before the next wait, so that a try sees the records
        // as they are then.
        auto reader = m_doc->GetAggrReader();
        return reader->GetRecords().size() == ours.size();
    }));
    auto reader = m_doc->GetAggrReader();
    size_t levels = 0;
    for (const auto& [id, record] : reader->GetRecords()) {
        EXPECT_EQ(ours.count(id), 1u) << id;
        EXPECT_EQ(record->volume, id - 100);
    }
    for (const auto& [isin, book] : reader->GetBooks())
        levels += book.bids.size() + book.offers.size();
    // Each row is a level of its own, so bids and offers of all books together come to as many as
    // there are records, here 27.
    EXPECT_EQ(levels, ours.size());
}

// The instruments store's look-up: every id from 1 to 9 is an instrument.
class Instruments : public ext::IInstrumentLookup {
  public:
    // An unknown id gives a blank record and not null, so callers need no null check but have to
    // look at the fields. Each call makes a new record and changes nothing in the class, which
    // lets several threads ask without a lock.
    ext::ref_ptr<FutSessContentsRecord> GetInstrument(int32_t id) override {
        ext::ref_ptr<FutSessContentsRecord> r(new FutSessContentsRecord(this));
        if (id >= 1 && id <= 9) {
            r->isin_id = id;
            r->short_isin = "I" + std::to_string(id);
        }
        return r;
    }
};

// Positions and repo deals as the server sends them: only futures
// positions and the session's repo deals arrive; a position row sent again
// replaces the first; a non-system repo deal goes to its own lists only.
TEST_F(TradeDocTest, PositionsAndRepoDealsFromTheServersRows) {
    Instruments instruments;
    m_settings.instruments = &instruments;
    m_doc = Open();
    ASSERT_TRUE(WaitOpenChannels(7));
    const auto position = [&](int64_t id, uint32_t salt, int64_t opt_type, int64_t pos) {
        return Row("VALMO_POS_REPL", "position", id, salt,
                   {{"opt_type", opt_type}, {"isin_id", 1}, {"pos", pos}},
                   {{"client_code", "QQ01C1"}});
    };
    // Row 1002 has opt_type 1 and is stopped by the positions filter. Row 1001 comes again below
    // with a new salt and position -5, which has to take the place of 4 instead of adding a second
    // entry.
    ASSERT_TRUE(
        m_server->Apply("VALMO_POS_REPL", {position(1001, 1, 0, 4), position(1002, 1, 1, 9)}));
    ASSERT_TRUE(m_server->Apply("VALMO_POS_REPL", {position(1001, 2, 0, -5)}));
    const auto repo = [&](int64_t id, int64_t session, int64_t nosystem) {
        return Row("VALMO_FUTTRADE_REPL", "multileg_deal", id, 1,
                   {{"sess_id", session},
                    {"id_deal", id},
                    {"isin_id", 2},
                    {"nosystem", nosystem},
                    {"status_buy", 0x40000}},
                   {{"code_buy", "QQ01C1"}, {"login_buy", "me"}, {"code_sell", "QQ02"}});
    };
    // Deal 2001 is ours and non-system, 2002 is of session 8 and does not arrive, 2003 is ours and
    // ordinary.
    ASSERT_TRUE(m_server->Apply(
        "VALMO_FUTTRADE_REPL",
        {repo(2001, kSession, 1), repo(2002, kSession + 1, 0), repo(2003, kSession, 0)}));
    ASSERT_TRUE(WaitUntil([&] {
        // The lock is taken on each try and let go at its end, because the rows being waited for
        // are filed under it.
        CZvLockGuard lock(m_doc->GetPosLock());
        const auto& m = m_doc->PositionsByFirm();
        const auto it = m.find("QQ01");
        return it != m.end() && it->second.size() == 1 && it->second[0]->pos == -5;
    }));
    ASSERT_TRUE(WaitUntil([&] {
        CZvLockGuard lock(m_doc->GetRepoLock());
        return m_doc->NonSystemRepoDealsByFirm().count("QQ01") != 0 &&
               m_doc->OwnRepoDealsByFirm().count("QQ01") != 0;
    }));
    EXPECT_EQ(m_doc->GetDealTotals("QQ01", 1, "C1").position, -5);
    {
        CZvLockGuard lock(m_doc->GetPosLock());
        EXPECT_EQ(m_doc->PositionsByFirm().at("QQ01")[0]->short_qty, 5);
        EXPECT_EQ(m_doc->PositionSumsByFirm().at("QQ01").size(), 1u);
    }
    // Held to the end of the test, as ns and own refer straight into the document's maps.
    CZvLockGuard lock(m_doc->GetRepoLock());
    const auto& ns = m_doc->NonSystemRepoDealsByFirm().at("QQ01");
    ASSERT_EQ(ns.size(), 1u);
    EXPECT_EQ(ns[0]->id_deal, 2001);
    EXPECT_EQ(ns[0]->kind_code, "NS");
    EXPECT_EQ(ns[0]->buyer_client, "C1");
    const auto& own = m_doc->OwnRepoDealsByFirm().at("QQ01");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0]->id_deal, 2003);
    // Deal 2003 is listed under the seller's firm as well as the buyer's.
    EXPECT_EQ(m_doc->OwnRepoDealsByFirm().at("QQ02").size(), 1u);
}

// Own deals of two firms and the market's deals, as the server holds them
// before the document opens and adds them while both streams of each table
// run.
class DealHandOverTest : public TradeDocTest {
  protected:
    // The settings are set before a test opens its document. OptionAllCode 1 lets the deals count
    // as own although AddDeals names no logins; the race test sets it to 0 and does name them.
    void SetUp() override {
        TradeDocTest::SetUp();
        g_szFirmCode.Set("FA00");
        m_settings.instruments = &m_instruments;
        m_settings.OptionAllCode = 1;
    }
    // The same ids go to the own deals and to the market's deals, so one list of expected ids fits
    // both. Instruments 1 to 3 are all known to the look-up. Giving an old id with another salt
    // sends it again as a new version.
    void AddDeals(int64_t from, int64_t to, uint32_t salt = 1) {
        std::vector<zvexch::RowChange> own, all;
        for (int64_t id = from; id <= to; ++id) {
            own.push_back(Row("VALMO_FUTTRADE_REPL", "user_deal", id, salt,
                              {{"sess_id", kSession},
                               {"id_deal", id},
                               {"isin_id", 1 + id % 3},
                               {"nosystem", 0},
                               {"status_buy", 0},
                               {"status_sell", 0}},
                              {{"code_buy", "FA00C1"}, {"code_sell", "FB00C2"}}));
            all.push_back(Row("VALMO_DEALS_REPL", "deal", id, salt,
                              {{"sess_id", kSession},
                               {"id_deal", id},
                               {"isin_id", 1 + id % 3},
                               {"nosystem", 0}}));
        }
        ASSERT_TRUE(m_server->Apply("VALMO_FUTTRADE_REPL", own));
        ASSERT_TRUE(m_server->Apply("VALMO_DEALS_REPL", all));
    }
    // The ids of the own deals and of the market's deals, each sorted.
    std::pair<std::vector<int64_t>, std::vector<int64_t>> Ids() {
        // Sorting takes the filing order out of the comparison but keeps repeats, so a deal filed
        // twice still shows.
        std::pair<std::vector<int64_t>, std::vector<int64_t>> out;
        CTradeDoc::deal_list own, all;
        m_doc->CopyDealsByCode(own, "", true);
        m_doc->CopySessionDeals(all, true, true);
        for (const auto& d : own) out.first.push_back(d->id_deal);
        for (const auto& d : all) out.second.push_back(d->id_deal);
        std::sort(out.first.begin(), out.first.end());
        std::sort(out.second.begin(), out.second.end());
        return out;
    }
    // Adds deals in small batches from `next` on until `done`, then one
    // batch more; the last id added.
    int64_t AddWhile(int64_t next, const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(zvtest::Scaled(30000));
        // done is asked before the batch is added, so the last batch comes wholly after it turned
        // true; in the hand-over test that batch can come only through the online streams.
        // Starting at 5001, a single batch returns 5010. At the deadline the loop ends without
        // done, so a caller has to check for itself.
        bool last = false;
        while (!last && std::chrono::steady_clock::now() < deadline) {
            last = done();
            AddDeals(next, next + 9);
            next += 10;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return next - 1;
    }

    Instruments m_instruments;
};

TEST_F(DealHandOverTest, EveryDealOfTheDayIsFiledOnce) {
    constexpr int64_t kHistory = 5000;
    AddDeals(1, kHistory);
    m_doc = Open();
    const int64_t last = AddWhile(kHistory + 1, [&] {
        return m_doc->IsDealsFromScratchClosed() && m_doc->IsAllDealsFromScratchClosed();
    });
    ASSERT_TRUE(m_doc->IsDealsFromScratchClosed());
    ASSERT_TRUE(m_doc->IsAllDealsFromScratchClosed());
    std::vector<int64_t> day(static_cast<size_t>(last));
    for (int64_t id = 1; id <= last; ++id) day[static_cast<size_t>(id - 1)] = id;
    // The wait is for at least the day's count, so a deal filed twice ends it as well and is then
    // shown by the comparison of ids.
    EXPECT_TRUE(WaitUntil([&] { return m_doc->GetDealsCount(-1, true) >= day.size(); }));
    EXPECT_TRUE(WaitUntil([&] { return m_doc->GetDealsCountByCode(-1, "") >= day.size(); }));
    const auto [own, all] = Ids();
    EXPECT_EQ(own, day);
    EXPECT_EQ(all, day);
    EXPECT_EQ(m_doc->GetDealsCountByCode(-1, "C1"), day.size());
    EXPECT_EQ(exttest::CountOf(Log(), "stop loading deals from scratch."), 2);
    // The leading semicolon tells this line from the AllDeals one, whose text contains the same
    // words.
    EXPECT_EQ(exttest::CountOf(Log(), ";Deals from scratch stream closed."), 1);
    EXPECT_EQ(exttest::CountOf(Log(), "AllDeals from scratch stream closed."), 1);
    // The server saw both history streams close: the online deal streams
    // and the repo stream stay.
    EXPECT_TRUE(m_server->WaitFor(
        [&](const std::vector<zvexch::ChannelView>& cs) {
            size_t trade = 0, deals = 0;
            for (const auto& c : cs) {
                if (c.closed || !c.scheme_set) continue;
                trade += c.stream == "VALMO_FUTTRADE_REPL";
                deals += c.stream == "VALMO_DEALS_REPL";
            }
            return trade == 2 && deals == 1;
        },
        10000));
    // A repeat after the hand-over is filed again.
    AddDeals(last, last, 2);
    // The count grows by one, so a repeat is dropped only as part of the hand-over and not for the
    // rest of the day.
    EXPECT_TRUE(WaitUntil([&] { return m_doc->GetDealsCount(-1, true) == day.size() + 1; }));
    EXPECT_TRUE(WaitUntil([&] { return m_doc->GetDealsCountByCode(-1, "") == day.size() + 1; }));
}

TEST_F(DealHandOverTest, QuickStartFilesOnlineDealsAlone) {
    m_settings.quick_start = true;
    AddDeals(1, 500);
    m_doc = Open();
    ASSERT_TRUE(WaitOpenChannels(5));
    const int64_t last = AddWhile(501, [&] {
        return m_doc->GetDealsCount(-1, true) >= 50 && m_doc->GetDealsCountByCode(-1, "") >= 50;
    });
    // The ids are sorted, so the last one is the highest; once it is there in both lists, those
    // before it are expected to be there too.
    const auto arrived = [&] {
        const auto [own, all] = Ids();
        return !own.empty() && own.back() == last && !all.empty() && all.back() == last;
    };
    ASSERT_TRUE(WaitUntil(arrived));
    const auto [own, all] = Ids();
    for (const auto* ids : {&own, &all}) {
        EXPECT_GT(ids->front(), 500);                                           // no history
        // Where the online stream starts depends on timing, so the first id is not fixed. From
        // there on the ids have to be without gaps or repeats: from 531 to 600 there are 70.
        EXPECT_EQ(static_cast<int64_t>(ids->size()), last - ids->front() + 1);  // each once
    }
    EXPECT_EQ(exttest::CountOf(Log(), "stop loading deals from scratch."), 0);
}

// The deal listeners on the "trade" thread, readers on two threads and the
// document destroyed and made again every second on the test's thread.
class DealRaceTest : public DealHandOverTest {
  protected:
    bool Record() const override { return false; }
};

TEST_F(DealRaceTest, ListenersAndReadersWhileDocumentsComeAndGo) {
    m_settings.OptionAllCode = 0;  // half the sides from another login
    m_settings.node_name = "node1";
    std::atomic<bool> stop{false};
    // Ids rise for the whole test, so a later document finds the earlier deals as history while
    // new ones arrive. The buyer's login is always node1; the seller's is node1 for odd ids only.
    std::thread feed([&] {
        for (int64_t id = 1; !stop; id += 10) {
            std::vector<zvexch::RowChange> own, all;
            for (int64_t i = id; i < id + 10; ++i) {
                own.push_back(Row("VALMO_FUTTRADE_REPL", "user_deal", i, 1,
                                  {{"sess_id", kSession},
                                   {"id_deal", i},
                                   {"isin_id", i % 11},  // 0 and 10 unknown
                                   {"nosystem", i % 7 == 0},
                                   {"status_buy", 0},
                                   {"status_sell", 0}},
                                  {{"code_buy", "FA00C" + std::to_string(i % 3)},
                                   {"code_sell", "FB00C" + std::to_string(i % 4)},
                                   {"login_buy", "node1"},
                                   {"login_sell", i % 2 ? "node1" : "other"}}));
                all.push_back(Row("VALMO_DEALS_REPL", "deal", i, 1,
                                  {{"sess_id", kSession},
                                   {"id_deal", i},
                                   {"isin_id", i % 11},
                                   {"nosystem", i % 5 == 0}}));
            }
            m_server->Apply("VALMO_FUTTRADE_REPL", own);
            m_server->Apply("VALMO_DEALS_REPL", all);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The document the readers use; replaced under the writer's lock. The
    // readers stand back while it is replaced: the lock may prefer readers,
    // and two of them taking it in turn could keep the writer out for good.
    std::shared_mutex doc_guard;
    std::atomic<bool> replacing{false};
    CTradeDoc* current = nullptr;
    std::atomic<int64_t> reads{0};
    const auto reader = [&](int seed) {
        for (uint32_t n = static_cast<uint32_t>(seed); !stop; ++n) {
            if (replacing) {
                std::this_thread::yield();
                continue;
            }
            // Held for the whole pass, so the document cannot be taken away while this reader is
            // using it.
            std::shared_lock<std::shared_mutex> lock(doc_guard);
            if (current == nullptr) continue;
            CTradeDoc& doc = *current;
            const bool asc = n % 2 == 0;
            // Deals keep coming, so the count may be out of date by the next call. With no deals
            // the index is 0 and there is nothing to return, hence the check on the result.
            const size_t count = doc.GetDealsCount(-1, n % 3 == 0);
            if (const auto d = doc.GetDeal(static_cast<int64_t>(count / 2), -1, n % 3 == 0, asc))
                reads += d->id_deal > 0;
            doc.GetDealByCode(0, static_cast<int32_t>(n % 4), "C1", asc);
            doc.GetSessionDeal(static_cast<int64_t>(n % 50), true, asc);
            doc.GetSessionDealByCode(static_cast<int64_t>(n % 50), "", asc);
            // Every 16th pass also changes state that the other reader is using: the sort mode and
            // the last-deal filters. The first filter is set on every second of these passes and
            // cleared on the others, the second is set on every third.
            if (n % 16 == 0) {
                CTradeDoc::deal_list out;
                doc.CopySessionDeals(out, false, asc);
                doc.CopyDealsByCode(out, "C2", asc);
                doc.SetDealSortMode(static_cast<int32_t>(n % 5));
                doc.SetLastDealFilterInvestorCode(n % 32 == 0 ? "%%%" : "");
                doc.SetLastDealFilterVCBCode(n % 48 == 0 ? "I1" : "");
                doc.GetDealTotals("FA00", 1, n % 2 ? "C1" : "");
                doc.TakeDealChanges();
                CZvLockGuard deals(doc.GetDealsLock());
                for (const auto& [firm, list] : doc.NonSystemDealsByFirm())
                    reads += static_cast<int64_t>(list.size() > 0);
            }
            doc.GetLastDeal();
        }
    };
    std::thread r1(reader, 1), r2(reader, 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(ZV_DEAL_RACE_SECONDS);
    int documents = 0;
    while (std::chrono::steady_clock::now() < end) {
        auto doc = Open();
        ++documents;
        replacing = true;
        {
            std::unique_lock<std::shared_mutex> lock(doc_guard);
            current = doc.get();
        }
        replacing = false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        replacing = true;
        {
            // This lock is granted only when no reader is inside a pass, and later passes find
            // null. The document can then be destroyed outside the lock, and the time measured
            // holds no waiting for readers.
            std::unique_lock<std::shared_mutex> lock(doc_guard);
            current = nullptr;
        }
        replacing = false;
        const auto start = std::chrono::steady_clock::now();
        doc.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kDestroyLimit);
    }
    // The threads use locals of this test by reference, so all three are joined before it returns.
    stop = true;
    feed.join();
    r1.join();
    r2.join();
    // Shows that the readers found deals and did not merely pass over an empty document.
    EXPECT_GT(reads.load(), 0);
    EXPECT_GE(documents, 1);
}

// Teardown and re-creation while rows flow on every stream; no record is
// kept, so a thousand cycles keep the server small.
class TradeDocRaceTest : public TradeDocTest {
  protected:
    bool Record() const override { return false; }
};

TEST_F(TradeDocRaceTest, DocumentsComeAndGoWhileRowsFlow) {
    StartRows();
    ASSERT_TRUE(WaitUntil([&] { return m_rounds > 2; }));
    std::chrono::steady_clock::duration longest{};
    for (int cycle = 0; cycle < ZV_TRADE_CYCLES; ++cycle) {
        auto doc = Open();
        // Every other cycle waits until rows reach the document.
        if (cycle % 2 == 1) {
            // One round may have begun before the count was read, so two more are asked for: the
            // second of them was sent wholly after this point, to a document already open.
            const int round = m_rounds;
            ASSERT_TRUE(WaitUntil([&] { return m_rounds > round + 1; }));
        }
        const auto start = std::chrono::steady_clock::now();
        doc.reset();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(longest, kDestroyLimit);
}

TEST_F(TradeDocRaceTest, GroupsAreMadeAnewWhileRowsFlow) {
    StartRows();
    m_doc = Open();
    for (int i = 0; i < ZV_TRADE_CYCLES / 10; ++i) {
        const auto deals = m_doc->OwnDealsStream();
        const auto books = m_doc->AggrStream();
        m_doc->InitTradeDealsStream();
        m_doc->InitAggrStream();
        // Checked without waiting: the two calls return only after the old streams are closed.
        EXPECT_EQ(deals->GetState(), Stream::kRemoved);
        EXPECT_EQ(books->GetState(), Stream::kRemoved);
        EXPECT_EQ(deals.use_count(), 1);  // the document and the connection let it go
        // Rows reach the new book before the next round.
        const int round = m_rounds;
        ASSERT_TRUE(WaitUntil([&] { return m_rounds > round + 1; }));
    }
    // Rows reached the listeners of every group (filters let them through).
    const auto received = [](Stream* s) {
        // A stream may have no statistics yet, so emptiness is checked before the first entry is
        // read.
        const auto statistics = s->GetStatistics();
        return !statistics.empty() && statistics[0].total_records > 0;
    };
    EXPECT_TRUE(WaitUntil([&] {
        return received(m_doc->OwnDealsStream().get()) && received(m_doc->AllDealsStream().get()) &&
               received(m_doc->RepoStream().get()) && received(m_doc->PosStream().get()) &&
               received(m_doc->AggrStream().get());
    }));
    const auto start = std::chrono::steady_clock::now();
    m_doc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kDestroyLimit);
}

}  // namespace
}  // namespace tradetest
