/*
 * Shows the store's filtered prohibitions in an owner-data list and turns the combos into filters
 * on that store. The list holds no rows of its own: ItemCount and CellText read the store under
 * its lock whenever the list asks, and Refresh, called by the filter and sort handlers and by the
 * timer, renews the count and repaints. The focused row, or else the combos, gives the values that
 * go to the setting dialog, and a focused row also gives those of a delete transaction. Sources
 * must be installed with SetProhibitionSources before a dialog is made, because the constructor
 * copies them.
 */
#include "prohibitions/prohibitions_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade_transactions.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_static.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "gui/busy_wait.h"
#include "gui/combo_fillers.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "prohibitions/prohibitions_set_dlg.h"

namespace {

namespace t = futinfo::t;
namespace qc = QorControls;

// Strings of the list and its combos.
constexpr uint32_t kOnAllClients = 8300, kOnAllAssets = 8301, kOnAllFutures = 8302,
                   kAnyClient = 8304, kAnyAsset = 8305, kAnyFutures = 8306, kAnyGroup = 8307,
                   kSortByClient = 8308, kSortByAsset = 8309, kFuturesText = 8400,
                   kOptionsText = 8401, kTradingMember = 8340, kChiefTrader = 8341;
// The entries follow the bits, not the resource numbers: type 0x12 has low bits 2 and shows string
// 8331, while type 0 shows 8333.
constexpr uint32_t kOrderTexts[4] = {8333, 8330, 8331, 8332};  // by bits 0-1 of type
// The group filter's futures mask: every group with this bit.
constexpr int64_t kFuturesBit = 0x40000000;

// The rows stand in the order of the cases of ProhibitionCellText, so moving a column means moving
// its case too. The closing row of zeros is not counted in kColumns.
ListColumnDef g_prohibition_columns[] = {
    {nullptr, qc::LVCFMT_CENTER, 8310, 1, nullptr, 8320},
    {nullptr, qc::LVCFMT_LEFT, 8311, 1, nullptr, 8321},
    {nullptr, qc::LVCFMT_LEFT, 8312, 1, nullptr, 8322},
    {nullptr, qc::LVCFMT_LEFT, 8313, 1, nullptr, 8323},
    {nullptr, qc::LVCFMT_LEFT, 8314, 1, nullptr, 8324},
    {nullptr, qc::LVCFMT_LEFT, 8315, 1, nullptr, 8325},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The static initialiser registers the table on the first call only; later calls, such as the
// second one in OnInitDialog, just return the same pointer.
ListColumnDef* ColumnTable() {
    static const bool registered =
        CLanguageModules::Instance().RegisterColumnTable(g_prohibition_columns);
    (void)registered;
    return g_prohibition_columns;
}

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CProhibitionsDlg::IDD, control));
}

QString StringText(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

// A function-local static is built on first use, so code that runs during static initialisation
// can set or read the sources too.
ProhibitionSources& Sources() {
    static ProhibitionSources sources;
    return sources;
}

// The first `n` characters of a program text.
std::string Left(const std::string& text, int n) {
    // Counts QString's UTF-16 units and not UTF-8 bytes, so a Cyrillic letter, two bytes in the
    // program text, counts as one and is not cut in half.
    return QString::fromStdString(text).left(n).toStdString();
}

template <class Combo>
Combo* MakeCombo(QWidget* parent, int id) {
    auto* combo = new Combo(parent);
    combo->setObjectName(QString::number(id));
    combo->setMinimumWidth(150);
    return combo;
}

// The client is what follows the four-character firm code: "AB01C07" gives "C07", and "AB01" gives
// an empty text, which stands for the whole firm. The size test also keeps substr from throwing on
// a code shorter than four characters.
std::string ClientOf(const futinfo::row<t::prohibition>& row) {
    const std::string code = ext::ReadField(row.data(), t::prohibition::client_code);
    return code.size() > 4 ? code.substr(4, 3) : std::string();
}

}  // namespace

// Each lambda captures the bare pointer. For null the four functions stay empty, and calling an
// empty std::function throws, so OnDelete tests a wrapper before using it.
ProhibitionTransactions WrappersOf(CTradeTransactions* tx) {
    if (tx == nullptr) return {};
    ProhibitionTransactions w;
    using S = const std::string&;
    w.fut_set = [tx](S f, S c, S a, S i, int32_t bits) {
        return tx->FutSetClientProhibit(f, c, a, i, bits);
    };
    w.opt_set = [tx](S f, S c, S a, S i, int32_t bits) {
        return tx->OptSetClientProhibit(f, c, a, i, bits);
    };
    w.fut_delete = [tx](S f, S c, S a, S i) { return tx->FutDeleteClientProhibit(f, c, a, i); };
    w.opt_delete = [tx](S f, S c, S a, S i) { return tx->OptDeleteClientProhibit(f, c, a, i); };
    return w;
}

// Replaces the application's set as a whole. A dialog already open keeps the copy it took, with
// its own ref_ptr to the store, so clearing the sources here does not reach it.
void SetProhibitionSources(ProhibitionSources sources) {
    Sources() = std::move(sources);
}

const ProhibitionSources& AppProhibitionSources() {
    return Sources();
}

// Returns a reference so that a terminal can assign its own function; whoever calls the function
// has to test it for empty first.
std::function<ProhibitionSources(ProhibitionSources)>& VariantProhibitionSources() {
    static std::function<ProhibitionSources(ProhibitionSources)> variant;
    return variant;
}

// Makes a futures look-up for this one call; the temporary shared_ptr lives until the full
// expression ends, so the reference stays valid while the text is made.
std::string ProhibitionCellText(const futinfo::row<t::prohibition>& row, int column,
                                ext::CZvFutSessContentsDataStream* instruments) {
    return ProhibitionCellText(row, column, *FuturesProhibitionInstruments(instruments));
}

std::string ProhibitionCellText(const futinfo::row<t::prohibition>& row, int column,
                                IProhibitionInstruments& instruments) {
    switch (column) {
        case 0: {
            const std::string client = ClientOf(row);
            return client.empty() ? LoadResString(kOnAllClients) : client;
        }
        case 1: {
            // The mask is compared as a whole, so a group that equals neither constant shows an
            // empty cell.
            const int64_t group = ext::ReadField(row.data(), t::prohibition::group_mask);
            if (group == kFuturesGroupMask) return LoadResString(kFuturesText);
            if (group == kOptionsGroupMask) return LoadResString(kOptionsText);
            return {};
        }
        case 2: {
            const std::string asset = ext::ReadField(row.data(), t::prohibition::code_vcb);
            return asset.empty() ? LoadResString(kOnAllAssets) : asset;
        }
        case 3: {
            const int32_t isin_id = ext::ReadField(row.data(), t::prohibition::isin_id);
            // Zero means all futures and is tested before the look-up, so an id the instruments do
            // not know shows an empty cell and is not mistaken for "all".
            if (isin_id == 0) return LoadResString(kOnAllFutures);
            return instruments.ShortCode(isin_id);
        }
        case 4:
            // Masking with 3 keeps the index inside the table whatever the expiration bits are:
            // 0x0A & 3 is 2.
            return LoadResString(kOrderTexts[ext::ReadField(row.data(), t::prohibition::type) & 3]);
        case 5: {
            // The two expiration bits are independent. With 0x18 both texts appear, the one for
            // 0x10 first and a comma between them; with neither the cell is empty.
            const int32_t type = ext::ReadField(row.data(), t::prohibition::type);
            std::string text;
            if (type & 0x10) text = LoadResString(kChiefTrader);
            if (type & 0x08) {
                if (!text.empty()) text += ", ";
                text += LoadResString(kTradingMember);
            }
            return text;
        }
        default:
            return {};
    }
}

CProhibitionsDlg::CProhibitionsDlg(QWidget* parent) : CProhibitionsDlg(Sources(), parent) {}

// m_lookup is built from m_sources after the argument has been moved into it, which relies on
// m_sources being declared first in the class.
CProhibitionsDlg::CProhibitionsDlg(ProhibitionSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)), m_lookup(LookupOf(m_sources)) {
    setObjectName(QStringLiteral("CProhibitionsDlg"));
    setWindowTitle(DialogText(0));
    const auto button = [&](int id) {
        auto* b = new qc::CQorButton(0, DialogText(id), this);
        b->setObjectName(QString::number(id));
        return b;
    };
    // The cast picks the interface through which the list calls back into this dialog for its row
    // count and cell texts.
    m_list = new qc::CListViewCtrl(static_cast<qc::IListOwnerData*>(this), this);
    m_list->setObjectName(QString::number(m_sources.form.list));
    m_group = MakeCombo<qc::CQorComboBox>(this, kGroup);
    m_asset = MakeCombo<qc::CQorComboBoxDataBind>(this, kAsset);
    m_futures = MakeCombo<qc::CQorComboBoxDataBind>(this, kFutures);
    m_firm = MakeCombo<qc::CQorComboBox>(this, kFirm);
    m_client = MakeCombo<qc::CQorComboBoxDataBind>(this, m_sources.form.client);
    m_sort = MakeCombo<qc::CQorComboBox>(this, kSort);
    m_add_edit = button(kAddEdit);
    m_delete = button(kDelete);
    m_exit = button(kExit);
    m_sort_label = new qc::CQorStatic(DialogText(kSortLabel), this);
    m_sort_label->setObjectName(QString::number(kSortLabel));

    auto* filters = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_firm, m_client, m_group, m_asset, m_futures})
        filters->addWidget(w);
    auto* sort = new QVBoxLayout;
    sort->addWidget(m_sort_label);
    sort->addWidget(m_sort);
    auto* buttons = new QHBoxLayout;
    buttons->addLayout(sort);
    buttons->addStretch();
    buttons->addWidget(m_add_edit);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(760, 420);

    // QComboBox emits activated for a user's choice only, not for setCurrentIndex. Code that
    // changes one of these combos therefore has to call the handler or update the store itself.
    connect(m_group, &QComboBox::activated, this, [this] { OnGroupChanged(); });
    connect(m_firm, &QComboBox::activated, this, [this] { OnFirmChanged(); });
    connect(m_sort, &QComboBox::activated, this, [this] { OnSortChanged(); });
    connect(m_asset, &qc::CQorComboBoxDataBind::SelChange, this, [this] { OnAssetChanged(); });
    connect(m_futures, &qc::CQorComboBoxDataBind::SelChange, this, [this] { OnFuturesChanged(); });
    connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this, [this] { OnClientChanged(); });
    connect(m_add_edit, &QAbstractButton::clicked, this, [this] { OnAddEdit(); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { OnDelete(); });
    connect(m_exit, &QAbstractButton::clicked, this, &CProhibitionsDlg::reject);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnAddEdit(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kRefreshTimer); });
    // Comes last because it uses the controls made above and already fills the list.
    OnInitDialog();
}

// The base class deletes child widgets only after this class's members are gone. Without the
// explicit deletes the data-bound combos would outlive the sources they were given by pointer.
CProhibitionsDlg::~CProhibitionsDlg() {
    m_timer.stop();
    // The combos go before their sources.
    delete m_asset;
    delete m_futures;
    delete m_client;
}

void CProhibitionsDlg::OnInitDialog() {
    CZvFutInfoDataStream* store = Store();
    ColumnTable();
    m_sort->addItem(StringText(kSortByClient));
    m_sort->addItem(StringText(kSortByAsset));
    m_sort->setCurrentIndex(0);
    // setCurrentIndex does not run the handler, so it is called here to give the store the
    // by-client order.
    OnSortChanged();
    m_list->setFrameShape(QFrame::StyledPanel);
    m_group->addItem(StringText(kAnyGroup));
    m_group->addItem(StringText(kFuturesText));
    m_group->addItem(StringText(kOptionsText));
    m_group->setCurrentIndex(0);

    // Both arms are lvalues, so this refers to the store's own lock or to the dialog's member,
    // never to a copy.
    CZvLock& lock = store ? *store->GetLock() : m_no_lock;
    // The "any" entry takes index 0, which the handlers read as "no filter". The second text
    // stands for an empty value in the store's list, and the handlers turn it back into an empty
    // filter value.
    const auto source = [&](const std::vector<std::string>& list, uint32_t first, uint32_t empty) {
        auto s = std::make_unique<CLockedStringListDataSource>(list, lock);
        s->AddFixedItem(LoadResString(first));
        s->SetEmptyText(LoadResString(empty));
        return s;
    };
    m_asset_source =
        source(store ? store->ProhibitionContracts() : m_no_list, kAnyAsset, kOnAllAssets);
    m_futures_source =
        source(store ? store->ProhibitionInstruments() : m_no_list, kAnyFutures, kOnAllFutures);
    m_client_source =
        source(store ? store->ProhibitionClients() : m_no_list, kAnyClient, kOnAllClients);
    m_asset->SetSource(m_asset_source.get());
    m_futures->SetSource(m_futures_source.get());
    m_client->SetSource(m_client_source.get());
    m_asset->SelectSourceItem(0);
    m_futures->SelectSourceItem(0);
    FillFirmCombo(m_firm, store, g_szFirmCode.Get());
    // Called by hand to apply the firm now shown. It also selects the client combo's first entry,
    // which was not done above, and clears a group filter the store may still hold from an earlier
    // dialog.
    OnFirmChanged();

    GetAdditionalProperties();
    const CTradeAppSettings* settings = m_sources.settings;
    // This is a static switch, so it acts on the list class and not just on this list. Without
    // settings the tips are on.
    qc::CListViewCtrl::EnableHeaderToolTips(settings == nullptr || settings->OptionToolTip != 0);
    m_list->InsertColumns(ColumnTable(), kColumns);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    Refresh();
    m_list->AutoSizeColumns();
    m_timer.setObjectName(QString::number(kRefreshTimer));
    // The floor of 1 matters because a QTimer with interval 0 fires whenever the event loop is
    // idle. Without settings the period is 250 ms.
    m_timer.start(
        static_cast<int>(std::max<uint32_t>(settings ? settings->re_ask_period : 250, 1)));
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
}

// Runs inside the constructor by way of OnInitDialog, where an escaping exception would abort the
// dialog's creation; a failure to set the font is reported and the dialog opens anyway.
void CProhibitionsDlg::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CProhibitionsDlg::GetAdditionalProperties(). Exception");
    }
}

int CProhibitionsDlg::ItemCount() const {
    CZvFutInfoDataStream* store = Store();
    if (!store) return 0;
    ext::scoped_lock lock(store->GetLock());
    return static_cast<int>(store->FilteredProhibitions().size());
}

// The count and the texts are read under separate locks, so the list may have shrunk since
// ItemCount answered; a row past the end gives an empty text. The text is made before the lock is
// released, with the instruments' lock taken inside it.
std::string CProhibitionsDlg::CellText(int row, int column) const {
    CZvFutInfoDataStream* store = Store();
    if (!store || row < 0) return {};
    ext::scoped_lock lock(store->GetLock());
    const auto& rows = store->FilteredProhibitions();
    if (static_cast<size_t>(row) >= rows.size()) return {};
    return ProhibitionCellText(*rows[static_cast<size_t>(row)], column, *m_lookup);
}

// The new count goes first, so that sizing and repainting work on the rows the store has now. The
// columns are sized on every call, timer ticks included, when the setting asks for it.
void CProhibitionsDlg::Refresh() {
    m_list->SetItemCount(ItemCount());
    if (m_sources.settings && m_sources.settings->OptionNeedAlignColumns) m_list->AutoSizeColumns();
    m_list->Refresh();
    m_list->viewport()->update();
}

void CProhibitionsDlg::OnTimer(uint32_t id) {
    if (id == kRefreshTimer) Refresh();
}

void CProhibitionsDlg::OnGroupChanged() {
    CZvFutInfoDataStream* store = Store();
    if (!store) return;
    switch (m_group->currentIndex()) {
        case 1:
            // The single bit is used and not the whole futures mask: 0x60000000 contains
            // 0x40000000, and 0x80000000 does not.
            store->SetGroupFilter(kFuturesBit);
            break;
        case 2:
            store->SetGroupFilter(kOptionsGroupMask);
            break;
        default:
            store->ClearGroupFilter();
            break;
    }
    Refresh();
}

// There are three cases: "any" removes the filter, the "all assets" text filters by an empty code,
// which is what rows without a base asset carry, and other texts are the code itself.
void CProhibitionsDlg::OnAssetChanged() {
    CZvFutInfoDataStream* store = Store();
    if (!store) return;
    const std::string text = m_asset->GetSelectedText();
    if (m_asset->GetCurSourceIndex() <= 0)
        store->ClearBaseAssetFilter();
    else
        store->SetBaseAssetFilter(text == LoadResString(kOnAllAssets) ? std::string() : text);
    Refresh();
}

void CProhibitionsDlg::OnFuturesChanged() {
    CZvFutInfoDataStream* store = Store();
    if (!store) return;
    const std::string text = m_futures->GetSelectedText();
    if (m_futures->GetCurSourceIndex() <= 0) {
        store->ClearInstrumentFilter();
    } else if (text == LoadResString(kOnAllFutures)) {
        // Rows for all futures carry id 0, so this filters for exactly those rows; "any" above
        // removes the filter instead.
        store->SetInstrumentFilter(0);
    } else {
        store->SetInstrumentFilter(m_lookup->IdOfCode(text));
    }
    Refresh();
}

void CProhibitionsDlg::OnClientChanged() {
    CZvFutInfoDataStream* store = Store();
    if (!store) return;
    const std::string text = m_client->GetSelectedText();
    if (m_client->GetCurSourceIndex() <= 0)
        store->ClearClientFilter();
    else
        store->SetClientFilter(text == LoadResString(kOnAllClients) ? std::string()
                                                                    : Left(text, 3));
    Refresh();
}

// The first four characters of the entry are the firm code. With nothing selected the store keeps
// its firm filter, but the other combos are still reset.
void CProhibitionsDlg::OnFirmChanged() {
    CZvFutInfoDataStream* store = Store();
    if (store && m_firm->currentIndex() >= 0)
        store->SetFirmFilter(Left(m_firm->currentText().toStdString(), 4));
    // The other filters start again from "any".
    m_client->SelectSourceItem(0);
    m_asset->SelectSourceItem(0);
    m_futures->SelectSourceItem(0);
    m_group->setCurrentIndex(0);
    // The setCurrentIndex above does not run OnGroupChanged, so the store's group filter has to be
    // cleared here, or the list would stay narrowed while the combo shows "any".
    if (store) store->ClearGroupFilter();
    Refresh();
}

// The comparison comes from the look-up, so a terminal with other instruments can order the same
// store its own way. An index other than 1 means by client.
void CProhibitionsDlg::OnSortChanged() {
    CZvFutInfoDataStream* store = Store();
    if (!store) return;
    store->SortProhibitions(m_sort->currentIndex() == 1 ? m_lookup->ByBaseAsset()
                                                        : m_lookup->ByClient());
    Refresh();
}

// Hands out the row's holder and not a reference into the list, because the callers read the row
// after the lock has been released.
futinfo::prohibition_ref CProhibitionsDlg::FocusedRow() const {
    CZvFutInfoDataStream* store = Store();
    const int row = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    if (!store || row < 0) return {};
    ext::scoped_lock lock(store->GetLock());
    const auto& rows = store->FilteredProhibitions();
    if (static_cast<size_t>(row) >= rows.size()) return {};
    return rows[static_cast<size_t>(row)];
}

std::string CProhibitionsDlg::FullCode(int32_t isin_id) const {
    return m_lookup->FullCode(isin_id);
}

// Splits the account code the way the setting dialog joins it again: "AB01C07" becomes firm "AB01"
// and client "C07".
CProhibitionsDlg::RowValues CProhibitionsDlg::ValuesOf(
    const futinfo::row<t::prohibition>& row) const {
    RowValues v;
    v.firm = Left(ext::ReadField(row.data(), t::prohibition::client_code), 4);
    v.client = ClientOf(row);
    v.asset = ext::ReadField(row.data(), t::prohibition::code_vcb);
    v.instrument = FullCode(ext::ReadField(row.data(), t::prohibition::isin_id));
    v.group = ext::ReadField(row.data(), t::prohibition::group_mask);
    v.type = ext::ReadField(row.data(), t::prohibition::type);
    return v;
}

// With a focused row the dialog starts from that row's values. Otherwise the combos supply them
// and the type stays -1, which the setting dialog takes as "no prohibition yet".
void CProhibitionsDlg::OnAddEdit() {
    const int focused = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    RowValues v;
    if (focused >= 0) {
        const futinfo::prohibition_ref row = FocusedRow();
        if (!row) return;  // the list shrank since the last refresh
        v = ValuesOf(*row);
    } else {
        // "Any" and "all" both become an empty text, since a prohibition names either one value or
        // all of them.
        const auto chosen = [](qc::CQorComboBoxDataBind* combo, uint32_t all) {
            if (combo->GetCurSourceIndex() <= 0) return std::string();
            const std::string text = combo->GetSelectedText();
            return text == LoadResString(all) ? std::string() : text;
        };
        v.firm = m_firm->currentIndex() >= 0 ? Left(m_firm->currentText().toStdString(), 4)
                                             : g_szFirmCode.Get();
        v.client = Left(chosen(m_client, kOnAllClients), 3);
        v.asset = chosen(m_asset, kOnAllAssets);
        v.instrument = chosen(m_futures, kOnAllFutures);
        // The whole masks are needed here, not the filter's single bit, because the setting dialog
        // compares the group for equality. The 0 for "any" becomes futures there.
        v.group = m_group->currentIndex() == 1   ? kFuturesGroupMask
                  : m_group->currentIndex() == 2 ? kOptionsGroupMask
                                                 : 0;
    }
    {
        // The enclosing block destroys the dialog before the status text and the focus are
        // restored.
        CProhibitionsSetDlg dialog(m_sources, v.firm, v.client, v.asset, v.instrument, v.group,
                                   v.type, this);
        dialog.DoModal();
    }
    // The setting dialog writes its own status text when it opens, so this dialog's text is put
    // back.
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
    if (focused >= 0) m_list->scrollTo(m_list->model()->index(focused, 0));
    m_list->setFocus();
}

// The values are copied out of the row before the transaction starts. A wrapper's answer is not
// used, because the wrappers show their own errors and the list changes only through the store.
void CProhibitionsDlg::OnDelete() {
    WaitCursor cursor;
    const futinfo::prohibition_ref row = FocusedRow();
    if (!row) return;
    const RowValues v = ValuesOf(*row);
    const ProhibitionTransactions& tx = m_sources.transactions;
    if (v.group == kFuturesGroupMask && tx.fut_delete)
        tx.fut_delete(v.firm, v.client, v.asset, v.instrument);
    else if (v.group == kOptionsGroupMask && tx.opt_delete)
        tx.opt_delete(v.firm, v.client, v.asset, v.instrument);
}

// Enter is taken before QDialog sees it, since the base class would click its own default button;
// other keys, Escape among them, go on to the base.
void CProhibitionsDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnAddEdit();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Both the Exit button and Escape end here. The timer stops first because closing hides the dialog
// without destroying it, and the ticks would go on.
void CProhibitionsDlg::reject() {
    m_timer.stop();
    QDialog::reject();
    DropKeysAfterDialog();
}
