/*
 * A combo box for a property list, made of a read-only edit, a drop button it paints itself and a
 * list widget. The list is a child of the combo's parent, so it can reach beyond the combo's
 * edges, and in return the combo has to place, hide and delete it explicitly. The edit and the
 * list report focus changes and choices to the combo as messages. The combo's event() turns these
 * into text and visibility, and tells list_ with PLM_COMBO_CHANGED or PLM_COMBO_KILLFOCUS.
 */
#include "controls/qor_inplace_combo.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "controls/core/property_item.h"
#include "controls/gdi.h"
#include "controls/message_event.h"

namespace QorControls {

CQorIListBox::CQorIListBox(QWidget* parent, CQorInPlaceCombo* owner)
    : QListWidget(parent), owner_(owner) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The user's changes only: Fill blocks the signals.
    connect(this, &QListWidget::currentRowChanged, this,
            [this](int) { SendMessage(owner_, PLM_DROP_CHOSEN); });
}

void CQorIListBox::focusOutEvent(QFocusEvent* e) {
    QListWidget::focusOutEvent(e);
    SendMessage(owner_, PLM_DROP_KILLFOCUS);
}

CQorInPlaceCombo::CQorInPlaceCombo(QWidget* parent, QObject* list)
    : CQorInplaceBase(parent, list),
      edit_(new CQorIComboEdit(this)),
      drop_(new CQorIListBox(parent, this)) {
    drop_->hide();
    InitColors();
}

CQorInPlaceCombo::~CQorInPlaceCombo() {
    // The parent widget owns the list, which would outlive the combo without this.
    delete drop_;
}

// EntryHeight measures the list's font and Fill copies that height into each entry, so the font
// has to be set before the entries are filled in.
void CQorInPlaceCombo::SetFont(const QFont& font, bool redraw) {
    edit_->setFont(font);
    drop_->setFont(font);
    setFont(font);
    if (redraw) update();
}

void CQorInPlaceCombo::InitColors() {
    CQorInplaceBase::InitColors();
    const QStyle* s = style();
    thumb_width_ = s->pixelMetric(QStyle::PM_ScrollBarSliderMin);
    hscroll_width_ = s->pixelMetric(QStyle::PM_ScrollBarExtent);
    vscroll_height_ = hscroll_width_;
}

int CQorInPlaceCombo::EntryHeight() const {
    return QFontMetrics(drop_->font()).height();
}

// Replaces all entries and keeps each key under Qt::UserRole. If no key equals selected_key the
// edit stays empty; if several do, the last one wins.
void CQorInPlaceCombo::Fill(const std::vector<std::pair<int32_t, std::string>>& entries,
                            int32_t selected_key) {
    // Otherwise setCurrentItem would come back as PLM_DROP_CHOSEN and be reported as a change by
    // the user.
    const QSignalBlocker blocker(drop_);
    edit_->clear();
    drop_->clear();
    const int h = EntryHeight();
    for (const auto& [key, text] : entries) {
        auto* entry = new QListWidgetItem(QString::fromStdString(text), drop_);
        entry->setData(Qt::UserRole, key);
        entry->setSizeHint(QSize(1, h));
        if (key == selected_key) {
            drop_->setCurrentItem(entry);
            edit_->setText(entry->text());
        }
    }
}

void CQorInPlaceCombo::PlaceDropList() {
    QWidget* parent = parentWidget();
    const int n = drop_->count();
    const int h = EntryHeight();
    const int top = y(), bottom = y() + height();
    const int below = parent->height() - bottom;
    const int above = top;
    int list_top, list_bottom;
    // The list opens upwards only if the room below is too small and also smaller than the room
    // above. Take entries 16 high and a combo from 200 to 220 in a parent 240 high: 20 pixels
    // remain below. Five entries want at least 35, so the list goes above, from 117 to 200. A
    // single entry wants just 18 and stays below.
    if (below < 2 * h + 3 && (n > 1 || below < h + 2) && below < above) {
        list_bottom = above < n * h ? top + 8 : top;
        list_top = list_bottom - std::min(above, n * h) - 3;
    } else {
        list_top = bottom + 1;
        list_bottom = list_top + std::min(below, n * h) + 3;
    }
    drop_->setGeometry(x(), list_top, width(), list_bottom - list_top);
}

void CQorInPlaceCombo::ShowDropList() {
    PlaceDropList();
    drop_->show();
    drop_->raise();
    // The focus comes last, once the list is visible; losing it again is what closes the list.
    drop_->setFocus(Qt::MouseFocusReason);
    update();
}

void CQorInPlaceCombo::HideDropList() {
    drop_->hide();
    update();
}

bool CQorInPlaceCombo::FocusInside() const {
    QWidget* focus = QApplication::focusWidget();
    // drop_ is compared by itself because it is a sibling, which isAncestorOf does not find.
    return focus && (focus == this || isAncestorOf(focus) || focus == drop_);
}

bool CQorInPlaceCombo::event(QEvent* e) {
    CMessageEvent* m = CMessageEvent::From(e);
    if (!m) return CQorInplaceBase::event(e);
    switch (m->Message()) {
        case PLM_COMBO_EDIT_KILLFOCUS: {
            QWidget* focus = QApplication::focusWidget();
            // Focus that moves to the drop list or to the combo itself has not left the combo, so
            // the list is not told.
            if (focus != drop_ && focus != this) SendMessage(list_, PLM_COMBO_KILLFOCUS);
            update();
            return true;
        }
        case PLM_COMBO_EDIT_SETFOCUS:
            update();
            return true;
        case PLM_DROP_KILLFOCUS:
            HideDropList();
            return true;
        case PLM_DROP_CHOSEN:
            // Without a current entry nothing is chosen, yet the message counts as handled.
            if (drop_->count() > 0 && drop_->currentItem()) {
                edit_->setText(drop_->currentItem()->text());
                // The focus stays in the combo when its list goes.
                edit_->setFocus(Qt::OtherFocusReason);
                HideDropList();
                // Sent last, when the edit already shows the chosen text.
                SendMessage(list_, PLM_COMBO_CHANGED);
            }
            return true;
        default:
            return CQorInplaceBase::event(e);
    }
}

void CQorInPlaceCombo::resizeEvent(QResizeEvent* e) {
    CQorInplaceBase::resizeEvent(e);
    edit_->setGeometry(ToQRect(text_rect_));
    PlaceDropList();
}

void CQorInPlaceCombo::hideEvent(QHideEvent* e) {
    CQorInplaceBase::hideEvent(e);
    // As a sibling, the list would stay on screen when the combo is hidden.
    drop_->hide();
}

void CQorInPlaceCombo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawDropButton(p, drop_->isVisible());
}

void CQorInPlaceCombo::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (e->button() != Qt::LeftButton || !button_rect_.Contains({at.x(), at.y()})) return;
    if (drop_->isVisible())
        HideDropList();
    else
        ShowDropList();
    repaint();
}

void CQorInPlaceCombo::focusOutEvent(QFocusEvent* e) {
    CQorInplaceBase::focusOutEvent(e);
    drop_->hide();
    if (!FocusInside()) SendMessage(list_, PLM_COMBO_KILLFOCUS);
}

}  // namespace QorControls
