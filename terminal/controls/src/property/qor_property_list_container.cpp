/*
 * A widget that holds a property list above a pane with the selected item's name and description,
 * and a splitter to drag between them. Items are added, read and set by calls forwarded to the
 * list or to its Items(). In the other direction the list sends messages, which OnMessage turns
 * into calls of the hooks, texts for the pane and focus reports to the parent. Create does its
 * work once, at the first polish or at an earlier call. Layout, painting and splitter all derive
 * their geometry from pane_height_.
 */
#include "controls/qor_property_list_container.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/core/messages.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/qor_property_list_ctrl.h"
#include "controls/sys_color.h"
#include "property_look.h"

namespace QorControls {

CQorPropertyListContainer::CQorPropertyListContainer(QWidget* parent)
    : QWidget(parent),
      list_(new CQorPropertyListCtrl(this)),
      font_(PropertyListFont(false)),
      bold_font_(PropertyListFont(true)) {
    list_->setProperty("controlId", kListId);
    // A first geometry only; Layout replaces it in Create and after each resize.
    list_->setGeometry(10, 10, 340, 140);
    // Tab brings the focus here just so that focusInEvent can hand it to the list.
    setFocusPolicy(Qt::TabFocus);
    // Moves without a pressed button are needed to change the cursor over the splitter.
    setMouseTracking(true);
}

// The list is a child widget, so the base class destructor deletes it.
CQorPropertyListContainer::~CQorPropertyListContainer() = default;

void CQorPropertyListContainer::Create() {
    if (created_) return;
    // Set before the work starts, so a call that arrives while the list is being made returns at
    // once.
    created_ = true;
    list_->Create();
    ResetColumns();
    // Selecting a row needs the list created, so this follows list_->Create().
    list_->SelectRow(0);
    Layout();
}

// The hooks' defaults do nothing, and those that give an answer give true, so by default CanCommit
// refuses no value.
void CQorPropertyListContainer::ExchangeValues(bool) {}
bool CQorPropertyListContainer::BuildItems() {
    return true;
}
bool CQorPropertyListContainer::OnValueChanged(int32_t, int32_t) {
    return true;
}
bool CQorPropertyListContainer::CanCommit(int32_t) {
    return true;
}
void CQorPropertyListContainer::OnItemButton(int32_t) {}

// ---- the operations, forwarded to the list ----------------------------------

bool CQorPropertyListContainer::AddCategory(int32_t id, const std::string& name,
                                            const std::string& description) {
    // Goes through the list itself, unlike the calls below that add items to a category by way of
    // Items().
    return list_->AddCategory(id, name, description);
}
bool CQorPropertyListContainer::AddTextItem(int32_t category_id, int32_t id,
                                            const std::string& name, const std::string& text,
                                            const std::string& description) {
    return list_->Items().AddTextItem(category_id, id, name, text, description);
}
bool CQorPropertyListContainer::AddNumberItem(int32_t category_id, int32_t id,
                                              const std::string& name, int32_t value,
                                              const std::string& description) {
    return list_->Items().AddNumberItem(category_id, id, name, value, description);
}
bool CQorPropertyListContainer::AddComboItem(int32_t category_id, int32_t id,
                                             const std::string& name,
                                             const std::string& description) {
    return list_->Items().AddComboItem(category_id, id, name, description);
}
bool CQorPropertyListContainer::AddComboEntry(int32_t id, int32_t key, const std::string& text,
                                              bool select) {
    return list_->Items().AddComboEntry(id, key, text, select);
}
bool CQorPropertyListContainer::AddBoolItem(int32_t category_id, int32_t id,
                                            const std::string& name, int32_t key,
                                            const std::string& description) {
    return list_->Items().AddBoolItem(category_id, id, name, key, description);
}
bool CQorPropertyListContainer::AddButtonItem(int32_t category_id, int32_t id,
                                              const std::string& name, const std::string& text,
                                              const std::string& description) {
    return list_->Items().AddButtonItem(category_id, id, name, text, description);
}
bool CQorPropertyListContainer::AddColorItem(int32_t category_id, int32_t id,
                                             const std::string& name,
                                             const std::string& description) {
    return list_->Items().AddColorItem(category_id, id, name, description);
}
bool CQorPropertyListContainer::AddFontItem(int32_t category_id, int32_t id,
                                            const std::string& name, const LogFont& font,
                                            const std::string& description) {
    return list_->Items().AddFontItem(category_id, id, name, font, description);
}
bool CQorPropertyListContainer::EnableItem(int32_t id, bool enabled) {
    return list_->EnableItem(id, enabled);
}

std::string CQorPropertyListContainer::GetText(int32_t id) const {
    return list_->GetText(id);
}
int32_t CQorPropertyListContainer::GetNumber(int32_t id) const {
    return list_->Items().GetNumber(id);
}
int32_t CQorPropertyListContainer::GetComboKey(int32_t id) const {
    return list_->Items().GetComboKey(id);
}
int32_t CQorPropertyListContainer::GetBool(int32_t id) const {
    return list_->Items().GetBool(id);
}
COLORREF CQorPropertyListContainer::GetColor(int32_t id) const {
    return list_->Items().GetColor(id);
}
LogFont CQorPropertyListContainer::GetFont(int32_t id) const {
    return list_->GetFont(id);
}

// Setters redraw the list when they find their item.
void CQorPropertyListContainer::SetNumber(int32_t id, int32_t value) {
    // The value is stored before the redraw, which would otherwise paint the old one. The lookup
    // only decides whether to redraw.
    list_->Items().SetNumber(id, value);
    if (list_->Items().Find(id)) list_->Redraw();
}
// Unlike the setters of values, the two setters of bounds ask for no redraw.
void CQorPropertyListContainer::SetMinValue(int32_t id, int32_t value) {
    list_->Items().SetMinValue(id, value);
}
void CQorPropertyListContainer::SetMaxValue(int32_t id, int32_t value) {
    list_->Items().SetMaxValue(id, value);
}
void CQorPropertyListContainer::SetComboKey(int32_t id, int32_t key) {
    list_->Items().SetComboKey(id, key);
    if (list_->Items().Find(id)) list_->Redraw();
}
void CQorPropertyListContainer::SetBool(int32_t id, int32_t key) {
    list_->Items().SetBool(id, key);
    if (list_->Items().Find(id)) list_->Redraw();
}
void CQorPropertyListContainer::SetColor(int32_t id, COLORREF color) {
    list_->Items().SetColor(id, color);
    if (list_->Items().Find(id)) list_->Redraw();
}
void CQorPropertyListContainer::SetFont(int32_t id, const LogFont& font) {
    list_->Items().SetFont(id, font);
    if (list_->Items().Find(id)) list_->Redraw();
}
void CQorPropertyListContainer::SetText(int32_t id, std::string_view text) {
    list_->SetText(id, text);
}
bool CQorPropertyListContainer::Validate(int32_t id, std::string_view text,
                                         std::string* message) const {
    return list_->Items().Validate(id, text, message);
}
void CQorPropertyListContainer::ReloadEditor() {
    list_->ReloadEditor();
}
bool CQorPropertyListContainer::SelectItem(int32_t id) {
    return list_->SelectItem(id);
}
bool CQorPropertyListContainer::ExpandCategory(int32_t id) {
    return list_->ExpandCategory(id);
}
bool CQorPropertyListContainer::CollapseCategory(int32_t id) {
    return list_->CollapseCategory(id);
}
void CQorPropertyListContainer::ExpandAll() {
    list_->ExpandAll();
}
void CQorPropertyListContainer::CollapseAll() {
    list_->CollapseAll();
}
void CQorPropertyListContainer::ResetColumns() {
    list_->SetNameShare(75);
}

// ---- the window -------------------------------------------------------------

Rect CQorPropertyListContainer::ListRect() const {
    // This and PaneRect split the widget at height() - pane_height_. At a height of 300 with a
    // pane of 60, the list gets 0 to 240 and the pane 240 to 300; the splitter band is the top
    // part of the pane.
    return {0, 0, width(), height() - pane_height_};
}

Rect CQorPropertyListContainer::PaneRect() const {
    return {0, height() - pane_height_, width(), height()};
}

void CQorPropertyListContainer::Layout() {
    // One pixel stays free on each side for the gray frame that paintEvent draws along ListRect;
    // the list would cover it otherwise.
    list_->setGeometry(ToQRect(ListRect().Deflated(1)));
}

// No focused widget at all, as when another application is active, counts as outside too.
bool CQorPropertyListContainer::FocusOutside() const {
    const QWidget* focus = QApplication::focusWidget();
    return !focus || (focus != this && !isAncestorOf(focus));
}

// Returns true for a message it has handled, which ends event() there. The answer to the sender is
// separate: it goes into `result`, which only PLM_CAN_COMMIT writes.
bool CQorPropertyListContainer::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam,
                                          intptr_t& result) {
    switch (message) {
        case PLM_SELCHANGE: {
            // wparam carries a pointer to the selected item, and null empties both texts. The
            // strings are copied, so later paints do not depend on the item still existing.
            const auto* item = reinterpret_cast<const CQorPropertyItem*>(wparam);
            caption_ = item ? item->name : std::string();
            description_ = item ? item->description : std::string();
            update();
            return true;
        }
        case PLM_VALUE_CHANGED:
            // The hook's return value is not passed back to the sender.
            OnValueChanged(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
            return true;
        case PLM_FOCUS_GOT:
            // The parent gets this container's address in wparam, so it sees one control and not
            // the list inside.
            SendMessage(parent(), PLM_FOCUS_GOT, reinterpret_cast<uintptr_t>(this));
            return true;
        case PLM_FOCUS_LEFT:
            // The list losing the focus is not enough, since it may have moved to another widget
            // in here. The parent is told only when it has left the container as a whole.
            if (FocusOutside())
                SendMessage(parent(), PLM_FOCUS_LEFT, reinterpret_cast<uintptr_t>(this));
            return true;
        case PLM_CAN_COMMIT:
            // The sense is reversed on the way: true from CanCommit becomes 0, and a refusal
            // becomes 1.
            result = CanCommit(static_cast<int32_t>(wparam)) ? 0 : 1;
            return true;
        case PLM_ITEM_BUTTON:
            OnItemButton(static_cast<int32_t>(wparam));
            return true;
        default:
            return false;
    }
}

bool CQorPropertyListContainer::event(QEvent* e) {
    if (CMessageEvent* m = CMessageEvent::From(e)) {
        // A message that OnMessage does not take goes on to QWidget like other events.
        if (OnMessage(m->Message(), m->wParam, m->lParam, m->result)) return true;
    }
    // Shown for the first time: the window is made.
    if (e->type() == QEvent::Polish) Create();
    return QWidget::event(e);
}

void CQorPropertyListContainer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
}

void CQorPropertyListContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const COLORREF gray = SysColor(COLOR_GRAYTEXT);
    FrameRect(p, ListRect(), gray);
    Rect pane = PaneRect();
    FillSolidRect(p, pane, SysColor(COLOR_BTNFACE));
    // The strip above the frame keeps the plain button face and is the band by which the splitter
    // is dragged.
    pane.top += kSplitterHeight;
    FrameRect(p, pane, gray);
    const Rect text{pane.left + 4, pane.top + 2, pane.right - 4, pane.bottom - 2};
    // The caption is cut to the text area when the pane is low, and a negative height counts as
    // zero, so its bottom never lies above its top.
    const Rect caption{text.left, text.top, text.right,
                       text.top + std::min(kCaptionHeight, std::max(0, text.Height()))};
    const Rect description{text.left, caption.bottom + 3, text.right, text.bottom};
    const COLORREF color = SysColor(COLOR_BTNTEXT);
    p.setFont(bold_font_);
    DrawText(p, QString::fromStdString(caption_), caption,
             DT_END_ELLIPSIS | DT_VCENTER | DT_SINGLELINE, color);
    p.setFont(font_);
    DrawText(p, QString::fromStdString(description_), description, DT_END_ELLIPSIS | DT_WORDBREAK,
             color);
}

void CQorPropertyListContainer::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // The band starts where the list's part ends. Its first row of pixels belongs to it, while
    // band + kSplitterHeight is already outside.
    const int band = ListRect().bottom;
    if (e->button() == Qt::LeftButton && at.y() >= band && at.y() < band + kSplitterHeight) {
        dragging_ = true;
        drag_point_ = at;
    }
}

// Without a drag this only sets the cursor. During one it moves the boundary between list and pane
// by the distance since the last accepted position.
void CQorPropertyListContainer::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (!dragging_) {
        const int band = ListRect().bottom;
        setCursor(at.y() >= band && at.y() < band + kSplitterHeight ? Qt::SizeVerCursor
                                                                    : Qt::ArrowCursor);
        return;
    }
    // One part gains what the other loses: a drag from y 240 to y 230 takes the pane from 60 to 70
    // and the list from 240 to 230.
    const int pane = pane_height_ + drag_point_.y() - at.y();
    const int list = ListRect().Height() + at.y() - drag_point_.y();
    // Both parts have to stay higher than kLeastHeight. A refused move leaves drag_point_ alone,
    // so the splitter waits and meets the pointer again when it comes back.
    if (pane > kLeastHeight && list > kLeastHeight) {
        pane_height_ = pane;
        // pane_height_ now includes this distance, so the next move must be measured from here or
        // it would be counted twice.
        drag_point_ = at;
        Layout();
        repaint();
    }
}

void CQorPropertyListContainer::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragging_ = false;
}

void CQorPropertyListContainer::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    SendMessage(parent(), PLM_FOCUS_GOT, reinterpret_cast<uintptr_t>(this));
    // Handing the focus on runs focusOutEvent, where FocusOutside finds it still inside, so the
    // parent gets no PLM_FOCUS_LEFT.
    list_->setFocus(Qt::OtherFocusReason);
}

void CQorPropertyListContainer::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (FocusOutside()) SendMessage(parent(), PLM_FOCUS_LEFT, reinterpret_cast<uintptr_t>(this));
}

}  // namespace QorControls
