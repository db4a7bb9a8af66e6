// A gradient drawn on a QPainter: each run one solid fillRect, the depth that
// of the widget's screen (ScreenBitsPerPixel). GUI thread only.
#pragma once

#include <QPainter>

#include "controls/core/gradient.h"
#include "controls/gdi.h"
#include "controls/screen.h"

namespace QorControls {

class PainterGradientTarget : public GradientTarget {
  public:
    PainterGradientTarget(QPainter& painter, const QWidget* widget)
        : painter_(painter), bits_(ScreenBitsPerPixel(widget)) {}

    int BitsPerPixel() const override { return bits_; }
    void FillSolidRect(const Rect& r, COLORREF color) override {
        QorControls::FillSolidRect(painter_, r, color);
    }

  private:
    QPainter& painter_;
    int bits_;
};

}  // namespace QorControls
