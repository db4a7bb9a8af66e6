// The stream base on a real connection to the stand-in exchange's
// replication server: creating, opening, filters, requests, ONLINE, the
// snapshot redirect, errors in each state, clear-deleted, life numbers,
// failures to create, and rows that cannot be converted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/stream_fixture.h"

namespace streamtest {
namespace {

using exttest::CountOf;

// Filters that let no row of table 0 and every row of table 1 pass.
constexpr const char* kFilter0 = "(if(= (field rec replID) -1)(set res 1)(set res 0))";
constexpr const char* kFilter1 = "(set res 1)";

// The next revision of each table once a client has everything: one past
// the server's head.
std::vector<int64_t> HeadsPlusOne(const zvexch::ReplServer& server, const char* stream) {
    return {server.Table(stream, "fut_vm")->Head() + 1, server.Table(stream, "opt_vm")->Head() + 1};
}

TEST_F(StreamTest, OpensWithFiltersAsksFromItsRevisionsAndGoesOnline) {
    const auto s = Add();
    s->SetFilters({0, 1}, {kFilter0, kFilter1});
    EXPECT_EQ(s->GetState(), Stream::kNew);
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kCreated);
    EXPECT_EQ(s->GetNextRevisions(), (std::vector<int64_t>{0, 0}));
    EXPECT_NE(Log().find("Loading stream 'TEST_REPL'"), std::string::npos);
    EXPECT_NE(Log().find("Schema was loaded for stream 'TEST_REPL'"), std::string::npos);
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kOpened);
    EXPECT_EQ(s->GetOpenAddress(), kStream);
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), 0));

    const std::string log = Log();
    EXPECT_NE(log.find(std::string("Table 0 is filtered with this filter : ") + kFilter0),
              std::string::npos);
    EXPECT_NE(log.find(std::string("Table 1 is filtered with this filter : ") + kFilter1),
              std::string::npos);
    EXPECT_NE(log.find("Revision of table 1 is 0"), std::string::npos);
    EXPECT_EQ(log.find("ZvReplSetFilter() error"), std::string::npos);
    const auto channels = m_server->Channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_TRUE(channels[0].has_filter);
    EXPECT_EQ(s->RowsOf(0), 0u);
    EXPECT_EQ(s->RowsOf(1), size_t{kRows});
    EXPECT_EQ(LastRequest(channels[0]), (std::vector<int64_t>{0, 0}));

    // ONLINE takes the server's revisions and keeps the stream open.
    EXPECT_TRUE(s->IsOnline());
    EXPECT_EQ(s->GetState(), Stream::kOpened);
    EXPECT_EQ(s->GetNextRevisions(), HeadsPlusOne(*m_server, kStream));
    EXPECT_EQ(ReplStateOf(s.get()), ZvREPL_STATE_ONLINE);
    EXPECT_EQ(m_server->Channels().size(), 1u);
    EXPECT_LT(s->GetTimeSinceLastData(), 60000.0);
}

TEST_F(StreamTest, FiltersOfAnotherCountThanTheirTablesSetNone) {
    const auto s = Add();
    s->SetFilters({0, 1}, {kFilter0});
    OpenOnline(s);
    EXPECT_NE(Log().find("Filters and FilteredTables count not match"), std::string::npos);
    EXPECT_EQ(Log().find("is filtered with this filter"), std::string::npos);
    const auto channels = m_server->Channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_FALSE(channels[0].has_filter);
    EXPECT_EQ(s->RowsOf(0), kRows);
    EXPECT_EQ(s->RowsOf(1), kRows);
}

// A server close naming a snapshot server: the next open goes there; its
// ONLINE closes the data stream and opens again at the stream's name,
// asking from the revisions the snapshot server gave.
TEST_F(StreamTest, ASnapshotRedirectOpensThereAndOnlineSwitchesBack) {
    const auto s = Add();
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    const int closed = Seen("CLOSED_BY_SERVER", kStream);
    ASSERT_TRUE(m_server->Command(std::string("close A00F ") + kSnapshot));
    ASSERT_TRUE(WaitNotification("CLOSED_BY_SERVER", s.get(), closed));
    EXPECT_EQ(s->GetState(), Stream::kReopenRequested);
    EXPECT_EQ(s->GetOpenAddress(), kSnapshot);
    EXPECT_TRUE(s->IsOnSnapshot());
    EXPECT_NE(Log().find("Stream TEST_REPL switched to snapshot server TEST_SNAP"),
              std::string::npos);

    ASSERT_TRUE(m_server->Change(kSnapshot, 0, "insert", 100));
    const int online = Seen("ONLINE", kStream);
    Pass();
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), online));
    EXPECT_EQ(s->GetState(), Stream::kReopenRequested);
    EXPECT_EQ(ReplStateOf(s.get()), ZvREPL_STATE_CLOSED);
    EXPECT_EQ(s->GetOpenAddress(), kStream);
    EXPECT_FALSE(s->IsOnSnapshot());
    EXPECT_NE(Log().find("Stream TEST_REPL switched to online server TEST_REPL"),
              std::string::npos);
    const std::vector<int64_t> snapshot_revisions = s->GetNextRevisions();
    EXPECT_EQ(snapshot_revisions, HeadsPlusOne(*m_server, kSnapshot));

    Pass();
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), online + 1));
    EXPECT_EQ(s->GetState(), Stream::kOpened);
    const auto channels = m_server->Channels();
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[1].stream, kSnapshot);
    EXPECT_EQ(channels[2].stream, kStream);
    EXPECT_EQ(LastRequest(channels[1]), HeadsPlusOne(*m_server, kStream));
    EXPECT_EQ(LastRequest(channels[2]), snapshot_revisions);
}

// A server close without a redirect reopens at the same address and logs a
// reason other than the snapshot redirect.
TEST_F(StreamTest, AServerCloseWithoutRedirectReopensAtTheName) {
    const auto s = Add();
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(m_server->Command("close 8001"));
    ASSERT_TRUE(WaitNotification("CLOSED_BY_SERVER", s.get(), 0));
    EXPECT_EQ(s->GetState(), Stream::kReopenRequested);
    EXPECT_EQ(s->GetOpenAddress(), kStream);
    EXPECT_NE(Log().find("ZvMsgGetBinaryField(ZvREPL_PROP_REDIRECT_ADDRESS) failed; datastream "
                         "TEST_REPL"),
              std::string::npos);
    EXPECT_NE(Log().find("uiMsgErr <> ZvERR_REPL_REDIRECT_TO_SNAPSHOT_SERVER datastream TEST_REPL"),
              std::string::npos);
    Pass();
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), 1));
    EXPECT_EQ(LastRequest(m_server->Channels().back()), HeadsPlusOne(*m_server, kStream));
}

// ERROR (here a clear-deleted of a table the stream has not) reopens an
// open stream, not one whose removal was asked for; the removal closes it
// with the figures of every row received.
TEST_F(StreamTest, ErrorReopensAnOpenStreamButNotOneBeingRemoved) {
    const auto s = Add();
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(m_server->Command("cleardeleted 9 1"));
    ASSERT_TRUE(WaitNotification("ERROR", s.get(), 0));
    EXPECT_EQ(s->GetState(), Stream::kReopenRequested);
    EXPECT_EQ(ReplStateOf(s.get()), ZvREPL_STATE_ERROR);
    Pass();  // closes the client's stream in its error state, then opens it
    EXPECT_EQ(s->GetState(), Stream::kOpened);
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), 1));

    s->RequestClose();
    ASSERT_TRUE(m_server->Command("cleardeleted 9 1"));
    ASSERT_TRUE(WaitNotification("ERROR", s.get(), 1));
    EXPECT_EQ(s->GetState(), Stream::kRemoveRequested);
    const size_t rows0 = s->RowsOf(0), rows1 = s->RowsOf(1);
    EXPECT_EQ(rows0, size_t{kRows});
    EXPECT_EQ(s.use_count(), 2);
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kRemoved);
    EXPECT_EQ(s.use_count(), 1);
    EXPECT_EQ(s->Journal(), std::vector<std::string>{"close"});
    const std::string log = Log();
    EXPECT_NE(log.find("Closing datastream TEST_REPL"), std::string::npos);
    for (size_t t = 0; t < 2; ++t) {
        const std::string line = "Global performance statistics; stream TEST_REPL; table " +
                                 std::to_string(t) + "; records " +
                                 std::to_string(t == 0 ? rows0 : rows1) + "; average time ";
        EXPECT_EQ(CountOf(log, line), 1) << line;
    }
    const auto stats = s->GetStatistics();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].total_records, static_cast<int32_t>(rows0));
    EXPECT_LE(stats[0].total_minimum, stats[0].total_average);
    EXPECT_LE(stats[0].total_average, stats[0].total_maximum);
}

// A close for a reopen (the orders-log pane closing) that an error of the
// client overtakes before the pass: the pass still closes the stream, the
// server lets the channel go, and the stream stays closed until its owner
// makes it new again.
TEST_F(StreamTest, ALateFailureDoesNotUndoAClose) {
    const auto AllClosed = [](const std::vector<zvexch::ChannelView>& channels) {
        for (const auto& c : channels)
            if (!c.closed) return false;
        return true;
    };
    const auto s = Add();
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    s->RequestReopen();
    ASSERT_TRUE(m_server->Command("cleardeleted 9 1"));
    ASSERT_TRUE(WaitNotification("ERROR", s.get(), 0));
    EXPECT_EQ(s->GetState(), Stream::kCloseRequested);
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kClosed);
    EXPECT_TRUE(m_server->WaitFor(AllClosed, 10000));
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kClosed);
    EXPECT_EQ(s->Journal(), std::vector<std::string>{"close"});

    // The owner opens it again: one channel, online.
    s->SetState(Stream::kNew);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    int open = 0;
    for (const auto& c : m_server->Channels()) open += c.closed ? 0 : 1;
    EXPECT_EQ(open, 1);
}

TEST_F(StreamTest, ClearDeletedInBodyOrderAndAnEmptyOneReopens) {
    const auto s = Add();
    struct Listener {
        void OnClear(uint32_t table, int64_t revision) {
            told.push_back(std::to_string(table) + ":" + std::to_string(revision));
        }
        std::vector<std::string> told;
    } listener;
    s->AddClearDeletedListener(&listener, &Listener::OnClear);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(m_server->Command("cleardeleted 1 5 0 7"));
    ASSERT_TRUE(WaitLog("ClearDeleted in table 0 and revision 7"));
    Settle(s.get());
    EXPECT_EQ(s->Journal(), (std::vector<std::string>{"clear 1 5", "clear 0 7"}));
    {
        ext::scoped_lock lock(s->GetLock());
        EXPECT_EQ(listener.told, (std::vector<std::string>{"1:5", "0:7"}));
    }
    EXPECT_EQ(s->GetState(), Stream::kOpened);

    ASSERT_TRUE(m_server->Command("cleardeleted"));
    ASSERT_TRUE(WaitLog("CLEAR_DELETED request without table(s) received;stream TEST_REPL"));
    Settle(s.get());
    EXPECT_EQ(s->GetState(), Stream::kReopenRequested);
    s->RemoveClearDeletedListener(&listener);
}

// The first life number is kept; another one later resets the revisions
// and tells the listeners once.
TEST_F(StreamTest, ALaterLifeNumberResetsTheRevisions) {
    const auto s = Add();
    struct Listener {
        void OnLifeNum(uint32_t n) { told.push_back(n); }
        std::vector<uint32_t> told;
    } listener;
    s->AddLifeNumListener(&listener, &Listener::OnLifeNum);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    EXPECT_EQ(s->GetLifeNum(), static_cast<uint32_t>(kLifeNum));
    EXPECT_NE(Log().find("Typicaly first time life num changing after datastream open."),
              std::string::npos);
    EXPECT_TRUE(s->Journal().empty());
    EXPECT_NE(s->GetNextRevisions(), (std::vector<int64_t>{0, 0}));

    // Served from elsewhere under another life number.
    ASSERT_TRUE(m_server->Command(std::string("close A00F ") + kOtherLife));
    ASSERT_TRUE(WaitNotification("CLOSED_BY_SERVER", s.get(), 0));
    ASSERT_TRUE(WaitReplClosed(s.get()));
    Pass();
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), 1));
    EXPECT_EQ(s->GetLifeNum(), static_cast<uint32_t>(kOtherLifeNum));
    EXPECT_EQ(s->Journal(), std::vector<std::string>{"life 9"});
    {
        ext::scoped_lock lock(s->GetLock());
        EXPECT_EQ(listener.told, std::vector<uint32_t>{9});
    }
    EXPECT_NE(Log().find("Reset revisions"), std::string::npos);
    const auto channels = m_server->Channels();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(LastRequest(channels[1]), (std::vector<int64_t>{0, 0}));
    s->RemoveLifeNumListener(&listener);
}

// A stream of a snapshot type stays closed once everything came.
TEST_F(StreamTest, CloseOnCompleteEndsASnapshotStream) {
    const auto s = Add(kStream, 0x100);
    Pass();
    Pass();
    ASSERT_TRUE(WaitNotification("CLOSE_ON_COMPLETE", s.get(), 0));
    EXPECT_EQ(s->GetState(), Stream::kClosedOnComplete);
    EXPECT_TRUE(s->IsClosedOnComplete());
    EXPECT_EQ(s->Journal(), std::vector<std::string>{"complete"});
    EXPECT_EQ(s->RowsOf(0), kRows);
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kClosedOnComplete);
    EXPECT_EQ(m_server->Channels().size(), 1u);
}

TEST_F(StreamTest, AFailingSchemeClosesAndDropsTheStream) {
    const auto s = Add();
    s->fail_scheme = true;
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kRemoveRequested);
    EXPECT_NE(Log().find("Couldn't request stream 'TEST_REPL'. Couldn't create scheme. Stream will "
                         "be closed"),
              std::string::npos);
    Pass();
    EXPECT_TRUE(s->IsClosed());
    EXPECT_EQ(s.use_count(), 1);
    EXPECT_TRUE(m_server->Channels().empty());
}

TEST_F(StreamTest, AStreamThatCannotBeMadeIsTriedAtEachPass) {
    g_create_failures = 2;
    const auto s = Add();
    for (int pass = 1; pass <= 2; ++pass) {
        Pass();
        EXPECT_EQ(s->GetState(), Stream::kNew);
        EXPECT_EQ(CountOf(Log(), "Couldn't create replication datastream."), pass);
    }
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kCreated);
    Pass();
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), 0));
}

// A converter that refuses one row costs that row only: the next rows
// arrive and the connection stays up.
TEST_F(StreamTest, ARowThatCannotBeConvertedIsLoggedAndDropped) {
    const auto s = Add();
    s->throw_on_id = 3;
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(m_server->Change(kStream, 0, "insert", 100));
    ASSERT_TRUE(exttest::WaitUntil([&] {
        for (const Row& r : s->Rows())
            if (r.id == 100) return true;
        return false;
    }));
    std::vector<int64_t> ids;
    for (const Row& r : s->Rows())
        if (r.table == 0) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 4, 5, 100}));
    const std::string log = Log();
    EXPECT_EQ(CountOf(log,
                      "Record of table 0 dropped; datastream TEST_REPL; exception : the date "
                      "of the row is out of range"),
              1);
    EXPECT_EQ(CountOf(log, "Login router"), 0);
    EXPECT_EQ(CountOf(log, "Error in the ZvMQGetMsg"), 0);
    EXPECT_EQ(m_server->Channels().size(), 1u);
    EXPECT_EQ(s->GetState(), Stream::kOpened);
    // The figures follow each row's filing.
    EXPECT_TRUE(exttest::WaitUntil([&] { return s->GetStatistics()[0].total_records == 5; }));
}

}  // namespace
}  // namespace streamtest
