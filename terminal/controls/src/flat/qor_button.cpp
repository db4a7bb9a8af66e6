/*
 * Implements one button widget that acts as push button, check box or radio button according to
 * m_kind, and keeps its check state in m_check instead of Qt's own checked flag. Input handlers
 * change m_hot, m_pressed and m_check and ask for a repaint; paintEvent then draws either with the
 * flat painters or through the current style. Clicks reach AutoCheck through Qt's nextCheckState,
 * and SetCheck applies the rules for each kind. Buttons in a radio group reach each other by
 * messages handled in event(), so siblings need not be of a known class.
 */
#include "controls/qor_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <vector>

#include "controls/core/messages.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/screen.h"
#include "controls/sys_color.h"
#include "flat/button_paint.h"

namespace QorControls {

namespace {

constexpr char kGroupStartProperty[] = "qorDialogGroupStart";

// Kinds without a case here, such as group boxes or owner-drawn buttons, become plain push
// buttons, so the rest of the class can treat anything that is neither check box nor radio as a
// push button.
int NormalizeKind(int kind) {
    switch (kind) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_AUTORADIOBUTTON:
            return kind;
        default:
            return BS_PUSHBUTTON;
    }
}

}  // namespace

// The mark is a dynamic property, so any widget can start a group, not only a button. A widget
// that was never marked reads as false.
void SetDialogGroupStart(QWidget* widget, bool start) {
    if (widget) widget->setProperty(kGroupStartProperty, start);
}

bool IsDialogGroupStart(const QWidget* widget) {
    return widget && widget->property(kGroupStartProperty).toBool();
}

CQorButton::CQorButton(QWidget* parent) : CQorButton(BS_PUSHBUTTON, QString(), parent) {}

CQorButton::CQorButton(int kind, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_kind(NormalizeKind(kind)) {
    setText(text);
    setMouseTracking(true);      // every move, as a window gets it
    setAttribute(Qt::WA_Hover);  // the style's hover look
    m_hover_timer.setInterval(kHoverTimerMs);
    connect(&m_hover_timer, &QTimer::timeout, this, &CQorButton::OnHoverTimer);
}

CQorButton::~CQorButton() = default;

bool CQorButton::Create(const QString& text, uint32_t style, const QRect& rect, QWidget* parent,
                        int id) {
    setParent(parent);
    m_kind = NormalizeKind(static_cast<int>(style & BS_TYPEMASK));
    m_id = id;
    setText(text);
    setGeometry(rect);
    SetDialogGroupStart(this, (style & WS_GROUP) != 0);
    setEnabled((style & WS_DISABLED) == 0);
    if (Flat()) SetFont(StockFont(DEFAULT_GUI_FONT), true);
    // Visibility is set last because setParent hides the widget; by now text, geometry, enabled
    // state and font are in place for the first paint.
    setVisible((style & WS_VISIBLE) != 0);
    return true;
}

bool CQorButton::IsCheckBox() const {
    return m_kind == BS_CHECKBOX || m_kind == BS_AUTOCHECKBOX || m_kind == BS_3STATE ||
           m_kind == BS_AUTO3STATE;
}

bool CQorButton::IsRadio() const {
    return m_kind == BS_RADIOBUTTON || m_kind == BS_AUTORADIOBUTTON;
}

void CQorButton::SetCheck(int state) {
    // Any value other than unchecked and indeterminate counts as checked, so 5 is stored as
    // BST_CHECKED. A push button stays unchecked whatever is passed.
    if (state != BST_UNCHECKED && state != BST_INDETERMINATE) state = BST_CHECKED;
    m_check = m_kind == BS_PUSHBUTTON ? BST_UNCHECKED : state;
    // Only the automatic radio kind clears its group; a plain BS_RADIOBUTTON leaves that to its
    // owner.
    if (m_kind == BS_AUTORADIOBUTTON && m_check != BST_UNCHECKED) UncheckGroup();
    update();
}

// Collects the sibling widgets in child order together with their group marks, lets RadioGroupWalk
// pick the indices that belong to this button's group, and unchecks the automatic radio buttons
// among them. Without a parent there is no group.
void CQorButton::UncheckGroup() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    std::vector<QWidget*> siblings;
    std::vector<GroupSibling> marks;
    size_t self = 0;
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Child windows such as dialogs are not part of the group order.
        if (!w || w->isWindow()) continue;
        if (w == this) self = siblings.size();
        siblings.push_back(w);
        // Both lists grow together, so an index from the walk fits either one. isHidden and
        // isEnabledTo(parent) look at the widget's own state, so a group in a parent that is
        // hidden or disabled is still walked correctly.
        marks.push_back({IsDialogGroupStart(w), !w->isHidden() && w->isEnabledTo(parent)});
    }
    for (size_t i : RadioGroupWalk(marks, self)) {
        // The kind is asked for by message, as the sibling may be any widget; other kinds in the
        // same group keep their state.
        if (SendMessage(siblings[i], QBM_GETKIND) == BS_AUTORADIOBUTTON)
            SendMessage(siblings[i], QBM_UNCHECK);
    }
}

void CQorButton::SetFont(const QFont& font, bool redraw) {
    setFont(font);
    if (redraw) update();
}

bool CQorButton::CursorInside() const {
    return rect().contains(mapFromGlobal(CursorPos()));
}

void CQorButton::AutoCheck(bool flat) {
    switch (m_kind) {
        case BS_AUTOCHECKBOX:
            // An indeterminate box also goes to unchecked here, since only an unchecked one
            // becomes checked.
            SetCheck(m_check == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED);
            break;
        case BS_AUTORADIOBUTTON:
            SetCheck(BST_CHECKED);
            break;
        case BS_AUTO3STATE:
            // Only the plain control moves a three-state box on by itself.
            if (!flat) SetCheck((m_check + 1) % 3);
            break;
        default:
            break;
    }
}

// Qt calls this during a click before it emits clicked, so a slot already sees the new check
// state.
void CQorButton::nextCheckState() {
    AutoCheck(Flat());
}

bool CQorButton::event(QEvent* e) {
    if (CMessageEvent* m = CMessageEvent::From(e)) {
        switch (m->Message()) {
            case BM_GETCHECK:
                m->result = m_check;
                return true;
            case BM_SETCHECK:
                SetCheck(static_cast<int>(m->wParam));
                m->result = 0;
                return true;
            case QBM_UNCHECK:
                // Writes m_check directly instead of going through SetCheck, so unchecking a
                // sibling never starts a group walk of its own.
                if (m_check != BST_UNCHECKED) {
                    m_check = BST_UNCHECKED;
                    update();
                }
                m->result = 0;
                return true;
            case QBM_GETKIND:
                m->result = m_kind;
                return true;
            default:
                break;
        }
    }
    return QAbstractButton::event(e);
}

// The first move over the button turns the hot look on and starts the timer. Later moves do
// nothing, and OnHoverTimer ends the look once the cursor is outside. The base class is skipped in
// flat mode, so dragging out does not change Qt's down state; mouseReleaseEvent tests the position
// itself.
void CQorButton::mouseMoveEvent(QMouseEvent* e) {
    if (!Flat()) return QAbstractButton::mouseMoveEvent(e);
    if (!m_hot) {
        m_hot = true;
        update();
        m_hover_timer.start();
    }
}

void CQorButton::OnHoverTimer() {
    if (!CursorInside()) {
        m_hot = false;
        m_hover_timer.stop();
        update();
    }
}

void CQorButton::mousePressEvent(QMouseEvent* e) {
    if (Flat() && e->button() == Qt::LeftButton) {
        // The grab makes the release arrive here even when the button is let go outside the
        // widget. The base call below sets the down state that the base release handler needs for
        // a click.
        grabMouse();
        m_pressed = true;
        update();
    }
    QAbstractButton::mousePressEvent(e);
}

void CQorButton::mouseReleaseEvent(QMouseEvent* e) {
    if (!Flat() || e->button() != Qt::LeftButton) return QAbstractButton::mouseReleaseEvent(e);
    // No press is pending after a double click, which flat mode ignores, or after the button was
    // hidden while held. Such a release must not click.
    if (!m_pressed) return;
    // Cleared before the base call, because a slot may hide the button during the click; hideEvent
    // then finds no press and leaves the grab to this method.
    m_pressed = false;
    const bool inside = rect().contains(e->position().toPoint());
    if (inside)
        QAbstractButton::mouseReleaseEvent(e);  // the click; AutoCheck comes first
    else
        setDown(false);
    releaseMouse();
    update();
}

// In flat mode the second press of a double click is dropped, so two fast clicks give one click.
// The base class would treat it as another press.
void CQorButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!Flat()) QAbstractButton::mouseDoubleClickEvent(e);
}

void CQorButton::keyReleaseEvent(QKeyEvent* e) {
    if (FlatExactly() && e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        // The space bar changes an automatic box but never clicks.
        AutoCheck(true);
        // The base handler is not called on this path, so the down state set by the key press has
        // to be cleared here.
        setDown(false);
        update();
        e->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(e);
}

void CQorButton::focusInEvent(QFocusEvent* e) {
    QAbstractButton::focusInEvent(e);
    update();
}

void CQorButton::focusOutEvent(QFocusEvent* e) {
    QAbstractButton::focusOutEvent(e);
    update();
}

void CQorButton::hideEvent(QHideEvent* e) {
    // Ends the grab taken in mousePressEvent, as a hidden button must not go on receiving the
    // mouse.
    if (m_pressed) {
        m_pressed = false;
        releaseMouse();
    }
    QAbstractButton::hideEvent(e);
}

void CQorButton::changeEvent(QEvent* e) {
    if (IsSysColorChange(e)) {
        // Only marks the colours as stale; PaintFlat computes them again when it next needs them.
        m_colors_valid = false;
        update();
    }
    QAbstractButton::changeEvent(e);
}

void CQorButton::ComputeColors() {
    m_colors = MakeFlatButtonColors(SysColor(COLOR_BTNFACE), SysColor(COLOR_BTNTEXT),
                                    SysColor(COLOR_WINDOW), SysColor(COLOR_HIGHLIGHT),
                                    SysColor(COLOR_BTNSHADOW));
    m_colors_valid = true;
}

void CQorButton::paintEvent(QPaintEvent*) {
    if (Flat())
        PaintFlat();
    else
        PaintThroughStyle();
}

void CQorButton::PaintFlat() {
    if (!m_colors_valid) ComputeColors();
    // The cursor may have left since the last timer tick. The timer is left running and stops
    // itself at its next tick.
    if (m_hot && !CursorInside()) m_hot = false;
    FlatButtonState state;
    state.enabled = isEnabled();
    state.focused = hasFocus();
    state.hot = m_hot;
    state.pressed = m_pressed;
    state.check = m_check;
    QPainter p(this);
    const Rect client = FromQRect(rect());
    if (IsCheckBox())
        PaintFlatCheckBox(p, client, m_colors, state, text());
    else if (IsRadio())
        PaintFlatRadioButton(p, client, m_colors, state, text());
    else
        PaintFlatPushButton(p, client, m_colors, state, text());
}

namespace {

QStyleOptionButton StyleOption(const CQorButton* b, bool box) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    // isDown is Qt's own pressed state, which the style look uses; m_pressed serves only the flat
    // look.
    if (b->isDown()) opt.state |= QStyle::State_Sunken;
    if (box) {
        opt.state |= b->GetCheck() == BST_CHECKED         ? QStyle::State_On
                     : b->GetCheck() == BST_INDETERMINATE ? QStyle::State_NoChange
                                                          : QStyle::State_Off;
    } else if (!b->isDown()) {
        opt.state |= QStyle::State_Raised;
    }
    return opt;
}

}  // namespace

void CQorButton::PaintThroughStyle() {
    QPainter p(this);
    const bool box = IsCheckBox() || IsRadio();
    const QStyleOptionButton opt = StyleOption(this, box);
    const QStyle::ControlElement element = IsRadio()      ? QStyle::CE_RadioButton
                                           : IsCheckBox() ? QStyle::CE_CheckBox
                                                          : QStyle::CE_PushButton;
    style()->drawControl(element, &opt, &p, this);
}

QSize CQorButton::sizeHint() const {
    ensurePolished();
    const bool box = IsCheckBox() || IsRadio();
    const QStyleOptionButton opt = StyleOption(this, box);
    QSize text_size =
        fontMetrics().size(Qt::TextShowMnemonic, text().isEmpty() ? QStringLiteral("X") : text());
    if (!box) text_size.setHeight(qMax(text_size.height(), 14));
    const QStyle::ContentsType type = IsRadio()      ? QStyle::CT_RadioButton
                                      : IsCheckBox() ? QStyle::CT_CheckBox
                                                     : QStyle::CT_PushButton;
    return style()->sizeFromContents(type, &opt, text_size, this);
}

QSize CQorButton::minimumSizeHint() const {
    return sizeHint();
}

}  // namespace QorControls
