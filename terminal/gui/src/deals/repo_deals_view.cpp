/*
 * Shows repo deals in two lists, the firm's own and the general one, and turns single fields of a
 * repo deal into text. Each view picks one ready-made list from the trade document by its current
 * filters; its length gives the row count, and painting reads it from the end backwards. The
 * document's repo lock is held while a list is looked up and used, and is released before the
 * widgets are touched. The own view filters by instrument and client, the general one by
 * instrument alone, and the latter drops two columns when there are no firms. The frame classes
 * remember their current window.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/grid_columns.h"
#include "base/trade/trade_doc.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "entry/input_claim_dlg.h"
#include "ext/records/fut_sess_contents_record.h"
#include "gui/combo_fillers.h"
#include "gui/deal_views.h"
#include "gui/own_orders_view.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "offsystem/no_system_order.h"

namespace qc = QorControls;

namespace {

using repo_list = CTradeDoc::repo_list;

// The ten entries follow the order of kViewFields, which supplies the cell text by position. A
// column moved here has to be moved there too. The zero entry at the end is not a column.
ListColumnDef g_own_repo_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 3601, 1, nullptr, 3611},
    {nullptr, qc::LVCFMT_RIGHT, 3602, 1, nullptr, 3612},
    {nullptr, qc::LVCFMT_RIGHT, 3603, 1, nullptr, 3613},
    {nullptr, qc::LVCFMT_RIGHT, 3604, 1, nullptr, 3614},
    {nullptr, qc::LVCFMT_RIGHT, 3605, 1, nullptr, 3615},
    {nullptr, qc::LVCFMT_RIGHT, 3606, 1, nullptr, 3616},
    {nullptr, qc::LVCFMT_CENTER, 3607, 1, nullptr, 3617},
    {nullptr, qc::LVCFMT_CENTER, 3608, 1, nullptr, 3618},
    {nullptr, qc::LVCFMT_LEFT, 3609, 1, nullptr, 3619},
    {nullptr, qc::LVCFMT_CENTER, 3610, 1, nullptr, 3620},
    {nullptr, 0, 0, 0, nullptr, 0},
};

ListColumnDef g_repo_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 3551, 1, nullptr, 3570},
    {nullptr, qc::LVCFMT_RIGHT, 3552, 1, nullptr, 3571},
    {nullptr, qc::LVCFMT_RIGHT, 3553, 1, nullptr, 3572},
    {nullptr, qc::LVCFMT_RIGHT, 3554, 1, nullptr, 3573},
    {nullptr, qc::LVCFMT_RIGHT, 3555, 1, nullptr, 3574},
    {nullptr, qc::LVCFMT_RIGHT, 3556, 1, nullptr, 3575},
    {nullptr, qc::LVCFMT_CENTER, 3557, 1, nullptr, 3576},
    {nullptr, qc::LVCFMT_CENTER, 3558, 1, nullptr, 3577},
    {nullptr, qc::LVCFMT_LEFT, 3559, 1, nullptr, 3578},
    {nullptr, qc::LVCFMT_CENTER, 3560, 1, nullptr, 3579},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Without client codes: no seller's and buyer's codes.
ListColumnDef g_repo_columns_v[] = {
    {nullptr, qc::LVCFMT_LEFT, 3561, 1, nullptr, 3580},
    {nullptr, qc::LVCFMT_RIGHT, 3552, 1, nullptr, 3571},
    {nullptr, qc::LVCFMT_RIGHT, 3563, 1, nullptr, 3582},
    {nullptr, qc::LVCFMT_RIGHT, 3564, 1, nullptr, 3583},
    {nullptr, qc::LVCFMT_RIGHT, 3555, 1, nullptr, 3574},
    {nullptr, qc::LVCFMT_RIGHT, 3556, 1, nullptr, 3575},
    {nullptr, qc::LVCFMT_LEFT, 3567, 1, nullptr, 3586},
    {nullptr, qc::LVCFMT_CENTER, 3568, 1, nullptr, 3587},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The fields of the views' ten columns.
constexpr RepoDealField kViewFields[] = {
    RepoDealField::name,  RepoDealField::summ,       RepoDealField::price,
    RepoDealField::amount, RepoDealField::rate,      RepoDealField::swap_price,
    RepoDealField::sell,  RepoDealField::buy,        RepoDealField::time,
    RepoDealField::kind_code};

// The repo combos list multileg instruments only, the very ones that the own deals view leaves
// out.
constexpr uint32_t kIsinFlags = combo_flags::kFirstItem | combo_flags::kOnlyMultileg;

// Chooses between the ten and the eight column form of the general view. The table, the layout
// size and the saved grid name all depend on it and have to agree.
bool WithFirms() {
    const CDealViewsContext& context = DealViewsContext();
    return (context.firm_count ? context.firm_count() : g_nFirmCount) != 0;
}

// Looks a key up without inserting it and returns null when it is missing. The pointer leads into
// the map itself, so for the document's maps it may be used only while the repo lock is held.
template <class Value, class Map, class Key>
const Value* Find(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Both pointers are set by the frame constructors and cleared by the destructors; the frames are
// not owned here.
CMDIOwnRepoDealsChildWnd* g_own_repo_frame = nullptr;
CMDIRepoDealsChildWnd* g_repo_frame = nullptr;

}  // namespace

// Works in two stages: fields held in the record itself are answered first and need no instrument
// store. The remaining ones need the instrument, and give an empty string while the store is
// missing.
std::string RepoDealText(const RepoDealRecord& deal, RepoDealField field,
                         const std::string& firm) {
    using F = RepoDealField;
    switch (field) {
        case F::near_date:
            return deal.near_date;
        case F::far_date:
            return deal.far_date;
        case F::amount:
            return NoSystemPrintf("%d", deal.amount);
        // Client codes and comments are given only for the side that belongs to the firm passed
        // in; the other side is blank.
        case F::sell:
            return deal.seller_firm == firm ? deal.seller_client : std::string();
        case F::buy:
            return deal.buyer_firm == firm ? deal.buyer_client : std::string();
        case F::sell_login:
            return deal.seller_login;
        case F::buy_login:
            return deal.buyer_login;
        case F::kind_text:
            return deal.kind_text;
        case F::time:
            return DealTimeText(deal.moment);
        // Unlike the plain time field, a moment of 0 gives an empty text here and not the time of
        // the epoch.
        case F::set_time:
            return deal.moment != 0 ? DealTimeText(deal.moment) : std::string();
        case F::id:
            // The id has 64 bits; PRId64 supplies the matching conversion on each platform.
            return NoSystemPrintf("%" PRId64, deal.id_deal);
        case F::sell_comment:
            return deal.seller_firm == firm ? deal.seller_comment : std::string();
        case F::buy_comment:
            return deal.buyer_firm == firm ? deal.buyer_comment : std::string();
        case F::kind_code:
            return deal.kind_code;
        case F::none:
            return {};
        // The fields not handled above leave the switch here and go on to the instrument store.
        default:
            break;
    }
    const auto& instruments = DealViewsContext().instruments;
    if (!instruments) return {};
    // The name needs only the store, so it is answered before the instrument is fetched.
    if (field == F::name) return instruments->GetInstrumentName(deal.isin_id);
    const auto instrument = instruments->GetInstrument(deal.isin_id);
    // The price format and the money values are taken for this leg's id and not for the id of the
    // deal's own instrument.
    const int32_t leg = instrument->isin_id_rd;
    switch (field) {
        case F::instrument_text:
            return RepoInstrumentText(*instrument);
        // Both prices come from the same value; only the flag passed to the format differs.
        case F::price:
        case F::price5: {
            std::string format;
            MakeOrderPriceFormatById(leg, format, field == F::price5);
            return NoSystemPrintf(format.c_str(), deal.price);
        }
        case F::swap_price:
            return instrument->FormatPriceB(deal.swap_price);
        case F::rate:
            return instrument->FormatPriceA(deal.rate_price);
        case F::summ: {
            // The store stays locked for reading until the text is built. With an amount of 3 and
            // a price value of 1050.5, the result is 3151.50.
            ext::CZvDSLockReader<ext::CZvFutSessContentsDataStream> reader(instruments);
            return NoSystemPrintf("%.2f", deal.amount * CalcPriceValueById(*instruments, leg, deal.price));
        }
        case F::usd:
            return MoneyText(CalcContractValueById(leg, deal.price));
        default:
            return {};
    }
}

// --- CRepoDealsViewBase -----------------------------------------------------

size_t CRepoDealsViewBase::ContainerSize() const {
    const repo_list* list = Container();
    return list ? list->size() : 0;
}

// Rows run against the list order: with five deals, row 0 is entry 4 and row 4 is entry 0. The
// record is returned by reference count, so it stays valid after the lock is released.
ext::ref_ptr<RepoDealRecord> CRepoDealsViewBase::RepoDealAt(int row) const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    if (!doc || row < 0 || row >= m_row_count) return {};
    // One lock covers both the lookup and the read, so the list cannot change between them.
    CZvLockGuard lock(doc->GetRepoLock());
    const repo_list* list = Container();
    // The row count dates from the last update and the list may be shorter by now, so the row is
    // checked against the real size as well.
    if (!list || static_cast<size_t>(row) >= list->size()) return {};
    return (*list)[list->size() - 1 - static_cast<size_t>(row)];
}

// Goes from the list's column through ColumnOf to an entry of kViewFields, and from there to
// RepoDealText. An exception is written to the protocol and leaves the cell empty, so painting
// goes on.
std::string CRepoDealsViewBase::CellText(int row, int column) const {
    try {
        if (column < 0 || column >= m_count) return {};
        const ext::ref_ptr<RepoDealRecord> deal = RepoDealAt(row);
        if (!deal) return {};
        const int at = ColumnOf(column);
        // A column number beyond the field table gives an empty cell.
        if (at < 0 || at >= static_cast<int>(std::size(kViewFields))) return {};
        const RepoDealField field = kViewFields[at];
        std::string text = RepoDealText(*deal, field, Firm());
        // Only the sum and the price-like fields are split into triads; the amount, the codes and
        // the times stay as they are.
        if (m_triads && (field == RepoDealField::summ || field == RepoDealField::price ||
                         field == RepoDealField::rate || field == RepoDealField::swap_price))
            DivideOnTriads(text);
        return text;
    } catch (const std::exception&) {
        ProtocolMessageBox(std::string(ClassName()) + "::OnLvnGetdispinfoListView(). Exception");
        return {};
    }
}

// Fills the combo and reads the id back without counting rows; refreshing is left to the caller.
// If the earlier instrument is gone and nothing is selected, the first item is taken, so m_isin_id
// can change here.
void CRepoDealsViewBase::FillMultilegCombo(bool reset) {
    if (!m_isin) return;
    ::FillIsinCombo(m_isin, DealViewsContext().instruments.get(), kIsinFlags,
                    reset ? -1 : m_isin_id);
    if (m_isin->currentIndex() < 0 && m_isin->count() > 0) m_isin->setCurrentIndex(0);
    const int index = m_isin->currentIndex();
    m_isin_id = index < 0 ? -1 : m_isin->itemData(index).toInt();
}

// --- COwnRepoDealsView --------------------------------------------------------

COwnRepoDealsView::COwnRepoDealsView(QWidget* parent)
    : CRepoDealsViewBase({IDS_STATUS, IDS_CAPTION, IDR_MENU, ID_HORZ_GRID, ID_COLUMNS, ID_TRIADS,
                          ID_OPTIONS, kOptionsGroup, 1},
                         g_layoutOwnRepoDeals, parent) {
    setObjectName(GetViewKey());
}

// The poster must let go of the view before its parts are destroyed. The widths go to the global
// layout, which outlives the view.
COwnRepoDealsView::~COwnRepoDealsView() {
    if (CQtUiPoster* poster = DealViewsContext().poster)
        poster->Unregister(ui_target::own_repo_deals_view, this);
    StoreColumnWidths();
}

// Follows the same order as the own deals view, so that the first count finds both combos ready.
void COwnRepoDealsView::OnInitialUpdate() {
    try {
        static const bool registered =
            CLanguageModules::Instance().RegisterColumnTable(g_own_repo_columns);
        (void)registered;
        const bool client_combo = FirmCount() > 1;
        SetCaption(LoadResString(IDS_CAPTION));
        CreateChildren(g_own_repo_columns, kRepoColumns);
        connect(m_isin, &QComboBox::activated, this, [this] { OnAuctionChange(); });
        // The initial fill does not refresh, because the client combo does not exist yet at this
        // point.
        FillInstrumentCombo(true);
        m_list->ApplyColumnLayout(m_layout,
                                  Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0);
        if (client_combo) {
            m_client = new qc::CQorComboBoxDataBind(this);
            m_client->setObjectName(QString::number(IDC_CLIENT));
            m_client->SetSource(DealViewsContext().own_codes);
            if (HasViewFont()) m_client->setFont(ViewFont());
            RestoreClientSelection();
            connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this,
                    [this] { OnClientChange(); });
        }
        // Makes the first count, now that the instrument and the client are both known.
        OnAuctionChange();
        PlaceChildren();
        ApplyProperties();
        if (CQtUiPoster* poster = DealViewsContext().poster)
            poster->Register(ui_target::own_repo_deals_view, this);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "COwnRepoDealsView::OnInitialUpdate(). Exception", MB_OK);
    }
}

QWidget* COwnRepoDealsView::SecondCombo() const {
    return m_client;
}

// The document keeps a separate index for each combination of filters, so choosing a list takes
// map lookups and no scan of the deals. The firm is the first key, an id of -1 means no filter by
// instrument, and an empty code means none by client. The caller must hold the repo lock, since
// the result points into the document.
const repo_list* COwnRepoDealsView::Container() const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    if (!doc) return nullptr;
    const std::string firm = Firm();
    const std::string code =
        m_client ? COwnOrdersViewBase::GetClientFilterText(m_client->GetSelectedText()) : "";
    // Without a client code, id 77 leads to the firm's entry and then to the list under 77. A key
    // missing at either level gives null, which is shown as an empty list.
    if (code.empty()) {
        if (m_isin_id == -1) return Find<repo_list>(doc->OwnRepoDealsByFirm(), firm);
        const auto* by_isin = Find<std::map<int32_t, repo_list>>(doc->OwnRepoDealsByFirmIsin(), firm);
        return by_isin ? Find<repo_list>(*by_isin, m_isin_id) : nullptr;
    }
    if (m_isin_id == -1) {
        const auto* clients = Find<CTradeDoc::repo_map>(doc->OwnRepoDealsByClient(), firm);
        return clients ? Find<repo_list>(*clients, code) : nullptr;
    }
    // With both filters set, the path has three keys: firm, instrument, client code.
    const auto* by_isin = Find<std::map<int32_t, CTradeDoc::repo_map>>(
        doc->OwnRepoDealsByFirmIsinClient(), firm);
    const auto* clients = by_isin ? Find<CTradeDoc::repo_map>(*by_isin, m_isin_id) : nullptr;
    return clients ? Find<repo_list>(*clients, code) : nullptr;
}

// Returns 0 even after an exception, which is reported in a message box.
int COwnRepoDealsView::OnUpdateQuery() {
    try {
        CTradeDoc* doc = DealViewsContext().trade_doc;
        size_t count = 0;
        if (doc) {
            // The lock covers the count alone. Setting the rows refreshes the list, whose cells
            // are read through RepoDealAt under the same lock, so it is released first.
            CZvLockGuard lock(doc->GetRepoLock());
            count = ContainerSize();
        }
        SetLimitedRowCount(count, true);
        // Cleared only after the rows are set, so an exception before this line leaves the changed
        // mark in place.
        if (doc) doc->ClearOwnRepoChanged();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "COwnRepoDealsView::OnUpdateQuery(). Exception", MB_OK);
    }
    return 0;
}

// Puts the saved client back before counting, so that Container filters by it.
void COwnRepoDealsView::UpdateView() {
    if (m_client) RestoreClientSelection();
    OnUpdateQuery();
}

// A later refill goes on to OnAuctionChange, because the selected instrument may have changed with
// the new contents.
void COwnRepoDealsView::FillInstrumentCombo(bool initial) {
    FillMultilegCombo(initial);
    if (!initial) OnAuctionChange();
}

// Reads the id from the combo, settles on the first item with that id and counts again. Setting
// the index from code does not emit activated, so there is no loop.
void COwnRepoDealsView::OnAuctionChange() {
    try {
        if (!m_isin) return;
        const int index = m_isin->currentIndex();
        m_isin_id = index < 0 ? -1 : m_isin->itemData(index).toInt();
        const int at = m_isin->findData(m_isin_id);
        m_isin->setCurrentIndex(at >= 0 ? at : (m_isin->count() > 0 ? 0 : -1));
        UpdateView();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "COwnRepoDealsView::OnAuctionChange(). Exception", MB_OK);
    }
}

// The client is saved under the view key and firm before the count, where RestoreClientSelection
// finds it again.
void COwnRepoDealsView::OnClientChange() {
    if (!m_client) return;
    if (CComboSelections* selections = DealViewsContext().selections)
        selections->SetSelection(GetViewKey(), Firm(), m_client->GetSelectedText());
    OnUpdateQuery();
}

void COwnRepoDealsView::RestoreClientSelection() {
    RestoreClientChoice(m_client, GetViewKey());
}

void COwnRepoDealsView::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, GetViewKey(), g_layoutOwnRepoDeals);
}

// Sizes the layout first, so that it has the right number of columns even when no saved grids are
// given and the result is false.
bool COwnRepoDealsView::RestoreColumns(const tinyxml2::XMLElement* grids) {
    g_layoutOwnRepoDeals.SetSize(kRepoColumns);
    return grids != nullptr && LoadGridColumns(grids, GetViewKey(), g_layoutOwnRepoDeals);
}

// --- CRepoDealsView -------------------------------------------------------------

CRepoDealsView::CRepoDealsView(QWidget* parent)
    : CRepoDealsViewBase({IDS_STATUS, IDS_CAPTION, IDR_MENU, ID_HORZ_GRID, ID_COLUMNS, ID_TRIADS,
                          ID_OPTIONS, kOptionsGroup, 0},
                         g_layoutRepoDeals, parent) {
    setObjectName(GetViewKey());
}

CRepoDealsView::~CRepoDealsView() {
    if (CQtUiPoster* poster = DealViewsContext().poster)
        poster->Unregister(ui_target::repo_deals_view, this);
    StoreColumnWidths();
}

// The two column sets are saved under separate names, so a layout for eight columns is not loaded
// into a view with ten.
const char* CRepoDealsView::GridName() {
    return WithFirms() ? "RepoDealsView" : "RepoDealsView_V";
}

// This view has no client combo, so the rows can be counted as soon as the instruments are filled
// in.
void CRepoDealsView::OnInitialUpdate() {
    try {
        // Both tables are registered together, whichever is shown, because this code runs only
        // once.
        static const bool registered = [] {
            CLanguageModules::Instance().RegisterColumnTable(g_repo_columns);
            CLanguageModules::Instance().RegisterColumnTable(g_repo_columns_v);
            return true;
        }();
        (void)registered;
        SetCaption(LoadResString(IDS_CAPTION));
        // Asked once and kept, so the table and its column count cannot disagree.
        const bool firms = WithFirms();
        CreateChildren(firms ? g_repo_columns : g_repo_columns_v,
                       firms ? kRepoColumns : kRepoColumnsV);
        connect(m_isin, &QComboBox::activated, this, [this] { OnAuctionChange(); });
        FillInstrumentCombo(true);
        m_list->ApplyColumnLayout(m_layout,
                                  Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0);
        PlaceChildren();
        ApplyProperties();
        RefreshView();
        if (CQtUiPoster* poster = DealViewsContext().poster)
            poster->Register(ui_target::repo_deals_view, this);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CRepoDealsView::OnInitialUpdate(). Exception", MB_OK);
    }
}

// An id of -1 gives the list of all repo deals, another id the list of that instrument, or null if
// it has none. The caller must hold the repo lock while using the result.
const repo_list* CRepoDealsView::Container() const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    if (!doc) return nullptr;
    if (m_isin_id == -1) return &doc->RepoDeals();
    return Find<repo_list>(doc->RepoDealsByIsin(), m_isin_id);
}

// Counts and sets the rows but leaves the changed mark alone, so a change of instrument does not
// use up a pending update.
void CRepoDealsView::RefreshView() {
    try {
        CTradeDoc* doc = DealViewsContext().trade_doc;
        size_t count = 0;
        if (doc) {
            CZvLockGuard lock(doc->GetRepoLock());
            count = ContainerSize();
        }
        // The false selects the general deal limit, which falls back to 100 rows, and not the
        // limit for own deals.
        SetLimitedRowCount(count, false);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CRepoDealsView::RefreshView(). Exception", MB_OK);
    }
}

// The answer to the update message: it refreshes as above and then clears the document's changed
// mark.
int CRepoDealsView::OnUpdateQuery() {
    try {
        RefreshView();
        if (CTradeDoc* doc = DealViewsContext().trade_doc) doc->ClearAllRepoChanged();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CRepoDealsView::OnUpdateQuery(). Exception", MB_OK);
    }
    return 0;
}

void CRepoDealsView::FillInstrumentCombo(bool initial) {
    // The view does not refresh here: the shown instrument stays.
    FillMultilegCombo(initial);
}

// The id passes through DealListView, the same way as an id that arrives by message.
void CRepoDealsView::OnAuctionChange() {
    try {
        if (!m_isin) return;
        const int index = m_isin->currentIndex();
        DealListView(index < 0 ? -1 : m_isin->itemData(index).toInt());
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CRepoDealsView::OnAuctionChange(). Exception", MB_OK);
    }
}

// Serves both the combo and the current-instrument message. An id already shown returns at once,
// which saves a new count.
void CRepoDealsView::DealListView(int32_t isin_id) {
    try {
        if (isin_id == m_isin_id) return;
        m_isin_id = isin_id;
        // Moves the combo along when the id came by message. It does not emit activated, so
        // OnAuctionChange is not called back.
        SelectIsinItem(isin_id);
        RefreshView();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CRepoDealsView::DealListView(). Exception", MB_OK);
    }
}

// m_count was fixed when the children were made, so the mapping fits the table in use even if the
// firm count changes later. In the short form, column 6 becomes 8, the time, and column 7 becomes
// 9, the kind code.
int CRepoDealsView::ColumnOf(int column) const {
    // The eight columns stand for 0 to 5, 8 and 9.
    return m_count == kRepoColumns || column <= 5 ? column : column + 2;
}

// Returning true tells event() that the message has been dealt with.
bool CRepoDealsView::OnCurrentIsin(int32_t isin_id) {
    DealListView(isin_id);
    return true;
}

void CRepoDealsView::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, GridName(), g_layoutRepoDeals);
}

// The size and the grid name both follow WithFirms(), so the saved layout is read into a matching
// number of columns.
bool CRepoDealsView::RestoreColumns(const tinyxml2::XMLElement* grids) {
    g_layoutRepoDeals.SetSize(WithFirms() ? kRepoColumns : kRepoColumnsV);
    return grids != nullptr && LoadGridColumns(grids, GridName(), g_layoutRepoDeals);
}

// Each class is registered by name with a function that creates the view. Both calls are made even
// if the first one fails.
bool RegisterRepoDealViews() {
    const bool all = Docking::RegisterDockViewClass(
        "CRepoDealsView", [](QWidget* parent) { return new CRepoDealsView(parent); });
    const bool own = Docking::RegisterDockViewClass(
        "COwnRepoDealsView", [](QWidget* parent) { return new COwnRepoDealsView(parent); });
    return all && own;
}

// --- frame classes ------------------------------------------------------------

CMDIOwnRepoDealsChildWnd::CMDIOwnRepoDealsChildWnd(QWidget* parent)
    : CDealsChildWnd(COwnRepoDealsView::kWindowClass, 1, parent) {
    // The frame built last becomes the one that Instance() returns.
    g_own_repo_frame = this;
}

CMDIOwnRepoDealsChildWnd::~CMDIOwnRepoDealsChildWnd() {
    // The test matters when a newer frame has taken the place: destroying the older one must not
    // clear the newer pointer.
    if (g_own_repo_frame == this) g_own_repo_frame = nullptr;
}

// Null while no such frame exists, so callers have to check the result.
CMDIOwnRepoDealsChildWnd* CMDIOwnRepoDealsChildWnd::Instance() {
    return g_own_repo_frame;
}

CMDIRepoDealsChildWnd::CMDIRepoDealsChildWnd(QWidget* parent)
    : CDealsChildWnd(CRepoDealsView::kWindowClass, 0, parent) {
    // Kept in its own pointer, so the two kinds of frame do not replace each other.
    g_repo_frame = this;
}

CMDIRepoDealsChildWnd::~CMDIRepoDealsChildWnd() {
    // As with the own frame, only the frame currently remembered clears the pointer.
    if (g_repo_frame == this) g_repo_frame = nullptr;
}

CMDIRepoDealsChildWnd* CMDIRepoDealsChildWnd::Instance() {
    return g_repo_frame;
}
