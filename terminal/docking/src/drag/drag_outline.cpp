/*
 * Draws a rectangular outline on the screen with four thin top-level windows, one for each side.
 * Draw places and shows them around a rectangle or hides them all, and each bar paints its own
 * part of the pattern.
 */
#include "drag_outline.h"

#include <QPainter>

namespace Docking {

namespace {

// One side of the outline: black and white pixels in turn.
class OutlineBar : public QWidget {
  public:
    explicit OutlineBar(QWidget* owner)
        : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                             Qt::NoDropShadowWindowHint) {
        setObjectName(QStringLiteral("DragOutline"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The pattern brush paints only its black pixels, so the white ones have to be there
        // first.
        p.fillRect(rect(), Qt::white);
        // The pattern is fixed to the screen so that the sides meet.
        p.setBrushOrigin(-pos());
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

}  // namespace

CDragOutline::CDragOutline(QWidget* owner) {
    for (QWidget*& bar : bars_) bar = new OutlineBar(owner);
}

// The bars are hidden at once but deleted from the event loop, so pending events for them do no
// harm.
CDragOutline::~CDragOutline() {
    for (QWidget* bar : bars_) {
        bar->hide();
        bar->deleteLater();
    }
}

void CDragOutline::Draw(const Rect& r, int t) {
    if (t <= 0 || r.Empty()) {
        for (QWidget* bar : bars_) bar->hide();
        shown_ = {};
        return;
    }
    const int w = r.Width(), h = r.Height();
    // A bar is never thicker than the rectangle: with a thickness of 4 and a height of 3, the top
    // and bottom bars are 3 high.
    const int th = std::min(t, h), tw = std::min(t, w);
    const QRect sides[4] = {QRect(r.left, r.top, w, th), QRect(r.left, r.bottom - th, w, th),
                            QRect(r.left, r.top, tw, h), QRect(r.right - tw, r.top, tw, h)};
    for (int i = 0; i < 4; ++i) {
        bars_[i]->setGeometry(sides[i]);
        bars_[i]->show();
        bars_[i]->raise();
    }
    shown_ = r;
}

bool CDragOutline::IsShown() const {
    return bars_[0]->isVisible();
}

}  // namespace Docking
