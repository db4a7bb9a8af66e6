/*
 * Works out the auto-hide geometry from the rectangles it is given, without keeping state or
 * touching windows. PlaceBarTabs lays out a bar's tabs, and their outline and gradient start
 * follow from the side a tab is drawn with. For a slide, SlideOutRect gives the target,
 * CollapsedSlideRect the start and SlideStep the stride; the tick functions then move one edge
 * until they return true. The remaining functions divide up the slide-out's inside and apply a
 * drag of its free edge.
 */
#include "docking/core/auto_hide.h"

#include <algorithm>

namespace Docking {

int OppositeSide(int side) {
    switch (side) {
        case kSideLeft:
            return kSideRight;
        case kSideRight:
            return kSideLeft;
        case kSideTop:
            return kSideBottom;
        case kSideBottom:
            return kSideTop;
        default:
            return side;
    }
}

namespace {

// The gap comes off the edge facing the client area of a tab drawn with
// `side`.
Rect TakeGap(int side, Rect r) {
    // An active pane's tabs come here with the opposite side, so they lose the gap at the frame
    // edge and reach right up to the slide-out.
    switch (side) {
        case kSideLeft:
            r.right -= kBarTabGap;
            break;
        case kSideTop:
            r.bottom -= kBarTabGap;
            break;
        case kSideRight:
            r.left += kBarTabGap;
            break;
        case kSideBottom:
            r.top += kBarTabGap;
            break;
        default:
            break;
    }
    return r;
}

}  // namespace

std::vector<BarTabPlace> PlaceBarTabs(int side, const Rect& client,
                                      const std::vector<BarPaneTabs>& panes, int active) {
    std::vector<BarTabPlace> places;
    const bool vertical = IsVerticalBar(side);
    int at = vertical ? client.top : client.left;
    for (size_t p = 0; p < panes.size(); ++p) {
        const BarPaneTabs& pane = panes[p];
        // Stops at the shorter list, so a tab without a length is left out. A pane without tabs
        // takes no spacing either.
        const size_t n = std::min(pane.tabs.size(), pane.lengths.size());
        if (n == 0) continue;
        const int drawn = static_cast<int>(p) == active ? OppositeSide(side) : side;
        for (size_t t = 0; t < n; ++t) {
            const int length = pane.lengths[t];
            const Rect r = vertical ? Rect{client.left, at, client.right, at + length}
                                    : Rect{at, client.top, at + length, client.bottom};
            places.push_back({static_cast<int>(p), pane.tabs[t], drawn, TakeGap(drawn, r)});
            // Tabs of one pane touch: lengths 40 and 50 from 0 give 0 to 40 and 40 to 90, and the
            // next pane starts at 90 + kBarPaneSpacing. Nothing stops at the end of the bar, so
            // tabs can run past it.
            at += length;
        }
        at += kBarPaneSpacing;
    }
    return places;
}

std::array<Point, 6> BarTabOutline(int side, const Rect& r) {
    // Six points form a line open at the edge the tab grows from, with 2-pixel bevels at the other
    // end. For the left side and a rectangle of 0, 10, 20, 50 it runs (0,10), (18,10), (20,12),
    // (20,48), (18,50), (-1,50). The far line lies on the exclusive edge, so touching tabs share
    // the line between them.
    switch (side) {
        case kSideLeft:
            return {{{r.left, r.top},
                     {r.right - 2, r.top},
                     {r.right, r.top + 2},
                     {r.right, r.bottom - 2},
                     {r.right - 2, r.bottom},
                     {r.left - 1, r.bottom}}};
        case kSideTop:
            return {{{r.left, r.top},
                     {r.left, r.bottom - 2},
                     {r.left + 2, r.bottom},
                     {r.right - 2, r.bottom},
                     {r.right, r.bottom - 2},
                     {r.right, r.top - 1}}};
        case kSideRight:
            return {{{r.right, r.top},
                     {r.left + 2, r.top},
                     {r.left, r.top + 2},
                     {r.left, r.bottom - 2},
                     {r.left + 2, r.bottom},
                     {r.right, r.bottom}}};
        default:
            return {{{r.left, r.bottom},
                     {r.left, r.top + 2},
                     {r.left + 2, r.top},
                     {r.right - 2, r.top},
                     {r.right, r.top + 2},
                     {r.right, r.bottom}}};
    }
}

Point BarTabGradientStart(int side, const Rect& r) {
    // The fill starts one pixel in where the outline has a line on the left or top. At the open
    // edge of a left or top tab there is none, so it starts flush.
    return {r.left + (side == kSideLeft ? 0 : 1), r.top + (side == kSideTop ? 0 : 1)};
}

int SlideExtent(int saved, int floating) {
    // A negative size means none was saved; 0 counts as saved. So -1 with a floating size of 200
    // gives 200, while 0 stays 0.
    return saved < 0 ? floating : saved;
}

Rect SlideOutRect(int side, const Rect& bar, int start_offset, int end_offset, int width,
                  int height) {
    // Only the size across the bar is used: the width for a vertical bar, the height for a
    // horizontal one. A left bar of 0, 0, 24, 600 with offsets 10 and 20 and a width of 200 gives
    // 24, 10, 224, 580.
    Rect r = bar;
    switch (side) {
        case kSideLeft:
            r.top += start_offset;
            r.bottom -= end_offset;
            r.left = bar.right;
            r.right = r.left + width;
            break;
        case kSideRight:
            r.top += start_offset;
            r.bottom -= end_offset;
            r.right = bar.left;
            r.left = r.right - width;
            break;
        case kSideTop:
            r.left += start_offset;
            r.right -= end_offset;
            r.top = bar.bottom;
            r.bottom = r.top + height;
            break;
        case kSideBottom:
            r.left += start_offset;
            r.right -= end_offset;
            r.bottom = bar.top;
            r.top = r.bottom - height;
            break;
        default:
            break;
    }
    return r;
}

Rect CollapsedSlideRect(int side, const Rect& f) {
    // The edge touching the bar stays and the free edge is drawn onto it, so the slide starts with
    // no thickness and its full length.
    Rect r = f;
    switch (side) {
        case kSideLeft:
            r.right = r.left;
            break;
        case kSideRight:
            r.left = r.right;
            break;
        case kSideTop:
            r.bottom = r.top;
            break;
        case kSideBottom:
            r.top = r.bottom;
            break;
        default:
            break;
    }
    return r;
}

int SlideStep(int side, const Rect& f) {
    const int extent = IsVerticalBar(side) ? f.Width() : f.Height();
    // At least 1, or a pane thinner than kSlideTicks would get a step of 0 and never arrive. What
    // the division leaves over is covered by a further, clamped tick.
    return std::max(1, extent / kSlideTicks);
}

bool SlideOutTick(int side, Rect& c, const Rect& f, int step) {
    // Clamped so that the last step lands exactly on the target, which the equality test relies
    // on. From 24 to 224 with a step of 60 the right edge goes 84, 144, 204, 224, and the fourth
    // call returns true. An unknown side is done at once, which ends the ticks.
    switch (side) {
        case kSideLeft:
            c.right = std::min(c.right + step, f.right);
            return c.right == f.right;
        case kSideTop:
            c.bottom = std::min(c.bottom + step, f.bottom);
            return c.bottom == f.bottom;
        case kSideRight:
            c.left = std::max(c.left - step, f.left);
            return c.left == f.left;
        case kSideBottom:
            c.top = std::max(c.top - step, f.top);
            return c.top == f.top;
        default:
            return true;
    }
}

bool SlideInTick(int side, Rect& c, const Rect& f, int step) {
    // The goal is the bar's edge of the final rectangle, not the collapsed one, so it works from
    // any size reached. On the right side, from 800 to 1000 with a step of 60, the left edge goes
    // 860, 920, 980, 1000.
    switch (side) {
        case kSideLeft:
            c.right = std::max(c.right - step, f.left);
            return c.right == f.left;
        case kSideTop:
            c.bottom = std::max(c.bottom - step, f.top);
            return c.bottom == f.top;
        case kSideRight:
            c.left = std::min(c.left + step, f.right);
            return c.left == f.right;
        case kSideBottom:
            c.top = std::min(c.top + step, f.bottom);
            return c.top == f.bottom;
        default:
            return true;
    }
}

SlideOutParts SlideOutLayout(int side, const Rect& c) {
    constexpr int inner = kSlideBorder + kSlideSliderThickness;  // 7
    // From the bar outwards come the pane, the slider and the border. With a left-side client 200
    // wide the pane gets 0 to 193 and the other 7 pixels go to slider and border. Nothing is
    // clamped, so below 7 pixels the pane's rectangle is inverted and the caller has to correct
    // it.
    switch (side) {
        case kSideLeft:
            return {{c.right - inner, c.top, c.right - kSlideBorder, c.bottom},
                    {c.left, c.top, c.right - inner, c.bottom}};
        case kSideTop:
            return {{c.left, c.bottom - inner, c.right, c.bottom - kSlideBorder},
                    {c.left, c.top, c.right, c.bottom - inner}};
        case kSideRight:
            return {{c.left + kSlideBorder, c.top, c.left + inner, c.bottom},
                    {c.left + inner, c.top, c.right, c.bottom}};
        default:
            return {{c.left, c.top + kSlideBorder, c.right, c.top + inner},
                    {c.left, c.top + inner, c.right, c.bottom}};
    }
}

SlideOutBorder SlideOutBorderLines(int side, const Rect& c) {
    // The first line is the inner one on the left and top sides but the outermost on the right and
    // bottom, so the painter picks its colours by side.
    switch (side) {
        case kSideLeft:
            return {{c.right - 2, c.top, c.right - 1, c.bottom},
                    {c.right - 1, c.top, c.right, c.bottom}};
        case kSideTop:
            return {{c.left, c.bottom - 2, c.right, c.bottom - 1},
                    {c.left, c.bottom - 1, c.right, c.bottom}};
        case kSideRight:
            return {{c.left, c.top, c.left + 1, c.bottom},
                    {c.left + 1, c.top, c.left + 2, c.bottom}};
        default:
            return {{c.left, c.top, c.right, c.top + 1}, {c.left, c.top + 1, c.right, c.top + 2}};
    }
}

Rect ResizeSlideOut(int side, const Rect& w, int delta) {
    Rect r = w;
    // The move is start minus end, so a drag to the right is negative: on the left side -30 takes
    // a right edge of 224 to 254. On the right side, a drag of 30 to the left takes the left edge
    // from 800 to 770, also widening the pane. The result can have a negative size, which the
    // caller has to check.
    switch (side) {
        case kSideLeft:
            r.right -= delta;
            break;
        case kSideTop:
            r.bottom -= delta;
            break;
        case kSideRight:
            r.left -= delta;
            break;
        case kSideBottom:
            r.top -= delta;
            break;
        default:
            break;
    }
    return r;
}

}  // namespace Docking
