/*
 * Supplies the table models behind the report list. The base model holds the columns and answers
 * Qt's queries, fetching display text through CellText. One derived model stores its rows, while
 * the other holds a row count and asks its owner for texts on demand. Structural changes run
 * between Qt's begin and end calls, and the stored rows are shifted inside that span, so views
 * find columns and texts in step when they are told.
 */
#include "controls/list_models.h"

#include <algorithm>

#include "controls/core/list_geometry.h"
#include "controls/core/list_sort.h"

namespace QorControls {

// ---- CListModel

CListModel::CListModel(QObject* parent) : QAbstractTableModel(parent) {}
CListModel::~CListModel() = default;

// An index out of range is clamped, so callers must use the returned place: 9 in a list of three
// columns becomes 3.
int CListModel::InsertColumn(int index, const QString& title, int format) {
    const int count = static_cast<int>(m_columns.size());
    index = std::clamp(index, 0, count);
    beginInsertColumns(QModelIndex(), index, index);
    m_columns.insert(m_columns.begin() + index, Column{title, format});
    // Runs before endInsertColumns, as views may read cells as soon as that announces the column.
    ColumnInserted(index);
    endInsertColumns();
    return index;
}

bool CListModel::RemoveColumn(int index) {
    if (index < 0 || index >= static_cast<int>(m_columns.size())) return false;
    beginRemoveColumns(QModelIndex(), index, index);
    m_columns.erase(m_columns.begin() + index);
    ColumnRemoved(index);
    endRemoveColumns();
    return true;
}

int CListModel::ColumnFormat(int column) const {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return LVCFMT_LEFT;
    return m_columns[static_cast<size_t>(column)].format;
}

QString CListModel::ColumnTitle(int column) const {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return {};
    return m_columns[static_cast<size_t>(column)].title;
}

bool CListModel::SetColumnTitle(int column, const QString& title) {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return false;
    m_columns[static_cast<size_t>(column)].title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
    return true;
}

// Qt asks with a valid parent for the children of a cell; a flat table must answer zero.
int CListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return CellText(index.row(), index.column());
}

QVariant CListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole) return m_columns[static_cast<size_t>(section)].title;
    if (role == Qt::TextAlignmentRole) {
        const int format = m_columns[static_cast<size_t>(section)].format;
        const Qt::Alignment h = format == LVCFMT_RIGHT    ? Qt::AlignRight
                                : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
        return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    return {};
}

// ---- CListRowsModel

CListRowsModel::CListRowsModel(QObject* parent) : CListModel(parent) {}
CListRowsModel::~CListRowsModel() = default;

int CListRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

// A row's texts may be fewer than the columns, since SetText grows them on demand. A cell beyond
// their end reads as empty.
QString CListRowsModel::CellText(int row, int column) const {
    if (!Valid(row) || column < 0) return {};
    const std::vector<QString>& texts = m_rows[static_cast<size_t>(row)].texts;
    return column < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(column)] : QString();
}

int CListRowsModel::InsertRow(int row) {
    row = std::clamp(row, 0, static_cast<int>(m_rows.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(m_rows.begin() + row, Row{});
    endInsertRows();
    return row;
}

bool CListRowsModel::RemoveRow(int row) {
    if (!Valid(row)) return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    return true;
}

void CListRowsModel::RemoveAllRows() {
    // With no rows the range would be 0 to -1, which beginRemoveRows does not accept.
    if (m_rows.empty()) return;
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(m_rows.size()) - 1);
    m_rows.clear();
    endRemoveRows();
}

bool CListRowsModel::SetText(int row, int column, const QString& text) {
    if (!Valid(row) || column < 0 || column >= columnCount()) return false;
    std::vector<QString>& texts = m_rows[static_cast<size_t>(row)].texts;
    // A row holding one text that gets one for column 3 grows to four, with columns 1 and 2 empty.
    if (static_cast<int>(texts.size()) <= column) texts.resize(static_cast<size_t>(column) + 1);
    texts[static_cast<size_t>(column)] = text;
    emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
    return true;
}

// Emits nothing, since no cell text depends on this value.
bool CListRowsModel::SetItemData(int row, quintptr data) {
    if (!Valid(row)) return false;
    m_rows[static_cast<size_t>(row)].data = data;
    return true;
}

quintptr CListRowsModel::ItemData(int row) const {
    return Valid(row) ? m_rows[static_cast<size_t>(row)].data : 0;
}

bool CListRowsModel::SetImage(int row, int image) {
    if (!Valid(row)) return false;
    m_rows[static_cast<size_t>(row)].image = image;
    // The whole row is announced, without naming roles. With no columns there is no valid index to
    // announce.
    if (columnCount() > 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

int CListRowsModel::Image(int row) const {
    return Valid(row) ? m_rows[static_cast<size_t>(row)].image : -1;
}

// Sorts whole rows, so that data and image travel with the texts. SortedRowOrder yields, for each
// new place, the old row that belongs there. Fewer than two rows need no work and raise no signal.
void CListRowsModel::SortRows(int column, int type, bool ascending, const ITextOrder& text_order) {
    if (m_rows.size() < 2) return;
    std::vector<std::string> texts;
    texts.reserve(m_rows.size());
    for (size_t r = 0; r < m_rows.size(); ++r)
        texts.push_back(CellText(static_cast<int>(r), column).toStdString());
    const std::vector<int> order = SortedRowOrder(texts, type, ascending, text_order);

    // Must come before the persistent indexes are read: selection models respond to it by saving
    // their selection as such indexes.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> new_place(order.size());
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // The inverse of order, from old row to new place: order 2, 0, 1 gives new_place 1, 2, 0.
        // The move empties the source row, so order must name each old row exactly once.
        new_place[static_cast<size_t>(order[i])] = static_cast<int>(i);
        sorted.push_back(std::move(m_rows[static_cast<size_t>(order[i])]));
    }
    m_rows = std::move(sorted);
    // Moving these indexes keeps the selection and the current cell on the same items rather than
    // at the same places.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(new_place[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows too short to reach the new column stay as they are, as CellText already reads them as empty
// there.
void CListRowsModel::ColumnInserted(int index) {
    for (Row& row : m_rows)
        if (index < static_cast<int>(row.texts.size()))
            row.texts.insert(row.texts.begin() + index, QString());
}

void CListRowsModel::ColumnRemoved(int index) {
    for (Row& row : m_rows)
        if (index < static_cast<int>(row.texts.size())) row.texts.erase(row.texts.begin() + index);
}

// ---- CListOwnerDataModel

CListOwnerDataModel::CListOwnerDataModel(IListOwnerData* owner, QObject* parent)
    : CListModel(parent), m_owner(owner) {}
CListOwnerDataModel::~CListOwnerDataModel() = default;

int CListOwnerDataModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

// The range checks come first, so the owner is asked only for cells inside the announced rows and
// columns.
QString CListOwnerDataModel::CellText(int row, int column) const {
    if (!m_owner || row < 0 || row >= m_count || column < 0 || column >= columnCount()) return {};
    return QString::fromStdString(m_owner->CellText(row, column));
}

// Changes the tail only: going from 5 to 8 inserts rows 5 to 7, and going back removes them. The
// rows that stay are not announced as changed; RowsChanged does that. Negative counts become zero,
// and the result tells whether the count changed.
bool CListOwnerDataModel::SetItemCount(int count) {
    count = std::max(count, 0);
    if (count == m_count) return false;
    if (count > m_count) {
        beginInsertRows(QModelIndex(), m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    return true;
}

// Unlike SetItemCount, an equal count still replaces all rows, so selections on the old ones are
// dropped.
void CListOwnerDataModel::ResetItemCount(int count) {
    // Every row removed, then the new ones inserted: a model reset would
    // also reset the header's order, widths and hidden columns.
    if (m_count > 0) {
        beginRemoveRows(QModelIndex(), 0, m_count - 1);
        m_count = 0;
        endRemoveRows();
    }
    SetItemCount(count);
}

// Clamps the range to existing rows: -3 to 100 with ten rows announces 0 to 9. An empty range or a
// table without columns announces nothing.
void CListOwnerDataModel::RowsChanged(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);
    if (first > last || columnCount() == 0) return;
    emit dataChanged(index(first, 0), index(last, columnCount() - 1), {Qt::DisplayRole});
}

}  // namespace QorControls
