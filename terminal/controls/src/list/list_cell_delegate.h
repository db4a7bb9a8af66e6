// The report list's cell delegate: every cell is painted by the list's own
// rules (CListViewCtrl::PaintCell); there are no editors.
#pragma once

#include <QStyledItemDelegate>

namespace QorControls {

class CListViewCtrl;

class CListCellDelegate final : public QStyledItemDelegate {
  public:
    explicit CListCellDelegate(CListViewCtrl* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        return nullptr;
    }

  private:
    CListViewCtrl* m_list;
};

}  // namespace QorControls
