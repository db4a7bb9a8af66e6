/*
 * Gives a line edit a flat frame by drawing over the band that its text margins leave free, and
 * adds a variant that takes back non-numeric input. UpdateLook derives the margin from height and
 * font, so it runs again on resize, show and font change. paintEvent and both size hints then rely
 * on the stored m_margin. Frame colours are cached and renewed when the system colours change.
 */
#include "controls/qor_edit.h"

#include <QApplication>
#include <QPainter>
#include <QRegion>

#include "controls/core/control_type.h"
#include "controls/core/flat_look.h"
#include "controls/core/numeric_text.h"
#include "controls/gdi.h"
#include "controls/sys_color.h"

namespace QorControls {

CQorEdit::CQorEdit(QWidget* parent) : QLineEdit(parent) {
    ComputeColors();
    UpdateLook();
}

void CQorEdit::ComputeColors() {
    m_focus_frame = QorBlendColor(SysColor(COLOR_WINDOW), SysColor(COLOR_HIGHLIGHT));
    m_normal_frame = DarkenDockColor(SysColor(COLOR_BTNFACE));
}

void CQorEdit::UpdateLook() {
    const bool flat = CQorControl::FlatExactly();
    // The sample text has a capital and descenders, so its height stands for a full line. Without
    // the flat look the margin is 0 and Qt's frame returns.
    const int margin =
        flat ? EditMargin(height(),
                          fontMetrics().size(Qt::TextSingleLine, QStringLiteral("Agy")).height())
             : 0;
    // True when the frame setting is the wrong way round: flat with a frame, or not flat without
    // one.
    if (hasFrame() == flat) setFrame(!flat);
    if (margin != m_margin) {
        m_margin = margin;
        setTextMargins(margin, margin, margin, margin);
    }
}

QSize CQorEdit::sizeHint() const {
    const QSize hint = QLineEdit::sizeHint();
    // QLineEdit adds the text margins to its hint. Taking them off stops a feedback loop in which
    // a larger margin asks for a taller edit, which then gets a larger margin.
    return hint - QSize(2 * m_margin, 2 * m_margin);
}

QSize CQorEdit::minimumSizeHint() const {
    const QSize hint = QLineEdit::minimumSizeHint();
    return hint - QSize(2 * m_margin, 2 * m_margin);
}

void CQorEdit::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    UpdateLook();
}

void CQorEdit::showEvent(QShowEvent* e) {
    UpdateLook();
    QLineEdit::showEvent(e);
}

void CQorEdit::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    if (!CQorControl::FlatExactly() || m_margin <= 0) return;
    // The band between the window's edge and the text area.
    QPainter p(this);
    // The clip leaves out the text area that QLineEdit has just painted. For 100 by 24 with margin
    // 3 the inner 94 by 18 is protected, so the fill below can cover the whole inside without
    // erasing text.
    p.setClipRegion(QRegion(rect()) -
                    QRegion(rect().adjusted(m_margin, m_margin, -m_margin, -m_margin)));
    const Rect r = FromQRect(rect());
    FrameRect(p, r, m_focused ? m_focus_frame : m_normal_frame);
    const bool grey = isReadOnly() || !isEnabled();
    FillSolidRect(p, r.Deflated(1), SysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW));
}

void CQorEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    m_focused = true;
    update();
}

void CQorEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    m_focused = false;
    update();
}

void CQorEdit::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (IsSysColorChange(e)) {
        ComputeColors();
        update();
    } else if (e->type() == QEvent::FontChange) {
        UpdateLook();
    }
}

CQorEditNumeric::CQorEditNumeric(QWidget* parent) : CQorEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &CQorEditNumeric::OnUpdate);
}

void CQorEditNumeric::OnUpdate() {
    const QString now = text();
    // Each accepted text is remembered as the one to return to; this also covers text set by code,
    // as textChanged fires for that too.
    if (IsNumericEditText(now.toStdString())) {
        m_last_accepted = now;
        return;
    }
    // Cursor and selection are read first because setText resets both.
    int start = cursorPosition();
    int end = start;
    if (hasSelectedText()) {
        start = selectionStart();
        end = selectionEnd();
    }
    setText(m_last_accepted);  // accepted again on the way
    // Steps back over one typed character: an x typed into 12 after the 1 gives 1x2 with the
    // cursor at 2, and the restored 12 gets it at 1. The bounds keep it inside the restored text.
    const int new_start = qBound(0, start - 1, static_cast<int>(m_last_accepted.size()));
    const int new_end = qBound(0, end - 1, static_cast<int>(m_last_accepted.size()));
    if (new_end > new_start)
        setSelection(new_start, new_end - new_start);
    else
        setCursorPosition(new_start);
    QApplication::beep();
}

}  // namespace QorControls
