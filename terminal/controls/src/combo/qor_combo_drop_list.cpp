/*
 * Implements the list that the data-bound combo drops: it paints rows straight from the source,
 * places itself by the combo and turns mouse and key input into selections. In popup mode it is a
 * frameless window that grabs the mouse while shown; in child mode it is a child of the combo's
 * parent and stays visible after closing. Create must succeed first, since it sets the combo the
 * rest relies on. Showing and resizing both go through Place, which sets geometry and scroll bar.
 * m_current is the highlighted source index, -1 for none, and becomes the selection through the
 * combo's SelectSourceItem.
 */
#include "controls/qor_combo_drop_list.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "controls/core/combo_data_source.h"
#include "controls/core/combo_typing.h"
#include "controls/core/drop_list_rules.h"
#include "controls/core/messages.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/screen.h"
#include "controls/sys_color.h"

namespace QorControls {

namespace {

constexpr COLORREF kRowColor = RGB(255, 255, 255);
constexpr COLORREF kTextColor = RGB(0, 0, 0);
constexpr COLORREF kCaretColor = RGB(128, 128, 128);
constexpr int kCaretWidth = 3;

Point ToPoint(QPoint p) {
    return {p.x(), p.y()};
}

// Control characters are not typed; Backspace (8) removes one.
bool IsTypedCharacter(char32_t c) {
    if (c == 8) return true;
    // Drops the control ranges below 0x20 and from 0x7F to 0x9F, so the character 13 that follows
    // an Enter key is ignored. Surrogates and values past 0x10FFFF are not characters either.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

CQorComboDropList::CQorComboDropList() {
    // The focus has to stay with the combo: it receives the keys and sends them here, and both the
    // highlight and the mouse moves depend on its having the focus.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_scroll_bar = new QScrollBar(Qt::Vertical, this);
    m_scroll_bar->setFocusPolicy(Qt::NoFocus);
    m_scroll_bar->setEnabled(false);
    m_scroll_bar->hide();
    connect(m_scroll_bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    // Each timer fires once and is started again by the code that still needs it. Both report as
    // WM_TIMER, so event() handles them beside the key messages.
    for (QTimer* timer : {&m_auto_scroll_timer, &m_typing_timer}) timer->setSingleShot(true);
    connect(&m_auto_scroll_timer, &QTimer::timeout, this,
            [this] { SendMessage(this, WM_TIMER, kAutoScrollTimer); });
    connect(&m_typing_timer, &QTimer::timeout, this,
            [this] { SendMessage(this, WM_TIMER, kTypingTimer); });
}

CQorComboDropList::~CQorComboDropList() {
    ReleaseGrab();
}

// Create takes parent, window flags and border from the mode, so it cannot change afterwards.
void CQorComboDropList::SetChildMode(bool on) {
    if (!IsCreated()) m_child_mode = on;
}

// Attaches the list to its combo, once. It fails on null, on a second call, and in child mode when
// the combo has no parent; these checks come before the first change, so a failed call leaves the
// list as it was.
bool CQorComboDropList::Create(CQorComboBoxDataBind* combo) {
    if (!combo || IsCreated()) return false;
    QWidget* owner = combo;
    if (m_child_mode) {
        owner = combo->parentWidget();
        if (!owner) return false;
        m_border = 2;
        // As a sibling of the combo the list is not clipped to the combo's own area.
        setParent(owner, Qt::Widget);
    } else {
        m_border = 1;
        setParent(combo, Qt::ToolTip | Qt::FramelessWindowHint);
    }
    m_combo = combo;
    // The extra pixel is the gap between rows: paintEvent fills one pixel less than this height.
    m_row_height = QFontMetrics(owner->font()).height() + 1;
    return true;
}

int CQorComboDropList::ItemCount() const {
    return m_combo ? m_combo->GetItemCount() : 0;
}

Rect CQorComboDropList::ComboScreenRect() const {
    return FromQRect(QRect(m_combo->mapToGlobal(QPoint(0, 0)), m_combo->size()));
}

// The area inside the border: with a border of 2, a 100 by 50 widget has a 96 by 46 client at (2,
// 2).
QRect CQorComboDropList::ClientRect() const {
    return rect().adjusted(m_border, m_border, -m_border, -m_border);
}

int CQorComboDropList::FirstShownItem() const {
    return QorControls::FirstShownItem(m_scroll_bar->value(), m_visible_rows, ItemCount());
}

bool CQorComboDropList::IsTimerActive(int id) const {
    if (id == kAutoScrollTimer) return m_auto_scroll_timer.isActive();
    if (id == kTypingTimer) return m_typing_timer.isActive();
    return false;
}

int CQorComboDropList::TimerInterval(int id) const {
    if (id == kAutoScrollTimer) return m_auto_scroll_timer.interval();
    if (id == kTypingTimer) return m_typing_timer.interval();
    return 0;
}

// May be called while the list is already shown. It then places the list anew and returns the
// highlight to the combo's selection, but takes no second grab.
int CQorComboDropList::ShowDropDown() {
    if (!m_combo) return 0;
    const DropListMetrics m{m_visible_rows, m_row_height, m_border, m_fixed_width, ItemCount()};
    const DropPlacement placed = PlaceDropList(ComboScreenRect(), FromQRect(WorkArea(m_combo)), m);
    m_opens_downward = placed.opens_downward;
    Rect r = placed.rect;
    if (m_child_mode) {
        // The placement is in screen coordinates, while a child's geometry counts from its parent.
        // With the parent at screen x 400, a left of 500 maps to 100, so the rectangle shifts by
        // -400.
        const QPoint at = parentWidget()->mapFromGlobal(QPoint(r.left, r.top));
        r = r.Offset(at.x() - r.left, at.y() - r.top);
    }
    // Set before Place, which scrolls this item into view.
    m_current = m_combo->GetCurSourceIndex();
    Place(r);
    // One grab while shown (the window must be visible to take it).
    if (!m_child_mode && !m_grabbing) {
        grabMouse();
        m_grabbing = true;
    }
    return 1;
}

// Ends the open state. A child-mode list loses its highlight but stays on screen; a popup is
// hidden as well.
int CQorComboDropList::HideDropDown() {
    if (!m_combo) return 0;
    ReleaseGrab();
    m_current = -1;
    update();
    if (!m_child_mode) {
        // A hidden list ends any drag, resize or scroll bar press with it.
        ClearPoints();
        m_resize_grip = -1;
        m_scroll_bar_pressed = false;
        hide();
    }
    return 1;
}

// Closing, hiding and the destructor all come here, often one after the other; the flag makes sure
// a grab is released once.
void CQorComboDropList::ReleaseGrab() {
    if (!m_grabbing) return;
    m_grabbing = false;
    releaseMouse();
}

// The rectangle is in parent coordinates for a child and in screen coordinates for a popup.
// m_opens_downward and m_visible_rows must be up to date before the call, as the minimums and the
// scroll bar depend on them.
void CQorComboDropList::Place(Rect r) {
    r = ApplyDropMinimums(r, m_opens_downward);
    setGeometry(ToQRect(r));
    if (!isVisible()) show();
    raise();
    const int count = ItemCount();
    if (count <= m_visible_rows) {
        m_scroll_bar->setEnabled(false);
        m_scroll_bar->hide();
        m_scroll_bar->setRange(0, 0);
    } else {
        const QRect client = ClientRect();
        const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll_bar);
        // QRect::right() is one less than left plus width, hence the + 1.
        m_scroll_bar->setGeometry(client.right() + 1 - width, client.top(), width, client.height());
        // The value is the first shown row: 30 items in 8 rows give a range of 0 to 22, and a page
        // step of 7 keeps one old row in view.
        m_scroll_bar->setRange(0, count - m_visible_rows);
        m_scroll_bar->setPageStep(std::max(1, m_visible_rows - 1));
        m_scroll_bar->setEnabled(true);
        m_scroll_bar->show();
    }
    BringCurrentIntoView();
}

void CQorComboDropList::BringCurrentIntoView() {
    const int count = ItemCount();
    // The source may hold fewer items than when m_current was set, so it is clamped before the
    // scroll position is worked out.
    m_current = ClampCurrent(m_current, count);
    m_scroll_bar->setValue(
        ScrollPosToShow(m_current, m_scroll_bar->value(), m_visible_rows, count));
    update();
}

bool CQorComboDropList::event(QEvent* e) {
    if (CMessageEvent* m = CMessageEvent::From(e)) {
        switch (m->Message()) {
            case WM_KEYDOWN:
                OnKeyDown(static_cast<int>(m->wParam), m->lParam);
                return true;
            case WM_CHAR:
                OnChar(static_cast<char32_t>(m->wParam));
                return true;
            case WM_TIMER:
                OnTimer(static_cast<int>(m->wParam));
                return true;
            default:
                break;
        }
    }
    return QWidget::event(e);
}

void CQorComboDropList::OnKeyDown(int vk, intptr_t key_data) {
    if (!m_combo) return;
    // Closing sets m_current to -1, so a move on a closed list starts from the combo's selection.
    if (m_current == -1) m_current = m_combo->GetCurSourceIndex();
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
        HideDropDown();
        return;
    }
    bool navigation = false;
    m_current = MoveByKey(m_current, vk, m_visible_rows, ItemCount(), &navigation);
    // Keys from the combo select; those the auto-scroll posts (key data 0)
    // only move the highlight.
    if (key_data != 0) {
        // Selecting emits SelChange, and a slot may delete this list or its combo. Members are
        // touched again after both have been checked.
        const QPointer<CQorComboDropList> self = this;
        m_combo->SelectSourceItem(m_current);
        if (!self || !m_combo) return;
    }
    if (navigation) BringCurrentIntoView();
}

void CQorComboDropList::OnChar(char32_t c) {
    if (!m_combo || !m_combo->Source() || !IsTypedCharacter(c)) return;
    const std::string character =
        c == 8 ? std::string("\b") : QString::fromUcs4(&c, 1).toStdString();
    // The result carries the row to highlight and, when not negative, the row to select.
    const TypingResult r = TypeCharacter(*m_combo->Source(), m_typed, m_current, character);
    m_current = r.current;
    if (r.select >= 0) {
        const QPointer<CQorComboDropList> self = this;
        m_combo->SelectSourceItem(r.select);
        if (!self || !m_combo) return;
    }
    BringCurrentIntoView();
    // Each accepted character starts the wait anew, so the typed text is cleared after a full
    // pause of kTypingTimeoutMs.
    m_typing_timer.start(kTypingTimeoutMs);
}

void CQorComboDropList::OnTimer(int id) {
    if (id == kTypingTimer) {
        m_typing_timer.stop();
        m_typed.clear();
        update();
    } else if (id == kAutoScrollTimer) {
        m_auto_scroll_timer.stop();
        // Checks the last drag position again, so scrolling goes on while the mouse is held still
        // outside the list.
        if (m_last_drag) AutoScroll(*m_last_drag);
    }
}

// The point counts from the client area's top left corner, which is why the area starts at (0, 0).
// Without a press that began in the list, or with the point back inside, no further step or timer
// is started.
void CQorComboDropList::AutoScroll(QPoint client) {
    if (!m_down || !m_combo) return;
    const QRect area(QPoint(0, 0), ClientRect().size());
    if (area.contains(client)) return;
    const int count = ItemCount();
    const int top = FirstShownItem();
    // With 30 items, 8 shown rows and top at 22, 22 + 8 >= 30 reports that the end is reached.
    const AutoScrollStep step = AutoScrollCheck(client.y(), area.height(), top == 0,
                                                top + ShownRows(m_visible_rows, count) >= count);
    // Posted rather than sent, so the step is handled after the present event has finished.
    if (step.vk != 0) QCoreApplication::postEvent(this, new CMessageEvent(WM_KEYDOWN, step.vk, 0));
    if (step.interval_ms > 0) m_auto_scroll_timer.start(step.interval_ms);
}

void CQorComboDropList::ClearPoints() {
    m_down.reset();
    m_last_drag.reset();
    m_auto_scroll_timer.stop();
}

bool CQorComboDropList::OnScrollBar(QPoint pos) const {
    return m_scroll_bar->isVisible() && m_scroll_bar->geometry().contains(pos);
}

// While the list holds the grab, events over the scroll bar arrive here, so they are sent on with
// the position counted from the bar's corner: x 95 over a bar at x 83 becomes 12.
void CQorComboDropList::ForwardToScrollBar(QMouseEvent* e) {
    const QPointF local = e->position() - QPointF(m_scroll_bar->pos());
    QMouseEvent forwarded(e->type(), local, e->scenePosition(), e->globalPosition(), e->button(),
                          e->buttons(), e->modifiers(), e->pointingDevice());
    QCoreApplication::sendEvent(m_scroll_bar, &forwarded);
}

void CQorComboDropList::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_combo) return;
    const QPoint pos = e->position().toPoint();
    // The grab also delivers presses made outside the list; such a press closes it.
    if (!rect().contains(pos)) {
        ClearPoints();
        HideDropDown();
        return;
    }
    if (m_child_mode) m_combo->setFocus(Qt::MouseFocusReason);
    // Marks that the press began here; mouseReleaseEvent selects nothing without it.
    m_down = pos - ClientRect().topLeft();
    if (!m_child_mode) {
        // The grips are tested before the scroll bar, so where the two overlap the press resizes.
        const int grip = ResizeGripAt(ToPoint(pos), width(), height());
        if (grip >= 0) {
            m_resize_grip = grip;
            return;
        }
    }
    if (OnScrollBar(pos)) {
        ForwardToScrollBar(e);
        m_scroll_bar_pressed = true;
        // Forgets the press point, so dragging the thumb neither auto-scrolls nor selects a row.
        ClearPoints();
    }
}

void CQorComboDropList::mouseMoveEvent(QMouseEvent* e) {
    if (!m_combo || !m_combo->hasFocus()) return;
    // A scroll bar press or a resize owns the mouse until the release, so both are handled before
    // the highlight.
    if (m_scroll_bar_pressed) {
        ForwardToScrollBar(e);
        return;
    }
    if (IsResizing()) {
        Resize(e->globalPosition().toPoint());
        return;
    }
    const QPoint pos = e->position().toPoint();
    const QPoint client = pos - ClientRect().topLeft();
    if (ClientRect().contains(pos) && !OnScrollBar(pos)) {
        // Hovering moves the highlight; the combo's selection waits for the release.
        const int item = ItemAtY(FirstShownItem(), client.y(), m_row_height);
        if (item >= 0 && item < ItemCount() && item != m_current) {
            m_current = item;
            update();
        }
    } else if (!rect().contains(pos) && m_child_mode) {
        HideDropDown();
    }
    if (!m_child_mode) {
        const int grip = ResizeGripAt(ToPoint(pos), width(), height());
        setCursor(grip == 1   ? Qt::SizeFDiagCursor
                  : grip == 0 ? Qt::SizeBDiagCursor
                              : Qt::ArrowCursor);
    }
    if (e->buttons() & Qt::LeftButton) {
        m_last_drag = client;
        AutoScroll(client);
    }
}

void CQorComboDropList::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_combo) return;
    if (IsResizing()) {
        FinishResize();
        ClearPoints();
        return;
    }
    if (m_scroll_bar_pressed) {
        ForwardToScrollBar(e);
        m_scroll_bar_pressed = false;
        ClearPoints();
        return;
    }
    const QPoint pos = e->position().toPoint();
    // Read before ClearPoints resets it. The click that opens a popup is pressed on the combo, and
    // the grab then brings its release here; having no press point, it is ignored and the list
    // stays open.
    const bool pressed_here = m_down.has_value();
    ClearPoints();
    if (!pressed_here) return;
    if (!rect().contains(pos)) {
        HideDropDown();
    } else if (ClientRect().contains(pos)) {
        // Below the last item there is nothing to select: the list only
        // closes, the selection stays.
        const int item = ItemAtY(FirstShownItem(), pos.y() - ClientRect().top(), m_row_height);
        if (item >= 0 && item < ItemCount()) {
            const QPointer<CQorComboDropList> self = this;
            m_combo->SelectSourceItem(item);
            if (!self || !m_combo) return;
        }
        HideDropDown();
    }
}

void CQorComboDropList::mouseDoubleClickEvent(QMouseEvent*) {
    HideDropDown();
}

void CQorComboDropList::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    // Child mode has no grab, so leaving the list is the cue to drop the highlight. At -1 there is
    // none to drop.
    if (m_child_mode && m_combo && m_current != -1) HideDropDown();
}

void CQorComboDropList::hideEvent(QHideEvent* e) {
    // Covers a list hidden in another way than by HideDropDown, for example along with its parent
    // window.
    ReleaseGrab();
    QWidget::hideEvent(e);
}

void CQorComboDropList::Resize(QPoint global) {
    const DropResize r =
        ResizeDropList(FromQRect(geometry()), m_resize_grip, ToPoint(global), ComboScreenRect());
    // The result says which grip and direction the drag goes on with. Both are stored before the
    // minimums are applied, as these depend on the direction.
    m_resize_grip = r.grip;
    m_opens_downward = r.opens_downward;
    const Rect sized = ApplyDropMinimums(r.rect, m_opens_downward);
    // Place sizes the scroll bar by m_visible_rows, so the count must follow the new height first.
    m_visible_rows = RowsForHeight(sized.Height(), m_row_height, m_border);
    Place(sized);
}

void CQorComboDropList::FinishResize() {
    const Rect now = FromQRect(geometry());
    m_visible_rows = RowsForHeight(now.Height(), m_row_height, m_border);
    m_resize_grip = -1;
    // During the drag the height follows the mouse; the release snaps it to the rows counted
    // above.
    Place(SnapToRows(now, m_visible_rows, m_row_height, m_border, m_opens_downward));
}

void CQorComboDropList::PaintFrame(QPainter& p) {
    const Rect r = FromQRect(rect());
    if (!m_child_mode) {
        FrameRect(p, r, SysColor(COLOR_WINDOWFRAME));
        return;
    }
    // The sunken client edge: shadow over highlight, then dark shadow over
    // light one pixel inside.
    auto edge = [&](const Rect& e, COLORREF top_left, COLORREF bottom_right) {
        // The top and left lines stop one pixel short, leaving the top right and bottom left
        // corners to the other colour. In a rectangle from x 0 to 100 the top line covers 0 to 98.
        FillSolidRect(p, {e.left, e.top, e.right - 1, e.top + 1}, top_left);
        FillSolidRect(p, {e.left, e.top, e.left + 1, e.bottom - 1}, top_left);
        FillSolidRect(p, {e.left, e.bottom - 1, e.right, e.bottom}, bottom_right);
        FillSolidRect(p, {e.right - 1, e.top, e.right, e.bottom}, bottom_right);
    };
    edge(r, SysColor(COLOR_BTNSHADOW), SysColor(COLOR_BTNHIGHLIGHT));
    edge(r.Deflated(1), SysColor(COLOR_3DDKSHADOW), SysColor(COLOR_3DLIGHT));
}

void CQorComboDropList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintFrame(p);
    const QRect client = ClientRect();
    p.setClipRect(client);
    // From here on (0, 0) is the client's corner, the same origin the mouse code counts from.
    p.translate(client.topLeft());
    const int width = client.width();
    FillSolidRect(p, {0, 0, width, client.height()}, kRowColor);
    CComboDataSource* source = m_combo ? m_combo->Source() : nullptr;
    if (!source || m_row_height <= 0) return;

    const int count = ItemCount();
    const int top = FirstShownItem();
    const int rows = ShownRows(m_visible_rows, count);
    // Place enables the scroll bar just when there are more items than rows, so this tells whether
    // its width must be kept free.
    const int right = width - (m_scroll_bar->isEnabled() ? m_scroll_bar->width() : 0);
    const bool focused = m_combo->hasFocus();
    p.setFont(m_combo->font());
    for (int i = top; i < top + rows && i < count; ++i) {
        const int row = i - top;
        // Rows start m_row_height apart but are one pixel less high: at a height of 17, row 2 runs
        // from y 35 up to 51 and row 3 starts at 52.
        const Rect r{1, 1 + row * m_row_height, right, (row + 1) * m_row_height};
        const std::string text = source->GetText(i);
        const bool highlight = i == m_current && focused;
        FillSolidRect(p, r, highlight ? SysColor(COLOR_HIGHLIGHT) : kRowColor);
        DrawText(p, QString::fromStdString(text), r, DT_SINGLELINE | DT_NOPREFIX,
                 highlight ? SysColor(COLOR_HIGHLIGHTTEXT) : kTextColor);
        // Draws a mark behind the part of the current row that was typed. The comparison is
        // case-sensitive, so a typed "ab" puts no mark in "Abc".
        if (i == m_current && !m_typed.empty() && text.starts_with(m_typed)) {
            const int x =
                r.left + p.fontMetrics().horizontalAdvance(QString::fromStdString(m_typed));
            FillSolidRect(p, {x, r.top + 1, x + kCaretWidth, r.top + m_row_height - 1},
                          kCaretColor);
        }
    }
}

}  // namespace QorControls
