/*
 * Computes how small and how large a child frame may be. The limits begin as the whole free area
 * and the given minimum, and the view may then narrow them by lowering a maximum or raising the
 * minimum. Last, the maximum grows by the scroll bar sizes while the window is smaller than it.
 */
#include "base/frame_limits.h"

#include <algorithm>

namespace {

bool Unset(const WinPoint& p) {
    return p.x == -1 && p.y == -1;
}

}  // namespace

MinMaxInfo CalcChildFrameMinMax(const FrameLimitInputs& in, bool has_view, IViewMinMax* view) {
    MinMaxInfo info;
    info.ptMaxSize = {in.freeArea.right, in.freeArea.bottom};
    info.ptMaxTrackSize = info.ptMaxSize;
    info.ptMaxPosition = {0, 0};
    info.ptMinTrackSize = in.minTrackSize;
    if (!has_view) return info;

    MinMaxInfo asked;
    // -1 in a coordinate means the view asks nothing there; both at -1 leave that limit as it was.
    asked.ptMaxSize = asked.ptMinTrackSize = asked.ptMaxTrackSize = {-1, -1};
    if (view && view->OnGetMinMaxInfo(asked) != 0) return info;

    const auto to_frame = [&](WinPoint size, WinPoint fill) {
        // With a free area of 1000 x 700 and a border of 8, a wish of {300, -1} becomes {308,
        // 708}, and the limit ends as 308 x 700.
        if (size.x == -1) size.x = fill.x;
        if (size.y == -1) size.y = fill.y;
        return WinPoint{size.x + in.border.x, size.y + in.border.y};
    };
    const WinPoint free_size{in.freeArea.right, in.freeArea.bottom};
    for (auto [wish, limit] : {std::pair{asked.ptMaxSize, &info.ptMaxSize},
                               std::pair{asked.ptMaxTrackSize, &info.ptMaxTrackSize}}) {
        if (Unset(wish)) continue;
        const WinPoint frame = to_frame(wish, free_size);
        limit->x = std::min(limit->x, frame.x);
        limit->y = std::min(limit->y, frame.y);
    }
    if (!Unset(asked.ptMinTrackSize)) {
        const WinPoint frame = to_frame(asked.ptMinTrackSize, in.minWindowSize);
        info.ptMinTrackSize.x = std::max(info.ptMinTrackSize.x, frame.x);
        info.ptMinTrackSize.y = std::max(info.ptMinTrackSize.y, frame.y);
    }

    if (in.minimized) return info;
    if (in.windowSize.x <= in.minimizedSize.x && in.windowSize.y <= in.minimizedSize.y) return info;
    if (in.windowSize.x < info.ptMaxSize.x || in.windowSize.y < info.ptMaxSize.y) {
        info.ptMaxSize.x += in.vScrollWidth;
        info.ptMaxTrackSize.x += in.vScrollWidth;
        info.ptMaxSize.y += in.hScrollHeight;
        info.ptMaxTrackSize.y += in.hScrollHeight;
    }
    return info;
}
