// Test helpers of the statistics family: a functor that records its calls
// and a registry with a known set of modules and statistics.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mqstat/stat_registry.h"
#include "zvsys/zv_time.h"

namespace stat_test {

// Counts its calls; gives `text` (none when empty). Not deleted by Release:
// tests look at its count afterwards.
class RecordingFunctor : public IStatFunctor {
  public:
    explicit RecordingFunctor(std::string text) : m_text(std::move(text)) {}

    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    char* Call(bool by_name) override {
        ++calls;
        last_by_name = by_name;
        return m_text.empty() ? nullptr : strdup(m_text.c_str());
    }
    void FreeText(char* text) override {
        ++freed;
        std::free(text);
    }

    std::atomic<int32_t> refs{1};
    std::atomic<int> calls{0};
    std::atomic<int> freed{0};
    bool last_by_name = false;

  private:
    std::string m_text;
};

inline const void* Owner(uintptr_t v) {
    return reinterpret_cast<const void*>(v);
}

// Modules, numbered in registration order:
//   1 "Alpha" (owner 0x1000): count u32 42, neg i32 -7, label "hello",
//     raw bytes 61 01 62, when 2014-05-06 10:20:30.045, fn functor,
//     act action, empty (no value)
//   2 "Alpha" (owner 0x2000): count u16 7
//   3 "Beta"  (owner 0x1000): x i64 -5
//   4 "Statsd" (owner 0x3000): s char 'Z'
struct StatFixture : testing::Test {
    void SetUp() override {
        ASSERT_EQ(reg.RegisterModule(Owner(0x1000), "Alpha", &alpha1), 0u);
        ASSERT_EQ(reg.RegisterModule(Owner(0x2000), "Alpha", &alpha2), 0u);
        ASSERT_EQ(reg.RegisterModule(Owner(0x1000), "Beta", &beta), 0u);
        ASSERT_EQ(reg.RegisterModule(Owner(0x3000), "Statsd", &statsd), 0u);
        Announce(alpha1, "count", zvmqstat::UINT32, &count);
        Announce(alpha1, "neg", zvmqstat::INT32, &neg);
        Announce(alpha1, "label", zvmqstat::TEXT, label, sizeof label);
        Announce(alpha1, "raw", zvmqstat::BYTES, raw, sizeof raw);
        Announce(alpha1, "when", zvmqstat::TIME, &when);
        ASSERT_EQ(reg.AnnounceFunctor(alpha1, "fn", &fn, 0, 0, nullptr), 0u);
        ASSERT_EQ(reg.AnnounceFunctor(alpha1, "act", &act, 0, 1, nullptr), 0u);
        Announce(alpha1, "empty", zvmqstat::NONE, &count);
        Announce(alpha2, "count", zvmqstat::UINT16, &small);
        Announce(beta, "x", zvmqstat::INT64, &big);
        Announce(statsd, "s", zvmqstat::CHAR, &letter);
    }

    void Announce(ZvMQStatModule* m, const char* name, uint32_t type, const void* data,
                  uint64_t size = 0) {
        ASSERT_EQ(reg.AnnounceStatisticForUserData(m, name, type, data, size, 0, nullptr), 0u)
            << name;
    }

    // Runs a query: its code and text.
    std::pair<ZvErrCode, std::string> Run(const std::string& query, bool actions = true) {
        std::string out;
        const ZvErrCode rc = reg.RunQuery(query, actions, out, 1);
        return {rc, out};
    }

    NS_Stat::CMQStat reg;
    ZvMQStatModule *alpha1 = nullptr, *alpha2 = nullptr, *beta = nullptr, *statsd = nullptr;
    uint32_t count = 42;
    int32_t neg = -7;
    char label[16] = "hello";
    unsigned char raw[3] = {'a', 0x01, 'b'};
    ZvTIME when{2014, 5, 6, 10, 20, 30, 0, 45};
    RecordingFunctor fn{"fn-text"};
    RecordingFunctor act{"acted"};
    uint16_t small = 7;
    int64_t big = -5;
    char letter = 'Z';
};

inline constexpr char kModulesHeader[] = "<ModuleName>; <pModule>; <ModuleIndex>\n";
inline constexpr char kStatsHeader[] =
    "<ModuleName>; <pModule>; <ModuleIndex>; <StatName>; <StatIdx>; <StatType>; <StatVal>\n";
inline constexpr char kA1[] = "Alpha; 0x0000000000001000; 1";
inline constexpr char kA2[] = "Alpha; 0x0000000000002000; 2";
inline constexpr char kB[] = "Beta; 0x0000000000001000; 3";
inline constexpr char kS[] = "Statsd; 0x0000000000003000; 4";

}  // namespace stat_test
