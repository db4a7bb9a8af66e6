// The current report dialog's stored choices.
#include "base/currentreport/report_settings.h"

#include <utility>

#include "base/app_lifetime.h"
#include "base/protocol.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"

namespace currentreport {

namespace {

constexpr const char* kSection = "Zezize";

}  // namespace

ReportSettings ReadReportSettings(const std::string& ini_file, bool firms) {
    const CAppIni ini(ini_file);
    ReportSettings s;
    s.sort_field = ini.Int("OrderDealIsinTime", 0);
    s.time_order = ini.Int("OrderDealAscDesc", 1);
    s.encoding = ini.Int("AnsiOemReportFile", 1);
    s.open_mode = ini.Int("CreateAppendReportFile", 1);
    s.deal_choice = ini.Int("OwnAllDealsInReport", 0);
    if (s.deal_choice != 6 && s.deal_choice != 7 && s.deal_choice != 11) s.deal_choice = 6;
    if (s.deal_choice == 6 && !firms) s.deal_choice = 7;
    s.grouping = firms ? ini.Int("ReportCodeSeparate", 0) : 0;
    s.dbf_file = ini.Int("ReportDealDbfFile", 1);
    s.txt_file = ini.Int("ReportAllTxtFile", 1);
    return s;
}

bool WriteReportSettings(const std::string& ini_file, const ReportSettings& s) {
    const std::pair<const char*, int32_t> keys[] = {
        {"OrderDealIsinTime", s.sort_field},    {"OrderDealAscDesc", s.time_order},
        {"AnsiOemReportFile", s.encoding},      {"CreateAppendReportFile", s.open_mode},
        {"OwnAllDealsInReport", s.deal_choice}, {"ReportCodeSeparate", s.grouping},
        {"ReportDealDbfFile", s.dbf_file},      {"ReportAllTxtFile", s.txt_file},
    };
    bool ok = !ini_file.empty();
    if (ok) {
        NS_ZvSysIni::IniFile file(ini_file);
        ok = file.Modify([&](NS_ZvSysIni::IniText& text) {
            for (const auto& [key, value] : keys) {
                const std::string v = std::to_string(value);
                const std::string_view view(v);
                text.SetValue(kSection, key, &view);
            }
            return true;
        }) == zverr::COMMON_OK;
    }
    if (!ok) ProtocolMessageBox("CReport::OnOK(). The report settings could not be written");
    return ok;
}

}  // namespace currentreport
