/*
 * Provides the two popup windows seen while docking: a translucent preview, which shows a flat
 * colour or a snapshot of a window, and a window of marker buttons. The markers' shape, position
 * and hit areas come from the drag geometry functions, and this code turns them into a window
 * mask, hover state and painting. Mouse moves and a polling timer together keep the hot marker
 * current. CreateMarkers has to come first, because placing, hit testing and painting all use the
 * target and marker set it stores.
 */
#include "docking/dock_markers.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "controls/core/sys_colors.h"
#include "controls/marlett.h"
#include "controls/sys_color.h"
#include "docking/core/drag_geometry.h"

namespace Docking {

namespace qc = QorControls;

namespace {

// Both windows are top-level, frameless and refuse the focus, so showing one does not take the
// keyboard away from the window in use.
constexpr Qt::WindowFlags kPopupFlags = Qt::ToolTip | Qt::FramelessWindowHint |
                                        Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint |
                                        Qt::NoDropShadowWindowHint;

QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

QColor Colour(qc::COLORREF c) {
    return qc::ToQColor(c);
}

// The Marlett arrows are drawn from a 10-point font: 13 pixels at 96 dpi.
constexpr int kGlyphPixels = 13;

}  // namespace

// --- CDockTranspWnd ----------------------------------------------------------------

CDockTranspWnd::CDockTranspWnd() : QWidget(nullptr, kPopupFlags | Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("DockTranspWnd"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Together with the input flag of the constructor this lets mouse events through to whatever
    // lies below the preview.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// The system colours are fetched on each call, so a preview follows a changed colour scheme.
bool CDockTranspWnd::CreatePreview(const Rect& rect, QWidget* parent) {
    fill_ = qc::SysColor(qc::COLOR_ACTIVECAPTION);
    frame_ = qc::SysColor(qc::COLOR_BTNSHADOW);
    // The flags are passed along because setParent without them would turn the popup into an
    // embedded child widget.
    if (parent) setParent(parent, windowFlags());
    setWindowOpacity(kAlpha / 255.0);
    // An empty rectangle counts as success, but the window is neither placed nor shown by this
    // call.
    if (rect.Empty()) return true;
    setGeometry(ToQRect(rect));
    show();
    return true;
}

// Once a picture is taken, paintEvent draws it in place of the flat fill. The picture is a copy,
// so later changes in the window do not appear in it.
void CDockTranspWnd::TakeSnapshot(QWidget* window) {
    if (!window) return;
    picture_ = window->grab();
    snapshot_ = true;
    update();
}

void CDockTranspWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (snapshot_)
        p.drawPixmap(0, 0, picture_);
    else
        p.fillRect(rect(), Colour(fill_));
}

// --- CDockPointerWnd ---------------------------------------------------------------

CDockPointerWnd::CDockPointerWnd(int tag) : QWidget(nullptr, kPopupFlags), tag_(tag) {
    setObjectName(QStringLiteral("DockPointerWnd"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events would come only while a button is held, and hovering could not
    // light a marker.
    setMouseTracking(true);
    fade_timer_.setInterval(kFadeInterval);
    hover_timer_.setInterval(kHoverInterval);
    // Each tick applies the current alpha first, then either stops or raises it by 30, to at most
    // 255, for the next tick.
    connect(&fade_timer_, &QTimer::timeout, this, [this] {
        setWindowOpacity(alpha_ / 255.0);
        if (alpha_ >= kAlpha)
            fade_timer_.stop();
        else
            alpha_ = std::min(alpha_ + 30, 255);
    });
    connect(&hover_timer_, &QTimer::timeout, this, &CDockPointerWnd::OnHoverTimer);
}

// Returns false when the marker set has no shape, before the window itself is touched. Otherwise
// it is placed, masked and given its opacity before it is shown, so it does not appear unfinished.
bool CDockPointerWnd::CreateMarkers(const Rect& target, QWidget* parent, int markers,
                                    bool layered) {
    target_ = target;
    markers_ = markers;
    const std::vector<Rect> rows = MarkerShape(markers);
    if (rows.empty()) return false;
    if (parent) setParent(parent, windowFlags());
    Place();
    QRegion shape;
    for (const Rect& r : rows) shape += ToQRect(r);
    // The mask limits the window to the union of the rows; outside it nothing is painted and the
    // mouse reaches what lies below.
    setMask(shape);
    layered_ = layered;
    if (layered) {
        alpha_ = kAlpha;
        setWindowOpacity(alpha_ / 255.0);
        fade_timer_.start();
    }
    show();
    return true;
}

// The position follows from target_ and markers_ alone, so both must be set before the call.
void CDockPointerWnd::Place() {
    setGeometry(ToQRect(PlaceMarkers(target_, markers_)));
}

void CDockPointerWnd::MoveToTarget(const Rect& target) {
    target_ = target;
    Place();
    update();
}

// The marker shapes are relative to the window, so the screen point is mapped first. A result of 0
// means no marker, as OnHoverTimer relies on.
int CDockPointerWnd::HitTest(Point screen) const {
    const QPoint local = mapFromGlobal(QPoint(screen.x, screen.y));
    return MarkerHitTest(markers_, {local.x(), local.y()});
}

void CDockPointerWnd::SetHot(int code) {
    if (code == hot_) return;
    hot_ = code;
    // repaint draws at once instead of waiting for the event loop, and the test above spares a
    // redraw when nothing changes.
    if (isVisible()) repaint();
}

// Polls the cursor, because a pointer that has left the window sends it no more move events. The
// timer goes on while a marker is under the cursor and stops on the first tick that finds none.
void CDockPointerWnd::OnHoverTimer() {
    const QPoint at = QCursor::pos();
    if (HitTest({at.x(), at.y()}) != 0) return;
    hover_timer_.stop();
    // If hover_ is already 0, the hot code is left as it is.
    if (hover_ != 0) {
        hover_ = 0;
        SetHot(0);
    }
}

void CDockPointerWnd::mouseMoveEvent(QMouseEvent* e) {
    const QPoint g = e->globalPosition().toPoint();
    if (moving_) {
        // The window keeps the point where it was gripped: at 100,100 and pressed at 110,105 the
        // offset is 10,5, so a pointer at 150,125 moves it to 140,120.
        move(g - press_offset_);
        return;
    }
    const int code = HitTest({g.x(), g.y()});
    if (code != hover_) {
        // Started on every change of marker, including the change to none; the next tick then
        // stops it again.
        hover_timer_.start();
        hover_ = code;
        SetHot(code);
    }
}

void CDockPointerWnd::mousePressEvent(QMouseEvent* e) {
    // A press drags the marker window itself.
    if (e->button() != Qt::LeftButton) return;
    press_offset_ = e->globalPosition().toPoint() - pos();
    moving_ = true;
    // The grab keeps move events coming when the pointer gets ahead of the window or crosses a gap
    // in its mask.
    grabMouse();
}

// Releasing whichever button ends the move. The grab is given back only if this window still holds
// it.
void CDockPointerWnd::mouseReleaseEvent(QMouseEvent*) {
    if (!moving_) return;
    moving_ = false;
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

void CDockPointerWnd::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    p.fillRect(rect(), Colour(kBackColor));
    // The marker codes are single bits of markers_, so each button is tested and drawn
    // independently of the others.
    for (const MarkerButton& b : MarkerButtons())
        if (markers_ & b.code) PaintButton(p, b.code, b.code == hot_);
}

// Draws one button within the bounding box of its polygon; a code without a button draws nothing.
// The centre marker has its own drawing and returns early, the four side markers share the rest.
void CDockPointerWnd::PaintButton(QPainter& p, int code, bool hot) {
    const MarkerButton* button = nullptr;
    for (const MarkerButton& b : MarkerButtons())
        if (b.code == code) button = &b;
    if (!button) return;
    // The box ends are exclusive: the last column drawn is x1 - 1 and the last row y1 - 1.
    int x0 = button->polygon[0].x, y0 = button->polygon[0].y, x1 = x0, y1 = y0;
    for (const Point& q : button->polygon) {
        x0 = std::min(x0, q.x);
        y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x);
        y1 = std::max(y1, q.y);
    }
    const QColor frame = Colour(kFrameColor);
    const QColor line = Colour(kLineColor);
    const QColor dark = Colour(hot ? kHotDark : kFaceDark);
    const QColor light = Colour(hot ? kHotLight : kFaceLight);
    p.setRenderHint(QPainter::Antialiasing, false);
    auto hline = [&](int xa, int xb, int y, const QColor& c) { p.fillRect(xa, y, xb - xa, 1, c); };
    auto vline = [&](int x, int ya, int yb, const QColor& c) { p.fillRect(x, ya, 1, yb - ya, c); };
    // Dots fall on every second pixel from the start, with the end left out: 33 to 48 gives 33, 35
    // and so on up to 47.
    auto dotted_v = [&](int x, int ya, int yb) {
        for (int y = ya; y < yb; y += 2) p.fillRect(x, y, 1, 1, line);
    };
    auto dotted_h = [&](int xa, int xb, int y) {
        for (int x = xa; x < xb; x += 2) p.fillRect(x, y, 1, 1, line);
    };

    if (code == kMarkerCentre) {
        // The page: the outline follows the polygon (its tab notches too).
        QPolygon outline;
        for (const Point& q : button->polygon) outline << QPoint(q.x, q.y);
        p.setPen(QPen(frame, 1));
        p.setBrush(Qt::NoBrush);
        // The pixel path inside: draw each edge one pixel in.
        for (int i = 0; i < outline.size(); ++i) {
            // The modulo joins the last point to the first and closes the outline.
            QPoint a = outline[i], b = outline[(i + 1) % outline.size()];
            const int xa = std::min(a.x(), b.x()), xb = std::max(a.x(), b.x());
            const int ya = std::min(a.y(), b.y()), yb = std::max(a.y(), b.y());
            // An edge that is not horizontal is drawn as vertical, so the polygon may have only
            // axis-parallel edges. Edges on the far sides are pulled in by one pixel to stay
            // inside the box.
            if (ya == yb)
                hline(xa, xb, std::min(ya, y1 - 1), frame);
            else
                vline(std::min(xa, x1 - 1), ya, yb, frame);
        }
        hline(x0 + 1, x1 - 1, y0 + 1, frame);
        hline(x0 + 1, x1 - 1, y0 + 2, line);
        // The page and its tab in the light colour, with a dotted outline.
        p.fillRect(QRect(QPoint(31, 33), QPoint(47, 43)), light);
        // A QRect made from two points includes both, so the tab covers columns 31 to 35 and its
        // right dotted line at 36 lies just outside the fill.
        p.fillRect(QRect(QPoint(31, 33), QPoint(35, 47)), light);
        dotted_h(31, 48, 33);
        dotted_h(36, 48, 44);
        dotted_h(31, 36, 48);
        dotted_v(31, 33, 48);
        dotted_v(48, 33, 45);
        dotted_v(36, 44, 48);
        return;
    }

    // The outline.
    hline(x0, x1, y0, frame);
    hline(x0, x1, y1 - 1, frame);
    vline(x0, y0, y1, frame);
    vline(x1 - 1, y0, y1, frame);
    // The top band: a gradient line, then one of the line colour.
    QLinearGradient band(x0 + 1, 0, x1 - 1, 0);
    band.setColorAt(0, QColor(157, 189, 251));
    band.setColorAt(1, QColor(65, 112, 202));
    p.fillRect(QRect(x0 + 1, y0 + 1, x1 - 1 - (x0 + 1), 1), band);
    hline(x0 + 1, x1 - 1, y0 + 2, line);
    // The body: the half away from the centre a gradient, a dotted divider,
    // the arrow in the other half.
    const int top = y0 + 3, bottom = y1 - 1, left = x0 + 1, right = x1 - 1;
    // The middle splits the body: with x0 = 0 and x1 = 32 the inside runs from 1 to 31 and xm is
    // 16, so each half is 15 pixels wide.
    const int xm = x0 + (x1 - x0) / 2;
    const int ym = y0 + (y1 - y0) / 2;
    QRect grad, glyph;
    char ch = 0;
    QLinearGradient g;
    // In each case the gradient is dark at the button's outer edge and light at the middle, and
    // the arrow gets the half nearer the centre.
    switch (code) {
        case kMarkerLeft:
            grad = QRect(left, top, xm - left, bottom - top);
            g = QLinearGradient(left, 0, xm, 0);
            g.setColorAt(0, dark);
            g.setColorAt(1, light);
            glyph = QRect(xm, top, right - xm, bottom - top);
            // In the Marlett font the digits 3, 4, 5 and 6 are the arrows left, right, up and
            // down.
            ch = '3';
            break;
        case kMarkerTop:
            grad = QRect(left, top, right - left, ym - top);
            g = QLinearGradient(0, top, 0, ym);
            g.setColorAt(0, dark);
            g.setColorAt(1, light);
            glyph = QRect(left, ym, right - left, bottom - ym);
            ch = '5';
            break;
        case kMarkerRight:
            grad = QRect(xm, top, right - xm, bottom - top);
            g = QLinearGradient(xm, 0, right, 0);
            g.setColorAt(0, light);
            g.setColorAt(1, dark);
            glyph = QRect(left, top, xm - left, bottom - top);
            ch = '4';
            break;
        default:  // bottom
            grad = QRect(left, ym, right - left, bottom - ym);
            g = QLinearGradient(0, ym, 0, bottom);
            g.setColorAt(0, light);
            g.setColorAt(1, dark);
            glyph = QRect(left, top, right - left, ym - top);
            ch = '6';
            break;
    }
    p.fillRect(grad, g);
    // The divider lies on the gradient's innermost pixel line, xm - 1 for left but xm for right,
    // so it has to be drawn after the fill.
    switch (code) {
        case kMarkerLeft:
            dotted_v(xm - 1, top, bottom);
            break;
        case kMarkerTop:
            dotted_h(left, right, ym - 1);
            break;
        case kMarkerRight:
            dotted_v(xm, top, bottom);
            break;
        default:
            dotted_h(left, right, ym);
            break;
    }
    // The glyph box wants exclusive ends, so they are computed from position and size; QRect's own
    // right and bottom would be one pixel less.
    qc::DrawMarlettGlyph(
        p, ch, {glyph.x(), glyph.y(), glyph.x() + glyph.width(), glyph.y() + glyph.height()},
        kGlyphPixels, kFrameColor);
}

}  // namespace Docking
