/*
 * Shows a list of rows with check boxes, and up and down buttons that move the selected rows. Each
 * row carries its record in item data roles; the list toggles the value, the delegate draws it,
 * and GetItem() reads it back by row. The outer widget paints and hit-tests the two buttons
 * itself, from the layout computed at each resize. A selection change refreshes which buttons are
 * enabled, while a move holds that back until the mouse is released.
 */
#include "controls/qor_chooser_list_ctrl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "controls/core/messages.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"

namespace QorControls {

namespace {

using Ctrl = CQorChooserListCtrl;

// The status-bar font of the system (the font the chooser starts with).
QFont StatusBarFont() {
    return QApplication::font("QStatusBar");
}

// The value role marks a row as a record; AddItem() sets it. A null item, as item() returns for a
// row out of range, is no record either, so callers need no range check.
bool HasRecord(const QListWidgetItem* item) {
    return item && item->data(Ctrl::ValueRole).isValid();
}

// Draws a row: the check box in the first item-height pixels, the text area
// beside it.
class ChooserRowDelegate : public QStyledItemDelegate {
  public:
    explicit ChooserRowDelegate(CQorChooserList* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {m_list->viewport()->width(), m_list->ItemHeight()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QPainter& p = *painter;
        const Rect row = FromQRect(option.rect);
        const int h = m_list->ItemHeight();
        FillSolidRect(p, row, SysColor(COLOR_WINDOW));

        // The text area starts one row height in, leaving a square for the check box: with a
        // height of 16 it begins at pixel 16 of the row, before the one-pixel deflation.
        const Rect text_area = Rect{row.left + h, row.top, row.right, row.bottom}.Deflated(1);
        COLORREF text_color = SysColor(COLOR_BTNTEXT);
        if (option.state & QStyle::State_Selected) {
            // The selection takes the caption colours while the list or a child of it has the
            // focus, and otherwise the button face with the normal text colour.
            const QWidget* focus = QApplication::focusWidget();
            const bool focused = focus && (focus == m_list || m_list->isAncestorOf(focus));
            FillSolidRect(p, text_area, SysColor(focused ? COLOR_ACTIVECAPTION : COLOR_BTNFACE));
            if (focused) text_color = SysColor(COLOR_CAPTIONTEXT);
        }
        p.setFont(m_list->font());
        DrawText(p, index.data(Qt::DisplayRole).toString(),
                 {text_area.left + 3, text_area.top, text_area.right - 3, text_area.bottom},
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS, text_color);

        // Centres the 12-pixel box in its square: a height of 16 puts it 2 pixels in.
        // UpdateItemHeight() keeps the height at 12 or more, so the offset is not negative.
        const Point box{row.left + (h - 12) / 2, row.top + (h - 12) / 2};
        FrameRect(p, {box.x, box.y, box.x + 12, box.y + 12}, SysColor(COLOR_BTNFACE));
        if (index.data(Ctrl::ValueRole).toInt() != 0) {
            // Two strokes close together make one thicker tick. The points count from one pixel
            // inside the box, so the long stroke ends 14 pixels from the box's left edge, beyond
            // its frame.
            static constexpr Point kTick1[] = {{1, 5}, {4, 8}, {13, -1}};
            static constexpr Point kTick2[] = {{2, 5}, {4, 7}, {11, 0}};
            const Point origin{box.x + 1, box.y + 1};
            Polyline(p, kTick1, SysColor(COLOR_BTNTEXT), origin);
            Polyline(p, kTick2, SysColor(COLOR_BTNTEXT), origin);
        }
    }

  private:
    CQorChooserList* m_list;
};

}  // namespace

// ---- CQorChooserList

CQorChooserList::CQorChooserList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Holds because the delegate gives every row the same size; rows of differing height would be
    // laid out wrongly.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new ChooserRowDelegate(this));
    setFocusPolicy(Qt::StrongFocus);
    setFont(StatusBarFont());
    // Setting a font equal to the present one sends no FontChange, so the height is computed here
    // in any case.
    UpdateItemHeight();
}

void CQorChooserList::UpdateItemHeight() {
    m_item_height = std::max(12, QFontMetrics(font()).height());
    doItemsLayout();
}

// Takes viewport coordinates and toggles only in the square at the row's left: with a row at 0 and
// a height of 16, x from 0 to 15. Any value other than 0 becomes 0, and 0 becomes 1.
bool CQorChooserList::ToggleAt(const QPoint& pos) {
    QListWidgetItem* it = itemAt(pos);
    if (!HasRecord(it)) return false;
    const QRect r = visualItemRect(it);
    if (pos.x() < r.left() || pos.x() >= r.left() + m_item_height) return false;
    it->setData(CQorChooserListCtrl::ValueRole,
                it->data(CQorChooserListCtrl::ValueRole).toInt() ? 0 : 1);
    viewport()->repaint(r);
    emit checkToggled();
    return true;
}

void CQorChooserList::mousePressEvent(QMouseEvent* e) {
    // The toggle comes before the base class handles the press, which then still selects the row
    // as usual.
    if (e->button() == Qt::LeftButton) ToggleAt(e->position().toPoint());
    QListWidget::mousePressEvent(e);
}

void CQorChooserList::paintEvent(QPaintEvent* e) {
    QListWidget::paintEvent(e);
    // The part below the last row in the window colour.
    int bottom = 0;
    // QRect's bottom() is the last row of pixels inside, hence the 1: a row at 32 with a height of
    // 16 ends at 47 and the fill starts at 48. An empty list is filled from the top.
    if (count() > 0) bottom = std::max(0, visualItemRect(item(count() - 1)).bottom() + 1);
    if (bottom < viewport()->height()) {
        QPainter p(viewport());
        FillSolidRect(p, {0, bottom, viewport()->width(), viewport()->height()},
                      SysColor(COLOR_WINDOW));
    }
}

void CQorChooserList::changeEvent(QEvent* e) {
    QListWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) UpdateItemHeight();
}

// ---- CQorChooserListCtrl

CQorChooserListCtrl::CQorChooserListCtrl(QWidget* parent) : QWidget(parent) {
    ComputeShades();
    m_own_font = StatusBarFont();
    QWidget::setFont(m_own_font);
    m_list = new CQorChooserList(this);
    m_list->setObjectName(QStringLiteral("100"));
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the outer widget goes to the list, which handles the keys.
    setFocusProxy(m_list);
    connect(m_list, &CQorChooserList::checkToggled, this, [this] {
        emit checkToggled();
        if (parentWidget()) SendMessage(parentWidget(), WM_USER, 0, 0);
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CQorChooserListCtrl::UpdateButtons);
    m_layout = ComputeChooserLayout(FromQRect(rect()));
    UpdateButtons();
}

void CQorChooserListCtrl::ComputeShades() {
    m_shades = ComputeChooserShades(SysColor(COLOR_BTNFACE), SysColor(COLOR_BTNSHADOW),
                                    SysColor(COLOR_HIGHLIGHT), SysColor(COLOR_WINDOW));
}

// Appends without refreshing the arrow buttons; after adding rows call UpdateButtons(), as the
// columns dialog does.
void CQorChooserListCtrl::AddItem(int id, const QString& text, int value) {
    auto* it = new QListWidgetItem(text);
    it->setData(KindRole, 0);
    it->setData(IdRole, id);
    it->setData(ParentRole, -1);
    it->setData(ValueRole, value);
    m_list->addItem(it);
}

int CQorChooserListCtrl::GetCount() const {
    return m_list->count();
}

// Any of the pointers may be null. On false nothing has been written to them.
bool CQorChooserListCtrl::GetItem(int row, int* kind, int* id, int* value) const {
    const QListWidgetItem* it = m_list->item(row);
    if (!HasRecord(it)) return false;
    if (kind) *kind = it->data(KindRole).toInt();
    if (id) *id = it->data(IdRole).toInt();
    if (value) *value = it->data(ValueRole).toInt();
    return true;
}

bool CQorChooserListCtrl::SetItemValue(int row, int value) {
    QListWidgetItem* it = m_list->item(row);
    if (!HasRecord(it)) return false;
    // With the model silent, the list emits no itemChanged for a value set by code. checkToggled
    // does not come either, as it belongs to ToggleAt().
    const QSignalBlocker block(m_list->model());
    it->setData(ValueRole, value);
    return true;
}

void CQorChooserListCtrl::SetFont(const QFont* font) {
    if (!font) return;
    m_own_font = *font;
    m_list->setFont(m_own_font);
    QWidget::setFont(m_own_font);
    update();
}

void CQorChooserListCtrl::UpdateButtons() {
    std::vector<int> selected;
    for (const QModelIndex& i : m_list->selectionModel()->selectedIndexes())
        selected.push_back(i.row());
    // The selection model gives the indexes in no promised order, so they are sorted before the
    // button states are worked out.
    std::sort(selected.begin(), selected.end());
    const ChooserButtonStates s = ComputeChooserButtons(m_list->count(), selected);
    if (s.up != m_up.enabled) {
        m_up.enabled = s.up;
        update(ToQRect(m_layout.up));
    }
    if (s.down != m_down.enabled) {
        m_down.enabled = s.down;
        update(ToQRect(m_layout.down));
    }
}

void CQorChooserListCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Painting and hit-testing both read this stored layout, so the buttons react exactly where
    // they are drawn.
    m_layout = ComputeChooserLayout(FromQRect(rect()));
    m_list->setGeometry(ToQRect(m_layout.list));
}

void CQorChooserListCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    FillSolidRect(p, FromQRect(rect()), SysColor(COLOR_BTNFACE));
    FrameRect(p, m_layout.frame, SysColor(COLOR_BTNSHADOW));
    PaintButton(p, m_up, m_layout.up, m_layout.up_triangle);
    PaintButton(p, m_down, m_layout.down, m_layout.down_triangle);
}

void CQorChooserListCtrl::PaintButton(QPainter& p, const Button& b, const Rect& r,
                                      const std::array<Point, 3>& triangle) {
    const COLORREF face = SysColor(COLOR_BTNFACE);
    const ChooserButtonColors c = ChooserButtonLook(m_shades, face, b.enabled, b.pressed);
    // The face is laid down first because the edge lines leave out the top left corner, which
    // keeps this colour.
    FillSolidRect(p, r, face);
    FillSolidRect(p, r.Deflated(1), c.face);
    LineTo(p, {r.left + 1, r.top}, {r.right - 1, r.top}, c.top_left);
    LineTo(p, {r.left, r.top + 1}, {r.left, r.bottom - 1}, c.top_left);
    LineTo(p, {r.right - 1, r.top + 1}, {r.right - 1, r.bottom - 1}, c.bottom_right);
    LineTo(p, {r.left + 1, r.bottom - 1}, {r.right - 1, r.bottom - 1}, c.bottom_right);
    Polygon(p, triangle, SysColor(b.enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
}

void CQorChooserListCtrl::Press(const QPoint& pos) {
    // A click anywhere outside the list brings the focus to it, even when no button is hit or the
    // button is disabled.
    if (!m_list->hasFocus()) m_list->setFocus(Qt::MouseFocusReason);
    Button* b = nullptr;
    Rect r;
    if (m_layout.up.Contains({pos.x(), pos.y()})) {
        b = &m_up;
        r = m_layout.up;
    } else if (m_layout.down.Contains({pos.x(), pos.y()})) {
        b = &m_down;
        r = m_layout.down;
    }
    if (!b || !b->enabled) return;
    // A press moves the rows once, without repeating. The button keeps its enabled look while
    // held, even if the rows have reached the end.
    MoveSelection(b->step);
    b->pressed = true;
    repaint(ToQRect(r));
}

void CQorChooserListCtrl::MoveSelection(int step) {
    std::vector<int> selected;
    for (const QModelIndex& i : m_list->selectionModel()->selectedIndexes())
        selected.push_back(i.row());
    const std::vector<std::pair<int, int>> moves = ChooserMoves(m_list->count(), selected, step);
    if (moves.empty()) return;
    {
        // Taking rows out disturbs the selection. With the list's signals blocked, UpdateButtons()
        // does not run on those passing states, and the selection is rebuilt once all the rows are
        // in place.
        const QSignalBlocker block(m_list);
        // The pairs apply in turn, each to the list left by the one before, and the target counts
        // after the removal. In A, B, C the pair 2 to 1 takes out C and inserts it at 1, giving A,
        // C, B.
        for (auto [from, to] : moves) m_list->insertItem(to, m_list->takeItem(from));
        m_list->clearSelection();
        for (int row : selected) m_list->item(row)->setSelected(true);
        // NoUpdate moves the current row without replacing the selection of several rows just
        // restored.
        m_list->setCurrentRow(selected.front(), QItemSelectionModel::NoUpdate);
    }
    m_list->viewport()->update();
}

void CQorChooserListCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Press(e->position().toPoint());
    QWidget::mousePressEvent(e);
}

void CQorChooserListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    // Where the second click of a double click came as a press too, that
    // press has made its move. Not passed on: QWidget's would press again.
    if (e->button() == Qt::LeftButton && !m_up.pressed && !m_down.pressed)
        Press(e->position().toPoint());
    e->accept();
}

void CQorChooserListCtrl::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) return;
    // A pressed button comes up wherever the pointer is by now, since the move was made at the
    // press.
    for (auto [b, r] : {std::pair{&m_up, m_layout.up}, std::pair{&m_down, m_layout.down}}) {
        if (!b->pressed) continue;
        b->pressed = false;
        update(ToQRect(r));
    }
    // Catches up on the move: a row that has reached the top disables the up button here.
    UpdateButtons();
}

void CQorChooserListCtrl::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    m_list->setFocus(e->reason());
}

void CQorChooserListCtrl::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (IsSysColorChange(e)) {
        // Only the shades are kept between paints; the other colours are asked for at each paint,
        // so for them the update is enough.
        ComputeShades();
        update();
    }
}

}  // namespace QorControls
