/*
 * Holds the button list of a toolbar and computes sizes, positions and drawing attributes for it,
 * without drawing anything. A toolbar resource is parsed into command ids, the ids become buttons
 * with image indices and tool tips, and the sizes then give each button its extent along the bar.
 * Changes to buttons or sizes mark the layout dirty; CalcLayout assigns the rectangles that
 * HitTest reads, so it has to run before hits mean anything. The free functions at the end turn a
 * button state into a look and derive the colours.
 */
#include "controls/core/toolbar_buttons.h"

#include "base/res_string.h"
#include "controls/core/sys_colors.h"

namespace QorControls {

std::optional<ToolBarResource> ParseToolBarResource(std::span<const unsigned char> bytes) {
    // Reads the i-th little-endian 16-bit word without a bounds check, so both size tests below
    // must come before the reads they cover.
    const auto word = [&](size_t i) {
        return static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    if (bytes.size() < 8) return std::nullopt;
    const size_t count = word(3);
    // Four header words precede the ids, so a count of 3 needs 14 bytes. Extra bytes after the ids
    // are accepted and ignored.
    if (bytes.size() < 2 * (4 + count)) return std::nullopt;
    ToolBarResource out;
    out.image_width = static_cast<int>(word(1));
    out.image_height = static_cast<int>(word(2));
    out.ids.reserve(count);
    for (size_t i = 0; i < count; ++i) out.ids.push_back(word(4 + i));
    return out;
}

// Takes what follows the first newline, so "Save the file\nSave" gives "Save". Text without a
// newline is used whole.
std::string ToolTipOfString(std::string_view text) {
    const size_t nl = text.find('\n');
    return std::string(nl == std::string_view::npos ? text : text.substr(nl + 1));
}

ToolBarButtons::ToolBarButtons() = default;

// A separator takes a third of a button, rounded down: 7 pixels for a 23 pixel button. This is the
// extent along the bar, so in a vertical bar it serves as the separator's height.
uint16_t ToolBarButtons::WidthOf(const ToolButton& b) const {
    return static_cast<uint16_t>(b.IsSeparator() ? m_button.cx / 3 : m_button.cx);
}

// Command id 0 stands for a separator and uses up no image, so the ids 10, 0, 20 give images 0 and
// 1 to the two buttons. Buttons start disabled until their state is set.
void ToolBarButtons::SetButtons(std::span<const uint32_t> ids) {
    m_buttons.clear();
    int32_t image = 0;
    for (const uint32_t id : ids) {
        ToolButton b;
        b.command = id;
        b.state = TBSTATE_DISABLED;
        if (id != 0) {
            b.image = image++;
        } else {
            b.style = TBSTYLE_SEP;
        }
        b.width = WidthOf(b);
        m_buttons.push_back(std::move(b));
    }
    LoadToolTips();
    m_layout_dirty = true;
}

void ToolBarButtons::LoadToolTips() {
    // UTF-8 as the table holds it, whatever the ANSI code page.
    const ZvLangResourceTable* table = GetResourceModule();
    for (ToolButton& b : m_buttons)
        if (b.command != 0)
            b.tooltip = table ? ToolTipOfString(FindResString(*table, b.command)) : "";
}

void ToolBarButtons::SetSizes(Size button, Size image) {
    m_button = button;
    m_image = image;
    for (ToolButton& b : m_buttons) b.width = WidthOf(b);
    m_layout_dirty = true;
}

// A width or height of -1 keeps the present sizes. Otherwise a changed image size also resizes the
// buttons to the image plus 7 pixels each way, so 16 by 16 images give 23 by 23 buttons.
void ToolBarButtons::SetBitmaps(uint32_t normal, uint32_t high_colour, int width, int height) {
    if (width != -1 && height != -1 && (width != m_image.cx || height != m_image.cy))
        SetSizes({width + 7, height + 7}, {width, height});
    m_normal_bitmap = normal;
    m_high_bitmap = high_colour;
}

void ToolBarButtons::LoadDefaultBitmaps() {
    SetBitmaps(100, 131, 16, 16);
}

// Parsing comes before any change, so a resource that is absent or too short leaves the toolbar as
// it was. SetSizes follows SetButtons and recomputes the widths that the new buttons took from the
// old size.
bool ToolBarButtons::LoadToolBar(uint32_t id) {
    const auto parsed = ParseToolBarResource(LoadResBinary(RT_TOOLBAR, id & 0xFFFF));
    if (!parsed) return false;
    SetButtons(parsed->ids);
    SetSizes({parsed->image_width + 7, parsed->image_height + 7},
             {parsed->image_width, parsed->image_height});
    SetBitmaps(id & 0xFFFF, 0);
    return true;
}

uint32_t ToolBarButtons::GetButtonStyle(int index) const {
    if (index < 0 || index >= GetCount()) return 0;
    const ToolButton& b = m_buttons[static_cast<size_t>(index)];
    // The state sits in bits 16 to 23 and the style in bits 0 to 7, the same packing
    // SetButtonStyle takes apart. An index out of range gives 0.
    return static_cast<uint32_t>(b.state) << 16 | b.style;
}

// Returns true only when something changed; a bad index or an equal value leaves the layout flag
// untouched. A change of the hidden bit is carried over to the separator that ends the button's
// group.
bool ToolBarButtons::SetButtonStyle(int index, uint32_t value) {
    if (index < 0 || index >= GetCount()) return false;
    ToolButton& b = m_buttons[static_cast<size_t>(index)];
    const auto style = static_cast<uint8_t>(value & 0xFF);
    const auto state = static_cast<uint8_t>((value >> 16) & 0xFF);
    if (style == b.style && state == b.state) return false;
    const bool hidden_changed = ((state ^ b.state) & TBSTATE_HIDDEN) != 0;
    b.style = style;
    b.state = state;
    if (hidden_changed) {
        const int n = GetCount();
        int next = index + (b.IsHidden() ? 1 : 0);
        while (next < n && !m_buttons[static_cast<size_t>(next)].IsSeparator()) ++next;
        if (next < n) {
            ToolButton& sep = m_buttons[static_cast<size_t>(next)];
            if (!b.IsHidden()) {
                sep.state &= static_cast<uint8_t>(~TBSTATE_HIDDEN);
            } else {
                // The separator goes only when its whole group is hidden. The two loops look left
                // to the previous separator and right to this one; a single shown button on either
                // side keeps it.
                bool all_hidden = true;
                for (int k = index - 1; k >= 0 && !m_buttons[static_cast<size_t>(k)].IsSeparator();
                     --k)
                    all_hidden = all_hidden && m_buttons[static_cast<size_t>(k)].IsHidden();
                for (int k = index + 1; k < next; ++k)
                    all_hidden = all_hidden && m_buttons[static_cast<size_t>(k)].IsHidden();
                if (all_hidden) sep.state |= TBSTATE_HIDDEN;
            }
        }
    }
    m_layout_dirty = true;
    return true;
}

int ToolBarButtons::CommandToIndex(uint32_t id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_buttons[static_cast<size_t>(i)].command == id) return i;
    return -1;
}

int ToolBarButtons::HitTest(Point p) const {
    for (int i = 0; i < GetCount(); ++i) {
        const ToolButton& b = m_buttons[static_cast<size_t>(i)];
        // CalcLayout skips hidden buttons and leaves their old rectangles in place, so the hidden
        // test is needed to keep those from matching.
        if (!b.IsHidden() && !b.IsSeparator() && b.rect.Contains(p)) return i;
    }
    return -1;
}

// Lays the shown buttons end to end and returns the size the bar needs, with a margin on every
// side. With 23 pixel buttons and a gripper, a horizontal bar puts a button at 7, a separator at
// 30 and the next button at 37, each plus the margin.
Size ToolBarButtons::CalcLayout(bool horizontal, bool gripper, int client_extent) {
    m_gripper =
        horizontal ? Size{m_button.cx / 3, client_extent} : Size{client_extent, m_button.cy / 3};
    int position = gripper ? (horizontal ? m_gripper.cx : m_gripper.cy) : 0;
    for (ToolButton& b : m_buttons) {
        if (b.IsHidden()) continue;
        if (horizontal) {
            b.rect = {kMargin + position, kMargin, kMargin + position + b.width,
                      kMargin + m_button.cy};
            position += b.width;
        } else {
            // In a vertical bar a separator spans the full button width and its stored width
            // becomes its height.
            const int w = b.IsSeparator() ? m_button.cx : b.width;
            const int h = b.IsSeparator() ? b.width : m_button.cy;
            b.rect = {kMargin, kMargin + position, kMargin + w, kMargin + position + h};
            position += h;
        }
    }
    if (m_buttons.empty()) return {2 * kMargin, 2 * kMargin};
    return horizontal ? Size{position + 2 * kMargin, m_button.cy + 2 * kMargin}
                      : Size{m_button.cx + 2 * kMargin, position + 2 * kMargin};
}

// Disabled outranks pressed, and pressed outranks hot, when several state bits are set. A hot flat
// button appears lifted: the inactive image is shifted down and right by one pixel, the normal one
// up and left.
ToolButtonLook LookOfToolButton(bool flat, uint8_t state) {
    ToolButtonLook look;
    if (state & TBSTATE_DISABLED) {
        look.normal = false;
        look.inactive_first = true;
    } else if (state & TBSTATE_PRESSED) {
        if (flat) {
            look.fill = ToolButtonLook::kPressedFill;
            look.frame = ToolButtonLook::kAccentFrame;
        } else {
            look.frame = ToolButtonLook::kSunken;
            look.normal_offset = {1, 1};
        }
    } else if (state & TBSTATE_HOT) {
        if (flat) {
            look.fill = ToolButtonLook::kHoverFill;
            look.frame = ToolButtonLook::kAccentFrame;
            look.inactive_first = true;
            look.inactive_offset = {1, 1};
            look.normal_offset = {-1, -1};
        } else {
            look.frame = ToolButtonLook::kRaised;
        }
    }
    return look;
}

ToolBarColours ComputeToolBarColours(bool flat, COLORREF (*sys)(int)) {
    ToolBarColours c;
    c.hover = QorBlendColor(sys(COLOR_WINDOW), sys(COLOR_HIGHLIGHT));
    c.pressed = QorBlendColor(sys(COLOR_HIGHLIGHT), sys(COLOR_WINDOW));
    c.background = flat ? QorBlendColor(sys(COLOR_BTNFACE), sys(COLOR_WINDOW)) : sys(COLOR_BTNFACE);
    c.accent = sys(COLOR_MENUHILIGHT);
    c.line = QorBlendColor(sys(COLOR_BTNSHADOW), sys(COLOR_BTNFACE));
    return c;
}

COLORREF InactivePixel(COLORREF pixel, COLORREF hover) {
    const int grey = (GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel)) / 3;
    const COLORREF light = LightenColor(130, RGB(grey, grey, grey));
    // Each part is rounded on its own, yet the sum still fits a byte: 255 with 255 gives 219 + 36
    // = 255.
    const auto mix = [](int a, int b) { return MulDiv(a, 86, 100) + MulDiv(b, 14, 100); };
    return RGB(mix(GetRValue(light), GetRValue(hover)), mix(GetGValue(light), GetGValue(hover)),
               mix(GetBValue(light), GetBValue(hover)));
}

}  // namespace QorControls
