// The trading-system messages: the scheme against the library's layout and
// the stand-in exchange's "SysMessages", and the store over rows handed to
// it as the replication client hands them: sorted apply by replID,
// replacement in place, deletions, old revisions, clear-deleted,
// life-number changes and the holders a reader keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ext/stream_locker.h"
#include "ext/wire_text.h"
#include "testing/row_maker.h"
#include "vordane/sys_messages.h"
#include "zvreplclient/repl.h"
#include "zvsys/scheme_text.h"
#include "zvtest/log_capture.h"

namespace {

using Table = sys_messages::sys_messages;
using Row = exttest::RowMaker<Table>;
using Stream = CZvSysMessagesDataStream;

// CreateSysMessagesScheme can also be given a name; this wrapper gives RowMaker a function with
// the scheme as its one parameter.
ZvErrCode Build(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateSysMessagesScheme(scheme);
}

// Owns the scheme and frees it at the end of the scope, also when an ASSERT leaves the test early.
// It must not be copied, or two objects would free the same scheme.
struct SchemeRef {
    NS_ZvSysScheme::ZvDBScheme* p = nullptr;
    ~SchemeRef() { ZvSchemeFreeScheme(p); }
};

TEST(SysMessagesScheme, LaysOutTheTableAsItsHeaderSays) {
    SchemeRef scheme;
    ASSERT_EQ(Build(&scheme.p), 0u);
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    ASSERT_EQ(ZvSchemeGetTableByIndex(scheme.p, 0, &table), 0u);
    uint32_t count = 0;
    ASSERT_EQ(ZvSchemeGetFieldCount(table, &count), 0u);
    // Has to hold before the loop below, which indexes `addresses`, sized by the library's count,
    // once for each entry of kFields.
    ASSERT_EQ(count, std::tuple_size_v<decltype(Table::kFields)>);
    std::vector<unsigned char> row(Table::kRowSize);
    std::vector<void*> addresses(count);
    uint64_t size = row.size();
    ZvDBRecord* record = nullptr;
    // The library takes exactly the table's row size.
    ASSERT_EQ(ZvRecordCreateInMemoryEx(&record, table, addresses.data(), &size, row.data()), 0u);
    // The record can go already: the field addresses point into `row`, which the test owns, and
    // not into the record.
    ZvRecordFree(record);
    uint32_t i = 0;
    // Unpacks the tuple of fields and runs the inner lambda for each, left to right, so `i` stays
    // in step with the library's field index.
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    // The library's address less the start of the row is the offset it chose,
                    // compared with the one the table's header declares.
                    EXPECT_EQ(static_cast<unsigned char*>(addresses[i]) - row.data(), field.offset)
                        << field.name;
                    ++i;
                }(),
                ...);
        },
        Table::kFields);
    ZvSchemeFreeTableScheme(table);
}

TEST(SysMessagesScheme, EqualsTheExchangesClientSchemeAndTakesAName) {
    SchemeRef ours, theirs, named;
    ASSERT_EQ(Build(&ours.p), 0u);
    ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&theirs.p, VORDANE_CLIENT_SCHEMES, "SysMessages"), 0u);
    EXPECT_EQ(ZvSchemeEqualSchemesEx(ours.p, theirs.p,
                                     ZV_SCHEME_EQ_NO_LIFE_NUMBER | ZV_SCHEME_EQ_INDEXES_CUSTOM),
              1);
    ASSERT_EQ(CreateSysMessagesScheme(&named.p, "OtherMessages"), 0u);
    // The name is the one difference: the schemes are unequal while names count and equal once
    // ZV_SCHEME_EQ_NO_NAME is given.
    EXPECT_EQ(ZvSchemeEqualSchemesEx(ours.p, named.p, ZV_SCHEME_EQ_INDEXES_CUSTOM), 0);
    EXPECT_EQ(ZvSchemeEqualSchemesEx(ours.p, named.p,
                                     ZV_SCHEME_EQ_NO_NAME | ZV_SCHEME_EQ_INDEXES_CUSTOM),
              1);
}

// What the listeners heard.
struct Listener {
    // Keeps the replIDs in the order of the calls, so a test can check the sequence as well as the
    // number.
    void OnRecord(const SysMessageRecord& r) { heard.push_back(r.ReplID()); }
    void OnClear(uint32_t table, int64_t revision) { cleared.emplace_back(table, revision); }
    std::vector<int64_t> heard;
    std::vector<std::pair<uint32_t, int64_t>> cleared;
};

// Drives the store with no connection: Deliver calls the stream's callback directly, on the test's
// own thread, so results can be checked as soon as it returns.
class SysMessagesStore : public ::testing::Test {
  protected:
    // The library is started once for all tests of the fixture, before the first stream is
    // created.
    static void SetUpTestSuite() { ASSERT_EQ(ZvReplStartup(), 0u); }
    static void TearDownTestSuite() { ZvReplCleanup(); }
    void SetUp() override {
        m_stream.reset(new Stream(nullptr));
        m_stream->Create();  // the scheme and the table's revision
        ASSERT_EQ(m_stream->GetState(), Stream::kCreated);
        m_stream->AddRecordListener(&m_listener, &Listener::OnRecord);
        m_stream->AddClearDeletedListener(&m_listener, &Listener::OnClear);
    }
    // m_listener is declared after m_stream and so destroyed before it; the stream must not keep
    // pointers to it.
    void TearDown() override {
        m_stream->RemoveRecordListener(&m_listener);
        m_stream->RemoveListenersBoundTo(&m_listener);
    }

    // A row as the replication client hands it.
    void Deliver(const Row& row, uint64_t table = 0) {
        // The stream itself travels as the callback's context argument, and `table` is the index
        // of the row's table in the scheme.
        Stream::DataStreamCallback(row.Record(), table, nullptr, m_stream.get(), 0);
    }
    // Action 0 is a live row and any other value deletes the row with this replID.
    void Deliver(int64_t id, int64_t revision, int64_t action = 0, const std::string& text = "") {
        Row row(&Build);
        row.Repl(id, revision, action).Set(Table::text, text);
        Deliver(row);
    }
    // replID and replRev of the list, in order.
    std::vector<std::pair<int64_t, int64_t>> List() {
        // The reader's lock covers the whole walk, and the pairs are copied out, so the result
        // stays valid when later rows change the list.
        ext::CZvDSLockReader<Stream> reader(m_stream);
        std::vector<std::pair<int64_t, int64_t>> out;
        for (size_t i = 0; i < reader->Size(); ++i)
            out.emplace_back(reader->At(i)->ReplID(), reader->At(i)->ReplRev());
        return out;
    }
    // The revision the store expects next for table 0, the messages table.
    int64_t NextRevision() { return m_stream->GetNextRevisions().at(0); }

    ext::ref_ptr<Stream> m_stream;
    Listener m_listener;
};

TEST_F(SysMessagesStore, RowsAreAppliedInReplIdOrderAndEachIsHeard) {
    using Messages = std::vector<std::pair<int64_t, int64_t>>;
    // The steps build on each other: each `after` is the whole list once that row and the ones
    // before it have been applied, so their order cannot be changed freely.
    const struct {
        int64_t id, revision, action;
        Messages after;
    } steps[] = {
        {5, 1, 0, {{5, 1}}},
        {9, 2, 0, {{5, 1}, {9, 2}}},
        {2, 3, 0, {{2, 3}, {5, 1}, {9, 2}}},          // a lower replID: at its place
        {5, 4, 0, {{2, 3}, {5, 4}, {9, 2}}},          // a second live row: in place
        {7, 5, 1, {{2, 3}, {5, 4}, {9, 2}}},          // deleting an unknown replID
        {9, 6, 1, {{2, 3}, {5, 4}}},                  // deleting a known one
        {11, 7, 2, {{2, 3}, {5, 4}}},                 // any action but 0 deletes
    };
    std::vector<int64_t> heard;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.id);
        Deliver(s.id, s.revision, s.action);
        heard.push_back(s.id);
        // A deletion is heard and moves the expected revision on even when it removes nothing:
        // after {7, 5, 1} the list is unchanged and the next revision is 6.
        EXPECT_EQ(List(), s.after);
        EXPECT_EQ(m_listener.heard, heard);
        EXPECT_EQ(NextRevision(), s.revision + 1);
    }
}

TEST_F(SysMessagesStore, OldRevisionIsLoggedAndAppliedTheExpectedOneKept) {
    // Raises the expected revision to 11, so the row with revision 2 below counts as old.
    Deliver(4, 10);
    // Starts after the first row, so the captured text belongs to the late one.
    zvtest::CaptureLog();
    Deliver(3, 2, 0, "late");
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Recieved record with old revision : '2'"), std::string::npos) << log;
    EXPECT_EQ(List(), (std::vector<std::pair<int64_t, int64_t>>{{3, 2}, {4, 10}}));
    // Still 11 and not 3: an old row is put into the list but does not move the expected revision
    // back.
    EXPECT_EQ(NextRevision(), 11);
    EXPECT_EQ(m_listener.heard, (std::vector<int64_t>{4, 3}));
}

TEST_F(SysMessagesStore, RowOfAnotherTableChangesNothing) {
    Deliver(1, 1);
    zvtest::CaptureLog();
    Row row(&Build);
    row.Repl(2, 2);
    // The row is a good one; it is the table index 1 that the scheme does not have.
    Deliver(row, 1);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't get table scheme;"), std::string::npos) << log;
    EXPECT_EQ(List().size(), 1u);
    EXPECT_EQ(m_listener.heard.size(), 1u);
}

TEST_F(SysMessagesStore, ClearDeletedRemovesExactlyTheOlderRevisions) {
    for (const auto& [id, revision] : {std::pair{1, 5}, {2, 3}, {3, 7}, {4, 6}}) Deliver(id, revision);
    m_stream->ClearDeleted(1, 100);  // another table: nothing
    EXPECT_EQ(List().size(), 4u);
    // Rows with a revision below 6 go, here 5 and 3. The row whose revision is exactly 6 stays.
    m_stream->ClearDeleted(0, 6);
    // The listener hears of both calls, including the one for table 1 that removed nothing.
    EXPECT_EQ(List(), (std::vector<std::pair<int64_t, int64_t>>{{3, 7}, {4, 6}}));
    EXPECT_EQ(m_listener.cleared,
              (std::vector<std::pair<uint32_t, int64_t>>{{1, 100}, {0, 6}}));
}

TEST_F(SysMessagesStore, LifeNumberChangeEmptiesTheListSilently) {
    Deliver(1, 1);
    Deliver(2, 2);
    m_stream->LifeNumChanged(9);
    EXPECT_TRUE(List().empty());
    // Still the two deliveries: emptying the list does not report the removed rows.
    EXPECT_EQ(m_listener.heard.size(), 2u);
}

TEST_F(SysMessagesStore, EveryLiveRowStaysWhateverItsLanguageStatusOrCancellation) {
    const ZvTIME cancelled{2015, 5, 3, 9, 5, 7, 0, 0};
    const struct {
        const char* lang;
        int urgency, status;
        bool cancel;
    } rows[] = {{"ru", 0, 0, false}, {"en", 1, 1, true}, {"", -1, 2, false}, {"de", 5, 9, true}};
    int64_t id = 0;
    for (const auto& r : rows) {
        Row row(&Build);
        ++id;
        std::string text;  // the exchange's code page
        // Rows carry text in the exchange's code page, so the UTF-8 literal is converted first;
        // Text() below gives it back as UTF-8.
        ASSERT_TRUE(ext::ToWireText("сообщение " + std::to_string(id), &text));
        row.Repl(id, id).Set(Table::lang_code, r.lang).Set(Table::urgency, r.urgency)
            .Set(Table::status, r.status).Set(Table::text, text);
        if (r.cancel) row.Set(Table::cancel_moment, cancelled);
        Deliver(row);
    }
    // The rows differ in language, urgency, status and cancellation, and all four must be there,
    // as the store filters on none of them.
    ext::CZvDSLockReader<Stream> reader(m_stream);
    ASSERT_EQ(reader->Size(), 4u);
    EXPECT_EQ(reader->At(1)->LangCode(), "en");
    EXPECT_EQ(reader->At(3)->Text(), "сообщение 4");
}

TEST_F(SysMessagesStore, ReaderKeepsItsMessageAfterTheStoreReplacesIt) {
    Deliver(1, 1, 0, "first");
    SysMessageHolder kept;
    {
        ext::CZvDSLockReader<Stream> reader(m_stream);
        // Copying the holder adds a reference to the message, which keeps it alive beyond the
        // reader's scope.
        kept = reader->At(0);
    }
    Deliver(1, 2, 0, "second");
    EXPECT_EQ(kept->Text(), "first");
    // A count of 1 means the store has let go of the old message: it puts a new object in the list
    // and does not overwrite the one a reader holds.
    EXPECT_EQ(kept.use_count(), 1);
    ext::CZvDSLockReader<Stream> reader(m_stream);
    EXPECT_EQ(reader->At(0)->Text(), "second");
}

}  // namespace
