#include "docking/core/slider_geometry.h"

#include <algorithm>

namespace Docking {

std::vector<SliderDot> SliderDots(const Rect& client, bool horizontal) {
    const int length = horizontal ? client.Width() : client.Height();
    const int n = (std::min(length, 18) - 2) / 4 + 1;
    // The row of dots, from the first highlight to the last shadow pixel,
    // 4n - 2 long, centred along the bar; across it the dot sits at the
    // middle less one.
    const int span = 4 * n - 2;
    int x = client.left + (horizontal ? (client.Width() - span) / 2 : client.Width() / 2 - 1);
    int y = client.top + (horizontal ? client.Height() / 2 - 1 : (client.Height() - span) / 2);
    std::vector<SliderDot> dots;
    for (int i = 0; i < n; ++i) {
        dots.push_back({{x, y}, {x + 1, y + 1}});
        (horizontal ? x : y) += 4;
    }
    return dots;
}

std::vector<Point> TrackingBarPixels(int length, bool horizontal) {
    std::vector<Point> pixels;
    for (int line = 0; line < 4; ++line) {
        const int shorten = line % 2;
        // The alternate pen sets the first pixel of each line and every other
        // one after it; the odd lines start one pixel in, so the bar is
        // checkered.
        for (int along = shorten; along < length - shorten; along += 2)
            pixels.push_back(horizontal ? Point{along, line} : Point{line, along});
    }
    return pixels;
}

void CSliderDrag::Begin(int coord, int lead, int trail, int low, int high) {
    dragging = true;
    grab_offset = coord - lead;
    lowest = low + grab_offset;
    highest = high - (trail - coord);
    start = coord;
    current = coord;
}

bool CSliderDrag::Move(int coord) {
    if (!dragging || coord == current) return false;
    if (coord <= lowest) {
        coord = lowest;
        if (coord == current) return false;
    } else if (coord >= highest) {
        coord = highest;
        if (coord == current) return false;
    }
    current = coord;
    return true;
}

int CSliderDrag::End() {
    dragging = false;
    return start - current;
}

}  // namespace Docking
