// What every docking node shares: rectangles and points as Windows keeps
// them (QorControls::Rect: right and bottom edges outside), sizes, the node
// kinds, the style bits of layout nodes and sliders, and the frame's side
// table. Qt-free.
#pragma once

#include "controls/core/gdi_geometry.h"

namespace Docking {

using QorControls::Point;
using QorControls::Rect;

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Node kinds (CDockWndBase::GetType).
enum NodeKind : int { kLayoutNode = 1, kTabPane = 2, kSlider = 4 };

// Style bits. A layout node stacks its children as columns (4) or rows (8);
// a slider with 8 is a horizontal bar between rows, any other a vertical bar
// between columns. The side bits name the frame side a tree or bar belongs
// to.
enum StyleBits : int {
    kColumns = 0x4,
    kRows = 0x8,
    kSideLeft = 0x10,
    kSideTop = 0x20,
    kSideRight = 0x40,
    kSideBottom = 0x80,
    kSideMask = 0xF0
};

// The frame's side table: index 0 top, 1 bottom, 2 left, 3 right.
struct SideRow {
    int side;      // side bits
    int stacking;  // kRows or kColumns
};
inline constexpr SideRow kSideTable[4] = {
    {kSideTop, kRows}, {kSideBottom, kRows}, {kSideLeft, kColumns}, {kSideRight, kColumns}};

// The first row of the side table whose side bits are set in `bits`; -1 when
// none is.
int SideIndex(int bits);

// Slider thickness inside a layout node.
inline constexpr int kSliderThickness = 4;

}  // namespace Docking
