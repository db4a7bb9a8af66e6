/*
 * Edits one prohibition, whose key is the firm, client, group, base asset and instrument chosen in
 * the combos and whose bits are shown by four radio buttons and two expiration boxes. Each combo
 * handler copies its choice into a member and returns if nothing changed; otherwise
 * FindCurrentProhibition looks for a stored row with that key and UpdateControls shows its bits.
 * OnSet sends the key from those members, not from the combos, so a new way of choosing must
 * update them too. m_current is -1 while no row matches, and Set then stays disabled until a radio
 * button or box is clicked.
 */
#include "prohibitions/prohibitions_set_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <utility>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_static.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "ext/tx_values.h"
#include "gui/combo_fillers.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"

namespace {

namespace t = futinfo::t;
namespace qc = QorControls;

constexpr uint32_t kOnAllClients = 8300, kOnAllAssets = 8301, kOnAllFutures = 8302,
                   kFuturesText = 8400, kOptionsText = 8401;
// The group boxes' texts (controls without an id of their own).
constexpr uint32_t kOrdersBox = 8390, kExpirationBox = 8391;
constexpr int kRadioKind = 9, kCheckBoxKind = 3;
// The bits of the expiration boxes.
constexpr int32_t kFirmExpirationBit = 0x08, kChiefExpirationBit = 0x10;

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CProhibitionsSetDlg::IDD, control));
}

std::string Left(const std::string& text, int n) {
    return QString::fromStdString(text).left(n).toStdString();
}

// Everything but the options mask becomes futures, including the 0 that the list dialog passes for
// "any group", so the dialog starts with a group OnSet can send.
int64_t NormalGroup(int64_t group) {
    return group == kOptionsGroupMask ? kOptionsGroupMask : kFuturesGroupMask;
}

}  // namespace

// `current` is the type of the row being edited, or -1 for none. It is shown as given unless a
// handler run at opening finds that a combo differs from the values passed in.
CProhibitionsSetDlg::CProhibitionsSetDlg(ProhibitionSources sources, std::string firm,
                                         std::string client, std::string asset,
                                         std::string instrument, int64_t group, int32_t current,
                                         QWidget* parent)
    : QDialog(parent),
      m_sources(std::move(sources)),
      m_firm(std::move(firm)),
      m_client(std::move(client)),
      m_asset(std::move(asset)),
      m_instrument(std::move(instrument)),
      m_group(NormalGroup(group)),
      m_current(current),
      m_lookup(LookupOf(m_sources)) {
    m_client_source = std::make_unique<CFirmCodesAllDataSource>(m_sources.fut_info, m_firm,
                                                                LoadResString(kOnAllClients));
    setObjectName(QStringLiteral("CProhibitionsSetDlg"));
    setWindowTitle(DialogText(0));
    const auto combo = [&](int id) {
        auto* c = new qc::CQorComboBox(this);
        c->setObjectName(QString::number(id));
        c->setMinimumWidth(160);
        return c;
    };
    const auto button = [&](int id, int kind) {
        auto* b = new qc::CQorButton(kind, DialogText(id), this);
        b->setObjectName(QString::number(id));
        return b;
    };
    m_asset_combo = combo(kAsset);
    m_futures_combo = combo(kFutures);
    m_group_combo = combo(kGroup);
    m_firm_combo = combo(kFirm);
    m_client_combo = new qc::CQorComboBoxDataBind(this);
    m_client_combo->setObjectName(QString::number(m_sources.form.client));
    m_client_combo->setMinimumWidth(160);
    // The position in this array is the value of the type's two low bits: UpdateControls indexes
    // it with m_current & 3 and OnSet sends the index. Reordering the ids would change which
    // prohibition is set.
    const int radio_ids[4] = {kPermitted, kNoOpening, kNoOrders, kNoSellOpening};
    for (int i = 0; i < 4; ++i) m_radios[i] = button(radio_ids[i], kRadioKind);
    qc::SetDialogGroupStart(m_radios[0], true);
    m_firm_expiration = button(kFirmExpiration, kCheckBoxKind);
    m_chief_expiration = button(kChiefExpiration, kCheckBoxKind);
    qc::SetDialogGroupStart(m_firm_expiration, true);
    m_set = button(kSet, 0);
    m_exit = button(kExit, 0);
    qc::SetDialogGroupStart(m_set, true);

    auto* combos = new QGridLayout;
    combos->addWidget(m_firm_combo, 0, 0);
    combos->addWidget(m_client_combo, 0, 1);
    combos->addWidget(m_group_combo, 0, 2);
    combos->addWidget(m_asset_combo, 1, 0);
    combos->addWidget(m_futures_combo, 1, 1);
    auto* orders = new QGroupBox(DialogText(kOrdersBox), this);
    auto* orders_layout = new QVBoxLayout(orders);
    // The layout is installed on the group box, so Qt makes the box the parent of each radio
    // button in place of the dialog.
    for (qc::CQorButton* r : m_radios) orders_layout->addWidget(r);
    auto* expiration = new QGroupBox(DialogText(kExpirationBox), this);
    auto* expiration_layout = new QVBoxLayout(expiration);
    expiration_layout->addWidget(m_firm_expiration);
    expiration_layout->addWidget(m_chief_expiration);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(orders);
    boxes->addWidget(expiration);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_set);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(combos);
    layout->addLayout(boxes);
    layout->addLayout(buttons);

    // activated reports a user's choice only. OnInitDialog therefore calls the handlers itself,
    // and the setCurrentIndex in OnFuturesChanged does not start OnAssetChanged.
    connect(m_firm_combo, &QComboBox::activated, this, [this] { OnFirmChanged(); });
    connect(m_client_combo, &qc::CQorComboBoxDataBind::SelChange, this,
            [this] { OnClientChanged(); });
    connect(m_asset_combo, &QComboBox::activated, this, [this] { OnAssetChanged(); });
    connect(m_futures_combo, &QComboBox::activated, this, [this] { OnFuturesChanged(); });
    connect(m_group_combo, &QComboBox::activated, this, [this] { OnGroupChanged(); });
    for (qc::CQorButton* r : m_radios)
        connect(r, &QAbstractButton::clicked, this, [this] { OnRadioClicked(); });
    connect(m_firm_expiration, &QAbstractButton::clicked, this, [this] { OnExpirationClicked(); });
    connect(m_chief_expiration, &QAbstractButton::clicked, this, [this] { OnExpirationClicked(); });
    connect(m_set, &QAbstractButton::clicked, this, [this] { OnSet(); });
    connect(m_exit, &QAbstractButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

// m_client_source is a member and goes before the base class deletes the child widgets, so without
// this the combo would be left with a dangling source.
CProhibitionsSetDlg::~CProhibitionsSetDlg() {
    // The combo goes before its source.
    delete m_client_combo;
}

void CProhibitionsSetDlg::OnInitDialog() {
    GetAdditionalProperties();
    if (CZvFutInfoDataStream* store = m_sources.fut_info.get()) {
        ext::scoped_lock lock(store->GetLock());
        // Read once at opening, under the store's lock; UpdateControls enables the second
        // expiration box only when this is true.
        m_chief = store->Firms().size() > 1 || !store->RFMap().empty();
    }
    WaitCursor cursor;
    FillFirmCombo(m_firm_combo, m_sources.fut_info.get(), m_firm);
    // Returns at once when the combo shows the firm passed in, which keeps the given type. If it
    // shows another firm, that one is adopted and the prohibition is looked up again.
    OnFirmChanged();
    m_client_combo->SetSource(m_client_source.get());
    if (m_client_combo->FindAndSelect(0, m_client.c_str()) < 0) m_client_combo->SelectSourceItem(0);
    m_group_combo->addItem(QString::fromStdString(LoadResString(kFuturesText)));
    m_group_combo->addItem(QString::fromStdString(LoadResString(kOptionsText)));
    m_group_combo->setCurrentIndex(m_group == kOptionsGroupMask ? 1 : 0);
    m_lookup->FillContracts(m_asset_combo, m_asset, LoadResString(kOnAllAssets));
    // If the asset passed in is not among the contracts, the combo stands on its first entry, and
    // this call brings m_asset into line with it.
    OnAssetChanged();
    // Still needed after OnAssetChanged, which returns before filling the instruments when the
    // asset has not changed.
    FillFutures(InstrumentId(m_instrument));
    UpdateControls();
    const std::string status = LoadResString(IDD);
    if (g_pMainFrame && !status.empty()) g_pMainFrame->SetStatusText(status);
}

void CProhibitionsSetDlg::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CProhibitionsSetDlg::GetAdditionalProperties(). Exception");
    }
}

int32_t CProhibitionsSetDlg::InstrumentId(const std::string& code) const {
    return m_lookup->IdOfCode(code);
}

// An empty m_asset lists the instruments of all contracts. An id of -1 asks for the first entry,
// "all futures".
void CProhibitionsSetDlg::FillFutures(int32_t isin_id) {
    m_lookup->FillInstruments(m_futures_combo, isin_id, LoadResString(kOnAllFutures), m_asset);
}

void CProhibitionsSetDlg::OnFirmChanged() {
    if (m_firm_combo->currentIndex() < 0) return;
    const std::string firm = Left(m_firm_combo->currentText().toStdString(), 4);
    if (firm == m_firm) return;
    m_firm = firm;
    m_client_combo->SelectSourceItem(0);
    FindCurrentProhibition();
    UpdateControls();
}

void CProhibitionsSetDlg::OnClientChanged() {
    if (m_client_combo->GetCurSourceIndex() < 0) return;
    // The entry chosen is the client: with one client item 0 is that client,
    // not the whole firm.
    const std::string text = m_client_combo->GetSelectedText();
    // An empty client leaves the firm code alone as the account in FindCurrentProhibition, which
    // is how a prohibition for the whole firm is stored.
    const std::string client = text == LoadResString(kOnAllClients) ? std::string() : Left(text, 3);
    if (client == m_client) return;
    m_client = client;
    FindCurrentProhibition();
    UpdateControls();
}

void CProhibitionsSetDlg::OnAssetChanged() {
    const int index = m_asset_combo->currentIndex();
    if (index < 0) return;
    const std::string asset =
        index == 0 ? std::string() : m_asset_combo->itemData(index).toString().toStdString();
    if (asset == m_asset) return;
    m_asset = asset;
    // The instrument survives a change of asset only if it belongs to the new one. With an
    // instrument of contract A and a switch to B, ContractOfCode still gives A, so keep stays -1
    // and the list starts at "all futures". Choosing "all assets" drops the instrument as well.
    int32_t keep = -1;
    if (!m_asset.empty()) {
        const int32_t id = m_lookup->IdOfCode(m_instrument);
        if (id != 0 && m_lookup->ContractOfCode(m_instrument) == m_asset) keep = id;
    }
    FillFutures(keep);
    // Also covers a kept id that the refilled list does not contain, so m_instrument does not name
    // something the combo is not showing.
    if (m_futures_combo->currentIndex() <= 0) m_instrument.clear();
    FindCurrentProhibition();
    UpdateControls();
}

void CProhibitionsSetDlg::OnFuturesChanged() {
    const int index = m_futures_combo->currentIndex();
    if (index < 0) return;
    const std::string code =
        index == 0 ? std::string() : m_futures_combo->itemText(index).toStdString();
    if (code == m_instrument) return;
    m_instrument = code;
    if (!code.empty()) {
        const std::string asset = m_lookup->ContractOfCode(code);
        const int at = asset.empty() ? -1 : m_asset_combo->findData(QString::fromStdString(asset));
        // Index 0 is "all assets" and -1 means not found; in both cases the asset stays as it was.
        // m_asset is assigned by hand because setCurrentIndex does not run OnAssetChanged, which
        // also leaves the instrument list and the choice just made untouched.
        if (at > 0) {
            m_asset_combo->setCurrentIndex(at);
            m_asset = asset;
        }
    }
    FindCurrentProhibition();
    UpdateControls();
}

// The group is part of the key, so the same client and instrument can show other bits after the
// change; it also decides whether the expiration boxes are enabled.
void CProhibitionsSetDlg::OnGroupChanged() {
    const int index = m_group_combo->currentIndex();
    if (index < 0) return;
    const int64_t group = index == 0 ? kFuturesGroupMask : index == 1 ? kOptionsGroupMask : 0;
    if (group == m_group) return;
    m_group = group;
    FindCurrentProhibition();
    UpdateControls();
}

// With no stored prohibition Set is disabled, and this click is what allows a new one to be sent.
void CProhibitionsSetDlg::OnRadioClicked() {
    m_set->setEnabled(true);
}

void CProhibitionsSetDlg::OnExpirationClicked() {
    m_set->setEnabled(true);
    // OnSet sends nothing without a checked radio button, so an expiration box clicked alone
    // brings in the first one, whose order bits are 0.
    if (CheckedRadio() == nullptr) m_radios[0]->SetCheck(1);
    update();
}

// Null is a normal answer: UpdateControls leaves all four unchecked when no prohibition matches.
qc::CQorButton* CProhibitionsSetDlg::CheckedRadio() const {
    for (qc::CQorButton* r : m_radios)
        if (r->GetCheck() == 1) return r;
    return nullptr;
}

// Searches the store's whole list, not the filtered one, so the list dialog's filters cannot hide
// a match. Instruments are compared by id, so a short and a full code find the same row, and an
// empty code gives 0, the id of rows for all futures. All four fields must be equal: the account
// "AB01" does not match a row of "AB01C07". The first match wins.
void CProhibitionsSetDlg::FindCurrentProhibition() {
    // Resolved before the store's lock is taken, so the look-up's own lock is held only briefly
    // and not during the search.
    const int32_t isin_id = InstrumentId(m_instrument);
    const std::string account = m_firm + m_client;
    m_current = -1;
    CZvFutInfoDataStream* store = m_sources.fut_info.get();
    if (!store) return;
    ext::scoped_lock lock(store->GetLock());
    for (const auto& row : store->Prohibitions()) {
        const void* r = row->data();
        if (ext::ReadField(r, t::prohibition::group_mask) == m_group &&
            ext::ReadField(r, t::prohibition::isin_id) == isin_id &&
            ext::ReadField(r, t::prohibition::client_code) == account &&
            ext::ReadField(r, t::prohibition::code_vcb) == m_asset) {
            m_current = ext::ReadField(r, t::prohibition::type);
            return;
        }
    }
}

// A type of 0x12, for example, checks the third radio button (low bits 2) and the box for 0x10,
// and leaves the box for 0x08 clear. A type of 0 is a stored row and checks the first radio
// button; only -1 means there is none.
void CProhibitionsSetDlg::UpdateControls() {
    const bool options = m_group == kOptionsGroupMask;
    m_firm_expiration->setEnabled(options);
    m_chief_expiration->setEnabled(options && m_chief);
    for (qc::CQorButton* r : m_radios) r->SetCheck(0);
    if (m_current == -1) {
        m_set->setEnabled(false);
        m_firm_expiration->SetCheck(0);
        m_chief_expiration->SetCheck(0);
    } else {
        m_set->setEnabled(true);
        m_firm_expiration->SetCheck((m_current & kFirmExpirationBit) ? 1 : 0);
        m_chief_expiration->SetCheck((m_current & kChiefExpirationBit) ? 1 : 0);
        m_radios[m_current & 3]->SetCheck(1);
    }
    update();
}

void CProhibitionsSetDlg::OnSet() {
    WaitCursor cursor;
    qc::CQorButton* radio = CheckedRadio();
    if (radio == nullptr) return;
    // The radio button's position is the order value, 0 to 3, matching the order of radio_ids in
    // the constructor.
    const int order = static_cast<int>(std::find(std::begin(m_radios), std::end(m_radios), radio) -
                                       std::begin(m_radios));
    const int32_t bits = ext::ProhibitionFlags(order, m_firm_expiration->GetCheck() == 1,
                                               m_chief_expiration->GetCheck() == 1);
    // Goes through the id because m_instrument may hold a short code, while the wrappers take the
    // full one; for all futures the result is empty.
    const std::string full = m_lookup->FullCode(InstrumentId(m_instrument));
    const ProhibitionTransactions& tx = m_sources.transactions;
    // Stays false when the group has no wrapper or the exchange refuses; the dialog then remains
    // open with the choices as they were.
    bool accepted = false;
    if (m_group == kFuturesGroupMask && tx.fut_set)
        accepted = tx.fut_set(m_firm, m_client, m_asset, full, bits);
    else if (m_group == kOptionsGroupMask && tx.opt_set)
        accepted = tx.opt_set(m_firm, m_client, m_asset, full, bits);
    if (accepted) accept();
}

// Enter sends only while Set is enabled, and is swallowed otherwise so that QDialog does not click
// a default button. Escape reaches the base class and closes the dialog.
void CProhibitionsSetDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (m_set->isEnabled()) OnSet();
        return;
    }
    QDialog::keyPressEvent(e);
}
