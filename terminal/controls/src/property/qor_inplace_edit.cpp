/*
 * The text editor of a property list and the base that its editors with a button share.
 * CQorInplaceEdit grabs the mouse while it has the focus, so a press elsewhere reaches it first
 * and the list can accept or refuse the value before the press is passed on. CQorInplaceBase
 * splits a widget into a text area and a square button and caches the colours for both.
 * CQorInplaceEditButton adds a read-only field and a "..." button whose click is reported to
 * list_. The parts talk to their list or parent through SendMessage.
 */
#include "controls/qor_inplace_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <utility>

#include "controls/core/messages.h"
#include "controls/core/property_item.h"
#include "controls/core/sys_colors.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"
#include "property_look.h"

namespace QorControls {

namespace {

// Read-only edits keep the window colour.
void WindowColoured(QLineEdit* edit) {
    QPalette palette = edit->palette();
    const QColor window = ToQColor(SysColor(COLOR_WINDOW));
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Window, window);
    edit->setPalette(palette);
}

}  // namespace

// ---- CQorInplaceEdit ------------------------------------------------------

CQorInplaceEdit::CQorInplaceEdit(QWidget* parent, QObject* list) : QLineEdit(parent), list_(list) {
    setFrame(false);
    setCursor(Qt::IBeamCursor);
}

void CQorInplaceEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // The grab also brings presses made outside the editor, which mousePressEvent needs to notice
    // a click elsewhere.
    grabMouse();
}

void CQorInplaceEdit::focusOutEvent(QFocusEvent* e) {
    // A grab outlives no focus: the window that took it gets its clicks.
    if (QWidget::mouseGrabber() == this) releaseMouse();
    QLineEdit::focusOutEvent(e);
}

// A press inside edits as usual. A left press outside asks the list with PLM_EDIT_CLICKOUT: a
// nonzero answer keeps the user in the editor with all text selected, and zero sends the press on
// to the widget under the pointer.
void CQorInplaceEdit::mousePressEvent(QMouseEvent* e) {
    if (rect().contains(e->position().toPoint())) {
        QLineEdit::mousePressEvent(e);
        grabMouse();
        // The fixed end of a drag selection; mouseMoveEvent selects from here to the pointer.
        anchor_ = hasSelectedText() ? selectionStart() : cursorPosition();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // The grab goes before the list is asked, since it would keep the mouse from a window opened
    // while the list answers.
    releaseMouse();
    QPointer<CQorInplaceEdit> self(this);
    const intptr_t refused = SendMessage(list_, PLM_EDIT_CLICKOUT);
    // Handling the message may have destroyed this editor, so no member is touched before this
    // test.
    if (!self) return;
    if (refused != 0) {
        const bool had_focus = hasFocus();
        setFocus(Qt::OtherFocusReason);
        // Already focused: no focus-in retakes the grab.
        if (had_focus) grabMouse();
        selectAll();
        return;
    }
    // The value was committed: the press goes where the user made it.
    QWidget* target = QApplication::widgetAt(e->globalPosition().toPoint());
    if (target && target != this) {
        QMouseEvent press = RetargetMouse(*e, QEvent::MouseButtonPress, target);
        // Stored before the press is sent, because its handling may destroy this editor and
        // nothing here touches a member afterwards.
        redirect_ = target;
        QApplication::sendEvent(target, &press);
    }
}

void CQorInplaceEdit::mouseReleaseEvent(QMouseEvent* e) {
    // The release of a press that went elsewhere follows it.
    if (QPointer<QWidget> target = std::exchange(redirect_, nullptr)) {
        QMouseEvent release = RetargetMouse(*e, QEvent::MouseButtonRelease, target);
        QApplication::sendEvent(target, &release);
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void CQorInplaceEdit::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (rect().contains(at)) {
        QLineEdit::mouseMoveEvent(e);
        if (e->buttons() & Qt::LeftButton) {
            const int pos = cursorPositionAt(at);
            // setSelection gets the smaller end and a length, which lets a drag run to the left as
            // well: anchor 7 and position 3 select four characters from 3.
            const int start = std::min(anchor_, pos);
            setSelection(start, std::max(anchor_, pos) - start);
        }
        return;
    }
    QWidget* target = QApplication::widgetAt(e->globalPosition().toPoint());
    if (target && target != this && !isAncestorOf(target)) {
        const QPointF global = e->globalPosition();
        // The event comes from the heap because postEvent takes ownership of it, unlike sendEvent,
        // which is given events on the stack.
        QApplication::postEvent(
            target, new QMouseEvent(QEvent::MouseMove, target->mapFromGlobal(global), global,
                                    Qt::NoButton, e->buttons(), e->modifiers()));
    }
}

// ---- CQorIComboEdit --------------------------------------------------------

CQorIComboEdit::CQorIComboEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setReadOnly(true);
    WindowColoured(this);
}

void CQorIComboEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    SendMessage(parent(), PLM_COMBO_EDIT_SETFOCUS);
}

void CQorIComboEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Goes to the parent and not to the list, because the combo has to judge whether the focus has
    // left it as a whole.
    SendMessage(parent(), PLM_COMBO_EDIT_KILLFOCUS);
}

// ---- CQorInplaceBase -------------------------------------------------------

CQorInplaceBase::CQorInplaceBase(QWidget* parent, QObject* list)
    : QWidget(parent), list_(list), own_font_(QApplication::font()) {
    // The message font at its own size until the list gives its font.
    setCursor(Qt::ArrowCursor);
    // Inside this constructor the base version runs even for a derived editor, which is why
    // CQorInPlaceCombo calls its own InitColors again.
    InitColors();
}

CQorInplaceBase::~CQorInplaceBase() = default;

void CQorInplaceBase::SetFont(const QFont& font, bool redraw) {
    setFont(font);
    own_font_ = font;
    if (redraw) update();
}

void CQorInplaceBase::InitColors() {
    clr_window = SysColor(COLOR_WINDOW);
    clr_disabled_arrow = SysColor(COLOR_BTNSHADOW);
    clr_frame = SysColor(COLOR_MENUHILIGHT);
    clr_disabled_button = SysColor(COLOR_BTNFACE);
    clr_button = QorBlendColor(SysColor(COLOR_WINDOW), SysColor(COLOR_HIGHLIGHT));
    clr_pressed_button = QorBlendColor(SysColor(COLOR_HIGHLIGHT), SysColor(COLOR_WINDOW));
    clr_arrow = SysColor(COLOR_BTNTEXT);
    clr_pressed_arrow = SysColor(COLOR_HIGHLIGHTTEXT);
}

// The button is as wide as the editor is high: at 120 by 20 it spans 100 to 120 and the text 0 to
// 100. Derived classes call this first, as they place their edit by text_rect_.
void CQorInplaceBase::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int w = width(), h = height();
    button_rect_ = {w - h, 0, w, h};
    text_rect_ = {0, 0, w - h, h};
}

void CQorInplaceBase::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The colours are cached copies, so a change of the system colours has to reload them before
    // the repaint.
    if (IsSysColorChange(e)) {
        InitColors();
        update();
    }
}

void CQorInplaceBase::DrawDropButton(QPainter& p, bool pressed) const {
    const Rect& b = button_rect_;
    const int w = b.Width();
    int c = w / 3;
    // An even width puts the tip of the triangle on a whole pixel in the middle. A button 17 wide
    // gives 5, made 4: the base runs from 6 to 10 and the tip is at 8, two pixels lower.
    if (c % 2) --c;
    const int half = c / 2;
    const int x0 = b.left + (w - c) / 2;
    const int y0 = b.top + (b.Height() - half) / 2;
    COLORREF back = clr_button, arrow = clr_arrow;
    if (!isEnabled()) {
        back = clr_disabled_button;
        arrow = clr_disabled_arrow;
    } else if (pressed) {
        back = clr_pressed_button;
        arrow = clr_pressed_arrow;
    }
    FillSolidRect(p, b, back);
    const Point triangle[] = {{x0, y0}, {x0 + c, y0}, {x0 + c - half, y0 + half}};
    Polygon(p, triangle, arrow);
    FrameRect(p, b, clr_frame);
}

// ---- CQorInplaceEditButton -------------------------------------------------

CQorInplaceEditButton::CQorInplaceEditButton(QWidget* parent, QObject* list)
    : CQorInplaceBase(parent, list), edit_(new CQorIComboEdit(this)) {
    edit_->setFont(own_font_);
}

void CQorInplaceEditButton::SetFont(const QFont& font, bool redraw) {
    CQorInplaceBase::SetFont(font, redraw);
    edit_->setFont(own_font_);
}

void CQorInplaceEditButton::SetEditText(const QString& text) {
    edit_->setText(text);
    setWindowTitle(text);
}

QString CQorInplaceEditButton::GetEditText() const {
    return edit_->text();
}

void CQorInplaceEditButton::SetEditSel(int start, int end, bool no_scroll) {
    const int length = edit_->text().size();
    // A negative start means the end of the text, and an end that is negative or too large is cut
    // to its length. With five characters, 0 and -1 give the range 0 to 5, while -1 and -1 give
    // the empty range at 5.
    if (start < 0) start = length;
    if (end < 0 || end > length) end = length;
    edit_->setSelection(start, end - start);
    if (!no_scroll) edit_->setCursorPosition(edit_->cursorPosition());
}

void CQorInplaceEditButton::OnButtonClick() {
    // A local guarded copy, since the first message may lead to the end of this editor and its
    // list_ member, or of the list itself.
    QPointer<QObject> list(list_);
    SendMessage(list, PLM_BUTTON_PRESSED);
    SendMessage(list, PLM_EDITOR_VALUE);
}

void CQorInplaceEditButton::resizeEvent(QResizeEvent* e) {
    CQorInplaceBase::resizeEvent(e);
    edit_->setGeometry(ToQRect(text_rect_));
}

void CQorInplaceEditButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    FillSolidRect(p, button_rect_, pressed_ ? clr_pressed_button : clr_button);
    FrameRect(p, button_rect_, clr_frame);
    p.setFont(own_font_);
    DrawText(p, QStringLiteral("..."), button_rect_.Deflated(1),
             DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
             pressed_ ? clr_pressed_arrow : clr_arrow);
}

void CQorInplaceEditButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    if (!button_rect_.Contains({at.x(), at.y()})) return;
    pressed_ = true;
    repaint();
}

// A click needs both the press and the release on the button. A release elsewhere skips
// OnButtonClick but still lifts the button and gives the focus to the edit.
void CQorInplaceEditButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return;
    const QPoint at = e->position().toPoint();
    QPointer<CQorInplaceEditButton> self(this);
    if (button_rect_.Contains({at.x(), at.y()})) OnButtonClick();
    // OnButtonClick can run a dialog or send messages, during which this editor may be destroyed.
    if (!self) return;
    pressed_ = false;
    repaint();
    edit_->selectAll();
    edit_->setCursorPosition(edit_->text().size());
    edit_->setFocus(Qt::MouseFocusReason);
}

}  // namespace QorControls
