// Filters and extra information: compiled filters travel in the set-scheme
// request, the extra information in every open request.
#include <cstring>

#include "support/opening_fixture.h"

namespace zvrepltest {
namespace {

constexpr const char* kOptTypeZero = "(if(= (field rec opt_type) 0)(set res 1)(set res 0))";

// The filter field as the server received it: per filter its table index
// and byte-code block.
std::vector<std::pair<uint32_t, std::string>> Filters(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<uint32_t, std::string>> out;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t index = 0, size = 0;
        std::memcpy(&index, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        at += 8;
        if (size > bytes.size() - at) break;
        out.emplace_back(index, std::string(bytes.begin() + at, bytes.begin() + at + size));
        at += size;
    }
    return out;
}

class FilterTest : public OpeningTest {
  protected:
    zvexch::ChannelView LastChannel() {
        const auto channels = m_server->Channels();
        return channels.empty() ? zvexch::ChannelView{} : channels.back();
    }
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
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    ASSERT_TRUE(SchemeSetOn(1));
    const zvexch::ChannelView c = LastChannel();
    ASSERT_TRUE(c.has_filter);
    const auto filters = Filters(c.filter);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].first, 1u);
    EXPECT_EQ(filters[0].second.compare(0, 3, "!BC"), 0);

    // An empty set sends no filter.
    ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    ASSERT_EQ(ZvReplSetFilter(h, 0, nullptr, nullptr), 0u);
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(SchemeSetOn(2));
    EXPECT_TRUE(LastChannel().filter.empty());
}

TEST_F(FilterTest, OneBadTextLeavesNoFilters) {
    ZvReplDatastream h = NewStream();
    const uint64_t indexes[] = {0, 1, 2};
    const char* texts[] = {kOptTypeZero, "(if (= 1", kOptTypeZero};
    const ZvErrCode rc = ZvReplSetFilter(h, 3, indexes, texts);
    EXPECT_TRUE(rc == zverr::VM_SYNTAX_ERROR || rc == zverr::VM_WRONG_LEXEME) << std::hex << rc;
    CTestStorage* storage = NewStorage();
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    ASSERT_TRUE(SchemeSetOn(1));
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
        if (type == 3) *reply = CZvMsgPtr();
    });
    CTestStorage* storage = NewStorage();
    ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage), 0u);
    ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_SCHEME_SETTING; }));
    const uint64_t other = 0;
    EXPECT_EQ(ZvReplSetFilter(h, 1, &other, &text), zverr::REPL_WRONG_STATE);
    ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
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
    ZvErrCode set_rc = 99;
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
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 0x101, nullptr, storage),
                  0u);
        ASSERT_TRUE(SchemeSetOn(round));
        EXPECT_EQ(LastChannel().extra, "terminal=7");
        ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    }
    EXPECT_EQ(ZvReplSetExtraInfo(h, std::string(2048, 'x').c_str()), 0u);
    EXPECT_EQ(ZvReplSetExtraInfo(h, std::string(2049, 'x').c_str()),
              zverr::COMMON_BUFFER_TOO_LARGE);
}

}  // namespace
}  // namespace zvrepltest
