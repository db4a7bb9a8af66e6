// CLEAR_DELETED: the purge in one storage transaction, the state save, the
// notification with the message's body, the shared message counter.
#include <map>

#include "support/data_fixture.h"

namespace zvrepltest {
namespace {

using Entries = std::vector<std::pair<uint32_t, int64_t>>;

// Brings a stream to REQUESTED on a scripted storage, so that each test can send one CLEAR_DELETED
// and compare the storage's call log with an exact list.
class ClearDeletedTest : public OpeningTest {
  protected:
    // A stream waiting for data, whose storage then keeps its state.
    ZvReplDatastream OpenRequested(CTestStorage* storage) {
        // With options 1 the stream asks for its data by itself; the tests here that open with
        // 0x101 or 0x301 stop earlier and wait for the caller.
        ZvReplDatastream h = Open(1, storage);
        EXPECT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_REQUESTED; }));
        // The server counts from its REQUEST on.
        EXPECT_TRUE(m_server->WaitFor(
            [](const auto& c) { return !c.empty() && c.back().rounds == 1; }, kWait));
        // The lock keeps the stream from using the storage while the test changes it.
        // desired_scheme is a raw pointer into the stream, which goes on owning the scheme, so it
        // must not be used after the stream drops it.
        nm_ZvReplClient::CStreamLock lock(*h);
        storage->has_state = true;
        storage->desired_scheme = h->m_desired_scheme.get();
        return h;
    }
    // The calls after the stream was requested.
    static std::vector<std::string> CallsFrom(CTestStorage* s, const std::string& first) {
        const auto calls = s->Calls();
        // Cuts at the first match, so calls made while opening are left out. If the call never
        // came, find gives end() and the result is an empty list, which fails the comparison
        // instead of reading out of range.
        const auto it = std::find(calls.begin(), calls.end(), first);
        return std::vector<std::string>(it, calls.end());
    }
};

TEST_F(ClearDeletedTest, PurgesInOneTransactionSavesTheStateAndNotifiesTheBody) {
    CTestStorage* storage = NewStorage();
    ZvReplDatastream h = OpenRequested(storage);
    // Each entry is a table index and a revision: {2, 900} must reach the storage as
    // "ClearDeleted:2:900".
    const zvexch::ServerSend m = zvexch::ReplServer::ClearDeletedMessage({{0, 500}, {2, 900}});
    ASSERT_TRUE(m_server->Send(m));
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_CLEAR_DELETED));
    // The order is the point here: both entries lie between a single Begin and Commit, the state
    // is saved only after the commit, and the program hears of it last, when the purge is already
    // durable in the storage's terms.
    EXPECT_EQ(CallsFrom(storage, "Begin"),
              (std::vector<std::string>{"Begin", "ClearDeleted:0:500", "ClearDeleted:2:900",
                                        "Commit", "SaveState", "Notify:15"}));
    const Notification n = storage->Notifications().back();
    EXPECT_EQ(n.value, 0u);
    // The body is handed on byte for byte, since a program with its own copy of the rows has to
    // parse the entries itself, as Mirror::Call does below.
    EXPECT_EQ(n.body, m.body);
    EXPECT_EQ(State(h), ZvREPL_STATE_REQUESTED);
}

TEST_F(ClearDeletedTest, AFailedEntryRollsBackAllAndIsAnError) {
    CTestStorage* storage = NewStorage();
    // Answers are used up in call order: table 0 gets 0 and succeeds, table 2 gets the error, so
    // there is finished work to undo.
    storage->clear_answers = {0, zverr::DB_NO_SUCH_INDEX};
    ZvReplDatastream h = OpenRequested(storage);
    // Drops what the opening logged, so the search below sees only lines caused by this message.
    TakeLog();
    ASSERT_TRUE(m_server->Send(zvexch::ReplServer::ClearDeletedMessage({{0, 500}, {2, 900}})));
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_ERROR));
    // The failed second entry also undoes the first. SaveState is expected twice, once after the
    // rollback and once after OnError, when the stream goes to its error state.
    EXPECT_EQ(
        CallsFrom(storage, "Begin"),
        (std::vector<std::string>{"Begin", "ClearDeleted:0:500", "ClearDeleted:2:900", "Rollback",
                                  "SaveState", "Notify:8", "OnError:0x8020", "SaveState"}));
    EXPECT_EQ(storage->Notifications().back().value, zverr::DB_NO_SUCH_INDEX);
    EXPECT_NE(TakeLog().find("Couldn't clear deleted;tbl 2;rev 900;"), std::string::npos);
    EXPECT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_ERROR; }));
}

TEST_F(ClearDeletedTest, BodiesWithoutEntriesOrCutShort) {
    struct Case {
        std::vector<uint8_t> body;
        std::vector<std::string> calls;  // from the first storage call on
        // The notification the test waits for before it compares the calls.
        uint32_t code;
    };
    // Four zero bytes are a count of 0: no transaction is opened, yet the program is notified. Two
    // bytes can't hold the 4-byte count, so that body fails before any Begin. The middle case
    // leaves its calls and code blank because the loop spells out its expectations itself.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, {"Notify:15"}, ZvREPL_CLIENT_NOTIF_CLEAR_DELETED},
        // Two entries announced, one and a half sent: the first is rolled back.
        {zvexch::ReplServer::ClearDeletedMessage({{1, 7}, {2, 8}}).body, {}, 0},
        {{1, 0}, {"Notify:8", "OnError:0x1003", "SaveState"}, ZvREPL_CLIENT_NOTIF_ERROR},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        CTestStorage* storage = NewStorage();
        ZvReplDatastream h = OpenRequested(storage);
        // Marks the end of the opening's calls, so that only those caused by the message are
        // compared.
        const size_t before = storage->Calls().size();
        zvexch::ServerSend m;
        // Set by hand because these bodies can't come from ClearDeletedMessage as they are. 14 is
        // the message type, while the 15 in the call log is the notification code.
        m.type = 14;
        m.has_body = true;
        m.body = cases[i].body;
        if (i == 1) {
            // The full body is 4 bytes of count and two entries of 4 + 8 bytes, 28 in all. Taking
            // 6 off leaves 22, which ends halfway through the second entry.
            m.body.resize(m.body.size() - 6);
            ASSERT_TRUE(m_server->Send(m));
            ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_ERROR));
            const auto calls = storage->Calls();
            // Entries are applied as they are parsed, so table 1 was already purged when the
            // second entry turned out short; the Rollback takes that back.
            EXPECT_EQ(
                std::vector<std::string>(calls.begin() + before, calls.end()),
                (std::vector<std::string>{"Begin", "ClearDeleted:1:7", "Rollback", "SaveState",
                                          "Notify:8", "OnError:0x1003", "SaveState"}));
        } else {
            ASSERT_TRUE(m_server->Send(m));
            ASSERT_TRUE(PumpFor(storage, cases[i].code));
            const auto calls = storage->Calls();
            EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
                      cases[i].calls);
        }
        ZvReplCloseDatastream(h);
    }
}

TEST_F(ClearDeletedTest, SharesTheCounterWithDataAndPings) {
    CTestStorage* storage = NewStorage();
    ZvReplDatastream h = OpenRequested(storage);
    ASSERT_TRUE(m_server->Send(zvexch::ReplServer::ClearDeletedMessage({{1, 5}})));
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_CLEAR_DELETED));
    {
        // The inner scope releases the stream before the pump below, which has to let it process
        // the ping.
        nm_ZvReplClient::CStreamLock lock(*h);
        EXPECT_EQ(h->m_data_counter, 1u);
    }
    // The next counted message carries 1: no new round.
    zvexch::ServerSend ping;
    ping.type = 12;
    ASSERT_TRUE(m_server->Send(ping));
    // The condition is never true, so this pumps until the limit of 200 runs out and gives a
    // wrongly started round time to show.
    Pump([] { return false; }, 200);
    // Had CLEAR_DELETED not been counted, the ping's 1 would look like a gap and the client would
    // start round 2.
    EXPECT_EQ(m_server->Channels().back().rounds, 1u);
    nm_ZvReplClient::CStreamLock lock(*h);
    EXPECT_EQ(h->m_data_counter, 2u);
}

// OPENED (15) comes before the request for data, so the message is logged and dropped: no storage
// call, no notification and no error state.
TEST_F(ClearDeletedTest, RefusedBeforeTheStreamIsRequested) {
    CTestStorage* storage = NewStorage();
    ZvReplDatastream h = Open(0x301, storage);  // the caller sets the scheme
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_OPENED));
    TakeLog();
    const size_t before = storage->Calls().size();
    ASSERT_TRUE(m_server->Send(zvexch::ReplServer::ClearDeletedMessage({{1, 5}})));
    Pump([] { return false; }, 200);
    EXPECT_EQ(storage->Calls().size(), before);
    EXPECT_NE(TakeLog().find("Stream not ready for receive CLEAR_DELETED;state 15;"),
              std::string::npos);
    EXPECT_EQ(State(h), ZvREPL_STATE_OPENED);
}

// The callback storage restarts a table whose next revision was below the
// purged one at 0.
TEST_F(DataTest, TheCallbackStorageRestartsAPurgedTable) {
    zvexch::StreamData d;
    d.rows = 5;
    m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
    Sink sink;
    ZvReplDatastream h = OpenSink(1, &sink, "ALL");
    ASSERT_TRUE(Pump([&] { return sink.Has("notif 5 0x0"); }));
    // Copies the revisions while holding the lock, because GetRevisions only lends a pointer to
    // the storage's own array.
    auto revisions = [&] {
        nm_ZvReplClient::CStreamLock lock(*h);
        const int64_t* first = nullptr;
        const uint32_t n = h->Storage()->GetRevisions(&first);
        return std::vector<int64_t>(first, first + n);
    };
    const std::vector<int64_t> before = revisions();
    ASSERT_EQ(before.size(), 3u);
    // Table 2 must have moved past 0 but stay below 900; otherwise the final 0 would prove nothing
    // or the purge would not apply.
    ASSERT_GT(before[2], 0);
    ASSERT_LT(before[2], 900);
    ASSERT_TRUE(m_server->Send(zvexch::ReplServer::ClearDeletedMessage({{0, 1}, {2, 900}})));
    ASSERT_TRUE(Pump([&] { return sink.HasPrefix("notif 15 "); }));
    const std::vector<int64_t> after = revisions();
    EXPECT_EQ(after[0], before[0]);  // already past revision 1
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], 0);
}

// A program's copy of a stream's tables: rows by table and id, deletes
// applied, and on CLEAR_DELETED the rows below each entry's revision dropped.
struct Mirror {
    // Guards all members: the callback writes them while the test reads them from its own code.
    std::mutex mutex;
    std::map<uint64_t, std::map<int64_t, int64_t>> rows;  // table -> id -> revision
    bool online = false;
    std::vector<std::pair<uint32_t, int64_t>> cleared;

    // A plain function, as the API takes a function pointer; the Mirror itself comes back through
    // the user argument.
    static void Call(ZvDBRecord* record, uint64_t index, ZvMsg* msg, void* user, uint64_t) {
        auto* self = static_cast<Mirror*>(user);
        std::lock_guard<std::mutex> g(self->mutex);
        // The same callback serves rows and notifications, and a null message marks a row. Fields
        // 0, 1 and 2 are the id, the revision and the delete mark.
        if (msg == nullptr) {
            int64_t id = 0, rev = 0, mark = 0;
            ZvRecordGetFieldByIndexINT64(record, 0, &id);
            ZvRecordGetFieldByIndexINT64(record, 1, &rev);
            ZvRecordGetFieldByIndexINT64(record, 2, &mark);
            if (mark != 0)
                self->rows[index].erase(id);
            else
                self->rows[index][id] = rev;
            return;
        }
        uint32_t code = 0;
        ZvMsgGetType(msg, &code);
        if (code == ZvREPL_CLIENT_NOTIF_ONLINE) self->online = true;
        if (code != ZvREPL_CLIENT_NOTIF_CLEAR_DELETED) return;
        const void* body = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(msg, &body, &size);
        CZvParseState ps(body, size);
        uint32_t count = 0;
        ZvMsgParseCopy(&ps, "u4", &count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t table = 0;
            int64_t floor = 0;
            // A nonzero result means the entry didn't parse, so the loop ends and keeps what the
            // earlier entries did.
            if (ZvMsgParseCopy(&ps, "u4i8", &table, &floor)) break;
            self->cleared.emplace_back(table, floor);
            auto& t = self->rows[table];
            // erase returns the next iterator, which keeps the walk valid. The comparison is
            // strict: with a floor of 900, revision 899 goes and 900 stays.
            for (auto it = t.begin(); it != t.end();) it = it->second < floor ? t.erase(it) : ++it;
        }
    }
};

TEST_F(DataTest, ResumingBelowTheTombstoneFloorEndsWithTheFreshRows) {
    zvexch::StreamData d;
    d.rows = 20;
    d.tombstones = 2;
    m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
    // Opened, then asked for data from the given revisions (none: from 0).
    auto open = [&](Mirror* m, std::vector<int64_t> revisions) {
        ZvReplDatastream h = NewStream();
        EXPECT_EQ(
            ZvReplOpenDatastream(h, m_conn, "ALL", 0x101, Mirror::Call, m, nullptr, nullptr, 0),
            0u);
        EXPECT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_SCHEME_SET; }));
        // Passing null with a count of 0 asks for everything from the start; otherwise there is
        // one next revision for each table.
        EXPECT_EQ(ZvReplRequestDatastream(h, revisions.empty() ? nullptr : revisions.data(),
                                          static_cast<uint32_t>(revisions.size())),
                  0u);
        EXPECT_TRUE(Pump([&] {
            std::lock_guard<std::mutex> g(m->mutex);
            return m->online;
        }));
        return h;
    };
    Mirror first;
    ZvReplDatastream h = open(&first, {});
    std::vector<int64_t> next;
    {
        nm_ZvReplClient::CStreamLock lock(*h);
        const int64_t* revs = nullptr;
        const uint32_t n = h->Storage()->GetRevisions(&revs);
        // Copied before the stream is closed, since the array belongs to its storage.
        next.assign(revs, revs + n);
    }
    ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    // While the program is away: changes, and more deletes than tombstones kept.
    ASSERT_TRUE(m_server->Change("ALL", 1, "update", 3));
    for (int64_t id : {4, 5, 6, 7}) ASSERT_TRUE(m_server->Change("ALL", 1, "delete", id));
    // The test means something only if the server has forgotten deletes the program never saw. Of
    // the four deletes two tombstones remain, which puts the floor above the revision to resume
    // from.
    ASSERT_GT(m_server->Table("ALL", "T1")->Floor(), next[1]);
    ASSERT_GT(next[1], 0) << next[0] << " " << next[2];

    Mirror resumed;
    {
        std::lock_guard<std::mutex> g(first.mutex);
        // Takes over only the rows. online stays false, so open() waits for the resumed stream's
        // own notification.
        resumed.rows = first.rows;
    }
    open(&resumed, next);
    Mirror fresh;
    open(&fresh, {});
    std::lock_guard<std::mutex> g1(resumed.mutex), g2(fresh.mutex);
    // Only table 1 lost tombstones, so it is the only one purged, and at exactly the server's
    // floor.
    EXPECT_EQ(resumed.cleared, (Entries{{1, m_server->Table("ALL", "T1")->Floor()}}));
    EXPECT_EQ(resumed.rows, fresh.rows);
    // 20 rows less the 4 deleted; the update to id 3 adds none.
    EXPECT_EQ(fresh.rows[1].size(), 16u);
}

}  // namespace
}  // namespace zvrepltest
