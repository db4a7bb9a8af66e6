// The market-maker stream handed rows made by the record library, without a
// connection: the display orders and the sorted insert of the futures,
// options and rules vectors (over a fake instruments store), rows older
// than the table's revision, clear-deleted and life-number changes, and the
// record listeners.
#include "base/marketmaker/mm_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ext/schemes/mm.h"
#include "ext/stream_locker.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"

namespace mmtest {
namespace {

namespace t = ext::schemes::mm;
using exttest::RowMaker;

// Instruments by id: a contract code and an expiry, for options also the
// kind and the strike.
class FakeInstruments : public mm::IInstruments {
  public:
    // The map is keyed by id, so registering an id again replaces its contract. The tests register
    // instruments before they send rows, because the place of a row depends on what is found here.
    void Future(int32_t id, const std::string& code, int64_t d_exp) {
        ext::ref_ptr<FutSessContentsRecord> r(new FutSessContentsRecord(nullptr));
        r->isin_id = id;
        r->code_vcb = code;
        r->d_exp = d_exp;
        m_futures[id] = r;
    }
    void Option(int32_t id, const std::string& code, int64_t d_exec_end, int8_t put,
                double strike) {
        ext::ref_ptr<OptSessContentsRecord> r(new OptSessContentsRecord(nullptr));
        r->isin_id = id;
        r->code_vcb = code;
        r->d_exec_end = d_exec_end;
        r->put = put;
        r->strike = strike;
        m_options[id] = r;
    }
    ext::ref_ptr<FutSessContentsRecord> FutInstrument(int32_t id) override {
        const auto f = m_futures.find(id);
        // An unknown id yields a blank record instead of a null reference, so the caller can read
        // code and expiry without a check. The blank record is made anew on every miss and is not
        // stored.
        return f != m_futures.end() ? f->second
                                    : ext::ref_ptr<FutSessContentsRecord>(
                                          new FutSessContentsRecord(nullptr));
    }
    ext::ref_ptr<OptSessContentsRecord> OptSeries(int32_t id) override {
        const auto f = m_options.find(id);
        return f != m_options.end() ? f->second
                                    : ext::ref_ptr<OptSessContentsRecord>(
                                          new OptSessContentsRecord(nullptr));
    }

  private:
    std::map<int32_t, ext::ref_ptr<FutSessContentsRecord>> m_futures;
    std::map<int32_t, ext::ref_ptr<OptSessContentsRecord>> m_options;
};

// Files the futures and options rows as the document does.
class Filer {
  public:
    // The stream is held by a plain pointer, so the filer must go before the stream does. The
    // three listeners are registered under `this`, the same pointer by which TearDown removes
    // them.
    explicit Filer(const ext::ref_ptr<CZvMMDataStream>& stream) : m_stream(stream.get()) {
        stream->AddFutRecordListener(this, &Filer::OnFut);
        stream->AddOptRecordListener(this, &Filer::OnOpt);
        stream->AddRuleRecordListener(this, &Filer::OnRule);
    }
    // Filing is the listener's part: the futures and options handlers hand the record back to the
    // stream, which puts it into its sorted vector.
    void OnFut(mm::fut_ref r) { m_stream->InsertFutRecord(r); }
    void OnOpt(mm::opt_ref r) { m_stream->InsertOptRecord(r); }
    // Rules are not handed back, yet RuleRecords holds them, so the stream files those itself. The
    // count takes in deletions as well.
    void OnRule(mm::rule_ref) { ++rules; }
    int rules = 0;

  private:
    CZvMMDataStream* m_stream;
};

// An act of 0 stands for a live row and 1 for a deletion. Rows of one table need rising revisions
// across all ids, since a lower one is dropped as old.
struct Row {
    int64_t id, rev, act;
    std::string client;
    int32_t isin;
};

class MMStreamTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        // The stream keeps a pointer to the fixture's instruments, which outlive it: they are a
        // member, and TearDown lets the stream go first.
        m_stream = ext::ref_ptr<CZvMMDataStream>(new CZvMMDataStream(nullptr, &m_instruments));
        m_stream->Create();
        ASSERT_EQ(m_stream->GetState(), ext::CZvDataStreamBase::kCreated);
        m_filer = std::make_unique<Filer>(m_stream);
    }
    void TearDown() override {
        // The listeners point into the filer, so they are taken off before it is destroyed;
        // otherwise the stream would be left with calls into freed memory.
        m_stream->RemoveAllListeners(m_filer.get());
        m_filer.reset();
        m_stream.reset();
        ExtTest::TearDown();
    }
    void Fut(const Row& r, double spread = 1) {
        RowMaker<t::fut_MM_info> row(CreateMMScheme);
        row.Repl(r.id, r.rev, r.act)
            .Set(t::fut_MM_info::client_code, r.client)
            .Set(t::fut_MM_info::isin_id, r.isin)
            .Set(t::fut_MM_info::spread, spread);
        // The row is given to the stream on the calling thread, and the tests read the vectors
        // straight afterwards without waiting.
        m_stream->OnData(row.Record(), t::fut_MM_info::kIndex);
    }
    void Opt(const Row& r) {
        RowMaker<t::opt_MM_info> row(CreateMMScheme);
        row.Repl(r.id, r.rev, r.act)
            .Set(t::opt_MM_info::client_code, r.client)
            .Set(t::opt_MM_info::isin_id, r.isin);
        m_stream->OnData(row.Record(), t::opt_MM_info::kIndex);
    }
    void Rule(int64_t id, int64_t rev, int64_t act = 0) {
        RowMaker<t::cs_mm_rule> row(CreateMMScheme);
        row.Repl(id, rev, act).Set(t::cs_mm_rule::client_code, "MM1");
        m_stream->OnData(row.Record(), t::cs_mm_rule::kIndex);
    }
    template <class List>
    static std::vector<int64_t> IdsOf(const List& list) {
        std::vector<int64_t> ids;
        for (const auto& r : list) ids.push_back(r->replID);
        return ids;
    }
    std::vector<int64_t> FutIds() {
        // The reader keeps the stream locked until the function returns. The ids are copied out,
        // so the caller's comparison runs without the lock.
        ext::CZvDSLockReader<CZvMMDataStream> reader(m_stream);
        return IdsOf(reader->FutRecords());
    }
    std::vector<int64_t> OptIds() {
        ext::CZvDSLockReader<CZvMMDataStream> reader(m_stream);
        return IdsOf(reader->OptRecords());
    }
    std::vector<int64_t> RuleIds() {
        ext::CZvDSLockReader<CZvMMDataStream> reader(m_stream);
        return IdsOf(reader->RuleRecords());
    }

    FakeInstruments m_instruments;
    ext::ref_ptr<CZvMMDataStream> m_stream;
    std::unique_ptr<Filer> m_filer;
};

using Ids = std::vector<int64_t>;

// The order is settled by client code, then contract code, then expiry, then replID, each deciding
// only when those before it are equal. Row 8 (MM2, BR, 300) stands before row 5 (MM2, SI, 200)
// despite its later expiry, because the contract code is compared first.
TEST_F(MMStreamTest, FuturesStandByClientContractExpiryThenReplId) {
    m_instruments.Future(10, "SI", 200);
    m_instruments.Future(11, "SI", 100);  // nearer expiry of the same contract
    m_instruments.Future(12, "BR", 300);
    m_instruments.Future(13, "SI", 200);  // same contract and expiry as 10
    struct Step {
        const char* what;
        Row row;
        Ids expected;
    };
    // Every step builds on the vector left by the one before, so the steps can't be reordered.
    // Revisions rise from 1 to 9 to keep each row from being dropped as old.
    const std::vector<Step> steps = {
        {"first", {5, 1, 0, "MM2", 10}, {5}},
        {"an earlier client", {6, 2, 0, "MM1", 10}, {6, 5}},
        {"byte order: capitals before small letters", {7, 3, 0, "mm0", 12}, {6, 5, 7}},
        {"same client, earlier contract", {8, 4, 0, "MM2", 12}, {6, 8, 5, 7}},
        {"same contract, nearer expiry", {9, 5, 0, "MM2", 11}, {6, 8, 9, 5, 7}},
        {"same contract and expiry: by replID", {4, 6, 0, "MM2", 13}, {6, 8, 9, 4, 5, 7}},
        {"a deleted row nobody holds", {99, 7, 1, "MM2", 10}, {6, 8, 9, 4, 5, 7}},
        {"a deleted row held", {9, 8, 1, "MM2", 11}, {6, 8, 4, 5, 7}},
        {"at the end", {1, 9, 0, "zz", 10}, {6, 8, 4, 5, 7, 1}},
    };
    for (const Step& s : steps) {
        Fut(s.row);
        EXPECT_EQ(FutIds(), s.expected) << s.what;
    }
}

TEST_F(MMStreamTest, AnUpdateKeepingItsKeysReplacesTheRecordInPlace) {
    m_instruments.Future(10, "SI", 100);
    Fut({1, 1, 0, "MM1", 10}, 1);
    Fut({2, 2, 0, "MM1", 10}, 2);
    Fut({3, 3, 0, "MM1", 10}, 3);
    // Only the spread and the revision change, so the sort keys still match and record 2 must stay
    // between 1 and 3. A second copy beside the old one would show up as a fourth id.
    Fut({2, 4, 0, "MM1", 10}, 7.5);
    ext::CZvDSLockReader<CZvMMDataStream> reader(m_stream);
    const auto& records = reader->FutRecords();
    ASSERT_EQ(IdsOf(records), (Ids{1, 2, 3}));
    EXPECT_EQ(records[1]->replRev, 4);
    EXPECT_DOUBLE_EQ(records[1]->spread, 7.5);
}

// After the contract code and the end of exercise come the kind and the strike. Row 5 leads by
// contract BR, row 4 by its earlier end of 50; the calls follow with strikes 40 and 60, and the
// put comes last although its strike of 50 lies between them.
TEST_F(MMStreamTest, OptionsStandCallsBeforePutsThenByStrikeWithANaNNeverLess) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_instruments.Option(20, "SI", 100, 1, 50);   // put
    m_instruments.Option(21, "SI", 100, 0, 60);   // call
    m_instruments.Option(22, "SI", 100, 0, 40);   // call, lower strike
    m_instruments.Option(23, "SI", 100, 0, nan);  // call without a strike
    m_instruments.Option(24, "SI", 50, 1, 10);    // earlier exercise end
    m_instruments.Option(25, "BR", 900, 1, 10);   // earlier contract
    Opt({1, 1, 0, "MM1", 20});
    Opt({2, 2, 0, "MM1", 21});
    Opt({3, 3, 0, "MM1", 22});
    Opt({4, 4, 0, "MM1", 24});
    Opt({5, 5, 0, "MM1", 25});
    EXPECT_EQ(OptIds(), (Ids{5, 4, 3, 2, 1}));
    // A NaN strike is not less than any strike, nor is any strike less than
    // it: replID decides among the calls; the put stays after every call.
    Opt({6, 6, 0, "MM1", 23});
    EXPECT_EQ(OptIds(), (Ids{5, 4, 3, 2, 6, 1}));
    // A NaN is not equal even to itself, so a search that needed equal strikes would miss this
    // record. The deletion has to find it all the same.
    Opt({6, 7, 1, "MM1", 23});
    EXPECT_EQ(OptIds(), (Ids{5, 4, 3, 2, 1}));
}

TEST_F(MMStreamTest, ARowBelowTheTablesRevisionIsDroppedWithALine) {
    m_instruments.Future(10, "SI", 100);
    // This row brings the table's revision to 5, which makes the two rows of revision 4 below
    // stale.
    Fut({1, 5, 0, "MM1", 10}, 3);
    Fut({1, 4, 0, "MM1", 10}, 9);  // stale: never replaces the newer record
    Fut({2, 4, 1, "MM1", 10});     // a stale deletion removes nothing either
    {
        // The inner block ends the reader's lock before the log is read.
        ext::CZvDSLockReader<CZvMMDataStream> reader(m_stream);
        ASSERT_EQ(reader->FutRecords().size(), 1u);
        EXPECT_EQ(reader->FutRecords()[0]->replRev, 5);
        EXPECT_DOUBLE_EQ(reader->FutRecords()[0]->spread, 3);
    }
    EXPECT_NE(Log().find("Recieved record with old revision"), std::string::npos);
}

// The client codes run against the ids: id 1 gets MM8 and id 5 gets MM4. Display order is thus the
// reverse of revision order, and dropping old revisions has to remove records from the end of the
// vector, not its front.
TEST_F(MMStreamTest, ClearDeletedKeepsTheOrderOfTheRestAndANewLifeEmptiesAll) {
    m_instruments.Future(10, "SI", 100);
    // Display order 5, 4, 3, 2, 1 (by client code), revisions 5 to 1.
    for (int64_t id = 1; id <= 5; ++id) Fut({id, id, 0, "MM" + std::to_string(9 - id), 10});
    // No option 20 is registered in this test, so a lookup of it gives the blank record. The row
    // is here to show that a new life empties the options too.
    Opt({1, 1, 0, "MM1", 20});
    Rule(3, 1);
    Rule(1, 2);
    Rule(2, 3);
    // Deleting rule 3 leaves rules 1 and 2, while the listener has been called for all four rows,
    // the deletion included.
    Rule(3, 4, 1);
    EXPECT_EQ(RuleIds(), (Ids{1, 2}));
    EXPECT_EQ(m_filer->rules, 4);
    // Records of revision below 3 go; the rest keep their order.
    m_stream->ClearDeleted(t::fut_MM_info::kIndex, 3);
    EXPECT_EQ(FutIds(), (Ids{5, 4, 3}));
    // An index that is none of the stream's tables is reported in the log and the call returns
    // normally.
    m_stream->ClearDeleted(9, 7);
    EXPECT_NE(Log().find("Recieved unexpected table index : '9'"), std::string::npos);

    m_stream->LifeNumChanged(2);
    EXPECT_TRUE(FutIds().empty());
    EXPECT_TRUE(OptIds().empty());
    EXPECT_TRUE(RuleIds().empty());
}

// Probe a is added before b, so row 1 gives b1 and then a1. With b removed, row 2 gives a2 alone;
// with a removed, row 3 adds nothing.
TEST_F(MMStreamTest, ListenersAreCalledNewestFirstAndRemovedByOwner) {
    struct Probe {
        std::vector<std::string>* seen;
        std::string name;
        void OnFut(mm::fut_ref r) { seen->push_back(name + std::to_string(r->replID)); }
    };
    std::vector<std::string> seen;
    Probe a{&seen, "a"}, b{&seen, "b"};
    m_stream->AddFutRecordListener(&a, &Probe::OnFut);
    m_stream->AddFutRecordListener(&b, &Probe::OnFut);
    Fut({1, 1, 0, "MM1", 10});
    m_stream->RemoveFutRecordListener(&b);
    Fut({2, 2, 0, "MM1", 10});
    // RemoveAllListeners goes by owner, so taking off everything of a leaves the filer's own
    // listeners in place.
    m_stream->RemoveAllListeners(&a);
    Fut({3, 3, 0, "MM1", 10});
    EXPECT_EQ(seen, (std::vector<std::string>{"b1", "a1", "a2"}));
    EXPECT_EQ(FutIds(), (Ids{1, 2, 3}));  // the filer still files
}

}  // namespace
}  // namespace mmtest
