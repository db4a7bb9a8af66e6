/*
 * Shows the firm's negotiated orders, plain and multi-leg, in modeless list dialogs and lets the
 * user add, edit or delete them. The list holds no order data: a timer that runs while the dialog
 * is visible sets the row count, and each cell copies its order out of the store through a
 * short-lived locked reader. Both kinds share one base class and differ in columns, store and cell
 * texts. An add or edit copies the selected order into the global order fields and then opens the
 * entry dialog, so the fields must be filled first. Stores, settings and replaceable actions come
 * from one shared context, which is set before the dialogs are used.
 */
#include "no_system_order.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/instrument_codes.h"
#include "base/language_modules.h"
#include "base/order_sort.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "contractspec/contract_dlg.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/schemes/fut_info.h"
#include "ext/user_props.h"
#include "gui/ansi_text.h"
#include "gui/own_orders_view.h"
#include "gui/protocol_box.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "offsystem/no_system_deal.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"

namespace qc = QorControls;

int32_t g_nNegotiatedOrderSort = 0;
int32_t g_nNegotiatedMultilegOrderSort = 0;

namespace {

// One context serves every dialog here. Its members may be empty, so each use tests its member
// first and falls back to a default value, an empty result or the main program's own window.
CNoSystemContext g_context;

std::string Printf(const char* format, auto... args) {
    return NoSystemPrintf(format, args...);
}

// A year of 1970 or earlier is "not set".
std::string DateText(int year, int month, int day, const char* format) {
    // The three numbers go to the format in the order year, month, day. With "%.4d/%.2d/%.2d",
    // 2024, 3, 5 gives 2024/03/05, while year 1970 gives an empty text and so a blank cell.
    return year >= 1971 ? Printf(format, year, month, day) : std::string();
}

std::string TrimRight(std::string text) {
    return std::string(ownorders::TrimTrailingBlanks(text));
}

// Copies the fields the dialogs need into plain values, so callers can go on using the order after
// the reader that gave the record is gone. The record type supplies its own column table, which
// lets one function serve both stores.
template <class Record>
NegotiatedOrderValues ValuesOf(const Record& r) {
    using T = typename Record::table;
    NegotiatedOrderValues v;
    v.id_ord = r.id_ord();
    v.isin_id = r.isin_id();
    v.dir = r.dir();
    v.amount = r.amount();
    v.status = r.status();
    v.price = r.price;
    v.firm = std::string(r.firm_code());
    v.client = std::string(r.client_key());
    v.comment = ext::ReadField(r.row, T::comment);
    v.login_from = ext::ReadField(r.row, T::login_from);
    v.broker_to_vqn = ext::ReadField(r.row, T::broker_to_vqn);
    v.broker_from_vqn = ext::ReadField(r.row, T::broker_from_vqn);
    const ZvTIME exp = ext::ReadField(r.row, T::date_exp);
    v.exp_year = exp.year, v.exp_month = exp.month, v.exp_day = exp.day;
    // Decided at compile time: only a record type that has swap_price gets the rate, the swap
    // price and the moment. For other records those values keep the defaults of
    // NegotiatedOrderValues.
    if constexpr (requires { r.swap_price; }) {
        v.rate_price = r.rate_price;
        v.swap_price = r.swap_price;
        const ZvTIME moment = ext::ReadField(r.row, T::moment);
        v.moment_year = moment.year, v.moment_month = moment.month, v.moment_day = moment.day;
    }
    return v;
}

// The reader is taken by value and lives until the copy is made. The row is checked against the
// list as it is now, because the count the view works with was read earlier: with three orders
// left, row 3 gives no value instead of a read past the end.
template <class Reader>
std::optional<NegotiatedOrderValues> OrderAt(Reader reader, int row) {
    if (!reader || row < 0) return std::nullopt;
    const auto& list = reader->GetFirmOtcOrders();
    if (static_cast<size_t>(row) >= list.size()) return std::nullopt;
    return ValuesOf(*list[static_cast<size_t>(row)]);
}

template <class Reader>
int CountOf(Reader reader) {
    // The size is capped before the cast so that a huge list cannot turn into a negative row
    // count. Without a reader the list simply has no rows.
    return reader ? static_cast<int>(std::min<size_t>(reader->GetFirmOtcOrders().size(), INT32_MAX))
                  : 0;
}

// Each call asks for a new reader, so two calls in a row may see different lists. Without a
// provider the result is an empty reader, which OrderAt and CountOf test for before use.
auto BookReader() {
    return g_context.order_book ? g_context.order_book()
                                : ext::CZvDSLockReader<CZvFutOrderBookDataStream>({});
}
auto MultilegReader() {
    return g_context.multileg_orders ? g_context.multileg_orders()
                                     : ext::CZvDSLockReader<CZvMultilegOrdersDataStream>({});
}

// A row's position here is the column number that CNoSystemOrder::OrderText switches on, so moving
// a row means changing the cases too. The table is not const because it is registered through a
// pointer that allows changes.
ListColumnDef g_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1772, 1, nullptr, 2900},
    {nullptr, qc::LVCFMT_RIGHT, 1773, 1, nullptr, 2901},
    {nullptr, qc::LVCFMT_RIGHT, 1774, 1, nullptr, 2902},
    {nullptr, qc::LVCFMT_CENTER, 1775, 1, nullptr, 2903},
    {nullptr, qc::LVCFMT_CENTER, 1776, 1, nullptr, 2904},
    {nullptr, qc::LVCFMT_LEFT, 1777, 1, nullptr, 2905},
    {nullptr, qc::LVCFMT_LEFT, 1778, 1, nullptr, 2906},
    {nullptr, qc::LVCFMT_RIGHT, 1779, 1, nullptr, 2907},
    {nullptr, qc::LVCFMT_LEFT, 1780, 1, nullptr, 2908},
    {nullptr, qc::LVCFMT_CENTER, 1783, 1, nullptr, 2911},
    {nullptr, qc::LVCFMT_CENTER, 1784, 1, nullptr, 2912},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The text ids do not follow the positions: 3203 stands at position 12 and 3215 at 14.
// CNoSystemMultilegOrder::OrderText goes by position, so insert or move a row only together with
// its cases.
ListColumnDef g_multileg_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 3202, 1, nullptr, 3230},
    {nullptr, qc::LVCFMT_LEFT, 3204, 1, nullptr, 3232},
    {nullptr, qc::LVCFMT_LEFT, 3205, 1, nullptr, 3233},
    {nullptr, qc::LVCFMT_RIGHT, 3206, 1, nullptr, 3234},
    {nullptr, qc::LVCFMT_RIGHT, 3207, 1, nullptr, 3235},
    {nullptr, qc::LVCFMT_RIGHT, 3208, 1, nullptr, 3236},
    {nullptr, qc::LVCFMT_RIGHT, 3209, 1, nullptr, 3237},
    {nullptr, qc::LVCFMT_RIGHT, 3210, 1, nullptr, 3238},
    {nullptr, qc::LVCFMT_CENTER, 3211, 1, nullptr, 3239},
    {nullptr, qc::LVCFMT_CENTER, 3212, 1, nullptr, 3240},
    {nullptr, qc::LVCFMT_LEFT, 3213, 1, nullptr, 3241},
    {nullptr, qc::LVCFMT_LEFT, 3214, 1, nullptr, 3242},
    {nullptr, qc::LVCFMT_LEFT, 3203, 1, nullptr, 3231},
    {nullptr, qc::LVCFMT_LEFT, 3249, 1, nullptr, 3250},
    {nullptr, qc::LVCFMT_RIGHT, 3215, 1, nullptr, 3243},
    {nullptr, qc::LVCFMT_LEFT, 3216, 1, nullptr, 3244},
    {nullptr, qc::LVCFMT_CENTER, 3219, 1, nullptr, 3247},
    {nullptr, qc::LVCFMT_CENTER, 3220, 1, nullptr, 3248},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The instrument has no price field of its own.
bool HasNoPriceField(const FutSessContentsRecord& instrument) {
    // Flag 0x10000 is enough alone, while 0x100 counts only together with multileg_type 2. So
    // signs 0x100 with type 1 still has a price. The multi-leg list leaves columns 4 and 6 blank
    // when this is true.
    return (instrument.signs & 0x10000) != 0 ||
           ((instrument.signs & 0x100) != 0 && instrument.multileg_type == 2);
}

QString Res(uint32_t id) {
    return NoSystemRes(id);
}

QString DialogText(int dialog, int control, const char* builtin) {
    return NoSystemDialogText(dialog, control, builtin);
}

}  // namespace

QString NoSystemRes(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

QString NoSystemDialogText(int dialog, int control, const char* builtin) {
    // The built-in text is used when the resource lookup gives an empty one, so a control is not
    // left without a caption. Control 0 stands for the window title.
    const std::string text =
        LoadResDialogText(static_cast<uint32_t>(dialog), static_cast<uint32_t>(control));
    return QString::fromStdString(text.empty() ? std::string(builtin) : text);
}

// The dialogs read the context at each use, so a new one also reaches dialogs that are already
// open. The refresh period is the exception: it is read when a dialog is shown.
void SetNoSystemContext(const CNoSystemContext& context) {
    g_context = context;
}

const CNoSystemContext& GetNoSystemContext() {
    return g_context;
}

void RegisterNoSystemDialogs() {
    // Initialising comes before showing because it builds the controls and columns, and showing
    // starts the timer that refreshes them.
    const auto make = [](CNoSystemOrderBase* dialog) -> QDialog* {
        dialog->OnInitDialog();
        dialog->show();
        return dialog;
    };
    RegisterFrameWindow(frame_cmd::kNoSystemOrders,
                        [make](QWidget* parent) { return make(new CNoSystemOrder(parent)); });
    RegisterFrameWindow(frame_cmd::kNoSystemMultilegOrders, [make](QWidget* parent) {
        return make(new CNoSystemMultilegOrder(parent));
    });
    RegisterNoSystemDealDialogs();
}

// With flag 0x10000 the instrument's own code_vcb is the text. Otherwise the code of the Rb
// instrument is tried first and that of the Rd one only if the first is missing or empty, so the
// result can still be empty.
std::string RepoInstrumentText(const FutSessContentsRecord& instrument) {
    if (instrument.signs & 0x10000) return instrument.code_vcb;
    std::string code;
    if (const auto rb = instrument.GetInstrumentRb()) GetIsinForDisplay(*rb, code);
    if (code.empty())
        if (const auto rd = instrument.GetInstrumentRd()) GetIsinForDisplay(*rd, code);
    return code;
}

// The firm has the rights when its record carries a vqn_code that is more than blanks. No store,
// no entry for the code or an empty entry all mean no rights. The lock covers both the search and
// the reading of the field, since the record belongs to the store's map.
bool FirmHasOffSystemRights(CZvFutInfoDataStream* fut_info) {
    if (fut_info == nullptr) return false;
    using d = ext::schemes::fut_info::diler;
    ext::scoped_lock lock(fut_info->GetLock());
    const auto& firms = fut_info->FirmMap();
    const auto found = firms.find(g_szOwnClientCode);
    if (found == firms.end() || !found->second) return false;
    return !TrimRight(ext::ReadField(found->second->data(), d::vqn_code)).empty();
}

// --- CNoSystemOrderBase -------------------------------------------------

CNoSystemOrderBase::CNoSystemOrderBase(int template_id, QWidget* parent)
    : QDialog(parent), m_template(template_id) {
    // The controls are not made here. Building them needs virtual methods of the derived class,
    // such as Columns(), which cannot be reached while the base is being constructed; OnInitDialog
    // does it later.
    setObjectName(QString::number(template_id));
    setModal(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimerTick(); });
}

CNoSystemOrderBase::~CNoSystemOrderBase() {
    m_timer.stop();
}

// The caller names the setting by member pointer and gives the value to use when there are no
// settings. The tool tips, for example, fall back to 1 and are on.
int CNoSystemOrderBase::Setting(int32_t CTradeAppSettings::*field, int fallback) const {
    return g_context.settings ? g_context.settings->*field : fallback;
}

ext::CZvFutSessContentsDataStream* CNoSystemOrderBase::Instruments() const {
    return g_context.instruments ? g_context.instruments.get() : nullptr;
}

// Called from the catch blocks of the handlers, so an exception is reported under the class and
// operation name and does not travel on into Qt's event loop.
void CNoSystemOrderBase::Protocol(const char* operation) const {
    ProtocolMessageBox(0, (std::string(ClassName()) + "::" + operation + "(). Exception").c_str(),
                       0);
}

// Finds a control by its id written in decimal, which works only because CreateControls gives each
// control that object name. The result is null for an id no control has.
QWidget* CNoSystemOrderBase::Item(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void CNoSystemOrderBase::CreateControls() {
    m_list = new qc::CListViewCtrl(this, this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetShowSelectionAlways(true);
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setFrameShadow(QFrame::Plain);
    m_sort_label = new QLabel(DialogText(m_template, IDC_SORT_LABEL, "Sort by"), this);
    m_sort_label->setObjectName(QString::number(IDC_SORT_LABEL));
    m_sort = new qc::CQorComboBox(this);
    m_sort->setObjectName(QString::number(IDC_SORT));
    m_name = new qc::CQorEdit(this);
    m_name->setObjectName(QString::number(IDC_NAME));
    m_name->setReadOnly(true);
    const struct {
        QPushButton** button;
        int id;
        const char* builtin;
    } buttons[] = {{&m_edit, IDC_EDIT, "Edit"},
                   {&m_delete, IDC_DELETE, "Delete"},
                   {&m_add, IDC_ADD, "Add"},
                   {&m_exit, IDC_EXIT, "E&xit"}};
    // Auto-default is switched off so that QDialog does not choose one of these buttons to press
    // on Enter. Enter belongs to eventFilter, which starts an order entry.
    for (const auto& b : buttons) {
        *b.button = new QPushButton(DialogText(m_template, b.id, b.builtin), this);
        (*b.button)->setObjectName(QString::number(b.id));
        (*b.button)->setAutoDefault(false);
    }
    connect(m_edit, &QPushButton::clicked, this, [this] { InsertUpdateOrder(0); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteSelectedOrder(); });
    connect(m_add, &QPushButton::clicked, this, [this] { InsertUpdateOrder(1); });
    connect(m_exit, &QPushButton::clicked, this, [this] { reject(); });
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. The
    // index is stored first because OnSortOrderComboSelChange reads it back through SortChoice().
    connect(m_sort, &QComboBox::activated, this, [this](int index) {
        SortChoice() = index;
        OnSortOrderComboSelChange();
    });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { InsertUpdateOrder(1); });
    // The connection belongs to the selection model the list has now. Giving the list another
    // model later would replace that object, and the name field would stop following the
    // selection.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        try {
            SetSelectedIsinAsCurrent();
        } catch (...) {
            Protocol("OnItemChanged");
        }
    });
    // The accelerators (Enter, Delete) come before any control's own keys.
    m_list->viewport()->installEventFilter(this);
    // Only direct children are covered here, and the list's viewport is a child of the list, which
    // is why it gets the filter separately. A control created after this loop would miss the Enter
    // and Delete keys.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);

    auto* top = new QHBoxLayout;
    top->addWidget(m_sort_label);
    top->addWidget(m_sort, 1);
    top->addWidget(m_name, 2);
    auto* bottom = new QHBoxLayout;
    for (QPushButton* b : {m_edit, m_delete, m_add, m_exit}) bottom->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);
    resize(640, 300);
}

// Call it once, before the dialog is shown: the controls must exist before columns are inserted,
// and the columns must be registered before that. It returns false, after a message, when the firm
// lacks the rights; the dialog is fully built by then.
bool CNoSystemOrderBase::OnInitDialog() {
    // 1-3: the column table, the sort choices and the remembered choice.
    CLanguageModules::Instance().RegisterColumnTable(const_cast<ListColumnDef*>(Columns()));
    setWindowTitle(DialogText(m_template, 0, Multileg() ? "OTC multileg orders" : "OTC orders"));
    CreateControls();
    m_sort->addItem(Res(SortText(0)));
    m_sort->addItem(Res(SortText(1)));
    // Any remembered value other than 1 selects the first entry. Setting the index does not emit
    // activated, so the store gets its sort order from the explicit call further down.
    m_sort->setCurrentIndex(SortChoice() == 1 ? 1 : 0);
    // 5-6: the font, the place, the columns.
    GetAdditionalProperties();
    // Puts the dialog's centre on the owner's. For an owner of 1000 by 800 at 0,0 and a dialog of
    // 640 by 300, the centres are 499,399 and 319,149, so the corner goes to 180,250.
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    qc::CListViewCtrl::EnableHeaderToolTips(Setting(&CTradeAppSettings::OptionToolTip, 1) != 0);
    m_list->InsertColumns(Columns(), ColumnCount());
    m_list->AutoSizeColumns(true, -1);
    // 7: the remembered choice applied to the store.
    OnSortOrderComboSelChange();
    m_initialised = true;
    // 9: the status text, or the missing rights.
    if (FirmHasOffSystemRights(g_context.fut_info)) {
        const std::string status = LoadResString(StatusTextId());
        if (!status.empty()) {
            if (g_context.show_status)
                g_context.show_status(status);
            else if (g_pMainFrame)
                g_pMainFrame->SetStatusText(status);
        }
        m_list->setFocus();
        return true;
    }
    ProtocolMessageBox(1, LoadResString(IDS_NO_RIGHTS).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

void CNoSystemOrderBase::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        Protocol("GetAdditionalProperties");
    }
}

// The timer runs only between show and hide, so a hidden dialog does not keep asking the store.
// The first tick comes one full period after the dialog appears.
void CNoSystemOrderBase::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    EnableRefreshTimer(true);
}

void CNoSystemOrderBase::hideEvent(QHideEvent* e) {
    EnableRefreshTimer(false);
    QDialog::hideEvent(e);
}

void CNoSystemOrderBase::EnableRefreshTimer(bool shown) {
    if (!shown) {
        m_timer.stop();
        return;
    }
    const int period =
        g_context.settings ? static_cast<int>(g_context.settings->re_ask_period) : 250;
    // The period in milliseconds never goes below 250: a setting of 100 gives 250, one of 1000
    // stays. It is read only here, so a changed setting takes effect the next time the dialog is
    // shown.
    m_timer.start(std::max(period, 250));
}

void CNoSystemOrderBase::OnTimerTick() {
    RefreshView();
}

// The count and the cell texts are read through separate readers, so the store may shrink in
// between; such a row is then drawn blank. The viewport is repainted even when the count is
// unchanged, since the orders may have changed. The name is set again because another order may
// now stand in the selected row.
void CNoSystemOrderBase::RefreshView() {
    if (!m_list) return;
    ++m_refreshes;
    m_list->SetItemCount(StoreCount());
    if (Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0)
        m_list->AutoSizeColumns(true, -1);
    m_list->viewport()->update();
    SetSelectedIsinAsCurrent();
}

void CNoSystemOrderBase::reject() {
    QDialog::reject();
    DropQueuedKeys();
}

void CNoSystemOrderBase::accept() {
    // Both ways of closing end the same way: the dialog is hidden, not destroyed, and hiding it
    // stops the timer.
    reject();
}

// Returning true consumes the event. A right double click opens the contract and does not reach
// the list, whose doubleClicked signal would start an entry. Enter is taken from every filtered
// child, so on a focused button it starts an entry instead of pressing it. Gaining focus only
// updates the name and is passed on.
bool CNoSystemOrderBase::eventFilter(QObject* watched, QEvent* e) {
    if (m_list && watched == m_list->viewport() && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        ViewInfContract();
        return true;
    }
    if (e->type() == QEvent::KeyPress && watched != m_list->viewport()) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            DropQueuedKeys();
            InsertUpdateOrder(1);
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            DeleteSelectedOrder();
            return true;
        }
    }
    if (m_list && watched == m_list && e->type() == QEvent::FocusIn) SetSelectedIsinAsCurrent();
    return QDialog::eventFilter(watched, e);
}

int CNoSystemOrderBase::ItemCount() const {
    return m_list ? m_list->GetItemCount() : 0;
}

// The order is copied first and its reader is gone before OrderText runs, so the order store is
// not held while instruments are looked up. A row that has left the store gives an empty text.
std::string CNoSystemOrderBase::CellText(int row, int column) const {
    if (column < 0 || column >= ColumnCount()) return {};
    const std::optional<NegotiatedOrderValues> order = GetOrderAt(row);
    return order ? OrderText(*order, column) : std::string();
}

// Gives -1 when nothing is selected. The list allows a single selection, so the first selected row
// is the only one.
int CNoSystemOrderBase::SelectedRow() const {
    if (!m_list || !m_list->selectionModel()) return -1;
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void CNoSystemOrderBase::ShowError(uint32_t id) {
    if (Setting(&CTradeAppSettings::OptionBeepAnyError, 1) != 0) QApplication::beep();
    const std::string text = LoadResString(id);
    if (g_context.show_status)
        g_context.show_status(text);
    else if (g_pMainFrame)
        g_pMainFrame->SetStatusText(text);
}

void CNoSystemOrderBase::OnSortOrderComboSelChange() {
    try {
        SetStoreComparator(SortChoice() == 1 ? 1 : 0);
    } catch (...) {
        Protocol("OnSortOrderComboSelChange");
    }
}

// Only fills the read-only name field; the global current instrument is changed in
// InsertUpdateOrder. With no selection, or an order that is gone, the previous name stays.
void CNoSystemOrderBase::SetSelectedIsinAsCurrent() {
    try {
        const int row = SelectedRow();
        if (row < 0 || !m_name) return;
        const std::optional<NegotiatedOrderValues> order = GetOrderAt(row);
        if (!order) return;
        m_name->setText(FromAnsi(InstrumentTitle(order->isin_id)));
    } catch (...) {
        Protocol("SetSelectedIsinAsCurrent");
    }
}

std::string CNoSystemOrderBase::InstrumentTitle(int32_t isin_id) const {
    return Instruments() ? Instruments()->GetInstrument(isin_id)->name : std::string();
}

// Chooses the client code to start with when answering another firm's order: flag 0x4 of the
// instrument selects the VQN standard default. The multi-leg dialog overrides this and takes that
// default for every instrument.
std::string CNoSystemOrderBase::OtherFirmClient(const FutSessContentsRecord& instrument) const {
    return (instrument.signs & 0x4) ? CInvestorDlg::GetDefaultVqnStandardInvestorCode()
                                    : CInvestorDlg::GetDefaultInvestorCode();
}

// Runs before every entry, so a preset left by an earlier order is not carried over.
// PrefillFromOrder sets it to 1 again when a row is selected.
void CNoSystemOrderBase::ClearOrderPreset() {
    g_nOrderTypePreset = 0;
}

void CNoSystemOrderBase::PrefillNewOrder() {
    g_dOrderPrice = NO_PRICE;
    g_strOrderFirm = g_strUserCode;
}

// The global order fields carry the values to the entry dialog. For an own order the client and
// the addressee are kept; for another firm's, the client is a default and the order is addressed
// to its sender. Editing (mode 0) another firm's order is refused with false, and the caller must
// then not open the entry.
bool CNoSystemOrderBase::PrefillFromOrder(const NegotiatedOrderValues& order, bool own, int mode) {
    const auto instrument = Instruments() ? Instruments()->GetInstrument(order.isin_id)
                                          : ext::ref_ptr<FutSessContentsRecord>();
    g_dOrderPrice = order.price;
    g_nOrderAmount = order.amount;
    g_nOrderTypePreset = 1;
    if (Multileg() && instrument) PrefillMore(order, *instrument);
    if (own) {
        g_strOrderClientCode = order.client;
        g_strOrderFirm = order.broker_to_vqn;
    } else {
        g_strOrderClientCode =
            instrument ? OtherFirmClient(*instrument) : CInvestorDlg::GetDefaultInvestorCode();
        g_strOrderFirm = order.broker_from_vqn;
    }
    g_strOrderComment = order.comment;
    for (std::string* text :
         {&g_strOrderClientCode, &g_strOrderFirm, &g_strOrderProfit, &g_strOrderComment})
        *text = TrimRight(*text);
    // The entry field takes the date without separators, 20240305, where the list shows
    // 2024/03/05. An order without an expiry date gives an empty text.
    g_strOrderExpiry = DateText(order.exp_year, order.exp_month, order.exp_day, "%.4d%.2d%.2d");
    if (mode == 0 && !own) {
        ShowError(IDS_NOT_OWN_EDIT);
        return false;
    }
    return true;
}

// The built-in dialog is not passed the instrument. The caller puts it in g_nCurrentIsinId and
// takes it back as soon as this returns, so the dialog has to pick it up while it is being made
// and shown.
void CNoSystemOrderBase::ShowOrderEntry(int32_t direction, int mode, int32_t isin_id) {
    NegotiatedOrderEntry entry;
    entry.direction = direction;
    entry.is_new = mode;
    entry.isin_id = isin_id;
    entry.multileg = Multileg();
    g_bOrderIsNew = mode;
    if (g_context.open_order_entry) {
        g_context.open_order_entry(entry, this);
    } else {
        auto* dialog = new CInputClaimDlg(direction, mode, this, 1, Multileg(), -1);
        dialog->show();
    }
}

// Mode 0 edits the selected order, mode 1 enters a new one. Without a selection an edit is
// refused, while a new order starts with no price and direction 1. If the selected order has left
// the store meanwhile, nothing opens.
void CNoSystemOrderBase::InsertUpdateOrder(int mode) {
    try {
        // 1-2.
        int32_t direction = 1;
        int32_t target = -1;
        ClearOrderPreset();
        const int row = SelectedRow();
        if (row < 0) {
            // 3-4: nothing to change; a new order without a price.
            if (mode == 0) {
                ShowError(IDS_NO_SELECTED);
                return;
            }
            PrefillNewOrder();
        } else {
            // 5-9: the pre-fill from the order (read once, under the lock).
            const std::optional<NegotiatedOrderValues> order = GetOrderAt(row);
            if (!order) return;
            const bool own = order->firm == g_szFirmCode.Get();
            if (!PrefillFromOrder(*order, own, mode)) return;
            target = order->isin_id;
            // An own order keeps its direction in both modes. Entering a new order on another
            // firm's row turns it round: direction 1 becomes 2, and 2 becomes 1.
            direction = order->dir;
            // Answering another firm's order takes the other side.
            if (mode == 1 && !own) direction = order->dir == 1 ? 2 : 1;
        }
        // 10.
        const int32_t saved = g_nCurrentIsinId;
        // The entry works on the order's instrument, then the user's current one is put back, also
        // when opening fails. With no row selected the target is -1 and the current instrument
        // stays in use.
        if (target >= 0) g_nCurrentIsinId = target;
        try {
            ShowOrderEntry(direction, mode, target);
        } catch (...) {
            g_nCurrentIsinId = saved;
            throw;
        }
        g_nCurrentIsinId = saved;
    } catch (...) {
        Protocol("InsertUpdateOrder");
    }
}

bool CNoSystemOrderBase::DeleteSelected(int32_t& deleted_amount) {
    // The destructor restores the cursor on every return path and on an exception. It touches only
    // the application, so it can run even if the dialog is gone by then.
    struct WaitCursor {
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    } wait;
    const int row = SelectedRow();
    if (row < 0) {
        ShowError(IDS_NO_ACTIVE);
        return false;
    }
    const std::optional<NegotiatedOrderValues> order = GetOrderAt(row);
    if (!order) return false;
    if (order->firm != g_szFirmCode.Get()) {
        ShowError(IDS_NOT_OWN_DELETE);
        return false;
    }
    // The dialog may go while the transaction waits: the amount is kept
    // only in a dialog that still exists, and the caller gets it anyway.
    QPointer<CNoSystemOrderBase> self(this);
    int32_t remaining = 0;
    // Without a delete action the result is false. The caller's amount is written only on success,
    // so after a failure it still holds what the caller put there.
    const bool done = g_context.delete_order && g_context.delete_order(order->id_ord, remaining);
    if (done) {
        deleted_amount = remaining;
        if (self) m_deleted_amount = remaining;
    }
    return done;
}

bool CNoSystemOrderBase::DeleteSelectedOrder() {
    int32_t amount = 0;
    return DeleteSelected(amount);
}

bool CNoSystemOrderBase::DeleteOrderForReplacement(int64_t, bool, const std::string&,
                                                   int32_t& deleted_amount) {
    return DeleteSelected(deleted_amount);
}

void CNoSystemOrderBase::ViewInfContract() {
    try {
        // Goes by the current cell rather than the selection. An instrument id of 0, also used
        // when the order is no longer there, means there is no contract to show.
        if (!m_list || !m_list->currentIndex().isValid()) return;
        const std::optional<NegotiatedOrderValues> order = GetOrderAt(m_list->currentIndex().row());
        const int32_t isin_id = order ? order->isin_id : 0;
        if (isin_id == 0) return;
        if (g_context.show_contract)
            g_context.show_contract(isin_id, this);
        else
            ShowContractSpecification(isin_id, this);
    } catch (...) {
        Protocol("ViewInfContract");
    }
}

std::string CNoSystemOrderBase::CodeText(const NegotiatedOrderValues& order) const {
    // The client code is shown only for orders of the user's own firm; for others the cell is
    // blank.
    return order.firm == g_szFirmCode.Get() ? order.client : std::string();
}

// Two codes count as near when their first two characters agree: with own firm AB01, an order of
// AB77 shows its login, and one of AC01 shows the sender's broker code. A code shorter than two
// characters never counts as near.
std::string CNoSystemOrderBase::FromText(const NegotiatedOrderValues& order) const {
    const std::string firm = g_szFirmCode.Get();
    const bool near =
        order.firm.size() >= 2 && firm.size() >= 2 && order.firm.compare(0, 2, firm, 0, 2) == 0;
    return near ? order.login_from : order.broker_from_vqn;
}

std::string CNoSystemOrderBase::DirText(const NegotiatedOrderValues& order) {
    // Only direction 2 has a text; every other value leaves the cell blank.
    return order.dir == 2 ? LoadResString(1434) : std::string();
}

std::string CNoSystemOrderBase::ExpiryText(const NegotiatedOrderValues& order) {
    return DateText(order.exp_year, order.exp_month, order.exp_day, "%.4d/%.2d/%.2d");
}

// --- the plain orders ---------------------------------------------------

CNoSystemOrder::CNoSystemOrder(QWidget* parent) : CNoSystemOrderBase(IDD, parent) {}

const ListColumnDef* CNoSystemOrder::Columns() const {
    return g_columns;
}

std::optional<NegotiatedOrderValues> CNoSystemOrder::GetOrderAt(int row) const {
    return OrderAt(BookReader(), row);
}

int CNoSystemOrder::StoreCount() const {
    return CountOf(BookReader());
}

void CNoSystemOrder::SetStoreComparator(int choice) {
    if (auto reader = BookReader())
        reader->SetOtcOrderListSort(OrderSortForCombo(OrderList::kNegotiated, choice));
}

std::string CNoSystemOrder::InstrumentName(int32_t isin_id) const {
    ext::CZvFutSessContentsDataStream* instruments = Instruments();
    return instruments ? instruments->GetInstrumentName(isin_id) : std::string();
}

std::string CNoSystemOrder::PriceText(int32_t isin_id, double price) const {
    ext::CZvFutSessContentsDataStream* instruments = Instruments();
    return instruments ? instruments->FormatPrice(isin_id, price, true) : std::string();
}

std::string CNoSystemOrder::ValueText(int32_t isin_id, double price) const {
    // A calculation that throws leaves this one cell blank, so the exception does not reach the
    // list while it is asking for texts.
    try {
        return MoneyText(CalcContractValueById(isin_id, price));
    } catch (...) {
        return {};
    }
}

std::string CNoSystemOrder::OrderText(const NegotiatedOrderValues& order, int column) const {
    switch (column) {
        case 0:
            return InstrumentName(order.isin_id);
        case 1:
            return PriceText(order.isin_id, order.price);
        case 2:
            return Printf("%d", order.amount);
        case 3:
            return CodeText(order);
        case 4:
            return DirText(order);
        case 5:
            return order.broker_to_vqn;
        case 6:
            return FromText(order);
        case 7:
            return ValueText(order.isin_id, order.price);
        case 8:
            return order.comment;
        case 9:
            return ExpiryText(order);
        default:
            return {};
    }
}

// --- the multi-leg orders -----------------------------------------------

CNoSystemMultilegOrder::CNoSystemMultilegOrder(QWidget* parent) : CNoSystemOrderBase(IDD, parent) {}

const ListColumnDef* CNoSystemMultilegOrder::Columns() const {
    return g_multileg_columns;
}

std::optional<NegotiatedOrderValues> CNoSystemMultilegOrder::GetOrderAt(int row) const {
    return OrderAt(MultilegReader(), row);
}

int CNoSystemMultilegOrder::StoreCount() const {
    return CountOf(MultilegReader());
}

void CNoSystemMultilegOrder::SetStoreComparator(int choice) {
    if (auto reader = MultilegReader())
        reader->SetOtcOrderListSort(OrderSortForCombo(OrderList::kNegotiatedMultileg, choice));
}

std::string CNoSystemMultilegOrder::OtherFirmClient(const FutSessContentsRecord&) const {
    return CInvestorDlg::GetDefaultVqnStandardInvestorCode();
}

void CNoSystemMultilegOrder::PrefillMore(const NegotiatedOrderValues& order,
                                         const FutSessContentsRecord& instrument) {
    // These are the same two dates that the list shows in columns 1 and 2.
    g_strOrderRdLegExpiry = FormatDealIsinDate(instrument);
    g_strOrderRbLegExpiry = FormatOrderIsinDate(instrument);
    g_dOrderSwapPrice = order.swap_price;
    g_dOrderRate = order.rate_price;
    // Bit 0x20000 is tested first, so it wins when both are set. With neither bit the preset is 1,
    // whereas column 12 of the list then loads text id 0.
    g_nRepoOrderTypePreset = (order.status & 0x20000) ? 1 : (order.status & 0x40000) ? 2 : 1;
}

std::string CNoSystemMultilegOrder::OrderText(const NegotiatedOrderValues& order,
                                              int column) const {
    // The columns of this first switch need only the order, so they are filled even when there is
    // no instrument store. The others go on to the second switch, after the instrument has been
    // looked up.
    switch (column) {
        case 3:
            return Printf("%d", order.amount);
        case 8:
            return CodeText(order);
        case 9:
            return DirText(order);
        case 10:
            return order.broker_to_vqn;
        case 11:
            return FromText(order);
        case 12:
            return LoadResString((order.status & 0x20000)   ? 3224
                                 : (order.status & 0x40000) ? 3225
                                                            : 0);
        case 13:
            return DateText(order.moment_year, order.moment_month, order.moment_day,
                            "%.4d/%.2d/%.2d");
        case 15:
            return order.comment;
        case 16:
            return ExpiryText(order);
        case 17:
            return {};
        default:
            break;
    }
    ext::CZvFutSessContentsDataStream* instruments = Instruments();
    if (!instruments) return {};
    const auto instrument = instruments->GetInstrument(order.isin_id);
    switch (column) {
        case 0:
            return RepoInstrumentText(*instrument);
        case 1:
            return FormatDealIsinDate(*instrument);
        case 2:
            return FormatOrderIsinDate(*instrument);
        case 4: {
            if (HasNoPriceField(*instrument)) return {};
            std::string format;
            // The format is built for the instrument and then used with the price as its one
            // argument, so it must hold exactly one floating-point conversion.
            MakeOrderPriceFormat(instrument, format, true);
            return Printf(format.c_str(), order.price);
        }
        case 5:
            return instrument->FormatPriceB(order.swap_price);
        case 6:
            return HasNoPriceField(*instrument) ? std::string()
                                                : instrument->FormatPriceA(order.rate_price);
        case 7:
            // The price is valued on the Rd instrument, not on the multi-leg one, and multiplied
            // by the amount: 3 at 1250.5 each gives 3751.50.
            return Printf(
                "%.2f", order.amount *
                            CalcPriceValueById(*instruments, instrument->isin_id_rd, order.price));
        case 14:
            // This is the value for the price alone, not multiplied by the amount as in column 7.
            // A missing Rd instrument or a calculation that throws leaves the cell blank.
            try {
                const auto leg = instrument->GetInstrumentRd();
                return leg ? MoneyText(CalcContractValue(leg, order.price)) : std::string();
            } catch (...) {
                return {};
            }
        default:
            return {};
    }
}
