// The arithmetic of a tab pane and its caption strip, without pixels: the
// heights from the dock font, the rectangles of the caption strip, frame,
// view area and tab strip, the tab widths (shrunk in proportion when they do
// not fit), where each tab lies on the strip, and where the caption's close
// and pin buttons and its text go. Pure functions; the pane window and the
// tests use the same ones.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "docking/core/geometry.h"

namespace Docking {

struct TabRecord;

// Pixels between the tab strip and the bottom edge, and before the first
// tab; pixels on each side of a tab's content.
inline constexpr int kTabStripInset = 2;
inline constexpr int kTabMargin = 4;
// Tab style bits: tabs show their text (1), their bitmap (2).
inline constexpr int kTabText = 1;
inline constexpr int kTabBitmap = 2;
// The caption's buttons are squares of this side (when any is visible).
inline constexpr int kCaptionButtonSide = 17;

struct PaneMetrics {
    int tab_strip_height = 20;
    int caption_height = 20;
};

// From the dock font's height in points (p) and the caption buttons'
// height: the tab strip 2p + 1; the caption the larger of 1.8p and the
// buttons, made odd by taking one off an even value (never below 0).
PaneMetrics ComputePaneMetrics(int font_points, int button_height);

struct PaneRects {
    Rect caption;    // empty when the caption is hidden
    Rect frame;      // outlined with the shadow colour
    Rect view;       // where the selected view goes
    Rect tab_strip;  // the strip's place (drawn only with `tabs_drawn`)
};

// The rectangles of a client area; `tabs_drawn` when the pane is pinned and
// has more than one visible tab.
PaneRects LayoutPane(const Rect& client, const PaneMetrics& metrics, bool caption_shown,
                     bool tabs_drawn);

// Measures the visible tabs for a strip `strip_width` wide: each gets two
// margins, its bitmap's width (style 2, a bitmap id and a width above 0 from
// `bitmap_width`), its text's width + 2 (style 1, a caption; one margin more
// with a bitmap). When they need more than the strip (less a margin) all are
// compressed to their share of it. Hidden tabs keep their values.
void MeasureTabs(std::vector<TabRecord>& tabs, int strip_width, int tab_style,
                 const std::function<int(const std::string&)>& text_width,
                 const std::function<int(int)>& bitmap_width);

// Where each tab lies on the strip (empty for hidden tabs): from the strip's
// left + inset, each visible tab as wide as its width (at most the strip's).
std::vector<Rect> TabRects(const std::vector<TabRecord>& tabs, const Rect& strip);

// The visible tab under a point of the strip, with its rectangle; -1 with
// fewer than two tabs, outside the strip or between tabs.
int TabHitTest(const std::vector<TabRecord>& tabs, const Rect& strip, Point p, Rect* tab_rect);

struct CaptionLayout {
    Rect close;  // empty when the close button is hidden
    Rect pin;    // empty when the pin button is hidden
    Rect text;
};

// The caption strip's buttons and text: squares as high as the strip less
// 2 pixels on every side, the close square at the right end, the pin square
// left of it by its width and a quarter (also when the close button is
// hidden); the text up to the last square, 3 pixels in on each side.
CaptionLayout LayoutCaption(const Rect& caption, bool close_visible, bool pin_visible);
// The caption buttons' size: 17 x 17 while one of them is visible.
Size CaptionButtonSize(bool close_visible, bool pin_visible);

// The point size of the close glyph's font for a button of that height:
// height - 8, at least 0.
int CloseGlyphPoints(int button_height);

// The pin glyph's lines: polylines in a 9 x 9 box at the button's corner,
// centred when the button is larger; upright while pinned (state 1), lying
// when unpinned (0), none for any other state.
std::vector<std::vector<Point>> PinGlyphLines(const Rect& button, int pin_state);

}  // namespace Docking
