/*
 * Shows the trade document's positions in a list with a total row at the end, under instrument and
 * client filters and above sort and grouping combos. The view copies no positions: a filter choice
 * goes to the document, OnUpdateQuery then recounts the rows, and CellText works out a cell's text
 * from the document's current list. That list is read under the document's position lock, margins
 * under the margin store's own lock. The child controls don't exist until the initial update
 * message arrives, so most methods test for them first. Column order and widths live in one layout
 * shared by all views of this class.
 */
#include "gui/pos_view.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "base/trade/grid_columns.h"
#include "base/trade/trade_doc.h"
#include "controls/core/qor_properties.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "ext/records/time_value.h"
#include "ext/scoped_lock.h"
#include "gui/combo_fillers.h"
#include "gui/deal_views.h"
#include "gui/own_orders_view.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"

namespace qc = QorControls;

namespace {

// event() answers this message by building the child controls, once per view.
constexpr uint32_t kWmInitialUpdate = 0x0364;
constexpr uint32_t kIsinFlags = combo_flags::kFirstItem | combo_flags::kNoMultileg;

// A row's index here is the column number that ColumnValue and PositionText switch on, so row 3
// shows open_qty and row 14 the options margin. Moving a row means changing both switches as well.
// The zero row marks the end, since RegisterColumnTable is given no count.
ListColumnDef g_pos_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 8100, 1, nullptr, 8120},
    {nullptr, qc::LVCFMT_RIGHT, 8101, 1, nullptr, 8121},
    {nullptr, qc::LVCFMT_CENTER, 8102, 1, nullptr, 8122},
    {nullptr, qc::LVCFMT_RIGHT, 8103, 1, nullptr, 8123},
    {nullptr, qc::LVCFMT_RIGHT, 8104, 1, nullptr, 8124},
    {nullptr, qc::LVCFMT_RIGHT, 8105, 1, nullptr, 8125},
    {nullptr, qc::LVCFMT_RIGHT, 8106, 1, nullptr, 8126},
    {nullptr, qc::LVCFMT_RIGHT, 8107, 1, nullptr, 8127},
    {nullptr, qc::LVCFMT_RIGHT, 8108, 1, nullptr, 8128},
    {nullptr, qc::LVCFMT_RIGHT, 8109, 1, nullptr, 8129},
    {nullptr, qc::LVCFMT_RIGHT, 8110, 1, nullptr, 8130},
    {nullptr, qc::LVCFMT_RIGHT, 8111, 1, nullptr, 8131},
    {nullptr, qc::LVCFMT_RIGHT, 8112, 1, nullptr, 8132},
    {nullptr, qc::LVCFMT_RIGHT, 8113, 1, nullptr, 8133},
    {nullptr, qc::LVCFMT_RIGHT, 8114, 1, nullptr, 8134},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The format must suit the type of the value: "%d" needs an int, "%.2f" a double. Text beyond 63
// characters is cut, not overrun.
std::string Printf(const char* format, auto value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

QString Res(int id) {
    return QString::fromStdString(LoadResString(static_cast<uint32_t>(id)));
}

// A record of a firm -> isin -> client map, or null.
template <class Map>
auto FindIn(const Map& map, const std::string& firm, int32_t isin_id, const std::string& client)
    -> const VmRecord* {
    // The result points at a record the map holds, so the caller must keep the store's lock for as
    // long as it uses it. A key that is present with a null record counts as absent.
    const auto f = map.find(firm);
    if (f == map.end()) return nullptr;
    const auto i = f->second.find(isin_id);
    if (i == f->second.end()) return nullptr;
    const auto c = i->second.find(client);
    return c == i->second.end() || !c->second ? nullptr : c->second.get();
}

// Totals are held in the map by value, so this returns an address inside the map itself. It is
// good only while the caller holds the store's lock.
const VmRecord* FindTotal(const vmstore::totals& map, const std::string& firm, int32_t isin_id) {
    const auto f = map.find(firm);
    if (f == map.end()) return nullptr;
    const auto i = f->second.find(isin_id);
    return i == f->second.end() ? nullptr : &i->second;
}

}  // namespace

// The latest frame window created; its destructor sets this back to null.
CMDIPosWnd* g_pPosWnd = nullptr;

CPosView::CPosView(QWidget* parent) : CMenuDockView(parent) {
    setObjectName(GetViewKey());
    setFocusPolicy(Qt::StrongFocus);
    // The total row's marker: a record of its own whose address tells it.
    m_total = ext::ref_ptr<PositionRecord>(new PositionRecord);
    // The same -1 stands for "no single instrument" in m_isin_id and in the id that
    // ViewInfContract passes on for the total row.
    m_total->isin_id = -1;
}

// Unregisters before anything else goes. The list is a Qt child, deleted later by the base class,
// so its column widths can still be read here.
CPosView::~CPosView() {
    if (CQtUiPoster* poster = DealViewsContext().poster)
        poster->Unregister(ui_target::positions_view, this);
    StoreColumnWidths();
}

// The static layout outlives the views, which is how widths stored by one view's destructor reach
// the next view. A change made through one view changes it for all of them.
CColumnLayout& CPosView::Layout() {
    static CColumnLayout layout(kColumns);
    return layout;
}

QComboBox* CPosView::IsinCombo() const {
    return m_isin;
}
QComboBox* CPosView::SortCombo() const {
    return m_sort;
}
QComboBox* CPosView::GroupCombo() const {
    return m_group;
}

// The settings are the one source of the mode. A value other than 1, or no settings at all, reads
// as 0.
int CPosView::Grouping() const {
    const CTradeAppSettings* settings = DealViewsContext().settings;
    return settings != nullptr && settings->OptionPosGroup == 1 ? 1 : 0;
}

// Builds the controls in an order that matters: the list comes before the first refill, because
// refilling the instrument combo ends in OnUpdateQuery, and placement waits until every control
// exists.
void CPosView::OnInitialUpdate() {
    try {
        CLanguageModules::Instance().RegisterColumnTable(const_cast<ListColumnDef*>(ColumnTable()));
        SetCaption(LoadResString(IDS_CAPTION));
        const CDealViewsContext& context = DealViewsContext();
        m_isin = new qc::CQorComboBox(this);
        m_isin->setObjectName(QString::number(ControlId(IDC_ISIN)));
        m_list = new qc::CListViewCtrl(static_cast<qc::IListOwnerData*>(this), this);
        m_list->setObjectName(QString::number(ControlId(IDC_LIST)));
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->InsertColumns(ColumnTable(), kColumns);
        m_list->ResetHeaderItemFlags();
        Layout().SetSize(kColumns);
        m_list->SetColumnOrderAndVisibility(Layout());
        qc::CListViewCtrl::EnableHeaderToolTips(!context.settings ||
                                                context.settings->OptionToolTip);
        m_list->setContextMenuPolicy(Qt::CustomContextMenu);
        // The point arrives in the viewport's coordinates, not the list's, hence the mapping
        // through the viewport. exec returns null when the menu is dismissed, and then no command
        // runs.
        connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            QMenu menu(this);
            FillContextMenu(menu);
            if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at)))
                OnCommand(chosen->data().toInt());
        });
        // activated fires on a user's choice only, not on setCurrentIndex, so code that changes
        // the combo must call OnAuctionChange itself, as RefillIsinCombo does.
        connect(m_isin, &QComboBox::activated, this, [this] { OnAuctionChange(); });
        CreateExtraChildren();
        RefillIsinCombo();

        m_sort = new qc::CQorComboBox(this);
        m_sort->setObjectName(QString::number(IDC_SORT));
        for (int id : SortStrings()) m_sort->addItem(Res(id));
        m_group = new qc::CQorComboBox(this);
        m_group->setObjectName(QString::number(IDC_GROUP));
        for (int id : GroupStrings()) m_group->addItem(Res(id));
        const int sort = context.settings ? context.settings->pos_sort : 1;
        // A stored mode outside 0 to 2 falls back to 1: a saved 5 selects entry 1.
        m_sort->setCurrentIndex(sort >= 0 && sort <= 2 ? sort : 1);
        m_group->setCurrentIndex(Grouping());
        connect(m_sort, &QComboBox::activated, this, [this] {
            OnSelchangeSortCombo();
            if (m_list) m_list->setFocus();
        });
        connect(m_group, &QComboBox::activated, this, [this] { OnSelchangeGroupCombo(); });
        // Setting the index above raised no activated signal, so the handler is called by hand. It
        // writes the mode back as 0 or 1 and refreshes the rows.
        OnSelchangeGroupCombo();

        m_client = new qc::CQorComboBoxDataBind(this);
        m_client->setObjectName(QString::number(ControlId(IDC_CLIENT)));
        m_client->SetSource(context.own_codes);
        // The saved choice is restored before the signal is connected, so this first restore can't
        // run OnClientCodeChange and store itself as a new choice.
        RestoreClientSelection();
        connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this,
                [this] { OnClientCodeChange(); });

        m_list->installEventFilter(this);
        m_list->viewport()->installEventFilter(this);
        // From here on placement is allowed. PlaceChildren uses all five controls without null
        // tests, so setting this earlier would let a resize reach controls not yet created.
        m_children = true;
        PosPlaceChildren();
        ApplyProperties();
        m_list->ApplyColumnLayout(Layout(),
                                  context.settings && context.settings->OptionNeedAlignColumns);
        RefreshView();
        // Comes last, when the controls are complete; the destructor undoes it.
        if (context.poster) context.poster->Register(ui_target::positions_view, this);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnInitialUpdate(). Exception", MB_OK);
    }
}

// Pure arithmetic on the sizes given. For width 301, height 400 and row height 16, the strip is 24
// high and starts at y = 374, leaving 2 pixels below it; sort takes x 0 with width 150, group x
// 150 with width 151.
CPosView::Placement CPosView::PlaceFor(int width, int height, int row_height, bool flat) {
    // The combos and the list stand as in the own orders panes; the bottom
    // strip holds the two mode combos side by side.
    const COwnOrdersViewBase::Placement own =
        COwnOrdersViewBase::PlaceFor(width, height, row_height, flat);
    const int h = (3 * row_height) / 2;
    const int y = height - 2 - h;
    Placement p;
    p.isin = own.isin;
    p.client = own.client;
    p.list = own.list;
    p.sort = QRect(0, y, width / 2, h);
    // Taking the remainder rather than width / 2 gives the odd pixel to the group combo, so the
    // pair fills the whole width.
    p.group = QRect(width / 2, y, width - width / 2, h);
    p.item_height = own.field_height;
    return p;
}

// Does nothing until OnInitialUpdate has set m_children, so it may be called at any time. Without
// a row height from the base class, the height of the view's font is used.
void CPosView::PosPlaceChildren() {
    if (!m_children) return;
    try {
        const int r = RowHeight() > 0 ? RowHeight() : fontMetrics().height();
        PlaceChildren(r);
        const CTradeAppSettings* settings = DealViewsContext().settings;
        m_list->ApplyColumnLayout(Layout(), settings && settings->OptionNeedAlignColumns);
        // The smallest size: 30 wide, the bottom strip and its margin high.
        setMinimumSize(30, (3 * r) / 2 + 4);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::PosPlaceChildren(). Exception", MB_OK);
    }
}

// Needs all five controls to exist; PosPlaceChildren checks this through m_children. Missing
// settings count as the flat style.
void CPosView::PlaceChildren(int r) {
    const CTradeAppSettings* settings = DealViewsContext().settings;
    const Placement p =
        PlaceFor(width(), height(), r, !settings || settings->OptionControlType == 1);
    // All four combos get this one height, whatever height their rectangles have, and at least 1
    // pixel even when the computed height is zero or negative.
    const int field = std::max(p.item_height, 1);
    m_isin->setGeometry(p.isin.x(), p.isin.y(), p.isin.width(), field);
    m_client->setGeometry(p.client.x(), p.client.y(), p.client.width(), field);
    m_list->setGeometry(p.list);
    m_sort->setGeometry(p.sort.x(), p.sort.y(), p.sort.width(), field);
    m_group->setGeometry(p.group.x(), p.group.y(), p.group.width(), field);
}

const ListColumnDef* CPosView::ColumnTable() const {
    return g_pos_columns;
}

// Null means there is no document; callers then treat the list as empty.
CZvLock* CPosView::PositionsLock() const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    return doc ? &doc->GetPosLock() : nullptr;
}

// Takes no lock itself. The caller holds PositionsLock, and keeps it across ViewSize and the
// ViewAt calls that rely on the size.
size_t CPosView::ViewSize() const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    return doc ? doc->GetViewPositions(Grouping()).size() : 0;
}

// Also needs PositionsLock held. The returned reference keeps the record alive after the lock is
// released, even if the document drops it from the list. An index past the end gives null.
ext::ref_ptr<PositionRecord> CPosView::ViewAt(size_t index) const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    if (!doc) return {};
    const CTradeDoc::pos_list& list = doc->GetViewPositions(Grouping());
    return index < list.size() ? list[index] : ext::ref_ptr<PositionRecord>();
}

// Only hands the text to the document; the list shows the effect after the next OnUpdateQuery.
void CPosView::SetInstrumentFilter(const std::string& text) {
    if (CTradeDoc* doc = DealViewsContext().trade_doc) doc->SetPositionInstrumentFilter(text);
}

void CPosView::SetClientFilter(const std::string& text) {
    if (CTradeDoc* doc = DealViewsContext().trade_doc) doc->SetPositionClientFilter(text);
}

void CPosView::ResortDocument() {
    if (CTradeDoc* doc = DealViewsContext().trade_doc) doc->ResortPositions();
}

void CPosView::TakeChanged() {
    if (CTradeDoc* doc = DealViewsContext().trade_doc) doc->TakePositionsChanged();
}

// Qt gives selected rows in no promised order, so the lowest is searched for. With nothing
// selected the current row stands in, and -1 means there is neither.
int CPosView::SelectedRow() const {
    if (!m_list) return -1;
    const QModelIndexList rows =
        m_list->selectionModel() ? m_list->selectionModel()->selectedRows() : QModelIndexList();
    int first = -1;
    for (const QModelIndex& index : rows)
        if (first < 0 || index.row() < first) first = index.row();
    if (first < 0 && m_list->currentIndex().isValid()) first = m_list->currentIndex().row();
    return first;
}

// The row count is the number of positions plus one for the total: three positions give 4 rows,
// and no document still gives 1.
int CPosView::OnUpdateQuery() {
    try {
        if (!m_list) return 0;
        int count = 1;
        if (CZvLock* pos_lock = PositionsLock()) {
            // Held just for the count and released before the list is touched, since CellText
            // takes the same lock for itself.
            CZvLockGuard lock(*pos_lock);
            count = static_cast<int>(std::min<size_t>(ViewSize(), 1000000)) + 1;
        }
        m_item_count = count;
        m_list->SetItemCount(count);
        const CTradeAppSettings* settings = DealViewsContext().settings;
        if (settings && settings->OptionNeedAlignColumns) m_list->AutoSizeColumns(true, -1);
        m_list->Refresh();
        m_list->viewport()->update();
        TakeChanged();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnUpdateQuery(). Exception", MB_OK);
    }
    return 0;
}

// Painting is off meanwhile because the rows are refreshed twice: once inside RefillIsinCombo, and
// again after the client filter is set, which by itself refreshes nothing. The catch must turn
// painting on too, or the list would stay frozen after an exception.
void CPosView::RefreshView() {
    if (!m_list) return;
    try {
        m_list->setUpdatesEnabled(false);
        RefillIsinCombo();
        RestoreClientSelection();
        OnUpdateQuery();
        m_list->setUpdatesEnabled(true);
    } catch (const std::exception&) {
        m_list->setUpdatesEnabled(true);
        ProtocolMessageBox(0, "CPosView::RefreshView(). Exception", MB_OK);
    }
}

// m_isin_id is passed in as the entry to select again. OnAuctionChange then reads back whatever
// entry ended up current, so the id and the filter agree with the combo.
void CPosView::RefillIsinCombo() {
    if (!m_isin) return;
    FillIsinCombo(m_isin, DealViewsContext().instruments.get(), kIsinFlags, m_isin_id);
    OnAuctionChange();
}

void CPosView::OnAuctionChange() {
    try {
        if (!m_isin) return;
        const int index = m_isin->currentIndex();
        m_isin_id = index < 0 ? -1 : m_isin->itemData(index).toInt();
        // The document is filtered by the text shown in the combo, not by id. Id -1, which also
        // covers an empty combo, sends an empty text.
        m_isin_filter = m_isin_id == -1 ? std::string() : m_isin->currentText().toStdString();
        SetInstrumentFilter(m_isin_filter);
        OnUpdateQuery();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnAuctionChange(). Exception", MB_OK);
    }
}

// Sets the filter but doesn't refresh the rows; the caller does that afterwards.
void CPosView::RestoreClientSelection() {
    if (!m_client) return;
    RestoreClientChoice(m_client, GetViewKey());
    SetClientFilter(COwnOrdersViewBase::GetClientFilterText(m_client->GetSelectedText()));
}

// The choice is stored under both the view's key and the current firm code, so a choice made for
// one firm doesn't overwrite another's. The raw text is stored, while the document gets the text
// converted by GetClientFilterText.
void CPosView::OnClientCodeChange() {
    if (!m_client) return;
    const std::string text = m_client->GetSelectedText();
    if (CComboSelections* selections = DealViewsContext().selections)
        selections->SetSelection(GetViewKey(), g_szFirmCode.Get(), text);
    SetClientFilter(COwnOrdersViewBase::GetClientFilterText(text));
    OnUpdateQuery();
}

void CPosView::OnSelchangeSortCombo() {
    try {
        if (!m_sort) return;
        const CDealViewsContext& context = DealViewsContext();
        // An index of -1, meaning nothing is selected, is saved as 0.
        if (context.settings) context.settings->pos_sort = std::max(m_sort->currentIndex(), 0);
        ResortDocument();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnSelchangeComboIsinCode(). Exception", MB_OK);
    }
}

// The mode must be stored before the refresh, because OnUpdateQuery picks the document's list
// through Grouping(), which reads the settings and not the combo.
void CPosView::OnSelchangeGroupCombo() {
    try {
        if (!m_group) return;
        if (CTradeAppSettings* settings = DealViewsContext().settings)
            settings->OptionPosGroup = m_group->currentIndex() == 1 ? 1 : 0;
        OnUpdateQuery();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnSelchangeGroupComboBox(). Exception", MB_OK);
    }
}

// Maps a list row to its record. With three positions, rows 0 to 2 are positions, row 3 is the
// total and row 4 gives null, which can happen when the document's list has shrunk since the last
// count. Without a document the size stays 0, so row 0 is the total.
ext::ref_ptr<PositionRecord> CPosView::GetPositionAt(int row) const {
    if (row < 0) return {};
    size_t size = 0;
    if (CZvLock* pos_lock = PositionsLock()) {
        CZvLockGuard lock(*pos_lock);
        size = ViewSize();
        if (static_cast<size_t>(row) < size) return ViewAt(static_cast<size_t>(row));
    }
    if (static_cast<size_t>(row) == size) return m_total;
    return {};
}

// A store record whose isin_id is 0 counts as not found, and the name then comes from fut_info.
// With neither source the text is empty. g_bFullIsin chooses between the full and the short code.
std::string CPosView::InstrumentName(int32_t isin_id) const {
    const CDealViewsContext& context = DealViewsContext();
    if (context.instruments) {
        const auto instrument = context.instruments->GetInstrument(isin_id);
        if (instrument->isin_id != 0)
            return g_bFullIsin.load() ? instrument->isin : instrument->short_isin;
    }
    return context.fut_info ? context.fut_info->GetInstrumentName(isin_id) : std::string();
}

// Tries the sources in the same order as InstrumentName. If neither yields a date, FormatShortDate
// receives 0.
std::string CPosView::InstrumentDate(int32_t isin_id) const {
    const CDealViewsContext& context = DealViewsContext();
    if (context.instruments) {
        const auto instrument = context.instruments->GetInstrument(isin_id);
        if (instrument->isin_id != 0) return FormatRecordDate160(*instrument);
    }
    int64_t when = 0;
    if (context.fut_info) {
        const auto instrument = FindFutInstrument(context.fut_info.get(), isin_id);
        try {
            when = ext::TimeValueOf(
                ext::ReadField(instrument->data(), ext::schemes::fut_info::fut_instruments::d_pg));
        } catch (const std::exception&) {
            when = 0;  // a date the system cannot convert shows as none
        }
    }
    return FormatShortDate(when);
}

// Fills out with the futures vm, the futures vm_real and the options vm, in that order; a missing
// record leaves its value at 0. A position with no client code takes the firm's totals, others the
// client's own records.
void CPosView::MarginOf(const PositionRecord& p, double out[3]) const {
    out[0] = out[1] = out[2] = 0;
    const auto& vm = DealViewsContext().vm;
    if (!vm) return;
    const std::string firm = g_szFirmCode.Get();
    // Must be held until the values are copied out, since fut and opt point into the store.
    // CellText gets here with the positions lock already held when it sums, so code needing both
    // locks must take the positions lock first.
    ext::scoped_lock lock(vm->GetLock());
    const VmRecord* fut = nullptr;
    const VmRecord* opt = nullptr;
    if (p.client.empty()) {
        fut = FindTotal(vm->FuturesTotals(), firm, p.isin_id);
        opt = FindTotal(vm->OptionsTotals(), firm, p.isin_id);
    } else {
        fut = FindIn(vm->FuturesByClient(), firm, p.isin_id, p.client);
        opt = FindIn(vm->OptionsByClient(), firm, p.isin_id, p.client);
    }
    if (fut) out[0] = fut->vm, out[1] = fut->vm_real;
    if (opt) out[2] = opt->vm;
}

// The number behind a column, used for single cells and for the total's sums alike, so the two
// can't drift apart. The text columns 0 to 2 give 0.
double CPosView::ColumnValue(const PositionRecord& p, int column) const {
    switch (column) {
        case 3:
            return p.open_qty;
        case 4:
            return p.sells_qty;
        case 5:
            return p.buys_qty;
        case 6:
            return static_cast<double>(p.buys_qty) + p.sells_qty;
        case 7:
            return p.short_qty;
        case 8:
            return p.long_qty;
        case 9:
            return p.pos;
        case 10:
            // The change since opening: pos 7 with open_qty 5 gives 2. The cast makes the
            // subtraction run in double rather than in the fields' own type.
            return static_cast<double>(p.pos) - p.open_qty;
        case 11:
            return p.net_volume_rur;
        case 12:
        case 13:
        case 14: {
            double margin[3];
            MarginOf(p, margin);
            // Columns 12 to 14 map to entries 0 to 2, so column 13 shows vm_real.
            return margin[column - 12];
        }
        default:
            return 0;
    }
}

std::string CPosView::PositionText(const PositionRecord& p, int column) const {
    switch (column) {
        case 0:
            return InstrumentName(p.isin_id);
        case 1:
            return InstrumentDate(p.isin_id);
        case 2:
            return p.client;
        default:
            break;
    }
    const double value = ColumnValue(p, column);
    // Count columns are printed whole and never split into triads; the rest get two decimals, so
    // 1234.5 becomes "1234.50" before any splitting.
    if (IsCountColumn(column)) return Printf("%d", static_cast<int>(value));
    std::string text = Printf("%.2f", value);
    if (m_triads) DivideOnTriads(text);
    return text;
}

// Gives the text of one cell, or an empty text for a row or column out of range. In the total row,
// column 0 holds the caption, columns 1 and 2 stay blank and the others are summed.
std::string CPosView::CellText(int row, int column) const {
    try {
        if (column < 0 || column >= kColumns) return {};
        const ext::ref_ptr<PositionRecord> held = GetPositionAt(row);
        if (!held) return {};
        if (!IsTotalRow(held)) return PositionText(*held, column);
        if (column == 0) return LoadResString(IDS_TOTAL);
        if (column <= 2) return {};
        double sum = 0;
        if (CZvLock* pos_lock = PositionsLock()) {
            // The lock spans the whole loop, so size and contents stay in step. Nothing is cached:
            // each total cell walks the full list again, so ColumnValue needs to stay cheap.
            CZvLockGuard lock(*pos_lock);
            const size_t size = ViewSize();
            for (size_t i = 0; i < size; ++i)
                if (const auto p = ViewAt(i)) sum += ColumnValue(*p, column);
        }
        // Printed from the double, not through int as in single rows, because a sum may exceed the
        // range of int.
        if (IsCountColumn(column)) return Printf("%.0f", sum);
        std::string text = Printf("%.2f", sum);
        if (m_triads) DivideOnTriads(text);
        return text;
    } catch (const std::exception&) {
        ProtocolMessageBox("CPosView::OnLvnGetdispinfoListView(). Exception");
        return {};
    }
}

// Opens the contract window for the current row; the total row passes -1 instead of an instrument
// id.
void CPosView::ViewInfContract() {
    try {
        if (!m_list || !m_list->currentIndex().isValid()) return;
        const auto position = GetPositionAt(m_list->currentIndex().row());
        if (position && DealViewsContext().show_contract)
            DealViewsContext().show_contract(IsTotalRow(position) ? -1 : position->isin_id);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::ViewInfContract(). Exception", MB_OK);
    }
}

void CPosView::OnDivideOnTriads() {
    try {
        ToggleTriads(m_triads);
        RefreshView();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnDivideOnTriads(). Exception", MB_OK);
    }
}

void CPosView::OnCommand(int id) {
    // The grid style commands are offered to OnGridCommand first; only an id it doesn't take
    // reaches the switch.
    if (!m_list || OnGridCommand(id, ID_HORZ_GRID, *m_list)) return;
    switch (id) {
        case ID_CONTRACT:
            ViewInfContract();
            break;
        case ID_COLUMNS:
            ChooseColumns(*m_list, Layout());
            RefreshView();
            break;
        case ID_TRIADS:
            OnDivideOnTriads();
            break;
        case ID_OPTIONS:
            if (DealViewsContext().show_options) DealViewsContext().show_options(kOptionsGroup);
            break;
        default:
            break;
    }
}

// Each action carries its command id as data, which the context menu handler passes to OnCommand.
// The four grid entries must keep consecutive ids from ID_HORZ_GRID, as they are built by adding 1
// to 3.
void CPosView::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(IDR_MENU));
    menu.setTitle(QString::fromStdString(LoadResMenuText(IDR_MENU, 0)));
    const int style = m_list ? m_list->GetGridStyle() : 0;
    const struct {
        int id;
        int bit;  // -1: the triads; 0: no check mark
    } items[] = {{ID_CONTRACT, 0},
                 {0, 0},
                 {ID_HORZ_GRID, qc::PROP_GRID_HORZ},
                 {ID_HORZ_GRID + 1, qc::PROP_GRID_VERT},
                 {ID_HORZ_GRID + 2, qc::PROP_ZEBRA_ROWS},
                 {ID_HORZ_GRID + 3, qc::PROP_ZEBRA_COLUMNS},
                 {ID_COLUMNS, 0},
                 {ID_TRIADS, -1},
                 {0, 0},
                 {ID_OPTIONS, 0}};
    for (const auto& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(
            QString::fromStdString(LoadResMenuText(IDR_MENU, static_cast<uint32_t>(item.id))));
        action->setData(item.id);
        // The same condition under which ViewInfContract acts, so the entry is grey when choosing
        // it would do nothing.
        if (item.id == ID_CONTRACT) action->setEnabled(m_list && m_list->currentIndex().isValid());
        if (item.bit != 0) {
            action->setCheckable(true);
            action->setChecked(item.bit < 0 ? m_triads : (style & item.bit) != 0);
        }
    }
    SetMenuStripIcons(menu, screen(), {ID_CONTRACT, ID_OPTIONS});
}

// May run before the controls exist; it then stops after the base class's part, and
// OnInitialUpdate calls it again later. Placement comes last so that it works with the new font.
void CPosView::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (!m_list) return;
    const QFont* font = HasViewFont() ? &ViewFont() : nullptr;
    m_triads = m_list->ApplyAppearance(Properties(), font);
    if (font)
        for (QWidget* child : {static_cast<QWidget*>(m_isin), static_cast<QWidget*>(m_client),
                               static_cast<QWidget*>(m_sort), static_cast<QWidget*>(m_group)})
            child->setFont(*font);
    PosPlaceChildren();
}

// Copies the live widths into the shared layout. SaveColumns writes that layout as it stands,
// without asking the list, so widths dragged since the last call here are not in it.
void CPosView::StoreColumnWidths() {
    if (!m_list) return;
    Layout().SetSize(kColumns);
    for (int i = 0; i < kColumns && i < m_list->GetColumnCount(); ++i)
        Layout().items[i].width = m_list->columnWidth(i);
}

void CPosView::GetInitialRect(Docking::Rect& rect) const {
    // The lower half of the working area, a quarter of its width, at its
    // left edge.
    const QRect working = Docking::FrameWorkingArea(g_pMainFrame, Docking::WorkingArea::FreeClient);
    const int left = std::max(working.left(), 0);
    const int top = working.top() + working.height() / 2;
    // Right and bottom are start plus size, not QRect's right(), which is one less. A working area
    // of 1600 by 900 at 0,0 gives 0, 450, 400, 900.
    rect = {left, top, left + working.width() / 4, working.top() + working.height()};
}

// A repeated initial update is swallowed without building the controls twice. The refresh message
// recounts the rows only; it doesn't refill the combos as RefreshView does.
bool CPosView::event(QEvent* e) {
    if (auto* message = qc::CMessageEvent::From(e)) {
        if (message->Message() == kWmInitialUpdate) {
            if (!m_list) OnInitialUpdate();
            return true;
        }
        if (message->Message() == kWmRefreshView) {
            message->result = OnUpdateQuery();
            return true;
        }
    }
    return CMenuDockView::event(e);
}

void CPosView::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    if (!m_children) return;
    // Keeps the controls from being painted one by one at half-finished positions while they move.
    setUpdatesEnabled(false);
    PosPlaceChildren();
    setUpdatesEnabled(true);
}

// Focus given to the view passes on to the list, so the keyboard works there at once. The status
// text goes to the show_status callback if there is one, otherwise to the main frame's status bar.
void CPosView::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    if (m_list) m_list->setFocus();
    const QString text = Res(IDS_STATUS);
    if (DealViewsContext().show_status)
        DealViewsContext().show_status(text);
    else if (QMainWindow* frame = g_pMainFrame; frame && frame->statusBar())
        frame->statusBar()->showMessage(text);
}

// Qt delivers an item view's mouse events to its viewport, so that is the object compared here. A
// right double click on empty space keeps the current row and opens that one's contract.
bool CPosView::eventFilter(QObject* watched, QEvent* e) {
    if (m_list && watched == m_list->viewport() && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        // The row under the pointer gets the focus first.
        const QModelIndex at = m_list->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        if (at.isValid()) m_list->setCurrentIndex(at);
        ViewInfContract();
        return true;
    }
    return CMenuDockView::eventFilter(watched, e);
}

void CPosView::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, "PosView", Layout());
}

bool CPosView::LoadColumns(const tinyxml2::XMLElement* grids) {
    // Sized before the null test, so the layout has an entry for each column even when there is
    // nothing to load. The "PosView" key must match the one in SaveColumns.
    Layout().SetSize(kColumns);
    return grids != nullptr && LoadGridColumns(grids, "PosView", Layout());
}

bool RegisterPosView() {
    return Docking::RegisterDockViewClass("CPosView",
                                          [](QWidget* parent) { return new CPosView(parent); });
}

CMDIPosWnd::CMDIPosWnd(QWidget* parent) : CNoMaxMDIChildWnd(parent) {
    setObjectName(kWindowClass);
    g_pPosWnd = this;
}

CMDIPosWnd::~CMDIPosWnd() {
    // Another window may have taken the pointer since; then it must be left alone.
    if (g_pPosWnd == this) g_pPosWnd = nullptr;
}

// Sets a 300 by 300 window at the left edge, starting halfway down the primary screen: an
// available height of 1040 gives top 520 and bottom 820. Without a screen it starts at 0.
bool CMDIPosWnd::PreCreateWindow(WinRect& rect, uint32_t& style) {
    QScreen* primary = QApplication::primaryScreen();
    const int height = primary != nullptr ? primary->availableGeometry().height() : 0;
    rect.left = 0;
    rect.top = height / 2;
    rect.right = 300;
    rect.bottom = rect.top + 300;
    return CNoMaxMDIChildWnd::PreCreateWindow(rect, style);
}
