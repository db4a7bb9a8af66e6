// The drop list's rules without a display: where it opens, its least size,
// rows and scrolling, the key moves, the resize grips and the auto-scroll.
#include "controls/core/drop_list_rules.h"

#include <gtest/gtest.h>

#include "controls/core/messages.h"

namespace QorControls {
namespace {

// Runs the drop list's rules on plain numbers and rectangles, with no window. Placement and least
// size come first, then the rows shown, key moves, resizing and auto-scroll. The rules share no
// state: the caller passes in the position, current item or grip and takes back the new one. Most
// groups use rows of 15 pixels, 20 rows to a page and a border of 1, so a full list is 20 x 15 + 2
// = 302 high.
TEST(DropListPlacement, OpensWhereThereIsRoomInWholeRows) {
    struct Case {
        const char* name;
        Rect combo, work;
        int items, fixed_width;
        Rect expected;
        bool down;
    };
    const Rect screen{0, 0, 800, 800};
    // Five items need 5 x 15 + 2 = 77 pixels, so the list runs from 522 to 599. Thirty items are
    // held to 20 rows, and above a combo at 760 that gives 760 - 302 = 458. With room on neither
    // side the list ends one pixel short of the work area's bottom, 399 - 302 = 97. If that top
    // would be above the screen, rows are dropped: 248 pixels hold 16 rows, 242 high. A fixed
    // width of 0 takes the combo's width.
    const Case cases[] = {
        {"five items, twenty rows", {100, 500, 300, 522}, screen, 5, 0, {100, 522, 300, 599}, true},
        {"no items: the borders", {100, 500, 300, 522}, screen, 0, 0, {100, 522, 300, 524}, true},
        {"near the bottom: above",
         {100, 760, 300, 782},
         screen,
         30,
         0,
         {100, 458, 300, 760},
         false},
        {"no room: over the combo from the bottom",
         {100, 150, 300, 172},
         {0, 0, 800, 400},
         30,
         0,
         {100, 97, 300, 399},
         true},
        {"no room, top above the screen: whole rows",
         {100, 20, 300, 42},
         {0, 0, 800, 250},
         30,
         0,
         {100, 7, 300, 249},
         true},
        {"no room, more above: from y 1, cut to whole rows",
         {100, 200, 300, 222},
         {0, 0, 800, 250},
         30,
         0,
         {100, 1, 300, 243},
         false},
        {"negative left edge", {-50, 100, 150, 122}, screen, 5, 0, {1, 122, 201, 199}, true},
        {"fixed width past the right edge",
         {600, 100, 800, 122},
         screen,
         5,
         300,
         {500, 122, 800, 199},
         true},
    };
    for (const Case& c : cases) {
        const DropListMetrics m{20, 15, 1, c.fixed_width, c.items};
        const DropPlacement p = PlaceDropList(c.combo, c.work, m);
        EXPECT_EQ(p.rect, c.expected) << c.name << ": " << p.rect.left << " " << p.rect.top << " "
                                      << p.rect.right << " " << p.rect.bottom;
        EXPECT_EQ(p.opens_downward, c.down) << c.name;
        EXPECT_EQ((p.rect.Height() - 2) % 15, 0) << c.name;  // whole rows
    }
}

// The least size is 30 x 20. The width grows to the right either way, but the height grows away
// from the combo: a list opening upward keeps its bottom, so its top goes from 10 to 15 - 20 = -5.
TEST(DropListPlacement, TheLeastSizeGrowsTheWayTheListOpens) {
    EXPECT_EQ(ApplyDropMinimums({10, 10, 20, 15}, true), (Rect{10, 10, 40, 30}));
    EXPECT_EQ(ApplyDropMinimums({10, 10, 20, 15}, false), (Rect{10, -5, 40, 15}));
    EXPECT_EQ(ApplyDropMinimums({100, 522, 300, 524}, true), (Rect{100, 522, 300, 542}));
    EXPECT_EQ(ApplyDropMinimums({10, 10, 100, 100}, false), (Rect{10, 10, 100, 100}));
}

TEST(DropListRows, ItemsAtPointsAndTheRowsShown) {
    // Rows of 15: row k covers (15k, 15(k + 1)].
    const std::pair<int, int> at[] = {{0, 10},  {1, 10},  {14, 10}, {15, 10},
                                      {16, 11}, {30, 11}, {31, 12}};
    for (auto [y, item] : at) EXPECT_EQ(ItemAtY(10, y, 15), item) << y;

    // The first item shown is the scroll position held to count - rows, here 1000 - 20 = 980, and
    // to 0 when the items don't fill a page.
    EXPECT_EQ(FirstShownItem(0, 20, 5), 0);
    EXPECT_EQ(FirstShownItem(979, 20, 1000), 979);
    EXPECT_EQ(FirstShownItem(980, 20, 1000), 980);
    EXPECT_EQ(FirstShownItem(990, 20, 1000), 980);  // the last rows stay full
    EXPECT_EQ(FirstShownItem(3, 20, 0), 0);

    struct Show {
        int current, pos, count, expected;
    };
    // The position moves no further than needed. Item 25 goes to the bottom row with 25 - 20 + 1 =
    // 6, while from position 10 the rows show items 10 to 29, so 29 moves nothing. The result is
    // then held between 0 and count - rows.
    const Show shows[] = {
        {25, 0, 100, 6},    // below: at the bottom
        {30, 10, 100, 11},  // just below the rows shown
        {29, 10, 100, 10},  // the last row shown: stays
        {5, 10, 100, 5},    // above: at the top
        {999, 0, 1000, 980}, {-1, 10, 100, 0}, {3, 0, 5, 0},
    };
    for (const Show& s : shows)
        EXPECT_EQ(ScrollPosToShow(s.current, s.pos, 20, s.count), s.expected)
            << s.current << " from " << s.pos;
    EXPECT_EQ(ClampCurrent(-1, 100), 0);
    EXPECT_EQ(ClampCurrent(100, 100), 99);
    // An empty list has no item to hold to, so the current item stays -1.
    EXPECT_EQ(ClampCurrent(-1, 0), -1);
}

TEST(DropListKeys, MovesAreHeldToTheItems) {
    struct Case {
        int current, vk, expected;
        bool navigation;
    };
    // A page key moves by 19, one less than the rows shown, so one row stays in view: 30 goes to
    // 11 and 10 to 29. A key that isn't a move still brings a current item of -1 to 0.
    const Case cases[] = {
        {10, VK_PRIOR, 0, true}, {30, VK_PRIOR, 11, true}, {10, VK_NEXT, 29, true},
        {90, VK_NEXT, 99, true}, {10, VK_END, 99, true},   {10, VK_HOME, 0, true},
        {10, VK_UP, 9, true},    {0, VK_UP, 0, true},      {10, VK_DOWN, 11, true},
        {99, VK_DOWN, 99, true}, {-1, VK_DOWN, 0, true},   {10, 'A', 10, false},
        {-1, 'A', 0, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the check fails if MoveByKey leaves
        // the flag unset.
        bool nav = !c.navigation;
        EXPECT_EQ(MoveByKey(c.current, c.vk, 20, 100, &nav), c.expected)
            << c.current << " key " << c.vk;
        EXPECT_EQ(nav, c.navigation) << c.vk;
    }
}

TEST(DropListResize, GripsDragsAndTheSnapToWholeRows) {
    // Each grip is a square of 4 x 4 pixels at the right edge: 1 at the bottom, x 196 to 199 and y
    // 96 to 99, and 0 at the top, y 0 to 3. Anything else is -1, including x 200, which is already
    // outside.
    const std::pair<Point, int> grips[] = {
        {{196, 96}, 1}, {{199, 99}, 1}, {{195, 99}, -1}, {{199, 0}, 0},
        {{199, 3}, 0},  {{199, 4}, -1}, {{199, 50}, -1}, {{200, 99}, -1},
    };
    for (auto [p, grip] : grips) EXPECT_EQ(ResizeGripAt(p, 200, 100), grip) << p.x << "," << p.y;
    EXPECT_EQ(ResizeGripAt({199, 3}, 200, 6), 1);  // both: the bottom-right first

    const Rect combo{100, 500, 300, 522};
    const Rect below{100, 522, 300, 599};
    DropResize r = ResizeDropList(below, 1, {350, 650}, combo);
    EXPECT_EQ(r.rect, (Rect{100, 522, 350, 650}));
    EXPECT_TRUE(r.opens_downward);
    EXPECT_EQ(r.grip, 1);
    // Crossing the combo moves the fixed edge to its other side: the bottom now sits on the
    // combo's top at 500, and the grip changes to 0 so that the drag goes on from the top corner.
    r = ResizeDropList(below, 1, {250, 300}, combo);  // above the combo: turned upward
    EXPECT_EQ(r.rect, (Rect{100, 300, 250, 500}));
    EXPECT_FALSE(r.opens_downward);
    EXPECT_EQ(r.grip, 0);
    const Rect above{100, 200, 300, 500};
    r = ResizeDropList(above, 0, {320, 150}, combo);
    EXPECT_EQ(r.rect, (Rect{100, 150, 320, 500}));
    EXPECT_FALSE(r.opens_downward);
    r = ResizeDropList(above, 0, {320, 600}, combo);  // below the combo: turned downward
    EXPECT_EQ(r.rect, (Rect{100, 522, 320, 600}));
    EXPECT_TRUE(r.opens_downward);
    EXPECT_EQ(r.grip, 1);

    EXPECT_EQ(RowsForHeight(302, 15, 1), 20);
    EXPECT_EQ(RowsForHeight(301, 15, 1), 19);
    // A height too small for one row still counts as 1.
    EXPECT_EQ(RowsForHeight(10, 15, 1), 1);
    const Rect dragged{100, 522, 350, 640};  // 7 rows and 3 pixels
    // Seven rows take 7 x 15 + 2 = 107 pixels. The edge at the combo stays and the other moves:
    // 522 + 107 = 629 downward, 640 - 107 = 533 upward.
    EXPECT_EQ(SnapToRows(dragged, 7, 15, 1, true), (Rect{100, 522, 350, 629}));
    EXPECT_EQ(SnapToRows(dragged, 7, 15, 1, false), (Rect{100, 533, 350, 640}));
}

TEST(DropListAutoScroll, SpeedGrowsWithTheDistance) {
    struct Case {
        int y;
        bool first_shown, last_shown;
        AutoScrollStep expected;
    };
    // For a list 300 high the interval is 1000 divided by the distance outside: y 309 is 10 pixels
    // below, giving 100. Beyond 100 pixels the step becomes a page key with an interval of 1.
    const Case cases[] = {
        {150, false, false, {}},               // inside (or beside)
        {300, false, false, {VK_DOWN, 1000}},  // one pixel below
        {309, false, false, {VK_DOWN, 100}},   //
        {399, false, false, {VK_DOWN, 10}},    // 100 below
        {400, false, false, {VK_NEXT, 1}},     // beyond 100
        {400, false, true, {}},                // the last item shown
        {-1, false, false, {VK_UP, 1000}},     //
        {-150, false, false, {VK_PRIOR, 1}},   //
        {-10, true, false, {0, 100}},          // the first shown: the timer only
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoScrollCheck(c.y, 300, c.first_shown, c.last_shown), c.expected) << c.y;
}

}  // namespace
}  // namespace QorControls
