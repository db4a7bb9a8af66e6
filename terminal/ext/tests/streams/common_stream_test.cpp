// The traded-contracts stream on a real connection to the replication
// server: through 10,000 random inserts, updates and deletions its records
// and its id map are those of a model of its rules; a clear-deleted keeps
// the records of the revision and later; a life-number change empties both
// containers before the listeners hear of it; a row of an old revision is
// filed all the same.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ext/stream_locker.h"
#include "ext/streams/common_streams.h"
#include "testing/handler_fixture.h"
#include "zvtest/deadline.h"

namespace exttest {
namespace {

constexpr char kCommon[] = "VALMO_FUTCOMMON_REPL";
// The same tables under another life number, with fewer rows.
constexpr char kOtherLife[] = "VALMO_FUTCOMMON_LIFE";
constexpr uint32_t kOtherLifeRows = 3;

using Common = CZvFutCommonDataStream;

// What the stream's containers hold: the records (replID, isin_id,
// replRev) in list order, and the id map (isin_id, replID, replRev).
struct Contents {
    std::vector<std::tuple<int64_t, int32_t, int64_t>> records;
    std::vector<std::tuple<int32_t, int64_t, int64_t>> ids;
    bool operator==(const Contents&) const = default;
};

Contents Read(const ext::ref_ptr<Common>& s) {
    ext::CZvDSLockReader<Common> reader(s);
    Contents c;
    for (const auto& r : reader->GetRecords())
        c.records.emplace_back(r->replID, r->isin_id, r->replRev);
    for (const auto& [isin, r] : reader->GetIdMap()) {
        EXPECT_EQ(isin, r->isin_id);
        c.ids.emplace_back(isin, r->replID, r->replRev);
    }
    return c;
}

void PrintTo(const Contents& c, std::ostream* out) {
    *out << c.records.size() << " records, " << c.ids.size() << " ids";
}

// The stream's rules, on the rows the server sends.
class Model {
  public:
    void Row(int64_t id, int64_t revision, bool deleted, int32_t isin) {
        if (deleted) {
            m_records.erase(id);
            for (auto it = m_ids.begin(); it != m_ids.end(); ++it) {
                if (it->second.first == id) {
                    m_ids.erase(it);
                    break;
                }
            }
            return;
        }
        m_records[id] = {isin, revision};
        m_ids[isin] = {id, revision};
    }
    void ClearDeleted(int64_t revision) {
        std::erase_if(m_records, [&](const auto& e) { return e.second.second < revision; });
        std::erase_if(m_ids, [&](const auto& e) { return e.second.second < revision; });
    }
    Contents Expected() const {
        Contents c;
        for (const auto& [id, r] : m_records) c.records.emplace_back(id, r.first, r.second);
        for (const auto& [isin, r] : m_ids) c.ids.emplace_back(isin, r.first, r.second);
        return c;
    }

  private:
    std::map<int64_t, std::pair<int32_t, int64_t>> m_records;  // id: isin, revision
    std::map<int32_t, std::pair<int64_t, int64_t>> m_ids;      // isin: id, revision
};

class CommonStreamTest : public HandlerTest {
  protected:
    void AddServerStreams() override {
        HandlerTest::AddServerStreams();
        AddServerStream(kOtherLife, kCommon, kServerLifeNum + 1, kOtherLifeRows);
    }

    ext::ref_ptr<Common> Open() {
        ext::ref_ptr<Common> s(new Common(m_conn.get()));
        m_conn->AddDataStream(s);
        OpenOnline(s);
        EXPECT_TRUE(WaitCaughtUp(s.get(), kCommon, "common"));
        return s;
    }
    const zvexch::ReplTable& Table() { return ServerTable(kCommon, "common"); }
    int32_t IsinOf(const zvexch::ReplRow& r) {
        int32_t isin = 0;
        std::memcpy(&isin, r.image.data() + IsinOffset(), sizeof isin);
        return isin;
    }
    uint32_t IsinOffset() {
        for (size_t f = 0; f < Table().Fields().size(); ++f)
            if (Table().FieldName(f) == "isin_id") return Table().Fields()[f].offset;
        ADD_FAILURE() << "no isin_id";
        return 0;
    }
};

TEST_F(CommonStreamTest, KeepsTheRecordsOfItsRulesThroughRandomChanges) {
    const auto s = Open();
    Model model;
    for (const zvexch::ReplRow* r : Table().From(0))
        model.Row(r->id, r->revision, false, IsinOf(*r));
    ASSERT_EQ(Read(s), model.Expected());

    std::mt19937 random(77);
    std::map<int64_t, bool> live;
    for (int64_t id = 1; id <= kSeededRows; ++id) live[id] = true;
    for (int batch = 0; batch < 100; ++batch) {
        std::vector<zvexch::RowChange> changes;
        std::vector<std::pair<int64_t, int32_t>> made;  // id and isin (0: deleted)
        for (int i = 0; i < 100; ++i) {
            const int64_t id = 1 + random() % 300;
            if (live[id] && random() % 10 < 3) {
                changes.push_back(Remove(0, id));
                live[id] = false;
                made.emplace_back(id, 0);
            } else {
                // Few instruments for many rows: ids share and change them.
                const auto isin = static_cast<int32_t>(1 + random() % 200);
                changes.push_back(
                    Upsert(0, id, Image(Table(), id, batch * 100 + i, {{"isin_id", isin}})));
                live[id] = true;
                made.emplace_back(id, isin);
            }
        }
        const int64_t head = Table().Head();
        ASSERT_TRUE(m_server->Apply(kCommon, changes));
        // One revision a change, in order.
        for (size_t i = 0; i < made.size(); ++i)
            model.Row(made[i].first, head + 1 + static_cast<int64_t>(i), made[i].second == 0,
                      made[i].second);
        if (batch % 25 == 24) {
            ASSERT_TRUE(WaitCaughtUp(s.get(), kCommon, "common"));
            ASSERT_EQ(Read(s), model.Expected()) << "after batch " << batch;
        }
    }
    const Contents before = Read(s);
    EXPECT_GT(before.records.size(), 100u);
    EXPECT_LT(before.ids.size(), before.records.size());  // stale and shared instruments

    // A clear-deleted keeps what is of its revision or later.
    const int64_t revision = Table().Head() - 150;
    ASSERT_TRUE(m_server->Command("cleardeleted 0 " + std::to_string(revision)));
    ASSERT_TRUE(WaitLog("ClearDeleted in table 0 and revision " + std::to_string(revision)));
    Settle(s.get());
    model.ClearDeleted(revision);
    const Contents after = Read(s);
    EXPECT_EQ(after, model.Expected());
    EXPECT_LT(after.records.size(), before.records.size());
    EXPECT_FALSE(after.records.empty());
}

// The containers are empty when the listeners hear of a new life number;
// records a window holds stay; the rows of the new life fill them again.
TEST_F(CommonStreamTest, ALifeNumberChangeEmptiesTheContainers) {
    const auto s = Open();
    struct Listener {
        void OnLifeNum(uint32_t life) {
            ext::CZvDSLockReader<Common> reader(stream);  // on the stream's thread: re-entered
            seen.push_back({life, reader->GetRecords().size(), reader->GetIdMap().size()});
        }
        ext::ref_ptr<Common> stream;
        std::vector<std::tuple<uint32_t, size_t, size_t>> seen;
    } listener{s, {}};
    s->AddLifeNumListener(&listener, &Listener::OnLifeNum);
    ext::ref_ptr<CommonRecord> held;
    {
        ext::CZvDSLockReader<Common> reader(s);
        ASSERT_EQ(reader->GetRecords().size(), kSeededRows);
        held = reader->GetRecords().front();
    }
    ASSERT_TRUE(m_server->Command(std::string("close A00F ") + kOtherLife));
    ASSERT_TRUE(WaitNotification("CLOSED_BY_SERVER", s.get(), 0));
    ASSERT_TRUE(WaitReplClosed(s.get()));
    Pass();
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), 1));
    {
        ext::CZvDSLockReader<Common> reader(s);
        EXPECT_EQ(listener.seen,
                  (std::vector<std::tuple<uint32_t, size_t, size_t>>{{kServerLifeNum + 1, 0, 0}}));
        EXPECT_EQ(reader->GetRecords().size(), kOtherLifeRows);
    }
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held->replID, 1);
    s->RemoveLifeNumListener(&listener);
    listener.stream.reset();
}

// A row whose revision is below the next one is logged, and filed all the
// same.
TEST_F(CommonStreamTest, ARowOfAnOldRevisionIsFiled) {
    class Raising : public Common {
      public:
        using Common::Common;
        void Raise(int64_t to) {
            ext::scoped_lock lock(GetLock());
            m_next_revisions[0] = to;
        }
    };
    ext::ref_ptr<Raising> s(new Raising(m_conn.get()));
    m_conn->AddDataStream(s);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(WaitCaughtUp(s.get(), kCommon, "common"));
    const int64_t raised = Table().Head() + 50;
    s->Raise(raised);
    ASSERT_TRUE(m_server->Apply(kCommon, {Upsert(0, 40, Image(Table(), 40, 0, {{"isin_id", 4}}))}));
    ASSERT_TRUE(
        WaitLog("Recieved record with old revision : '" + std::to_string(Table().Head()) + "'"));
    Settle(s.get());
    ext::CZvDSLockReader<Common> reader(s);
    ASSERT_EQ(reader->GetIdMap().count(4), 1u);
    EXPECT_EQ(reader->GetIdMap().at(4)->replID, 40);
    EXPECT_EQ(reader->GetRecords().back()->replID, 40);
    EXPECT_EQ(reader->GetNextRevisions()[0], raised);
}

// GetCommon answers the id map's record of an instrument, and for one
// without market data the stream's empty record (isin_id 0).
TEST_F(CommonStreamTest, GetCommonFindsTheRecordOrTheEmptyOne) {
    ext::ref_ptr<Common> s(new Common(m_conn.get()));
    m_conn->AddDataStream(s);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(WaitCaughtUp(s.get(), kCommon, "common"));
    ASSERT_TRUE(m_server->Apply(kCommon, {Upsert(0, 41, Image(Table(), 41, 0, {{"isin_id", 7}}))}));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return s->GetCommon(7)->isin_id == 7; }));
    const ext::ref_ptr<CommonRecord> found = s->GetCommon(7);
    {
        ext::CZvDSLockReader<Common> reader(s);
        ASSERT_EQ(reader->GetIdMap().count(7), 1u);
        EXPECT_EQ(found.get(), reader->GetIdMap().at(7).get());
    }
    EXPECT_EQ(found->isin_id, 7);
    const ext::ref_ptr<CommonRecord> none = s->GetCommon(987654);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->isin_id, 0);
    EXPECT_EQ(none.get(), s->GetCommon(-1).get());
}

}  // namespace
}  // namespace exttest
