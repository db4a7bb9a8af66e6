// Filters and extra information: compiled filters travel in the set-scheme
// request, the extra information in every open request.
#include <cstring>

#include "row_filter.h"
#include "support/data_fixture.h"

namespace zvrepltest {
namespace {

constexpr const char* kOptTypeZero = "(if(= (field rec opt_type) 0)(set res 1)(set res 0))";

// The filter field as the server received it: per filter its table index
// and byte-code block.
std::vector<std::pair<uint32_t, std::string>> Filters(const std::vector<uint8_t>& bytes) {
    // The field is a run of records without padding: a 4-byte table index, a 4-byte block size,
    // then the block. Blocks of 5 and 3 bytes would take 13 + 11 = 24 bytes.
    std::vector<std::pair<uint32_t, std::string>> out;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t index = 0, size = 0;
        std::memcpy(&index, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        at += 8;
        // The size is compared with what is left and not added to the position, so a huge value
        // cannot wrap round. A block that is cut short ends the walk, and the filters read before
        // it are still returned.
        if (size > bytes.size() - at) break;
        out.emplace_back(index, std::string(bytes.begin() + at, bytes.begin() + at + size));
        at += size;
    }
    return out;
}

class FilterTest : public OpeningTest {
  protected:
    // Gives an empty view when no channel exists yet, because back() on an empty vector is
    // undefined.
    zvexch::ChannelView LastChannel() {
        const auto channels = m_server->Channels();
        return channels.empty() ? zvexch::ChannelView{} : channels.back();
    }
    // The count must match exactly and be at least 1. Closed channels stay in the server's list,
    // so a test that closes and opens again waits for 2. Checking the size first also keeps back()
    // away from an empty list.
    bool SchemeSetOn(size_t channels) {
        return Pump([&] {
            const auto c = m_server->Channels();
            return c.size() == channels && c.back().scheme_set;
        });
    }
};

TEST_F(FilterTest, CompiledFiltersGoWithTheSetSchemeRequest) {
    ZvReplDatastream h = NewStream();
    // Only the index's low 32 bits travel.
    const uint64_t index = (uint64_t{1} << 32) + 1;
    const char* text = kOptTypeZero;
    ASSERT_EQ(ZvReplSetFilter(h, 1, &index, &text), 0u);
    CTestStorage* storage = NewStorage();
    // The 0x100 bit leaves the data request to the caller, so the stream goes no further than the
    // scheme being set.
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    ASSERT_TRUE(SchemeSetOn(1));
    const zvexch::ChannelView c = LastChannel();
    ASSERT_TRUE(c.has_filter);
    const auto filters = Filters(c.filter);
    ASSERT_EQ(filters.size(), 1u);
    // The index given was 4294967297; without its upper half that is 1.
    EXPECT_EQ(filters[0].first, 1u);
    EXPECT_EQ(filters[0].second.compare(0, 3, "!BC"), 0);

    // An empty set sends no filter.
    ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    // The filters outlast the closing of the stream, so they have to be replaced by an empty set
    // before the next open.
    ASSERT_EQ(ZvReplSetFilter(h, 0, nullptr, nullptr), 0u);
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(SchemeSetOn(2));
    EXPECT_TRUE(LastChannel().filter.empty());
}

TEST_F(FilterTest, OneBadTextLeavesNoFilters) {
    ZvReplDatastream h = NewStream();
    const uint64_t indexes[] = {0, 1, 2};
    // The middle text is broken and the ones around it are good, so the test covers both a filter
    // compiled before the error and one that would come after it.
    const char* texts[] = {kOptTypeZero, "(if (= 1", kOptTypeZero};
    const ZvErrCode rc = ZvReplSetFilter(h, 3, indexes, texts);
    EXPECT_TRUE(rc == zverr::VM_SYNTAX_ERROR || rc == zverr::VM_WRONG_LEXEME) << std::hex << rc;
    CTestStorage* storage = NewStorage();
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    ASSERT_TRUE(SchemeSetOn(1));
    // Opening still works after the failed call; the stream just runs without filters.
    EXPECT_FALSE(LastChannel().has_filter);
}

TEST_F(FilterTest, RefusedWhileTheSchemeIsSetKeepsTheOldSet) {
    ZvReplDatastream h = NewStream();
    const uint64_t index = 2;
    const char* text = kOptTypeZero;
    ASSERT_EQ(ZvReplSetFilter(h, 1, &index, &text), 0u);
    // The set-scheme reply never comes: the stream stays in state 20.
    m_server->SetOverride([](ZvMsg* request, CZvMsgPtr* reply) {
        uint32_t type = 0;
        ZvMsgGetType(request, &type);
        // Type 3 is the set-scheme request. Emptying the reply holds back the answer, while other
        // requests are answered as usual.
        if (type == 3) *reply = CZvMsgPtr();
    });
    CTestStorage* storage = NewStorage();
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_SCHEME_SETTING; }));
    const uint64_t other = 0;
    // The new filter is for table 0 and the old one for table 2, so the index that arrives later
    // tells which set survived.
    EXPECT_EQ(ZvReplSetFilter(h, 1, &other, &text), zverr::REPL_WRONG_STATE);
    ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    // The override has to go before the second open, or that one would wait for its scheme reply
    // as well.
    m_server->SetOverride(nullptr);
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(SchemeSetOn(2));
    const auto filters = Filters(LastChannel().filter);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].first, 2u);
}

TEST_F(FilterTest, FiltersSetFromOpenedGoWithTheRequestThatFollows) {
    ZvReplDatastream h = NewStream();
    CTestStorage* storage = NewStorage();
    // Starts with a value that is not success, so a notification that never came cannot pass for a
    // filter that was accepted.
    ZvErrCode set_rc = 99;
    // Installed before the open, since the opened notification arrives while the test is pumping.
    // The index and text live only as long as the callback, so the library cannot lean on them
    // once ZvReplSetFilter has returned.
    storage->on_notify = [&](const Notification& n) {
        if (n.code != ZvREPL_CLIENT_NOTIF_OPENED) return;
        const uint64_t index = 0;
        const char* text = kOptTypeZero;
        set_rc = ZvReplSetFilter(h, 1, &index, &text);
    };
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    EXPECT_EQ(set_rc, 0u);
    ASSERT_TRUE(SchemeSetOn(1));
    EXPECT_EQ(Filters(LastChannel().filter).size(), 1u);
}

TEST_F(FilterTest, ExtraInformationGoesWithEveryOpen) {
    ZvReplDatastream h = NewStream();
    ASSERT_EQ(ZvReplSetExtraInfo(h, "terminal=7"), 0u);
    CTestStorage* storage = NewStorage();
    // The information is set once, before the loop, and has to arrive with both opens. Each round
    // adds one channel, so the round number is also the channel count to wait for.
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage),
                  0u);
        ASSERT_TRUE(SchemeSetOn(round));
        EXPECT_EQ(LastChannel().extra, "terminal=7");
        ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    }
    // The limit is 2048 characters, not counting the terminator.
    EXPECT_EQ(ZvReplSetExtraInfo(h, std::string(2048, 'x').c_str()), 0u);
    EXPECT_EQ(ZvReplSetExtraInfo(h, std::string(2049, 'x').c_str()),
              zverr::COMMON_BUFFER_TOO_LARGE);
}

// Rows through the callback: the server runs the filter, so table 1 brings
// only rows whose opt_type is 0, in the snapshot and online; table 0 all.
TEST_F(DataTest, TheServerSendsOnlyRowsPassingTheFilter) {
    zvexch::StreamData d;
    d.rows = 700;
    m_server->AddStream("OPT", MakeSchemeOf({{"T0", {"v,i4"}}, {"T1", {"opt_type,u1", "v,i4"}}}),
                        -1, d);
    constexpr size_t kOptType = 24;  // after id, revision and deletion mark
    // Takes the expected number from the server's table itself, so it can be asked again after
    // rows were added.
    auto passing = [&] {
        size_t n = 0;
        for (const zvexch::ReplRow* r : m_server->Table("OPT", "T1")->From(0))
            n += r->image[kOptType] == 0;
        return n;
    };
    // Counts one table's rows under the sink's lock and, on the way, checks that each row of table
    // 1 satisfies the filter. Because the waits below call it repeatedly, a wrong row is reported
    // as soon as it is seen.
    auto delivered = [](Sink& sink, uint64_t table) {
        std::lock_guard<std::mutex> g(sink.mutex);
        size_t n = 0;
        for (const Row& r : sink.rows) {
            if (r.table != table) continue;
            EXPECT_TRUE(table != 1 || r.image[kOptType] == 0) << "row " << r.id;
            ++n;
        }
        return n;
    };
    Sink sink;
    ZvReplDatastream h = NewStream();
    sink.stream = h;
    const uint64_t index = 1;
    const char* text = kOptTypeZero;
    // Only table 1 gets a filter, so table 0 shows that the others come through whole, with all
    // 700 rows.
    ASSERT_EQ(ZvReplSetFilter(h, 1, &index, &text), 0u);
    ASSERT_EQ(ZvReplOpenDatastream(h, m_conn, "OPT", 1, Sink::Call, &sink, nullptr, nullptr, 0),
              0u);
    ASSERT_TRUE(Pump([&] { return sink.Has("notif 5 0x0"); }));
    // Without a passing row the comparison below would hold for an empty delivery too.
    ASSERT_GT(passing(), 0u);
    EXPECT_EQ(delivered(sink, 1), passing());
    EXPECT_EQ(delivered(sink, 0), 700u);
    // Every other id, so that the seeded opt_type runs through all its values.
    for (int64_t id = 701; id < 1901; id += 2)
        ASSERT_TRUE(m_server->Change("OPT", 1, "insert", id));
    const size_t expected = passing();
    // The loop added 600 rows, ids 701 to 1899. Some of them must pass, otherwise the wait below
    // would be satisfied before anything new arrived.
    ASSERT_GT(expected, delivered(sink, 1));
    EXPECT_TRUE(Pump([&] { return delivered(sink, 1) == expected; }));
    // The condition is never true, so this keeps pumping until its time is up and gives surplus
    // rows a chance to arrive before the final count.
    Pump([] { return false; }, 100);
    EXPECT_EQ(delivered(sink, 1), expected);
}

TEST(RowFilters, ABlockWithADefineAreaIsRefused) {
    ZvVMProgram* program = nullptr;
    ASSERT_EQ(ZvVMCreateFromSource(&program, kOptTypeZero), 0u);
    uint32_t size = 0;
    // With no buffer the call only reports the size needed; the second call fills the block.
    ZvVMSaveToBlock(program, nullptr, &size);
    std::vector<uint8_t> block(size);
    ASSERT_EQ(ZvVMSaveToBlock(program, block.data(), &size), 0u);
    ZvVMFree(program);
    // Builds one record of the same layout that Filters reads: index, size, block.
    auto field = [](uint32_t table, const std::vector<uint8_t>& b) {
        std::vector<uint8_t> out(8);
        const uint32_t n = static_cast<uint32_t>(b.size());
        std::memcpy(out.data(), &table, 4);
        std::memcpy(out.data() + 4, &n, 4);
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    zvexch::RowFilters filters;
    EXPECT_EQ(filters.Load(field(0, block)), 0u);
    std::vector<uint8_t> with_defines = block;
    const uint32_t define_at = size;  // an area that would follow the code
    // Bytes 8 to 11 of the block hold the place of the define area. Pointing them just past the
    // end of the block is enough to get it refused; the rest of the block is unchanged.
    std::memcpy(with_defines.data() + 8, &define_at, 4);
    EXPECT_EQ(filters.Load(field(0, with_defines)), 16u);
    EXPECT_NE(filters.Load(std::vector<uint8_t>{1, 0, 0}), 0u);  // cut short
}

}  // namespace
}  // namespace zvrepltest
