// The current report dialog's stored choices.
#include "base/currentreport/report_settings.h"

#include <utility>

#include "base/app_lifetime.h"
#include "base/protocol.h"
#include "base/terminal_names.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"

namespace currentreport {

// d is the fallback source, with two exceptions: the stored deal choice is read with a fallback of
// 0, and grouping is read only when firms is set.
ReportSettings ReadReportSettings(const std::string& ini_file, bool firms,
                                  const ReportSettings& d) {
    const CAppIni ini(ini_file);
    ReportSettings s;
    s.sort_field = ini.Int("OrderDealIsinTime", d.sort_field);
    s.time_order = ini.Int("OrderDealAscDesc", d.time_order);
    s.encoding = ini.Int("AnsiOemReportFile", d.encoding);
    s.open_mode = ini.Int("CreateAppendReportFile", d.open_mode);
    // The fallback 0 is outside the accepted set 6, 7 and 11, so it turns into 6 on the next line,
    // or 7 without firms.
    s.deal_choice = ini.Int("OwnAllDealsInReport", 0);
    if (s.deal_choice != 6 && s.deal_choice != 7 && s.deal_choice != 11) s.deal_choice = 6;
    // This has to follow the fallback to 6: without firms, a stored 3 becomes 6 and then 7, while
    // 11 is kept.
    if (s.deal_choice == 6 && !firms) s.deal_choice = 7;
    s.grouping = firms ? ini.Int("ReportCodeSeparate", d.grouping) : 0;
    s.dbf_file = ini.Int("ReportDealDbfFile", d.dbf_file);
    s.txt_file = ini.Int("ReportAllTxtFile", d.txt_file);
    return s;
}

bool WriteReportSettings(const std::string& ini_file, const ReportSettings& s) {
    // The key names must match those in ReadReportSettings, or a saved choice is not found again.
    const std::pair<const char*, int32_t> keys[] = {
        {"OrderDealIsinTime", s.sort_field},    {"OrderDealAscDesc", s.time_order},
        {"AnsiOemReportFile", s.encoding},      {"CreateAppendReportFile", s.open_mode},
        {"OwnAllDealsInReport", s.deal_choice}, {"ReportCodeSeparate", s.grouping},
        {"ReportDealDbfFile", s.dbf_file},      {"ReportAllTxtFile", s.txt_file},
    };
    // An empty file name skips the write and ends in the same message box as a failed one.
    bool ok = !ini_file.empty();
    if (ok) {
        NS_ZvSysIni::IniFile file(ini_file);
        ok = file.Modify([&](NS_ZvSysIni::IniText& text) {
            for (const auto& [key, value] : keys) {
                const std::string v = std::to_string(value);
                // SetValue takes a pointer to a view, and the view points into v, so both must
                // live until the call returns.
                const std::string_view view(v);
                text.SetValue(Terminal().program, key, &view);
            }
            return true;
        }) == zverr::COMMON_OK;
    }
    if (!ok) ProtocolMessageBox("CReport::OnOK(). The report settings could not be written");
    return ok;
}

}  // namespace currentreport
