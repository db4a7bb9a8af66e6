// The Qt-free rules of the flat look: the numeric edit's rule, face names,
// one-pixel lines, the box, edit margin and combo arrow geometry, drop list
// placement and the radio group walk.
#include "controls/core/flat_look.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controls/core/log_font.h"
#include "controls/core/numeric_text.h"
#include "controls/core/spin_look.h"

namespace QorControls {
namespace {

TEST(NumericEditText, AcceptsSignedDecimalsAndTheirBeginnings) {
    for (const char* text : {"", "0", "-12.5", "+.5", ".", "-", "+", "-.", "1.", ".5",
                             "123456789012345678901234567890.0000000001"})
        EXPECT_TRUE(IsNumericEditText(text)) << '"' << text << '"';
    for (const char* text : {"1.2.3", "1-2", "--1", "+-1", "1e5", " 1", "1 ", "..", "1,5", "1+",
                             "\xd9\xa3" /* an Arabic-Indic digit */})
        EXPECT_FALSE(IsNumericEditText(text)) << '"' << text << '"';
}

TEST(LogFont, FaceNamesAreCutAtACharacterBoundary) {
    const std::string cyrillic20 =  // 20 two-byte letters: 40 bytes
        "\xd0\x90\xd0\x91\xd0\x92\xd0\x93\xd0\x94\xd0\x95\xd0\x96\xd0\x97\xd0\x98\xd0\x99"
        "\xd0\x9a\xd0\x9b\xd0\x9c\xd0\x9d\xd0\x9e\xd0\x9f\xd0\xa0\xd0\xa1\xd0\xa2\xd0\xa3";
    const std::string euro = "\xe2\x82\xac";  // three bytes
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DejaVu Sans", "DejaVu Sans"},
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(40, 'a'), std::string(31, 'a')},
        {cyrillic20, cyrillic20.substr(0, 30)},
        {std::string(29, 'a') + euro, std::string(29, 'a')},
        {std::string(28, 'a') + euro, std::string(28, 'a') + euro},
        {std::string("Arial\0Black", 11), "Arial"},
    };
    for (const auto& [name, stored] : cases) {
        LogFont lf;
        std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), 'x');
        lf.SetFaceName(name);
        EXPECT_EQ(lf.FaceName(), stored) << name;
        EXPECT_EQ(lf.lfFaceName[LogFont::kFaceSize - 1], '\0');
    }
}

TEST(GdiGeometry, LinesStopBeforeTheirEndPoint) {
    const Point horizontal[] = {{1, 0}, {4, 0}};
    EXPECT_EQ(PolylinePixels(horizontal), (std::vector<Point>{{1, 0}, {2, 0}, {3, 0}}));
    const Point upwards[] = {{0, 3}, {0, 0}};
    EXPECT_EQ(PolylinePixels(upwards), (std::vector<Point>{{0, 3}, {0, 2}, {0, 1}}));
    const Point single[] = {{5, 5}};
    EXPECT_TRUE(PolylinePixels(single).empty());
    // The tick: its arms meet at (5, 9), which the second segment sets; its
    // upper arm leaves the 12-pixel box.
    EXPECT_EQ(PolylinePixels(kTickOuter), (std::vector<Point>{{2, 6},
                                                              {3, 7},
                                                              {4, 8},
                                                              {5, 9},
                                                              {6, 8},
                                                              {7, 7},
                                                              {8, 6},
                                                              {9, 5},
                                                              {10, 4},
                                                              {11, 3},
                                                              {12, 2},
                                                              {13, 1}}));
    // The radio outline: 32 pixels, each once, none of them a face pixel.
    const std::vector<Point> outline = PolylinePixels(kRadioOutline);
    std::set<std::pair<int, int>> distinct;
    for (const Point& p : outline) distinct.insert({p.x, p.y});
    EXPECT_EQ(outline.size(), 32u);
    EXPECT_EQ(distinct.size(), outline.size());
    for (const Point& p : kRadioFacePixels) EXPECT_EQ(distinct.count({p.x, p.y}), 0u);
}

TEST(GdiGeometry, FramesSetTheirOutermostPixelsOnce) {
    EXPECT_EQ(FramePixels({0, 0, 12, 12}).size(), 44u);
    EXPECT_EQ(FramePixels({3, 3, 4, 4}), (std::vector<Point>{{3, 3}}));
    EXPECT_EQ(FramePixels({0, 0, 2, 1}).size(), 2u);
    EXPECT_TRUE(FramePixels({5, 5, 5, 9}).empty());
}

TEST(GdiGeometry, SmallEllipsesHaveTheirCornersCut) {
    // The radio button's dot: 4 x 4 without its corners.
    const EllipsePixels dot = ComputeEllipse({4, 4, 8, 8});
    std::set<std::pair<int, int>> inside;
    for (const Point& p : dot.inside) inside.insert({p.x, p.y});
    EXPECT_EQ(inside.size(), 12u);
    for (auto corner : {std::pair{4, 4}, std::pair{7, 4}, std::pair{4, 7}, std::pair{7, 7}})
        EXPECT_EQ(inside.count(corner), 0u);
    EXPECT_EQ(dot.outline.size(), 8u);  // all but the middle four
    // The radio circle's first row ends where the face pixels begin.
    const EllipsePixels circle = ComputeEllipse({0, 0, 12, 12});
    std::set<std::pair<int, int>> row0;
    for (const Point& p : circle.inside)
        if (p.y == 0) row0.insert({p.x, p.y});
    EXPECT_EQ(row0, (std::set<std::pair<int, int>>{{4, 0}, {5, 0}, {6, 0}, {7, 0}}));
    EXPECT_TRUE(ComputeEllipse({0, 0, 0, 5}).inside.empty());
}

TEST(FlatLook, BoxesAreCentredWithTruncation) {
    EXPECT_EQ(BoxRect({0, 0, 75, 23}), (Rect{0, 5, 12, 17}));
    EXPECT_EQ(BoxRect({0, 0, 75, 12}), (Rect{0, 0, 12, 12}));
    EXPECT_EQ(BoxRect({0, 0, 75, 9}), (Rect{0, -1, 12, 11}));  // -3 / 2 is -1
    EXPECT_EQ(kBoxTextLeft, 17);
}

TEST(FlatLook, EditMarginIsNeverNegative) {
    const int cases[][3] = {{21, 15, 2}, {23, 15, 3}, {17, 15, 0},
                            {16, 15, 0}, {10, 15, 0}, {0, 15, 0}};
    for (const auto& c : cases) EXPECT_EQ(EditMargin(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(FlatLook, ComboDropButtonAndArrow) {
    struct Case {
        int thumb;
        Rect button;
        std::array<Point, 3> arrow;
    };
    const Rect client{0, 0, 80, 22};
    const Case cases[] = {
        // Odd and even arrow boxes both end 13 wide: a 7-pixel arrow.
        {19, {59, 1, 79, 21}, {{{69, 9}, {75, 9}, {72, 12}}}},
        {17, {61, 1, 79, 21}, {{{69, 9}, {75, 9}, {72, 12}}}},
        {14, {64, 1, 79, 21}, {{{72, 10}, {76, 10}, {74, 12}}}},
        {8, {70, 1, 79, 21}, {{{75, 10}, {77, 10}, {76, 11}}}},
    };
    for (const Case& c : cases) {
        const ComboDropGeometry g = ComputeComboDrop(client, c.thumb);
        EXPECT_EQ(g.button, c.button) << c.thumb;
        EXPECT_EQ(g.arrow, c.arrow) << c.thumb;
    }
}

TEST(FlatLook, DropListsStayInsideTheWorkArea) {
    const Rect work{0, 0, 1600, 1160};
    EXPECT_EQ(KeepInsideHorizontally({1500, 100, 1800, 300}, work), (Rect{1300, 100, 1600, 300}));
    EXPECT_EQ(KeepInsideHorizontally({-20, 100, 280, 300}, work), (Rect{0, 100, 300, 300}));
    EXPECT_EQ(KeepInsideHorizontally({10, 100, 310, 300}, work), (Rect{10, 100, 310, 300}));
    // Wider than the area: its start is kept visible.
    EXPECT_EQ(KeepInsideHorizontally({100, 0, 1800, 10}, work), (Rect{0, 0, 1700, 10}));
    // A second screen's work area to the right of the first.
    EXPECT_EQ(KeepInsideHorizontally({3100, 0, 3300, 10}, {1600, 0, 3200, 1200}),
              (Rect{3000, 0, 3200, 10}));
}

TEST(FlatLook, TheRadioWalkGoesRoundTheGroupOnce) {
    // Groups: [0 1 2 3] and [4 5]; 2 is hidden or disabled.
    const GroupSibling siblings[] = {{true, true},  {false, true}, {false, false},
                                     {false, true}, {true, true},  {false, true}};
    EXPECT_EQ(RadioGroupWalk(siblings, 1), (std::vector<size_t>{3, 0}));
    EXPECT_EQ(RadioGroupWalk(siblings, 0), (std::vector<size_t>{1, 3}));
    EXPECT_EQ(RadioGroupWalk(siblings, 3), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(RadioGroupWalk(siblings, 5), (std::vector<size_t>{4}));
    // The button itself hidden: the others still once each, and the walk ends.
    EXPECT_EQ(RadioGroupWalk(siblings, 2), (std::vector<size_t>{3, 0, 1}));
    // No group start at all: every sibling is in one group.
    const GroupSibling plain[] = {{false, true}, {false, true}, {false, true}};
    EXPECT_EQ(RadioGroupWalk(plain, 2), (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(RadioGroupWalk(plain, 3).empty());
}

TEST(FlatLook, SpinHalvesAndArrows) {
    struct Case {
        Rect client;
        Rect upper, lower;
        std::array<Point, 3> up, down;
    };
    const Case cases[] = {
        // An even width leaves the rightmost column out; the arrows are
        // limited by the width: base 5, height 3.
        {{0, 0, 16, 34},
         {0, 0, 15, 17},
         {0, 17, 15, 34},
         {{{4, 9}, {10, 9}, {7, 6}}},
         {{{4, 24}, {10, 24}, {7, 27}}}},
        // An odd width keeps it; an odd height leaves the last row out.
        {{0, 0, 17, 35},
         {0, 0, 17, 17},
         {0, 17, 17, 34},
         {{{4, 10}, {12, 10}, {8, 6}}},
         {{{4, 23}, {12, 23}, {8, 27}}}},
        // Low and wide: limited by the height (base 3, height 2).
        {{10, 10, 41, 22},
         {10, 10, 41, 16},
         {10, 16, 41, 22},
         {{{23, 13}, {27, 13}, {25, 11}}},
         {{{23, 18}, {27, 18}, {25, 20}}}},
    };
    for (const Case& c : cases) {
        const SpinGeometry g = ComputeSpinGeometry(c.client);
        EXPECT_EQ(g.upper, c.upper) << c.client.Width();
        EXPECT_EQ(g.lower, c.lower) << c.client.Width();
        EXPECT_EQ(g.up_arrow, c.up) << c.client.Width();
        EXPECT_EQ(g.down_arrow, c.down) << c.client.Width();
    }
    // Too small for an arrow: still a geometry, no failure.
    const SpinGeometry tiny = ComputeSpinGeometry({0, 0, 2, 3});
    EXPECT_EQ(tiny.upper, (Rect{0, 0, 1, 1}));
}

TEST(FlatLook, SpinHalfColours) {
    const SpinColors c =
        MakeSpinColors(RGB(240, 240, 240), RGB(0, 0, 0), RGB(160, 160, 160), RGB(255, 255, 255),
                       RGB(0, 120, 215), RGB(255, 255, 255), RGB(0, 120, 215));
    EXPECT_EQ(c.hover_fill, RGB(179, 215, 244));
    EXPECT_EQ(c.pressed_fill, RGB(77, 161, 228));
    EXPECT_EQ(c.disabled_arrow, RGB(247, 247, 247));
    struct Case {
        const char* what;
        SpinHalfState state;
        SpinHalfColors colors;
    };
    const SpinHalfColors normal{c.frame, c.face, c.text};
    const SpinHalfColors hover{c.accent, c.hover_fill, c.text};
    const Case cases[] = {
        {"normal", {}, normal},
        {"hot", {.hot = true}, hover},
        {"hot while the other is pressed", {.hot = true, .other_pressed = true}, normal},
        {"focused", {.focused = true, .other_pressed = true}, hover},
        {"pressed",
         {.focused = true, .pressed = true, .hot = true},
         {c.accent, c.pressed_fill, c.pressed_arrow}},
        {"disabled",
         {.enabled = false, .focused = true, .hot = true},
         {c.frame, c.face, c.disabled_arrow}},
    };
    for (const Case& k : cases) {
        const SpinHalfColors got = ChooseSpinHalfColors(c, k.state);
        EXPECT_EQ(got.frame, k.colors.frame) << k.what;
        EXPECT_EQ(got.fill, k.colors.fill) << k.what;
        EXPECT_EQ(got.arrow, k.colors.arrow) << k.what;
    }
}

}  // namespace
}  // namespace QorControls
