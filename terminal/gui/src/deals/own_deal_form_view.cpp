/*
 * Shows the firm's own deals, narrowed by an instrument combo and, when there is more than one
 * firm, by a client combo. A choice in either combo leads to OnUpdateQuery, which asks the trade
 * document for the number of matching deals and sets the row count. Painting then asks the same
 * document for single rows through DealAt, with the same two filters. The instrument choice is
 * kept in a global string and the settings, the client choice in the shared selections. The poster
 * knows the view from the end of its setup until its destruction.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "base/settings.h"
#include "base/trade/grid_columns.h"
#include "base/trade/trade_doc.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "gui/combo_fillers.h"
#include "gui/deal_views.h"
#include "gui/own_orders_view.h"
#include "gui/qt_ui_poster.h"

namespace qc = QorControls;

namespace {

// The zero entry after the eight columns is not a column. The form may supply a table of its own
// in place of this one.
ListColumnDef g_own_deal_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1791, 1, nullptr, 2780},
    {nullptr, qc::LVCFMT_RIGHT, 1792, 1, nullptr, 2781},
    {nullptr, qc::LVCFMT_RIGHT, 1793, 1, nullptr, 2782},
    {nullptr, qc::LVCFMT_CENTER, 1794, 1, nullptr, 2783},
    {nullptr, qc::LVCFMT_CENTER, 1795, 1, nullptr, 2784},
    {nullptr, qc::LVCFMT_LEFT, 1796, 1, nullptr, 2785},
    {nullptr, qc::LVCFMT_RIGHT, 1797, 1, nullptr, 2786},
    {nullptr, qc::LVCFMT_CENTER, 1798, 1, nullptr, 2787},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// These flags count only when the form has no instrument filler of its own.
constexpr uint32_t kIsinFlags = combo_flags::kFirstItem | combo_flags::kNoMultileg;

}  // namespace

COwnDealFormView::COwnDealFormView(QWidget* parent)
    : CDealsViewBase({IDS_STATUS, IDS_CAPTION, IDR_MENU, ID_HORZ_GRID, ID_COLUMNS, ID_TRIADS,
                      ID_OPTIONS, kOptionsGroup, 1},
                     Layout(), parent) {
    setObjectName(GetViewKey());
}

// The view leaves the poster first, so that no update reaches it while it is being destroyed. The
// list is a child widget and still exists here, so its widths can be read.
COwnDealFormView::~COwnDealFormView() {
    if (CQtUiPoster* poster = DealViewsContext().poster)
        poster->Unregister(ui_target::own_deals_view, this);
    StoreColumnWidths();
}

// The layout is shared by the instances of this view and outlives them, so widths stored by a
// closed view are there for the next one and for SaveColumns.
CColumnLayout& COwnDealFormView::Layout() {
    static CColumnLayout layout(kColumns);
    return layout;
}

// The order matters: the children come first, then the instruments, then the client combo, and
// only then the first count, which needs both filters.
void COwnDealFormView::OnInitialUpdate() {
    try {
        // The static makes the registration run once, however many views are opened.
        static const bool registered =
            CLanguageModules::Instance().RegisterColumnTable(g_own_deal_columns);
        (void)registered;
        const bool client_combo = FirmCount() > 1;
        SetCaption(LoadResString(IDS_CAPTION));
        const CDealViewsForm* form = DealViewsContext().form;
        CreateChildren(form && form->own_columns ? form->own_columns : g_own_deal_columns,
                       kColumns);
        connect(m_isin, &QComboBox::activated, this, [this] { OnAuctionChange(); });
        RefillIsinCombo(true);
        m_list->ApplyColumnLayout(Layout(),
                                  Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0);
        if (client_combo) {
            m_client = new qc::CQorComboBoxDataBind(this);
            m_client->setObjectName(QString::number(IDC_CLIENT));
            m_client->SetSource(DealViewsContext().own_codes);
            if (HasViewFont()) m_client->setFont(ViewFont());
            // The saved client is selected before SelChange is connected, so setup does not count
            // as a choice by the user.
            RestoreClientSelection();
            connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this,
                    [this] { OnClientCodeChange(); });
        }
        OnAuctionChange();
        PlaceChildren();
        ApplyProperties();
        // Registration comes last, so the poster meets a finished view. If a step above throws,
        // the view stays unregistered.
        if (CQtUiPoster* poster = DealViewsContext().poster)
            poster->Register(ui_target::own_deals_view, this);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "COwnDealFormView::OnInitialUpdate(). Exception", MB_OK);
    }
}

// An empty filter is used when the client combo was not created.
std::string COwnDealFormView::ClientFilter() const {
    return m_client ? COwnOrdersViewBase::GetClientFilterText(m_client->GetSelectedText())
                    : std::string();
}

// The changed mark is cleared after the count. If counting throws, the mark stays set.
int COwnDealFormView::OnUpdateQuery() {
    try {
        CTradeDoc* doc = DealViewsContext().trade_doc;
        const size_t count = doc ? doc->GetDealsCountByCode(m_isin_id, ClientFilter()) : 0;
        SetLimitedRowCount(count, true);
        if (doc) doc->ClearOwnDealsChanged();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "COwnDealFormView::OnUpdateQuery(). Exception", MB_OK);
    }
    return 0;
}

// The saved client is put back before counting, so it wins over what the combo shows at the
// moment.
void COwnDealFormView::UpdateView() {
    if (m_client) RestoreClientSelection();
    OnUpdateQuery();
}

// With reset the selection goes back to id -1 and the caller does the counting; otherwise the
// current instrument is asked for again and the view is refreshed at once. The id is read back
// from the combo, because the instrument asked for may no longer be listed.
void COwnDealFormView::RefillIsinCombo(bool reset) {
    if (!m_isin) return;
    const CDealViewsContext& context = DealViewsContext();
    FillInstruments(kIsinFlags, reset ? -1 : m_isin_id);
    const int index = m_isin->currentIndex();
    m_isin_id = index < 0 ? -1 : m_isin->itemData(index).toInt();
    g_strOwnDealIsinString = m_isin->currentText().toStdString();
    if (context.settings) context.settings->OwnDealIsinString = g_strOwnDealIsinString;
    if (!reset) OnAuctionChange();
}

void COwnDealFormView::RestoreClientSelection() {
    RestoreClientChoice(m_client, GetViewKey());
}

// Runs for a choice by the user as well as after a refill. An empty combo gives id -1.
void COwnDealFormView::OnAuctionChange() {
    try {
        if (!m_isin) return;
        g_strOwnDealIsinString = m_isin->currentText().toStdString();
        if (DealViewsContext().settings)
            DealViewsContext().settings->OwnDealIsinString = g_strOwnDealIsinString;
        const int index = m_isin->currentIndex();
        m_isin_id = index < 0 ? -1 : m_isin->itemData(index).toInt();
        // Selecting again by id settles on the first item with that id. This does not emit
        // activated, so the method does not call itself.
        const int at = m_isin->findData(m_isin_id);
        m_isin->setCurrentIndex(at >= 0 ? at : (m_isin->count() > 0 ? 0 : -1));
        UpdateView();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "COwnDealFormView::OnAuctionChange(). Exception", MB_OK);
    }
}

// The choice is saved before the count, since UpdateView later restores the client from the saved
// selections.
void COwnDealFormView::OnClientCodeChange() {
    if (!m_client) return;
    if (CComboSelections* selections = DealViewsContext().selections)
        selections->SetSelection(GetViewKey(), Firm(), m_client->GetSelectedText());
    OnUpdateQuery();
}

// The filters must match those used in OnUpdateQuery, or the rows would not fit the count shown.
ext::ref_ptr<DealRecord> COwnDealFormView::DealAt(int row) const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    if (!doc || row < 0 || row >= m_row_count) return {};
    return doc->GetDealByCode(row, m_isin_id, ClientFilter(), false);
}

// The number of decimals depends on the instrument and on whether the deal's kind is N.
std::string COwnDealFormView::PriceText(const DealRecord& deal) const {
    std::string format;
    MakeOrderPriceFormatById(deal.isin_id, format, deal.kind == "N");
    char text[64];
    std::snprintf(text, sizeof text, format.c_str(), deal.price);
    return text;
}

// Null without a client combo, in which case PlaceChildren gives its space to the list.
QWidget* COwnDealFormView::SecondCombo() const {
    return m_client;
}

void COwnDealFormView::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, GetViewKey(), Layout());
}

// The layout is sized even when there is nothing to load, so it fits the view's columns in both
// cases.
bool COwnDealFormView::LoadColumns(const tinyxml2::XMLElement* grids) {
    Layout().SetSize(kColumns);
    return grids != nullptr && LoadGridColumns(grids, GetViewKey(), Layout());
}

// Both registrations run before the results are combined, so a failure of the first does not skip
// the second.
bool RegisterDealViews() {
    const bool all = Docking::RegisterDockViewClass(
        "CDealFormView", [](QWidget* parent) { return new CDealFormView(parent); });
    const bool own = Docking::RegisterDockViewClass(
        "COwnDealFormView", [](QWidget* parent) { return new COwnDealFormView(parent); });
    return all && own;
}
