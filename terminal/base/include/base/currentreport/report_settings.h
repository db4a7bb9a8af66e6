// The current report dialog's eight stored choices (the terminal's own
// section, "Zezize" or "Vireza", of its settings file), read when the
// dialog opens and written by its Exit button. The eight keys are written
// together in one replacement of the file (a temporary file renamed over
// it), so the file never holds some of them and a failure leaves it as it
// was (and one protocol line). GUI thread; Qt-free.
#pragma once

#include <cstdint>
#include <string>

namespace currentreport {

struct ReportSettings {
    int32_t sort_field = 0;   // OrderDealIsinTime: 0 time, 1 instrument
    int32_t time_order = 1;   // OrderDealAscDesc: 0 decreasing, 1 increasing
    int32_t encoding = 1;     // AnsiOemReportFile: 0 "DOS", 1 "WINDOWS"
    int32_t open_mode = 1;    // CreateAppendReportFile: 0 append, 1 create
    int32_t deal_choice = 7;  // OwnAllDealsInReport: 6, 7 or 11
    int32_t grouping = 0;     // ReportCodeSeparate
    int32_t dbf_file = 1;     // ReportDealDbfFile
    int32_t txt_file = 1;     // ReportAllTxtFile
};

// The stored choices: a deal choice other than 6, 7 and 11 (a missing key
// included) becomes 6, and 6 becomes 7 for a user without brokerage firms;
// the grouping is read only with firms (else 0). Another missing key takes
// its value from `defaults` (the options terminal's differ).
ReportSettings ReadReportSettings(const std::string& ini_file, bool firms,
                                  const ReportSettings& defaults = ReportSettings{});
// The eight keys as decimal text, in one replacement of the file.
bool WriteReportSettings(const std::string& ini_file, const ReportSettings& settings);

}  // namespace currentreport
