/*
 * Holds the colour table of a pop-up picker together with its texts, and computes the pop-up's
 * selection, keyboard walk, layout and hit testing without drawing anything. Colours are fixed at
 * compile time, while names and captions live in one shared object that starts with built-in texts
 * and is overwritten when resources are loaded. Entries are plain ints: a table index for a
 * colour, or a special value for the default entry, the more-colours entry or none. The layout is
 * computed once for a position, and its rectangles then serve to find the entry under a point.
 */
#include "controls/core/color_picker.h"

#include <algorithm>
#include <string_view>

#include "base/res_string.h"

namespace QorControls {

namespace {

struct TableEntry {
    COLORREF color;
    const char* name;
};

// The colours in the pop-up's order, with their built-in names.
constexpr TableEntry kTable[kColorCount] = {
    {RGB(0, 0, 0), "Черный"},
    {RGB(165, 42, 0), "Коричневый"},
    {RGB(0, 64, 64), "Темно-оливковый"},
    {RGB(0, 85, 0), "Темно-зеленый"},
    {RGB(0, 0, 94), "Темно-синий с примесью зеленого"},
    {RGB(0, 0, 139), "Темно-синий"},
    {RGB(75, 0, 130), "Индиго"},
    {RGB(40, 40, 40), "Темно-серый"},
    {RGB(139, 0, 0), "Темно-красный"},
    {RGB(255, 104, 32), "Оранжевый"},
    {RGB(139, 139, 0), "Темно-желтый"},
    {RGB(0, 147, 0), "Зеленый"},
    {RGB(56, 142, 142), "Синий с примесью зеленого"},
    {RGB(0, 0, 255), "Синий"},
    {RGB(123, 123, 192), "Сине-серый"},
    {RGB(102, 102, 102), "Серый - 40"},
    {RGB(255, 0, 0), "Красный"},
    {RGB(255, 173, 91), "Светло-оранжевый"},
    {RGB(50, 205, 50), "Лайм"},
    {RGB(60, 179, 113), "Зелено-синий"},
    {RGB(127, 255, 212), "Цвет морской волны"},
    {RGB(125, 158, 192), "Голубой"},
    {RGB(128, 0, 128), "Фиолетовый"},
    {RGB(128, 128, 128), "Серый - 50"},
    {RGB(255, 192, 203), "Розовый"},
    {RGB(255, 215, 0), "Золотой"},
    {RGB(255, 255, 0), "Желтый"},
    {RGB(0, 255, 0), "Ярко-зеленый"},
    {RGB(64, 224, 208), "Бирюзовый"},
    {RGB(192, 255, 255), "Небесно-голубой"},
    {RGB(72, 0, 72), "Сливовый"},
    {RGB(192, 192, 192), "Светло-серый"},
    {RGB(255, 228, 225), "Розовый"},
    {RGB(210, 180, 140), "Желтовато-коричневый"},
    {RGB(255, 255, 224), "Светло-желтый"},
    {RGB(152, 251, 152), "Бледно-зеленый"},
    {RGB(175, 238, 238), "Бледно-бирюзовый"},
    {RGB(104, 131, 139), "Бледно-голубой"},
    {RGB(230, 230, 250), "Бледно-лиловый"},
    {RGB(255, 255, 255), "Белый"},
};

constexpr const char* kDefaultCaption = "По умолчанию";
constexpr const char* kMoreCaption = "Дополнительные цвета";
constexpr size_t kMaxNameChars = 255;

// `names` is what callers are shown and may be replaced by a load; `built_in` keeps the table's
// own texts, so that a later load can fall back to them.
struct Strings {
    std::array<std::string, kColorCount> names;
    std::array<std::string, kColorCount> built_in;
    std::string default_caption = kDefaultCaption;
    std::string more_caption = kMoreCaption;

    Strings() {
        for (int i = 0; i < kColorCount; ++i) names[i] = built_in[i] = kTable[i].name;
    }
};

// Built on first use, so the texts are ready even if nothing was loaded. The name and caption
// getters return references into this object, so a later load changes the text behind a reference
// a caller still holds.
Strings& Table() {
    static Strings strings;
    return strings;
}

const std::string& Empty() {
    static const std::string empty;
    return empty;
}

// The first `max_chars` characters of a UTF-8 text.
std::string CutChars(std::string text, size_t max_chars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are not counted, so a cut falls on the first byte of a character and
        // never splits one. With a limit of 2, four two-byte letters are counted at bytes 0, 2 and
        // 4, and the text is cut to 4 bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max_chars) {
            text.resize(i);
            break;
        }
    }
    return text;
}

bool InTable(int index) {
    return index >= 0 && index < kColorCount;
}

}  // namespace

COLORREF TableColor(int index) {
    return InTable(index) ? kTable[index].color : 0;
}

const std::string& ColorName(int index) {
    return InTable(index) ? Table().names[index] : Empty();
}

const std::string& BuiltInColorName(int index) {
    return InTable(index) ? Table().built_in[index] : Empty();
}

// Needs an exact match of all three channels; the lowest index wins, and -1 means the colour is
// not in the table.
int FindTableColor(COLORREF color) {
    for (int i = 0; i < kColorCount; ++i)
        if (kTable[i].color == color) return i;
    return -1;
}

// Expects the names under consecutive ids in table order. A name that comes back empty is reset to
// the built-in one, so nothing remains from an earlier load.
void LoadColorNames(uint32_t first_id) {
    Strings& s = Table();
    for (int i = 0; i < kColorCount; ++i) {
        std::string name = LoadResString(first_id + static_cast<uint32_t>(i));
        s.names[i] = name.empty() ? s.built_in[i] : CutChars(std::move(name), kMaxNameChars);
    }
}

void LoadColorPickerStrings(uint32_t first_name_id, uint32_t caption_id) {
    LoadColorNames(first_name_id);
    Strings& s = Table();
    std::string text = LoadResString(caption_id);
    s.default_caption = text.empty() ? kDefaultCaption : std::move(text);
    // The second caption is read from the id directly after the first.
    text = LoadResString(caption_id + 1);
    s.more_caption = text.empty() ? kMoreCaption : std::move(text);
}

const std::string& DefaultColorCaption() {
    return Table().default_caption;
}

const std::string& MoreColorsCaption() {
    return Table().more_caption;
}

// The default entry is tried before the table. A colour found in neither is shown as the
// more-colours entry if the pop-up has one, otherwise nothing is marked.
int ChosenColorEntry(COLORREF initial, bool has_default, bool has_more) {
    if (initial == kDefaultColor && has_default) return kEntryDefault;
    const int index = FindTableColor(initial);
    if (index >= 0) return index;
    return has_more ? kEntryMore : kEntryNone;
}

COLORREF ChosenEntryFill(COLORREF background, COLORREF highlight) {
    // The weights add up to 255 but the divisor is 256, so the result stays within a byte and
    // comes out slightly dark: 255 mixed with 255 gives 65025 / 256 = 254.
    const auto mix = [](int b, int h) { return (b * 207 + h * 48) / 256; };
    return RGB(mix(GetRValue(background), GetRValue(highlight)),
               mix(GetGValue(background), GetGValue(highlight)),
               mix(GetBValue(background), GetBValue(highlight)));
}

namespace {

// The entry at a row and column: the captioned entries keep their values
// as row and column, anything else outside the grid is none.
int EntryAt(int row, int col, bool has_default, bool has_more) {
    if (row == kEntryMore && has_more) return kEntryMore;
    if (row == kEntryDefault && has_default) return kEntryDefault;
    if (row < 0 || col < 0 || row >= kColorRows || col >= kColorColumns) return kEntryNone;
    const int index = row * kColorColumns + col;
    return index < kColorCount ? index : kEntryNone;
}

}  // namespace

// The walk is a ring: default entry, colours row by row, more-colours entry, and round again, with
// absent entries left out. The current entry is turned into a row and column, moved by one step,
// and looked up again; a step that leaves the grid continues with one of the chains below.
int NextColorEntry(int entry, ColorKey key, bool has_default, bool has_more) {
    constexpr int kLast = kColorCount - 1;
    // The chains the table ends its walks with.
    const int more_default_first = has_more ? kEntryMore : has_default ? kEntryDefault : 0;
    const int default_more_last = has_default ? kEntryDefault : has_more ? kEntryMore : kLast;
    const int more_last = has_more ? kEntryMore : kLast;
    const int default_first = has_default ? kEntryDefault : 0;

    int row = -1, col = -1;
    if (entry == kEntryDefault || entry == kEntryMore) {
        // A captioned entry that this pop-up does not have is treated like no entry at all.
        const bool exists = entry == kEntryDefault ? has_default : has_more;
        row = col = exists ? entry : -1;
    } else if (entry >= 0 && entry < kColorCount) {
        row = entry / kColorColumns;
        col = entry % kColorColumns;
    }

    if (row == kEntryDefault) {
        switch (key) {
            case ColorKey::Down:
            case ColorKey::Right:
                return 0;
            case ColorKey::Up:
            case ColorKey::Left:
                return more_last;
        }
    }
    if (row == kEntryMore) {
        switch (key) {
            case ColorKey::Down:
            case ColorKey::Right:
                return default_first;
            case ColorKey::Up:
            case ColorKey::Left:
                return kLast;
        }
    }
    switch (key) {
        case ColorKey::Down:
            ++row;
            break;
        case ColorKey::Up:
            --row;
            break;
        case ColorKey::Right:
            // Right from the last column goes on in the first column of the next row; Left does
            // the reverse. Only leaving the first or last row this way ends up outside the grid.
            if (++col >= kColorColumns) {
                col = 0;
                ++row;
            }
            break;
        case ColorKey::Left:
            if (--col < 0) {
                col = kColorColumns - 1;
                --row;
            }
            break;
    }
    const int next = EntryAt(row, col, has_default, has_more);
    // Off the grid, Down and Right go to the more-colours entry, else the default entry, else
    // colour 0. Up and Left try the default entry first, then more-colours, then the last colour.
    if (next != kEntryNone) return next;
    return key == ColorKey::Down || key == ColorKey::Right ? more_default_first
                                                           : default_more_last;
}

int ColorBoxSize(int margin) {
    int box = 18;
    // Keeps at least 5 pixels inside the margins and a 2-pixel allowance. A margin of 5 leaves 18
    // - 10 - 2 = 6 and the box stays 18; a margin of 6 would leave 4, so the box grows to 19.
    if (box - 2 * margin - 2 < 5) box = 2 * margin + 7;
    return box;
}

ColorPopupLayout LayoutColorPopup(Point at, const ColorPopupMetrics& metrics,
                                  const Rect& work_area, int picker_top) {
    ColorPopupLayout l;
    const int m = l.margin = metrics.margin;
    const int b = l.box = ColorBoxSize(m);
    const int text_width = metrics.text_width + 2 * m;
    const int text_height = metrics.text_height + 4 * m + 2;
    int width = kColorColumns * b + 2 * m;
    int height = kColorRows * b + 2 * m;
    if (metrics.has_default) {
        width = std::max(width, text_width);
        l.default_entry = {m, m, width - m, text_height + 2 * m};
        height += l.default_entry.Height() + 2 * m;
    }
    // The height so far is used as the top of this entry, so the default entry must already have
    // been added to it.
    if (metrics.has_more) {
        width = std::max(width, text_width);
        l.more_entry = {m, height, width - m, height + m + text_height};
        height += l.more_entry.Height() + m;
    }
    // Moves the grid below the default entry. With a margin of 3 and text 13 high, that entry
    // spans y 3 to 33, the shift is 33 and the first box starts at 36, one margin lower.
    const int shift = metrics.has_default ? l.default_entry.Height() + m : 0;
    for (int i = 0; i < kColorCount; ++i) {
        const int x = (i % kColorColumns) * b + m;
        const int y = (i / kColorColumns) * b + m + shift;
        l.boxes[i] = {x, y, x + b, y + b};
    }

    Rect w{at.x, at.y, at.x + width, at.y + height};
    // The left edge is corrected last, so a pop-up wider than the work area keeps its left side
    // visible.
    if (w.right > work_area.right) w = w.Offset(work_area.right - w.right, 0);
    if (w.left < work_area.left) w = w.Offset(work_area.left - w.left, 0);
    if (w.bottom > work_area.bottom) {
        // Puts the pop-up's bottom edge exactly on `picker_top`.
        w = w.Offset(0, picker_top - height - w.top);
        l.above = true;
    }
    l.window = w;
    return l;
}

// `at` is relative to the pop-up's own corner, like the entry rectangles, not to the coordinates
// of `layout.window`. An absent captioned entry has an empty rectangle and is skipped.
int ColorEntryAt(const ColorPopupLayout& layout, Point at) {
    if (!layout.default_entry.Empty() && layout.default_entry.Contains(at)) return kEntryDefault;
    if (!layout.more_entry.Empty() && layout.more_entry.Contains(at)) return kEntryMore;
    for (int i = 0; i < kColorCount; ++i)
        if (layout.boxes[i].Contains(at)) return i;
    return kEntryNone;
}

}  // namespace QorControls
