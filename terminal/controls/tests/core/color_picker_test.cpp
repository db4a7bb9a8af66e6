// The colour pop-up's rules without a display: the table, the names and
// captions from the resource module or built in, the chosen entry and its
// fill, the arrow keys' walk and the pop-up's layout.
#include "controls/core/color_picker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/res_string.h"
#include "zezize_ru.h"

namespace QorControls {
namespace {

struct Named {
    COLORREF color;
    const char* name;
};

// As COLORREF (0x00BBGGRR), with the built-in names.
const Named kExpected[kColorCount] = {
    {0x000000, "Черный"},          {0x002AA5, "Коричневый"},
    {0x404000, "Темно-оливковый"}, {0x005500, "Темно-зеленый"},
    {0x5E0000, "Темно-синий с примесью зеленого"},
    {0x8B0000, "Темно-синий"},     {0x82004B, "Индиго"},
    {0x282828, "Темно-серый"},     {0x00008B, "Темно-красный"},
    {0x2068FF, "Оранжевый"},       {0x008B8B, "Темно-желтый"},
    {0x009300, "Зеленый"},         {0x8E8E38, "Синий с примесью зеленого"},
    {0xFF0000, "Синий"},           {0xC07B7B, "Сине-серый"},
    {0x666666, "Серый - 40"},      {0x0000FF, "Красный"},
    {0x5BADFF, "Светло-оранжевый"}, {0x32CD32, "Лайм"},
    {0x71B33C, "Зелено-синий"},    {0xD4FF7F, "Цвет морской волны"},
    {0xC09E7D, "Голубой"},         {0x800080, "Фиолетовый"},
    {0x808080, "Серый - 50"},      {0xCBC0FF, "Розовый"},
    {0x00D7FF, "Золотой"},         {0x00FFFF, "Желтый"},
    {0x00FF00, "Ярко-зеленый"},    {0xD0E040, "Бирюзовый"},
    {0xFFFFC0, "Небесно-голубой"}, {0x480048, "Сливовый"},
    {0xC0C0C0, "Светло-серый"},    {0xE1E4FF, "Розовый"},
    {0x8CB4D2, "Желтовато-коричневый"}, {0xE0FFFF, "Светло-желтый"},
    {0x98FB98, "Бледно-зеленый"},  {0xEEEEAF, "Бледно-бирюзовый"},
    {0x8B8368, "Бледно-голубой"},  {0xFAE6E6, "Бледно-лиловый"},
    {0xFFFFFF, "Белый"},
};

ZvLangString Str(uint32_t id, const char* text) {
    return {id, static_cast<uint32_t>(std::strlen(text)), text};
}

class ColorStrings : public ::testing::Test {
  protected:
    void Use(const std::vector<ZvLangString>& strings) {
        strings_ = strings;
        table_ = {ZV_LANG_TABLE_VERSION, static_cast<uint32_t>(strings_.size()), strings_.data(),
                  0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
        SetResourceModule(&table_);
    }
    void TearDown() override {
        SetResourceModule(nullptr);
        LoadColorPickerStrings();
    }

  private:
    std::vector<ZvLangString> strings_;
    ZvLangResourceTable table_{};
};

TEST(ColorTable, ColoursAndBuiltInNamesInOrder) {
    for (int i = 0; i < kColorCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TableColor(i), kExpected[i].color);
        EXPECT_EQ(BuiltInColorName(i), kExpected[i].name);
        EXPECT_EQ(ColorName(i), kExpected[i].name);  // nothing loaded yet
    }
    EXPECT_EQ(TableColor(-1), 0u);
    EXPECT_EQ(TableColor(kColorCount), 0u);
    EXPECT_EQ(ColorName(kColorCount), "");
    // The first entry wins: the two pinks differ, black is entry 0.
    EXPECT_EQ(FindTableColor(RGB(255, 192, 203)), 24);
    EXPECT_EQ(FindTableColor(0x000000), 0);
    EXPECT_EQ(FindTableColor(0x123456), -1);
    EXPECT_EQ(DefaultColorCaption(), "По умолчанию");
    EXPECT_EQ(MoreColorsCaption(), "Дополнительные цвета");
}

TEST_F(ColorStrings, LoadedNamesAndCaptionsWithBuiltInFallback) {
    // The resource's own texts differ from the built-in ones at 14 and 23;
    // 2510 and the more-colours caption are missing, 2539 is empty.
    const std::string long_name(300, 'x');
    Use({Str(2500, "Black"), Str(2514, "Серо-синий"), Str(2523, "Серый- 50"),
         Str(2530, long_name.c_str()), Str(2539, ""), Str(2550, "Default")});
    LoadColorPickerStrings();
    EXPECT_EQ(ColorName(0), "Black");
    EXPECT_EQ(ColorName(10), "Темно-желтый");
    EXPECT_EQ(ColorName(14), "Серо-синий");
    EXPECT_EQ(ColorName(23), "Серый- 50");
    EXPECT_EQ(ColorName(30), std::string(255, 'x'));
    EXPECT_EQ(ColorName(39), "Белый");
    EXPECT_EQ(DefaultColorCaption(), "Default");
    EXPECT_EQ(MoreColorsCaption(), "Дополнительные цвета");

    // The options terminal's ids; a cut name keeps whole characters.
    const std::string cyrillic = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "ж";
        return s;
    }();
    Use({Str(3410, "Schwarz"), Str(3449, cyrillic.c_str()), Str(3451, "Mehr")});
    LoadColorPickerStrings(kOptionsColorNameIds, kOptionsColorCaptionIds);
    EXPECT_EQ(ColorName(0), "Schwarz");
    EXPECT_EQ(ColorName(1), "Коричневый");
    EXPECT_EQ(ColorName(39).size(), 255u * 2);
    EXPECT_EQ(DefaultColorCaption(), "По умолчанию");
    EXPECT_EQ(MoreColorsCaption(), "Mehr");
}

TEST_F(ColorStrings, TheProgramsRussianTableNamesEveryColour) {
    SetResourceModule(&ZezizeRussianTable);
    LoadColorPickerStrings();
    for (int i = 0; i < kColorCount; ++i) EXPECT_FALSE(ColorName(i).empty()) << i;
    EXPECT_EQ(ColorName(14), "Серо-синий");  // the resource's own texts
    EXPECT_EQ(ColorName(23), "Серый- 50");
    EXPECT_EQ(ColorName(39), "Белый");
    EXPECT_EQ(DefaultColorCaption(), "По умолчанию");
    EXPECT_EQ(MoreColorsCaption(), "Дополнительные цвета");
    EXPECT_EQ(LoadResString(2248), "Параметры");  // the property window's root
}

TEST(ColorPopupRules, ChosenEntryAndFill) {
    struct Case {
        COLORREF initial;
        bool has_default, has_more;
        int chosen;
    } const cases[] = {
        {kDefaultColor, true, true, kEntryDefault},
        {kDefaultColor, false, true, kEntryMore},  // no default entry to show it
        {kDefaultColor, false, false, kEntryNone},
        {0x00FF00, true, true, 27},
        {0xFFFFFF, false, false, 39},
        {0x123456, true, true, kEntryMore},
        {0x123456, true, false, kEntryNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        EXPECT_EQ(ChosenColorEntry(c.initial, c.has_default, c.has_more), c.chosen);
    }
    // (255 x 207 + 215 x 48) / 256 = 246.5: rounded down.
    EXPECT_EQ(ChosenEntryFill(RGB(255, 255, 255), RGB(0, 120, 215)), RGB(206, 228, 246));
    EXPECT_EQ(ChosenEntryFill(RGB(0, 0, 0), RGB(255, 255, 255)), RGB(47, 47, 47));
}

TEST(ColorPopupRules, ArrowKeysWalkTheGrid) {
    using K = ColorKey;
    constexpr int D = kEntryDefault, M = kEntryMore, N = kEntryNone;
    struct Case {
        int from;
        K key;
        bool has_default, has_more;
        int to;
    } const cases[] = {
        // From the default entry.
        {D, K::Down, true, true, 0},
        {D, K::Right, true, false, 0},
        {D, K::Up, true, true, M},
        {D, K::Up, true, false, 39},
        {D, K::Left, true, true, M},
        {D, K::Left, true, false, 39},
        // From the more-colours entry.
        {M, K::Down, true, true, D},
        {M, K::Down, false, true, 0},
        {M, K::Right, true, true, D},
        {M, K::Right, false, true, 0},
        {M, K::Up, true, true, 39},
        {M, K::Left, false, true, 39},
        // Inside the grid.
        {0, K::Down, true, true, 8},
        {12, K::Up, true, true, 4},
        {3, K::Right, true, true, 4},
        {7, K::Right, true, true, 8},  // wraps to the next row
        {9, K::Left, true, true, 8},
        {8, K::Left, true, true, 7},  // wraps to the row above
        // Out of the grid: the chains, each caption present or not.
        {35, K::Down, true, true, M},
        {35, K::Down, true, false, D},
        {35, K::Down, false, false, 0},
        {39, K::Right, true, true, M},
        {39, K::Right, true, false, D},
        {39, K::Right, false, false, 0},
        {5, K::Up, true, true, D},
        {5, K::Up, false, true, M},
        {5, K::Up, false, false, 39},
        {0, K::Left, true, true, D},
        {0, K::Left, false, true, M},
        {0, K::Left, false, false, 39},
        // From none, and from a caption entry that does not exist.
        {N, K::Down, true, true, M},
        {N, K::Right, false, false, 0},
        {D, K::Down, false, false, 0},
        {M, K::Up, false, false, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " key " << static_cast<int>(c.key) << " "
                                          << c.has_default << c.has_more);
        EXPECT_EQ(NextColorEntry(c.from, c.key, c.has_default, c.has_more), c.to);
    }
    // With both captions: 39, Right, Down, Down.
    int entry = NextColorEntry(39, K::Right, true, true);
    EXPECT_EQ(entry, M);
    entry = NextColorEntry(entry, K::Down, true, true);
    EXPECT_EQ(entry, D);
    EXPECT_EQ(NextColorEntry(entry, K::Down, true, true), 0);
}

TEST(ColorPopupRules, BoxSizeFromTheMargin) {
    EXPECT_EQ(ColorBoxSize(2), 18);
    EXPECT_EQ(ColorBoxSize(5), 18);  // 18 - 10 - 2 = 6
    EXPECT_EQ(ColorBoxSize(6), 19);  // 4 left: 2 x 6 + 7
    EXPECT_EQ(ColorBoxSize(8), 23);
}

TEST(ColorPopupRules, LayoutWithAndWithoutCaptions) {
    const Rect screen{0, 0, 800, 800};
    ColorPopupMetrics none;
    ColorPopupLayout l = LayoutColorPopup({100, 100}, none, screen, 80);
    EXPECT_EQ(l.window, (Rect{100, 100, 248, 194}));  // 8 x 18 + 4, 5 x 18 + 4
    EXPECT_TRUE(l.default_entry.Empty());
    EXPECT_TRUE(l.more_entry.Empty());
    EXPECT_EQ(l.boxes[0], (Rect{2, 2, 20, 20}));
    EXPECT_EQ(l.boxes[39], (Rect{128, 74, 146, 92}));
    EXPECT_FALSE(l.above);

    // Captions 120 x 13: the text box 124 x 23.
    ColorPopupMetrics both{2, 120, 13, true, true};
    l = LayoutColorPopup({100, 100}, both, screen, 80);
    EXPECT_EQ(l.default_entry, (Rect{2, 2, 146, 27}));
    EXPECT_EQ(l.more_entry, (Rect{2, 123, 146, 148}));
    EXPECT_EQ(l.window, (Rect{100, 100, 248, 250}));
    EXPECT_EQ(l.boxes[0], (Rect{2, 29, 20, 47}));
    EXPECT_EQ(l.boxes[39], (Rect{128, 101, 146, 119}));
    EXPECT_EQ(ColorEntryAt(l, {10, 10}), kEntryDefault);
    EXPECT_EQ(ColorEntryAt(l, {145, 147}), kEntryMore);
    EXPECT_EQ(ColorEntryAt(l, {20, 29}), 1);
    EXPECT_EQ(ColorEntryAt(l, {1, 29}), kEntryNone);  // the margin

    // A wider caption widens the window and both entries.
    ColorPopupMetrics wide{2, 200, 13, true, true};
    l = LayoutColorPopup({100, 100}, wide, screen, 80);
    EXPECT_EQ(l.window.Width(), 204);
    EXPECT_EQ(l.default_entry.right, 202);
    EXPECT_EQ(l.more_entry.right, 202);

    // Only the more-colours entry: the boxes stay at the top.
    ColorPopupMetrics more{2, 120, 13, false, true};
    l = LayoutColorPopup({100, 100}, more, screen, 80);
    EXPECT_EQ(l.boxes[0], (Rect{2, 2, 20, 20}));
    EXPECT_EQ(l.more_entry, (Rect{2, 94, 146, 119}));
    EXPECT_EQ(l.window.Height(), 121);
}

TEST(ColorPopupRules, KeptInsideTheWorkArea) {
    const Rect screen{0, 0, 800, 800};
    const ColorPopupMetrics both{2, 120, 13, true, true};  // 148 x 150
    // Past the right edge: moved left to end at it.
    ColorPopupLayout l = LayoutColorPopup({700, 100}, both, screen, 80);
    EXPECT_EQ(l.window, (Rect{652, 100, 800, 250}));
    // Past the left edge (a picker at x 0 opens at -1): moved right.
    l = LayoutColorPopup({-1, 100}, both, screen, 80);
    EXPECT_EQ(l.window.left, 0);
    // Past the bottom: above the picker whose top is 730.
    l = LayoutColorPopup({100, 750}, both, screen, 730);
    EXPECT_EQ(l.window, (Rect{100, 580, 248, 730}));
    EXPECT_TRUE(l.above);
    // Both at the bottom right corner.
    l = LayoutColorPopup({780, 790}, both, screen, 770);
    EXPECT_EQ(l.window, (Rect{652, 620, 800, 770}));
    // Exactly fitting: unmoved.
    l = LayoutColorPopup({652, 650}, both, screen, 630);
    EXPECT_EQ(l.window, (Rect{652, 650, 800, 800}));
}

}  // namespace
}  // namespace QorControls
