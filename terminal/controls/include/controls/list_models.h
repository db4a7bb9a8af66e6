// The models behind the report list. CListModel keeps the columns (title,
// alignment) every list has and answers each cell's text; CListRowsModel
// holds the rows of lists that own them (texts, item data, image index);
// CListOwnerDataModel holds only a row count and reads each cell from the
// owner (controls/core/list_owner.h), so a list over a store of any size
// costs what its visible cells cost. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "controls/core/list_owner.h"

namespace QorControls {

class ITextOrder;

class CListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit CListModel(QObject* parent = nullptr);
    ~CListModel() override;

    // The text of a cell; empty outside the rows and columns.
    virtual QString CellText(int row, int column) const = 0;

    // A column at `index` (clamped to 0..count); answers its index.
    int InsertColumn(int index, const QString& title, int format);
    bool RemoveColumn(int index);
    int ColumnFormat(int column) const;  // LVCFMT_*; left outside the columns
    QString ColumnTitle(int column) const;
    bool SetColumnTitle(int column, const QString& title);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  protected:
    // Keeps a model's per-row column texts in step with the columns.
    virtual void ColumnInserted(int index) { (void)index; }
    virtual void ColumnRemoved(int index) { (void)index; }

  private:
    struct Column {
        QString title;
        int format = 0;
    };
    std::vector<Column> m_columns;
};

class CListRowsModel final : public CListModel {
    Q_OBJECT

  public:
    explicit CListRowsModel(QObject* parent = nullptr);
    ~CListRowsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QString CellText(int row, int column) const override;

    // An empty row at `row` (clamped to 0..count): no texts, item data 0,
    // image -1. Answers its index.
    int InsertRow(int row);
    bool RemoveRow(int row);
    void RemoveAllRows();
    bool SetText(int row, int column, const QString& text);
    bool SetItemData(int row, quintptr data);
    quintptr ItemData(int row) const;
    bool SetImage(int row, int image);
    int Image(int row) const;  // -1 outside the rows
    // The rows reordered by the texts of `column` (stable); persistent
    // indexes, and so the selection, follow their rows.
    void SortRows(int column, int type, bool ascending, const ITextOrder& text_order);

  protected:
    void ColumnInserted(int index) override;
    void ColumnRemoved(int index) override;

  private:
    struct Row {
        std::vector<QString> texts;
        quintptr data = 0;
        int image = -1;
    };
    bool Valid(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }

    std::vector<Row> m_rows;
};

class CListOwnerDataModel final : public CListModel {
    Q_OBJECT

  public:
    // The owner outlives the model.
    explicit CListOwnerDataModel(IListOwnerData* owner, QObject* parent = nullptr);
    ~CListOwnerDataModel() override;

    IListOwnerData* Owner() const { return m_owner; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QString CellText(int row, int column) const override;

    // Rows appended or removed at the end; false, with no model signal, when
    // the count is the same (a negative count is 0).
    bool SetItemCount(int count);
    // The owner's rows were replaced: every row is new.
    void ResetItemCount(int count);
    // Rows first..last (clamped) changed in every column.
    void RowsChanged(int first, int last);

  private:
    IListOwnerData* m_owner;
    int m_count = 0;
};

}  // namespace QorControls
