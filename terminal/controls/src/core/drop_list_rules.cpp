/*
 * Geometry and index arithmetic for a drop-down list: where it opens, which rows it shows, how
 * keys, dragging and automatic scrolling change it. The functions keep no state; the caller passes
 * in the current item, scroll position and rectangles and stores what comes back. Placement,
 * scrolling and hit testing agree because the row count comes from one helper, bounded by both the
 * visible rows and the items.
 */
#include "controls/core/drop_list_rules.h"

#include <algorithm>

#include "controls/core/messages.h"

namespace QorControls {

DropPlacement PlaceDropList(const Rect& combo, const Rect& work, const DropListMetrics& m) {
    const int rows = ShownRows(m.visible_rows, m.item_count);
    const int height = rows * m.row_height + 2 * m.border;
    const int right = m.fixed_width != 0 ? combo.left + m.fixed_width : combo.right;
    DropPlacement out;
    if (combo.bottom + height <= work.bottom) {
        out.rect = {combo.left, combo.bottom, right, combo.bottom + height};
        out.opens_downward = true;
    } else if (combo.top - height >= 0) {
        out.rect = {combo.left, combo.top - height, right, combo.top};
        out.opens_downward = false;
    } else if (work.bottom - m.border - combo.bottom > combo.top - 1) {
        // From the bottom of the work area up, laid over the combo; a top
        // above the screen is moved down so that whole rows fill the height.
        const int bottom = work.bottom - m.border;
        int top = bottom - height;
        // With a work area bottom of 600, a border of 1 and rows of 16, top is 596 % 16 + 1 = 5
        // and bottom 599: 594 pixels, which are two borders and 37 whole rows.
        if (top < 0 && m.row_height > 0) top = (work.bottom - 3 * m.border - 1) % m.row_height + 1;
        out.rect = {combo.left, top, right, bottom};
        out.opens_downward = true;
    } else {
        // The list hangs from y = 1 over the combo, and is shortened to whole rows if it would
        // pass the work area's bottom.
        int bottom = 1 + height;
        if (bottom > work.bottom && m.row_height > 0)
            bottom =
                2 * m.border + 1 + m.row_height * ((work.bottom - 2 * m.border - 1) / m.row_height);
        out.rect = {combo.left, 1, right, bottom};
        out.opens_downward = false;
    }
    if (out.rect.left < 0)
        out.rect = out.rect.Offset(1 - out.rect.left, 0);
    else if (out.rect.right > work.right)
        out.rect = out.rect.Offset(work.right - out.rect.right, 0);
    return out;
}

// The edge that stays in place is the one next to the combo, so the list grows away from it.
Rect ApplyDropMinimums(const Rect& r, bool opens_downward) {
    Rect out = r;
    if (out.Width() < kDropMinWidth) out.right = out.left + kDropMinWidth;
    if (out.Height() < kDropMinHeight) {
        if (opens_downward)
            out.bottom = out.top + kDropMinHeight;
        else
            out.top = out.bottom - kDropMinHeight;
    }
    return out;
}

int ShownRows(int visible_rows, int item_count) {
    return std::max(0, std::min(visible_rows, item_count));
}

int FirstShownItem(int scroll_pos, int visible_rows, int item_count) {
    const int rows = ShownRows(visible_rows, item_count);
    // Near the end the last page is kept full: 10 items in 4 rows at position 8 start with item 6.
    if (scroll_pos + rows >= item_count) return std::max(0, item_count - rows);
    return std::max(0, scroll_pos);
}

int ItemAtY(int first_shown, int y, int row_height) {
    if (row_height <= 0) return first_shown;
    // A y exactly on a row boundary belongs to the row above: with rows of 16, y = 16 gives row 0
    // and 17 gives row 1. At y = 0 the result is still row 0, as -1 / 16 truncates to 0.
    if (y % row_height == 0) --y;
    return first_shown + y / row_height;
}

int ClampCurrent(int current, int item_count) {
    if (item_count <= 0) return current;
    return std::clamp(current, 0, item_count - 1);
}

// Scrolls no further than needed: an item below the view becomes the last row, one above it the
// first. With 4 rows, reaching item 7 from the top gives position 4.
int ScrollPosToShow(int current, int scroll_pos, int visible_rows, int item_count) {
    const int top = FirstShownItem(scroll_pos, visible_rows, item_count);
    const int rows = ShownRows(visible_rows, item_count);
    current = ClampCurrent(current, item_count);
    int pos = scroll_pos;
    if (current >= top + rows)
        pos = current - visible_rows + 1;
    else if (current < top)
        pos = current;
    return std::clamp(pos, 0, std::max(0, item_count - visible_rows));
}

int MoveByKey(int current, int vk, int visible_rows, int item_count, bool* navigation) {
    bool nav = true;
    switch (vk) {
        case VK_PRIOR:
            // A page is one row less than the view, so one row stays in sight: with 5 rows, item
            // 10 goes to 6.
            current = current + 1 - visible_rows;
            break;
        case VK_NEXT:
            current = current + visible_rows - 1;
            break;
        case VK_END:
            current = item_count - 1;
            break;
        case VK_HOME:
            current = 0;
            break;
        case VK_UP:
            current = current - 1;
            break;
        case VK_DOWN:
            current = current + 1;
            break;
        default:
            nav = false;
    }
    if (navigation) *navigation = nav;
    // Applied to other keys too. An empty list gives 0, since the outer max runs last.
    return std::max(0, std::min(current, item_count - 1));
}

// Returns 1 for the bottom right corner, 0 for the top right and -1 elsewhere. The bottom is
// tested first and wins where the two overlap in a low list.
int ResizeGripAt(Point p, int width, int height) {
    if (p.x < width - kGripSize || p.x >= width) return -1;
    if (p.y >= height - kGripSize && p.y < height) return 1;
    if (p.y >= 0 && p.y < kGripSize) return 0;
    return -1;
}

DropResize ResizeDropList(const Rect& list, int grip, Point cursor, const Rect& combo) {
    DropResize out{list, grip == 1, grip};
    out.rect.right = cursor.x;
    if (grip == 1) {
        // Dragged past the combo, the list flips to its other side: one edge is fixed to the
        // combo, and the grip changes so that the next move continues from there.
        if (cursor.y < combo.bottom) {
            out.rect.top = cursor.y;
            out.rect.bottom = combo.top;
            out.opens_downward = false;
            out.grip = 0;
        } else {
            out.rect.bottom = cursor.y;
        }
    } else if (grip == 0) {
        if (cursor.y > combo.bottom) {
            out.rect.top = combo.bottom;
            out.rect.bottom = cursor.y;
            out.opens_downward = true;
            out.grip = 1;
        } else {
            out.rect.top = cursor.y;
        }
    }
    return out;
}

int RowsForHeight(int height, int row_height, int border) {
    if (row_height <= 0) return 1;
    return std::max(1, (height - 2 * border) / row_height);
}

Rect SnapToRows(const Rect& list, int rows, int row_height, int border, bool opens_downward) {
    Rect out = list;
    const int height = rows * row_height + 2 * border;
    if (opens_downward)
        out.bottom = out.top + height;
    else
        out.top = out.bottom - height;
    return out;
}

AutoScrollStep AutoScrollCheck(int y, int client_height, bool first_item_shown,
                               bool last_item_shown) {
    if (y >= 0 && y < client_height) return {};  // inside, or beside the list
    const bool below = y >= client_height;
    const int d = below ? y - (client_height - 1) : -y;
    // Outside the client area d is at least 1, so the division is defined. The interval falls from
    // 1000 at distance 1 to 10 at distance 100; beyond that it is 1 and whole pages are scrolled.
    const int interval = d > 100 ? 1 : 1000 / d;
    if (below) {
        if (last_item_shown) return {};
        return {d > 100 ? VK_NEXT : VK_DOWN, interval};
    }
    return {first_item_shown ? 0 : (d > 100 ? VK_PRIOR : VK_UP), interval};
}

}  // namespace QorControls
