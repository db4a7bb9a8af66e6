// The toolbar's buttons without a window: sizes, separators and their
// hiding, the layouts, the resource entry with every truncation, the looks
// of DrawButton's table and the inactive images' colours.
#include <gtest/gtest.h>

#include "base/res_string.h"
#include "controls/core/sys_colors.h"
#include "controls/core/toolbar_buttons.h"

namespace QorControls {
namespace {

// Gives each button's left edge, with -1 for a hidden one. The buttons laid out here start at 3 or
// later, so -1 cannot be mistaken for a position.
std::vector<int> Lefts(const ToolBarButtons& bar) {
    std::vector<int> out;
    for (const ToolButton& b : bar.Buttons()) out.push_back(b.IsHidden() ? -1 : b.rect.left);
    return out;
}

TEST(ToolBarButtons, ThreeButtonsLayOutAsTheCheckSays) {
    ToolBarButtons bar;
    bar.SetSizes({23, 22}, {16, 15});
    // The command 0 stands for a separator.
    const uint32_t ids[] = {100, 0, 101};
    bar.SetButtons(ids);
    const Size size = bar.CalcLayout(true, false);
    // Width: a margin of 3, a button of 23, a separator of 23 / 3 = 7, a button of 23 and a margin
    // of 3 make 59. Height: 3 + 22 + 3 = 28.
    EXPECT_EQ(size, (Size{59, 28}));
    ASSERT_EQ(bar.GetCount(), 3);
    const Rect expected[] = {{3, 3, 26, 25}, {26, 3, 33, 25}, {33, 3, 56, 25}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bar.Buttons()[i].rect, expected[i]) << i;
    EXPECT_EQ(bar.Buttons()[2].image, 1);  // images count the buttons only
    // The state sits in the high 16 bits of the style word and the style in the low 16. New
    // buttons start disabled.
    EXPECT_EQ(bar.GetButtonStyle(0), static_cast<uint32_t>(TBSTATE_DISABLED) << 16);
    EXPECT_EQ(bar.GetButtonStyle(1), static_cast<uint32_t>(TBSTATE_DISABLED) << 16 | TBSTYLE_SEP);
    EXPECT_EQ(bar.CommandToIndex(101), 2);
    EXPECT_EQ(bar.CommandToIndex(102), -1);
    EXPECT_EQ(bar.HitTest({30, 10}), -1);  // the separator
    // A rectangle's left and top edges belong to it and its right edge does not, so x = 33 is
    // button 2 and no longer the separator.
    EXPECT_EQ(bar.HitTest({33, 3}), 2);

    // With a gripper the buttons start a third of a button later.
    bar.CalcLayout(true, true, 28);
    // The gripper is 23 / 3 = 7 wide, which moves the first button from 3 to 10 and the others by
    // the same 7.
    EXPECT_EQ(Lefts(bar), (std::vector<int>{10, 33, 40}));
    EXPECT_EQ(bar.GripperSize(), (Size{7, 28}));
}

TEST(ToolBarButtons, SizesFollowTheImagesAndSeparatorsAThirdOfAButton) {
    ToolBarButtons bar;
    EXPECT_EQ(bar.ButtonSize(), (Size{23, 22}));
    EXPECT_EQ(bar.ImageSize(), (Size{16, 15}));
    const uint32_t ids[] = {1, 0, 2};
    bar.SetButtons(ids);
    bar.LoadDefaultBitmaps();
    // A button is 7 larger than its image in both directions, so images of 16 by 16 give buttons
    // of 23 by 23.
    EXPECT_EQ(bar.ButtonSize(), (Size{23, 23}));
    EXPECT_EQ(bar.ImageSize(), (Size{16, 16}));
    EXPECT_EQ(bar.NormalBitmap(), 100u);
    EXPECT_EQ(bar.HighColourBitmap(), 131u);
    EXPECT_EQ(bar.Buttons()[1].width, 7);
    bar.SetSizes({31, 30}, {24, 23});
    EXPECT_EQ(bar.Buttons()[0].width, 31);
    // New sizes also reach buttons that already exist, and the separator follows with 31 / 3 = 10.
    EXPECT_EQ(bar.Buttons()[1].width, 10);
    bar.SetBitmaps(7, 0, 24, 23);  // the same size: the sizes stay
    EXPECT_EQ(bar.ButtonSize(), (Size{31, 30}));
}

TEST(ToolBarButtons, AVerticalBarStacksButtonsAndSeparators) {
    ToolBarButtons bar;
    const uint32_t ids[] = {1, 0, 2};
    bar.SetButtons(ids);
    const Size size = bar.CalcLayout(false, true, 29);
    // Gripper 22 / 3 = 7 high; separators button-wide and 7 high.
    EXPECT_EQ(bar.GripperSize(), (Size{29, 7}));
    // Down the bar: margin 3 plus gripper 7 gives 10, a button of 22 ends at 32, the separator of
    // 7 at 39 and the last button at 61. The bottom margin makes the height 64.
    const Rect expected[] = {{3, 10, 26, 32}, {3, 32, 26, 39}, {3, 39, 26, 61}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bar.Buttons()[i].rect, expected[i]) << i;
    EXPECT_EQ(size, (Size{29, 64}));
    ToolBarButtons empty;
    // Without buttons only the margins remain, 3 on each side.
    EXPECT_EQ(empty.CalcLayout(true, false), (Size{6, 6}));
}

TEST(ToolBarButtons, HidingAGroupHidesItsSeparatorAndShowingOneShowsIt) {
    ToolBarButtons bar;
    // Three groups: buttons 0 and 1, button 3, and button 5, with separators at 2 and 4. Each
    // separator belongs to the group before it.
    const uint32_t ids[] = {1, 2, 0, 3, 0, 4};
    bar.SetButtons(ids);
    // Changes the hidden bit alone and keeps the rest of the style word. The answer is
    // SetButtonStyle's: whether anything changed.
    const auto hide = [&](int i, bool hidden) {
        const uint32_t style = bar.GetButtonStyle(i);
        const uint32_t bit = static_cast<uint32_t>(TBSTATE_HIDDEN) << 16;
        return bar.SetButtonStyle(i, hidden ? style | bit : style & ~bit);
    };
    EXPECT_TRUE(hide(0, true));
    EXPECT_FALSE(bar.Buttons()[2].IsHidden());  // button 2 still shows
    EXPECT_TRUE(hide(1, true));
    EXPECT_TRUE(bar.Buttons()[2].IsHidden());
    EXPECT_FALSE(bar.Buttons()[4].IsHidden());
    bar.CalcLayout(true, false);
    // Hidden entries take no room, so the first visible button moves up to the margin at 3; the
    // next entries follow at 3 + 23 = 26 and 26 + 7 = 33.
    EXPECT_EQ(Lefts(bar), (std::vector<int>{-1, -1, -1, 3, 26, 33}));
    EXPECT_TRUE(hide(3, true));  // a group of one
    EXPECT_TRUE(bar.Buttons()[4].IsHidden());
    EXPECT_TRUE(hide(5, true));  // the last group: no separator after it
    EXPECT_TRUE(hide(0, false));
    // One visible button is enough to bring its group's separator back. Separator 4 stays hidden
    // because button 3, its whole group, still is.
    EXPECT_FALSE(bar.Buttons()[2].IsHidden());
    EXPECT_TRUE(bar.Buttons()[4].IsHidden());
    EXPECT_FALSE(hide(0, false));  // unchanged: nothing happens
    // Cleared first, so that the flag seen below can only come from the style change.
    bar.SetLayoutDirty(false);
    EXPECT_TRUE(bar.SetButtonStyle(0, TBSTATE_CHECKED << 16 | 0x40));  // other bits kept
    EXPECT_EQ(bar.GetButtonStyle(0), static_cast<uint32_t>(TBSTATE_CHECKED) << 16 | 0x40);
    EXPECT_TRUE(bar.LayoutDirty());
    EXPECT_FALSE(bar.SetButtonStyle(9, 0));
    EXPECT_EQ(bar.GetButtonStyle(9), 0u);
}

// A resource table holding the toolbar 128 as the given bytes, and the
// strings of its commands.
class ToolBarResourceTest : public ::testing::Test {
  protected:
    // The bytes are stored before the entry is built, because the entry points into m_bytes, and
    // the table in turn points at the entry. SetResourceModule gets only an address, so all of
    // them are members that live as long as the test.
    void Install(const std::string& bytes) {
        m_bytes = bytes;
        m_binary = {241, 128, static_cast<uint32_t>(m_bytes.size()),
                    reinterpret_cast<const unsigned char*>(m_bytes.data())};
        m_table = {
            ZV_LANG_TABLE_VERSION, 2, m_strings, 0, nullptr, 0, nullptr, 0, nullptr, 1, &m_binary};
        SetResourceModule(&m_table);
    }
    // Detaches the table before the fixture's members it points to are destroyed.
    void TearDown() override { SetResourceModule(nullptr); }

    // Writes each word low byte first, as the resource has it: 100 becomes the bytes 0x64 and
    // 0x00.
    static std::string Words(std::initializer_list<uint16_t> words) {
        std::string out;
        for (uint16_t w : words) {
            out.push_back(static_cast<char>(w & 0xFF));
            out.push_back(static_cast<char>(w >> 8));
        }
        return out;
    }

  private:
    std::string m_bytes;
    ZvLangBinary m_binary{};
    // The number is the text's length. The part after the line break becomes the tooltip; a text
    // without one is used whole.
    const ZvLangString m_strings[2] = {{100, 16, "Open a file\nOpen"}, {101, 5, "Print"}};
    ZvLangResourceTable m_table{};
};

TEST_F(ToolBarResourceTest, LoadToolBarTakesButtonsSizesAndTooltips) {
    // The words are 1, the image width and height, the number of entries with separators included,
    // and then the commands. Bytes after the last command are ignored.
    Install(Words({1, 16, 15, 3, 100, 0, 101}) + "tail");
    ToolBarButtons bar;
    bar.LoadDefaultBitmaps();
    ASSERT_TRUE(bar.LoadToolBar(128));
    EXPECT_EQ(bar.ButtonSize(), (Size{23, 22}));
    EXPECT_EQ(bar.ImageSize(), (Size{16, 15}));
    EXPECT_EQ(bar.NormalBitmap(), 128u);
    // Loading drops the high-colour bitmap that the default bitmaps had set.
    EXPECT_EQ(bar.HighColourBitmap(), 0u);
    ASSERT_EQ(bar.GetCount(), 3);
    EXPECT_EQ(bar.Buttons()[0].tooltip, "Open");
    EXPECT_EQ(bar.Buttons()[1].tooltip, "");
    EXPECT_EQ(bar.Buttons()[2].tooltip, "Print");
    EXPECT_TRUE(bar.LoadToolBar(0x10080));  // only the low 16 bits name it
    EXPECT_FALSE(bar.LoadToolBar(129));
}

TEST_F(ToolBarResourceTest, EveryTruncationAnswersFalseAndChangesNothing) {
    // Seven words are 14 bytes, and the loop cuts after each of 0 to 13 of them, also in the
    // middle of a word. Images of 24 by 23 differ from the default 16 by 16, so sizes applied
    // before the failure would show.
    const std::string whole = Words({1, 24, 23, 3, 100, 0, 101});
    for (size_t n = 0; n < whole.size(); ++n) {
        Install(whole.substr(0, n));
        ToolBarButtons bar;
        const uint32_t ids[] = {7};
        bar.SetButtons(ids);
        bar.LoadDefaultBitmaps();
        EXPECT_FALSE(bar.LoadToolBar(128)) << n;
        EXPECT_EQ(bar.GetCount(), 1) << n;
        EXPECT_EQ(bar.Buttons()[0].command, 7u) << n;
        EXPECT_EQ(bar.ButtonSize(), (Size{23, 23})) << n;
        EXPECT_EQ(bar.NormalBitmap(), 100u) << n;
    }
    SetResourceModule(nullptr);
    ToolBarButtons bar;
    EXPECT_FALSE(bar.LoadToolBar(128));
}

TEST(ToolBarLook, DrawButtonsTableInBothLooks) {
    struct Case {
        bool flat;
        uint8_t state;
        ToolButtonLook::Fill fill;
        ToolButtonLook::Frame frame;
        bool inactive, normal;
        Point inactive_at, normal_at;
    };
    using L = ToolButtonLook;
    // Disabled wins over pressed and hot: with all three set, only the inactive image is drawn,
    // without a frame.
    const uint8_t all = TBSTATE_DISABLED | TBSTATE_PRESSED | TBSTATE_HOT;
    const Case cases[] = {
        {true, all, L::kBackground, L::kNoFrame, true, false, {}, {}},
        {true,
         TBSTATE_PRESSED | TBSTATE_HOT,
         L::kPressedFill,
         L::kAccentFrame,
         false,
         true,
         {},
         {}},
        {true, TBSTATE_HOT, L::kHoverFill, L::kAccentFrame, true, true, {1, 1}, {-1, -1}},
        {true, TBSTATE_CHECKED, L::kBackground, L::kNoFrame, false, true, {}, {}},
        {false, all, L::kBackground, L::kNoFrame, true, false, {}, {}},
        {false, TBSTATE_PRESSED | TBSTATE_HOT, L::kBackground, L::kSunken, false, true, {}, {1, 1}},
        {false, TBSTATE_HOT, L::kBackground, L::kRaised, false, true, {}, {}},
        {false, 0, L::kBackground, L::kNoFrame, false, true, {}, {}},
    };
    for (const Case& c : cases) {
        const ToolButtonLook look = LookOfToolButton(c.flat, c.state);
        // The state is a byte, which a stream would print as a character, hence the int.
        EXPECT_EQ(look.fill, c.fill) << c.flat << int(c.state);
        EXPECT_EQ(look.frame, c.frame) << c.flat << int(c.state);
        EXPECT_EQ(look.inactive_first, c.inactive) << c.flat << int(c.state);
        EXPECT_EQ(look.normal, c.normal) << c.flat << int(c.state);
        // The inactive image's offset matters only where that image is drawn. The flat hot look
        // draws it at (1, 1) as a shadow under the normal image at (-1, -1).
        if (c.inactive) {
            EXPECT_EQ(look.inactive_offset, c.inactive_at);
        }
        EXPECT_EQ(look.normal_offset, c.normal_at) << c.flat << int(c.state);
    }
}

TEST(ToolBarLook, ColoursAndInactivePixelsUnderTheWindowsDefaults) {
    // The fixed colour source makes the expected values independent of the machine's own colours.
    const ToolBarColours flat = ComputeToolBarColours(true, WindowsDefaultSysColor);
    EXPECT_EQ(flat.hover, RGB(179, 215, 244));
    EXPECT_EQ(flat.pressed, RGB(77, 161, 228));
    EXPECT_EQ(flat.background, RGB(245, 245, 245));
    EXPECT_EQ(flat.accent, RGB(0, 120, 215));
    EXPECT_EQ(flat.line, RGB(184, 184, 184));
    EXPECT_EQ(ComputeToolBarColours(false, WindowsDefaultSysColor).background, RGB(240, 240, 240));
    // Black: grey 0, lightened by 130 to 130; 86 % of 130 is 112, plus 14 %
    // of the hover fill (25, 30, 34).
    EXPECT_EQ(InactivePixel(RGB(0, 0, 0), flat.hover), RGB(137, 142, 146));
    // (200, 100, 0): grey 100, lightened to 100 + 155 * 130 / 255 = 179.
    EXPECT_EQ(InactivePixel(RGB(200, 100, 0), flat.hover), RGB(179, 184, 188));
}

}  // namespace
}  // namespace QorControls
