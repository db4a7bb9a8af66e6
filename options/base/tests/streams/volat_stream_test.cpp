// The volatility stream over a scripted source: rows of volat made by the
// record library and handed to the stream as its replication client hands
// them; its scheme against the stand-in exchange's; the options terminal's
// price text.
#include "vireza/volat_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ext/records/fut_sess_contents_record.h"
#include "ext/schemes/opt_user_deal.h"
#include "ext/scoped_lock.h"
#include "testing/ext_fixture.h"
#include "testing/failing_row.h"
#include "testing/row_maker.h"
#include "vireza/price_text.h"
#include "vireza/volatility.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"

namespace {

using exttest::CountOf;
using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;
using Volat = vireza::schemes::volatility::volat;
using Stream = ext::CZvDataStreamBase;

// Frees its scheme at scope exit, so an ASSERT that returns early does not leak it. A create call
// fills p through its address, so use one SchemeRef per scheme: a second create would lose the
// first, and a copy would free the same scheme twice.
struct SchemeRef {
    ZvDBScheme* p = nullptr;
    ~SchemeRef() { ZvSchemeFreeScheme(p); }
};

// Both options schemes equal the exchange's client schemes of their names,
// and volat lays its fields out where the header says, in 68 bytes.
TEST(OptionsSchemes, EqualTheExchangesAndVolatTakes68Bytes) {
    using Builder = ZvErrCode (*)(ZvDBScheme**);
    // The lambda captures nothing, so it converts to the plain function pointer type and fits the
    // two-argument creator into the same table.
    const std::pair<const char*, Builder> builders[] = {
        {"Volatility", CreateVolatilityScheme},
        {"OptUserDeal", [](ZvDBScheme** s) { return CreateOptUserDealScheme(nullptr, s); }},
    };
    for (const auto& [name, build] : builders) {
        SCOPED_TRACE(name);
        SchemeRef ours, theirs;
        ASSERT_EQ(build(&ours.p), 0u);
        ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&theirs.p, ZV_CLIENT_SCHEMES, name), 0u);
        EXPECT_EQ(ZvSchemeEqualSchemes(ours.p, theirs.p), 1);
    }

    SchemeRef scheme;
    ASSERT_EQ(CreateVolatilityScheme(&scheme.p), 0u);
    ZvDBTableScheme* table = nullptr;
    ASSERT_EQ(ZvSchemeGetTableByIndex(scheme.p, Volat::kIndex, &table), 0u);
    uint64_t size = 0;
    EXPECT_EQ(ZvRecordGetStructSize(table, &size), 0u);
    EXPECT_EQ(size, 68u);
    uint32_t count = 0;
    ASSERT_EQ(ZvSchemeGetFieldCount(table, &count), 0u);
    // This has to be an ASSERT: the loop at the end indexes offsets, which has one entry per
    // element of kFields, by every i below count.
    ASSERT_EQ(count, std::tuple_size_v<decltype(Volat::kFields)>);
    std::vector<unsigned char> row(Volat::kRowSize);
    std::vector<void*> addresses(count);
    // The size goes in by pointer, so it is set to the buffer's length before the call.
    size = row.size();
    ZvDBRecord* record = nullptr;
    // The call fills addresses with pointers into row. The buffer belongs to the vector, so they
    // can still be compared after the record and the table are freed.
    ASSERT_EQ(ZvRecordCreateInMemoryEx(&record, table, addresses.data(), &size, row.data()), 0u);
    ZvRecordFree(record);
    ZvSchemeFreeTableScheme(table);
    std::vector<uint32_t> offsets;
    // The fold pushes the offsets in kFields order, so entry i matches addresses[i] only while
    // kFields lists the fields in the scheme's order.
    std::apply([&](const auto&... field) { (offsets.push_back(field.offset), ...); },
               Volat::kFields);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(addresses[i]) - row.data(), offsets[i]) << i;
}

// What a record listener was told.
struct Told {
    // Records are copied by value, so a test can still check a row after the stream has replaced
    // or dropped its entry.
    std::vector<VolatRecord> records;
    void OnRecord(const ext::ref_ptr<VolatRecord>& r) { records.push_back(*r); }
};

class VolatStreamTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_stream->Create();
        ASSERT_EQ(m_stream->GetState(), Stream::kCreated);
        m_stream->AddRecordListener(&m_told, &Told::OnRecord);
    }
    void TearDown() override {
        // m_told is declared after m_stream and so destroyed before it; removing the listener here
        // keeps the stream from holding a pointer to a dead object.
        m_stream->RemoveRecordListener(&m_told);
        ExtTest::TearDown();
    }
    // One row of volat to the stream.
    void Row(int64_t id, int64_t revision, int64_t action, int32_t isin_id, double volat = 0) {
        // Action 0 files the row under its isin_id; a nonzero action makes it a deletion. The
        // session and both theoretical prices are the same in every row, so tests tell rows apart
        // by id, revision, isin_id and volat.
        exttest::RowMaker<Volat> row(CreateVolatilityScheme);
        row.Repl(id, revision, action)
            .Set(Volat::isin_id, isin_id)
            .Set(Volat::sess_id, 7101)
            .Set(Volat::volat_, volat)
            .Set(Volat::theor_price, 1500.25)
            .Set(Volat::theor_price_limit, 1700.5);
        m_stream->OnData(row.Record(), 0);
    }
    // isin_id to replID of the map's entries.
    std::vector<std::pair<int32_t, int64_t>> Map() {
        // The lock covers the whole walk over the live map; callers compare the returned copy
        // without it.
        ext::scoped_lock lock(m_stream->GetLock());
        std::vector<std::pair<int32_t, int64_t>> out;
        for (const auto& [isin_id, record] : m_stream->GetVolatMap())
            out.emplace_back(isin_id, record->replID);
        return out;
    }
    using Entries = std::vector<std::pair<int32_t, int64_t>>;

    const ext::ref_ptr<CZvVolatDataStream> m_stream{new CZvVolatDataStream(nullptr)};
    Told m_told;
};

TEST_F(VolatStreamTest, KeepsTheLastRowOfEachOption) {
    Row(1, 1, 0, 500, 0.25);
    Row(2, 2, 0, 600, 0.3);
    Row(3, 3, 0, 500, 0.35);  // the same option again
    // The map is keyed by isin_id, so replID 3 takes the place of replID 1 under 500, leaving two
    // entries from three rows.
    EXPECT_EQ(Map(), (Entries{{500, 3}, {600, 2}}));
    const ext::ref_ptr<VolatRecord> r = m_stream->GetVolat(500);
    EXPECT_EQ(r->replRev, 3);
    EXPECT_EQ(r->sess_id, 7101);
    EXPECT_DOUBLE_EQ(r->volat, 0.35);
    EXPECT_DOUBLE_EQ(r->theor_price, 1500.25);
    EXPECT_DOUBLE_EQ(r->theor_price_limit, 1700.5);
    // An option with no entry gives a zeroed record rather than null, so the result can be read
    // without a check.
    const ext::ref_ptr<VolatRecord> none = m_stream->GetVolat(999);
    EXPECT_EQ(none->isin_id, 0);
    EXPECT_EQ(none->volat, 0);
    // The listener hears of replaced rows too: three calls for two entries.
    ASSERT_EQ(m_told.records.size(), 3u);
    EXPECT_EQ(m_told.records[2].replID, 3);
    // The next revision is the highest one received plus one, here 3 + 1.
    EXPECT_EQ(m_stream->GetNextRevisions(), std::vector<int64_t>{4});
}

TEST_F(VolatStreamTest, DeletionsRemoveTheEntryOfTheirReplIdAndAreAlwaysTold) {
    Row(1, 1, 0, 500);
    Row(2, 2, 0, 600);
    const ext::ref_ptr<VolatRecord> kept = m_stream->GetVolat(600);
    // No entry has replID 77, so the map stays as it was, yet the listener is still told, as its
    // third record.
    Row(77, 3, 1, 0);  // unknown
    EXPECT_EQ(Map(), (Entries{{500, 1}, {600, 2}}));
    Row(2, 4, 1, 600);
    EXPECT_EQ(Map(), (Entries{{500, 1}}));
    EXPECT_EQ(kept->isin_id, 600) << "a reader keeps a removed record";
    // A replID replaced in its option no longer deletes it.
    Row(5, 5, 0, 700);
    // Entry 700 now belongs to replID 6, so the deletion of replID 5 finds nothing to remove even
    // though it names the same isin_id.
    Row(6, 6, 0, 700);
    Row(5, 7, 1, 700);
    EXPECT_EQ(Map(), (Entries{{500, 1}, {700, 6}}));
    // Four filed rows and three deletions make seven calls, whether or not a deletion removed
    // anything.
    ASSERT_EQ(m_told.records.size(), 7u);
    EXPECT_EQ(m_told.records[2].replID, 77);
    EXPECT_NE(m_told.records[2].replAct, 0);
}

TEST_F(VolatStreamTest, OldRevisionIsFiledLoggedAndKeepsTheNextRevision) {
    Row(1, 10, 0, 500);
    Row(2, 5, 0, 600);
    EXPECT_EQ(Map(), (Entries{{500, 1}, {600, 2}}));
    EXPECT_EQ(CountOf(Log(), "Recieved record with old revision : '5'"), 1);
    // Revision 5 arriving after 10 is filed but does not move the position back: it stays at 10 +
    // 1, not 5 + 1.
    EXPECT_EQ(m_stream->GetNextRevisions(), std::vector<int64_t>{11});
    EXPECT_EQ(m_told.records.size(), 2u);
}

TEST_F(VolatStreamTest, ClearDeletedAndLifeNumber) {
    Row(1, 1, 0, 500);
    Row(2, 2, 0, 600);
    Row(3, 3, 0, 700);
    // Entries with a revision below 2 go and the one at exactly 2 stays, so only option 500 is
    // dropped.
    m_stream->ClearDeleted(0, 2);
    EXPECT_EQ(Map(), (Entries{{600, 2}, {700, 3}}));
    Row(1, 4, 1, 500);  // its entry went with the clear
    EXPECT_EQ(Map(), (Entries{{600, 2}, {700, 3}}));
    // A new life number empties the map whatever the entries' revisions.
    m_stream->LifeNumChanged(9);
    EXPECT_EQ(Map(), Entries{});
}

TEST_F(VolatStreamTest, ARemovedStreamTellsNoOneAndABadRowFilesNothing) {
    exttest::RowMaker<Volat> good(CreateVolatilityScheme);
    good.Repl(1, 1).Set(Volat::isin_id, 500);
    exttest::FailingRow bad(good.Record(), false, true);
    // Enters through the static callback, with the stream passed as a raw pointer, where Row calls
    // OnData directly. A failed copy has to stop the row before both the map and the listener.
    Stream::DataStreamCallback(&bad, 0, nullptr, m_stream.get(), 0);
    EXPECT_EQ(CountOf(Log(), "Couldn't copy record;"), 1);
    EXPECT_EQ(Map(), Entries{});
    EXPECT_TRUE(m_told.records.empty());

    // The test has not removed its listener, so the silence that follows comes from the close
    // request; the row itself is still filed.
    m_stream->RequestClose();
    Row(2, 2, 0, 600);
    EXPECT_EQ(Map(), (Entries{{600, 2}}));
    EXPECT_TRUE(m_told.records.empty());
}

TEST(OptionsPriceText, RoundToDecimalsHeldToTen) {
    // The lines field is how many log lines a case adds. A roundto of 40 is held to 10 and -3 to
    // 0, so 2.25 prints as "2", each with one line; 10 itself is in range and logs nothing.
    const struct {
        double price;
        int32_t roundto;
        const char* text;
        int lines;
    } cases[] = {
        {1234.567, 2, "1234.57", 0},  {7, 0, "7", 0},     {1.5, 10, "1.5000000000", 0},
        {1.5, 40, "1.5000000000", 1}, {2.25, -3, "2", 1},
    };
    zvtest::CaptureLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roundto);
        FutSessContentsRecord record(nullptr);
        record.roundto = c.roundto;
        // The captured log grows across the cases, so each one is judged by the difference from
        // the count taken before its call.
        const int before = CountOf(zvtest::PeekCapturedLog(), "FormatPrice: roundto");
        EXPECT_EQ(vireza::FormatPrice(record, c.price), c.text);
        EXPECT_EQ(CountOf(zvtest::PeekCapturedLog(), "FormatPrice: roundto"), before + c.lines);
    }
    zvtest::GetCapturedLog();
}

}  // namespace
