/*
 * Paints the launcher's own widgets with QPainter: the caption bar, its close and minimise glyphs,
 * and the icon buttons. Images come from resources through LauncherBitmap, which keeps each
 * decoded picture for later calls. The paint methods read pressed, enabled, focus and window
 * activation state at the moment of painting and store none of it, so a change in that state shows
 * only once the widget is repainted.
 */
#include "vordane/launcher_controls.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "base/res_string.h"

// Gives a null pixmap when the resource is missing or does not decode as PNG. The cache has no
// lock and QPixmap belongs to the GUI thread, so call this only from there.
QPixmap LauncherBitmap(uint32_t id) {
    // The resource table never changes while the program runs.
    static QHash<uint32_t, QPixmap> cache;
    if (auto it = cache.constFind(id); it != cache.constEnd()) return *it;
    const auto bytes = LoadResBitmap(id);
    QPixmap pixmap;
    if (!bytes.empty()) pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "PNG");
    // A failed load is stored too, so a missing id costs one lookup and not one per repaint.
    cache.insert(id, pixmap);
    return pixmap;
}

CCaptionStatic::CCaptionStatic(QWidget* parent) : QWidget(parent) {
    m_icon = LauncherBitmap(110).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CCaptionStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool active = window()->isActiveWindow();
    const QRect r = rect();
    // Each column one colour: the gradient's ends fall on the first and the
    // last column.
    QLinearGradient gradient(r.left(), 0, r.right(), 0);
    gradient.setColorAt(0, active ? kActiveLeft : kInactiveLeft);
    gradient.setColorAt(1, active ? kActiveRight : kInactiveRight);
    p.fillRect(r, gradient);
    p.drawPixmap(2, 2, m_icon);
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);  // 600
    p.setFont(font);
    p.setPen(Qt::white);
    // The icon covers columns 2 to 17, so text from 20 leaves a gap of two pixels.
    p.drawText(r.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QString::fromStdString(LoadResString(260)));
}

namespace {

// The flat caption glyphs: a light face, a frame when pressed.
void DrawGlyphFace(QPainter& p, const QAbstractButton& b) {
    const QRect r = b.rect();
    p.fillRect(r, b.palette().button());
    if (b.isDown()) {
        p.setPen(b.palette().dark().color());
        // A one-pixel pen draws a rectangle one pixel larger each way than its size; without the
        // -1 the right and bottom edges would fall outside the widget.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

QPen GlyphPen(const QAbstractButton& b) {
    QPen pen(b.isEnabled() ? b.palette().buttonText().color() : b.palette().mid().color());
    pen.setWidthF(1.5);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

}  // namespace

void CCloseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawGlyphFace(p, *this);
    const QRectF r = QRectF(rect()).adjusted(0, 0, -1, -1);
    // Half the shorter side, centred: a 26 by 14 button gives r as 25 by 13 and a side of 6.5.
    const qreal side = std::min(r.width(), r.height()) * 0.5;
    const QRectF cross(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    QPainterPath path;
    path.moveTo(cross.topLeft());
    path.lineTo(cross.bottomRight());
    path.moveTo(cross.topRight());
    path.lineTo(cross.bottomLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(path, GlyphPen(*this));
}

void CMinimizeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawGlyphFace(p, *this);
    const QRectF r = QRectF(rect()).adjusted(0, 0, -1, -1);
    const qreal side = std::min(r.width(), r.height()) * 0.5;
    QPainterPath path;
    // The bar lies on the lower edge of the square that the close button's cross fills, so the two
    // glyphs line up.
    const qreal y = r.center().y() + side / 2;
    path.moveTo(r.center().x() - side / 2, y);
    path.lineTo(r.center().x() + side / 2, y);
    p.strokePath(path, GlyphPen(*this));
}

void CIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    // A flat frame, sunken while pressed; the log-in button's in one colour.
    p.fillRect(r, palette().button());
    const bool pressed = isDown();
    // With one colour for both, the swap on pressing below leaves the frame as it is.
    const QColor light = MonochromeFrame() ? palette().shadow().color() : palette().light().color();
    const QColor dark = palette().shadow().color();
    p.setPen(pressed ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pressed ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    r.adjust(2, 2, -2, -2);
    const QPixmap icon = LauncherBitmap(CurrentIcon());
    // The icon is stretched to the rectangle, without keeping its proportions.
    if (!icon.isNull()) p.drawPixmap(r, icon);
    r.adjust(1, 1, -1, -1);
    if (hasFocus()) {
        QPen pen(palette().windowText().color(), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}
