// CFlatHeaderCtrl: the header of the report list (CListViewCtrl). Columns can
// be dragged to other places (the display order is the order array), hidden
// with their width remembered and shown again at it; each column keeps a
// type code (how its rows sort, controls/core/list_sort.h), a tip shown
// while the process-wide tips switch is on, and style flags. The sort column
// carries the sort arrow, which only SetSortColumn moves. A double click on a
// divider is sectionHandleDoubleClicked, which the list answers. Its columns
// are the model's: the per-column values follow columns inserted and
// removed. GUI thread only.
#pragma once

#include <QHeaderView>
#include <QString>
#include <vector>

namespace QorControls {

class CFlatHeaderCtrl : public QHeaderView {
    Q_OBJECT

  public:
    explicit CFlatHeaderCtrl(QWidget* parent = nullptr);
    ~CFlatHeaderCtrl() override;

    // Process-wide: whether column tips are shown (off at start).
    static void EnableToolTips(bool on);
    static bool ToolTipsEnabled();

    // Hiding remembers the width and takes the column off; showing puts it
    // back at the remembered width. False for a column the header lacks.
    bool ShowColumn(int column, bool show);
    bool IsColumnShown(int column) const;
    int RememberedWidth(int column) const;
    // The width of a shown column; for a hidden one the width it gets back.
    bool SetColumnWidth(int column, int width);

    bool SetColumnType(int column, int type);
    int GetColumnType(int column) const;  // 1 (text) for a column the header lacks
    bool SetColumnTip(int column, const QString& tip);
    QString GetColumnTip(int column) const;
    bool SetItemFlags(int column, int flags);
    int GetItemFlags(int column) const;

    // The arrow on `column` (-1: none), up when ascending.
    void SetSortColumn(int column, bool ascending);
    int GetSortColumn() const { return m_sort_column; }
    bool IsSortAscending() const { return m_ascending; }
    // The width the sort arrow takes in a column's header.
    int SortArrowWidth() const;

    // Display position -> column index.
    std::vector<int> GetOrderArray() const;
    // The column's title.
    QString ItemText(int column) const;

    void setModel(QAbstractItemModel* model) override;

  protected:
    bool viewportEvent(QEvent* e) override;

  private:
    struct Column {
        int type = 1;
        int flags = 0;
        int remembered = 0;
        QString tip;
    };

    Column* At(int column);
    const Column* At(int column) const;
    void ResetColumns();

    std::vector<Column> m_columns;
    int m_sort_column = -1;
    bool m_ascending = true;
    std::vector<QMetaObject::Connection> m_model_connections;
};

}  // namespace QorControls
