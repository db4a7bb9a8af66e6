/*
 * Two modeless dialogs that list a firm's off-system deals and repo deals, with boxes for the sort
 * order and the client code. CNoSystemDealBase builds the controls, handles the sort choice and
 * drives the refresh; the derived classes supply columns, container, lock and cell text. A changed
 * box or an update message leads to OnUpdateQuery, which counts the rows and repaints; the cells
 * then fetch their records by row number. Count and RowText read the same filter and look up the
 * container anew under the lock, so no pointer into the document is kept between calls.
 */
#include "no_system_deal.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "entry/input_claim_dlg.h"
#include "ext/records/fut_sess_contents_record.h"
#include "gui/deal_views.h"
#include "gui/own_orders_view.h"
#include "gui/protocol_box.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "offsystem/no_system_order.h"

namespace qc = QorControls;

// Field 0 with order 1 is mode 0 in DealSortMode.
int32_t g_nDealSortField = 0;
int32_t g_nDealSortOrder = 1;
int32_t g_nRepoDealSortField = 0;
int32_t g_nRepoDealSortOrder = 1;

namespace {

constexpr uint32_t IDS_TIME = 1360, IDS_CONTRACT = 1361, IDS_DECREASES = 1362, IDS_INCREASES = 1363,
                   IDS_ALL_CODES = 1432;
constexpr uint32_t IDS_TYPE_ALL = 3223, IDS_TYPE_REPO = 3224, IDS_TYPE_MULTILEG = 3225;

// A row's position here is the column number in the switch of CNoSystemDeal::RowText, so a column
// inserted in the middle shifts the cases after it. The zero row ends the table and must stay
// last.
ListColumnDef g_deal_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1750, 1, nullptr, 2920},
    {nullptr, qc::LVCFMT_RIGHT, 1751, 1, nullptr, 2921},
    {nullptr, qc::LVCFMT_RIGHT, 1752, 1, nullptr, 2922},
    {nullptr, qc::LVCFMT_CENTER, 1753, 1, nullptr, 2923},
    {nullptr, qc::LVCFMT_CENTER, 1754, 1, nullptr, 2924},
    {nullptr, qc::LVCFMT_LEFT, 1755, 1, nullptr, 2925},
    {nullptr, qc::LVCFMT_LEFT, 1756, 1, nullptr, 2926},
    {nullptr, qc::LVCFMT_CENTER, 1757, 1, nullptr, 2927},
    {nullptr, qc::LVCFMT_RIGHT, 1758, 1, nullptr, 2928},
    {nullptr, qc::LVCFMT_RIGHT, 1759, 1, nullptr, 2929},
    {nullptr, qc::LVCFMT_LEFT, 1760, 1, nullptr, 2930},
    {nullptr, qc::LVCFMT_LEFT, 1761, 1, nullptr, 2931},
    {nullptr, qc::LVCFMT_CENTER, 1766, 1, nullptr, 2936},
    {nullptr, qc::LVCFMT_CENTER, 1767, 1, nullptr, 2937},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The order is that of the screen, not of the ids. kFields in CNoSystemRepoDeal::RowText follows
// the same order and must change together with this table.
ListColumnDef g_repo_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 3300, 1, nullptr, 3350},
    {nullptr, qc::LVCFMT_RIGHT, 3302, 1, nullptr, 3352},
    {nullptr, qc::LVCFMT_RIGHT, 3303, 1, nullptr, 3353},
    {nullptr, qc::LVCFMT_RIGHT, 3305, 1, nullptr, 3355},
    {nullptr, qc::LVCFMT_RIGHT, 3304, 1, nullptr, 3354},
    {nullptr, qc::LVCFMT_RIGHT, 3306, 1, nullptr, 3356},
    {nullptr, qc::LVCFMT_RIGHT, 3307, 1, nullptr, 3357},
    {nullptr, qc::LVCFMT_RIGHT, 3308, 1, nullptr, 3358},
    {nullptr, qc::LVCFMT_CENTER, 3309, 1, nullptr, 3359},
    {nullptr, qc::LVCFMT_CENTER, 3310, 1, nullptr, 3360},
    {nullptr, qc::LVCFMT_LEFT, 3311, 1, nullptr, 3361},
    {nullptr, qc::LVCFMT_LEFT, 3312, 1, nullptr, 3362},
    {nullptr, qc::LVCFMT_RIGHT, 3301, 1, nullptr, 3351},
    {nullptr, qc::LVCFMT_CENTER, 3313, 1, nullptr, 3363},
    {nullptr, qc::LVCFMT_RIGHT, 3314, 1, nullptr, 3364},
    {nullptr, qc::LVCFMT_RIGHT, 3315, 1, nullptr, 3365},
    {nullptr, qc::LVCFMT_LEFT, 3316, 1, nullptr, 3366},
    {nullptr, qc::LVCFMT_LEFT, 3317, 1, nullptr, 3367},
    {nullptr, qc::LVCFMT_LEFT, 3322, 1, nullptr, 3372},
    {nullptr, 0, 0, 0, nullptr, 0},
};

int Setting(int32_t CTradeAppSettings::*field, int fallback) {
    // The fallback counts when there are no settings at all; a field that is present and zero is
    // returned as zero.
    const CTradeAppSettings* settings = DealViewsContext().settings;
    return settings != nullptr ? settings->*field : fallback;
}

template <class List, class Map, class Key>
const List* Find(const Map& map, const Key& key) {
    // find() leaves the map as it is, where operator[] would insert an empty entry and does not
    // work on a const map. The result points into the map, so it is good just as long as the
    // caller holds the document's lock.
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

int32_t DealSortMode(int32_t field, int32_t order) {
    // The mode equals 2 * field + (1 - order): field 1 with order 0 gives 3. Other pairs give -1,
    // which OnSortOrderChange does not pass to the document.
    if (field == 0 && order == 1) return 0;
    if (field == 0 && order == 0) return 1;
    if (field == 1 && order == 1) return 2;
    if (field == 1 && order == 0) return 3;
    return -1;
}

void RegisterNoSystemDealDialogs() {
    const auto make = [](CNoSystemDealBase* dialog) -> QDialog* {
        // False means that the dialog must not appear: it is deleted here and the caller gets
        // null. Otherwise it is shown without a nested event loop and returned.
        if (!dialog->OnInitDialog()) {
            delete dialog;
            return nullptr;
        }
        dialog->show();
        return dialog;
    };
    // Both lambdas hold a copy of `make`, since they are called after this function has returned.
    RegisterFrameWindow(frame_cmd::kNoSystemDeals,
                        [make](QWidget* parent) { return make(new CNoSystemDeal(parent)); });
    RegisterFrameWindow(frame_cmd::kNoSystemRepoDeals,
                        [make](QWidget* parent) { return make(new CNoSystemRepoDeal(parent)); });
}

// --- CNoSystemDealBase ----------------------------------------------------

CNoSystemDealBase::CNoSystemDealBase(int template_id, QWidget* parent)
    : QDialog(parent), m_template(template_id) {
    setObjectName(QString::number(template_id));
    setModal(false);
}

CNoSystemDealBase::~CNoSystemDealBase() = default;

std::string CNoSystemDealBase::Firm() {
    return g_szFirmCode.Get();
}

void CNoSystemDealBase::Protocol(const char* operation) const {
    // For the operation OnUpdateQuery the text is the class name followed by "::OnUpdateQuery().
    // Exception". The temporary string lives until the call ends, so its c_str() is valid for the
    // call.
    ProtocolMessageBox(0, (std::string(ClassName()) + "::" + operation + "(). Exception").c_str(),
                       0);
}

void CNoSystemDealBase::CreateControls() {
    // The controls are made from OnInitDialog and not in the constructor because
    // CreateMoreControls is virtual: a call during base construction would not reach the derived
    // dialog.
    m_list = new qc::CListViewCtrl(this, this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetShowSelectionAlways(true);
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setFrameShadow(QFrame::Plain);
    const auto combo = [this](int id) {
        auto* c = new qc::CQorComboBox(this);
        c->setObjectName(QString::number(id));
        return c;
    };
    const auto label = [this](int id, const char* builtin) {
        auto* l = new QLabel(NoSystemDialogText(m_template, id, builtin), this);
        l->setObjectName(QString::number(id));
        return l;
    };
    m_field = combo(IDC_FIELD);
    m_order1 = combo(IDC_ORDER1);
    m_order2 = combo(IDC_ORDER2);
    m_second = new qc::CQorEdit(this);
    m_second->setObjectName(QString::number(IDC_SECOND));
    // Read-only because it just shows the field that is not first; OnSortFieldChange writes it.
    m_second->setReadOnly(true);
    m_client = new qc::CQorComboBoxDataBind(this);
    m_client->setObjectName(QString::number(IDC_CLIENT));
    m_exit = new QPushButton(NoSystemDialogText(m_template, IDC_EXIT, "E&xit"), this);
    m_exit->setObjectName(QString::number(IDC_EXIT));
    // As the default button it also answers the Enter key.
    m_exit->setDefault(true);
    m_group = new QGroupBox(NoSystemDialogText(m_template, IDC_GROUP, "Sort deals by"), this);
    m_group->setObjectName(QString::number(IDC_GROUP));

    auto* sort = new QGridLayout(m_group);
    sort->addWidget(label(IDC_LABEL1, "1st field:"), 0, 0);
    sort->addWidget(m_field, 0, 1);
    sort->addWidget(m_order1, 0, 2);
    sort->addWidget(label(IDC_LABEL2, "2nd field:"), 1, 0);
    sort->addWidget(m_second, 1, 1);
    sort->addWidget(m_order2, 1, 2);
    auto* clients = new QHBoxLayout;
    clients->addWidget(label(IDC_LABEL3, "Clients:"));
    clients->addWidget(m_client, 1);
    // The derived dialog may add its controls to this row here, which puts them between the client
    // box and the Exit button.
    CreateMoreControls(clients);
    clients->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addLayout(clients);
    layout->addWidget(m_list, 1);
    resize(720, 360);

    // activated comes from a choice by the user and not from setCurrentIndex, so the handlers can
    // set the boxes from code without calling themselves again.
    connect(m_field, &QComboBox::activated, this, [this] { OnSortFieldChange(); });
    connect(m_order1, &QComboBox::activated, this, [this] { OnSortOrderChange(); });
    connect(m_order2, &QComboBox::activated, this, [this] { OnSortOrderChange(); });
    connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this, [this] { OnClientChange(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { reject(); });
}

bool CNoSystemDealBase::OnInitDialog() {
    try {
        // 1-2: the column table once; nothing for a user without client codes.
        CLanguageModules::Instance().RegisterColumnTable(const_cast<ListColumnDef*>(Columns()));
        const CDealViewsContext& context = DealViewsContext();
        // A counter in the context takes precedence over the global count. The reject goes
        // straight to QDialog, without the key dropping of this class's own reject().
        if ((context.firm_count ? context.firm_count() : g_nFirmCount) == 0) {
            QDialog::reject();
            return false;
        }
        setWindowTitle(NoSystemDialogText(
            m_template, 0, m_template == CNoSystemDeal::IDD ? "OTC deals" : "OTC multileg deals"));
        CreateControls();
        // 3-4: the choices, then the remembered sort (no refresh yet).
        m_field->addItem(NoSystemRes(IDS_TIME));
        m_field->addItem(NoSystemRes(IDS_CONTRACT));
        // Item 0 is the decreasing order and item 1 the increasing one; the index itself is stored
        // as SortOrder().
        for (qc::CQorComboBox* order : {m_order1, m_order2}) {
            order->addItem(NoSystemRes(IDS_DECREASES));
            order->addItem(NoSystemRes(IDS_INCREASES));
        }
        // Set before OnSortFieldChange is called, because that method takes the field from this
        // box and writes it back to SortField().
        m_field->setCurrentIndex(SortField() == 1 ? 1 : 0);
        (SortField() == 1 ? m_order2 : m_order1)->setCurrentIndex(SortOrder() == 0 ? 0 : 1);
        OnSortFieldChange();
        // 5: the client codes, their first item chosen.
        m_client->SetSource(context.own_codes);
        {
            // With signals blocked, choosing the first code sends no SelChange.
            const QSignalBlocker quiet(m_client);
            m_client->SelectSourceItem(0);
        }
        m_client->setFocus();
        if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
        // 6: the columns and the font.
        qc::CListViewCtrl::EnableHeaderToolTips(Setting(&CTradeAppSettings::OptionToolTip, 1) != 0);
        m_list->InsertColumns(Columns(), ColumnCount());
        m_list->AutoSizeColumns(true, -1);
        GetAdditionalProperties();
        // 7: the status text (an empty one leaves the pane alone).
        if (const std::string status = LoadResString(StatusTextId()); !status.empty()) {
            // The context's callback comes first and the global main frame second; with neither
            // the text is not shown.
            if (context.show_status)
                context.show_status(QString::fromStdString(status));
            else if (g_pMainFrame)
                g_pMainFrame->SetStatusText(status);
        }
        // 8: the document's timer reaches the dialog from now on.
        m_initialising = false;
        if (context.poster)
            context.poster->Register(m_template == CNoSystemDeal::IDD
                                         ? ui_target::no_system_deal_dialog
                                         : ui_target::no_system_repo_deal_dialog,
                                     this);
        return true;
    } catch (const std::exception&) {
        ProtocolMessageBox(0, (std::string(ClassName()) + "::OnInitDialog(). CException").c_str(),
                           0);
        // After a failure the flag is cleared as well, so that later choices still refresh. The
        // dialog opens with what was built as long as the list exists; otherwise the false result
        // makes the caller delete it.
        m_initialising = false;
        return m_list != nullptr;
    }
}

void CNoSystemDealBase::GetAdditionalProperties() {
    // A failure to set the font is reported and does not stop the dialog from opening.
    try {
        ApplyDialogWndFont(this);
    } catch (const std::exception&) {
        Protocol("GetAdditionalProperties");
    }
}

void CNoSystemDealBase::OnSortFieldChange() {
    if (!m_field) return;
    const int field = m_field->currentIndex() == 1 ? 1 : 0;
    // SortField() gives a reference, so the assignment stores the choice itself.
    SortField() = field;
    // The contract is always increasing; the time order is the one chosen.
    qc::CQorComboBox* fixed = field == 1 ? m_order1 : m_order2;
    // With field 0 the time is first, so the first box is free and the second fixed; with field 1
    // they change places.
    qc::CQorComboBox* free = field == 1 ? m_order2 : m_order1;
    fixed->setCurrentIndex(1);
    fixed->setEnabled(false);
    // The stored order moves into the box that has just become free. Without this step the 1 that
    // the box showed while it was fixed would be read back by OnSortOrderChange and replace a
    // stored 0.
    free->setCurrentIndex(SortOrder() == 0 ? 0 : 1);
    free->setEnabled(true);
    m_second->setText(NoSystemRes(field == 1 ? IDS_TIME : IDS_CONTRACT));
    OnSortOrderChange();
}

void CNoSystemDealBase::OnSortOrderChange() {
    if (!m_field) return;
    CTradeDoc* doc = DealViewsContext().trade_doc;
    const int32_t field = m_field->currentIndex() == 1 ? 1 : 0;
    SortField() = field;
    // Reads the box that belongs to the time, the second one when the contract comes first. The
    // contract's own box is fixed and is not stored.
    SortOrder() = (field == 1 ? m_order2 : m_order1)->currentIndex() == 0 ? 0 : 1;
    // The document keeps the lists in order, so it gets the mode before the refresh below reads
    // them.
    if (doc != nullptr)
        if (const int32_t mode = DealSortMode(field, SortOrder()); mode >= 0)
            SetSortMode(*doc, mode);
    // During setup the choice is stored and passed to the document, but the list is not refreshed.
    if (!m_initialising) OnUpdateQuery();
}

void CNoSystemDealBase::OnClientChange() {
    if (!m_initialising) OnUpdateQuery();
}

std::string CNoSystemDealBase::GetCodeFilter() const {
    return m_client ? COwnOrdersViewBase::GetClientFilterText(m_client->GetSelectedText())
                    : std::string();
}

bool CNoSystemDealBase::IsAllCodesSelected() const {
    // Without the box, as during setup, no client filter applies.
    if (!m_client) return true;
    const std::string& text = m_client->GetSelectedText();
    // An empty text also means all codes. The entry for all codes is recognised by its displayed
    // text, which must therefore equal the string resource.
    return text.empty() || text == LoadResString(IDS_ALL_CODES);
}

int CNoSystemDealBase::OnUpdateQuery() {
    try {
        if (!m_list) return 0;
        CTradeDoc* doc = DealViewsContext().trade_doc;
        // Count takes and releases the lock by itself, so the container may change before the
        // cells are drawn; RowText checks the row number again for that reason.
        const size_t count = doc ? Count(*doc) : 0;
        // The list works with int row numbers, so a larger count is cut to INT32_MAX.
        m_rows = static_cast<int>(std::min<size_t>(count, INT32_MAX));
        m_list->SetItemCount(m_rows);
        if (Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0)
            m_list->AutoSizeColumns(true, -1);
        m_list->viewport()->update();
        // Comes after the new count is in the list. An exception above skips it, and the document
        // is not told that its changes were shown.
        if (doc) ClearChanged(*doc);
    } catch (const std::exception&) {
        Protocol("OnUpdateQuery");
    }
    return 0;
}

int CNoSystemDealBase::ItemCount() const {
    // The count of the last refresh and not the document's present one, so the number of rows
    // stays steady between two refreshes.
    return m_rows;
}

std::string CNoSystemDealBase::CellText(int row, int column) const {
    CTradeDoc* doc = DealViewsContext().trade_doc;
    // The column is checked here for both dialogs. The upper limit of the row is left to RowText,
    // which can compare it with the container under the lock.
    if (!doc || row < 0 || column < 0 || column >= ColumnCount()) return {};
    try {
        return RowText(*doc, row, column);
    } catch (const std::exception&) {
        // This runs for each cell drawn, so an error leaves the cell empty and brings up no
        // message box.
        return {};
    }
}

bool CNoSystemDealBase::event(QEvent* e) {
    // The update message is answered here with the result of the refresh; other events go on to
    // QDialog.
    if (auto* message = qc::CMessageEvent::From(e);
        message && message->Message() == kWmUpdateQuery) {
        message->result = OnUpdateQuery();
        return true;
    }
    return QDialog::event(e);
}

void CNoSystemDealBase::reject() {
    // The Exit button, the Escape key and accept() all come through here, so the queued keys are
    // dropped in each case, after the dialog has closed.
    QDialog::reject();
    DropQueuedKeys();
}

void CNoSystemDealBase::accept() {
    // There is nothing to confirm in this dialog, so accepting it is the same as leaving it.
    reject();
}

// --- CNoSystemDeal ----------------------------------------------------------

CNoSystemDeal::CNoSystemDeal(QWidget* parent) : CNoSystemDealBase(IDD, parent) {}

CNoSystemDeal::~CNoSystemDeal() {
    // Done in the derived destructor because each dialog has its own target, and before the base
    // part is destroyed, so the poster keeps no pointer to a dialog that is going away.
    if (CQtUiPoster* poster = DealViewsContext().poster)
        poster->Unregister(ui_target::no_system_deal_dialog, this);
}

const ListColumnDef* CNoSystemDeal::Columns() const {
    return g_deal_columns;
}

void CNoSystemDeal::SetSortMode(CTradeDoc& doc, int32_t mode) {
    // Count and RowText read the containers under the same lock, so the mode does not change in
    // the middle of a lookup.
    CZvLockGuard lock(doc.GetDealsLock());
    doc.SetDealSortMode(mode);
}

namespace {

// The dialog's container, with the deals lock held; null when the firm (or
// code) has none.
const CTradeDoc::deal_list* DealList(const CTradeDoc& doc, bool all, const std::string& code) {
    const std::string firm = g_szFirmCode.Get();
    // For all codes the firm leads straight to its list; for one code it leads to a map of clients
    // and then to that client's list. A key that is missing on the way gives null, which the
    // callers treat as no rows.
    if (all) return Find<CTradeDoc::deal_list>(doc.NonSystemDealsByFirm(), firm);
    const auto* clients = Find<CTradeDoc::code_map>(doc.NonSystemDealsByClient(), firm);
    return clients ? Find<CTradeDoc::deal_list>(*clients, code) : nullptr;
}

}  // namespace

size_t CNoSystemDeal::Count(CTradeDoc& doc) const {
    CZvLockGuard lock(doc.GetDealsLock());
    // The same filter as in RowText, so a row number means the same list in both.
    const auto* list = DealList(doc, IsAllCodesSelected(), GetCodeFilter());
    return list ? list->size() : 0;
}

void CNoSystemDeal::ClearChanged(CTradeDoc& doc) {
    doc.ClearNonSystemDealsChanged();
}

std::string CNoSystemDeal::InstrumentName(int32_t isin_id) const {
    const auto& instruments = DealViewsContext().instruments;
    return instruments ? instruments->GetInstrumentName(isin_id) : std::string();
}

std::string CNoSystemDeal::PriceText(int32_t isin_id, double price) const {
    std::string format;
    // The format depends on the instrument and is filled in by the call. It goes to a printf-style
    // function with one double, so it must hold exactly one conversion of that type.
    MakeOrderPriceFormatById(isin_id, format, true);
    return NoSystemPrintf(format.c_str(), price);
}

std::string CNoSystemDeal::ValueText(int32_t isin_id, double price) const {
    return MoneyText(CalcContractValueById(isin_id, price));
}

std::string CNoSystemDeal::RowText(CTradeDoc& doc, int row, int column) const {
    // Holds the record after the lock is released, so the formatting below does not keep the
    // document locked.
    ext::ref_ptr<DealRecord> held;
    {
        CZvLockGuard lock(doc.GetDealsLock());
        const auto* list = DealList(doc, IsAllCodesSelected(), GetCodeFilter());
        // The list may have become shorter since the last refresh, or the filter may have changed;
        // the cell is then empty.
        if (!list || static_cast<size_t>(row) >= list->size()) return {};
        held = (*list)[static_cast<size_t>(row)];
    }
    if (!held) return {};
    const DealRecord& deal = *held;
    const std::string firm = Firm();
    switch (column) {
        case 0:
            return InstrumentName(deal.isin_id);
        case 1:
            return PriceText(deal.isin_id, deal.price);
        case 2:
            return NoSystemPrintf("%d", deal.amount);
        case 3:
            // A client code is shown just for the side of the user's own firm. If firm A sells to
            // firm B, a user of A sees the seller's code and an empty buyer cell; when one firm is
            // on both sides, both codes appear. The comments in columns 10 and 11 follow the same
            // rule.
            return deal.seller_firm == firm ? deal.seller_client : std::string();
        case 4:
            return deal.buyer_firm == firm ? deal.buyer_client : std::string();
        case 5:
            return deal.seller_login;
        case 6:
            return deal.buyer_login;
        case 7:
            // A moment of 0 means that no time is set and gives an empty cell.
            return deal.moment != 0 ? DealTimeText(deal.moment) : std::string();
        case 8:
            return ValueText(deal.isin_id, deal.price);
        case 9:
            // The deal number has 64 bits, so the format comes from PRId64; a plain %d would not
            // match the argument.
            return NoSystemPrintf("%" PRId64, deal.id_deal);
        case 10:
            return deal.seller_firm == firm ? deal.seller_comment : std::string();
        case 11:
            return deal.buyer_firm == firm ? deal.buyer_comment : std::string();
        case 12:
            return deal.kind;
        default:
            return {};
    }
}

// --- CNoSystemRepoDeal ------------------------------------------------------

CNoSystemRepoDeal::CNoSystemRepoDeal(QWidget* parent) : CNoSystemDealBase(IDD, parent) {}

CNoSystemRepoDeal::~CNoSystemRepoDeal() {
    // The same duty as in the deal dialog, under this dialog's own target.
    if (CQtUiPoster* poster = DealViewsContext().poster)
        poster->Unregister(ui_target::no_system_repo_deal_dialog, this);
}

const ListColumnDef* CNoSystemRepoDeal::Columns() const {
    return g_repo_columns;
}

void CNoSystemRepoDeal::CreateMoreControls(QHBoxLayout* row) {
    auto* label = new QLabel(NoSystemDialogText(IDD, IDC_TYPE_LABEL, "Deal type"), this);
    label->setObjectName(QString::number(IDC_TYPE_LABEL));
    m_type = new qc::CQorComboBox(this);
    m_type->setObjectName(QString::number(IDC_TYPE));
    // The order matters: RepoList treats index 0 as all types, and for the others it uses the
    // item's text as a key.
    for (uint32_t id : {IDS_TYPE_ALL, IDS_TYPE_REPO, IDS_TYPE_MULTILEG})
        m_type->addItem(NoSystemRes(id));
    // Setting the index from code sends no activated signal, so OnDealTypeChange does not run and
    // the stored type keeps its starting value.
    m_type->setCurrentIndex(0);
    row->addWidget(label);
    row->addWidget(m_type);
    connect(m_type, &QComboBox::activated, this, [this] { OnDealTypeChange(); });
}

void CNoSystemRepoDeal::OnDealTypeChange() {
    if (!m_type) return;
    m_type_index = m_type->currentIndex();
    // This text is the key in the by-kind maps, so it must match the kind strings under which the
    // document files its deals.
    m_type_text = m_type->currentText().toStdString();
    if (!Initialising()) OnUpdateQuery();
}

void CNoSystemRepoDeal::SetSortMode(CTradeDoc& doc, int32_t mode) {
    doc.SetRepoDealSortMode(mode);
}

namespace {

// The repo dialog's container, with the repo lock held; null when there is
// none.
const CTradeDoc::repo_list* RepoList(const CTradeDoc& doc, bool all, const std::string& code,
                                     int32_t type_index, const std::string& type) {
    using M = CTradeDoc::repo_map;
    const std::string firm = g_szFirmCode.Get();
    // Type and client filter together choose one of four containers. Index 0 uses the two without
    // a type level: firm to list, or firm to client to list.
    if (type_index == 0) {
        if (all) return Find<CTradeDoc::repo_list>(doc.NonSystemRepoDealsByFirm(), firm);
        const auto* clients = Find<M>(doc.NonSystemRepoDealsByClient(), firm);
        return clients ? Find<CTradeDoc::repo_list>(*clients, code) : nullptr;
    }
    if (all) {
        // A chosen type with all codes: firm, then type, then the list.
        const auto* kinds = Find<M>(doc.NonSystemRepoDealsByKind(), firm);
        return kinds ? Find<CTradeDoc::repo_list>(*kinds, type) : nullptr;
    }
    // A chosen type and one code: firm, then type, then client. The type comes before the client,
    // and a missing level gives null.
    const auto* kinds = Find<std::map<std::string, M>>(doc.NonSystemRepoDealsByKindClient(), firm);
    const auto* clients = kinds ? Find<M>(*kinds, type) : nullptr;
    return clients ? Find<CTradeDoc::repo_list>(*clients, code) : nullptr;
}

}  // namespace

size_t CNoSystemRepoDeal::Count(CTradeDoc& doc) const {
    CZvLockGuard lock(doc.GetRepoLock());
    // The arguments are the same as in RowText, so the row numbers counted here fit the list read
    // there.
    const auto* list =
        RepoList(doc, IsAllCodesSelected(), GetCodeFilter(), m_type_index, m_type_text);
    return list ? list->size() : 0;
}

void CNoSystemRepoDeal::ClearChanged(CTradeDoc& doc) {
    doc.ClearNonSystemRepoChanged();
}

std::string CNoSystemRepoDeal::RowText(CTradeDoc& doc, int row, int column) const {
    ext::ref_ptr<RepoDealRecord> held;
    {
        CZvLockGuard lock(doc.GetRepoLock());
        const auto* list =
            RepoList(doc, IsAllCodesSelected(), GetCodeFilter(), m_type_index, m_type_text);
        // The list may be shorter than at the last refresh, so the row is checked again under the
        // lock.
        if (!list || static_cast<size_t>(row) >= list->size()) return {};
        held = (*list)[static_cast<size_t>(row)];
    }
    if (!held) return {};
    using F = RepoDealField;
    // One field per column, in the order of g_repo_columns. An entry too many does not compile,
    // but one too few does: the missing end is filled with the enum's zero value.
    static constexpr F kFields[kColumns] = {F::instrument_text,
                                            F::near_date,
                                            F::far_date,
                                            F::amount,
                                            F::price5,
                                            F::swap_price,
                                            F::rate,
                                            F::summ,
                                            F::sell,
                                            F::buy,
                                            F::sell_login,
                                            F::buy_login,
                                            F::kind_text,
                                            F::set_time,
                                            F::usd,
                                            F::id,
                                            F::sell_comment,
                                            F::buy_comment,
                                            F::none};
    // CellText has already turned away columns below 0 or from ColumnCount() on, so the index is
    // in range as long as ColumnCount() equals kColumns.
    return RepoDealText(*held, kFields[column], Firm());
}
