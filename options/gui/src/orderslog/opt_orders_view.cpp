#include "vireza/opt_orders_view.h"

#include "base/language_modules.h"
#include "controls/list_view_ctrl.h"
#include "docking/dock_view.h"

namespace qc = QorControls;

namespace {

// Instrument, premium, amount, client, sell mark, USD, comment, expiry and
// the ninth entry, which has no text. The titles the futures pane has in the
// same words are its; the others are numbered after the tips (5060-5069).
ListColumnDef g_opt_orders_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1811, 1, nullptr, 5060},
    {nullptr, qc::LVCFMT_RIGHT, 5070, 1, nullptr, 5061},
    {nullptr, qc::LVCFMT_RIGHT, 5071, 1, nullptr, 5062},
    {nullptr, qc::LVCFMT_CENTER, 5072, 1, nullptr, 5063},
    {nullptr, qc::LVCFMT_CENTER, 5073, 1, nullptr, 5064},
    {nullptr, qc::LVCFMT_RIGHT, 1816, 1, nullptr, 5065},
    {nullptr, qc::LVCFMT_LEFT, 2937, 1, nullptr, 5066},
    {nullptr, qc::LVCFMT_CENTER, 2938, 1, nullptr, 5069},
    {nullptr, qc::LVCFMT_CENTER, 0, 1, nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

COptOrdersView::COptOrdersView(const COwnOrdersContext* context, QWidget* parent)
    : CFutOrdersView(context, parent) {
    setObjectName(GetViewKey());
    SetColumns(CColumnLayout(kColumns));
}

void COptOrdersView::SetColumns(const CColumnLayout& layout) {
    CFutOrdersView::SetColumns(layout);
    CColumnLayout& own = Layout();
    for (int32_t i = 0; i < own.count; ++i)
        if (own.items[i].order == kHiddenColumn) own.items[i].visible = 0;
}

const ListColumnDef* COptOrdersView::Columns() const {
    return g_opt_orders_columns;
}

int COptOrdersView::ControlId(int id) const {
    switch (id) {
        case CFutOrdersView::IDC_LIST:
            return IDC_LIST;
        case CFutOrdersView::IDC_ISIN:
            return IDC_ISIN;
        case CFutOrdersView::IDC_CLIENT:
            return IDC_CLIENT;
        case CFutOrdersView::IDC_EDIT:
            return IDC_EDIT;
        case CFutOrdersView::IDC_DELETE:
            return IDC_DELETE;
        case CFutOrdersView::IDC_ADD:
            return IDC_ADD;
        case CFutOrdersView::IDC_SORT:
            return IDC_SORT;
        default:
            return id;
    }
}

bool RegisterOptOrdersView(const COwnOrdersContext* context) {
    return Docking::RegisterDockViewClass("COptOrdersView", [context](QWidget* parent) {
        return new COptOrdersView(context, parent);
    });
}
