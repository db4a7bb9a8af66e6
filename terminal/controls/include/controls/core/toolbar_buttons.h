// The toolbar's buttons without a window: the button records, their sizes,
// styles and the hiding of separators, the fixed layout of a horizontal and
// of a vertical bar, the look of a button in each state, the inactive
// images' colours and the toolbar resource (RT_TOOLBAR) of the current
// resource module. Qt-free; GUI thread only (the resource module is read on
// any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

namespace QorControls {

// Button state bits and the separator style bit.
enum : uint8_t {
    TBSTATE_CHECKED = 0x01,
    TBSTATE_PRESSED = 0x02,
    TBSTATE_DISABLED = 0x04,
    TBSTATE_HIDDEN = 0x08,
    TBSTATE_HOT = 0x80,
    TBSTYLE_SEP = 0x01
};

// The resource kind of toolbars in a resource table.
constexpr uint32_t RT_TOOLBAR = 241;

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct ToolButton {
    uint32_t command = 0;  // 0: a separator
    int32_t image = 0;     // counts the non-separators only
    uint8_t state = 0;
    uint8_t style = 0;
    uint16_t width = 0;
    std::string tooltip;  // empty: none
    Rect rect;            // client coordinates, set by the layout

    bool IsSeparator() const { return (style & TBSTYLE_SEP) != 0; }
    bool IsHidden() const { return (state & TBSTATE_HIDDEN) != 0; }
};

// The toolbar resource: a sequence of 16-bit words (version, image width,
// image height, button count, that many command ids). Empty for a missing,
// short or cut entry, or one whose image size is 0.
struct ToolBarResource {
    int image_width = 0;
    int image_height = 0;
    std::vector<uint32_t> ids;
};
std::optional<ToolBarResource> ParseToolBarResource(std::span<const unsigned char> bytes);

// The tooltip of a command's string: the part after its first '\n', or all
// of it.
std::string ToolTipOfString(std::string_view text);

class ToolBarButtons {
  public:
    static constexpr int kMargin = 3;

    // Image 16 x 15, button 23 x 22, no buttons.
    ToolBarButtons();

    // Replaces the buttons: a non-zero id a button with the next image index,
    // 0 a separator, all disabled; tooltips from the current resource
    // module's strings. Marks the layout dirty.
    void SetButtons(std::span<const uint32_t> ids);
    // Both sizes; every button's width again (a third of the button width
    // for a separator). Marks the layout dirty.
    void SetSizes(Size button, Size image);
    // Stores the bitmap resources (0: none); a given size (neither -1) that
    // differs from the image size sets the sizes (button = image + 7).
    void SetBitmaps(uint32_t normal, uint32_t high_colour, int width = -1, int height = -1);
    // SetBitmaps with the bitmaps 100 and 131 and 16 x 16 images.
    void LoadDefaultBitmaps();
    // The toolbar resource `id` of the current resource module: its buttons,
    // its sizes and the resource's own bitmap. False, and nothing changed,
    // for a missing, short or cut entry.
    bool LoadToolBar(uint32_t id);

    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    // state << 16 | style; 0 for an index out of range.
    uint32_t GetButtonStyle(int index) const;
    // The style byte from value & 0xFF, the state byte from (value >> 16) &
    // 0xFF; hiding the last visible button of a group hides the separator
    // after it, showing a button shows the first separator at or after it.
    // True when the button changed (the layout is then dirty).
    bool SetButtonStyle(int index, uint32_t value);
    int CommandToIndex(uint32_t id) const;

    // The visible non-separator button at p, or -1.
    int HitTest(Point p) const;

    // Lays the visible buttons out from the client area's origin and gives
    // the bar's size (margins included); `gripper` when the bar shows its
    // gripper. Sets the gripper's size from client_extent (the client area's
    // height for a horizontal bar, its width for a vertical one).
    Size CalcLayout(bool horizontal, bool gripper, int client_extent = 0);

    const std::vector<ToolButton>& Buttons() const { return m_buttons; }
    ToolButton& Button(int index) { return m_buttons[static_cast<size_t>(index)]; }
    Size ButtonSize() const { return m_button; }
    Size ImageSize() const { return m_image; }
    Size GripperSize() const { return m_gripper; }
    uint32_t NormalBitmap() const { return m_normal_bitmap; }
    uint32_t HighColourBitmap() const { return m_high_bitmap; }
    bool LayoutDirty() const { return m_layout_dirty; }
    void SetLayoutDirty(bool dirty) { m_layout_dirty = dirty; }
    // The thickness of the gripper along the bar for the last layout.
    static int GripperThickness(Size button, bool horizontal) {
        return horizontal ? button.cx / 3 : button.cy / 3;
    }

  private:
    uint16_t WidthOf(const ToolButton& b) const;
    void LoadToolTips();

    std::vector<ToolButton> m_buttons;
    Size m_image{16, 15};
    Size m_button{23, 22};
    Size m_gripper{};
    uint32_t m_normal_bitmap = 0;
    uint32_t m_high_bitmap = 0;
    bool m_layout_dirty = true;
};

// How DrawButton paints a button in a state (disabled before pressed before
// hot): the background, the one-pixel frame, the images and their offsets
// from the centred position.
struct ToolButtonLook {
    enum Fill { kBackground, kHoverFill, kPressedFill } fill = kBackground;
    enum Frame { kNoFrame, kAccentFrame, kSunken, kRaised } frame = kNoFrame;
    bool inactive_first = false;  // the inactive image drawn first
    Point inactive_offset;
    bool normal = true;  // the normal image (else only the inactive one)
    Point normal_offset;
};
ToolButtonLook LookOfToolButton(bool flat, uint8_t state);

// The toolbar's colours from the system colours: the hover and pressed
// fills, the background (flat look: BTNFACE blended with WINDOW), the accent
// and the line colour. `sys` gives a system colour by index.
struct ToolBarColours {
    COLORREF hover = 0, pressed = 0, background = 0, accent = 0, line = 0;
};
ToolBarColours ComputeToolBarColours(bool flat, COLORREF (*sys)(int));

// A pixel of an inactive image: the grey of the pixel, lightened by 130,
// mixed 86 to 14 with the hover fill.
COLORREF InactivePixel(COLORREF pixel, COLORREF hover);

}  // namespace QorControls
