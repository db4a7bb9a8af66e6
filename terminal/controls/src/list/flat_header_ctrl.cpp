/*
 * Extends a horizontal QHeaderView with a record per column, held in m_columns and indexed by
 * logical column. The record carries a type, a tip, flags and the width to restore after hiding,
 * none of which Qt keeps in this form. setModel ties the records to the model's column signals, so
 * they shift along with the columns. The sort arrow belongs to SetSortColumn: an indicator change
 * that disagrees with the stored column and direction is put back. Setters report an unknown
 * column with false, and getters answer it with a default.
 */
#include "controls/flat_header_ctrl.h"

#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace QorControls {

namespace {

// Shared by all headers in the process, so turning tips on through one list turns them on
// everywhere.
bool g_tool_tips = false;

}  // namespace

CFlatHeaderCtrl::CFlatHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setMinimumSectionSize(0);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    // A click moves the indicator inside QHeaderView; only SetSortColumn may.
    connect(this, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                // Putting the indicator back may raise this signal again, but by then the values
                // agree and it stops. With column 2 ascending stored, a click on 4 arrives as (4,
                // ascending), is reset to 2, and the second pass changes nothing. Without a sort
                // column the order is ignored.
                const Qt::SortOrder ours = m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
                if (column != m_sort_column || (column >= 0 && order != ours))
                    setSortIndicator(m_sort_column, ours);
            });
}

CFlatHeaderCtrl::~CFlatHeaderCtrl() = default;

void CFlatHeaderCtrl::EnableToolTips(bool on) {
    g_tool_tips = on;
}

bool CFlatHeaderCtrl::ToolTipsEnabled() {
    return g_tool_tips;
}

// The pointer leads into m_columns, so it must not be held across an insertion, removal or reset
// of columns.
CFlatHeaderCtrl::Column* CFlatHeaderCtrl::At(int column) {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return nullptr;
    return &m_columns[static_cast<size_t>(column)];
}

const CFlatHeaderCtrl::Column* CFlatHeaderCtrl::At(int column) const {
    return const_cast<CFlatHeaderCtrl*>(this)->At(column);
}

// The old model's connections go first, so that it can no longer shift the records. The base class
// connects its own slots before ours, and Qt runs them in that order, so count() is already up to
// date when the handlers below call SetSortColumn.
void CFlatHeaderCtrl::setModel(QAbstractItemModel* model) {
    for (const QMetaObject::Connection& c : m_model_connections) disconnect(c);
    m_model_connections.clear();
    QHeaderView::setModel(model);
    ResetColumns();
    if (!model) return;
    m_model_connections.push_back(
        connect(model, &QAbstractItemModel::columnsInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (parent.isValid()) return;
                    first = std::clamp(first, 0, static_cast<int>(m_columns.size()));
                    m_columns.insert(m_columns.begin() + first,
                                     static_cast<size_t>(last - first + 1), Column{});
                    // The arrow stays with its column: sorted by 2, inserting one column at 1
                    // moves it to 3. The stored -1 is below any clamped first, so an unsorted
                    // header stays unsorted.
                    if (m_sort_column >= first)
                        SetSortColumn(m_sort_column + last - first + 1, m_ascending);
                }));
    m_model_connections.push_back(connect(
        model, &QAbstractItemModel::columnsRemoved, this,
        [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid() || first < 0 || first >= static_cast<int>(m_columns.size()))
                return;
            last = std::min(last, static_cast<int>(m_columns.size()) - 1);
            m_columns.erase(m_columns.begin() + first, m_columns.begin() + last + 1);
            // Removing 1 to 2 while sorted by 4 leaves the sort at 2. If the sorted column itself
            // is removed, the arrow goes away and the direction is kept.
            if (m_sort_column > last)
                SetSortColumn(m_sort_column - (last - first + 1), m_ascending);
            else if (m_sort_column >= first)
                SetSortColumn(-1, m_ascending);
        }));
    m_model_connections.push_back(
        connect(model, &QAbstractItemModel::modelReset, this, [this] { ResetColumns(); }));
}

void CFlatHeaderCtrl::ResetColumns() {
    m_columns.assign(static_cast<size_t>(model() ? model()->columnCount() : 0), Column{});
}

// A hidden section reports size 0, so the width is saved before hiding and given back on showing.
// Asking for the present state succeeds without touching the saved width.
bool CFlatHeaderCtrl::ShowColumn(int column, bool show) {
    Column* c = At(column);
    if (!c || column >= count()) return false;
    if (show == !isSectionHidden(column)) return true;
    if (show) {
        showSection(column);
        resizeSection(column, c->remembered);
    } else {
        c->remembered = sectionSize(column);
        hideSection(column);
    }
    return true;
}

bool CFlatHeaderCtrl::IsColumnShown(int column) const {
    return column >= 0 && column < count() && !isSectionHidden(column);
}

int CFlatHeaderCtrl::RememberedWidth(int column) const {
    const Column* c = At(column);
    return c ? c->remembered : 0;
}

// A hidden column stays hidden: the width is only remembered, and ShowColumn applies it later.
bool CFlatHeaderCtrl::SetColumnWidth(int column, int width) {
    Column* c = At(column);
    if (!c || column >= count() || width < 0) return false;
    if (isSectionHidden(column))
        c->remembered = width;
    else
        resizeSection(column, width);
    return true;
}

bool CFlatHeaderCtrl::SetColumnType(int column, int type) {
    Column* c = At(column);
    if (!c) return false;
    c->type = type;
    return true;
}

int CFlatHeaderCtrl::GetColumnType(int column) const {
    const Column* c = At(column);
    return c ? c->type : 1;
}

bool CFlatHeaderCtrl::SetColumnTip(int column, const QString& tip) {
    Column* c = At(column);
    if (!c) return false;
    c->tip = tip;
    return true;
}

QString CFlatHeaderCtrl::GetColumnTip(int column) const {
    const Column* c = At(column);
    return c ? c->tip : QString();
}

bool CFlatHeaderCtrl::SetItemFlags(int column, int flags) {
    Column* c = At(column);
    if (!c) return false;
    c->flags = flags;
    return true;
}

int CFlatHeaderCtrl::GetItemFlags(int column) const {
    const Column* c = At(column);
    return c ? c->flags : 0;
}

void CFlatHeaderCtrl::SetSortColumn(int column, bool ascending) {
    // Both members are set before the indicator moves, because the handler connected in the
    // constructor compares against them and would otherwise undo this change. A column out of
    // range is stored as -1, meaning no arrow.
    m_sort_column = column >= 0 && column < count() ? column : -1;
    m_ascending = ascending;
    setSortIndicator(m_sort_column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int CFlatHeaderCtrl::SortArrowWidth() const {
    return style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, this) +
           style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
}

// Entry v is the logical column at visual place v, hidden ones included. Dragging the last of
// three columns to the front gives 2, 0, 1.
std::vector<int> CFlatHeaderCtrl::GetOrderArray() const {
    std::vector<int> order(static_cast<size_t>(count()));
    for (int v = 0; v < count(); ++v) order[static_cast<size_t>(v)] = logicalIndex(v);
    return order;
}

QString CFlatHeaderCtrl::ItemText(int column) const {
    return model() ? model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                   : QString();
}

// Tool tip events end here, so the base class doesn't show a tip of its own. Past the last section
// the column is -1, whose tip is empty, and a tip still on screen is taken down.
bool CFlatHeaderCtrl::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int column = logicalIndexAt(help->pos());
        const QString tip = ToolTipsEnabled() ? GetColumnTip(column) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    return QHeaderView::viewportEvent(e);
}

}  // namespace QorControls
