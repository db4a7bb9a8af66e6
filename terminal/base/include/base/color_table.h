// The terminal's colour table: for each entry an enabled flag, a text
// colour and a background colour (COLORREF values, 0x00BBGGRR), the
// mark-by-colour switch of the Tables page and the sixteen custom colours
// the colour dialog offers. The lists paint price changes and own orders
// with it.
//
// The table lives in the terminal's ini section. Each terminal has its own
// layout of keys and defaults: the futures terminal's ("Zezize", entry 11
// the own orders outside the price limits) and the options terminal's
// ("Vireza", entry 9 the central strike). A read forces two entries on
// (the ordinary and the selected line) and makes sure one custom colour is
// the own-buy green. A write replaces the file once (a temporary file
// renamed over it), keeping every other key; a failed write leaves a
// protocol line. GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace NS_ZvSysIni {
class IniText;
}

struct ColorEntry {
    int32_t on = 1;
    uint32_t text = 0;
    uint32_t fon = 0;  // background
    bool operator==(const ColorEntry&) const = default;
};

enum class ColorId : int {
    SellUp,
    SellDown,
    BuyUp,
    BuyDown,
    MySell,
    MyBuy,
    DealUp,
    DealEq,
    DealDown,
    StrUsual,
    StrSelect,
    OrdersOutOfBound,
    kCount
};

inline constexpr size_t kColorEntries = static_cast<size_t>(ColorId::kCount);
inline constexpr size_t kCustomColors = 16;
// The custom colour a read puts in place of the first white one when no
// custom colour is this green yet.
inline constexpr uint32_t kCustomGreen = 0x00BE00;
inline constexpr uint32_t kCustomWhite = 0xFFFFFF;

// An entry's three keys and its defaults.
struct ColorTableKeys {
    const char* on;
    const char* text;
    const char* fon;
    ColorEntry defaults;
};

// A terminal's table: its keys and defaults in table order, and the two
// entries every read switches on.
struct ColorTableLayout {
    std::array<ColorTableKeys, kColorEntries> entries;
    std::array<size_t, 2> forced_on;
};
const ColorTableLayout& FutureColorTableLayout();
const ColorTableLayout& OptionColorTableLayout();
// The options terminal's for its section "Vireza", else the futures terminal's.
const ColorTableLayout& ColorTableLayoutOf(const std::string& section);

struct CColorTable {
    CColorTable();  // the futures terminal's defaults
    explicit CColorTable(const ColorTableLayout& layout);

    // "ColorsFullView": only the Tables page reads it.
    int32_t colors_full_view = 1;
    std::array<ColorEntry, kColorEntries> entries;
    std::array<uint32_t, kCustomColors> custom_colors;

    const ColorEntry& operator[](ColorId id) const { return entries[static_cast<size_t>(id)]; }
    ColorEntry& operator[](ColorId id) { return entries[static_cast<size_t>(id)]; }
};

// The application's table.
extern CColorTable g_ColorTable;

// The colour dialog's custom colours: handed over after every read, taken
// back before every write, so the dialog offers the table's colours and
// what the user changes there is written. Without one the table keeps its
// own.
class ICustomColors {
  public:
    virtual void Put(const std::array<uint32_t, kCustomColors>& colors) = 0;
    virtual void Take(std::array<uint32_t, kCustomColors>& colors) = 0;

  protected:
    ~ICustomColors() = default;
};
// Null removes it; it must outlive every read and write.
void SetCustomColors(ICustomColors* colors);

// Fills `table` from `section` of `text`: a missing key gives the entry's
// default; a flag is 1 for any value but 0.
void ReadColorTable(const NS_ZvSysIni::IniText& text, const std::string& section,
                    const ColorTableLayout& layout, CColorTable& table);
// The same from a file (missing or unreadable: all defaults); the custom
// colours then go to the colour dialog.
void ReadColorTable(const std::string& ini_file, const std::string& section,
                    const ColorTableLayout& layout, CColorTable& table = g_ColorTable);

// Writes `colors_full_view`, every entry's three keys in table order and
// the sixteen custom colours into `text`, each value in decimal.
void WriteColorTable(NS_ZvSysIni::IniText& text, const std::string& section,
                     const ColorTableLayout& layout, const CColorTable& table,
                     int32_t colors_full_view);
// The same into the file, with the custom colours first taken from the
// colour dialog; false (and a protocol line) when the file could not be
// written, which then stays as it was.
bool WriteColorTable(const std::string& ini_file, const std::string& section,
                     const ColorTableLayout& layout, int32_t colors_full_view,
                     CColorTable& table = g_ColorTable);
// One entry's three keys into the file, one replacement; false (and a
// protocol line) on failure.
bool WriteColorEntry(const std::string& ini_file, const std::string& section,
                     const ColorTableLayout& layout, size_t index,
                     const CColorTable& table = g_ColorTable);
