// CGradient: a multi-colour linear gradient painted as solid colour runs, so
// that only as many fills are made as the colours and the pixel length
// allow: a passage between two colours gets one run per step of its largest
// channel difference, never more than one per pixel, and one run when the
// colours are equal. No gradient API is used; the run list is what is drawn.
//
// Positions are pixels along the direction from the rectangle's starting
// edge; [from, to) is the part drawn, to = -1 the whole length. The gradient
// may be rotated by an offset: the rotated gradient starts with the last
// offset pixels of the unrotated one.
//
// True-colour screens only: there is no palette form (no logical palette,
// no 236-colour limit, no palette-relative brushes). Below 8 bits per pixel
// the part drawn is one solid band of the first colour. Qt-free; the widgets
// draw through a GradientTarget over their painter (controls/gradient_paint.h).
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

namespace QorControls {

// One solid run of a gradient: its colour and its length in pixels.
struct CGradElement {
    COLORREF color = 0;
    int length = 0;
    friend bool operator==(const CGradElement&, const CGradElement&) = default;
};

// The gradient's directions.
enum GradientDirection : int {
    kLeftToRight = 0,
    kRightToLeft = 1,
    kTopToBottom = 2,
    kBottomToTop = 3
};

// The band [a, b) of r along a direction (b = -1: r's length); the other two
// edges are r's. Any other direction value is left to right.
Rect GradientBand(const Rect& r, int direction, int a, int b);

// The end of a progress bar's filled part: left + width x (pos - lower) /
// (upper - lower) in integers, without overflow, with pos taken into the
// range; left (nothing filled) when the range's ends are equal.
int ProgressFilledEnd(int left, int width, int pos, int lower, int upper);

// Where a gradient is drawn: solid fills, and the depth of the device.
class GradientTarget {
  public:
    virtual ~GradientTarget() = default;
    // Bits per pixel of the device (bits per plane times planes).
    virtual int BitsPerPixel() const = 0;
    virtual void FillSolidRect(const Rect& r, COLORREF color) = 0;
};

class CGradient {
  public:
    // No limit on the number of runs.
    static constexpr int kNoMaximum = -1;

    virtual ~CGradient() = default;

    // Paints [from, to) of the gradient in r, rotated by offset pixels: one
    // fill per run. The part is kept inside r (from at least 0, to at most
    // r's length along the direction).
    virtual void Draw(GradientTarget& dc, const Rect& r, int from = 0, int to = -1,
                      int offset = 0) const;

    // Append runs to `runs`. A maximum below 0 means no limit; to = -1 means
    // the whole length.
    virtual void BuildRotatedRuns(std::vector<CGradElement>& runs, int offset, int length, int from,
                                  int to, int maximum) const;
    virtual void BuildRuns(std::vector<CGradElement>& runs, int length, int from, int to,
                           int maximum) const;
    virtual void BuildLinearRuns(std::vector<CGradElement>& runs, COLORREF c1, COLORREF c2,
                                 int length, int from, int to, int maximum) const;

    // The colours in order, with equal stops between them.
    void SetColors(std::span<const COLORREF> colors);
    void SetColors(std::initializer_list<COLORREF> colors) {
        SetColors(std::span<const COLORREF>(colors.begin(), colors.size()));
    }

    const std::vector<COLORREF>& Colors() const { return m_colors; }
    // The share of the whole length, in percent, of each passage from colour
    // i to colour i + 1; they sum to 100.
    const std::vector<double>& Stops() const { return m_stops; }
    int Direction() const { return m_direction; }
    float Scale() const { return m_scale; }

  protected:
    std::vector<COLORREF> m_colors;
    std::vector<double> m_stops;
    int m_direction = kLeftToRight;
    float m_scale = 1.0f;  // the gradient's length is the rectangle's times this
};

}  // namespace QorControls
