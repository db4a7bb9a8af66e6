#include "limits/limit_spot_cl.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/limits/limit_sender.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/client_sources.h"
#include "base/stores/exinfo_store.h"
#include "controls/message_event.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "ext/stream_locker.h"
#include "gui/combo_fillers.h"
#include "gui/protocol_box.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "limits/limit_list.h"
#include "limits/limit_set_fill.h"
#include "limits/limit_set_sources.h"
#include "mainframe/main_frame.h"

namespace qc = QorControls;

namespace {

constexpr uint32_t kStatus = 7020, kSetStatus = 7080;
constexpr uint32_t kAllAssets = 7060, kByClientOrder = 7064, kByAssetOrder = 7065;
constexpr uint32_t kAllOwnCodes = 1432;

ListColumnDef g_columns[] = {
    {nullptr, qc::LVCFMT_CENTER, 7030, 1, nullptr, 7050},
    {nullptr, qc::LVCFMT_RIGHT, 7031, 1, nullptr, 7051},
    {nullptr, qc::LVCFMT_RIGHT, 7033, 1, nullptr, 7053},
    {nullptr, qc::LVCFMT_RIGHT, 7034, 1, nullptr, 7054},
    {nullptr, 0, 0, 0, nullptr, 0},
};
constexpr int kColumns = 5;

// What the filters name, read from the window's combos.
struct ViewKey {
    CLimitClVCBDlg::View view;
    std::string firm;    // the current firm
    std::string client;  // firm + client code
    std::string asset;
};

template <class Map>
const typename Map::mapped_type* Find(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

template <class Groups>
size_t GroupsSize(const Groups* groups) {
    size_t n = 0;
    if (groups)
        for (const auto& [key, list] : *groups) n += list.size();
    return n;
}

// Row `row` of the firm's groups walked in key order; null past the end.
template <class Groups>
const ClientParamsRecord* GroupsRow(const Groups* groups, size_t row) {
    if (!groups) return nullptr;
    for (const auto& [key, list] : *groups) {
        if (row < list.size()) return list[row].get();
        row -= list.size();
    }
    return nullptr;
}

const ClientParamsRecord* OneRecord(const CZvExInfoDataStream& s, const ViewKey& k) {
    const auto* clients = Find(s.ClientMap(), k.firm);
    const auto* assets = clients ? Find(*clients, k.client) : nullptr;
    const auto* record = assets ? Find(*assets, k.asset) : nullptr;
    return record && *record ? record->get() : nullptr;
}

template <class List>
const List* ListOf(const exinfo::firm_lists<List>& lists, const ViewKey& k,
                   const std::string& key) {
    const auto* groups = Find(lists, k.firm);
    return groups ? Find(*groups, key) : nullptr;
}

size_t RowCount(const CZvExInfoDataStream& s, const ViewKey& k) {
    using V = CLimitClVCBDlg::View;
    switch (k.view) {
        case V::ByClient:
            return GroupsSize(Find(s.ClientsByLetter(), k.firm));
        case V::ByAsset:
            return GroupsSize(Find(s.ClientsByContract2(), k.firm));
        case V::OneClient: {
            const auto* list = ListOf(s.ContractsByClient(), k, k.client);
            return list ? list->size() : 0;
        }
        case V::OneAsset: {
            const auto* list = ListOf(s.ClientsByContract(), k, k.asset);
            return list ? list->size() : 0;
        }
        case V::OneRecord:
            return OneRecord(s, k) ? 1 : 0;
    }
    return 0;
}

template <class List>
const ClientParamsRecord* ListRow(const List* list, size_t row) {
    return list && row < list->size() ? (*list)[row].get() : nullptr;
}

const ClientParamsRecord* RowRecord(const CZvExInfoDataStream& s, const ViewKey& k, size_t row) {
    using V = CLimitClVCBDlg::View;
    switch (k.view) {
        case V::ByClient:
            return GroupsRow(Find(s.ClientsByLetter(), k.firm), row);
        case V::ByAsset:
            return GroupsRow(Find(s.ClientsByContract2(), k.firm), row);
        case V::OneClient:
            return ListRow(ListOf(s.ContractsByClient(), k, k.client), row);
        case V::OneAsset:
            return ListRow(ListOf(s.ClientsByContract(), k, k.asset), row);
        case V::OneRecord:
            return OneRecord(s, k);
    }
    return nullptr;
}

// The first position of `list` whose client code is not less than `code`.
template <class List>
int LowerBoundClient(const List& list, const std::string& code) {
    const auto& rows = list.rows();
    const auto it = std::lower_bound(
        rows.begin(), rows.end(), code,
        [](const exinfo::client_ref& r, const std::string& key) { return r->client_code < key; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

int FindRow(const CZvExInfoDataStream& s, const ViewKey& k, const std::string& typed) {
    using V = CLimitClVCBDlg::View;
    switch (k.view) {
        case V::ByClient: {
            const auto* groups = Find(s.ClientsByLetter(), k.firm);
            if (!groups) return -1;
            size_t before = 0;
            for (const auto& [key, list] : *groups) {
                if (key == typed.substr(0, 1)) {
                    const int at = LowerBoundClient(list, k.firm + typed);
                    return at < 0 ? -1 : static_cast<int>(before) + at;
                }
                before += list.size();
            }
            return -1;
        }
        case V::ByAsset: {
            const auto* groups = Find(s.ClientsByContract2(), k.firm);
            if (!groups) return -1;
            size_t before = 0;
            for (const auto& [key, list] : *groups) {
                if (key == typed) return list.size() ? static_cast<int>(before) : -1;
                before += list.size();
            }
            return -1;
        }
        case V::OneClient: {
            const auto* list = ListOf(s.ContractsByClient(), k, k.client);
            if (!list) return -1;
            // The list's own order: asset codes with no regard to case.
            const auto& rows = list->rows();
            const auto it = std::lower_bound(rows.begin(), rows.end(), typed,
                                             [](const exinfo::client_ref& r, const std::string& t) {
                                                 return stores::LessNoCase(r->code_vcb, t);
                                             });
            return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
        }
        case V::OneAsset: {
            const auto* list = ListOf(s.ClientsByContract(), k, k.asset);
            return list ? LowerBoundClient(*list, k.firm + typed) : -1;
        }
        case V::OneRecord:
            return 0;
    }
    return -1;
}

std::string Cut(std::string text) {
    if (text.size() > limits::kCellBuffer) text.resize(limits::kCellBuffer);
    return text;
}

}  // namespace

// --- CLimitClVCBDlg -------------------------------------------------------

CLimitClVCBDlg::CLimitClVCBDlg(SpotLimitSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)), m_parts(this, IDD) {
    setObjectName(QString::number(IDD));
    setModal(false);
}

CLimitClVCBDlg::~CLimitClVCBDlg() {
    if (m_poster) m_poster->Unregister(ui_target::limit_client_vcb_dialog, this);
    // The combo goes before its source.
    delete m_client;
}

qc::CListViewCtrl* CLimitClVCBDlg::List() const {
    return m_list;
}

bool CLimitClVCBDlg::OnInitDialog() {
    try {
        CLanguageModules::Instance().RegisterColumnTable(g_columns);
        setWindowTitle(m_parts.Text(0));
        CLimitSetParts& p = m_parts;
        m_asset = new qc::CQorComboBox(this);
        m_asset->setObjectName(QString::number(m_sources.ids.asset));
        m_client_source = std::make_unique<COwnCodesAllDataSource>(m_sources.fut_info);
        m_client = new qc::CQorComboBoxDataBind(this);
        m_client->setObjectName(QString::number(m_sources.ids.client));
        m_client->setMinimumWidth(200);
        m_order = new qc::CQorComboBox(this);
        m_order->setObjectName(QString::number(kOrder));
        m_order->addItem(QString::fromStdString(LoadResString(kByClientOrder)));
        m_order->addItem(QString::fromStdString(LoadResString(kByAssetOrder)));
        m_order->setCurrentIndex(0);

        auto* filters = new QHBoxLayout;
        filters->addWidget(m_asset, 1);
        filters->addWidget(m_client, 1);
        QGroupBox* sell = p.Group(6050);
        m_list = limits::MakeSpotSellList(
            this, sell, m_sources.ids.list,
            [this](const std::string& typed) { return FindItem(typed); }, p.Button(kAdd),
            p.Button(kDelete));
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(p.Label(1001));
        bottom->addWidget(m_order);
        bottom->addStretch(1);
        bottom->addWidget(p.Button(kExit));
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(filters);
        layout->addWidget(sell, 1);
        layout->addLayout(bottom);
        resize(520, 480);

        GetAdditionalProperties();
        if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
        qc::CListViewCtrl::EnableHeaderToolTips(true);
        m_list->InsertColumns(g_columns, kColumns);
        m_list->InsertColumn(kColumns - 1, QString(), qc::LVCFMT_LEFT, 0);
        FillContractCombo(m_asset, m_sources.contents,
                          combo_flags::kFirstItem | combo_flags::kOnlyBit04, std::string(),
                          LoadResString(kAllAssets));
        m_asset->setCurrentIndex(0);
        m_client->SetSource(m_client_source.get());
        m_client->installEventFilter(this);
        m_client->SelectSourceItem(0);

        connect(m_asset, &QComboBox::activated, this, [this] { OnUpdateQuery(); });
        connect(m_order, &QComboBox::activated, this, [this] { OnUpdateQuery(); });
        connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this, [this] { OnUpdateQuery(); });
        connect(Button(kAdd), &qc::CQorButton::clicked, this, [this] { OnUpdate(); });
        connect(Button(kDelete), &qc::CQorButton::clicked, this, [this] { OnDeleteOrder(); });
        connect(Button(kExit), &qc::CQorButton::clicked, this, [this] { reject(); });
        connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnUpdate(); });

        m_init = true;
        OnUpdateQuery();
        limits::ShowSpotStatus(m_sources, kStatus);
        m_poster = m_sources.poster;
        if (m_poster) m_poster->Register(ui_target::limit_client_vcb_dialog, this);
        return true;
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitClVCBDlg::OnInitDialog(). Exception");
        return m_list != nullptr;
    }
}

void CLimitClVCBDlg::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CLimitClVCBDlg::GetAdditionalProperties(). Exception");
    }
}

std::string CLimitClVCBDlg::GetAssetFilter() const {
    if (!m_asset || m_asset->currentIndex() <= 0) return std::string();
    return m_asset->currentText().toStdString();
}

bool CLimitClVCBDlg::IsAllClients() const {
    if (!m_client) return true;
    const std::string& text = m_client->GetSelectedText();
    return text.empty() || text == LoadResString(kAllOwnCodes);
}

std::string CLimitClVCBDlg::GetClientFilter() const {
    return IsAllClients() ? std::string() : m_client->GetSelectedText().substr(0, 3);
}

CLimitClVCBDlg::View CLimitClVCBDlg::CurrentView() const {
    const bool all = IsAllClients();
    const bool asset = !GetAssetFilter().empty();
    if (all && !asset)
        return m_order && m_order->currentIndex() > 0 ? View::ByAsset : View::ByClient;
    if (!asset) return View::OneClient;
    return all ? View::OneAsset : View::OneRecord;
}

namespace {
ViewKey KeyOf(const CLimitClVCBDlg& d) {
    const std::string firm = g_szFirmCode.Get();
    return ViewKey{d.CurrentView(), firm, firm + d.GetClientFilter(), d.GetAssetFilter()};
}
}  // namespace

int CLimitClVCBDlg::OnUpdateQuery() {
    try {
        if (!m_init || !m_list) return 0;
        const ViewKey key = KeyOf(*this);
        size_t count = 0;
        if (const auto store = limits::SpotExInfo(m_sources)) {
            ext::CZvDSLockReader<CZvExInfoDataStream> reader(store);
            count = RowCount(*reader, key);
        }
        m_rows = static_cast<int>(std::min<size_t>(count, INT32_MAX));
        m_list->SetItemCount(m_rows);
        m_list->AutoSizeColumns(true, -1);
        m_list->viewport()->update();
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitClVCBDlg::OnUpdateQuery(). Exception");
    }
    return 0;
}

std::string CLimitClVCBDlg::CellText(int row, int column) const {
    if (row < 0 || column < 0 || column >= kColumns - 1) return std::string();
    try {
        const auto store = limits::SpotExInfo(m_sources);
        if (!store) return std::string();
        const ViewKey key = KeyOf(*this);
        ext::CZvDSLockReader<CZvExInfoDataStream> reader(store);
        const ClientParamsRecord* r = RowRecord(*reader, key, static_cast<size_t>(row));
        if (!r) return std::string();
        switch (column) {
            case 0:
                return r->client_code.size() > 3 ? r->client_code.substr(r->client_code.size() - 3)
                                                 : r->client_code;
            case 1:
                return Cut(r->code_vcb);
            case 2:
                return r->limit_spot_sell >= 0 ? std::to_string(r->limit_spot_sell) : std::string();
            default:
                return std::to_string(r->used_limit_spot_sell);
        }
    } catch (const std::exception&) {
        return std::string();
    }
}

int CLimitClVCBDlg::FindItem(const std::string& typed) const {
    if (typed.empty()) return -1;
    const auto store = limits::SpotExInfo(m_sources);
    if (!store) return -1;
    const ViewKey key = KeyOf(*this);
    ext::CZvDSLockReader<CZvExInfoDataStream> reader(store);
    return FindRow(*reader, key, typed);
}

bool CLimitClVCBDlg::FocusedCodes(int* row, std::string* client, std::string* asset) const {
    const QModelIndex current = m_list ? m_list->currentIndex() : QModelIndex();
    if (!current.isValid() || current.row() < 0) return false;
    *row = current.row();
    *client = limits::TrimRightBlanks(CellText(*row, 0));
    *asset = limits::TrimRightBlanks(CellText(*row, 1));
    return true;
}

void CLimitClVCBDlg::OnUpdate() {
    try {
        int row = 0;
        std::string client, asset;
        if (!FocusedCodes(&row, &client, &asset)) row = 0;
        {
            CLimitClVCBSetDlg dialog(this, client, asset);
            dialog.DoModal();
        }
        limits::ShowSpotStatus(m_sources, kStatus);
        if (row < m_list->GetItemCount())
            m_list->scrollTo(m_list->model()->index(row, 0), QAbstractItemView::EnsureVisible);
        m_list->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitClVCBDlg::OnUpdate. unexpected exception");
    }
}

void CLimitClVCBDlg::OnDeleteOrder() {
    limits::BusyCursor cursor;
    try {
        int row = 0;
        std::string client, asset;
        if (!FocusedCodes(&row, &client, &asset)) return;
        const std::string firm = g_szFirmCode.Get();
        ISpotLimitSender& sender = limits::SpotSender(m_sources, m_own_sender);
        limits::SpotSendAndTell("FutChangeClientVcb", cursor, [&](int32_t& c, std::string& t) {
            sender.ChangeClientVcb(firm, 11, client, asset, std::string(), c, t);
        });
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitClVCBDlg::OnDeleteOrder. unexpected exception");
    }
}

bool CLimitClVCBDlg::event(QEvent* e) {
    if (auto* message = qc::CMessageEvent::From(e);
        message && message->Message() == kWmUpdateQuery) {
        message->result = OnUpdateQuery();
        return true;
    }
    return QDialog::event(e);
}

bool CLimitClVCBDlg::eventFilter(QObject* watched, QEvent* e) {
    if (limits::ToggleDropListOnEnter(watched, e, m_client)) return true;
    return QDialog::eventFilter(watched, e);
}

void CLimitClVCBDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Shown again, or told of a change of the current firm: the count read
    // anew rather than left from older data.
    OnUpdateQuery();
}

void CLimitClVCBDlg::reject() {
    QDialog::reject();
    PauseAfterLimitDialog();
}

void CLimitClVCBDlg::accept() {
    // Enter presses the default button; only Exit and Escape hide the window.
}

// --- CLimitClVCBSetDlg ----------------------------------------------------

CLimitClVCBSetDlg::CLimitClVCBSetDlg(CLimitClVCBDlg* parent, const std::string& client,
                                     const std::string& asset)
    : QDialog(parent), m_owner(parent), m_client(client), m_asset(asset), m_parts(this, IDD) {
    setObjectName(QString::number(IDD));
    setWindowTitle(m_parts.Text(0));
    const SpotLimitSources& sources = parent->Sources();
    CLimitSetParts& p = m_parts;
    m_asset_combo = new qc::CQorComboBox(this);
    m_asset_combo->setObjectName(QString::number(sources.ids.asset));
    m_client_source = std::make_unique<COwnCodesDataSource>(sources.fut_info);
    m_client_combo = new qc::CQorComboBoxDataBind(this);
    m_client_combo->setObjectName(QString::number(sources.ids.client));
    m_client_combo->setMinimumWidth(200);
    QGroupBox* sell = new QGroupBox(p.Text(6000), this);
    auto* grid = new QGridLayout(sell);
    grid->addWidget(p.Label(6001), 0, 0);
    grid->addWidget(p.Label(6002), 0, 1);
    grid->addWidget(p.Label(6003), 0, 2);
    grid->addWidget(p.ReadOnly(kCurrent), 1, 0);
    grid->addWidget(p.ReadOnly(kUsed), 1, 1);
    grid->addWidget(p.Amount(kNew), 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(p.Button(kSet));
    buttons->addWidget(p.Button(kExit));
    auto* combos = new QHBoxLayout;
    combos->addWidget(m_asset_combo, 1);
    combos->addWidget(m_client_combo, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(combos);
    layout->addWidget(sell);
    layout->addLayout(buttons);

    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CLimitClVCBSetDlg::GetAdditionalProperties(). Exception");
    }
    if (parent) move(parent->geometry().center() - rect().center());
    FillContractCombo(m_asset_combo, sources.contents, combo_flags::kOnlyBit04, m_asset);
    m_client_combo->SetSource(m_client_source.get());
    m_client_combo->installEventFilter(this);
    connect(m_client_combo, &qc::CQorComboBoxDataBind::SelChange, this,
            [this] { OnSelchangeClient(); });
    const bool found = m_client_combo->FindAndSelect(0, m_client.c_str()) >= 0;
    Button(kSet)->setEnabled(found);
    FillAllFields();
    limits::ShowSpotStatus(sources, kSetStatus);
    Edit(kNew)->setFocus(Qt::OtherFocusReason);

    connect(m_asset_combo, &QComboBox::activated, this, [this] { OnSelchangeAsset(); });
    connect(Button(kSet), &qc::CQorButton::clicked, this, [this] { OnBnClickedLimitCvsSet(); });
    connect(Button(kExit), &qc::CQorButton::clicked, this, [this] { reject(); });
}

CLimitClVCBSetDlg::~CLimitClVCBSetDlg() {
    // The combo goes before its source.
    delete m_client_combo;
}

int CLimitClVCBSetDlg::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CLimitClVCBSetDlg::FillAllFields() {
    m_parts.Clear({kCurrent, kNew, kUsed});
    try {
        const auto store = limits::SpotExInfo(m_owner->Sources());
        if (!store) return;
        const std::string firm = g_szFirmCode.Get();
        const ViewKey key{CLimitClVCBDlg::View::OneRecord, firm, firm + m_client, m_asset};
        std::string limit, used;
        {
            ext::CZvDSLockReader<CZvExInfoDataStream> reader(store);
            const ClientParamsRecord* r = OneRecord(*reader, key);
            if (!r) return;
            if (r->limit_spot_sell >= 0) limit = std::to_string(r->limit_spot_sell);
            used = std::to_string(r->used_limit_spot_sell);
        }
        m_parts.SetText(kCurrent, limit);
        m_parts.SetText(kNew, limit);
        m_parts.SetText(kUsed, used);
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitClVCBSetDlg::FillAllFields. unexpected exception");
    }
}

void CLimitClVCBSetDlg::OnSelchangeAsset() {
    m_asset = m_asset_combo->currentIndex() < 0
                  ? std::string()
                  : m_asset_combo->currentText().left(25).toStdString();
    FillAllFields();
}

void CLimitClVCBSetDlg::OnSelchangeClient() {
    m_client = m_client_combo->GetSelectedText().substr(0, 3);
    Button(kSet)->setEnabled(true);
    FillAllFields();
}

void CLimitClVCBSetDlg::OnBnClickedLimitCvsSet() {
    limits::BusyCursor cursor;
    try {
        const std::string client = m_client_combo->GetSelectedText().substr(0, 3);
        if (m_asset_combo->currentIndex() < 0) {
            ProtocolMessageBox(
                "CLimitClVCBSetDlg::OnBnClickedLimitCvsSet Underlying Asset not selected");
            return;
        }
        const std::string asset = m_asset_combo->currentText().left(25).toStdString();
        std::string limit = Edit(kNew)->text().toStdString();
        if (limit.empty()) limit = "-1";
        const std::string firm = g_szFirmCode.Get();
        ISpotLimitSender& sender = limits::SpotSender(m_owner->Sources(), m_own_sender);
        const int32_t code =
            limits::SpotSendAndTell("FutChangeClientVcb", cursor, [&](int32_t& c, std::string& t) {
                sender.ChangeClientVcb(firm, 12, client, asset, limit, c, t);
            });
        if (code == 0) {
            cursor.End();
            accept();
            PauseAfterLimitDialog();
        }
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitClVCBSetDlg::OnBnClickedLimitCvsSet. CException");
    }
}

void CLimitClVCBSetDlg::reject() {
    QDialog::reject();
    PauseAfterLimitDialog();
}

bool CLimitClVCBSetDlg::eventFilter(QObject* watched, QEvent* e) {
    if (limits::ToggleDropListOnEnter(watched, e, m_client_combo)) return true;
    return QDialog::eventFilter(watched, e);
}

void CLimitClVCBSetDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (Button(kSet)->isEnabled()) OnBnClickedLimitCvsSet();
        return;
    }
    QDialog::keyPressEvent(e);
}
