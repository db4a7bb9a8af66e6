// The report list's column state: the header's order, shown columns and
// titles read into a column layout and set from one, and the column chooser
// over them.
#include <QString>
#include <algorithm>
#include <vector>

#include "base/column_layout.h"
#include "controls/flat_header_ctrl.h"
#include "controls/list_view_ctrl.h"
#include "controls/ml_columns_dialog.h"

namespace QorControls {

namespace {

constexpr int kMaxTitle = 159;

QString CutTitle(QString title) {
    if (title.size() <= kMaxTitle) return title;
    int n = kMaxTitle;
    // With a high surrogate as the 159th unit the cut falls to 158, dropping the whole pair.
    if (title.at(n - 1).isHighSurrogate()) --n;  // never half a character
    return title.left(n);
}

}  // namespace

// Item j receives the column standing at place j of the header, its order being the column's
// index. A negative count means all columns. The layout must already have room for count items;
// nothing is written when it has not.
bool CListViewCtrl::GetColumnState(CColumnLayout& layout, int count) const {
    const int n = m_header->count();
    if (count < 0) count = n;
    if (count > n || (count > 0 && (!layout.HasItems() || count > layout.count))) return false;
    const std::vector<int> order = m_header->GetOrderArray();
    for (int j = 0; j < count; ++j) {
        ColumnLayoutItem& item = layout.items[static_cast<size_t>(j)];
        const int column = order[static_cast<size_t>(j)];
        item.order = column;
        item.visible = m_header->IsColumnShown(column) ? 1 : 0;
        item.caption = CutTitle(m_header->ItemText(column)).toStdString();
    }
    return true;
}

// Returns whether the order was applied. A layout with orders 2, 0, 0 for three columns still sets
// which columns are shown, but leaves the order alone and returns false.
bool CListViewCtrl::SetColumnState(int count, const CColumnLayout& layout) {
    const int n = m_header->count();
    if (count < 0) count = n;
    if (count > n || (count > 0 && (!layout.HasItems() || count > layout.count))) return false;

    // The order is set only when it names every column once.
    std::vector<int> order;
    std::vector<bool> seen(static_cast<size_t>(n), false);
    bool valid_order = count == n;
    for (int j = 0; j < count; ++j) {
        const int column = layout.items[static_cast<size_t>(j)].order;
        const bool known = column >= 0 && column < n;
        // The range test stands before the lookup in seen, so an index out of range is never used
        // on the vector.
        valid_order = valid_order && known && !seen[static_cast<size_t>(column)];
        if (known) seen[static_cast<size_t>(column)] = true;
        order.push_back(column);
    }

    setUpdatesEnabled(false);
    for (int j = 0; j < count; ++j) {
        const ColumnLayoutItem& item = layout.items[static_cast<size_t>(j)];
        if (item.order < 0 || item.order >= n) continue;
        const bool show = item.visible != 0;
        if (show != m_header->IsColumnShown(item.order)) ShowColumn(item.order, show);
    }
    MarkCacheDirty();
    if (valid_order)
        for (int j = 0; j < count; ++j) {
            // Places are filled from the left, and a later move starts further right, so finished
            // places stay put. From 0, 1, 2 to 2, 0, 1 only the first pass moves anything: column
            // 2 goes to place 0 and the rest already fit.
            const int from = m_header->visualIndex(order[static_cast<size_t>(j)]);
            if (from != j) m_header->moveSection(from, j);
        }
    setUpdatesEnabled(true);
    viewport()->update();
    m_header->viewport()->update();
    return valid_order;
}

bool CListViewCtrl::SetColumnOrderAndVisibility(const CColumnLayout& layout) {
    return SetColumnState(layout.count, layout);
}

bool CListViewCtrl::ShowColumnsDialog() {
    const int n = m_header->count();
    // The dialog edits this copy, so a cancel leaves the header untouched. False is also returned
    // when the dialog was accepted without a change.
    CColumnLayout temp;
    temp.SetSize(n);
    if (!GetColumnState(temp, n)) return false;
    CMLColumnsDialog dialog(this);
    if (dialog.DoModal(&temp, n) != QDialog::Accepted || !dialog.Changed()) return false;
    return SetColumnState(n, temp);
}

}  // namespace QorControls
