// The current report dialog's stored choices: the deal-choice mapping, the
// grouping read only with firms, and the eight keys written in one
// replacement of the settings file (crudini reads them back).
#include "base/currentreport/report_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace currentreport;

// Each row rewrites the file and reads it back. A stored 11 is kept with firms, while 3 falls back
// to 6 with firms and to 7 without, the same results as when no choice is stored.
// ReportCodeSeparate=1 stands in the file for each row, so a grouping of 0 comes from firms being
// false and not from a missing key.
TEST(ReportSettingsTest, DealChoiceAndGroupingAsRead) {
    zvtest::ScratchDir dir;
    const std::string ini = dir.Path("Zezize.ini");
    const struct {
        const char* stored;  // OwnAllDealsInReport, or null for none
        bool firms;
        int32_t choice;
        int32_t grouping;
    } cases[] = {
        {nullptr, true, 6, 1}, {nullptr, false, 7, 0}, {"6", false, 7, 0}, {"11", true, 11, 1},
        {"7", false, 7, 0},    {"3", true, 6, 1},      {"3", false, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        {
            // Truncating drops the previous row's choice, and the inner block closes the stream so
            // the text is on disk before it is read.
            std::ofstream out(ini, std::ios::trunc);
            out << "[Zezize]\nReportCodeSeparate=1\n";
            if (c.stored) out << "OwnAllDealsInReport=" << c.stored << "\n";
        }
        const ReportSettings s = ReadReportSettings(ini, c.firms);
        EXPECT_EQ(s.deal_choice, c.choice);
        EXPECT_EQ(s.grouping, c.grouping);
        // Neither the time order nor the encoding is in the file, so 1 is what a missing key
        // gives.
        EXPECT_EQ(s.time_order, 1);
        EXPECT_EQ(s.encoding, 1);
    }
}

TEST(ReportSettingsTest, ExitWritesTheEightKeysTogether) {
    zvtest::ScratchDir dir;
    const std::string ini = dir.Path("Zezize.ini");
    { std::ofstream(ini) << "[Zezize]\nOptionToolTip=1\n"; }
    ReportSettings s;
    s.sort_field = 1;
    // Zero differs from the 1 read for a missing key, so a skipped write would show.
    s.time_order = 0;
    s.encoding = 0;
    s.open_mode = 0;
    s.deal_choice = 11;
    s.grouping = 1;
    s.dbf_file = 0;
    s.txt_file = 1;
    ASSERT_TRUE(WriteReportSettings(ini, s));
    // The ninth key, OptionToolTip, was in the file beforehand and must survive the replacement.
    const struct {
        const char* key;
        const char* value;
    } keys[] = {
        {"OrderDealIsinTime", "1"},      {"OrderDealAscDesc", "0"},     {"AnsiOemReportFile", "0"},
        {"CreateAppendReportFile", "0"}, {"OwnAllDealsInReport", "11"}, {"ReportCodeSeparate", "1"},
        {"ReportDealDbfFile", "0"},      {"ReportAllTxtFile", "1"},     {"OptionToolTip", "1"}};
    // Without crudini the loop ends at once, and only the read through ReadReportSettings below
    // checks the values.
    const bool crudini = ::access("/usr/bin/crudini", X_OK) == 0;
    for (const auto& k : keys) {
        if (!crudini) break;
        std::string out;
        ASSERT_EQ(zvtest::RunProgram({"/usr/bin/crudini", "--get", ini, "Zezize", k.key}, &out), 0);
        EXPECT_EQ(out, std::string(k.value) + "\n") << k.key;
    }
    const ReportSettings back = ReadReportSettings(ini, true);
    EXPECT_EQ(back.deal_choice, 11);
    EXPECT_EQ(back.dbf_file, 0);
    // A folder in the file's place cannot be replaced: nothing is written.
    EXPECT_FALSE(WriteReportSettings(dir.Path(""), s));
}

}  // namespace
