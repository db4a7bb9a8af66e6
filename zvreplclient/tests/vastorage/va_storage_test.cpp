// The argument-list storage: what its callback receives, read with the
// header's types, through a stream served by the stand-in exchange, and the
// revisions it sends compared with the callback storage's on the same data.
#include "storage/va_storage.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>

#include "stream/pending_notification.h"
#include "support/data_fixture.h"

namespace zvrepltest {
namespace {

// One call of the callback, its arguments read as the header types them.
struct VaCall {
    // Only the fields that belong to the received code are filled; the others keep these defaults,
    // so a test should read just those its code carries.
    uint32_t code = 0;
    void* user = nullptr;
    bool has_record = false;
    int64_t row_id = 0;
    uint64_t index = 0;
    uint32_t value = 0;
    // Tells a null pointer from a list of no elements, which look the same in the vector.
    bool revisions_null = false;
    std::vector<int64_t> revisions;
    std::vector<uint8_t> body;
    uint32_t flags = 0;
    std::string redirect;
};

struct VaSink {
    std::mutex mutex;
    std::vector<VaCall> calls;

    // Arguments after user have no types of their own: each va_arg must name the type the storage
    // passed, in the order it passed them, or the behaviour is undefined. The switch on code
    // therefore fixes the layout of each call.
    static ZvErrCode Call(uint32_t code, void* user, ...) {
        VaCall c;
        c.code = code;
        c.user = user;
        va_list ap;
        va_start(ap, user);
        // Reads a pointer and count pair. It captures ap by reference, so the list moves on for
        // the caller and CLOSED_BY_SERVER can read its redirect next. Separate statements keep the
        // two reads in order.
        auto revisions = [&] {
            const auto* first = va_arg(ap, const int64_t*);
            const uint64_t count = va_arg(ap, uint64_t);
            c.revisions_null = first == nullptr;
            if (first) c.revisions.assign(first, first + count);
        };
        switch (code) {
            case 19:
            case 18: {
                auto* record = va_arg(ap, ZvDBRecord*);
                c.has_record = record != nullptr;
                // The id, field 0, is read during the call, so the sink never has to keep the
                // record pointer.
                if (record) ZvRecordGetFieldByIndexINT64(record, 0, &c.row_id);
                // Code 19 is followed by a table index; code 18 carries the record alone, and
                // reading further would go past its arguments.
                if (code == 19) c.index = va_arg(ap, uint64_t);
                break;
            }
            case ZvREPL_CLIENT_NOTIF_ONLINE:
                revisions();
                break;
            case ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER:
                c.value = va_arg(ap, uint32_t);
                revisions();
                // Builds a string straight from the pointer, so the storage has to pass a real
                // string here and not null.
                c.redirect = va_arg(ap, const char*);
                break;
            case ZvREPL_CLIENT_NOTIF_CLEAR_DELETED: {
                const auto* body = static_cast<const uint8_t*>(va_arg(ap, const void*));
                const uint64_t size = va_arg(ap, uint64_t);
                // The body is copied, which lets tests compare it after the callback has returned.
                c.body.assign(body, body + size);
                c.flags = va_arg(ap, uint32_t);
                break;
            }
            case ZvREPL_CLIENT_NOTIF_TABLE_EOF:
                c.index = va_arg(ap, uint64_t);
                break;
            // Any code not listed above carries a 32-bit value followed by a 64-bit index.
            default:
                c.value = va_arg(ap, uint32_t);
                c.index = va_arg(ap, uint64_t);
                break;
        }
        va_end(ap);
        auto* self = static_cast<VaSink*>(user);
        std::lock_guard<std::mutex> g(self->mutex);
        self->calls.push_back(std::move(c));
        return 0;
    }
    std::vector<VaCall> Calls() {
        // Returns a copy made under the lock, so a test can walk the calls while the stream may
        // still add more.
        std::lock_guard<std::mutex> g(mutex);
        return calls;
    }
    bool Has(uint32_t code) {
        std::lock_guard<std::mutex> g(mutex);
        for (const VaCall& c : calls)
            if (c.code == code) return true;
        return false;
    }
    // Searches from the newest call back. When the code never came it returns a default VaCall
    // with code 0, so tests wait for the code with Has first.
    VaCall Last(uint32_t code) {
        std::lock_guard<std::mutex> g(mutex);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->code == code) return *it;
        return {};
    }
};

// The REQUESTs and ACKs a channel sent: type and revisions.
std::vector<std::pair<uint32_t, std::vector<int64_t>>> Revisions(const zvexch::ChannelView& c) {
    std::vector<std::pair<uint32_t, std::vector<int64_t>>> out;
    // Channel order is kept, so the front is the first request or ACK and the back is the latest.
    for (const zvexch::ChannelEvent& e : c.events)
        if (e.type == 6 || e.type == 7 || e.type == 10) out.emplace_back(e.type, e.revisions);
    return out;
}

class VaStorageTest : public DataTest {
  protected:
    // Two streams of the same data: one for each storage.
    void AddStreams() {
        zvexch::StreamData d;
        d.rows = 4;
        d.ack = true;
        m_server->AddStream("VA", MakeScheme(3), -1, d);
        m_server->AddStream("CB", MakeScheme(3), -1, d);
    }
    ZvReplDatastream OpenVa(VaSink* sink, uint32_t flags = 1) {
        ZvReplDatastream h = NewStream();
        EXPECT_EQ(
            ZvReplOpenDatastreamVA(h, m_conn, "VA", flags, VaSink::Call, sink, nullptr, nullptr, 0),
            0u);
        return h;
    }
    // Returns a copy of the first channel opened for the stream, or an empty view if there is none
    // yet, which lets a Pump condition poll it early.
    zvexch::ChannelView ChannelOf(const std::string& stream) {
        for (const zvexch::ChannelView& c : m_server->Channels())
            if (c.stream == stream) return c;
        return {};
    }
};

TEST_F(VaStorageTest, ACallbackReceivesEveryCodeWithItsArguments) {
    AddStreams();
    VaSink sink;
    ZvReplDatastream h = OpenVa(&sink);
    ASSERT_TRUE(Pump([&] { return sink.Has(ZvREPL_CLIENT_NOTIF_ONLINE); }));

    std::vector<std::string> rows;
    size_t eofs = 0;
    for (const VaCall& c : sink.Calls()) {
        EXPECT_EQ(c.user, &sink);
        if (c.code == 19) {
            EXPECT_TRUE(c.has_record);
            // Written as table index and row id, so "1:3" is row 3 of table 1. The comparison
            // below then checks the order of the rows as well as their presence.
            rows.push_back(std::to_string(c.index) + ":" + std::to_string(c.row_id));
        } else if (c.code == ZvREPL_CLIENT_NOTIF_TABLE_EOF) {
            // The expected index is the number of EOFs seen so far, so the tables must end in the
            // order 0, 1, 2.
            EXPECT_EQ(c.index, eofs++);
        } else if (c.code != ZvREPL_CLIENT_NOTIF_ONLINE) {
            // Every other code: its value and index 0.
            EXPECT_EQ(c.value, 0u) << c.code;
            EXPECT_EQ(c.index, 0u) << c.code;
        }
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"0:1", "0:2", "0:3", "0:4", "1:1", "1:2", "1:3",
                                              "1:4", "2:1", "2:2", "2:3", "2:4"}));
    EXPECT_EQ(eofs, 3u);
    const VaCall online = sink.Last(ZvREPL_CLIENT_NOTIF_ONLINE);
    ASSERT_EQ(online.revisions.size(), 3u);  // one per table
    const std::vector<int64_t> heads = online.revisions;
    for (int64_t r : heads) EXPECT_GT(r, 0);
    for (uint32_t code : {ZvREPL_CLIENT_NOTIF_OPENED, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET,
                          ZvREPL_CLIENT_NOTIF_DATA_BEGIN, ZvREPL_CLIENT_NOTIF_DATA_END})
        EXPECT_TRUE(sink.Has(code)) << code;

    // CLEAR_DELETED with a flags word (a frame), and without one (a message).
    zvexch::ServerSend framed;
    framed.frame = true;
    framed.flags = 0x55;
    const zvexch::ServerSend with_flags = zvexch::ReplServer::ClearDeletedMessage({{1, 2}}, framed);
    ASSERT_TRUE(m_server->Send(with_flags));
    ASSERT_TRUE(Pump([&] { return sink.Has(ZvREPL_CLIENT_NOTIF_CLEAR_DELETED); }));
    VaCall cleared = sink.Last(ZvREPL_CLIENT_NOTIF_CLEAR_DELETED);
    EXPECT_EQ(cleared.body, with_flags.body);
    EXPECT_EQ(cleared.flags, 0x55u);
    // One CLEAR_DELETED is already recorded and Has would be true at once, so the wait for the
    // second goes by the number of calls.
    const size_t before = sink.Calls().size();
    const zvexch::ServerSend plain = zvexch::ReplServer::ClearDeletedMessage({{2, 1}});
    ASSERT_TRUE(m_server->Send(plain));
    ASSERT_TRUE(Pump([&] { return sink.Calls().size() > before; }));
    cleared = sink.Last(ZvREPL_CLIENT_NOTIF_CLEAR_DELETED);
    EXPECT_EQ(cleared.body, plain.body);
    EXPECT_EQ(cleared.flags, 0u);

    // CLOSED_BY_SERVER: the reason, the revisions and the redirect address.
    zvexch::ServerSend close;
    close.type = 13;
    close.has_body = true;
    // A little-endian 32-bit reason: the bytes 08 A0 00 00 read as 0xA008.
    close.body = {0x08, 0xA0, 0, 0};
    close.redirect = "node2.other";
    ASSERT_TRUE(m_server->Send(close));
    ASSERT_TRUE(Pump([&] { return sink.Has(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER); }));
    const VaCall closed = sink.Last(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER);
    EXPECT_EQ(closed.value, 0xA008u);
    EXPECT_EQ(closed.redirect, "node2.other");
    // The same revisions as at ONLINE: the two purges in between have not moved them.
    EXPECT_EQ(closed.revisions, heads);
    EXPECT_EQ(State(h), ZvREPL_STATE_CLOSED);
}

TEST_F(VaStorageTest, SendsTheRevisionsOfTheCallbackStorage) {
    AddStreams();
    VaSink va;
    ZvReplDatastream a = OpenVa(&va);
    Sink cb;
    ZvReplDatastream b = OpenSink(1, &cb, "CB");
    ASSERT_TRUE(Pump([&] { return va.Has(ZvREPL_CLIENT_NOTIF_ONLINE) && cb.Has("notif 5 0x0"); }));
    // After the changes, the last ACK: one past ONLINE on tables 1 and 2.
    std::vector<int64_t> acked = va.Last(ZvREPL_CLIENT_NOTIF_ONLINE).revisions;
    ASSERT_EQ(acked.size(), 3u);
    // Tables 1 and 2 each get one change below, so their revisions rise by one while table 0 keeps
    // its own.
    ++acked[1];
    ++acked[2];
    for (const char* stream : {"VA", "CB"}) {
        ASSERT_TRUE(m_server->Change(stream, 1, "insert", 50));
        ASSERT_TRUE(m_server->Change(stream, 2, "update", 3));
    }
    // Looks only at the last event, because ACKs sent between the two changes carry lower
    // revisions.
    auto done = [&](const std::string& stream) {
        const auto events = Revisions(ChannelOf(stream));
        return !events.empty() && events.back().second == acked;
    };
    ASSERT_TRUE(Pump([&] { return done("VA") && done("CB"); }));
    // Both streams are closed before their events are compared, so that neither sequence is still
    // growing.
    ZvReplCloseDatastream(a);
    ZvReplCloseDatastream(b);
    const auto va_events = Revisions(ChannelOf("VA"));
    EXPECT_EQ(va_events, Revisions(ChannelOf("CB")));
    // A request in front and an ACK at the back, with at least one more event between them, so the
    // equality above is not met by two nearly empty lists.
    ASSERT_GE(va_events.size(), 3u);
    EXPECT_EQ(va_events.front().first, 7u);
    EXPECT_EQ(va_events.back().first, 10u);
}

// A variadic front for the storage's Notify, as the stream calls it.
void Notify(IReplClientStorage* s, uint32_t code, uint32_t value, uint64_t index = 0) {
    nm_ZvReplClient::CallStorageNotify(s, code, value, index, nullptr, 0, nullptr, true, "");
}

TEST(VaStorage, TransactionsAndRevisionsWithoutAStream) {
    zvtest::CaptureLog();
    VaSink sink;
    nm_ZvReplClient::CSchemePtr scheme(MakeScheme(4));
    // Three revisions against a scheme of four tables: PrepareScheme refuses them, but the storage
    // keeps the three, and the steps below work on tables 0 to 2.
    const int64_t three[] = {5, 6, 7};
    // Revisions given at open, not matching the scheme's tables.
    auto* s = new CBaselessStorageVarArgs(scheme.get(), VaSink::Call, &sink, three, 3, 1);
    EXPECT_EQ(s->PrepareScheme(scheme.get()), zverr::REPL_INCORRECT_REVISION);
    EXPECT_NE(zvtest::GetCapturedLog().find(
                  "Number of passed revisions 3 don't equal to table count in scheme 4;"),
              std::string::npos);
    zvtest::CaptureLog();

    struct Case {
        const char* what;
        ZvErrCode got, expected;
    };
    // The elements of a braced list are evaluated in order, so each call runs while the array is
    // built and acts on the state left by the one before; moving a row changes later results.
    // Table 0 starts at 5. Adjusting to 40 is undone by the rollback, so adjusting to 2 compares 2
    // + 1 = 3 with 5 and fails. With 0x10 the same call returns 0.
    const Case cases[] = {
        {"rollback outside", s->Rollback(true), zverr::DB_ROLLBACK_WITHOUT_TRANSACTION},
        {"commit outside", s->Commit(), zverr::DB_COMMIT_WITHOUT_TRANSACTION},
        {"begin", s->Begin(nullptr, nullptr), 0},
        {"begin again", s->Begin(nullptr, nullptr), zverr::DB_NESTED_TRANSACTION},
        {"adjust inside", s->AdjustRevision(0, 40, 0), 0},
        {"rollback", s->Rollback(false), 0},
        {"adjust down", s->AdjustRevision(0, 2, 0), zverr::COMMON_INTERNAL_ERROR},
        {"adjust down allowed", s->AdjustRevision(0, 2, 0x10), 0},
        {"clear beyond", s->ClearDeleted(nullptr, 3, 9), zverr::DB_NO_SUCH_INDEX},
        {"clear above", s->ClearDeleted(nullptr, 1, 9), 0},
        {"process beyond", s->ProcessRecord(3, nullptr), zverr::DB_NO_SUCH_INDEX},
        {"no database", s->GetDBConnection(nullptr), zverr::COMMON_NOT_SUPPORTED},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    const int64_t* first = nullptr;
    ASSERT_EQ(s->GetRevisions(&first), 3u);
    // Table 0 still has 5, so the adjustment accepted with 0x10 did not lower it. Table 1 went
    // from 6 to 0 because the clear at 9 was above its revision. Table 2 was not touched.
    EXPECT_EQ(std::vector<int64_t>(first, first + 3), (std::vector<int64_t>{5, 0, 7}));
    EXPECT_FALSE(s->HasState());

    // ONLINE with no revisions: a null pointer and 0.
    auto* empty = new CBaselessStorageVarArgs(VaSink::Call, &sink, 1);
    Notify(empty, ZvREPL_CLIENT_NOTIF_ONLINE, 0);
    Notify(empty, 9, 0xAB);
    const std::vector<VaCall> calls = sink.Calls();
    // Both storages share the sink, so exactly two calls also shows that none of the steps on the
    // first storage notified the callback.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].revisions_null);
    EXPECT_TRUE(calls[0].revisions.empty());
    EXPECT_EQ(calls[1].value, 0xABu);
    empty->Release();
    s->Release();
    // Read after both releases, so that lines logged while the storages go away are included.
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(
        log.find("Revs adjust failed, new rev less than current one;tbl 0;cur_rev 5; new_rev 3;"),
        std::string::npos);
    EXPECT_NE(log.find("Basic policy deleted;policy 0x"), std::string::npos);
}

}  // namespace
}  // namespace zvrepltest
