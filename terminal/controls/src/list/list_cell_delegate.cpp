/*
 * Hands cell painting and sizing back to the list: PaintCell gets just the painter, rectangle and
 * index, and the size hint joins the column's present width with the list's row height.
 */
#include "list/list_cell_delegate.h"

#include "controls/list_view_ctrl.h"

namespace QorControls {

CListCellDelegate::CListCellDelegate(CListViewCtrl* list)
    : QStyledItemDelegate(list), m_list(list) {}

void CListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    m_list->PaintCell(*painter, option.rect, index);
}

QSize CListCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return QSize(m_list->columnWidth(index.column()), m_list->RowHeight());
}

}  // namespace QorControls
