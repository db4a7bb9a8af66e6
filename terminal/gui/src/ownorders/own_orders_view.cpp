/*
 * Shows the user's own orders and own multi-leg orders in docked panes, and adds, edits and
 * deletes orders from there. The base class holds the controls, filters and commands, while
 * derived views supply the store access and column texts. Rows and their selected marks live in
 * the store: a selection made in the list is written to the marks, and a timer tick copies the
 * marks back, with m_syncing stopping the echo. The context supplies settings, stores and
 * callbacks, is tested part by part before use, and must outlive the views. The controls exist
 * only after OnInitialUpdate.
 */
#include "gui/own_orders_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/order_sort.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/core/qor_properties.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "entry/input_claim_dlg.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/stream_locker.h"
#include "gui/combo_fillers.h"
#include "gui/my_form_view.h"
#include "gui/protocol_box.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"
#include "tradeapp/app_commands.h"

namespace qc = QorControls;

// The no-price marker is given as an exact bit pattern, so no decimal rounding can alter it.
// InsertUpdateOrder puts it in a multi-leg entry until an order supplies a real price.
double NoOrderPrice() {
    return std::bit_cast<double>(uint64_t{0x800C396C98F8D898});
}

namespace {

// A row's position here is the column number that CFutOrdersView::OrderText switches on, so the
// two must change together. The all-zero row ends the table.
ListColumnDef g_own_orders_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1811, 1, nullptr, 2740},
    {nullptr, qc::LVCFMT_RIGHT, 1812, 1, nullptr, 2741},
    {nullptr, qc::LVCFMT_RIGHT, 1813, 1, nullptr, 2742},
    {nullptr, qc::LVCFMT_CENTER, 1814, 1, nullptr, 2743},
    {nullptr, qc::LVCFMT_CENTER, 1815, 1, nullptr, 2744},
    {nullptr, qc::LVCFMT_RIGHT, 1816, 1, nullptr, 2745},
    {nullptr, qc::LVCFMT_LEFT, 1817, 1, nullptr, 2746},
    {nullptr, qc::LVCFMT_CENTER, 1820, 1, nullptr, 2749},
    {nullptr, qc::LVCFMT_CENTER, 1821, 1, nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Paired in the same way with CMultilegOrdersView::OrderText, where columns 1, 2 and 4 are the
// rate price, the swap price and the calculated value.
ListColumnDef g_multileg_orders_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 3461, 1, nullptr, 3480},
    {nullptr, qc::LVCFMT_RIGHT, 3462, 1, nullptr, 3481},
    {nullptr, qc::LVCFMT_RIGHT, 3463, 1, nullptr, 3482},
    {nullptr, qc::LVCFMT_RIGHT, 3464, 1, nullptr, 3483},
    {nullptr, qc::LVCFMT_RIGHT, 3465, 1, nullptr, 3484},
    {nullptr, qc::LVCFMT_CENTER, 3466, 1, nullptr, 3485},
    {nullptr, qc::LVCFMT_CENTER, 3467, 1, nullptr, 3486},
    {nullptr, qc::LVCFMT_LEFT, 3468, 1, nullptr, 3487},
    {nullptr, qc::LVCFMT_CENTER, 3471, 1, nullptr, 3490},
    {nullptr, qc::LVCFMT_CENTER, 3472, 1, nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// snprintf returns the length it wanted, not the length it wrote, so a text of 80 characters is
// cut to the 63 that fit. A negative result gives an empty string. The format may be built at run
// time, so its specifiers must match the arguments passed.
std::string Printf(const char* format, auto... args) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, args...);
    return n > 0 ? std::string(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1))
                 : std::string();
}

// "%.4d/%.2d/%.2d" (or the format given) when the year is above 1970.
std::string ExpiryText(const OwnOrderValues& order, const char* format) {
    // The year 1970 itself counts as unset and gives an empty text. The precision pads with zeros,
    // so month 3 is written as 03.
    return order.year > 1970 ? Printf(format, order.year, order.month, order.day) : std::string();
}

// Takes seconds since the epoch and writes the local day, month and two-digit year. A time that
// localtime_r cannot convert gives an empty text, and the count strftime returns becomes the
// string's length.
std::string DateText(int64_t when) {
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%d/%m/%y", &tm));
}

// The store operations both views share, for either record type.
template <class Record>
OwnOrderValues ValuesOf(const Record& r) {
    // The values are copied out, so the result no longer depends on the record or on the reader it
    // came through.
    OwnOrderValues v;
    v.id_ord = r.id_ord();
    v.isin_id = r.isin_id();
    v.dir = r.dir();
    v.amount = r.amount();
    v.client = std::string(r.client_key());
    v.comment = ext::ReadField(r.row, Record::table::comment);
    const ZvTIME exp = ext::ReadField(r.row, Record::table::date_exp);
    v.year = exp.year, v.month = exp.month, v.day = exp.day;
    v.price = r.price;
    // Compiled only for a record type that has swap_price; for the other type both prices keep
    // their defaults.
    if constexpr (requires { r.swap_price; }) {
        v.rate_price = r.rate_price;
        v.swap_price = r.swap_price;
    }
    return v;
}

template <class Reader>
std::optional<OwnOrderValues> OrderAt(Reader reader, int row) {
    // The list on screen is brought up to date by the timer, so it may still show a row the store
    // has already dropped. The row is therefore checked against the store's present list, and one
    // past its end gives no value.
    if (!reader || row < 0) return std::nullopt;
    const auto& list = reader->GetFilteredOrders();
    if (static_cast<size_t>(row) >= list.size()) return std::nullopt;
    return ValuesOf(*list[static_cast<size_t>(row)]);
}

template <class Reader>
std::optional<OwnOrderValues> OrderById(Reader reader, int64_t id_ord) {
    // A linear search through the filtered orders, so an order hidden by the current filter is not
    // found.
    if (!reader) return std::nullopt;
    for (const auto& order : reader->GetFilteredOrders())
        if (order->id_ord() == id_ord) return ValuesOf(*order);
    return std::nullopt;
}

template <class Reader>
int CountOf(Reader reader) {
    // The list control counts rows in int, hence the cap; a missing store counts as 0 rows.
    return reader ? static_cast<int>(std::min<size_t>(reader->GetFilteredOrders().size(), INT32_MAX))
                  : 0;
}

template <class Reader>
bool SelectedAt(Reader reader, int row) {
    if (!reader || row < 0) return false;
    const auto& list = reader->GetFilteredOrders();
    return static_cast<size_t>(row) < list.size() && list[static_cast<size_t>(row)]->selected != 0;
}

// The instrument, or the client code's 3 characters as one number.
template <class Reader>
std::vector<int64_t> KeysOf(Reader reader, bool by_isin) {
    std::vector<int64_t> keys;
    if (!reader) return keys;
    const auto& list = reader->GetFilteredOrders();
    keys.reserve(list.size());
    for (const auto& order : list) {
        if (by_isin) {
            keys.push_back(order->isin_id());
            continue;
        }
        const std::string_view code = order->client_key();
        // Each character takes nine bits, with 0x100 set to show that it is present. "AB" becomes
        // 0x141, 0x142 and 0, so it differs from any code that has a third character, even a zero
        // byte.
        int64_t key = 0;
        for (size_t i = 0; i < 3; ++i)
            key = key << 9 | (i < code.size() ? static_cast<unsigned char>(code[i]) | 0x100 : 0);
        keys.push_back(key);
    }
    return keys;
}

template <class Reader>
void MarkRows(Reader reader, int first, int last, bool on) {
    if (!reader) return;
    const auto& list = reader->GetFilteredOrders();
    // A negative first means all rows, which is how the views clear the marks with -1, -1, false.
    // For an empty list last becomes -1 and the loop does not run. Marks are reached through the
    // filtered list, so orders outside the filter keep theirs.
    if (first < 0) first = 0, last = static_cast<int>(list.size()) - 1;
    for (int i = first; i <= last && static_cast<size_t>(i) < list.size(); ++i)
        list[static_cast<size_t>(i)]->selected = on ? 1 : 0;
}

}  // namespace

OwnOrderValues OwnOrderValuesOf(const ownorders::OwnOrderRecord& record) {
    return ValuesOf(record);
}
OwnOrderValues OwnOrderValuesOf(const ownorders::MultilegOrderRecord& record) {
    return ValuesOf(record);
}

// --- COwnOrdersViewBase -------------------------------------------------

COwnOrdersViewBase::COwnOrdersViewBase(const COwnOrdersContext* context, int columns,
                                       QWidget* parent)
    : CMenuDockView(parent), m_context(context), m_columns(columns), m_layout(columns) {
    setFocusPolicy(Qt::StrongFocus);
    // Connected here but started at the end of OnInitialUpdate; OnUpdate also returns while there
    // is no list.
    connect(&m_timer, &QTimer::timeout, this, [this] { OnUpdate(); });
}

COwnOrdersViewBase::~COwnOrdersViewBase() {
    m_timer.stop();
    // The derived part is already destroyed at this point, so this call may use base members only.
    // The list is a child widget and lives until the QWidget destructor runs.
    StoreColumnWidths();
}

void COwnOrdersViewBase::SetColumns(const CColumnLayout& layout) {
    // Sized to the larger of the two counts for the copy and then back to m_columns, so a stored
    // layout of another length cannot change how many columns this view has.
    m_layout.SetSize(std::max(layout.count, m_columns));
    m_layout.Copy(layout);
    m_layout.SetSize(m_columns);
}

// The member pointer names the setting to read. The fallback is chosen by the caller and applies
// when the context or its settings are missing.
int COwnOrdersViewBase::Setting(int32_t CTradeAppSettings::* field, int fallback) const {
    return m_context && m_context->settings ? m_context->settings->*field : fallback;
}

std::string COwnOrdersViewBase::Firm() const {
    return m_context && m_context->firm ? m_context->firm() : g_szFirmCode.Get();
}

QString COwnOrdersViewBase::Status(int id) const {
    return QString::fromStdString(LoadResString(static_cast<uint32_t>(id)));
}

void COwnOrdersViewBase::ShowStatus(const QString& text, bool beep) const {
    // The beep is only a request: the setting can silence it, and missing settings count as on.
    if (beep && Setting(&CTradeAppSettings::OptionBeepAnyError, 1) != 0) QApplication::beep();
    if (m_context && m_context->show_status) {
        m_context->show_status(text);
    } else if (QMainWindow* frame = g_pMainFrame; frame && frame->statusBar()) {
        frame->statusBar()->showMessage(text);
    }
}

std::string COwnOrdersViewBase::FormatTriads(std::string text) const {
    if (m_triads) DivideOnTriads(text);
    return text;
}

// Empty text and the entry for all codes give an empty filter. Other texts are cut to their first
// 3 characters, so "A01 Main" filters by "A01".
std::string COwnOrdersViewBase::GetClientFilterText(const std::string& text) {
    if (text.empty() || text == LoadResString(IDS_ALL_CODES)) return {};
    return text.substr(0, 3);
}

QComboBox* COwnOrdersViewBase::IsinCombo() const {
    return m_isin;
}
QComboBox* COwnOrdersViewBase::SortCombo() const {
    return m_sort;
}

// Builds the controls and restores the saved choices in an order the handlers rely on.
// RestoreIsinSelection and RestoreSortOrder run their change handlers at once, and these test for
// controls that are not built yet. An exception ends the build with a message, and the steps after
// it, including the timer start, do not happen.
void COwnOrdersViewBase::OnInitialUpdate() {
    try {
        CLanguageModules::Instance().RegisterColumnTable(const_cast<ListColumnDef*>(Columns()));
        SetCaption(LoadResString(static_cast<uint32_t>(CaptionId())));
        // The marks belong to the store's records and may be left from an earlier view, so they
        // are cleared before the list can pick them up.
        SetRowsSelected(-1, -1, false);

        m_isin = new qc::CQorComboBox(this);
        m_isin->setObjectName(QString::number(ControlId(IDC_ISIN)));
        m_list = new qc::CListViewCtrl(this, this);
        m_list->setObjectName(QString::number(ControlId(IDC_LIST)));
        m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->SetShowSelectionAlways(true);
        m_list->InsertColumns(Columns(), m_columns);
        m_list->ResetHeaderItemFlags();
        // The rows' own colours come between the focused selection and the
        // selection shown always.
        m_list->SetCellColorHook([this](int row, int, uint32_t& text, uint32_t& back) {
            return RowColors(row, text, back);
        });
        m_list->SetColumnOrderAndVisibility(m_layout);
        qc::CListViewCtrl::EnableHeaderToolTips(Setting(&CTradeAppSettings::OptionToolTip, 1) != 0);
        m_list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_list, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { ShowContextMenu(m_list->viewport()->mapToGlobal(at)); });
        connect(m_list, &QAbstractItemView::doubleClicked, this,
                [this] { InsertUpdateOrder(true, false, true); });
        connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { OnSelectionChanged(); });
        connect(m_isin, &QComboBox::activated, this, [this] { OnIsinComboSelChange(); });
        // The client box is not built yet, so this filter goes out with an empty client code.
        // RefreshView sends the complete one further down.
        RestoreIsinSelection();

        const struct {
            QPushButton** button;
            int id, text;
        } buttons[] = {{&m_edit, IDC_EDIT, 1803}, {&m_delete, IDC_DELETE, 1804},
                       {&m_add, IDC_ADD, 1805}};
        for (const auto& b : buttons) {
            *b.button = new QPushButton(Status(b.text), this);
            (*b.button)->setObjectName(QString::number(ControlId(b.id)));
            // Worked out here and captured by value, because b no longer exists when the button is
            // clicked.
            const int command = b.id == IDC_EDIT ? ID_EDIT : b.id == IDC_DELETE ? ID_DELETE : ID_ADD;
            connect(*b.button, &QPushButton::clicked, this, [this, command] { OnCommand(command); });
        }
        m_add->setDefault(true);

        m_sort = new qc::CQorComboBox(this);
        m_sort->setObjectName(QString::number(ControlId(IDC_SORT)));
        m_sort->addItem(Status(1801));
        m_sort->addItem(Status(1802));
        connect(m_sort, &QComboBox::activated, this, [this] {
            OnSortOrderComboSelChange();
            // Focus goes back to the list, where Space and Ctrl with the arrows act on orders.
            if (m_list) m_list->setFocus();
        });
        RestoreSortOrder();

        m_client = new qc::CQorComboBoxDataBind(this);
        m_client->setObjectName(QString::number(ControlId(IDC_CLIENT)));
        if (m_context) m_client->SetSource(m_context->own_codes);
        connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this,
                [this] { OnClientComboSelChange(); });
        RestoreClientSelection();

        for (QWidget* child : {static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_isin),
                               static_cast<QWidget*>(m_client), static_cast<QWidget*>(m_sort)})
            child->installEventFilter(this);
        // Mouse events arrive at the viewport rather than at the list itself, so the right double
        // click can only be seen there.
        m_list->viewport()->installEventFilter(this);

        // PlaceChildren does nothing until this is set, so a resize during the build cannot reach
        // a control that is still null.
        m_initialised = true;
        PlaceChildren();
        ApplyProperties();
        m_list->ApplyColumnLayout(m_layout, Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0);
        RefreshView();
        const int period = m_context && m_context->settings
                               ? static_cast<int>(m_context->settings->re_ask_period)
                               : 250;
        // In milliseconds: missing settings and shorter periods both end at 250.
        m_timer.start(std::max(period, 250));
        OnUpdate();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, (std::string(ClassName()) + "::OnInitialUpdate(). Exception").c_str(),
                           0);
    }
}

// Works out the layout from numbers alone and touches no control. For 400 by 300 with rows of 16,
// h is 24: the client box starts at y 28, the list at 54 with a height of 218, and the buttons at
// 274. In a low pane the list height stops at 0.
COwnOrdersViewBase::Placement COwnOrdersViewBase::PlaceFor(int width, int height, int row_height,
                                                           bool flat) {
    const int h = (3 * row_height) / 2;
    const int W = width, H = height;
    Placement p;
    p.isin = QRect(0, 2, W, h);
    p.client = QRect(0, h + 4, W, h);
    p.list = QRect(0, 2 * h + 6, W, std::max(H - 3 * h - 10, 0));
    const int y = H - 2 - h;
    // Four equal controls with gaps between them: at width 400, b is 385 / 4 = 96 and m is 16 / 5
    // = 3, which puts them at x 3, 102, 201 and 300. A pane narrower than 15 gets width 0.
    const int b = std::max((W - 15) / 4, 0);
    const int m = (W - 4 * b) / 5;
    p.edit = QRect(m, y, b, h);
    p.del = QRect(m + (W - m) / 4, y, b, h);
    p.add = QRect(m + 2 * (W - m) / 4, y, b, h);
    p.sort = QRect(m + 3 * (W - m) / 4, y, b, h);
    // The combo boxes get less than their row: from 24 this leaves 19 when flat and 18 otherwise.
    // PlaceChildren raises the result to at least 1.
    p.field_height = flat ? h - 5 : h - 6;
    return p;
}

void COwnOrdersViewBase::PlaceChildren() {
    if (!m_initialised) return;
    try {
        // The font's height stands in until a row height is known.
        const int r = RowHeight() > 0 ? RowHeight() : fontMetrics().height();
        const Placement p =
            PlaceFor(width(), height(), r, Setting(&CTradeAppSettings::OptionControlType, 1) == 1);
        setUpdatesEnabled(false);
        const int field = std::max(p.field_height, 1);
        m_isin->setGeometry(p.isin.x(), p.isin.y(), p.isin.width(), field);
        m_client->setGeometry(p.client.x(), p.client.y(), p.client.width(), field);
        m_list->setGeometry(p.list);
        m_edit->setGeometry(p.edit);
        m_delete->setGeometry(p.del);
        m_add->setGeometry(p.add);
        m_sort->setGeometry(p.sort.x(), p.sort.y(), p.sort.width(), field);
        setMinimumSize(30, (3 * r) / 2 + 4);
        setUpdatesEnabled(true);
    } catch (const std::exception&) {
        // Updates must be switched on again here as well, or the pane would stay unpainted after
        // an exception.
        setUpdatesEnabled(true);
        ProtocolMessageBox(0, (std::string(ClassName()) + "::PlaceChildren(). Exception").c_str(),
                           0);
    }
}

void COwnOrdersViewBase::OnUpdate() {
    if (!m_list) return;
    m_list->SetItemCount(StoreCount());
    if (Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0)
        m_list->AutoSizeColumns(true, -1);
    // Comes after the new count, because the walk over the marks runs to the list's item count.
    SelectionFromBytes();
    m_list->viewport()->update();
}

// Rebuilds the list's selection from the marks in the store, joining neighbouring rows into
// ranges: marks on rows 2, 3, 4 and 7 give the ranges 2 to 4 and 7 to 7. This keeps the selection
// with its orders when a sort or a filter moves them to other rows.
void COwnOrdersViewBase::SelectionFromBytes() {
    QItemSelectionModel* model = m_list->selectionModel();
    if (!model) return;
    QItemSelection selection;
    const int count = m_list->GetItemCount(), last = m_list->GetColumnCount() - 1;
    for (int row = 0; row < count && last >= 0; ++row) {
        if (!RowSelected(row)) continue;
        int end = row;
        while (end + 1 < count && RowSelected(end + 1)) ++end;
        selection.select(m_list->model()->index(row, 0), m_list->model()->index(end, last));
        row = end;
    }
    // An equal selection is left alone, so an ordinary tick sends no selection signal.
    if (selection == model->selection()) return;
    // Without this flag the signal would run OnSelectionChanged, which would clear and rewrite the
    // marks just read.
    m_syncing = true;
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void COwnOrdersViewBase::OnSelectionChanged() {
    if (m_syncing || !m_list) return;
    try {
        // The marks are cleared and set again from the whole selection, not from the change the
        // signal reports, so none is left over from before.
        SetRowsSelected(-1, -1, false);
        for (const QItemSelectionRange& range : m_list->selectionModel()->selection())
            SetRowsSelected(range.top(), range.bottom(), true);
    } catch (const std::exception&) {
        ProtocolMessageBox(
            0, (std::string(ClassName()) + "::OnItemChangedListView(). Exception").c_str(), 0);
    }
}

int COwnOrdersViewBase::ItemCount() const {
    return m_list ? m_list->GetItemCount() : 0;
}

std::string COwnOrdersViewBase::CellText(int row, int column) const {
    if (column < 0 || column >= m_columns) return {};
    // The store is asked anew for each cell. A row that has gone since the last tick gives an
    // empty text.
    const std::optional<OwnOrderValues> order = GetOrderAt(row);
    return order ? OrderText(*order, column) : std::string();
}

void COwnOrdersViewBase::RestoreIsinSelection() {
    CComboSelections* selections = m_context ? m_context->selections : nullptr;
    const int32_t selected = selections ? selections->GetSelectedIsin(m_key) : -1;
    FillIsinItems(m_isin, selected);
    // Called by hand, because Qt sends activated only for a user's choice and not for a selection
    // made in code.
    OnIsinComboSelChange();
}

void COwnOrdersViewBase::FillIsinItems(QComboBox* combo, int32_t selected) const {
    if (m_context && m_context->instruments) {
        FillIsinCombo(combo, m_context->instruments.get(), IsinFlags(), selected);
    } else {
        combo->clear();
        // One entry with data -1 keeps the handler working without an instrument store: it reads
        // -1, the same as for an empty box.
        combo->addItem(Status(1431), -1);
    }
}

void COwnOrdersViewBase::OnIsinComboSelChange() {
    if (!m_isin) return;
    const int index = m_isin->currentIndex();
    const int32_t isin = index < 0 ? -1 : m_isin->itemData(index).toInt();
    if (m_context && m_context->selections) m_context->selections->SetSelectedIsin(m_key, isin);
    // The store takes both filters in one call, so a change in one box has to read the other box
    // too, or that filter would be lost.
    const std::string client =
        m_client ? GetClientFilterText(m_client->GetSelectedText()) : std::string();
    FilterStore(isin, client);
    OnUpdate();
}

void COwnOrdersViewBase::OnClientComboSelChange() {
    if (!m_client) return;
    const std::string text = m_client->GetSelectedText();
    // The client choice is kept by firm as well as by view key, so another firm code has its own
    // saved client.
    if (m_context && m_context->selections) m_context->selections->SetSelection(m_key, Firm(), text);
    const int index = m_isin ? m_isin->currentIndex() : -1;
    FilterStore(index < 0 ? -1 : m_isin->itemData(index).toInt(), GetClientFilterText(text));
    OnUpdate();
}

void COwnOrdersViewBase::RestoreClientSelection() {
    if (!m_client) return;
    const std::string text =
        m_context && m_context->selections ? m_context->selections->GetSelection(m_key, Firm())
                                           : std::string();
    // The first source item is taken when no code was saved or when the saved one is no longer in
    // the box.
    if (text.empty() || m_client->FindAndSelect(-1, text.c_str()) < 0)
        m_client->SelectSourceItem(0);
}

void COwnOrdersViewBase::RestoreSortOrder() {
    if (!m_sort) return;
    const int index = m_context && m_context->selections
                          ? m_context->selections->GetSelectedSortOrder(m_key)
                          : 0;
    // The box has two orders, 0 by client code and 1 by instrument. Another saved number is read
    // as 0.
    m_sort->setCurrentIndex(index == 1 ? 1 : 0);
    OnSortOrderComboSelChange();
}

void COwnOrdersViewBase::OnSortOrderComboSelChange() {
    try {
        const int index = m_sort ? m_sort->currentIndex() : 0;
        if (m_context && m_context->selections)
            m_context->selections->SetSelectedSortOrder(m_key, index);
        // The store does the sorting; the update that follows moves the selection to the new rows
        // and repaints.
        SortStore(index);
        OnUpdate();
    } catch (const std::exception&) {
        ProtocolMessageBox(
            0, (std::string(ClassName()) + "::OnSortOrderComboSelChange(). Exception").c_str(), 0);
    }
}

void COwnOrdersViewBase::RefreshView() {
    if (!m_list) return;
    try {
        m_list->setUpdatesEnabled(false);
        RestoreClientSelection();
        RestoreSortOrder();
        // The instrument goes last because its handler sends both filters to the store, and by
        // then the client box holds its restored code.
        RestoreIsinSelection();
        OnUpdate();
        m_list->setUpdatesEnabled(true);
    } catch (const std::exception&) {
        m_list->setUpdatesEnabled(true);
        ProtocolMessageBox(0, (std::string(ClassName()) + "::RefreshView(). Exception").c_str(), 0);
    }
}

// Opens order entry for a new order or for a change of the focused one. A new order is filled in
// from the focused row if there is one and may start without it; a change needs a row. With
// counter set, a new order takes the opposite direction, so dir 1 becomes 2 and anything else
// becomes 1.
void COwnOrdersViewBase::InsertUpdateOrder(bool add, bool counter, bool by_enter) {
    try {
        // A double click passes by_enter as well, so the setting that makes Enter edit an order
        // applies to it too.
        if (by_enter && Setting(&CTradeAppSettings::OptionEnterUpdate, 0) != 0) add = false;
        OwnOrderEntry entry;
        entry.add = add;
        entry.multileg = Multileg();
        // Without an order the dialog's pending direction stays as it is.
        const bool own_dialog = !m_context || !m_context->open_order_entry;
        if (own_dialog) entry.dir = g_nOrderDir;
        if (Multileg()) entry.price = NoOrderPrice();
        // The focused row decides, not the selection, which may hold several rows or none.
        const int focused = m_list && m_list->currentIndex().isValid() ? m_list->currentIndex().row()
                                                                       : -1;
        if (focused < 0 || focused >= ItemCount()) {
            if (!add) {
                ShowStatus(Status(IDS_NO_ORDER), true);
                return;
            }
        } else {
            const std::optional<OwnOrderValues> order = GetOrderAt(focused);
            // The list can still show a row whose order left the store after the last tick; this
            // is reported instead of opening an entry without an order.
            if (!order) {
                ShowStatus(Status(IDS_NOT_FOUND), true);
                return;
            }
            entry.has_order = true;
            entry.price = order->price;
            entry.amount = order->amount;
            entry.dir = order->dir;
            entry.id_ord = order->id_ord;
            entry.isin_id = order->isin_id;
            entry.client = order->client;
            entry.comment = order->comment;
            // Written without separators, unlike the expiry column.
            entry.expiry = ExpiryText(*order, "%.4d%.2d%.2d");
            if (Multileg()) {
                entry.swap_price = order->swap_price;
                entry.rate = order->rate_price;
                if (m_context && m_context->instruments) {
                    const auto instrument = m_context->instruments->GetInstrument(order->isin_id);
                    // The names differ from the fields: FormatDealIsinDate reads the Rd leg and
                    // FormatOrderIsinDate the Rb leg.
                    entry.rd_leg_expiry = FormatDealIsinDate(*instrument);
                    entry.rb_leg_expiry = FormatOrderIsinDate(*instrument);
                }
            }
            // A change is tied to this view. A new order is tied to the order book if the setting
            // asks for that, and otherwise to no window.
            entry.opener = !add ? OwnOrderEntry::Opener::view
                           : Setting(&CTradeAppSettings::OptionOpenOrderBook, 0) != 0
                               ? OwnOrderEntry::Opener::order_book
                               : OwnOrderEntry::Opener::none;
            if (counter && add) entry.dir = entry.dir == 1 ? 2 : 1;
        }
        if (Setting(&CTradeAppSettings::OptionManyInput, 1) == 0) {
            // When several dialogs are not allowed, the limit is one per direction: an open dialog
            // for dir 1 blocks another for 1 but not one for 2. A direction other than 1 or 2 is
            // refused with the same message.
            const int open = entry.dir < 1 || entry.dir > 2 ? 0
                             : m_context && m_context->open_dialogs
                                 ? m_context->open_dialogs(entry.dir)
                                 : OrderDialogCounter(entry.dir);
            if (entry.dir < 1 || entry.dir > 2 || open > 0) {
                ShowStatus(Status(IDS_MANY_DIALOGS), true);
                return;
            }
        }
        // Set after the order was copied, since a new order takes over its values but must not
        // carry its id.
        if (add) entry.id_ord = -1;
        if (own_dialog)
            OpenOrderEntryDialog(entry);
        else
            m_context->open_order_entry(entry,
                                        entry.opener == OwnOrderEntry::Opener::view ? this : nullptr);
    } catch (const std::exception&) {
        ProtocolMessageBox(
            0, (std::string(ClassName()) + "::InsertUpdateOrder(). Exception").c_str(), 0);
    }
}

// Hands the entry over through the shared order globals, which must be filled before the dialog is
// constructed. Without an order only the direction, and for a multi-leg entry the price, is
// written; the other globals keep their values.
void COwnOrdersViewBase::OpenOrderEntryDialog(const OwnOrderEntry& entry) {
    if (entry.multileg) g_dOrderPrice = entry.price;  // the no-price marker without an order
    if (entry.has_order) {
        g_dOrderPrice = entry.price;
        g_nOrderAmount = entry.amount;
        g_nOrderId = entry.id_ord;
        g_strOrderClientCode = entry.client;
        g_strOrderComment = entry.comment;
        g_strOrderExpiry = entry.expiry;
        if (entry.multileg) {
            g_strOrderRdLegExpiry = entry.rd_leg_expiry;
            g_strOrderRbLegExpiry = entry.rb_leg_expiry;
            g_dOrderSwapPrice = entry.swap_price;
            g_dOrderRate = entry.rate;
        }
    }
    g_nOrderDir = entry.dir;
    QWidget* opener = nullptr;
    if (entry.opener == OwnOrderEntry::Opener::view) {
        opener = this;
    } else if (entry.opener == OwnOrderEntry::Opener::order_book &&
               GetOrderEntryContext().instrument_window) {
        opener = GetOrderEntryContext().instrument_window(entry.isin_id);
    }
    // The current instrument is switched just for the dialog's construction and then put back, so
    // opening an order does not change it for the rest of the program.
    const int32_t current = g_nCurrentIsinId;
    if (entry.has_order) g_nCurrentIsinId = entry.isin_id;
    // The dialog owns itself; a failed start closes it.
    auto* dialog = new CInputClaimDlg(entry.dir, entry.add ? 1 : 0, opener, 0, entry.multileg,
                                      entry.add ? -1 : entry.id_ord);
    g_nCurrentIsinId = current;
    dialog->show();
}

bool COwnOrdersViewBase::DeleteSelectedOrders(bool confirm, const std::string& header,
                                              int64_t order_id) {
    // An order_id of -1 stands for the selected rows; another id names one order, whether it is
    // selected or not.
    return DeleteOrders(confirm, header, order_id, nullptr);
}

bool COwnOrdersViewBase::DeleteOrderForReplacement(int64_t order_id, bool confirm,
                                                   const std::string& question,
                                                   int32_t& deleted_amount) {
    // The caller's amount is written only when the deletion succeeds, so after a false result it
    // holds what it held before.
    return DeleteOrders(confirm, question, order_id, &deleted_amount);
}

// Finds the orders, asks the question, then removes them. True means that each order asked for was
// deleted; a cancelled question, an empty selection or an order that is not found gives false.
bool COwnOrdersViewBase::DeleteOrders(bool confirm, const std::string& header, int64_t order_id,
                                      int32_t* deleted_amount) {
    // The view may go while keys are drained, a question or a transaction
    // waits: after a wait only the context (which outlives every view) is
    // read, and the amount is kept only in a view that still exists.
    const COwnOrdersContext* const context = m_context;
    QPointer<COwnOrdersViewBase> self(this);
    DropQueuedKeys();
    if (!self) return false;
    // Cancel is the default button unless the setting says otherwise, so a stray Enter does not
    // delete.
    const uint32_t type = MB_OKCANCEL | MB_ICONQUESTION |
                          (Setting(&CTradeAppSettings::OptionConfirmYesCancel, 0) != 0 ? 0 : MB_DEFBUTTON2);
    const auto ask = [context, type](int show, const std::string& text) {
        return context && context->message_box ? context->message_box(show, text, type)
                                               : ProtocolMessageBox(show, text.c_str(), type);
    };
    const auto remove = [context, &self, deleted_amount](int64_t id) {
        // Without a delete_order callback nothing is deleted and the result is false. In a run of
        // several orders the amounts are not added up: the last success is the one kept.
        int32_t deleted = 0;
        const bool done = context && context->delete_order && context->delete_order(id, deleted);
        if (done && deleted_amount) *deleted_amount = deleted;
        if (done && self) self->m_deleted_amount = deleted;
        return done;
    };
    std::optional<OwnOrderValues> order;
    if (order_id == -1) {
        std::vector<OwnOrderValues> orders;
        if (m_list && m_list->selectionModel()) {
            QModelIndexList rows = m_list->selectionModel()->selectedRows();
            // Sorted so that the orders are deleted from the top of the list down, whatever order
            // they were selected in.
            std::sort(rows.begin(), rows.end(),
                      [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
            // The orders are copied before the question, because rows can move or vanish while it
            // is open; the ids stay right.
            for (const QModelIndex& row : rows)
                if (auto o = GetOrderAt(row.row())) orders.push_back(*o);
        }
        if (orders.empty()) {
            ShowStatus(Status(IDS_NO_ORDER), true);
            return false;
        }
        if (orders.size() > 1) {
            const std::string count = Printf("%ld", static_cast<long>(orders.size()));
            if (ask(1, FormatResString(IDS_DELETE_MANY, count)) != IDOK) return false;
            // Each failure is reported by the transaction; the rest still go.
            bool all = true;
            // remove stands first, so it runs for each order. With the operands the other way
            // round the first failure would skip the rest: results of true, false, true still mean
            // three calls and a return of false.
            for (const OwnOrderValues& o : orders) all = remove(o.id_ord) && all;
            return all;
        }
        order = orders.front();
    } else {
        // Looks among the filtered orders, so one hidden by the filter is reported as not found.
        order = FindOrder(order_id);
    }
    if (!order) {
        ShowStatus(Status(IDS_NOT_FOUND), true);
        return false;
    }
    if (order->id_ord == 0) {
        ShowStatus(Status(IDS_NOT_OWN), true);
        return false;
    }
    std::string format;
    MakeOrderPriceFormatById(order->isin_id, format, false);
    // Shows the header, price, amount, client, side and comment. The price format comes from the
    // instrument; dir 1 takes resource 1436 and another direction 1435.
    const std::string text =
        header + "    " + Printf(format.c_str(), DeletePrice(*order)) + "    " +
        std::to_string(order->amount) + "    " + order->client + "    " +
        LoadResString(order->dir == 1 ? 1436 : 1435) + "    " + order->comment + "        ";
    // With confirm off the question still goes through ask, with show at 0, and the deletion goes
    // on only if the answer is IDOK.
    if (ask(confirm ? 1 : 0, text) != IDOK) return false;
    return remove(order->id_ord);
}

// A group is a run of neighbouring rows with equal keys. Forward goes to the first row of the next
// group, backward to the last row of the one before. With keys A, A, B, B, C and focus on row 3,
// forward gives row 4 and backward row 1.
void COwnOrdersViewBase::JumpToNextOwnOrder(bool forward) {
    if (!m_list) return;
    try {
        // The key follows the saved sort order, since equal keys stand side by side only in the
        // order the store is sorted by.
        const bool by_isin = m_context && m_context->selections &&
                             m_context->selections->GetSelectedSortOrder(m_key) != 0;
        // One look at the store for the whole walk.
        const std::vector<int64_t> keys = GroupKeys(by_isin);
        const int count = static_cast<int>(std::min<size_t>(keys.size(), INT32_MAX));
        const auto same = [&](int a, int b) {
            return keys[static_cast<size_t>(a)] == keys[static_cast<size_t>(b)];
        };
        const int focused = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
        int target = -1;
        if (forward) {
            // Without focus the walk starts at row 1, because each row is compared with the one
            // above it.
            for (int i = focused < 0 ? 1 : focused + 1; i < count; ++i)
                if (!same(i, i - 1)) {
                    target = i;
                    break;
                }
        } else {
            // Without focus, or with focus past the end, the walk starts from the last row. From
            // the first group i reaches 0 and there is no target.
            int i = focused < 0 || focused >= count ? count - 1 : focused;
            while (i > 0 && same(i, i - 1)) --i;
            if (i > 0) target = i - 1;
        }
        // The keys come fresh from the store, which may already hold more rows than the list has
        // been told about.
        if (target < 0 || target >= m_list->GetItemCount()) return;
        SetRowsSelected(-1, -1, false);
        SetRowsSelected(target, target, true);
        const QModelIndex index = m_list->model()->index(target, 0);
        // The marks were set just above; the flag keeps the selection signal from writing them
        // again.
        m_syncing = true;
        m_list->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_syncing = false;
        m_list->scrollTo(index);
    } catch (const std::exception&) {
        ProtocolMessageBox(
            0, (std::string(ClassName()) + "::JumpToNextOwnOrder(). Exception").c_str(), 0);
    }
}

void COwnOrdersViewBase::ViewInfContract() {
    if (!m_list || !m_list->currentIndex().isValid()) return;
    if (const auto order = GetOrderAt(m_list->currentIndex().row()))
        if (m_context && m_context->show_contract) m_context->show_contract(order->isin_id);
}

void COwnOrdersViewBase::OnDivideOnTriads() {
    ToggleTriads(m_triads);
    // Cell texts are not kept here as they are in the orders log, so a refresh is enough to show
    // the new grouping.
    RefreshView();
}

void COwnOrdersViewBase::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (!m_list) return;
    const QFont* font = HasViewFont() ? &ViewFont() : nullptr;
    m_triads = m_list->ApplyAppearance(Properties(), font);
    if (font)
        for (QWidget* child : {static_cast<QWidget*>(m_isin), static_cast<QWidget*>(m_client),
                               static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_delete),
                               static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_sort)})
            child->setFont(*font);
    // Done last, because a new font can change the row height from which the placement is worked
    // out.
    PlaceChildren();
}

void COwnOrdersViewBase::StoreColumnWidths() {
    if (!m_list) return;
    m_layout.SetSize(m_columns);
    for (int i = 0; i < m_columns && i < m_list->GetColumnCount(); ++i)
        m_layout.items[i].width = m_list->columnWidth(i);
    // Without a document the widths stay in m_layout and are lost with the view.
    if (m_context && m_context->document) m_context->document->SetViewColumns(m_key, m_layout);
}

// The lower half at a quarter of the width: 1600 by 900 at the origin gives x 0 to 399 and y 450
// to 899. A QRect made from two points includes both corners, hence right - 1.
QRect COwnOrdersViewBase::InitialRectIn(const QRect& working) {
    const int left = std::max(working.left(), 0);
    const int top = working.top() + working.height() / 2;
    const int right = left + working.width() / 4;
    return QRect(QPoint(left, top), QPoint(right - 1, working.bottom()));
}

void COwnOrdersViewBase::GetInitialRect(Docking::Rect& rect) const {
    const QRect r = InitialRectIn(Docking::FrameWorkingArea(g_pMainFrame));
    rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void COwnOrdersViewBase::OnCommand(int id) {
    // The shared grid handler gets the command first; the switch sees only what it declines.
    if (!m_list || OnGridCommand(id, ID_HORZ_GRID, *m_list)) return;
    switch (id) {
        case ID_ADD:
            InsertUpdateOrder(true, false, false);
            break;
        case ID_EDIT:
            InsertUpdateOrder(false, false, false);
            break;
        case ID_DELETE:
            DeleteSelectedOrders(Setting(&CTradeAppSettings::OptionConfirmDelete, 0) != 0,
                                 LoadResString(IDS_DELETE_HEADER), -1);
            break;
        case ID_CONTRACT:
            ViewInfContract();
            break;
        case ID_COLUMNS:
            ChooseColumns(*m_list, m_layout);
            RefreshView();
            break;
        case ID_TRIADS:
            OnDivideOnTriads();
            break;
        case ID_OPTIONS:
            if (m_context && m_context->show_options) m_context->show_options(OptionsGroup());
            break;
        case ID_ENTER:
        case ID_SPACE: {
            // The keys typed meanwhile go, so a held key opens one dialog.
            QPointer<COwnOrdersViewBase> self(this);
            DropQueuedKeys();
            // Space opens the opposite direction. Enter keeps the order's own direction and lets
            // the setting turn the new order into a change. The view is tested first, since it can
            // go while the keys are drained.
            if (self) InsertUpdateOrder(true, id == ID_SPACE, id == ID_ENTER);
            break;
        }
        case ID_PREV_GROUP:
            JumpToNextOwnOrder(false);
            break;
        case ID_NEXT_GROUP:
            JumpToNextOwnOrder(true);
            break;
        default:
            break;
    }
}

void COwnOrdersViewBase::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(IDR_MENU));
    const int style = m_list ? m_list->GetGridStyle() : 0;
    // Edit, delete and contract are offered only with a focused row; the other items work without
    // one.
    const bool focused = m_list && m_list->currentIndex().isValid();
    const struct {
        int id;
        int bit;  // -1: the triads; 0: no check mark
    } items[] = {{ID_ADD, 0},        {ID_EDIT, 0},           {ID_DELETE, 0},
                 {0, 0},             {ID_CONTRACT, 0},       {0, 0},
                 {ID_HORZ_GRID, qc::PROP_GRID_HORZ},        {ID_VERT_GRID, qc::PROP_GRID_VERT},
                 {ID_HORZ_HIGHLIGHT, qc::PROP_ZEBRA_ROWS},  {ID_VERT_HIGHLIGHT, qc::PROP_ZEBRA_COLUMNS},
                 {ID_COLUMNS, 0},    {ID_TRIADS, -1},        {0, 0},
                 {ID_OPTIONS, 0}};
    for (const auto& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(LoadResMenuText(IDR_MENU, item.id)));
        action->setData(item.id);
        if (item.id == ID_EDIT || item.id == ID_DELETE) action->setEnabled(focused);
        if (item.id == ID_CONTRACT) action->setEnabled(focused);
        if (item.bit != 0) {
            action->setCheckable(true);
            action->setChecked(item.bit < 0 ? m_triads : (style & item.bit) != 0);
        }
    }
    SetMenuStripIcons(menu, screen(), {ID_ADD, ID_EDIT, ID_DELETE, ID_OPTIONS});
}

void COwnOrdersViewBase::ShowContextMenu(const QPoint& global) {
    QMenu menu(this);
    FillContextMenu(menu);
    if (QAction* chosen = menu.exec(global)) OnCommand(chosen->data().toInt());
}

// Returning true swallows the event and false leaves it to the watched control. A key that maps to
// a command is passed to OnCommand and swallowed.
bool COwnOrdersViewBase::eventFilter(QObject* watched, QEvent* e) {
    // This only shows what Enter will do under the present setting; the focus event itself goes on
    // as usual.
    if (e->type() == QEvent::FocusIn && watched == m_list)
        ShowStatus(Status(Setting(&CTradeAppSettings::OptionEnterUpdate, 0) != 0 ? IDS_ENTER_UPDATE
                                                                                 : IDS_ENTER_ADD),
                   false);
    // The right button alone is caught here, so a left double click still reaches the list, where
    // it opens an order entry.
    if (e->type() == QEvent::MouseButtonDblClick && m_list && watched == m_list->viewport() &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        ViewInfContract();
        return true;
    }
    if (e->type() != QEvent::KeyPress) return CMenuDockView::eventFilter(watched, e);
    auto* key = static_cast<QKeyEvent*>(e);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    int command = 0;
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // In the client box Enter opens or closes the popup and does not reach the order
            // commands.
            if (watched == m_client) {
                m_client->view()->isVisible() ? m_client->hidePopup() : m_client->showPopup();
                return true;
            }
            // These boxes handle Enter themselves; without this line choosing an entry by key
            // could open an order dialog.
            if (watched == m_isin || watched == m_sort) return false;
            command = ID_ENTER;
            break;
        case Qt::Key_Space:
            // Space means an order only in the list; elsewhere it stays with the control that has
            // the focus.
            if (watched != m_list) return false;
            command = ID_SPACE;
            break;
        // F5, F8 and Delete work from each of the filtered controls, not just from the list.
        case Qt::Key_F5:
            command = ID_EDIT;
            break;
        case Qt::Key_F8:
        case Qt::Key_Delete:
            command = ID_DELETE;
            break;
        case Qt::Key_Up:
            // A plain arrow leaves command at 0 and so moves through the rows in the normal way.
            if (ctrl && watched == m_list) command = ID_PREV_GROUP;
            break;
        case Qt::Key_Down:
            if (ctrl && watched == m_list) command = ID_NEXT_GROUP;
            break;
        default:
            break;
    }
    if (command == 0) return CMenuDockView::eventFilter(watched, e);
    OnCommand(command);
    return true;
}

bool COwnOrdersViewBase::event(QEvent* e) {
    // The same message number as in the orders log, so COrdersLogPanes can start either kind of
    // view without knowing which one it has.
    if (auto* m = qc::CMessageEvent::From(e);
        m && m->Message() == CFutOrdersLogView::kWmInitialUpdate) {
        OnInitialUpdate();
        return true;
    }
    return CMenuDockView::event(e);
}

void COwnOrdersViewBase::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    PlaceChildren();
}

void COwnOrdersViewBase::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    // The focus is passed on to the list, because the order keys are caught by the filter on the
    // child controls and not by the pane.
    if (m_list) m_list->setFocus();
    ShowStatus(Status(IDS_STATUS), false);
}

// --- the own orders ------------------------------------------------------

CFutOrdersView::CFutOrdersView(const COwnOrdersContext* context, QWidget* parent)
    : COwnOrdersViewBase(context, kColumns, parent) {
    setObjectName(GetViewKey());
}

const ListColumnDef* CFutOrdersView::Columns() const {
    return g_own_orders_columns;
}

namespace {
auto BookReader(const COwnOrdersContext* c) {
    // The context's own callback is preferred to the document. With neither, an empty reader comes
    // back, which the store helpers test for and treat as no orders.
    if (c && c->order_book) return c->order_book();
    return c && c->document ? c->document->GetOrderBookReader()
                            : ext::CZvDSLockReader<CZvFutOrderBookDataStream>({});
}
auto MultilegReader(const COwnOrdersContext* c) {
    // The same order of choice for the multi-leg store.
    if (c && c->multileg_orders) return c->multileg_orders();
    return c && c->document ? c->document->GetMultilegOrdersReader()
                            : ext::CZvDSLockReader<CZvMultilegOrdersDataStream>({});
}
}  // namespace

std::optional<OwnOrderValues> CFutOrdersView::GetOrderAt(int row) const {
    // A reader is taken for this one call and not kept, so two calls in a row may see different
    // states of the store.
    return OrderAt(BookReader(m_context), row);
}
std::optional<OwnOrderValues> CFutOrdersView::FindOrder(int64_t id_ord) const {
    return OrderById(BookReader(m_context), id_ord);
}
int CFutOrdersView::StoreCount() const {
    return CountOf(BookReader(m_context));
}
bool CFutOrdersView::RowSelected(int row) const {
    return SelectedAt(BookReader(m_context), row);
}
void CFutOrdersView::SetRowsSelected(int first, int last, bool on) {
    MarkRows(BookReader(m_context), first, last, on);
}
std::vector<int64_t> CFutOrdersView::GroupKeys(bool by_isin) const {
    return KeysOf(BookReader(m_context), by_isin);
}
void CFutOrdersView::SortStore(int index) {
    // Index 1 sorts by instrument and another index by client code. This has to agree with the
    // keys of GroupKeys, or the jump between groups would find the groups broken up.
    if (auto reader = BookReader(m_context))
        reader->SetViewOrderListSort(index == 1 ? CompareOrdersByIsin : CompareOrdersByCode);
}
void CFutOrdersView::FilterStore(int32_t isin_id, const std::string& client) {
    if (auto reader = BookReader(m_context)) reader->SetViewFilter(isin_id, client);
}

std::string CFutOrdersView::OrderText(const OwnOrderValues& order, int column) const {
    ext::CZvFutSessContentsDataStream* instruments =
        m_context && m_context->instruments ? m_context->instruments.get() : nullptr;
    switch (column) {
        case 0:
            return instruments ? instruments->GetInstrumentName(order.isin_id) : std::string();
        case 1:
            return instruments ? FormatTriads(instruments->FormatPrice(order.isin_id, order.price, false))
                               : std::string();
        case 2:
            return Printf("%d", order.amount);
        case 3:
            return order.client;
        case 4:
            // Only dir 2, a sale, gets a mark; the cell of a purchase stays empty.
            return order.dir == 2 ? LoadResString(1434) : std::string();
        case 5:
            try {
                // The setting is held between 0 and 5 digits, so 9 is shown as 5. If the value
                // cannot be calculated, the exception ends here as an empty cell and does not
                // reach the painting code.
                const int digits = std::clamp(Setting(&CTradeAppSettings::nProfitDigit, 3), 0, 5);
                return Printf("%.*f", digits, CalcContractValueById(order.isin_id, order.price));
            } catch (const std::exception&) {
                return {};
            }
        case 6:
            return order.comment;
        case 7:
            return ExpiryText(order, "%.4d/%.2d/%.2d");
        default:
            return {};
    }
}

namespace {
const ColorEntry& OutOfBoundsEntry(const COwnOrdersContext* c) {
    // The context may bring its own colour table; the program's table is used otherwise.
    return (c && c->colors ? *c->colors : g_ColorTable)[ColorId::OrdersOutOfBound];
}
}  // namespace

bool CFutOrdersView::IsOrderOutOfBounds(int row) const {
    // Tested before the order is read, so a switched-off colour costs no store access while cells
    // are painted.
    if (OutOfBoundsEntry(m_context).on == 0) return false;
    const auto order = GetOrderAt(row);
    if (!order || !m_context || !m_context->instruments) return false;
    const auto instrument = m_context->instruments->GetInstrument(order->isin_id);
    // The limits are distances from last_cl_quote: a quote of 100 with 5 up and 4 down allows 96
    // to 105. The small margin keeps a price right on a limit from being coloured through
    // rounding.
    return order->price > instrument->last_cl_quote + instrument->limit_up + 0.000001 ||
           order->price < instrument->last_cl_quote - instrument->limit_down - 0.000001;
}

bool CFutOrdersView::RowColors(int row, uint32_t& text, uint32_t& back) const {
    // On false both colours are left as the caller passed them in.
    if (!IsOrderOutOfBounds(row)) return false;
    const ColorEntry& entry = OutOfBoundsEntry(m_context);
    text = entry.text;
    back = entry.fon;
    return true;
}

// --- the own multi-leg orders --------------------------------------------

CMultilegOrdersView::CMultilegOrdersView(const COwnOrdersContext* context, QWidget* parent)
    : COwnOrdersViewBase(context, kColumns, parent) {
    setObjectName(GetViewKey());
}

const ListColumnDef* CMultilegOrdersView::Columns() const {
    return g_multileg_orders_columns;
}

std::optional<OwnOrderValues> CMultilegOrdersView::GetOrderAt(int row) const {
    return OrderAt(MultilegReader(m_context), row);
}
std::optional<OwnOrderValues> CMultilegOrdersView::FindOrder(int64_t id_ord) const {
    return OrderById(MultilegReader(m_context), id_ord);
}
int CMultilegOrdersView::StoreCount() const {
    return CountOf(MultilegReader(m_context));
}
bool CMultilegOrdersView::RowSelected(int row) const {
    return SelectedAt(MultilegReader(m_context), row);
}
void CMultilegOrdersView::SetRowsSelected(int first, int last, bool on) {
    MarkRows(MultilegReader(m_context), first, last, on);
}
std::vector<int64_t> CMultilegOrdersView::GroupKeys(bool by_isin) const {
    return KeysOf(MultilegReader(m_context), by_isin);
}
void CMultilegOrdersView::SortStore(int index) {
    if (auto reader = MultilegReader(m_context))
        reader->SetViewOrderListSort(index == 1 ? CompareMultilegOrdersByIsin
                                                : CompareMultilegOrdersByCode);
}
void CMultilegOrdersView::FilterStore(int32_t isin_id, const std::string& client) {
    if (auto reader = MultilegReader(m_context)) reader->SetViewFilter(isin_id, client);
}

std::string CMultilegOrdersView::OrderText(const OwnOrderValues& order, int column) const {
    ext::CZvFutSessContentsDataStream* instruments =
        m_context && m_context->instruments ? m_context->instruments.get() : nullptr;
    // Columns 3, 5, 6, 7 and 8 need the order alone. For the others a missing instrument store
    // ends here, which lets the cases below use the pointer without a test.
    if (instruments == nullptr && column != 3 && column != 5 && column != 6 && column != 7 &&
        column != 8)
        return {};
    switch (column) {
        case 0:
            return instruments->GetInstrumentName(order.isin_id);
        case 1:
            return FormatTriads(instruments->GetInstrument(order.isin_id)->FormatPriceA(order.rate_price));
        case 2:
            return FormatTriads(instruments->GetInstrument(order.isin_id)->FormatPriceB(order.swap_price));
        case 3:
            return Printf("%d", order.amount);
        case 4: {
            // Held to the end of the case, so the instrument and the lookup of its leg both happen
            // under one reader.
            ext::CZvDSLockReader<ext::CZvFutSessContentsDataStream> reader(m_context->instruments);
            const auto instrument = instruments->GetInstrument(order.isin_id);
            // No value is shown for an instrument that has bit 0x100 together with type 2, or that
            // has bit 0x10000.
            if (((instrument->signs & 0x100) && instrument->multileg_type == 2) ||
                (instrument->signs & 0x10000))
                return {};
            // The amount times the money value of the price on the Rd leg: 3 at 250.5 gives
            // 751.50. A leg that is not in the store counts as 0 and shows 0.00.
            return FormatTriads(Printf(
                "%.2f", order.amount * CalcPriceValueById(*instruments, instrument->isin_id_rd,
                                                          order.price)));
        }
        case 5:
            return order.client;
        case 6:
            return order.dir == 2 ? LoadResString(1434) : std::string();
        case 7:
            return order.comment;
        case 8:
            return ExpiryText(order, "%.4d/%.2d/%.2d");
        default:
            return {};
    }
}

// --- shared ---------------------------------------------------------------

double CalcPriceValueById(ext::CZvFutSessContentsDataStream& store, int32_t isin_id,
                          double price) {
    // Looks in the id map itself, so an unknown id or an empty entry can be told apart from a real
    // instrument and gives 0.
    const auto& ids = store.GetIdMap();
    const auto it = ids.find(isin_id);
    if (it == ids.end() || !it->second) return 0;
    return it->second->PriceToMoney(price);
}

std::string FormatIsinDate(const FutSessContentsRecord& instrument) {
    return DateText(instrument.d_exp);
}
std::string FormatOrderIsinDate(const FutSessContentsRecord& instrument) {
    const auto leg = instrument.GetInstrumentRb();
    // Without a leg the date comes from a record built on null, so the caller needs no case of its
    // own for single instruments.
    return leg ? FormatIsinDate(*leg) : FormatIsinDate(FutSessContentsRecord(nullptr));
}
std::string FormatDealIsinDate(const FutSessContentsRecord& instrument) {
    const auto leg = instrument.GetInstrumentRd();
    return leg ? FormatIsinDate(*leg) : FormatIsinDate(FutSessContentsRecord(nullptr));
}

// Both factories keep the context pointer, so it must outlive the registration and the views made
// through it. The results are joined only at the end, so the second class is registered even when
// the first one fails.
bool RegisterOwnOrdersViews(const COwnOrdersContext* context) {
    const bool own = Docking::RegisterDockViewClass(
        "CFutOrdersView", [context](QWidget* parent) { return new CFutOrdersView(context, parent); });
    const bool multileg = Docking::RegisterDockViewClass(
        "CMultilegOrdersView",
        [context](QWidget* parent) { return new CMultilegOrdersView(context, parent); });
    return own && multileg;
}
