/*
 * Shows the deals of one instrument as a list whose rows are fetched from the trade document on
 * demand. The combo and the current-instrument command both lead to DealListView, which sets
 * m_isin_id and refreshes the row count; DealAt then reads single rows with the same instrument
 * and filter. The list has eight columns or six depending on WithFirms, and the column table, the
 * layout's size and its stored name all follow that choice. One static layout serves the class and
 * outlives its views.
 */
#include <algorithm>
#include <cstdint>
#include <exception>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/grid_columns.h"
#include "base/trade/trade_doc.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "ext/records/fut_sess_contents_record.h"
#include "gui/combo_fillers.h"
#include "gui/deal_views.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"

namespace qc = QorControls;

namespace {

// With firms: all eight columns; without, six (no seller's and buyer's
// codes).
ListColumnDef g_deal_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1210, 1, nullptr, 2760},
    {nullptr, qc::LVCFMT_RIGHT, 1211, 1, nullptr, 2761},
    {nullptr, qc::LVCFMT_RIGHT, 1212, 1, nullptr, 2762},
    {nullptr, qc::LVCFMT_CENTER, 1213, 1, nullptr, 2763},
    {nullptr, qc::LVCFMT_CENTER, 1214, 1, nullptr, 2764},
    {nullptr, qc::LVCFMT_LEFT, 1215, 1, nullptr, 2765},
    {nullptr, qc::LVCFMT_RIGHT, 1216, 1, nullptr, 2766},
    {nullptr, qc::LVCFMT_CENTER, 1224, 1, nullptr, 2767},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Its six rows before the closing empty one match the 6 given to CreateChildren and SetSize, and
// their order is what ColumnOf maps, so a new column means changing all of them.
ListColumnDef g_deal_columns_v[] = {
    {nullptr, qc::LVCFMT_LEFT, 1217, 1, nullptr, 2768},
    {nullptr, qc::LVCFMT_RIGHT, 1218, 1, nullptr, 2769},
    {nullptr, qc::LVCFMT_RIGHT, 1219, 1, nullptr, 2770},
    {nullptr, qc::LVCFMT_LEFT, 1220, 1, nullptr, 2771},
    {nullptr, qc::LVCFMT_RIGHT, 1221, 1, nullptr, 2772},
    {nullptr, qc::LVCFMT_CENTER, 1224, 1, nullptr, 2767},
    {nullptr, 0, 0, 0, nullptr, 0},
};

constexpr uint32_t kIsinFlags = combo_flags::kFirstItem | combo_flags::kNoMultileg;

// A counter in the context takes precedence over the global count. It is asked again at each call.
bool WithFirms() {
    const CDealViewsContext& context = DealViewsContext();
    return (context.firm_count ? context.firm_count() : g_nFirmCount) != 0;
}

}  // namespace

// Layout() is static, so it can be passed to the base before this object exists.
CDealFormView::CDealFormView(QWidget* parent)
    : CDealsViewBase({IDS_STATUS, IDS_CAPTION, IDR_MENU, ID_HORZ_GRID, ID_COLUMNS, ID_TRIADS,
                      ID_OPTIONS, kOptionsGroup, 0},
                     Layout(), parent) {
    setObjectName(GetViewKey());
}

// Withdraws the registration made in OnInitialUpdate first; the widths are then stored while the
// base part of the view still exists.
CDealFormView::~CDealFormView() {
    if (CQtUiPoster* poster = DealViewsContext().poster)
        poster->Unregister(ui_target::deals_view, this);
    StoreColumnWidths();
}

CColumnLayout& CDealFormView::Layout() {
    static CColumnLayout layout(kColumns);
    return layout;
}

// Separate names keep the stored widths of the eight-column and six-column lists from overwriting
// each other.
const char* CDealFormView::GridName() {
    return WithFirms() ? "DealFormView" : "DealFormView_V";
}

void CDealFormView::OnInitialUpdate() {
    try {
        // The two tables are shared by all views of the class, so they are registered once, on the
        // first view's start.
        static const bool registered = [] {
            CLanguageModules::Instance().RegisterColumnTable(g_deal_columns);
            CLanguageModules::Instance().RegisterColumnTable(g_deal_columns_v);
            return true;
        }();
        (void)registered;
        SetCaption(LoadResString(IDS_CAPTION));
        // Read once so that the table and the column count passed below cannot disagree.
        const bool firms = WithFirms();
        CreateChildren(firms ? g_deal_columns : g_deal_columns_v, firms ? kColumns : 6);
        connect(m_isin, &QComboBox::activated, this, [this] { OnAuctionChange(); });
        // Fills the combo and sets m_isin_id, which RefreshView below needs for its count.
        FillIsinCombo(true);
        m_list->ApplyColumnLayout(Layout(),
                                  Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0);
        ApplyProperties();
        RefreshView();
        // Registered last, when the children and rows that an update works on are already there.
        if (CQtUiPoster* poster = DealViewsContext().poster)
            poster->Register(ui_target::deals_view, this);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CDealFormView::OnInitialUpdate(). Exception", MB_OK);
    }
}

// Only the value 11 includes these deals. RefreshView and DealAt both ask here, so the count and
// the row numbers refer to the same selection.
bool CDealFormView::WithNonSystem() const {
    return Setting(&CTradeAppSettings::ShowNoSystemDeals, 7) == 11;
}

// Only the number of rows is taken here, not the deals; without a trade document it is 0.
void CDealFormView::RefreshView() {
    try {
        CTradeDoc* doc = DealViewsContext().trade_doc;
        const size_t count = doc ? doc->GetDealsCount(m_isin_id, WithNonSystem()) : 0;
        SetLimitedRowCount(count, false);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CDealFormView::RefreshView(). Exception", MB_OK);
    }
}

int CDealFormView::OnUpdateQuery() {
    try {
        RefreshView();
        if (CTradeDoc* doc = DealViewsContext().trade_doc) doc->ClearAllDealsChanged();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CDealFormView::OnUpdateQuery(). Exception", MB_OK);
    }
    return 0;
}

// A reset asks for instrument -1, otherwise the current one is kept if possible. The id is then
// read back from the combo, because the refill may have ended on another item or on none, which
// gives -1.
void CDealFormView::FillIsinCombo(bool reset) {
    if (!m_isin) return;
    const CDealViewsContext& context = DealViewsContext();
    FillInstruments(kIsinFlags, reset ? -1 : m_isin_id);
    const int index = m_isin->currentIndex();
    m_isin_id = index < 0 ? -1 : m_isin->itemData(index).toInt();
    g_strDealIsinString = m_isin->currentText().toStdString();
    if (context.settings) context.settings->DealIsinString = g_strDealIsinString;
}

void CDealFormView::OnAuctionChange() {
    try {
        if (!m_isin) return;
        const int index = m_isin->currentIndex();
        g_strDealIsinString = m_isin->currentText().toStdString();
        if (DealViewsContext().settings)
            DealViewsContext().settings->DealIsinString = g_strDealIsinString;
        // m_isin_id is left for DealListView to change; if it were set here, the comparison there
        // would find no difference and the list would not refresh.
        DealListView(index < 0 ? -1 : m_isin->itemData(index).toInt());
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CDealFormView::OnAuctionChange(). Exception", MB_OK);
    }
}

// The same instrument again returns at once. Otherwise the combo is moved to the new id as well,
// because the call may not have come from it.
void CDealFormView::DealListView(int32_t isin_id) {
    try {
        if (isin_id == m_isin_id) return;
        m_isin_id = isin_id;
        SelectIsinItem(isin_id);
        RefreshView();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CDealFormView::DealListView(). Exception", MB_OK);
    }
}

ext::ref_ptr<DealRecord> CDealFormView::DealAt(int row) const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    // A row outside the current count gives an empty reference, so callers must test the result.
    if (!doc || row < 0 || row >= m_row_count) return {};
    return doc->GetDeal(row, m_isin_id, WithNonSystem(), false);
}

// Prices are formatted by the deal's own instrument, with the second argument true only for kind
// "N". Without an instrument store the text is empty.
std::string CDealFormView::PriceText(const DealRecord& deal) const {
    const auto& instruments = DealViewsContext().instruments;
    if (!instruments) return {};
    return instruments->GetInstrument(deal.isin_id)->FormatPrice(deal.price, deal.kind == "N");
}

int CDealFormView::ColumnOf(int column) const {
    // The six columns stand for 0, 1, 2, 5, 6 and 7.
    return m_count == kColumns || column <= 2 ? column : column + 2;
}

bool CDealFormView::OnCurrentIsin(int32_t isin_id) {
    DealListView(isin_id);
    return true;
}

void CDealFormView::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, GridName(), Layout());
}

bool CDealFormView::RestoreColumns(const tinyxml2::XMLElement* grids) {
    // The size is set before loading and even when there is nothing to load, so the layout has 8
    // or 6 columns either way.
    Layout().SetSize(WithFirms() ? kColumns : 6);
    return grids != nullptr && LoadGridColumns(grids, GridName(), Layout());
}
