/*
 * Presents properties as a two-column list: items_ holds them, and a row stores just a pointer,
 * with a category's properties listed below it while it is expanded. An in-place editor lies over
 * the value cell of the selected row. OnSelChange hides, places and loads it; CommitEditor writes
 * its content back and tells the parent. Editors report by messages that OnMessage handles, and
 * the parent can refuse an edit through CanCommit. Until Create builds the rows, adding, expanding
 * and collapsing touch only the items.
 */
#include "controls/qor_property_list_ctrl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "controls/core/messages.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/qor_inplace_combo.h"
#include "controls/qor_inplace_edit.h"
#include "controls/qor_inplace_pickers.h"
#include "controls/sys_color.h"
#include "property_look.h"

namespace QorControls {

CQorPropertyListCtrl::CQorPropertyListCtrl(QWidget* parent)
    : QListWidget(parent), font_(PropertyListFont(false)), bold_font_(PropertyListFont(true)) {
    SetPropertyDpiSource(&LogPixelsY);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setFrameStyle(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setMouseTracking(true);
    connect(this, &QListWidget::currentRowChanged, this, [this](int) { OnSelChange(); });
    // The selected name cell shows whether the focus is in the list.
    focus_watch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if ((old && (old == this || isAncestorOf(old))) ||
                (now && (now == this || isAncestorOf(now))))
                viewport()->update();
        });
}

CQorPropertyListCtrl::~CQorPropertyListCtrl() {
    // The focus moves while the widget bases go: no longer ours to paint.
    disconnect(focus_watch_);
}

void CQorPropertyListCtrl::Create() {
    if (created_) return;
    created_ = true;
    // At 144 dpi MulDiv gives 16 pixels for 8 points, and half as much again makes a row of 24.
    row_height_ = MulDiv(8, LogPixelsY(), 72) * 3 / 2;
    const QSignalBlocker blocker(this);
    int row = 0;
    for (const auto& item : items_.Items())
        if (item->Is(PIF_CATEGORY)) InsertRow(row++, item.get());
    // count() is read afresh on each pass because Expand inserts rows below r; those property rows
    // are visited too and skipped by the failed cast. The flag is cleared first, as Expand returns
    // at once for a category already marked expanded, which ExpandCategory may have done before
    // Create.
    for (int r = 0; r < count(); ++r) {
        auto* category = dynamic_cast<CQorPropertyCategory*>(RowItem(r));
        if (category && category->expanded) {
            category->expanded = false;
            Expand(r);
        }
    }
    ComputeColumns();
}

// The row keeps the item's address as a number and does not own it, so the item must outlive its
// row.
void CQorPropertyListCtrl::InsertRow(int row, CQorPropertyItem* item) {
    auto* entry = new QListWidgetItem;
    entry->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    entry->setSizeHint(QSize(1, row_height_));
    insertItem(row, entry);
}

// Gives null for a row outside the list, including the -1 that currentRow() returns with no
// selection.
CQorPropertyItem* CQorPropertyListCtrl::RowItem(int row) const {
    const QListWidgetItem* entry = item(row);
    if (!entry) return nullptr;
    return reinterpret_cast<CQorPropertyItem*>(entry->data(Qt::UserRole).value<quintptr>());
}

CQorPropertyItem* CQorPropertyListCtrl::SelectedItem() const {
    return RowItem(currentRow());
}

bool CQorPropertyListCtrl::AddCategory(int32_t id, const std::string& name,
                                       const std::string& description) {
    if (!items_.AddCategory(id, name, description)) return false;
    if (created_) {
        const QSignalBlocker blocker(this);
        InsertRow(count(), items_.Find(id));
    }
    return true;
}

void CQorPropertyListCtrl::Redraw() {
    if (!created_) return;
    viewport()->repaint();
}

bool CQorPropertyListCtrl::EnableItem(int32_t id, bool enabled) {
    if (!items_.EnableItem(id, enabled)) return false;
    Redraw();
    return true;
}

// For the selected item the text in its editor wins over the stored one, so a caller sees typing
// that is not yet committed. A disabled item answers from its stored text, since ShowEditor gives
// it no editor.
std::string CQorPropertyListCtrl::GetText(int32_t id) const {
    const CQorPropertyItem* item = items_.Find(id);
    if (!item) return {};
    if (item == SelectedItem()) {
        if (item->Is(PIF_EDIT) && edit_ && item->enabled) return edit_->text().toStdString();
        if (item->Is(PIF_BUTTON) && button_ && button_->isVisible())
            return button_->GetEditText().toStdString();
    }
    return item->GetText();
}

LogFont CQorPropertyListCtrl::GetFont(int32_t id) const {
    LogFont font;
    if (!items_.GetFont(id, font)) font = LogFontFromFont(MenuFont());
    return font;
}

// With the item's editor open the text goes there only, and the item takes it at the next
// CommitEditor; writing to the item alone would be undone by that commit.
void CQorPropertyListCtrl::SetText(int32_t id, std::string_view text) {
    CQorPropertyItem* item = items_.Find(id);
    if (!item) return;
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (item == SelectedItem() && item->Is(PIF_EDIT) && edit_ && edit_->isVisible()) {
        edit_->setText(qtext);
        edit_->setCursorPosition(qtext.size());
    } else if (item == SelectedItem() && item->Is(PIF_BUTTON) && button_ && button_->isVisible()) {
        button_->SetEditText(qtext);
        button_->SetEditSel(-1, -1);
    } else {
        item->SetText(text);
    }
    Redraw();
}

// Searches the rows, not items_, so a property under a collapsed category is not found until that
// category is expanded.
bool CQorPropertyListCtrl::SelectItem(int32_t id) {
    for (int r = 0; r < count(); ++r) {
        if (RowItem(r)->id == id) {
            SelectRow(r);
            return true;
        }
    }
    return false;
}

int CQorPropertyListCtrl::CategoryRow(int32_t id) const {
    for (int r = 0; r < count(); ++r)
        if (RowItem(r)->id == id && RowItem(r)->Is(PIF_CATEGORY)) return r;
    return -1;
}

// True means that the category exists, even if it was already open. Before Create only the flag is
// set, and Create inserts the rows for it later.
bool CQorPropertyListCtrl::ExpandCategory(int32_t id) {
    auto* category = dynamic_cast<CQorPropertyCategory*>(items_.Find(id));
    if (!category) return false;
    if (!created_) {
        category->expanded = true;
    } else if (const int row = CategoryRow(id); row >= 0 && !category->expanded) {
        Expand(row);
    }
    return true;
}

bool CQorPropertyListCtrl::CollapseCategory(int32_t id) {
    auto* category = dynamic_cast<CQorPropertyCategory*>(items_.Find(id));
    if (!category) return false;
    if (!created_) {
        category->expanded = false;
    } else if (const int row = CategoryRow(id); row >= 0 && category->expanded) {
        Collapse(row);
    }
    return true;
}

void CQorPropertyListCtrl::ExpandAll() {
    for (const auto& item : items_.Items())
        if (item->Is(PIF_CATEGORY)) ExpandCategory(item->id);
}

void CQorPropertyListCtrl::CollapseAll() {
    for (const auto& item : items_.Items())
        if (item->Is(PIF_CATEGORY)) CollapseCategory(item->id);
}

// Inserts the properties right below the category in the order of items_: for row 2 with three
// properties they become rows 3 to 5. The edit is committed and hidden before rows move, and
// ShowEditor then places it at the selected row's new position.
void CQorPropertyListCtrl::Expand(int row) {
    auto* category = dynamic_cast<CQorPropertyCategory*>(RowItem(row));
    if (!category || category->expanded) return;
    setUpdatesEnabled(false);
    CommitEditor();
    HideEditors();
    {
        const QSignalBlocker blocker(this);
        int at = row + 1;
        for (const auto& item : items_.Items())
            if (!item->Is(PIF_CATEGORY) && item->category_id == category->id)
                InsertRow(at++, item.get());
    }
    category->expanded = true;
    painted_bottom_ = 0;
    setUpdatesEnabled(true);
    ShowEditor();
}

// Relies on Expand having put the n properties directly under the category. With row 2 and n 3, a
// current row of 3 to 5 loses the selection, then row 3 is taken out three times as the rest move
// up.
void CQorPropertyListCtrl::Collapse(int row) {
    auto* category = dynamic_cast<CQorPropertyCategory*>(RowItem(row));
    if (!category || !category->expanded) return;
    setUpdatesEnabled(false);
    CommitEditor();
    HideEditors();
    {
        const QSignalBlocker blocker(this);
        int n = 0;
        for (const auto& item : items_.Items())
            if (!item->Is(PIF_CATEGORY) && item->category_id == category->id) ++n;
        // A deleted selected row leaves no selection, as a list box does.
        const int current = currentRow();
        if (current > row && current <= row + n) setCurrentRow(-1);
        // takeItem hands the entry over to the caller, so it is deleted here; the property itself
        // stays in items_.
        for (int i = 0; i < n && row + 1 < count(); ++i) delete takeItem(row + 1);
    }
    category->expanded = false;
    painted_bottom_ = 0;
    setUpdatesEnabled(true);
    ShowEditor();
    // The blocked signal kept OnSelChange from running, so the parent is told here, with 0 in
    // place of an item, whether or not the selection was lost.
    if (QObject* container = parent()) SendMessage(container, PLM_SELCHANGE, 0);
}

void CQorPropertyListCtrl::Toggle(int row) {
    auto* category = dynamic_cast<CQorPropertyCategory*>(RowItem(row));
    if (!category) return;
    if (category->expanded)
        Collapse(row);
    else
        Expand(row);
}

void CQorPropertyListCtrl::SetNameShare(int percent) {
    name_share_ = percent;
    share_set_ = true;
    Redraw();
}

// Turns the share into pixels: if kLeastColumn is small enough, w 300 and a share of 40 give the
// name 120 and the value 180. With no share set, the first call derives one from the initial
// name_width_. When room is short the value column keeps kLeastColumn and the name column gives
// way. A viewport no wider than the gutter leaves the old columns.
void CQorPropertyListCtrl::ComputeColumns() {
    const int w = viewport()->width() - kGutterWidth;
    if (w <= 0) return;
    if (!share_set_) {
        name_share_ = name_width_ * 100 / w;
        share_set_ = true;
    }
    name_width_ = std::max(kLeastColumn, name_share_ * w / 100);
    value_width_ = w - name_width_;
    if (value_width_ < kLeastColumn) {
        value_width_ = kLeastColumn;
        name_width_ = w - kLeastColumn;
    }
    const int left = kGutterWidth + name_width_ - kDividerWidth / 2;
    divider_ = {left, 0, left + kDividerWidth, viewport()->height()};
}

// Only an answer of 1 refuses; any other, such as 0, lets the commit go on.
bool CQorPropertyListCtrl::CanCommit(int32_t item_id) {
    return SendMessage(parent(), PLM_CAN_COMMIT, static_cast<uintptr_t>(item_id)) != 1;
}

Rect CQorPropertyListCtrl::RowRect(int row) const {
    const QRect r = visualItemRect(item(row));
    return {0, r.top(), viewport()->width(), r.top() + row_height_};
}

Rect CQorPropertyListCtrl::GetValueRect() const {
    const int row = currentRow();
    if (row < 0 || row >= count()) return {};
    const Rect r = RowRect(row);
    return {r.left + kGutterWidth + name_width_, r.top, r.right - 1, r.bottom - 1};
}

// The side is made odd so that the box has a middle pixel: 10 becomes 9, with four pixels on
// either side of the centre.
Rect CQorPropertyListCtrl::ExpandBox(const Rect& row) const {
    const Rect gutter{row.left, row.top, row.left + kGutterWidth, row.bottom};
    int s = gutter.Deflated(3).Width();
    if (s % 2 == 0) --s;
    const int left = gutter.left + (kGutterWidth - s) / 2;
    const int top = row.top + (row_height_ - s) / 2;
    return {left, top, left + s, top + s};
}

// Creates the editor for the item's kind on first use and reuses it for later items of that kind.
// It only places and shows it, so a new selection needs ReloadEditor afterwards. A new kind must
// be added here and in HideEditors, ReloadEditor and CommitEditor.
void CQorPropertyListCtrl::ShowEditor() {
    CQorPropertyItem* item = SelectedItem();
    if (!item || !item->enabled) return;
    const QRect at = ToQRect(GetValueRect());
    if (item->Is(PIF_EDIT)) {
        if (!edit_) {
            edit_ = new CQorInplaceEdit(viewport(), this);
            edit_->setFont(font_);
        }
        edit_->setGeometry(at);
        edit_->show();
    } else if (item->Is(PIF_COMBO)) {
        if (!combo_) {
            combo_ = new CQorInPlaceCombo(viewport(), this);
            combo_->SetFont(font_);
        }
        combo_->hide();
        combo_->setGeometry(at);
        combo_->show();
    } else if (item->Is(PIF_BUTTON)) {
        if (!button_) {
            button_ = new CQorInplaceEditButton(viewport(), this);
            button_->SetFont(font_);
        }
        button_->setGeometry(at);
        button_->show();
    } else if (item->Is(PIF_COLOR)) {
        if (!color_picker_) {
            color_picker_ = new CQorInplaceColorPicker(viewport(), this);
            color_picker_->SetFont(font_);
        }
        color_picker_->setGeometry(at);
        color_picker_->show();
    } else if (item->Is(PIF_FONT)) {
        if (!font_picker_) {
            font_picker_ = new CQorInplaceFontPicker(viewport(), this);
            font_picker_->SetFont(font_);
        }
        font_picker_->setGeometry(at);
        font_picker_->show();
    }
}

void CQorPropertyListCtrl::HideEditors() {
    if (edit_) edit_->hide();
    if (combo_) combo_->hide();
    if (button_) button_->hide();
    if (color_picker_) color_picker_->hide();
    if (font_picker_) font_picker_->hide();
}

// Copies the stored value into the editor, the reverse of CommitEditor. The casts hold only if
// each PIF_ flag is set on an item of the matching class. The editor can still be null here, as
// ShowEditor creates none for a disabled item.
void CQorPropertyListCtrl::ReloadEditor() {
    CQorPropertyItem* item = SelectedItem();
    if (!item) return;
    if (item->Is(PIF_EDIT)) {
        if (edit_) edit_->setText(QString::fromStdString(item->GetText()));
    } else if (item->Is(PIF_COMBO)) {
        if (combo_) {
            const auto* choice = static_cast<CQorPropertyComboItem*>(item);
            combo_->Fill(choice->entries, choice->selected_key);
        }
    } else if (item->Is(PIF_BUTTON)) {
        if (button_) button_->SetEditText(QString::fromStdString(item->GetText()));
    } else if (item->Is(PIF_COLOR)) {
        if (color_picker_) color_picker_->SetColor(static_cast<CQorPropertyColorItem*>(item)->color);
    } else if (item->Is(PIF_FONT)) {
        if (font_picker_) font_picker_->SetLogFont(static_cast<CQorPropertyFontItem*>(item)->font);
    }
}

// Writes to the item selected now, so it must run before the selection moves, or the old editor's
// content would land in the new item. The parent is told even when the value did not change; a
// category sends nothing.
void CQorPropertyListCtrl::CommitEditor() {
    CQorPropertyItem* item = SelectedItem();
    if (!item) return;
    if (item->Is(PIF_EDIT)) {
        if (!edit_) return;
        item->SetText(edit_->text().toStdString());
    } else if (item->Is(PIF_COMBO)) {
        if (!combo_) return;
        const QListWidgetItem* entry = combo_->DropList()->currentItem();
        if (combo_->DropList()->count() == 0 || !entry) return;
        auto* choice = static_cast<CQorPropertyComboItem*>(item);
        const int32_t key = entry->data(Qt::UserRole).toInt();
        if (choice->HasKey(key)) choice->selected_key = key;
    } else if (item->Is(PIF_BUTTON)) {
        if (!button_) return;
        item->SetText(button_->GetEditText().toStdString());
    } else if (item->Is(PIF_COLOR)) {
        if (!color_picker_) return;
        static_cast<CQorPropertyColorItem*>(item)->color = color_picker_->GetColor();
    } else if (item->Is(PIF_FONT)) {
        if (!font_picker_) return;
        static_cast<CQorPropertyFontItem*>(item)->font = font_picker_->GetLogFont();
    } else {
        return;
    }
    SendMessage(parent(), PLM_VALUE_CHANGED, static_cast<uintptr_t>(item->category_id), item->id);
}

// The signal is blocked so that OnSelChange runs once, by the direct call, also when the row was
// already current and no signal would come. An index out of range keeps the selection and only
// refreshes it.
void CQorPropertyListCtrl::SelectRow(int index) {
    if (index >= 0 && index < count()) {
        const QSignalBlocker blocker(this);
        setCurrentRow(index);
    }
    OnSelChange();
}

// ShowEditor must come before ReloadEditor, because it creates a missing editor that is then
// filled. Nothing is committed here, as currentRow() already names the new row.
void CQorPropertyListCtrl::OnSelChange() {
    HideEditors();
    ShowEditor();
    ReloadEditor();
    viewport()->update();
    if (CQorPropertyItem* item = SelectedItem())
        SendMessage(parent(), PLM_SELCHANGE, reinterpret_cast<uintptr_t>(item));
}

bool CQorPropertyListCtrl::HasFocusInside() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

// Returns true for a message it has handled. An edit asks the parent first, and a result of 1
// tells the sender that the value was refused; the combo messages commit without asking.
bool CQorPropertyListCtrl::OnMessage(uint32_t message, intptr_t& result) {
    switch (message) {
        case PLM_EDIT_CLICKOUT:
        case PLM_EDITOR_VALUE: {
            result = 0;
            CQorPropertyItem* item = SelectedItem();
            if (!item) return true;
            if (!CanCommit(item->id)) {
                result = 1;
                return true;
            }
            CommitEditor();
            return true;
        }
        case PLM_COMBO_KILLFOCUS:
            CommitEditor();
            if (!HasFocusInside()) Redraw();
            return true;
        case PLM_COMBO_CHANGED:
            CommitEditor();
            return true;
        case PLM_BUTTON_PRESSED:
            if (CQorPropertyItem* item = SelectedItem())
                SendMessage(parent(), PLM_ITEM_BUTTON, static_cast<uintptr_t>(item->id));
            return true;
        default:
            return false;
    }
}

bool CQorPropertyListCtrl::event(QEvent* e) {
    if (CMessageEvent* m = CMessageEvent::From(e)) {
        if (OnMessage(m->Message(), m->result)) return true;
    }
    return QListWidget::event(e);
}

void CQorPropertyListCtrl::resizeEvent(QResizeEvent* e) {
    HideEditors();
    QListWidget::resizeEvent(e);
    // The columns come before ShowEditor, whose rectangle depends on name_width_.
    ComputeColumns();
    Redraw();
    ShowEditor();
}

void CQorPropertyListCtrl::scrollContentsBy(int dx, int dy) {
    QListWidget::scrollContentsBy(dx, dy);
    Redraw();
    ShowEditor();
}

// The category test comes first, so a press on a category row toggles it even over the divider,
// and does not select it. A divider press hides the editor until the width changes or the button
// is released.
void CQorPropertyListCtrl::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        const QListWidgetItem* entry = itemAt(at);
        if (entry && RowItem(row(entry))->Is(PIF_CATEGORY)) {
            Toggle(row(entry));
            return;
        }
        if (divider_.Contains({at.x(), at.y()})) {
            viewport()->setCursor(Qt::SizeHorCursor);
            HideEditors();
            dragging_ = true;
            return;
        }
    }
    QListWidget::mousePressEvent(e);
}

// Qt delivers the first press of a double click to mousePressEvent, which has already toggled the
// category, so the Toggle here turns it back and the row ends up selected.
void CQorPropertyListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const QListWidgetItem* entry = itemAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && entry && RowItem(row(entry))->Is(PIF_CATEGORY)) {
        // The list box selects the row on a double click; the box toggles.
        const int r = row(entry);
        setCurrentRow(r);
        Toggle(r);
        Redraw();
        return;
    }
    QListWidget::mouseDoubleClickEvent(e);
}

void CQorPropertyListCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (!dragging_) {
        viewport()->setCursor(divider_.Contains({at.x(), at.y()}) ? Qt::SizeHorCursor
                                                                  : Qt::ArrowCursor);
        QListWidget::mouseMoveEvent(e);
        return;
    }
    const int w = viewport()->width() - kGutterWidth;
    // The pointer's offset from the divider is added to the name width: width 100, divider at 110
    // and pointer at 131 propose 120. A proposal at or under kLeastColumn becomes that width; one
    // that leaves the value less than it becomes w - kLeastColumn.
    const int proposed = name_width_ + at.x() - divider_.left - 1;
    int name = name_width_;
    if (proposed > kLeastColumn && w - proposed > kLeastColumn)
        name = proposed;
    else if (proposed <= kLeastColumn)
        name = kLeastColumn;
    else if (w - proposed < kLeastColumn)
        name = w - kLeastColumn;
    if (name == name_width_) return;
    name_width_ = name;
    value_width_ = w - name;
    // The share follows the drag so that a later resize keeps the split: 120 of 300 is 40, which
    // gives 240 of 600. The dragged width stays exact, while ComputeColumns would turn 125 of 300
    // into 41 percent and then 123.
    name_share_ = name_width_ * 100 / w;
    const int left = kGutterWidth + name_width_ - kDividerWidth / 2;
    divider_ = {left, 0, left + kDividerWidth, viewport()->height()};
    HideEditors();
    Redraw();
    ShowEditor();
}

void CQorPropertyListCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_ && e->button() == Qt::LeftButton) {
        dragging_ = false;
        ShowEditor();
        return;
    }
    QListWidget::mouseReleaseEvent(e);
}

void CQorPropertyListCtrl::focusInEvent(QFocusEvent* e) {
    QListWidget::focusInEvent(e);
    SendMessage(parent(), PLM_FOCUS_GOT, reinterpret_cast<uintptr_t>(this));
}

// Focus moving from the list to one of its in-place editors is no loss, as those lie inside it;
// the parent hears only when the focus goes elsewhere.
void CQorPropertyListCtrl::focusOutEvent(QFocusEvent* e) {
    QListWidget::focusOutEvent(e);
    if (!HasFocusInside()) SendMessage(parent(), PLM_FOCUS_LEFT, reinterpret_cast<uintptr_t>(this));
}

}  // namespace QorControls
