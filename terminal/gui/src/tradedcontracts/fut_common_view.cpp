/*
 * Shows market data as a virtual list: the view keeps a vector of instrument ids and makes each
 * cell's text when the list asks for it, looking the record up in the document's stream by id.
 * OnInitialUpdate builds the list control and starts the timer, so it has to run before anything
 * is shown. From then on each tick goes through OnUpdate, which rebuilds the ids if a switch
 * changed, sets the row count and repaints. Menu commands, desk moves and double clicks start from
 * the text in column 0 of the current row. The layout and filter go back to the document's
 * settings under m_key.
 */
#include "fut_common_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QStatusBar>
#include <algorithm>
#include <ctime>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/format_helpers.h"
#include "base/futcommon/fut_common_doc.h"
#include "base/instrument_codes.h"
#include "base/language_modules.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/core/qor_properties.h"
#include "controls/core/sys_colors.h"
#include "controls/list_view_ctrl.h"
#include "controls/sys_color.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "fut_common_filter_dlg.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"

namespace qc = QorControls;

namespace {

// The 21 columns: contract, delivery, ask, its value, bid, its value, last,
// trend, size, low, high, average, previous quotation, quotation, deals,
// volume, interest, the order sizes.
ListColumnDef g_fut_common_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 8220, 1, nullptr, 8250},
    {nullptr, qc::LVCFMT_CENTER, 8221, 1, nullptr, 8251},
    {nullptr, qc::LVCFMT_RIGHT, 8222, 1, nullptr, 8252},
    {nullptr, qc::LVCFMT_RIGHT, 8223, 1, nullptr, 8253},
    {nullptr, qc::LVCFMT_RIGHT, 8224, 1, nullptr, 8254},
    {nullptr, qc::LVCFMT_RIGHT, 8225, 1, nullptr, 8255},
    {nullptr, qc::LVCFMT_RIGHT, 8226, 1, nullptr, 8256},
    {nullptr, qc::LVCFMT_RIGHT, 8227, 1, nullptr, 8257},
    {nullptr, qc::LVCFMT_RIGHT, 8228, 1, nullptr, 8258},
    {nullptr, qc::LVCFMT_RIGHT, 8229, 1, nullptr, 8259},
    {nullptr, qc::LVCFMT_RIGHT, 8230, 1, nullptr, 8260},
    {nullptr, qc::LVCFMT_RIGHT, 8231, 1, nullptr, 8261},
    {nullptr, qc::LVCFMT_RIGHT, 8232, 1, nullptr, 8262},
    {nullptr, qc::LVCFMT_RIGHT, 8233, 1, nullptr, 8263},
    {nullptr, qc::LVCFMT_RIGHT, 8234, 1, nullptr, 8264},
    {nullptr, qc::LVCFMT_RIGHT, 8235, 1, nullptr, 8265},
    {nullptr, qc::LVCFMT_RIGHT, 8236, 1, nullptr, 8266},
    {nullptr, qc::LVCFMT_RIGHT, 8237, 1, nullptr, 8267},
    {nullptr, qc::LVCFMT_RIGHT, 8238, 1, nullptr, 8268},
    {nullptr, qc::LVCFMT_RIGHT, 8239, 1, nullptr, 8269},
    {nullptr, qc::LVCFMT_RIGHT, 8240, 1, nullptr, 8270},
    {nullptr, 0, 0, 0, nullptr, 0},
};

QMainWindow* MainFrame() {
    return g_pMainFrame;
}

std::string Count(int64_t n) {
    return std::to_string(n);
}

// The pictures of bitmap 140, black as the mask colour; an empty list when
// the bitmap is missing.
QList<QPixmap> RowImages() {
    // The list stays empty if the bitmap can't be decoded or is narrower than one picture.
    const auto bytes = LoadResBitmap(CFutCommonView::IDB_IMAGES);
    QImage strip;
    constexpr int width = CFutCommonView::kImageWidth;
    if (bytes.empty() || !strip.loadFromData(bytes.data(), static_cast<int>(bytes.size())) ||
        strip.width() < width)
        return {};
    // With an alpha channel in place, writing 0 below makes a pixel fully transparent. The test
    // masks out alpha, so black is matched by its colour part alone.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if ((strip.pixel(x, y) & 0xFFFFFFu) == 0) strip.setPixel(x, y, 0);
    QList<QPixmap> images;
    // One picture is cut per 10 pixels of width, and a remainder is dropped: a strip 35 wide gives
    // 3 pictures, at x = 0, 10 and 20.
    for (int x = 0; x + width <= strip.width(); x += width)
        images.push_back(QPixmap::fromImage(strip.copy(x, 0, width, strip.height())));
    return images;
}

}  // namespace

CFutCommonListCtrl::CFutCommonListCtrl(CFutCommonView* view, QWidget* parent)
    : CListViewCtrl(view, parent), m_view(view) {}

// Replaces Qt's own search, which would go through the model, with the view's FindItem. Keys
// pressed within the application's input interval add up to one text; a longer pause starts a new
// one.
void CFutCommonListCtrl::keyboardSearch(const QString& search) {
    if (search.isEmpty()) return;
    if (!m_since.isValid() || m_since.elapsed() >= QApplication::keyboardInputInterval())
        m_typed.clear();
    // Restarted at each key, so the interval is measured between two keys and not from the first
    // one.
    m_since.start();
    m_typed += search;
    // One key typed again and again looks for that key alone, so each
    // press moves on to the next row it begins.
    QString text = m_typed;
    // If every character equals the first, one is enough: "sss" is searched as "s", while "ssr" is
    // searched whole. m_typed itself keeps all the keys, so a different key typed in time still
    // extends the full text.
    if (text.count(text.front()) == text.size()) text = text.left(1);
    const int row = m_view->FindItem(text.toStdString());
    // The row comes from m_rows, but the list's count is brought in line with it only in OnUpdate,
    // so a row found just after a rebuild may lie beyond what the list has.
    if (row < 0 || row >= GetItemCount()) return;
    const QModelIndex index = model()->index(row, 0);
    setCurrentIndex(index);
    scrollTo(index);
}

// The delegated constructor leaves m_document null for variants, so the futures document is set
// here, after it has run.
CFutCommonView::CFutCommonView(CFutCommonDoc* document, Options options, QWidget* parent)
    : CFutCommonView(std::move(options), g_fut_common_columns, futcommon::kColumnCount,
                     "CFutCommonView", GetViewKey(), parent) {
    m_document = document;
}

CFutCommonView::CFutCommonView(Options options, ListColumnDef* columns, int column_count,
                               const char* class_name, const char* view_key, QWidget* parent)
    : CMenuDockView(parent),
      m_document(nullptr),
      m_options(std::move(options)),
      m_columns(columns),
      m_column_count(column_count),
      m_class_name(class_name),
      m_layout(column_count) {
    setObjectName(view_key);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the background is never erased
    // Only connected here; the timer starts at the end of OnInitialUpdate, when the list exists.
    connect(&m_timer, &QTimer::timeout, this, [this] { OnUpdate(); });
}

// In a destructor virtual calls stop at this class, so the widths go to this class's KeepColumns
// and not to a variant's override. After DetachDocument m_document is null and nothing is stored.
CFutCommonView::~CFutCommonView() {
    m_timer.stop();
    StoreColumnWidths();
}

// Rebuilds the ids without touching the list: its row count and picture follow at the next
// OnUpdate.
void CFutCommonView::SetFilter(const futcommon::FutCommonFilter& filter) {
    m_filter = filter;
    BuildRows();
}

void CFutCommonView::SetColumnLayout(const CColumnLayout& layout) {
    // The size is first raised to the longer of the two layouts for the copy and then cut to this
    // view's columns: a saved layout of 25 entries for a view of 21 goes to 25 and back to 21.
    // StoreColumnWidths and the list count on m_column_count entries.
    m_layout.SetSize(std::max(layout.count, m_column_count));
    m_layout.Copy(layout);
    m_layout.SetSize(m_column_count);
}

void CFutCommonView::UpdateCaption() {
    SetCaption(FormatResString(IDS_CAPTION, m_options.node_name.c_str()) + "   (" +
               m_options.own_code + ")");
}

void CFutCommonView::SetOwnCode(const std::string& own_code) {
    m_options.own_code = own_code;
    UpdateCaption();
}

int CFutCommonView::FindItem(const std::string& text) {
    return futcommon::FindRow(text, m_rows, m_document ? m_document->Stream() : nullptr,
                              m_options.instruments, m_find);
}

int CFutCommonView::ItemImage(int) const {
    return 0;
}

// Has to run once, after construction: it calls MakeRows and UsualColors, whose overrides in a
// variant can't be reached from the base constructor, and a second call would make a second list.
void CFutCommonView::OnInitialUpdate() {
    CLanguageModules::Instance().RegisterColumnTable(m_columns);
    UpdateCaption();

    m_list = new CFutCommonListCtrl(this, this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setGeometry(rect());
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetShowSelectionAlways(true);
    m_list->SetImageList(RowImages());
    m_list->InsertColumns(m_columns, m_column_count);
    m_list->ResetHeaderItemFlags();
    m_list->SetColumnOrderAndVisibility(m_layout);
    qc::CListViewCtrl::EnableHeaderToolTips(m_options.tool_tips);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area Qt gives this position in viewport coordinates, hence the mapping through
    // the viewport. exec returns null when the menu is dismissed; otherwise the action's data is
    // the command id that FillContextMenu put there.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        FillContextMenu(menu);
        if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at)))
            OnCommand(chosen->data().toInt());
    });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] {
        const std::string code = FocusedCode(false);
        if (!code.empty() && m_options.select_instrument) m_options.select_instrument(code);
    });
    // Mouse events of an item view arrive at its viewport, so eventFilter has to watch that and
    // not the list itself.
    m_list->viewport()->installEventFilter(this);
    m_list->SetCellColorHook([this](int row, int column, uint32_t& text, uint32_t& back) {
        return CellColors(row, column, text, back);
    });

    // The rows come first, as OnUpdate takes the count from them; BuildRows also records both
    // switches, so this OnUpdate doesn't build again unless one has just changed.
    BuildRows();
    OnUpdate();
    ApplyProperties();
    m_list->ApplyColumnLayout(m_layout, m_options.need_align_columns);
    // In milliseconds, with a floor: a period of 100 gives 250, one of 1000 stays 1000.
    m_timer.start(std::max(m_options.re_ask_period, 250));
}

// The order matters: the widths are stored while m_document is still there to take them. Then both
// pointers are cleared, so that later repaints don't reach into the stream or the instrument
// store, and the emptied rows leave a count of 1.
void CFutCommonView::DetachDocument() {
    StoreColumnWidths();
    m_document = nullptr;
    m_options.instruments = nullptr;
    m_rows.clear();
    OnUpdate();
}

// The switches are kept together with the rows made from them, and OnUpdate compares against these
// copies to notice a change. A callback that isn't set counts as false.
void CFutCommonView::BuildRows() {
    m_period = m_options.period && m_options.period();
    m_show_all = m_options.show_all && m_options.show_all();
    m_rows = MakeRows(m_period, m_show_all);
}

std::vector<int32_t> CFutCommonView::MakeRows(bool period, bool show_all) const {
    return futcommon::BuildRows(m_filter, m_options.instruments, period, show_all);
}

// m_key selects the view's place in the settings, so SetSettingsKey has to come before the first
// store.
void CFutCommonView::KeepColumns() {
    if (m_document) m_document->Settings().SetViewColumns(m_key, m_layout);
}

void CFutCommonView::KeepFilter() {
    if (m_document) m_document->Settings().SetViewFilter(m_key, m_filter);
}

bool CFutCommonView::RunFilterDialog() {
    // The dialog gets pointers into m_filter and writes there itself on OK, so there is nothing to
    // copy back; after Cancel the filter is as before.
    CFutCommonFilterDlg dialog(m_filter.rows.get(), &m_filter.show_new, m_options.instruments,
                               this);
    return dialog.exec() == QDialog::Accepted;
}

// Without an instrument store the result is 0 and short_code keeps what the caller had in it.
int32_t CFutCommonView::FindByCode(const std::string& code, std::string* short_code) const {
    if (!m_options.instruments) return 0;
    const auto instrument = m_options.instruments->FindInstrumentByCode(code);
    if (short_code) *short_code = instrument->short_isin;
    return instrument->isin_id;
}

const ColorEntry& CFutCommonView::UsualColors() const {
    return g_ColorTable[ColorId::StrUsual];
}

void CFutCommonView::SetDisplayOptions(bool need_align_columns, bool tool_tips, int profit_digits) {
    m_options.need_align_columns = need_align_columns;
    m_options.tool_tips = tool_tips;
    m_options.profit_digits = profit_digits;
    // A static call: the setting belongs to the list class and not to this one list.
    qc::CListViewCtrl::EnableHeaderToolTips(tool_tips);
    OnUpdate();
}

void CFutCommonView::OnUpdate() {
    const bool period = m_options.period && m_options.period();
    const bool show_all = m_options.show_all && m_options.show_all();
    // Done before the count is set below, since a switch change can alter the number of rows.
    if (period != m_period || show_all != m_show_all) BuildRows();
    if (!m_list) return;
    m_list->SetItemCount(ItemCount());
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    // The list holds no texts of its own, so this repaint, which asks CellText again, is what
    // brings new prices to the screen.
    m_list->viewport()->update();
}

int CFutCommonView::ItemCount() const {
    // The extra one is the totals row, whose index is m_rows.size(): 12 instruments give 13 items,
    // with the totals at row 12.
    return static_cast<int>(m_rows.size()) + 1;
}

// Called while painting, so it has to cope with a missing stream, a missing record and a row
// beyond the end; these give an empty text. The totals row is handled before the stream is tested,
// which is why it still appears without a document.
std::string CFutCommonView::CellText(int row, int column) const {
    if (row < 0 || column < 0 || column >= futcommon::kColumnCount) return {};
    CZvFutCommonDataStream* stream = m_document ? m_document->Stream() : nullptr;
    if (row == static_cast<int>(m_rows.size())) {
        if (column == 0) return LoadResString(IDS_TOTAL);
        if (column < futcommon::kFirstTotalColumn) return {};
        const futcommon::Totals t = futcommon::SumTotals(m_rows, stream);
        // Indexed by the column's distance from the first totals column, so the order has to match
        // cases 14 to 20 below; a column moved in one place has to be moved in the other.
        const int64_t sums[] = {t.deal_count,       t.contr_count,        t.pos,
                                t.orders_sell_qty,  t.orders_sell_amount, t.orders_buy_qty,
                                t.orders_buy_amount};
        return Count(sums[column - futcommon::kFirstTotalColumn]);
    }
    if (row > static_cast<int>(m_rows.size()) || !stream || !m_options.instruments) return {};
    // The lock covers just the map lookup. The counted reference keeps the record alive after it,
    // even if the stream drops it from the map meanwhile.
    ext::ref_ptr<CommonRecord> record;
    {
        ext::scoped_lock lock(stream->GetLock());
        const auto it = stream->GetIdMap().find(m_rows[row]);
        if (it != stream->GetIdMap().end()) record = it->second;
    }
    // Without a record even column 0 is empty, so FocusedCode gives an empty code for such a row
    // and commands that need one do nothing.
    if (!record || record->isin_id == 0) return {};
    const CommonRecord& r = *record;
    const auto instrument = m_options.instruments->GetInstrument(r.isin_id);
    const auto price = [&](double value) {
        std::string text = instrument->FormatPrice(value, false);
        if (m_triads) DivideOnTriads(text);
        return text;
    };
    const auto value = [&](double p) {
        // The value calculation reports failure by throwing; the cell is then left blank, and the
        // exception doesn't escape into the painting code.
        try {
            // The digits come from the settings and are held to 0 to 5: 7 is shown as 5, -1 as 0.
            return FormatFixed(CalcContractValueById(r.isin_id, p),
                               std::clamp(m_options.profit_digits, 0, 5));
        } catch (const CZvComError&) {
            return std::string();
        }
    };
    std::string code;
    switch (column) {
        case 0:
            return GetIsinForDisplay(*instrument, code);
        case 1:
            // An expiry of 0 means there is no date to show.
            return instrument->d_exp != 0 ? FormatShortDate(instrument->d_exp) : std::string();
        case 2:
            return price(r.best_sell);
        case 3:
            return value(r.best_sell);
        case 4:
            return price(r.best_buy);
        case 5:
            return value(r.best_buy);
        case 6:
            return price(r.price);
        case 7:
            return price(r.trend);
        case 8:
            return Count(r.amount);
        case 9:
            return price(r.min_price);
        case 10:
            return price(r.max_price);
        case 11:
            return price(r.avr_price);
        case 12:
            return price(r.old_kotir);
        case 13:
            return price(r.cur_kotir);
        case 14:
            return Count(r.deal_count);
        case 15:
            return Count(r.contr_count);
        case 16:
            return Count(r.pos);
        case 17:
            return Count(r.orders_sell_qty);
        case 18:
            return Count(r.orders_sell_amount);
        case 19:
            return Count(r.orders_buy_qty);
        // The range check at the top leaves only the last column for this branch.
        default:
            return Count(r.orders_buy_amount);
    }
}

// On false, text and back are left untouched. The totals row and rows without a record have no
// highlight.
bool CFutCommonView::CellColors(int row, int column, uint32_t& text, uint32_t& back) const {
    CZvFutCommonDataStream* stream = m_document ? m_document->Stream() : nullptr;
    if (!stream || row < 0 || row >= static_cast<int>(m_rows.size())) return false;
    ext::ref_ptr<CommonRecord> record;
    {
        ext::scoped_lock lock(stream->GetLock());
        const auto it = stream->GetIdMap().find(m_rows[static_cast<size_t>(row)]);
        if (it != stream->GetIdMap().end()) record = it->second;
    }
    if (!record) return false;
    // The time and offset are read once and used for all three calls, so the test and both colours
    // belong to the same moment of the fade.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int32_t offset = g_nServerTimeOffset.load();
    if (!futcommon::HasCellHighlight(*record, column, g_ColorTable, now, offset)) return false;
    back = futcommon::GetCellBkColor(*record, column, g_ColorTable, now, offset);
    text = futcommon::GetCellTextColor(*record, column, g_ColorTable, now, offset);
    return true;
}

// Takes the displayed text through the virtual CellText, so it works with a variant's own cells;
// FindByCode turns the text back into an id.
std::string CFutCommonView::FocusedCode(bool or_first) const {
    if (!m_list) return {};
    int row = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    if (row < 0 && or_first) row = 0;
    if (row < 0) return {};
    return CellText(row, 0);
}

void CFutCommonView::OnContractSpec() {
    const std::string code = FocusedCode(true);
    if (!m_options.contract_spec) return;
    m_options.contract_spec(FindByCode(code, nullptr));
}

// Each action carries its command id as data, for OnCommand. The check marks are read from the
// list's grid style and m_triads at the time the menu opens, so they need no upkeep elsewhere.
void CFutCommonView::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(IDR_MENU));
    const int style = m_list ? m_list->GetGridStyle() : 0;
    const struct {
        int id;
        int bit;  // -1: the triads; 0: no check mark
    } items[] = {{ID_CONTRACT, 0},
                 {ID_HORZ_GRID, qc::PROP_GRID_HORZ},
                 {ID_VERT_GRID, qc::PROP_GRID_VERT},
                 {ID_HORZ_HIGHLIGHT, qc::PROP_ZEBRA_ROWS},
                 {ID_VERT_HIGHLIGHT, qc::PROP_ZEBRA_COLUMNS},
                 {ID_TRIADS, -1},
                 {ID_COLUMNS, 0},
                 {ID_FILTER, 0},
                 {ID_OPTIONS, 0}};
    const bool focused = m_list && m_list->currentIndex().isValid();
    // The desks of the main frame, as the submenu of "Contract".
    QMenu* desks = menu.addMenu(QString::fromStdString(LoadResMenuText(IDR_MENU, ID_DESKS)));
    desks->setObjectName(QString::number(ID_DESKS));
    desks->setEnabled(focused);
    // Desk i gets id 6180 + i, at most 32 of them, so the ids end at 6211. Choosing the third desk
    // sends 6182, which OnCommand turns back into index 2.
    if (g_pMainFrame)
        for (int i = 0; i < std::min(g_pMainFrame->GetDeskCount(), kMaxDesks); ++i)
            desks->addAction(QString::fromStdString(g_pMainFrame->GetDesk(i).name))
                ->setData(ID_FIRST_DESK + i);
    for (const auto& item : items) {
        QAction* action =
            menu.addAction(QString::fromStdString(LoadResMenuText(IDR_MENU, item.id)));
        action->setData(item.id);
        if (item.id == ID_CONTRACT) action->setEnabled(focused);
        if (item.bit != 0) {
            action->setCheckable(true);
            action->setChecked(item.bit < 0 ? m_triads : (style & item.bit) != 0);
        }
    }
}

void CFutCommonView::OnCommand(int id) {
    // The grid and highlight ids run on from ID_HORZ_GRID, 1423 to 1426, and are offered to the
    // shared handler first; true ends the command here. The list test also covers OnColumns, which
    // uses m_list without one.
    if (!m_list || OnGridCommand(id, ID_HORZ_GRID, *m_list)) return;
    switch (id) {
        case ID_CONTRACT:
            OnContractSpec();
            break;
        case ID_TRIADS:
            OnDivideOnTriads();
            break;
        case ID_COLUMNS:
            OnColumns();
            break;
        case ID_FILTER:
            OnFilter();
            break;
        case ID_OPTIONS:
            if (m_options.show_options) m_options.show_options(kOptionsGroup);
            break;
        default:
            if (id >= ID_FIRST_DESK && id < ID_FIRST_DESK + kMaxDesks) OnDesk(id - ID_FIRST_DESK);
            break;
    }
}

void CFutCommonView::OnDesk(int index) {
    // The id range allows 32 desks whatever the frame has, so the index is checked against the
    // real count.
    if (!g_pMainFrame || index >= g_pMainFrame->GetDeskCount()) return;
    // On the desk already in view nothing is moved: the instrument is selected there, as a double
    // click does.
    if (index == g_pMainFrame->GetCurrentDeskIndex()) {
        const std::string code = FocusedCode(false);
        if (!code.empty() && m_options.select_instrument) m_options.select_instrument(code);
        return;
    }
    const std::string code = FocusedCode(false);
    std::string short_code;
    if (code.empty()) return;
    FindByCode(code, &short_code);
    const CVirtDesk& desk = g_pMainFrame->GetDesk(index);
    // For short code ABC and desk number 2 the key is "MyFormViewKey#ABC#2". The desk's number
    // goes in, not its index in the list.
    std::string key = "MyFormViewKey#" + short_code + "#" + std::to_string(desk.number);
    const std::string prefix = key;
    // A pane on that desk may have a longer key that begins this way; its full key is then used,
    // so that the existing pane is addressed. With no match the plain key stays.
    for (const auto& entry : desk.entries)
        if (entry && entry->key.rfind(prefix, 0) == 0) {
            key = entry->key;
            break;
        }
    g_pMainFrame->MovePaneToDesk(key, index);
}

void CFutCommonView::OnDivideOnTriads() {
    ToggleTriads(m_triads);
    // The digit grouping is applied in CellText, so a refresh is enough to show it, and it also
    // fits the columns to the changed text widths when that option is on.
    OnUpdate();
}

void CFutCommonView::OnColumns() {
    ChooseColumns(*m_list, m_layout);
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    // Stored at once, without waiting for the pane to close.
    KeepColumns();
}

void CFutCommonView::OnFilter() {
    if (!RunFilterDialog()) return;
    // m_filter already holds the new choice here. The rows are built before OnUpdate because it
    // rebuilds on a switch change alone and would miss a changed filter.
    BuildRows();
    KeepFilter();
    OnUpdate();
}

void CFutCommonView::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    // The properties can be applied before OnInitialUpdate has made the list; it calls this method
    // again once the list is there.
    if (!m_list) return;
    const bool triads =
        m_list->ApplyAppearance(Properties(), HasViewFont() ? &ViewFont() : nullptr);
    const ColorEntry& usual = UsualColors();
    m_list->SetBkColor(usual.on ? usual.fon : qc::SysColor(qc::COLOR_WINDOW));
    m_list->SetTextColor(usual.on ? usual.text : qc::SysColor(qc::COLOR_WINDOWTEXT));
    // ApplyAppearance returns the triads setting from the properties; cell texts depend on it, so
    // a change needs a refresh.
    if (triads != m_triads) {
        m_triads = triads;
        OnUpdate();
    }
    qc::CListViewCtrl::EnableHeaderToolTips(m_options.tool_tips);
    m_list->setGeometry(rect());
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
}

// Without a list there are no real widths, and the layout is left alone so that stored widths
// aren't overwritten. Only widths are read back here, the rest of each layout entry stays.
void CFutCommonView::StoreColumnWidths() {
    if (!m_list) return;
    m_layout.SetSize(m_column_count);
    for (int i = 0; i < m_column_count && i < m_list->GetColumnCount(); ++i)
        m_layout.items[i].width = m_list->columnWidth(i);
    KeepColumns();
}

void CFutCommonView::GetInitialRect(Docking::Rect& rect) const {
    // The whole working area of the frame.
    const QRect working = Docking::FrameWorkingArea(MainFrame());
    // The right and bottom edges are left + width and top + height, because QRect::right() is one
    // less: for left 0 and width 1920 it gives 1919, where 1920 is wanted here.
    rect = {working.left(), working.top(), working.left() + working.width(),
            working.top() + working.height()};
}

void CFutCommonView::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    if (!m_list) return;
    m_list->setGeometry(rect());
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
}

void CFutCommonView::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    if (QMainWindow* frame = MainFrame(); frame && frame->statusBar())
        frame->statusBar()->showMessage(QString::fromStdString(LoadResString(IDS_STATUS)));
}

bool CFutCommonView::eventFilter(QObject* watched, QEvent* e) {
    if (m_list && watched == m_list->viewport() && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        OnContractSpec();
        // Consumes the event, so the list's own double click handling doesn't run for the right
        // button as well.
        return true;
    }
    return CMenuDockView::eventFilter(watched, e);
}
