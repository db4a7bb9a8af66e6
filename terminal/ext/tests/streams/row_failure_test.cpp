// Rows that fail on their way through the handlers, handed to the streams'
// callback as the replication client hands rows: a row that cannot tell its
// field count is refused by every kind; a row that cannot be copied is
// dropped by the record streams and refused by the traded-contracts
// stream; a date out of range refuses a traded contract. Each is logged,
// files nothing, frees what it took and leaves the stream's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "ext/schemes.h"
#include "ext/stream_locker.h"
#include "ext/streams/common_streams.h"
#include "ext/streams/trade_streams.h"
#include "testing/failing_row.h"
#include "testing/handler_fixture.h"
#include "testing/row_maker.h"

namespace exttest {
namespace {

namespace schemes = ext::schemes;

class RowFailureTest : public HandlerTest {
  protected:
    // Streams made by one pass (their schemes exist), not opened.
    template <class... S>
    void Made(const ext::ref_ptr<S>&... streams) {
        (m_conn->AddDataStream(streams), ...);
        Pass();
        ([&] { EXPECT_EQ(streams->GetState(), Stream::kCreated); }(), ...);
    }
    static void Deliver(Stream* s, ZvDBRecord* row) {
        Stream::DataStreamCallback(row, 0, nullptr, s, 0);
    }
    // Another thread can take the stream's lock.
    template <class S>
    static bool LockIsFree(const ext::ref_ptr<S>& s) {
        auto reader = std::async(std::launch::async, [&] { ext::CZvDSLockReader<S> r(s); });
        return reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    // How often the log holds each line since `from`.
    static int Lines(const std::string& text, size_t from) {
        return CountOf(Log().substr(from), text);
    }
};

TEST_F(RowFailureTest, RecordStreamsRefuseOrDropRowsTheyCannotRead) {
    const ext::ref_ptr<CZvDealFromScratchDataStream> deals(  // one table
        new CZvDealFromScratchDataStream(m_conn.get()));
    const ext::ref_ptr<CZvPosDataStream> positions(new CZvPosDataStream(m_conn.get()));  // by index
    Made(deals, positions);
    RowCollector<schemes::deals::deal> deal_rows;
    RowCollector<schemes::pos::position> position_rows;
    deals->AddRecordListener(&deal_rows, &decltype(deal_rows)::OnRow);
    positions->AddRecordListener(&position_rows, &decltype(position_rows)::OnRow);
    RowMaker<schemes::deals::deal> deal(CreateDealsScheme);
    deal.Repl(1, 10);
    RowMaker<schemes::pos::position> position(CreatePosScheme);
    position.Repl(1, 10);

    struct Case {
        bool count_fails, fields_fail;
        const char* line;
        bool refused;  // thrown and logged as a dropped row
    } cases[] = {
        {true, false, "Couldn't get fields count;", true},
        {false, true, "Couldn't copy record;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t from = Log().size();
        FailingRow bad_deal(deal.Record(), c.count_fails, c.fields_fail);
        FailingRow bad_position(position.Record(), c.count_fails, c.fields_fail);
        Deliver(deals.get(), &bad_deal);
        Deliver(positions.get(), &bad_position);
        EXPECT_EQ(Lines(c.line, from), 2);
        EXPECT_EQ(Lines("exception : COMMON:INTERNAL_ERROR", from), c.refused ? 2 : 0);
        EXPECT_EQ(deals->GetNextRevisions()[0], 0);
        EXPECT_EQ(positions->GetNextRevisions()[0], 0);
        EXPECT_TRUE(LockIsFree(deals));
        EXPECT_TRUE(LockIsFree(positions));
    }
    EXPECT_EQ(deal_rows.Count(), 0u);
    EXPECT_EQ(position_rows.Count(), 0u);

    // The same rows, readable, pass.
    Deliver(deals.get(), deal.Record());
    Deliver(positions.get(), position.Record());
    EXPECT_EQ(deal_rows.Count(), 1u);
    EXPECT_EQ(position_rows.Count(), 1u);
    EXPECT_EQ(deals->GetNextRevisions()[0], 11);
    EXPECT_EQ(positions->GetNextRevisions()[0], 11);
    deals->RemoveAllListeners(&deal_rows);
    positions->RemoveAllListeners(&position_rows);
}

TEST_F(RowFailureTest, TheTradedContractsStreamRefusesRowsItCannotReadOrConvert) {
    using Common = schemes::fut_common::common;
    const ext::ref_ptr<CZvFutCommonDataStream> s(new CZvFutCommonDataStream(m_conn.get()));
    Made(s);
    RowMaker<Common> row(CreateFutCommonScheme);
    row.Repl(1, 10)
        .Set(Common::isin_id, 5)
        .Set(Common::mod_time, ZvTIME{2013, 6, 21, 10, 0, 0, 0, 0});

    const struct {
        bool count_fails, fields_fail;
        const char* line;
    } cases[] = {
        {true, false, "Couldn't get fields count;"},
        {false, true, "Couldn't copy record;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t from = Log().size();
        FailingRow bad(row.Record(), c.count_fails, c.fields_fail);
        Deliver(s.get(), &bad);
        EXPECT_EQ(Lines(c.line, from), 1);
        EXPECT_EQ(Lines("exception : COMMON:INTERNAL_ERROR", from), 1);
        EXPECT_TRUE(LockIsFree(s));
    }
    // A date out of range refuses the row before anything is filed; its
    // revision was taken.
    const size_t from = Log().size();
    row.Set(Common::mod_time, ZvTIME{2013, 13, 21, 10, 0, 0, 0, 0});
    Deliver(s.get(), row.Record());
    EXPECT_EQ(
        Lines("Record of table 0 dropped; datastream VALMO_FUTCOMMON_REPL; exception : ", from), 1);
    EXPECT_TRUE(LockIsFree(s));
    {
        ext::CZvDSLockReader<CZvFutCommonDataStream> reader(s);
        EXPECT_TRUE(reader->GetRecords().empty());
        EXPECT_TRUE(reader->GetIdMap().empty());
    }
    row.Set(Common::mod_time, ZvTIME{2013, 12, 21, 10, 0, 0, 0, 0}).Repl(1, 11);
    Deliver(s.get(), row.Record());
    ext::CZvDSLockReader<CZvFutCommonDataStream> reader(s);
    ASSERT_EQ(reader->GetRecords().size(), 1u);
    EXPECT_EQ(reader->GetIdMap().at(5)->replRev, 11);
}

}  // namespace
}  // namespace exttest
