// The size limits of a child frame of the terminal (the frame's answer to
// the system's question for its minimum and maximum sizes): they follow the
// main window's free client area and the wishes of the frame's active view.
//
// The maximum size and maximum tracking size start at the free area's right
// and bottom, the maximum position at (0, 0), the minimum tracking size at
// the system's. A view asked with its maximum size, minimum and maximum
// tracking sizes at (-1, -1) may narrow them: a size it leaves at (-1, -1)
// counts for nothing, a single -1 stands for the free area's (maximum) or
// the system's minimum window size (minimum); its sizes, turned into frame
// sizes by the frame's border, can only lower the maximums and raise the
// minimum. A view answering non-zero ends the calculation there. Last, a
// restored frame larger than the minimized size and smaller than its
// maximum gets room for scroll bars: the vertical bar's width on both
// maximum widths, the horizontal bar's height on both maximum heights.
#pragma once

#include <cstdint>

#include "base/workplace_records.h"

struct MinMaxInfo {
    WinPoint ptReserved;
    WinPoint ptMaxSize;
    WinPoint ptMaxPosition;
    WinPoint ptMinTrackSize;
    WinPoint ptMaxTrackSize;
};

// What a view answers about its sizes (client sizes, -1 where it has no
// wish); non-zero ends the frame's calculation with the values so far.
class IViewMinMax {
  public:
    virtual int OnGetMinMaxInfo(MinMaxInfo& info) = 0;

  protected:
    ~IViewMinMax() = default;
};

struct FrameLimitInputs {
    WinRect freeArea;           // the main window's free client area
    WinPoint minTrackSize;      // the system's minimum tracking size
    WinPoint minWindowSize;     // the system's minimum window size
    WinPoint minimizedSize;     // the size of a minimized frame
    int32_t vScrollWidth = 0;   // a vertical scroll bar's width
    int32_t hScrollHeight = 0;  // a horizontal scroll bar's height
    WinPoint border;            // frame size less client size
    bool minimized = false;
    WinPoint windowSize;  // the frame's size now
};

// `has_view`: the frame has an active view (without one the calculation
// ends after the free area); `view`: that view's answer, null for a view
// that answers nothing (as if all its sizes stayed -1).
MinMaxInfo CalcChildFrameMinMax(const FrameLimitInputs& in, bool has_view, IViewMinMax* view);
