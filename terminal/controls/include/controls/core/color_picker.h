// What the colour picker's pop-up is made of, without a display: the table
// of 40 named colours (eight to a row), the captions of its default and
// "more colours" entries, the entry a colour is shown chosen on, the entry
// an arrow key moves to and the pop-up's rectangles from its metrics. The
// table and the captions are process-wide, loaded from the resource module
// with a built-in Russian text for each string it lacks. Texts are UTF-8.
// Qt-free; GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

namespace QorControls {

// The colour the default entry stands for.
constexpr COLORREF kDefaultColor = 0xFF000000;

constexpr int kColorCount = 40;
constexpr int kColorColumns = 8;
constexpr int kColorRows = (kColorCount + kColorColumns - 1) / kColorColumns;

// The pop-up's messages to its picker (message events): the hot entry
// changed (wParam the chosen colour; the picker answers 1), ended with a
// choice (wParam the colour), cancelled (wParam the initial colour).
enum : uint32_t { CPM_SELCHANGE = 2025, CPM_SELENDOK = 2028, CPM_SELENDCANCEL = 2029 };

// Entries of the pop-up other than the colour boxes 0..39.
enum : int { kEntryNone = -1, kEntryMore = -2, kEntryDefault = -3 };

// The string ids of the names (first + index) and of the two captions (first
// the default entry's, then the more-colours entry's).
constexpr uint32_t kColorNameIds = 2500;
constexpr uint32_t kColorCaptionIds = 2550;
constexpr uint32_t kOptionsColorNameIds = 3410;
constexpr uint32_t kOptionsColorCaptionIds = 3450;

// The colour of entry `index` (0..39); 0 outside the table.
COLORREF TableColor(int index);
// The name of entry `index`, as loaded; empty outside the table.
const std::string& ColorName(int index);
// The built-in name of entry `index`; empty outside the table.
const std::string& BuiltInColorName(int index);
// Index of the first entry holding `color`, -1 when none does.
int FindTableColor(COLORREF color);

// The names from string `first_id` + index; a missing or empty string takes
// the built-in name, a longer one is cut to 255 characters.
void LoadColorNames(uint32_t first_id = kColorNameIds);
// The names and the two captions (strings `caption_id` and `caption_id` + 1,
// the built-in "По умолчанию" and "Дополнительные цвета" for a missing one).
void LoadColorPickerStrings(uint32_t first_name_id = kColorNameIds,
                            uint32_t caption_id = kColorCaptionIds);
const std::string& DefaultColorCaption();
const std::string& MoreColorsCaption();

// The entry shown chosen when the pop-up opens on `initial`: the default
// entry for kDefaultColor when it exists, else the first table entry with the
// colour, else the more-colours entry when it exists, else none.
int ChosenColorEntry(COLORREF initial, bool has_default, bool has_more);

// The fill of the chosen entry while it is not hot: per channel
// (background x 207 + highlight x 48) / 256, rounded down.
COLORREF ChosenEntryFill(COLORREF background, COLORREF highlight);

enum class ColorKey { Down, Up, Right, Left };
// The entry an arrow key moves the hot entry to from `entry` (-3, -2, -1 or
// 0..39), given which captions exist.
int NextColorEntry(int entry, ColorKey key, bool has_default, bool has_more);

// The box size for an edge margin: 18, raised to 2 x margin + 7 when less
// than 5 pixels would be left inside its frame.
int ColorBoxSize(int margin);

// The pop-up's rectangles. `window` is in screen coordinates, the others in
// the pop-up's own.
struct ColorPopupLayout {
    int margin = 0;
    int box = 0;
    Rect window;
    Rect default_entry;  // empty without a default caption
    Rect more_entry;     // empty without a more-colours caption
    std::array<Rect, kColorCount> boxes{};
    bool above = false;  // moved above the picker
};

struct ColorPopupMetrics {
    int margin = 2;       // the edge metric
    int text_width = 0;   // the wider caption's width in the pop-up's font
    int text_height = 0;  // the taller caption's height
    bool has_default = false;
    bool has_more = false;
};

// The layout of a pop-up opened at `at` (screen), kept inside `work_area`:
// moved left past its right edge, right past its left edge, and above the
// picker (its bottom at `picker_top`) past its bottom.
ColorPopupLayout LayoutColorPopup(Point at, const ColorPopupMetrics& metrics,
                                  const Rect& work_area, int picker_top);

// The entry under a point of the pop-up, -1 for none.
int ColorEntryAt(const ColorPopupLayout& layout, Point at);

}  // namespace QorControls
