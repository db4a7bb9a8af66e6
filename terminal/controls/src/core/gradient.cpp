/*
 * Draws a gradient through several colours as a row of solid bands. Drawing scales the length and
 * asks for runs, each a colour and a pixel count, which are built passage by passage between
 * neighbouring colours and rotated if there is an offset. The runs are then filled one after
 * another from the `from` position, so their order and lengths alone decide where they land.
 * Positions count along the gradient's direction, and only the band helper translates them into
 * rectangle coordinates.
 */
#include "controls/core/gradient.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace QorControls {

namespace {

bool Vertical(int direction) {
    return direction == kTopToBottom || direction == kBottomToTop;
}

// The gradient's length for a rectangle's length: truncated, never negative.
int ScaledLength(int length, float scale) {
    const float scaled = static_cast<float>(length) * scale;
    // Written as a negated comparison so that NaN also gives 0.
    if (!(scaled >= 0.0f)) return 0;
    if (scaled >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(scaled);
}

}  // namespace

// `a` and `b` are distances from the edge where the gradient starts, and a `b` of -1 means the
// full length. From right to left in a rectangle spanning x 0 to 100, 10 and 30 give the band from
// 70 to 90.
Rect GradientBand(const Rect& r, int direction, int a, int b) {
    if (b == -1) b = Vertical(direction) ? r.Height() : r.Width();
    Rect band = r;
    switch (direction) {
        case kRightToLeft:
            band.left = r.right - b;
            band.right = r.right - a;
            break;
        case kTopToBottom:
            band.top = r.top + a;
            band.bottom = r.top + b;
            break;
        case kBottomToTop:
            band.top = r.bottom - b;
            band.bottom = r.bottom - a;
            break;
        default:
            band.left = r.left + a;
            band.right = r.left + b;
            break;
    }
    return band;
}

int ProgressFilledEnd(int left, int width, int pos, int lower, int upper) {
    if (upper == lower) return left;
    const int64_t low = std::min(lower, upper);
    const int64_t high = std::max(lower, upper);
    const int64_t p = std::clamp<int64_t>(pos, low, high);
    // With reversed limits both differences are negative and the quotient is still positive: lower
    // 100, upper 0, position 25 and width 200 give 200 * -75 / -100 = 150.
    return left + static_cast<int>(static_cast<int64_t>(width) * (p - lower) /
                                   (static_cast<int64_t>(upper) - lower));
}

void CGradient::SetColors(std::span<const COLORREF> colors) {
    m_colors.assign(colors.begin(), colors.end());
    m_stops.clear();
    // Each stop is a passage's share in percent, one fewer than the colours: three colours give 50
    // and 50.
    if (colors.size() > 1)
        m_stops.assign(colors.size() - 1, 100.0 / static_cast<double>(colors.size() - 1));
}

void CGradient::Draw(GradientTarget& dc, const Rect& r, int from, int to, int offset) const {
    const int whole = Vertical(m_direction) ? r.Height() : r.Width();
    if (to == -1 || to > whole) to = whole;
    from = std::max(from, 0);
    if (from >= to || m_colors.empty()) return;
    // Below 8 bits per pixel the range is filled with the first colour alone.
    if (dc.BitsPerPixel() < 8) {
        dc.FillSolidRect(GradientBand(r, m_direction, from, to), m_colors.front());
        return;
    }
    std::vector<CGradElement> runs;
    BuildRotatedRuns(runs, offset, ScaledLength(whole, m_scale), from, to, kNoMaximum);
    int position = from;
    for (const CGradElement& run : runs) {
        dc.FillSolidRect(GradientBand(r, m_direction, position, position + run.length), run.color);
        position += run.length;
    }
}

void CGradient::BuildRotatedRuns(std::vector<CGradElement>& runs, int offset, int length, int from,
                                 int to, int maximum) const {
    if (to == -1) to = length;
    int shift = length > 0 ? offset % length : 0;
    // The remainder takes the sign of the offset, so a negative one is brought into range: -3 with
    // length 10 becomes 7.
    if (shift < 0) shift += length;
    if (shift == 0 || m_colors.size() <= 1) {
        BuildRuns(runs, length, from, to, maximum);
        return;
    }
    std::vector<CGradElement> whole;
    // The whole gradient is needed even for a small window, which may straddle the point where the
    // rotated end meets the beginning.
    BuildRuns(whole, length, 0, length, maximum);
    if (whole.size() <= 1) {
        runs.push_back({m_colors.front(), to - from});
        return;
    }

    // The last `shift` pixels go to the front: whole runs from the end, and
    // the tail of the run where they are complete (its head stays).
    size_t cut = whole.size();
    int taken = 0;
    CGradElement split{};
    bool has_split = false;
    // With runs of 4, 4, 4 and a shift of 6, the last run is taken whole and 2 pixels are split
    // off the middle one. The rotated order is then 2, 4, 4, 2, still 12 pixels in all.
    while (taken < shift && cut > 0) {
        CGradElement& run = whole[cut - 1];
        const int need = shift - taken;
        if (run.length <= need) {
            taken += run.length;
            --cut;
        } else {
            split = {run.color, need};
            run.length -= need;
            has_split = true;
            taken = shift;
        }
    }
    std::vector<CGradElement> rotated;
    rotated.reserve(whole.size() + 1);
    if (has_split) rotated.push_back(split);
    rotated.insert(rotated.end(), whole.begin() + static_cast<std::ptrdiff_t>(cut), whole.end());
    rotated.insert(rotated.end(), whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));

    // The window [from, to) of the rotated gradient.
    int position = 0;
    for (const CGradElement& run : rotated) {
        const int start = position;
        const int end = position + run.length;
        position = end;
        if (end <= from) continue;
        runs.push_back({run.color, std::min(end, to) - std::max(start, from)});
        if (end >= to) break;
    }
}

void CGradient::BuildRuns(std::vector<CGradElement>& runs, int length, int from, int to,
                          int maximum) const {
    const size_t n = m_colors.size();
    if (n == 0) return;
    if (to == -1) to = length;
    if (n == 1) {
        runs.push_back({m_colors.front(), to - from});
        return;
    }
    // The limit on runs is divided evenly among the passages; a negative one means no limit.
    const int per_passage = maximum < 0 ? kNoMaximum : maximum / static_cast<int>(n - 1);
    double sum = 0.0;
    int start = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        sum += i < m_stops.size() ? m_stops[i] : 0.0;
        // Ends come from the running sum of stops, and the last is forced to `length` so that
        // rounding leaves no gap. Three colours over 101 pixels end at 50 and 101.
        int end = i + 2 == n ? length : static_cast<int>(length * sum / 100.0);
        end = std::clamp(end, start, std::max(start, length));
        if (end >= from) {
            // The window is converted to positions relative to this passage's start, as the linear
            // runs count from 0.
            BuildLinearRuns(runs, m_colors[i], m_colors[i + 1], end - start,
                            std::max(from, start) - start, std::min(to, end) - start, per_passage);
            if (end >= to) break;
        }
        start = end;
    }
}

void CGradient::BuildLinearRuns(std::vector<CGradElement>& runs, COLORREF c1, COLORREF c2,
                                int length, int from, int to, int maximum) const {
    if (to == -1) to = length;
    const int dr = GetRValue(c2) - GetRValue(c1);
    const int dg = GetGValue(c2) - GetGValue(c1);
    const int db = GetBValue(c2) - GetBValue(c1);
    int steps = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
    if (maximum >= 0) steps = std::min(steps, maximum);
    // One step per unit of the largest channel difference, but no more than there are pixels, and
    // at least 1 because the step widths divide by it. A blue difference of 10 over 100 pixels
    // gives 10 runs of 10.
    steps = std::max(std::min(steps, length), 1);

    const float width = static_cast<float>(length) / static_cast<float>(steps);
    const float step_r = static_cast<float>(dr) / static_cast<float>(steps);
    const float step_g = static_cast<float>(dg) / static_cast<float>(steps);
    const float step_b = static_cast<float>(db) / static_cast<float>(steps);
    for (int i = 0; i < steps; ++i) {
        const int end =
            i + 1 == steps ? length : static_cast<int>(static_cast<float>(i + 1) * width);
        if (end < from) continue;
        // The same expression as the previous run's end, so neighbouring runs meet without gap or
        // overlap.
        const int start = static_cast<int>(static_cast<float>(i) * width);
        // `i` stops one short of `steps`, so `c2` itself is not reached here when it differs from
        // `c1`; a following passage starts with it.
        const float k = static_cast<float>(i);
        const COLORREF color =
            RGB(static_cast<int>(static_cast<float>(GetRValue(c1)) + k * step_r),
                static_cast<int>(static_cast<float>(GetGValue(c1)) + k * step_g),
                static_cast<int>(static_cast<float>(GetBValue(c1)) + k * step_b));
        runs.push_back({color, std::min(end, to) - std::max(start, from)});
        if (end >= to) break;
    }
}

}  // namespace QorControls
