/*
 * Loads and saves a terminal's table colours in one section of an ini file, with built-in defaults
 * for a future and an option layout. A layout ties each entry index to its ini keys and defaults,
 * so a table has to be read and written with the same layout. The overloads on IniText do the work
 * key by key; those on a file name open the file around them, report failure in a message box and
 * trade the custom colours with the object given to SetCustomColors.
 */
#include "base/color_table.h"

#include <functional>
#include <string_view>

#include "base/protocol.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"

using NS_ZvSysIni::IniFile;
using NS_ZvSysIni::IniText;

namespace {

// Entries 0 to 8, which both terminals share.
#define ZV_SHARED_COLOR_ENTRIES                                                              \
    {"ColorSellUp", "ColorSellUpText", "ColorSellUpFon", {1, 0x000000, 0x00FF00}},           \
        {"ColorSellDown", "ColorSellDownText", "ColorSellDownFon", {1, 0x000000, 0x0000FF}}, \
        {"ColorBuyUp", "ColorBuyUpText", "ColorBuyUpFon", {1, 0x000000, 0x00FF00}},          \
        {"ColorBuyDown", "ColorBuyDownText", "ColorBuyDownFon", {1, 0x000000, 0x0000FF}},    \
        {"ColorMySell", "ColorMySellText", "ColorMySellFon", {1, 0x0000FF, 0xFFFFFF}},       \
        {"ColorMyBuy", "ColorMyBuyText", "ColorMyBuyFon", {1, 0x00BE00, 0xFFFFFF}},          \
        {"ColorDealUp", "ColorDealUpText", "ColorDealUpFon", {1, 0x000000, 0x00FF00}},       \
        {"ColorDealEq", "ColorDealEqText", "ColorDealEqFon", {1, 0x000000, 0x00FFFF}}, {     \
        "ColorDealDown", "ColorDealDownText", "ColorDealDownFon", {                          \
            1, 0x000000, 0x0000FF                                                            \
        }                                                                                    \
    }

// The last list holds the indexes ReadColorTable forces on. The shared entries take 0 to 8, so
// ColorStrUsual is 9 and ColorStrSelect is 10; moving an entry means changing these numbers too.
const ColorTableLayout kFutureLayout{
    {{ZV_SHARED_COLOR_ENTRIES,
      {"ColorStrUsual", "ColorStrUsualText", "ColorStrUsualFon", {1, 0x000000, 0xFFFFFF}},
      {"ColorStrSelect", "ColorStrSelectText", "ColorStrSelectFon", {1, 0xFFFFFF, 0xFF0000}},
      {"HighlightOrdersOutOfBound",
       "OrdersOutOfBoundText",
       "OrdersOutOfBoundFon",
       {1, 0xFFFFFF, 0x0000FF}}}},
    {9, 10}};

// ColorCentralStrike takes index 9 here and pushes the two forced entries to 10 and 11, so it can
// still be switched off in the file.
const ColorTableLayout kOptionLayout{
    {{ZV_SHARED_COLOR_ENTRIES,
      {"ColorCentralStrike",
       "ColorCentralStrikeText",
       "ColorCentralStrikeFon",
       {1, 0x000000, 0xFF80FF}},
      {"ColorStrUsual", "ColorStrUsualText", "ColorStrUsualFon", {1, 0x000000, 0xFFFFFF}},
      {"ColorStrSelect", "ColorStrSelectText", "ColorStrSelectFon", {1, 0xFFFFFF, 0xFF0000}}}},
    {10, 11}};

#undef ZV_SHARED_COLOR_ENTRIES

// Not owned: nothing here deletes it, so it must stay alive until another pointer or null is set.
// While null, the custom colours are neither put nor taken.
ICustomColors* g_custom_colors = nullptr;

std::string CustomKey(size_t j) {
    return "UserDefinedColor" + std::to_string(j);
}

// The default stands in for an absent key only; a value that is present goes to ParseInt32
// whatever it holds.
int32_t ReadInt(const IniText& text, const std::string& section, std::string_view key,
                int32_t def) {
    const auto value = text.GetString(section, key);
    return value ? NS_ZvSysIni::ParseInt32(*value) : def;
}

// Colours pass through signed decimal: 0x00FF00 is stored as 65280 and 0xFFFFFFFF as -1. The cast
// back to uint32_t in ReadColorTable restores the same bits.
void WriteInt(IniText& text, const std::string& section, std::string_view key, uint32_t value) {
    // "%d" of the 32 bits.
    const std::string decimal = std::to_string(static_cast<int32_t>(value));
    const std::string_view view = decimal;
    text.SetValue(section, key, &view);
}

void WriteEntry(IniText& text, const std::string& section, const ColorTableKeys& keys,
                const ColorEntry& entry) {
    WriteInt(text, section, keys.on, static_cast<uint32_t>(entry.on));
    WriteInt(text, section, keys.text, entry.text);
    WriteInt(text, section, keys.fon, entry.fon);
}

// Runs the edit inside IniFile::Modify. Exceptions, those of the edit included, end here as a
// message box and false, so callers need only test the result; `what` opens the message.
bool ModifyFile(const std::string& ini_file, const std::function<void(IniText&)>& edit,
                const char* what) {
    try {
        IniFile file(ini_file);
        const ZvErrCode rc = file.Modify([&](IniText& text) {
            edit(text);
            return true;
        });
        if (rc == zverr::COMMON_OK) return true;
        ProtocolMessageBox(std::string(what) + ". The file " + ini_file + " could not be written");
    } catch (...) {
        ProtocolMessageBox(std::string(what) + ". CException");
    }
    return false;
}

}  // namespace

// Its constructor reads kFutureLayout, which therefore has to be defined above it: objects of one
// file are initialised in the order they are defined.
CColorTable g_ColorTable;

const ColorTableLayout& FutureColorTableLayout() {
    return kFutureLayout;
}

const ColorTableLayout& OptionColorTableLayout() {
    return kOptionLayout;
}

// The match is exact, and any other section name gets the future layout.
const ColorTableLayout& ColorTableLayoutOf(const std::string& section) {
    return section == "Vireza" ? kOptionLayout : kFutureLayout;
}

CColorTable::CColorTable() : CColorTable(kFutureLayout) {}

CColorTable::CColorTable(const ColorTableLayout& layout) {
    for (size_t i = 0; i < kColorEntries; ++i) entries[i] = layout.entries[i].defaults;
    custom_colors.fill(kCustomWhite);
}

void SetCustomColors(ICustomColors* colors) {
    g_custom_colors = colors;
}

void ReadColorTable(const IniText& text, const std::string& section, const ColorTableLayout& layout,
                    CColorTable& table) {
    table.colors_full_view = ReadInt(text, section, "ColorsFullView", 1);
    for (size_t i = 0; i < kColorEntries; ++i) {
        const ColorTableKeys& keys = layout.entries[i];
        ColorEntry& e = table.entries[i];
        e.on = ReadInt(text, section, keys.on, keys.defaults.on) != 0 ? 1 : 0;
        e.text = static_cast<uint32_t>(
            ReadInt(text, section, keys.text, static_cast<int32_t>(keys.defaults.text)));
        e.fon = static_cast<uint32_t>(
            ReadInt(text, section, keys.fon, static_cast<int32_t>(keys.defaults.fon)));
    }
    // Done after the loop so that it overrides a 0 stored in the file.
    for (const size_t i : layout.forced_on) table.entries[i].on = 1;

    // Green must be on offer among the custom colours. If no slot has it, the first white slot,
    // taken as free, becomes green: with nothing stored all slots read white and slot 0 turns
    // green. When no slot is white either, the colours stay as read.
    bool green = false;
    size_t first_white = kCustomColors;
    for (size_t j = 0; j < kCustomColors; ++j) {
        const uint32_t c = static_cast<uint32_t>(
            ReadInt(text, section, CustomKey(j), static_cast<int32_t>(kCustomWhite)));
        table.custom_colors[j] = c;
        green = green || c == kCustomGreen;
        if (c == kCustomWhite && first_white == kCustomColors) first_white = j;
    }
    if (!green && first_white < kCustomColors) table.custom_colors[first_white] = kCustomGreen;
}

void ReadColorTable(const std::string& ini_file, const std::string& section,
                    const ColorTableLayout& layout, CColorTable& table) {
    try {
        IniFile file(ini_file);
        const auto text = file.Read();
        ReadColorTable(*text, section, layout, table);
    } catch (...) {
        ProtocolMessageBox("ReadColorTable(). CException");
        // The failed read may have left the table half filled; a second pass over an empty text
        // overwrites it all with the layout's values.
        ReadColorTable(IniText(), section, layout, table);
    }
    if (g_custom_colors) g_custom_colors->Put(table.custom_colors);
}

void WriteColorTable(IniText& text, const std::string& section, const ColorTableLayout& layout,
                     const CColorTable& table, int32_t colors_full_view) {
    WriteInt(text, section, "ColorsFullView", static_cast<uint32_t>(colors_full_view));
    for (size_t i = 0; i < kColorEntries; ++i)
        WriteEntry(text, section, layout.entries[i], table.entries[i]);
    for (size_t j = 0; j < kCustomColors; ++j)
        WriteInt(text, section, CustomKey(j), table.custom_colors[j]);
}

bool WriteColorTable(const std::string& ini_file, const std::string& section,
                     const ColorTableLayout& layout, int32_t colors_full_view, CColorTable& table) {
    // The current custom colours must be in the table before the edit below writes it. They stay
    // there even if the file cannot be written.
    if (g_custom_colors) g_custom_colors->Take(table.custom_colors);
    if (!ModifyFile(
            ini_file,
            [&](IniText& text) { WriteColorTable(text, section, layout, table, colors_full_view); },
            "WriteColorTable()"))
        return false;
    // Set only after a successful write, so a failure leaves the old value in the table; the edit
    // gets the new one as an argument.
    table.colors_full_view = colors_full_view;
    return true;
}

bool WriteColorEntry(const std::string& ini_file, const std::string& section,
                     const ColorTableLayout& layout, size_t index, const CColorTable& table) {
    // The index serves both the layout and the table, so it is checked before either is touched.
    if (index >= kColorEntries) return false;
    return ModifyFile(
        ini_file,
        [&](IniText& text) {
            WriteEntry(text, section, layout.entries[index], table.entries[index]);
        },
        "COptionsTablesPage::Apply()");
}
