/*
 * Shows a slider's checkered tracking bar as a frameless, input-transparent window of its own that
 * takes no focus. ShowAt places the window and cuts its mask from TrackingBarPixels, and
 * paintEvent colours the pixels the same function returns for the window's size. Both passes must
 * use the same length and direction, or the mask would hide painted pixels.
 */
#include "docking/tracking_bar.h"

#include <QBitmap>
#include <QPainter>

#include "controls/gdi.h"
#include "controls/sys_color.h"
#include "docking/core/slider_geometry.h"

namespace Docking {
namespace {

// A face of 0x00C0C0C0 gives 0x003F3F3F; the top byte stays as it was.
QorControls::COLORREF BarColor() {
    // White XOR the face.
    return QorControls::SysColor(QorControls::COLOR_BTNFACE) ^ 0x00FFFFFF;
}

}  // namespace

CTrackingBar::CTrackingBar()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void CTrackingBar::ShowAt(const QRect& screen_rect, bool horizontal) {
    // Compared before horizontal_ and the geometry are overwritten. A plain move keeps the mask
    // already set.
    const bool reshape = horizontal != horizontal_ || screen_rect.size() != size();
    horizontal_ = horizontal;
    setGeometry(screen_rect);
    if (reshape) {
        QBitmap mask(screen_rect.size());
        mask.fill(Qt::color0);
        QPainter p(&mask);
        p.setPen(Qt::color1);
        const int length = horizontal ? screen_rect.width() : screen_rect.height();
        for (const Point& px : TrackingBarPixels(length, horizontal)) p.drawPoint(px.x, px.y);
        // The painter has to let go of the bitmap before setMask reads it.
        p.end();
        setMask(mask);
    }
    if (!isVisible()) show();
    update();
}

void CTrackingBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Where no mask shapes the window (offscreen), the pixels between the
    // checkers show the slider's face.
    QorControls::FillSolidRect(p, {0, 0, width(), height()},
                               QorControls::SysColor(QorControls::COLOR_BTNFACE));
    const int length = horizontal_ ? width() : height();
    const std::vector<Point> pixels = TrackingBarPixels(length, horizontal_);
    QorControls::SetPixels(p, pixels, BarColor());
}

}  // namespace Docking
