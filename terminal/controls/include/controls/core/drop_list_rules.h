// The rules of the data-bound combo's drop list that need no display: where
// the list opens, its least size, which item lies at a point, the scroll
// position that shows the current item, the key moves, the resize grips and
// the snap to whole rows, and the auto-scroll while dragging outside it.
// Rectangles are screen rectangles (right and bottom outside); "client"
// coordinates are inside the list's border. Qt-free.
#pragma once

#include "controls/core/gdi_geometry.h"

namespace QorControls {

// What the placement depends on besides the combo and the work area.
struct DropListMetrics {
    int visible_rows = 20;
    int row_height = 0;
    int border = 1;
    int fixed_width = 0;  // 0: the combo's width
    int item_count = 0;
};

struct DropPlacement {
    Rect rect;
    bool opens_downward = true;
};

// Where the list opens for a combo at `combo` in the work area `work`:
// below the combo when it fits there, else above it when its top stays on
// the screen, else laid over the combo from the side with more room in
// whole rows; then moved right to x = 1 from a negative left edge, or left
// to end at the work area's right edge. Opens downward when the list lies
// below the combo or ends at the bottom of the work area.
DropPlacement PlaceDropList(const Rect& combo, const Rect& work, const DropListMetrics& m);

// The placement step's least size: 30 pixels wide (grown to the right) and
// 20 high, grown in the direction the list opens.
constexpr int kDropMinWidth = 30;
constexpr int kDropMinHeight = 20;
Rect ApplyDropMinimums(const Rect& r, bool opens_downward);

// The rows shown: the visible rows, at most the item count.
int ShownRows(int visible_rows, int item_count);
// The first item shown: the scroll position, moved up so that the last
// rows are full when it would show past the last item.
int FirstShownItem(int scroll_pos, int visible_rows, int item_count);
// The item at client height y: row y / row height from the first shown,
// a y on a row's lower line (an exact multiple) counting to the row above.
// May lie past the last item.
int ItemAtY(int first_shown, int y, int row_height);
// The current index held to 0 .. count - 1 (left as it is without items).
int ClampCurrent(int current, int item_count);
// The scroll position that brings `current` into view from `first_shown`:
// the current item at the bottom when it lies at or below the rows shown, at
// the top when it lies above them; else the position stays. Held to 0 ..
// count - visible rows.
int ScrollPosToShow(int current, int scroll_pos, int visible_rows, int item_count);

// A key's move of the current index (PgUp, PgDn, End, Home, Up, Down; other
// keys leave it), held to the items. `navigation` tells whether it was one
// of those keys.
int MoveByKey(int current, int vk, int visible_rows, int item_count, bool* navigation);

// The resize grips of a list of the given size: 1 within 4 pixels of the
// bottom-right corner, 0 within 4 pixels of the top-right corner, else -1.
constexpr int kGripSize = 4;
int ResizeGripAt(Point p, int width, int height);

struct DropResize {
    Rect rect;
    bool opens_downward = true;
    int grip = -1;
};
// A drag of grip `grip` to the cursor: the right edge follows it; with the
// bottom-right grip the bottom follows it, but a cursor above the combo's
// bottom turns the list to end at the combo's top with its top at the cursor
// (opening upward, the top-right grip held from then on); with the top-right
// grip the top follows it, but a cursor below the combo's bottom turns the
// list to start there (opening downward, the bottom-right grip held).
DropResize ResizeDropList(const Rect& list, int grip, Point cursor, const Rect& combo);
// The whole rows a list of `height` shows (at least 1).
int RowsForHeight(int height, int row_height, int border);
// The list at `rows` whole rows: the top kept when it opens downward, the
// bottom otherwise.
Rect SnapToRows(const Rect& list, int rows, int row_height, int border, bool opens_downward);

// The auto-scroll step for a drag point outside the list: below it (d > 0
// pixels from its last client row) and not yet showing the last item, Down (d up to
// 100) or PgDn (beyond) and a timer of 1000 / d ms (1 ms beyond 100); above
// it, Up or PgUp when the first item is not shown, and the timer in either
// case. Beside the list, or below it with the last item shown: nothing.
struct AutoScrollStep {
    int vk = 0;           // the key to post, 0 none
    int interval_ms = 0;  // the timer to start, 0 none
    friend bool operator==(const AutoScrollStep&, const AutoScrollStep&) = default;
};
AutoScrollStep AutoScrollCheck(int client_y, int client_height, bool first_item_shown,
                               bool last_item_shown);

}  // namespace QorControls
