// CVirtualPane: laying a rectangle out among the shown children by their
// shares, minimum sizes, and the shares recomputed from pixel sizes.
#include <algorithm>
#include <cmath>

#include "docking/core/virtual_pane.h"
#include "node_cast.h"

namespace Docking {

// The split runs along one axis, height for rows and width otherwise. Slider pixels are taken off
// first, the rest is divided by percent_, and a last walk places the children in order; nested
// nodes divide their own part through the same call. rect_ is stored even with nothing shown, so a
// later Relayout can use it.
void CVirtualPane::MoveTo(const Rect& rect, bool) {
    rect_ = rect;
    size_ = {rect.Width(), rect.Height()};
    const int n = CountShownChildren();
    if (n == 0) return;
    if (n == 1) {
        // The shown child takes the whole rectangle (a slider alone is not
        // placed).
        CDockWndBase* child = children_[0];
        if (children_.size() >= 2) child = children_[NextShownIndex(0)];
        if (AsLayout(child) || AsPane(child)) child->MoveTo(rect, true);
        return;
    }

    const bool rows = (style_ & kRows) != 0;
    const int extent = rows ? rect.Height() : rect.Width();
    int sliders = 0;
    int last = -1;
    double sum = 0;
    int layout_children = 0;
    for (int i = 0; i < GetChildCount(); ++i) {
        CDockWndBase* child = children_[i];
        if (AsLayout(child)) {
            ++layout_children;
            if (Shown(child)) {
                last = i;
                // Only shown children count towards the sum, since hidden ones take no room.
                sum += child->GetPercent();
            }
        } else if (AsSlider(child) && Shown(child)) {
            sliders += kSliderThickness;
        }
    }
    const int avail = std::max(extent - sliders, 0);
    if (extent < sliders) sliders = extent;

    // Shares near 0 become equal shares; shares not summing to 1 are
    // rescaled, hidden children included.
    if (std::fabs(sum) <= 0.1) {
        for (CDockWndBase* child : children_)
            if (AsLayout(child)) child->SetPercent(1.0 / layout_children);
    } else if (std::fabs(sum - 1) > 0.01) {
        // The sum is not near 0 here, so it can serve as divisor: shown shares of 0.5 and 0.3 sum
        // to 0.8 and become 0.625 and 0.375.
        for (CDockWndBase* child : children_)
            if (AsLayout(child)) child->SetPercent(child->GetPercent() / sum);
    }

    int rest = avail;
    for (int i = 0; i < GetChildCount(); ++i) {
        CVirtualPane* node = AsLayout(children_[i]);
        if (!node || !Shown(node)) continue;
        int px;
        // The last shown node takes what truncation left over, so no pixel stays unused: 100
        // pixels at three shares of 0.3333 give 33, 33 and 34.
        if (i == last) {
            px = std::max(rest, 0);
        } else {
            // Truncated; a share outside 0 .. 1 gives 0 or the whole.
            px = static_cast<int>(std::clamp(avail * node->percent_, 0.0, double(avail)));
        }
        rest -= px;
        (rows ? node->size_.cy : node->size_.cx) = px;
    }

    Rect cursor = rect;
    // A negative extent has made sliders negative by now, so it is raised to 0 before it serves as
    // a thickness.
    const int thickness = std::min(std::max(sliders, 0), kSliderThickness);
    for (CDockWndBase* child : children_) {
        if (!Shown(child)) continue;
        int along;
        if (CVirtualPane* node = AsLayout(child))
            along = rows ? node->size_.cy : node->size_.cx;
        else if (AsSlider(child))
            along = thickness;
        else
            continue;  // a pane beside other shown children is not placed
        // The copy keeps both cross edges, so each placed child spans the full cross size; only
        // the leading edge of cursor moves on.
        Rect r = cursor;
        if (rows) {
            r.bottom = r.top + along;
            cursor.top = r.bottom;
        } else {
            r.right = r.left + along;
            cursor.left = r.right;
        }
        child->MoveTo(r, true);
    }
}

// Adds up along the split and takes the largest across it: children of 100x50 and 80x70 side by
// side need 180x70. With nothing shown the last stored result is returned.
Size CVirtualPane::GetMinSize() {
    if (CountShownChildren() == 0) return min_size_;
    const bool rows = (style_ & kRows) != 0;
    Size result;
    for (CDockWndBase* child : children_) {
        if (!Shown(child)) continue;
        const Size s = child->GetMinSize();
        if (rows) {
            result.cx = std::max(result.cx, s.cx);
            result.cy += s.cy;
        } else {
            result.cx += s.cx;
            result.cy = std::max(result.cy, s.cy);
        }
    }
    min_size_ = result;
    return result;
}

// The reverse of the division in MoveTo: sizes 30 and 90 become shares 0.25 and 0.75. Hidden nodes
// are left out of both walks and keep their old share.
void CVirtualPane::RecomputePercents() {
    const bool rows = (style_ & kRows) != 0;
    double sum = 0;
    int count = 0;
    for (CDockWndBase* child : children_) {
        if (CVirtualPane* node = AsLayout(child); node && Shown(node)) {
            sum += rows ? node->size_.cy : node->size_.cx;
            ++count;
        }
    }
    for (CDockWndBase* child : children_) {
        CVirtualPane* node = AsLayout(child);
        if (!node || !Shown(node)) continue;
        // Sizes summing to 0 give no proportion: equal shares.
        node->percent_ = sum == 0 ? 1.0 / count : (rows ? node->size_.cy : node->size_.cx) / sum;
    }
}

// Changes only the stored size; the children stay where they are, and the next MoveTo overwrites
// size_.
void CVirtualPane::Shrink(int dx, int dy) {
    size_.cx -= dx;
    size_.cy -= dy;
}

// A base dock has the frame lay everything out; another node fills its last rectangle again.
void CVirtualPane::Relayout() {
    if (!is_base_)
        MoveTo(rect_, true);
    else if (frame_)
        frame_->RecalcLayout(true);
}

// Goes down through hidden and docked nodes too, because a floating node can sit anywhere below
// them.
void CVirtualPane::RelayoutFloatingNodes() {
    if (floating_ && visible_) MoveTo(rect_, true);
    for (CDockWndBase* child : children_)
        if (CVirtualPane* node = AsLayout(child)) node->RelayoutFloatingNodes();
}

}  // namespace Docking
