// The query language and its text tables, over a registry with known
// contents (stat_test_util.h).
#include <gtest/gtest.h>

#include <string>

#include "zvtest/log_capture.h"
#include "mqstat/stat_query.h"
#include "stat_test_util.h"

namespace {

using namespace stat_test;

std::string L(const char* module, const std::string& rest) {
    return std::string(module) + rest + "\n";
}

// Every statistic of module 1, as a listing prints it.
std::string Alpha1Stats() {
    return L(kA1, "; count; 0; 5; 42") + L(kA1, "; neg; 1; 6; -7") +
           L(kA1, "; label; 2; 11; hello") + L(kA1, "; raw; 3; 10; a.b") +
           L(kA1, "; when; 4; 13; 2014/05/06 10:20:30.045") + L(kA1, "; fn; 5; 14; fn-text") +
           L(kA1, "; act; 6; 15; ***") + L(kA1, "; empty; 7; 0; ");
}

struct QueryCase {
    const char* query;
    ZvErrCode code;
    std::string text;
};

using QueryTable = StatFixture;

TEST_F(QueryTable, Listings) {
    const std::string all_modules =
        kModulesHeader + L(kA1, "") + L(kA2, "") + L(kB, "") + L(kS, "");
    const std::string invalid = "Invalid query... \n";
    const QueryCase cases[] = {
        // Modules: all, by number, by name; keywords in any case and by prefix.
        {"GET MODULES", 0, all_modules},
        {"get modules *", 0, all_modules},
        {"GET MODULES 0", 0, all_modules},
        {"GETTER MODULESX", 0, all_modules},
        {" \t\r\nGET\nMODULES\t3 ", 0, kModulesHeader + L(kB, "")},
        {"GET MODULES 2", 0, kModulesHeader + L(kA2, "")},
        {"GET MODULES 9", 0, kModulesHeader},
        {"GET MODULES Alpha", 0, kModulesHeader + L(kA1, "") + L(kA2, "")},
        {"GET MODULES \"Statsd\"", 0, kModulesHeader + L(kS, "")},
        {"GET MODULES Nope", 0, kModulesHeader},
        {"GET MODULES * trailing \"words", 0, all_modules},
        // Statistics: every one; of a selection; one by name in each module.
        {"GET STATS", 0,
         kStatsHeader + Alpha1Stats() + L(kA2, "; count; 0; 3; 7") + L(kB, "; x; 0; 8; -5") +
             L(kS, "; s; 0; 1; Z")},
        {"GET STATS Beta", 0, kStatsHeader + L(kB, "; x; 0; 8; -5")},
        {"GET STATS 3 *", 0, kStatsHeader + L(kB, "; x; 0; 8; -5")},
        {"GET STATS * x", 0, kStatsHeader + L(kB, "; x; 0; 8; -5")},
        {"GET STATS 0 count", 0,
         kStatsHeader + L(kA1, "; count; 0; 5; 42") + L(kA2, "; count; 0; 3; 7")},
        {"GET STATS Alpha count ignored words", 0,
         kStatsHeader + L(kA1, "; count; 0; 5; 42") + L(kA2, "; count; 0; 3; 7")},
        {"GET STATS \"Statsd\" \"s\"", 0, kStatsHeader + L(kS, "; s; 0; 1; Z")},
        {"GET STATS Alpha fn", 0, kStatsHeader + L(kA1, "; fn; 5; 14; fn-text")},
        {"GET STATS Alpha nothing", 0, kStatsHeader},
        {"GET STATS 77", 0, kStatsHeader},
        // Errors: the keywords' header (once read) and the error line.
        {"", zverr::MQSTAT_INVALID_QUERY, invalid},
        {"GET", zverr::MQSTAT_INVALID_QUERY, invalid},
        {"GET foo", zverr::MQSTAT_INVALID_QUERY, invalid},
        {"MODULES", zverr::MQSTAT_INVALID_QUERY, invalid},
        {"GE MODULES", zverr::MQSTAT_INVALID_QUERY, invalid},
        {"GET STATS Statsd", zverr::MQSTAT_INVALID_QUERY, kStatsHeader + invalid},
        {"GET STATS Beta 5", zverr::MQSTAT_INVALID_QUERY, kStatsHeader + invalid},
        {"GET STATS \"Beta", zverr::MQSTAT_INVALID_QUERY, kStatsHeader + invalid},
        {"GET MODULES ,", zverr::MQSTAT_INVALID_QUERY, kModulesHeader + invalid},
        {"GET MODULES 4294967296", zverr::MQSTAT_INVALID_QUERY, kModulesHeader + invalid},
        {"GET MODULES \xC3\xA9", zverr::MQSTAT_INVALID_QUERY, kModulesHeader + invalid},
    };
    zvtest::CaptureLog();
    for (const QueryCase& c : cases) {
        const auto [code, text] = Run(c.query);
        EXPECT_EQ(code, c.code) << c.query;
        EXPECT_EQ(text, c.text) << c.query;
    }
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Query parsed with errors; id 1"), std::string::npos);
}

TEST_F(QueryTable, NumberSelectsTheModuleItWasListedWith) {
    ZvMQStatModule* late = nullptr;
    ASSERT_EQ(reg.RegisterModule(Owner(0x1000), "Aardvark", &late), 0u);
    ASSERT_EQ(reg.UnregisterModule(beta), 0u);
    EXPECT_EQ(Run("GET MODULES 5").second,
              std::string(kModulesHeader) + "Aardvark; 0x0000000000001000; 5\n");
    EXPECT_EQ(Run("GET MODULES 3").second, kModulesHeader);  // gone with its module
}

TEST_F(QueryTable, ActionRunsOnlyWhenAskedForByNameAndAllowed) {
    // A listing shows it hidden and does not call it.
    EXPECT_EQ(Run("GET STATS Alpha").first, 0u);
    EXPECT_EQ(act.calls, 0);

    // By name from a sender that may not run actions: refused, nothing runs.
    zvtest::CaptureLog();
    EXPECT_EQ(Run("GET STATS Alpha act", false),
              (std::pair<ZvErrCode, std::string>{NS_Stat::kActionRefused, ""}));
    EXPECT_NE(zvtest::GetCapturedLog().find("'act' of module 'Alpha'"), std::string::npos);
    EXPECT_EQ(act.calls, 0);
    // Other statistics by name stay open to it.
    EXPECT_EQ(Run("GET STATS Alpha count", false).first, 0u);

    const auto [code, text] = Run("GET STATS 1 act", true);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(text, kStatsHeader + L(kA1, "; act; 6; 15; acted"));
    EXPECT_EQ(act.calls, 1);
    EXPECT_TRUE(act.last_by_name);
    EXPECT_EQ(act.freed, 1);
}

TEST(QueryParser, ReadsNothingPastItsText) {
    // The text ends inside what would otherwise go on as a word, a number
    // or a quoted name: the bytes behind it must not count.
    const std::string backing = "GET STATS \"Alpha\" count";
    NS_Stat::Query q;
    EXPECT_EQ(NS_Stat::ParseQuery(std::string_view(backing).substr(0, 13), q),
              NS_Stat::ParseResult::kBadAfterKeywords);  // GET STATS "Al
    EXPECT_EQ(NS_Stat::ParseQuery(std::string_view(backing).substr(0, 20), q),
              NS_Stat::ParseResult::kOk);  // GET STATS "Alpha" co
    EXPECT_EQ(q.module_name, "Alpha");
    EXPECT_EQ(q.statistic_name, "co");
    const std::string digits = "GET MODULES 12345";
    EXPECT_EQ(NS_Stat::ParseQuery(std::string_view(digits).substr(0, 14), q),
              NS_Stat::ParseResult::kOk);
    EXPECT_EQ(q.number, 12u);
}

}  // namespace
