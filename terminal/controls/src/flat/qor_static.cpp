/*
 * Provides a label with its own text colour, passed to QLabel through the palette, and a divider
 * that paints itself as an etched line.
 */
#include "controls/qor_static.h"

#include <QPainter>

#include "controls/gdi.h"
#include "controls/sys_color.h"

namespace QorControls {

CQorStatic::CQorStatic(QWidget* parent) : CQorStatic(QString(), parent) {}

CQorStatic::CQorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_text_color(SysColor(COLOR_BTNTEXT)) {
    ApplyTextColor();
}

void CQorStatic::SetTextColor(COLORREF color) {
    if (color == m_text_color) return;
    m_text_color = color;
    ApplyTextColor();
    // Paints at once instead of waiting for the event loop, so the new colour shows even if the
    // caller stays busy.
    if (isVisible()) repaint();
}

void CQorStatic::ApplyTextColor() {
    QPalette p = palette();
    // The disabled group is left alone, so a disabled label keeps its grey text.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::WindowText, ToQColor(m_text_color));
    setPalette(p);
}

CDialogDivider::CDialogDivider(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CDialogDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Rect r = FromQRect(rect());
    FillSolidRect(p, r, SysColor(COLOR_BTNFACE));
    // A dark row directly above a light one looks like a groove; any further height stays in the
    // face colour.
    LineTo(p, {r.left, r.top}, {r.right, r.top}, SysColor(COLOR_BTNSHADOW));
    LineTo(p, {r.left, r.top + 1}, {r.right, r.top + 1}, SysColor(COLOR_BTNHIGHLIGHT));
}

}  // namespace QorControls
