// Notifications and rows handed to a stream's callback as the replication
// client hands them, for what the client does not send on this path: codes
// it never raises here, bodies it would refuse, rows of tables outside the
// scheme, and the reopen rule in every state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/stream_fixture.h"

namespace streamtest {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(Bytes& b, int64_t v) {
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

class Injected : public StreamTest {
  protected:
    // A stream made by a pass (its data stream and scheme exist), not opened.
    ext::ref_ptr<TestStream> Made(uint32_t type = Stream::kTypeOnline) {
        auto s = Add(kStream, type);
        Pass();
        EXPECT_EQ(s->GetState(), Stream::kCreated);
        return s;
    }
    static void Deliver(TestStream* s, ZvMsg* msg) {
        uint64_t size = 0;
        ZvMsgGetBodySize(msg, &size);
        Stream::DataStreamCallback(nullptr, 0, msg, s, size);
    }
    static void Deliver(TestStream* s, uint32_t code, const Bytes* body = nullptr) {
        CZvMsgPtr msg = Notification(code, body);
        Deliver(s, msg);
    }
};

TEST_F(Injected, TheReopenRuleInEveryState) {
    const auto s = Made();
    const struct {
        int32_t state;
        uint32_t code;
        int32_t after;
    } cases[] = {
        {3, ZvREPL_CLIENT_NOTIF_ERROR, 2},
        {7, ZvREPL_CLIENT_NOTIF_ERROR, 7},
        {0, ZvREPL_CLIENT_NOTIF_TIMEOUT, 0},
        {4, ZvREPL_CLIENT_NOTIF_OPEN_FAILED, 4},
        {8, ZvREPL_CLIENT_NOTIF_REQUEST_FAILED, 8},
        {1, ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED, 2},
        // A close asked for (for a reopen or for good) or done stays.
        {5, ZvREPL_CLIENT_NOTIF_TIMEOUT, 5},
        {5, ZvREPL_CLIENT_NOTIF_ERROR, 5},
        {5, ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER, 5},
        {6, ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER, 6},
        {6, ZvREPL_CLIENT_NOTIF_TIMEOUT, 6},
        {3, ZvREPL_CLIENT_NOTIF_CLOSE_ON_COMPLETE, 2},  // an online type
        // Codes that do not reopen.
        {3, ZvREPL_CLIENT_NOTIF_OPENED, 3},
        {3, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET, 3},
        {3, ZvREPL_CLIENT_NOTIF_DATA_BEGIN, 3},
        {3, ZvREPL_CLIENT_NOTIF_DATA_END, 3},
        {3, ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED, 3},
        {3, ZvREPL_CLIENT_NOTIF_TABLE_EOF, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + ", code " + std::to_string(c.code));
        s->SetState(c.state);
        Deliver(s.get(), c.code);
        EXPECT_EQ(s->GetState(), c.after);
    }
    EXPECT_EQ(s->Journal(), std::vector<std::string>{"complete"});
    EXPECT_NE(Log().find("Don't know how to process CLOSE_ON_COMPLETE notif for "
                         "ZvREPL_DATASTREAM_TYPE_ONLINE or ZvREPL_DATASTREAM_TYPE_ONLY_ONLINE "
                         "datastream TEST_REPL"),
              std::string::npos);

    // Codes without a step change nothing and log nothing.
    const int lines = exttest::CountOf(Log(), "TEST_REPL");
    const auto revisions = s->GetNextRevisions();
    for (const uint32_t code : {6u, 12u, 18u, 0u, 0xFFFFFFFFu}) {
        s->SetState(Stream::kOpened);
        Deliver(s.get(), code);
        EXPECT_EQ(s->GetState(), Stream::kOpened) << code;
    }
    EXPECT_EQ(exttest::CountOf(Log(), "TEST_REPL"), lines);
    EXPECT_EQ(s->GetNextRevisions(), revisions);
    EXPECT_EQ(s->Journal().size(), 1u);
}

// A removal asked for stays asked for: neither the switch back from a
// snapshot server nor a snapshot stream's completion undoes it.
TEST_F(Injected, NoNotificationUndoesARemoval) {
    const auto online = Add(kStream);
    const auto snapshot = Add(kStream, 0x100);
    Pass();
    ASSERT_EQ(online->GetState(), Stream::kCreated);
    CZvMsgPtr redirect = Notification(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER);
    ZvMsgSetFieldStr(redirect, "Zv_Redirect_Address", kSnapshot);
    Deliver(online.get(), redirect);
    EXPECT_TRUE(online->IsOnSnapshot());
    EXPECT_EQ(online->GetOpenAddress(), kSnapshot);

    online->RequestClose();
    snapshot->RequestClose();
    Deliver(online.get(), ZvREPL_CLIENT_NOTIF_ONLINE);
    Deliver(snapshot.get(), ZvREPL_CLIENT_NOTIF_CLOSE_ON_COMPLETE);
    EXPECT_FALSE(online->IsOnSnapshot());
    EXPECT_EQ(online->GetOpenAddress(), kStream);
    EXPECT_EQ(online->GetState(), Stream::kRemoveRequested);
    EXPECT_EQ(snapshot->GetState(), Stream::kRemoveRequested);
    EXPECT_EQ(snapshot->Journal(), std::vector<std::string>{"complete"});
    Pass();
    EXPECT_TRUE(online->IsClosed());
    EXPECT_TRUE(snapshot->IsClosed());
}

TEST_F(Injected, ClearDeletedBodies) {
    const auto s = Made();
    Bytes two_of_three, half_entry, truncated_count = {1, 0};
    Put32(two_of_three, 3);
    Put32(two_of_three, 1);
    Put64(two_of_three, 5);
    Put32(two_of_three, 0);
    Put64(two_of_three, 7);
    Put32(half_entry, 2);
    Put32(half_entry, 1);
    Put64(half_entry, 5);
    Put32(half_entry, 0);
    half_entry.push_back(7);
    Bytes none;
    Put32(none, 0);
    const struct {
        const char* name;
        const Bytes* body;
        std::vector<std::string> calls;
        int32_t after;
        const char* line;
    } cases[] = {
        {"no body", nullptr, {}, 2, "Couldn't get msg body"},
        {"a cut count", &truncated_count, {}, 2, "Parse error"},
        {"no entries", &none, {}, 2, "CLEAR_DELETED request without table(s) received;stream"},
        {"count past the entries",
         &two_of_three,
         {"clear 1 5", "clear 0 7"},
         3,
         "ZvMsgParseGetPointer (ClearDeleted)"},
        {"a cut entry", &half_entry, {"clear 1 5"}, 3, "ZvMsgParseGetPointer (ClearDeleted)"},
    };
    size_t journal = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->SetState(Stream::kOpened);
        const int lines = exttest::CountOf(Log(), c.line);
        Deliver(s.get(), ZvREPL_CLIENT_NOTIF_CLEAR_DELETED, c.body);
        EXPECT_EQ(s->GetState(), c.after);
        const std::vector<std::string> all = s->Journal();
        EXPECT_EQ(
            std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(journal), all.end()),
            c.calls);
        journal = all.size();
        EXPECT_EQ(exttest::CountOf(Log(), c.line), lines + 1);
    }
}

// The server's revisions replace those they cover; the list keeps one
// revision per table.
TEST_F(Injected, OnlineRevisionsKeepOnePerTable) {
    const auto s = Made();
    Bytes one, three;
    Put64(one, 41);
    for (int64_t v : {51, 52, 53}) Put64(three, v);
    const struct {
        const char* name;
        const Bytes* revs;
        std::vector<int64_t> after;
    } cases[] = {
        {"none", nullptr, {0, 0}},
        {"one", &one, {41, 0}},
        {"three", &three, {51, 52}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->SetState(Stream::kOpened);
        CZvMsgPtr msg = Notification(ZvREPL_CLIENT_NOTIF_ONLINE);
        if (c.revs) ZvMsgSetField(msg, "ZvReplRevs", c.revs->data(), c.revs->size());
        Deliver(s.get(), msg);
        EXPECT_EQ(s->GetNextRevisions(), c.after);
        EXPECT_EQ(s->GetState(), Stream::kOpened);
        EXPECT_TRUE(s->IsOnline());
    }
    EXPECT_NE(Log().find("Couldn't get ZvReplRevs"), std::string::npos);
}

// Rows are timed per table and per data block; a row of a table outside
// the scheme reaches OnData and no figures.
TEST_F(Injected, RowFiguresPerTableAndBlock) {
    const auto s = Made();
    struct Blocks {
        void Begin() { ++begins; }
        void End() { ++ends; }
        int begins = 0, ends = 0;
    } blocks;
    s->AddDataBeginListener(&blocks, &Blocks::Begin);
    s->AddDataEndListener(&blocks, &Blocks::End);
    Stream::DataStreamCallback(nullptr, 0, nullptr, s.get(), 0);
    Deliver(s.get(), ZvREPL_CLIENT_NOTIF_DATA_BEGIN);
    for (int i = 0; i < 3; ++i) Stream::DataStreamCallback(nullptr, 1, nullptr, s.get(), 0);
    Stream::DataStreamCallback(nullptr, 7, nullptr, s.get(), 0);
    Deliver(s.get(), ZvREPL_CLIENT_NOTIF_DATA_END);

    const auto stats = s->GetStatistics();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].block_records, 0);
    EXPECT_EQ(stats[0].total_records, 1);
    EXPECT_EQ(stats[1].block_records, 3);
    EXPECT_EQ(stats[1].total_records, 3);
    EXPECT_LE(stats[1].block_minimum, stats[1].block_maximum);
    EXPECT_EQ(s->Rows().size(), 5u);
    EXPECT_EQ(s->Rows().back().table, 7u);
    EXPECT_EQ(blocks.begins, 1);
    EXPECT_EQ(blocks.ends, 1);
    // Each data message's figures are logged only when the ini turns that
    // line on: by default nothing.
    EXPECT_EQ(Log().find("Performance statistics;"), std::string::npos);
    s->RemoveListenersBoundTo(&blocks);
}

}  // namespace
}  // namespace streamtest
