// The terminal's settings read from any ini text: the reading ends without a
// fault, every corrected key lies inside its range, and what a save writes
// read back saves the same file again. The colour table read from the same
// text has every flag 0 or 1 and its two forced entries on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/color_table.h"
#include "base/settings_io.h"
#include "ini/ini_text.h"

namespace {

// An in-memory instrument source with fixed contents, so the result of a run depends on the input
// bytes alone. A visitor that returns false ends either walk early.
class Instruments final : public ISettingsInstruments {
  public:
    Instruments() {
        // Several records share a code, so a walk over "Si" visits three. The roundto values
        // include a negative one and 40, well apart from the ordinary 0, 2 and 5.
        const struct {
            const char* contract;
            uint32_t signs;
            int32_t roundto;
        } list[] = {{"Si", 0, 0}, {"Si", 4, 2}, {"RTS", 4, 5}, {"RTS", 0, -3}, {"Si", 4, 40}};
        for (const auto& i : list) {
            FutSessContentsRecord r(nullptr);
            r.code_vcb = i.contract;
            r.signs = i.signs;
            r.roundto = i.roundto;
            m_records.push_back(r);
        }
    }
    void ForEachContract(const std::function<bool(const std::string&)>& visit) override {
        // "GOLD" is listed as a contract but has no record, so a walk over its instruments visits
        // nothing.
        for (const char* c : {"Si", "RTS", "GOLD"})
            if (!visit(c)) return;
    }
    // The visitor gets a reference into m_records, so whatever it changes stays in this object for
    // later walks.
    void ForEachInstrumentOf(const std::string& code,
                             const std::function<bool(FutSessContentsRecord&)>& visit) override {
        for (auto& r : m_records)
            if (r.code_vcb == code && !visit(r)) return;
    }

  private:
    std::vector<FutSessContentsRecord> m_records;
};

size_t Chars(const std::string& text) {
    size_t n = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): for C3 A9 only C3 counts,
    // giving 1.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

bool InRange(const CTradeAppSettings& s) {
    // Binds only when a client log-in has exactly one firm: OptionAllCode must then be 1. With two
    // firms, or without the log-in, any value passes.
    const bool all_code = !(s.client_login && s.firm_count == 1) || s.OptionAllCode == 1;
    // With no firms the button option must be 0; with one or more it is free.
    const bool button = s.firm_count > 0 || s.OptionEnableButton == 0;
    const bool help = s.PathToKeyHelpOcx.empty() || s.PathToKeyHelpOcx.back() == '/';
    return all_code && button && help && (s.ShowNoSystemDeals == 7 || s.ShowNoSystemDeals == 11) &&
           (s.DockingType == 0 || s.DockingType == 1 || s.DockingType == 2 || s.DockingType == 4) &&
           s.pos_sort >= 0 && s.pos_sort <= 2 && (s.OptionPosGroup == 0 || s.OptionPosGroup == 1) &&
           s.re_ask_period >= 250 && s.LimitDealCount >= 1 && s.LimitDealCount <= 100000 &&
           s.LimitOwnDealCount >= 1 && s.LimitOwnDealCount <= 100000 && s.nProfitDigit >= 0 &&
           s.nProfitDigit <= 5 && s.profit_format == "%." + std::to_string(s.nProfitDigit) + "f" &&
           Chars(s.LastRepoDate1) <= 8 && Chars(s.LastRepoDate2) <= 8 &&
           Chars(s.LastDealCodeVcb) <= 25 && Chars(s.PathToSoundNewDeal) <= 260 &&
           Chars(s.OwnDealIsinString) <= 260 && Chars(s.SplitterRows) <= 260 &&
           s.order_part == (s.OptionIsinOrderSellBuy != 0 || s.OptionEnableClaim != 0);
}

// A save as WriteToIniFile makes it: into the text the file holds.
std::string Save(CTradeAppSettings& s, Instruments& instruments, NS_ZvSysIni::IniText text) {
    // The text is taken by value, so the write changes a copy and the caller's parsed text stays
    // as it was.
    CTerminalSettings(s, "", "Zezize", nullptr, &instruments).WriteToIniText(text);
    return text.Serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte: the user's firms and log-in.
    CTradeAppSettings s;
    // Bits 0 and 1 give 0 to 3 firms, bit 2 the log-in. A first byte of 5 means one firm with the
    // log-in, the case in which InRange demands OptionAllCode 1.
    s.firm_count = data[0] & 3;
    s.client_login = (data[0] & 4) != 0;
    // A one-byte input leaves an empty text, so the settings must be in range even when no key is
    // present.
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Instruments instruments;
    const NS_ZvSysIni::IniText text = NS_ZvSysIni::IniText::Parse(bytes);
    CTerminalSettings(s, "", "Zezize", nullptr, &instruments).ReadFromIniText(text);
    if (!InRange(s)) __builtin_trap();
    for (const char* section : {"Zezize", "Vireza"}) {
        const ColorTableLayout& layout = ColorTableLayoutOf(section);
        CColorTable colors(layout);
        ReadColorTable(text, section, layout, colors);
        for (const ColorEntry& e : colors.entries)
            if (e.on != 0 && e.on != 1) __builtin_trap();
        // The indexes point into colors.entries; these entries must be 1 whatever the text says.
        for (const size_t i : layout.forced_on)
            if (colors.entries[i].on != 1) __builtin_trap();
    }

    // A save read back saves the same file again.
    const std::string saved = Save(s, instruments, text);
    // Starts from fresh settings, so a value the save failed to write can't carry over from s.
    // Only the firm count and log-in are copied, as they come from the first byte and not from the
    // text.
    CTradeAppSettings again;
    again.firm_count = s.firm_count;
    again.client_login = s.client_login;
    // A separate set, so changes made through the first one's records can't influence the second
    // pass.
    Instruments instruments_again;
    const NS_ZvSysIni::IniText saved_text = NS_ZvSysIni::IniText::Parse(saved);
    CTerminalSettings(again, "", "Zezize", nullptr, &instruments_again).ReadFromIniText(saved_text);
    if (!InRange(again)) __builtin_trap();
    const std::string saved_again = Save(again, instruments_again, saved_text);
    // The two saves are compared, not the input with a save, because reading may correct values.
    if (saved_again != saved) {
        size_t at = 0;
        while (at < saved.size() && saved[at] == saved_again[at]) ++at;
        // Finds the start of the line holding the first difference. With a newline at 4 and a
        // difference at 7 the line starts at 5; with no newline before it, npos + 1 wraps to 0.
        const size_t line = at == 0 ? 0 : saved.rfind('\n', at - 1) + 1;
        std::fprintf(stderr, "a save read back differs:\n%s\n%s\n",
                     saved.substr(line, saved.find('\n', at) - line).c_str(),
                     saved_again.substr(line, saved_again.find('\n', at) - line).c_str());
        __builtin_trap();
    }
    return 0;
}
