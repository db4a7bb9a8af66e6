/*
 * Shows and changes one firm's spot limits: two prohibition boxes, the buy limit with its
 * autocorrection, and a list of sell limits by asset, with a second, modal dialog that sets the
 * sell limit of one asset. The firm chosen in the combo is the key for reads from the money
 * document, the futures reference data and the exchange data, each under its own lock or reader.
 * The list is told only its row count, and CellText looks up the texts. OnInitDialog has to
 * succeed before the window is shown, because showing it fills the fields; later refresh messages
 * lead to OnUpdateQuery. Changes go out through the sender, and the dialogs treat reply code 0 as
 * acceptance.
 */
#include "limits/limit_spot_bf.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/limits/limit_sender.h"
#include "base/limits/limit_set_rules.h"
#include "base/money/money_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/message_event.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "ext/errors.h"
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
#include "money/window_docs.h"

namespace qc = QorControls;
using money::part;

namespace {

constexpr uint32_t kYes = 6220, kNo = 6221, kStatus = 7090, kSetStatus = 7091;
constexpr int kDialogFirmCombo = 433;

ListColumnDef g_columns[] = {
    {nullptr, qc::LVCFMT_RIGHT, 7100, 1, nullptr, 7110},
    {nullptr, qc::LVCFMT_RIGHT, 7101, 1, nullptr, 7111},
    {nullptr, qc::LVCFMT_RIGHT, 7102, 1, nullptr, 7112},
    {nullptr, 0, 0, 0, nullptr, 0},
};
// Counts the closing blank row of the table as well: texts exist for columns 0 to 2, and CellText
// returns an empty one for column 3, which is inserted with zero width.
constexpr int kColumns = 4;

// The buy limit's text: empty for a negative amount, else as the money
// texts are written.
std::string BuyLimitText(const money::row& r) {
    // An empty New edit is sent as "-1", so showing a negative amount as empty gives the user back
    // what was entered.
    const std::string text = limits::AmountText(r, part::limit_spot_buy);
    return !text.empty() && text[0] == '-' ? std::string() : text;
}

// Looks up the firm's record and returns null unless the record's own client code equals the
// firm's code too. The caller holds the document's lock.
money::row_ref FirmRecord(const CMoneyDoc& doc, const std::string& firm) {
    const auto it = doc.FirmRecords().find(firm);
    if (it == doc.FirmRecords().end() || !it->second) return money::row_ref();
    return money::ClientCode(*it->second) == firm ? it->second : money::row_ref();
}

// The firm's sell limits in asset order, or null; under the reader.
const exinfo::broker_list* BrokerListOf(const CZvExInfoDataStream& store, const std::string& firm) {
    // The pointer leads into the store's own map, so callers finish with it before their reader
    // goes out of scope.
    const auto it = store.BrokerLists().find(firm);
    return it == store.BrokerLists().end() ? nullptr : &it->second;
}

}  // namespace

// --- CLimitBFVCBDlg -------------------------------------------------------

CLimitBFVCBDlg::CLimitBFVCBDlg(SpotLimitSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)), m_parts(this, IDD) {
    setObjectName(QString::number(IDD));
    setModal(false);
}

CLimitBFVCBDlg::~CLimitBFVCBDlg() {
    // m_poster is set near the end of OnInitDialog, so a dialog that failed earlier has nothing to
    // unregister.
    if (m_poster) m_poster->Unregister(ui_target::limit_firm_vcb_dialog, this);
}

qc::CListViewCtrl* CLimitBFVCBDlg::List() const {
    return m_list;
}

// Builds the controls, fills the parts that do not depend on the firm and connects the signals;
// the firm's values wait for OnShowWindow. After an exception it reports success if the list
// already exists, but m_init is then still false and showing the window fills nothing.
bool CLimitBFVCBDlg::OnInitDialog() {
    try {
        CLanguageModules::Instance().RegisterColumnTable(g_columns);
        setWindowTitle(m_parts.Text(0));
        CLimitSetParts& p = m_parts;
        m_firm = new qc::CQorComboBox(this);
        m_firm->setObjectName(QString::number(m_sources.ids.firm));
        m_firm->setMinimumWidth(220);

        QGroupBox* spot = p.Group(6051);
        QGroupBox* prohibit = p.Group(6052);
        auto* prohibit_row = new QHBoxLayout(prohibit);
        prohibit_row->addWidget(p.Button(kFirmBox, 3));
        prohibit_row->addWidget(p.Button(kChiefBox, 3));
        QGroupBox* buy = p.Group(6053);
        auto* buy_grid = new QGridLayout(buy);
        buy_grid->addWidget(p.Label(6001), 0, 0);
        buy_grid->addWidget(p.Label(6002), 0, 1);
        buy_grid->addWidget(p.Label(6003), 0, 2);
        buy_grid->addWidget(p.ReadOnly(kCurrent), 1, 0);
        buy_grid->addWidget(p.ReadOnly(kUsed), 1, 1);
        buy_grid->addWidget(p.Amount(kNew), 1, 2);
        buy_grid->addWidget(p.Label(6004), 2, 0);
        m_auto = new qc::CQorComboBox(this);
        m_auto->setObjectName(QString::number(kAuto));
        buy_grid->addWidget(m_auto, 2, 1);
        buy_grid->addWidget(p.Button(kSet), 2, 2);
        auto* spot_layout = new QVBoxLayout(spot);
        spot_layout->addWidget(prohibit);
        spot_layout->addWidget(buy);

        QGroupBox* sell = p.Group(6050);
        // The list gets FindItem to turn typed text into a row, and the Add and Delete buttons
        // that belong with it.
        m_list = limits::MakeSpotSellList(
            this, sell, m_sources.ids.list,
            [this](const std::string& typed) { return FindItem(typed); }, p.Button(kAdd),
            p.Button(kDelete));

        auto* exit_row = new QHBoxLayout;
        exit_row->addStretch(1);
        exit_row->addWidget(p.Button(kExit));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_firm);
        layout->addWidget(spot);
        layout->addWidget(sell, 1);
        layout->addLayout(exit_row);
        resize(520, 560);

        // 5: the chief trader's box only where the firm has chief traders.
        if (m_sources.fut_info) {
            ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_sources.fut_info);
            // Both conditions are needed to disable the box: two firms, or a single entry in
            // RFMap, leave it enabled. So does missing reference data.
            if (reader->Firms().size() <= 1 && reader->RFMap().empty())
                Button(kChiefBox)->setEnabled(false);
        }
        // 7: "Да", "Нет", neither selected.
        m_auto->addItem(QString::fromStdString(LoadResString(kYes)));
        m_auto->addItem(QString::fromStdString(LoadResString(kNo)));
        // "Nothing selected" is a state of its own: OnUpdateQuery fills it from the record, and
        // OnSetLimit sends it as -1.
        m_auto->setCurrentIndex(-1);
        if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
        qc::CListViewCtrl::EnableHeaderToolTips(true);
        m_list->InsertColumns(g_columns, kColumns);
        m_list->InsertColumn(kColumns - 1, QString(), qc::LVCFMT_LEFT, 0);

        // `activated` is emitted for a user's choice, not when code changes the index, so filling
        // the combo in OnShowWindow does not start this handler.
        connect(m_firm, &QComboBox::activated, this, [this] { OnSelchangeFirm(); });
        connect(Button(kSet), &qc::CQorButton::clicked, this, [this] { OnSetLimit(); });
        connect(Button(kAdd), &qc::CQorButton::clicked, this, [this] { OnUpdate(); });
        connect(Button(kDelete), &qc::CQorButton::clicked, this, [this] { OnDeleteOrder(); });
        connect(Button(kExit), &qc::CQorButton::clicked, this, [this] { reject(); });
        connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnUpdate(); });

        ShowStatus(kStatus);
        Edit(kNew)->setFocus(Qt::OtherFocusReason);
        m_poster = m_sources.poster;
        // Registered once the controls exist, so a refresh finds a list to update.
        if (m_poster) m_poster->Register(ui_target::limit_firm_vcb_dialog, this);
        // Set last: OnShowWindow does nothing until the dialog is complete.
        m_init = true;
        return true;
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitBFVCBDlg::OnInitDialog(). Exception");
        return m_list != nullptr;
    }
}

void CLimitBFVCBDlg::GetAdditionalProperties() {
    try {
        // A failure to apply the font is reported and goes no further, so the fields are still
        // filled.
        ApplyDialogWndFont(this);
    } catch (...) {
        Protocol("GetAdditionalProperties(). Exception");
    }
}

CMoneyDoc* CLimitBFVCBDlg::Money() const {
    // Looked up on each call, so a document that the money window gains or loses meanwhile is
    // noticed.
    return m_sources.money ? m_sources.money : MoneyViewContext().document;
}

ISpotLimitSender& CLimitBFVCBDlg::Sender() {
    return limits::SpotSender(m_sources, m_own_sender);
}

void CLimitBFVCBDlg::ShowStatus(uint32_t id) const {
    limits::ShowSpotStatus(m_sources, id);
}

void CLimitBFVCBDlg::Protocol(const char* text) const {
    ProtocolMessageBox(std::string("CLimitBFVCBDlg::") + text);
}

void CLimitBFVCBDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    OnShowWindow();
}

// Runs at each show, so a window that was hidden and shown again reads its values anew. The combo
// is filled first, because the two calls after it take their firm from GetSelectedFirm.
void CLimitBFVCBDlg::OnShowWindow() {
    if (!m_init) return;
    GetAdditionalProperties();
    FillFirmCombo(m_firm, m_sources.fut_info.get(), g_szFirmCode.Get());
    FillFirmFields();
    OnUpdateQuery();
}

std::string CLimitBFVCBDlg::GetSelectedFirm() const {
    if (!m_firm || m_firm->currentIndex() < 0) return g_szFirmCode.Get();
    // The entry "FZ01 Name" gives "FZ01". With no selection the application's own firm code stands
    // in, so callers need no case for it.
    return m_firm->currentText().left(4).toStdString();
}

void CLimitBFVCBDlg::OnSelchangeFirm() {
    FillFirmFields();
    OnUpdateQuery();
}

// Loads the values of a newly chosen firm, including those the user can edit. The refresh in
// OnUpdateQuery leaves the New edit alone, so this is where that edit gets its starting value.
void CLimitBFVCBDlg::FillFirmFields() {
    const std::string firm = GetSelectedFirm();
    if (CMoneyDoc* doc = Money()) {
        bool found = false;
        std::string limit;
        bool autocorrect = false;
        {
            // Only copies are made under the lock; the controls are set after it is released, so
            // the document is not held during window work.
            std::lock_guard<std::mutex> guard(doc->Lock());
            if (const money::row_ref r = FirmRecord(*doc, firm)) {
                found = true;
                limit = BuyLimitText(*r);
                autocorrect = ext::ReadField(r->data(), part::is_auto_update_spot_limit) != 0;
            }
        }
        if (found) {
            m_parts.SetText(kCurrent, limit);
            // The New edit takes digits only: the same amount without blanks.
            m_parts.SetText(kNew, limits::NoBlanks(limit));
            m_auto->setCurrentIndex(autocorrect ? 0 : 1);
        }
    }
    int32_t signs = 0;
    bool has_firm = false;
    if (m_sources.fut_info) {
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_sources.fut_info);
        const auto& firms = reader->FirmMap();
        // The reference data is keyed by seven characters: firm "FZ01" is looked up as "FZ01000".
        if (const auto it = firms.find(firm + "000"); it != firms.end() && it->second) {
            has_firm = true;
            signs = ext::ReadField(it->second->data(), futinfo::t::diler::signs);
        }
    }
    // Bit 0 stands for the firm's box and bit 1 for the chief trader's: signs = 2 ticks the second
    // box alone, 3 ticks both. The two states are kept as the last known values, against which
    // SendProhibition finds out whether a box was changed. Without a firm record both are false.
    m_firm_state = has_firm && (signs & 0x1) != 0;
    m_chief_state = has_firm && (signs & 0x2) != 0;
    Button(kFirmBox)->SetCheck(m_firm_state ? 1 : 0);
    Button(kChiefBox)->SetCheck(m_chief_state ? 1 : 0);
    Button(kFirmBox)->update();
    Button(kChiefBox)->update();
}

// Brings the current and used amounts and the number of rows up to date after a refresh, a show or
// a change of firm. It keeps away from the New edit and the prohibition boxes, so a refresh does
// not overwrite input that has not been sent. The result is 0 in each case.
int CLimitBFVCBDlg::OnUpdateQuery() {
    try {
        if (!m_list) return 0;
        const std::string firm = GetSelectedFirm();
        if (CMoneyDoc* doc = Money()) {
            bool found = false;
            std::string limit, used;
            bool autocorrect = false;
            {
                std::lock_guard<std::mutex> guard(doc->Lock());
                if (const money::row_ref r = FirmRecord(*doc, firm)) {
                    found = true;
                    limit = BuyLimitText(*r);
                    used = limits::AmountText(*r, part::limit_spot_buy_used);
                    autocorrect = ext::ReadField(r->data(), part::is_auto_update_spot_limit) != 0;
                }
            }
            if (found) {
                m_parts.SetText(kCurrent, limit);
                m_parts.SetText(kUsed, used);
                // Filled in only while nothing is selected, for the same reason: a choice the user
                // has made but not sent must survive the refresh.
                if (m_auto->currentIndex() < 0) m_auto->setCurrentIndex(autocorrect ? 0 : 1);
            }
        }
        int count = 0;
        if (const auto store = limits::SpotExInfo(m_sources)) {
            ext::CZvDSLockReader<CZvExInfoDataStream> reader(store);
            // Limited before the cast, since the list's item count is an int.
            if (const exinfo::broker_list* list = BrokerListOf(*reader, firm))
                count = static_cast<int>(std::min<size_t>(list->size(), INT32_MAX));
        }
        // The count is passed on only when it changed. The repaint below runs regardless, because
        // limits can change while the number of rows stays the same.
        if (count != m_rows) {
            m_rows = count;
            m_list->SetItemCount(m_rows);
        }
        m_list->AutoSizeColumns(true, -1);
        m_list->viewport()->update();
    } catch (const std::exception&) {
        Protocol("OnUpdateQuery(). Exception");
    }
    return 0;
}

// Reads one cell straight from the exchange data, taking the reader for the length of the call.
// Nothing is cached, so a repaint is enough to show new values. An exception ends in an empty
// text.
std::string CLimitBFVCBDlg::CellText(int row, int column) const {
    if (row < 0 || column < 0 || column >= kColumns - 1) return std::string();
    try {
        const auto store = limits::SpotExInfo(m_sources);
        if (!store) return std::string();
        const std::string firm = GetSelectedFirm();
        ext::CZvDSLockReader<CZvExInfoDataStream> reader(store);
        const exinfo::broker_list* list = BrokerListOf(*reader, firm);
        // The store may have shrunk since OnUpdateQuery last set the row count, so a row the list
        // still asks for can be past the end.
        if (!list || static_cast<size_t>(row) >= list->size()) return std::string();
        const auto& r = (*list)[static_cast<size_t>(row)];
        if (!r) return std::string();
        switch (column) {
            case 0: {
                std::string code = r->code_vcb;
                if (code.size() > limits::kCellBuffer) code.resize(limits::kCellBuffer);
                return code;
            }
            case 1:
                // A negative limit means none is set and shows as empty, while a limit of 0 shows
                // as "0".
                return r->limit_spot_sell >= 0 ? std::to_string(r->limit_spot_sell) : std::string();
            default:
                return std::to_string(r->used_limit_spot_sell);
        }
    } catch (const std::exception&) {
        return std::string();
    }
}

// Finds the first row whose asset code is not below the typed text, by binary search, which relies
// on the rows being sorted by code. With the codes "AB", "CD" and "EF", typing "C" gives row 1 and
// typing "X" gives -1. The match need not begin with the typed text: "B" also gives row 1.
int CLimitBFVCBDlg::FindItem(const std::string& typed) const {
    if (typed.empty()) return -1;
    const auto store = limits::SpotExInfo(m_sources);
    if (!store) return -1;
    const std::string firm = GetSelectedFirm();
    ext::CZvDSLockReader<CZvExInfoDataStream> reader(store);
    const exinfo::broker_list* list = BrokerListOf(*reader, firm);
    if (!list) return -1;
    const auto& rows = list->rows();
    const auto it = std::lower_bound(
        rows.begin(), rows.end(), typed,
        [](const exinfo::broker_ref& r, const std::string& key) { return r->code_vcb < key; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Gives the focused row and its asset code without trailing blanks. On false neither output is
// touched; on true the code can still be empty if the row has left the store.
bool CLimitBFVCBDlg::FocusedAsset(int* row, std::string* asset) const {
    const QModelIndex current = m_list ? m_list->currentIndex() : QModelIndex();
    if (!current.isValid() || current.row() < 0) return false;
    *row = current.row();
    *asset = limits::TrimRightBlanks(CellText(*row, 0));
    return true;
}

// Sends one box's state if it differs from the remembered one, and keeps box and memory in
// agreement afterwards. For example, ticking a box remembered as false sends 1; reply code 0 makes
// the remembered state true, and another code unticks the box again.
void CLimitBFVCBDlg::SendProhibition(int box, int32_t who, int64_t mask,
                                     limits::BusyCursor& cursor) {
    // A reference, so the assignment after an accepted send changes the member itself.
    bool& remembered = box == kFirmBox ? m_firm_state : m_chief_state;
    const bool now = Button(box)->GetCheck() != 0;
    if (now == remembered) return;
    const int32_t code = limits::SpotSendAndTell(
        "FutChangeBFTradeModeProhibition", cursor, [&](int32_t& c, std::string& t) {
            Sender().ChangeProhibition(GetSelectedFirm(), who, now ? 1 : 0, mask, c, t);
        });
    if (code == 0)
        remembered = now;
    else
        Button(box)->SetCheck(remembered ? 1 : 0);
}

// Sends up to three transactions: each prohibition box that was changed, then the buy limit
// together with the autocorrection. A refused prohibition resets its box but does not hold back
// the transactions after it.
void CLimitBFVCBDlg::OnSetLimit() {
    limits::BusyCursor cursor;
    try {
        std::string limit = Edit(kNew)->text().toStdString();
        // "-1" is how an empty edit, meaning no limit, is sent.
        if (limit.empty()) limit = "-1";
        RemoveSpaces(limit);
        const int index = m_auto->currentIndex();
        // The combo lists yes first, so index 0 becomes 1 and index 1 becomes 0; with no selection
        // -1 is sent. FillFirmFields makes the opposite conversion, and the two must stay in step.
        const int32_t autocorrection = index == 0 ? 1 : index == 1 ? 0 : -1;
        const int64_t mask = BuildTradeModeMask(m_sources.fut_info);
        SendProhibition(kFirmBox, 0, mask, cursor);
        SendProhibition(kChiefBox, 1, mask, cursor);
        const std::string firm = GetSelectedFirm();
        const int32_t code =
            limits::SpotSendAndTell("FutChangeMoney", cursor, [&](int32_t& c, std::string& t) {
                Sender().ChangeMoney(firm, limit, autocorrection, c, t);
            });
        if (code == 0) {
            // The accepted limit is shown at once, without waiting for the document's refresh.
            // "-1" becomes an empty text, as BuyLimitText would show it.
            std::string shown;
            if (limit != "-1") {
                shown = limit;
                FormatMoneyText(shown, 1);
            }
            m_parts.SetText(kCurrent, shown);
        }
    } catch (const std::exception&) {
        Protocol("OnSetLimit(). CException");
    }
}

// Serves both the Add button and a double click on a row. With a focused row the setting dialog
// opens on that row's asset; without one it opens with no asset, and row 0 is used for scrolling
// afterwards.
void CLimitBFVCBDlg::OnUpdate() {
    try {
        int row = 0;
        std::string asset;
        if (!FocusedAsset(&row, &asset)) row = 0;
        {
            // The block ends the dialog's life before the window's own status text and focus are
            // restored.
            CLimitBFVCBSetDlg dialog(this, asset);
            dialog.DoModal();
        }
        // The setting dialog put its own status text in place when it was constructed.
        ShowStatus(kStatus);
        // Refreshes go on arriving while the modal dialog is open, so the remembered row may no
        // longer exist.
        if (row < m_list->GetItemCount())
            m_list->scrollTo(m_list->model()->index(row, 0), QAbstractItemView::EnsureVisible);
        m_list->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception&) {
        Protocol("OnUpdate. unexpected exception");
    }
}

void CLimitBFVCBDlg::OnDeleteOrder() {
    limits::BusyCursor cursor;
    try {
        int row = 0;
        std::string asset;
        if (!FocusedAsset(&row, &asset)) return;
        const std::string firm = GetSelectedFirm();
        limits::SpotSendAndTell("FutChangeBrokerVCB", cursor, [&](int32_t& c, std::string& t) {
            // Operation 11 deletes the asset's limit and needs no amount; setting it uses 12. The
            // list is not changed here: the row goes when a refresh finds a shorter list in the
            // store.
            Sender().ChangeBrokerVcb(firm, 11, asset, std::string(), c, t);
        });
    } catch (const std::exception&) {
        Protocol("OnDeleteOrder. unexpected exception");
    }
}

bool CLimitBFVCBDlg::event(QEvent* e) {
    // The refresh message is handled here and its result handed back in the message; other events
    // go on to QDialog.
    if (auto* message = qc::CMessageEvent::From(e);
        message && message->Message() == kWmUpdateQuery) {
        message->result = OnUpdateQuery();
        return true;
    }
    return QDialog::event(e);
}

void CLimitBFVCBDlg::reject() {
    QDialog::reject();
    // Keys typed before the window went away are dropped, so they do not act on the window that
    // gets the focus next.
    PauseAfterLimitDialog();
}

void CLimitBFVCBDlg::accept() {
    // Enter presses the default button; only Exit and Escape hide the window.
}

// --- CLimitBFVCBSetDlg ----------------------------------------------------

CLimitBFVCBSetDlg::CLimitBFVCBSetDlg(CLimitBFVCBDlg* parent, const std::string& asset)
    : QDialog(parent), m_owner(parent), m_asset(asset), m_parts(this, IDD) {
    setObjectName(QString::number(IDD));
    setWindowTitle(m_parts.Text(0));
    CLimitSetParts& p = m_parts;
    m_asset_combo = new qc::CQorComboBox(this);
    m_asset_combo->setObjectName(QString::number(parent->Sources().ids.asset));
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
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_asset_combo);
    layout->addWidget(sell);
    layout->addLayout(buttons);

    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CLimitBFVCBSetDlg::GetAdditionalProperties(). Exception");
    }
    if (parent) move(parent->geometry().center() - rect().center());
    FillContractCombo(m_asset_combo, parent->Sources().contents, combo_flags::kOnlyBit04, m_asset);
    // Reads by m_asset and not by the combo, so the values shown are those of the asset the dialog
    // was opened for.
    FillAllFields();
    limits::ShowSpotStatus(parent->Sources(), kSetStatus);
    Edit(kNew)->setFocus(Qt::OtherFocusReason);

    // Connected after the first fill; from here on the user's choice in the combo replaces
    // m_asset.
    connect(m_asset_combo, &QComboBox::activated, this, [this] { OnSelchangeAsset(); });
    connect(Button(kSet), &qc::CQorButton::clicked, this, [this] { OnBnClickedLimitCvsSet(); });
    connect(Button(kExit), &qc::CQorButton::clicked, this, [this] { reject(); });
}

CLimitBFVCBSetDlg::~CLimitBFVCBSetDlg() = default;

int CLimitBFVCBSetDlg::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Shows the stored sell limit and the used amount of m_asset for the owner's selected firm. The
// edits are cleared first, so an asset without a record shows blanks and not the numbers of the
// one before.
void CLimitBFVCBSetDlg::FillAllFields() {
    m_parts.Clear({kCurrent, kNew, kUsed});
    try {
        const auto store = limits::SpotExInfo(m_owner->Sources());
        if (!store || m_asset.empty()) return;
        const std::string firm = m_owner->GetSelectedFirm();
        std::string limit, used;
        bool found = false;
        {
            // The texts are copied under the reader and put into the edits after it is released.
            ext::CZvDSLockReader<CZvExInfoDataStream> reader(store);
            if (const exinfo::broker_list* list = BrokerListOf(*reader, firm))
                for (const auto& r : *list)
                    if (r && r->code_vcb == m_asset) {
                        found = true;
                        // A negative limit leaves `limit` empty, so the Current and New edits stay
                        // blank while the used amount is still shown.
                        if (r->limit_spot_sell >= 0) limit = std::to_string(r->limit_spot_sell);
                        used = std::to_string(r->used_limit_spot_sell);
                        break;
                    }
        }
        if (!found) return;
        m_parts.SetText(kCurrent, limit);
        m_parts.SetText(kNew, limit);
        m_parts.SetText(kUsed, used);
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitBFVCBSetDlg::FillAllFields. unexpected exception");
    }
}

void CLimitBFVCBSetDlg::OnSelchangeAsset() {
    // The first 25 characters of the entry are taken as the asset's code. OnBnClickedLimitCvsSet
    // makes the same cut, so the values shown and the request sent concern the same asset.
    m_asset = m_asset_combo->currentIndex() < 0
                  ? std::string()
                  : m_asset_combo->currentText().left(25).toStdString();
    FillAllFields();
}

// Sends the New edit as the sell limit of the selected asset and closes the dialog if the reply
// code is 0. On another code the dialog stays open with the input kept, so the user can correct it
// and send again.
void CLimitBFVCBSetDlg::OnBnClickedLimitCvsSet() {
    limits::BusyCursor cursor;
    try {
        if (m_asset_combo->currentIndex() < 0) {
            ProtocolMessageBox(
                "CLimitBFVCBSetDlg::OnBnClickedLimitCvsSet Underlying Asset not selected");
            return;
        }
        const std::string asset = m_asset_combo->currentText().left(25).toStdString();
        std::string limit = Edit(kNew)->text().toStdString();
        // Sent for an empty edit; FillAllFields later shows such a negative limit as blank again.
        if (limit.empty()) limit = "-1";
        const std::string firm = m_owner->GetSelectedFirm();
        ISpotLimitSender& sender = limits::SpotSender(m_owner->Sources(), m_own_sender);
        const int32_t code =
            limits::SpotSendAndTell("FutChangeBrokerVCB", cursor, [&](int32_t& c, std::string& t) {
                sender.ChangeBrokerVcb(firm, 12, asset, limit, c, t);
            });
        if (code == 0) {
            // The busy cursor is ended before the dialog closes, so it does not last into the
            // owner window.
            cursor.End();
            accept();
            PauseAfterLimitDialog();
        }
    } catch (const std::exception&) {
        ProtocolMessageBox("CLimitBFVCBSetDlg::OnBnClickedLimitSet. CException");
    }
}

void CLimitBFVCBSetDlg::reject() {
    QDialog::reject();
    PauseAfterLimitDialog();
}

void CLimitBFVCBSetDlg::keyPressEvent(QKeyEvent* e) {
    // Enter sets the limit directly and is not passed on, because QDialog would otherwise press
    // its default button for the same key.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnBnClickedLimitCvsSet();
        return;
    }
    QDialog::keyPressEvent(e);
}
