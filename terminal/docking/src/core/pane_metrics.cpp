/*
 * Works out the geometry of a tabbed pane: font and button sizes give the caption and strip
 * heights, those give the pane's rectangles, and these in turn hold the tabs and caption buttons.
 * No state is kept between calls. MeasureTabs has to run before TabRects or TabHitTest, which read
 * the widths it leaves in the visible records. Records and rectangles share their indexes, hidden
 * tabs included.
 */
#include "docking/core/pane_metrics.h"

#include <algorithm>

#include "docking/core/tab_pane.h"

namespace Docking {

PaneMetrics ComputePaneMetrics(int font_points, int button_height) {
    PaneMetrics m;
    m.tab_strip_height = 2 * font_points + 1;
    int caption = std::max(static_cast<int>(1.8 * font_points), button_height);
    // The caption height is kept odd by giving up one pixel: a 10 point font with a 15 pixel
    // button gives 18, then 17. The outer max keeps a zero height from becoming -1.
    if (caption % 2 == 0) caption = std::max(caption - 1, 0);
    m.caption_height = caption;
    return m;
}

PaneRects LayoutPane(const Rect& client, const PaneMetrics& metrics, bool caption_shown,
                     bool tabs_drawn) {
    PaneRects r;
    Rect frame = client;
    if (caption_shown) {
        r.caption = {client.left, client.top, client.right, client.top + metrics.caption_height};
        // With a 17 pixel caption at the top of a client area starting at 0, the caption ends at
        // 17, the frame's working top is 18, r.frame starts at 19 and the view at 20.
        frame.top = r.caption.bottom + 1;
    } else {
        r.caption = {client.left, client.top, client.right, client.top};
    }
    const int strip_bottom = client.bottom - kTabStripInset;
    r.tab_strip = {client.left, strip_bottom - metrics.tab_strip_height, client.right,
                   strip_bottom};
    // Without drawn tabs the frame runs down to the client's bottom; r.tab_strip is filled in all
    // the same, so callers must go by tabs_drawn and not by that rectangle.
    frame.bottom = tabs_drawn ? r.tab_strip.top : client.bottom;
    r.view = {frame.left + 1, frame.top + 2, frame.right - 1, frame.bottom - 1};
    r.frame = {frame.left, frame.top + 1, frame.right, frame.bottom - 1};
    return r;
}

void MeasureTabs(std::vector<TabRecord>& tabs, int strip_width, int tab_style,
                 const std::function<int(const std::string&)>& text_width,
                 const std::function<int(int)>& bitmap_width) {
    const int available = strip_width - kTabMargin;
    long long sum = 0;
    for (TabRecord& tab : tabs) {
        if (!tab.visible) continue;
        tab.compressed = false;
        int width = 2 * kTabMargin;
        bool bitmap = false;
        if ((tab_style & kTabBitmap) && tab.bitmap_id != 0 && bitmap_width) {
            const int w = bitmap_width(tab.bitmap_id);
            // A bitmap without a positive width counts as none, so the gap between bitmap and text
            // is not added either.
            if (w > 0) {
                width += w;
                bitmap = true;
            }
        }
        if ((tab_style & kTabText) && !tab.caption.empty()) {
            width += std::max(text_width ? text_width(tab.caption) : 0, 0) + 2;
            if (bitmap) width += kTabMargin;
        }
        tab.width = width;
        sum += width;
    }
    // When the tabs do not fit, all visible ones shrink by the same ratio: with 100 available and
    // a sum of 200, a 50 pixel tab gets 25. Fractions are cut off.
    if (sum <= available) return;
    for (TabRecord& tab : tabs) {
        if (!tab.visible) continue;
        tab.compressed = true;
        // A strip narrower than a margin gives every tab no width at all.
        tab.width = std::max(
            static_cast<int>(static_cast<double>(available) / static_cast<double>(sum) * tab.width),
            0);
    }
}

std::vector<Rect> TabRects(const std::vector<TabRecord>& tabs, const Rect& strip) {
    std::vector<Rect> rects(tabs.size());
    int x = strip.left + kTabStripInset;
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (!tabs[i].visible) continue;
        // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined
        // when its bounds are reversed.
        const int w = std::clamp(tabs[i].width, 0, std::max(strip.Width(), 0));
        rects[i] = {x, strip.top, x + w, strip.bottom};
        x += w;
    }
    return rects;
}

int TabHitTest(const std::vector<TabRecord>& tabs, const Rect& strip, Point p, Rect* tab_rect) {
    // The count takes in hidden tabs, and a pane with a single record has no tab to hit. On a miss
    // tab_rect is left as it was.
    if (tabs.size() < 2 || !strip.Contains(p)) return -1;
    const std::vector<Rect> rects = TabRects(tabs, strip);
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].visible && rects[i].Contains(p)) {
            if (tab_rect) *tab_rect = rects[i];
            return static_cast<int>(i);
        }
    }
    return -1;
}

CaptionLayout LayoutCaption(const Rect& caption, bool close_visible, bool pin_visible) {
    CaptionLayout out;
    const Rect r{caption.left + 2, caption.top + 2, caption.right - 2, caption.bottom - 2};
    const Rect square{r.right - r.Height(), r.top, r.right, r.bottom};
    Rect last = square;
    if (close_visible) out.close = square;
    if (pin_visible) {
        // The pin sits one and a quarter squares to the left of the close square, whether or not
        // that one is shown. A caption {0, 0, 100, 17} gives a 13 pixel square from 85 to 98, a
        // shift of 16, a pin from 69 to 82 and text ending at 66.
        const int shift = square.Width() + square.Width() / 4;
        out.pin = {square.left - shift, square.top, square.right - shift, square.bottom};
        last = out.pin;
    }
    out.text = {caption.left + 3, caption.top, last.left - 3, caption.bottom};
    return out;
}

Size CaptionButtonSize(bool close_visible, bool pin_visible) {
    if (close_visible || pin_visible) return {kCaptionButtonSide, kCaptionButtonSide};
    return {0, 0};
}

int CloseGlyphPoints(int button_height) {
    return std::max(button_height - 8, 0);
}

std::vector<std::vector<Point>> PinGlyphLines(const Rect& button, int pin_state) {
    int x = button.left;
    int y = button.top;
    // The glyph is laid out in a 9 by 9 box, centred when the button is larger: a 15 pixel button
    // moves it in by 3. State 1 draws the pin upright, state 0 on its side, and other states draw
    // nothing.
    if (button.Width() > 9) x += (button.Width() - 9) / 2;
    if (button.Height() > 9) y += (button.Height() - 9) / 2;
    if (pin_state == 1)
        return {
            {{x + 4, y + 8}, {x + 4, y + 5}},
            {{x + 1, y + 5}, {x + 8, y + 5}},
            {{x + 2, y + 5}, {x + 2, y}, {x + 6, y}, {x + 6, y + 5}, {x + 5, y + 5}, {x + 5, y}}};
    if (pin_state == 0)
        return {{{x, y + 4}, {x + 3, y + 4}},
                {{x + 3, y + 7},
                 {x + 3, y + 1},
                 {x + 3, y + 2},
                 {x + 8, y + 2},
                 {x + 8, y + 6},
                 {x + 3, y + 6},
                 {x + 3, y + 5},
                 {x + 8, y + 5}}};
    return {};
}

}  // namespace Docking
