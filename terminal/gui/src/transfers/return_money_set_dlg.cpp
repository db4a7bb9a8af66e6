/*
 * Collects withdrawal orders for one account of the firm and sends them to the exchange as a
 * single transaction. The user picks an account, then adds client codes with sums to a local list;
 * nothing is sent until Apply. The account is tracked both by its place in the combo and by its
 * replication id, because reference data can change while the dialog is open: the place is used
 * for reading, the id proves that it is still the same account. Switching to another account
 * empties the orders, and after an accepted Apply only the orders that were sent leave the list.
 */
#include "transfers/return_money_set_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "ext/errors.h"
#include "ext/limit_transactions.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"

namespace {

using QorControls::CQorButton;
using QorControls::CQorComboBox;
using QorControls::CQorEdit;

constexpr int32_t kRight = 1, kCentre = 2;

// ShowOrders fills these as client code, amount and an empty third cell.
ListColumnDef g_columns[] = {
    {nullptr, kCentre, 1943, 1, nullptr, 0},
    {nullptr, kRight, 1944, 1, nullptr, 0},
    {nullptr, kCentre, 1945, 1, nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, 0},
};

QString Text(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CReturnMoneySetDlg::IDD, control));
}

void Warn(uint32_t id) {
    ProtocolMessageBox(1, LoadResString(id).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

CReturnMoneySetDlg::CReturnMoneySetDlg(QWidget* parent)
    : CReturnMoneySetDlg(AppReturnMoneySources(), parent) {}

CReturnMoneySetDlg::CReturnMoneySetDlg(const ReturnMoneySources& sources, QWidget* parent)
    : QDialog(parent), m_sources(sources) {
    setObjectName(QStringLiteral("CReturnMoneySetDlg"));
    setWindowTitle(Text(0));
    const auto label = [&](int id) {
        auto* l = new QorControls::CQorStatic(Text(id), this);
        l->setObjectName(QString::number(id));
        return l;
    };
    // Each edit is entered in m_edits under its control id, which is how Edit() finds it later.
    // The button lambda does the same for Button().
    const auto edit = [&](int id, bool read_only) {
        auto* e = new CQorEdit(this);
        e->setObjectName(QString::number(id));
        e->setReadOnly(read_only);
        m_edits[id] = e;
        return e;
    };
    const auto button = [&](int id) {
        auto* b = new CQorButton(0, Text(id), this);
        b->setObjectName(QString::number(id));
        m_buttons[id] = b;
        return b;
    };
    const auto group = [&](int id) {
        auto* g = new QGroupBox(Text(id), this);
        g->setObjectName(QString::number(id));
        return g;
    };
    m_account = new CQorComboBox(this);
    m_account->setObjectName(QString::number(kAccountCombo));
    m_client = new CQorComboBox(this);
    m_client->setObjectName(QString::number(kClientCombo));
    m_list = new QorControls::CListViewCtrl(this);
    m_list->setObjectName(QString::number(kList));

    auto* account = new QGridLayout;
    int row = 0;
    // Pairs of label id and edit id, with 0 marking the row of the account combo. The label uses
    // row as it is and the field's row++ then moves on, so 842 and the combo share row 0, 841 and
    // kRecipient row 1, and 846 and kVatin row 5.
    for (const auto& [l, c] : {std::pair{842, 0}, std::pair{841, kRecipient},
                               std::pair{843, kCorrAccount}, std::pair{844, kBank},
                               std::pair{845, kBic}, std::pair{846, kVatin}}) {
        account->addWidget(label(l), row, 0);
        if (c == 0)
            account->addWidget(m_account, row++, 1);
        else
            account->addWidget(edit(c, true), row++, 1);
    }
    auto* order = new QGridLayout;
    order->addWidget(label(852), 0, 0);
    order->addWidget(m_client, 0, 1);
    order->addWidget(label(857), 1, 0);
    order->addWidget(edit(kSum, false), 1, 1);
    order->addWidget(button(kAdd), 2, 1);
    QGroupBox* order_box = group(6052);
    order_box->setLayout(order);
    auto* marked = new QVBoxLayout;
    marked->addWidget(button(kDelete));
    QGroupBox* marked_box = group(6051);
    marked_box->setLayout(marked);
    auto* list = new QGridLayout;
    list->addWidget(m_list, 0, 0, 1, 2);
    list->addWidget(label(856), 1, 0);
    list->addWidget(edit(kTotal, true), 1, 1);
    list->addWidget(label(854), 2, 1);
    QGroupBox* list_box = group(6050);
    list_box->setLayout(list);
    auto* left = new QVBoxLayout;
    left->addWidget(order_box);
    left->addWidget(marked_box);
    left->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addWidget(list_box, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button(kApply));
    buttons->addWidget(button(kExit));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(account);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);

    CQorEdit* sum = Edit(kSum);
    sum->setMaxLength(static_cast<int>(transfers::kSumEditChars));
    // The activated signal comes from a user's choice only, not from setCurrentIndex. That is why
    // FillAccountCombo calls OnSelChangeAccount itself.
    connect(m_account, &QComboBox::activated, this, [this] { OnSelChangeAccount(); });
    connect(sum, &QLineEdit::textChanged, this, [this] { OnSumUpdate(); });
    connect(sum, &QLineEdit::returnPressed, this, [this] { OnListMoneyAdd(); });
    connect(Button(kAdd), &QAbstractButton::clicked, this, [this] { OnListMoneyAdd(); });
    connect(Button(kDelete), &QAbstractButton::clicked, this, [this] { OnListMoneyDelete(); });
    connect(Button(kApply), &QAbstractButton::clicked, this, [this] { OnListMoneyApply(); });
    connect(Button(kExit), &QAbstractButton::clicked, this, &CReturnMoneySetDlg::reject);
    // Must come last: it uses the combos, edits and buttons created above.
    OnInitDialog();
}

CReturnMoneySetDlg::~CReturnMoneySetDlg() = default;

// Gives null for an id that was not registered. The callers use the result unchecked, so a control
// has to be created in the constructor before its id is used. Button() works the same way.
CQorEdit* CReturnMoneySetDlg::Edit(int id) const {
    const auto it = m_edits.find(id);
    return it != m_edits.end() ? it->second : nullptr;
}

CQorButton* CReturnMoneySetDlg::Button(int id) const {
    const auto it = m_buttons.find(id);
    return it != m_buttons.end() ? it->second : nullptr;
}

void CReturnMoneySetDlg::OnInitDialog() {
    WaitCursor cursor;
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CReturnMoneySetDlg::GetAdditionalProperties(). Exception");
    }
    m_list->InsertColumns(RegisteredColumns(g_columns), 3);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_client->view()->setMinimumWidth(300);
    // Both start disabled: a change of the sum text enables Add, and ShowOrders enables Apply once
    // there are orders.
    Button(kAdd)->setEnabled(false);
    Button(kApply)->setEnabled(false);
    FillAccountCombo();
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
}

// Rebuilds the combo and tries to keep the remembered account selected by its id, wherever it now
// stands; if it is gone, the first entry is chosen. With no entries at all the combo's index stays
// at -1, and OnSelChangeAccount then blanks the account fields.
void CReturnMoneySetDlg::FillAccountCombo() {
    m_account->clear();
    // Resetting the index makes the OnSelChangeAccount call below read the account again, even
    // when the chosen place is the same as before.
    m_account_index = -1;
    if (m_sources.fut_info == nullptr) return;
    int chosen = -1;
    {
        const std::vector<std::string> entries = transfers::AccountEntries(*m_sources.fut_info);
        for (const std::string& e : entries) m_account->addItem(QString::fromStdString(e));
        chosen = transfers::FindAccount(*m_sources.fut_info, m_account_id);
    }
    m_account->setCurrentIndex(chosen >= 0 ? chosen : 0);
    OnSelChangeAccount();
}

void CReturnMoneySetDlg::OnSelChangeAccount() {
    if (m_sources.fut_info == nullptr) return;
    const int index = m_account->currentIndex();
    // Choosing the same place again changes nothing. The test for index >= 0 is needed because -1
    // also means that no account is held, and that case must go on to clear the texts and clients.
    if (index >= 0 && index == m_account_index) return;
    transfers::AccountTexts account;  // empty when there is none
    const bool found = transfers::ReadAccount(*m_sources.fut_info, index, &account);
    m_account_index = found ? index : -1;
    // The orders are the account's: the same account at another place keeps
    // them, another account (or none left) empties the list.
    if (account.repl_id != m_account_id) {
        // The id is stored before the list is redrawn, so later checks compare with the new
        // account. ShowOrders(-1) selects no row, clears the total and disables Apply.
        m_account_id = account.repl_id;
        m_orders.Clear();
        ShowOrders(-1);
    }
    ShowAccount(account);
    if (found)
        FillClientCombo();
    else
        m_client->clear();
}

void CReturnMoneySetDlg::ShowAccount(const transfers::AccountTexts& account) {
    const auto set = [&](int id, const std::string& text) {
        Edit(id)->setText(QString::fromStdString(text));
    };
    set(kRecipient, account.name);
    set(kBank, account.bank);
    set(kCorrAccount, account.corr_account);
    set(kBic, account.bic);
    set(kVatin, account.vatin);
}

// First checks that the remembered place still holds the remembered account. If it does not,
// FillAccountCombo takes over, and its call to OnSelChangeAccount comes back here with place and
// id just refreshed, or clears the clients when no account is found. The entries also depend on
// the firm of the orders already listed, so the combo is refilled after an order is added or sent.
void CReturnMoneySetDlg::FillClientCombo() {
    if (m_sources.fut_info == nullptr) return;
    const std::string firm = m_orders.Firm();
    // Read before clear(), which would empty it. The first new entry that begins with this text is
    // selected again, otherwise entry 0.
    const QString remembered = m_client->currentText();
    transfers::AccountTexts account;
    if (!transfers::ReadAccount(*m_sources.fut_info, m_account_index, &account) ||
        account.repl_id != m_account_id) {
        FillAccountCombo();  // which refills the clients
        return;
    }
    m_client->clear();
    for (const std::string& entry :
         transfers::ClientEntries(*m_sources.fut_info, m_account_index, firm))
        m_client->addItem(QString::fromStdString(entry));
    int chosen = 0;
    if (!remembered.isEmpty())
        for (int i = 0; i < m_client->count(); ++i)
            if (m_client->itemText(i).startsWith(remembered)) {
                chosen = i;
                break;
            }
    m_client->setCurrentIndex(m_client->count() > 0 ? chosen : -1);
}

// Cleans the sum as it is typed or pasted. Add is enabled on any change, even one that leaves the
// field empty, because the sum is parsed only in OnListMoneyAdd.
void CReturnMoneySetDlg::OnSumUpdate() {
    CQorEdit* sum = Edit(kSum);
    const std::string text = sum->text().toStdString();
    bool bad = false;
    const std::string filtered = transfers::FilterSumText(text, &bad);
    // Without settings the beep is on.
    if (bad && (m_sources.settings == nullptr || m_sources.settings->OptionBeepAnyError != 0))
        QApplication::beep();
    if (filtered != text) {
        // The caret is saved first because setText moves it to the end, and it is then limited to
        // the new length: a caret at 5 in a text cut to 4 characters lands at 4.
        const int caret = sum->cursorPosition();
        // Without the blocker, setText would emit textChanged and enter this method again.
        const QSignalBlocker block(sum);
        sum->setText(QString::fromStdString(filtered));
        sum->setCursorPosition(std::min(caret, static_cast<int>(filtered.size())));
    }
    Button(kAdd)->setEnabled(true);
}

// Redraws the whole list from m_orders, so list row i is order i; OnListMoneyDelete relies on this
// to turn a selected row into an order. A select value outside the list, such as -1, leaves no row
// selected. The total and Apply are updated here as well, so call this after the orders change.
void CReturnMoneySetDlg::ShowOrders(int select) {
    m_list->DeleteAllRows();
    for (size_t i = 0; i < m_orders.size(); ++i) {
        const int row = m_list->InsertItem(static_cast<int>(i),
                                           QString::fromStdString(m_orders.at(i).code));
        m_list->SetItemText(row, 1, QString::fromStdString(m_orders.at(i).amount));
        m_list->SetItemText(row, 2, QString());
    }
    if (select >= 0 && select < m_list->GetItemCount()) {
        m_list->selectRow(select);
        m_list->scrollTo(m_list->model()->index(select, 0));
    }
    m_list->AutoSizeThreeColumns();
    Button(kApply)->setEnabled(!m_orders.empty());
    Edit(kTotal)->setText(m_orders.empty() ? QString()
                                           : QString::fromStdString(m_orders.Total()));
}

// Nothing is added when the sum does not parse or no client is chosen; the sum text stays for
// correction. Focus goes back to the sum in either case, ready for the next entry.
void CReturnMoneySetDlg::OnListMoneyAdd() {
    CQorEdit* sum_edit = Edit(kSum);
    try {
        ZvBCDII sum{};
        const QString entry = m_client->currentText();
        if (transfers::ParseSum(sum_edit->text().toStdString(), &sum) &&
            m_client->currentIndex() >= 0 && !entry.isEmpty()) {
            // The code is the first 7 characters of the entry without the padding: "AB12   Name"
            // gives "AB12". A change in how the entries are laid out must keep this width.
            const std::string code = entry.left(7).trimmed().toStdString();
            const size_t at = m_orders.Add(code, sum);
            ShowOrders(static_cast<int>(at));
            sum_edit->clear();
            // Has to follow clear(): clearing the text fires OnSumUpdate, which enables Add.
            Button(kAdd)->setEnabled(false);
            FillClientCombo();
        }
    } catch (...) {
        ProtocolMessageBox("CReturnMoneySetDlg::OnListMoneyAdd(). Exception");
    }
    sum_edit->setFocus();
}

void CReturnMoneySetDlg::OnListMoneyDelete() {
    try {
        const QModelIndexList selected = m_list->selectionModel()
                                             ? m_list->selectionModel()->selectedRows()
                                             : QModelIndexList();
        if (selected.isEmpty()) return;
        const int row = selected.front().row();
        if (!m_orders.Delete(static_cast<size_t>(row))) return;
        const int count = static_cast<int>(m_orders.size());
        // Keeps the selection near the deleted order. Of 3 orders, deleting row 0 selects row 0
        // again, while deleting row 2 leaves 2 and selects min(2, 1) = 1.
        ShowOrders(count == 0 ? -1 : std::min(row, count - 1));
    } catch (...) {
        ProtocolMessageBox("CReturnMoneySetDlg::OnListMoneyDelete(). Exception");
    }
}

// Reads the account afresh, checks the field widths, packs the orders into one text and sends
// them. Transaction errors are reported inside, so the steps after the send still run; anything
// else ends in the outer handler.
void CReturnMoneySetDlg::OnListMoneyApply() {
    WaitCursor cursor;
    try {
        if (m_sources.fut_info == nullptr || m_orders.empty()) return;
        transfers::AccountTexts account;
        if (!transfers::ReadAccount(*m_sources.fut_info, m_account_index, &account) ||
            account.repl_id != m_account_id) {
            // Saved because FillAccountCombo overwrites m_account_id when the account is gone. If
            // the account has merely moved, the refill finds it by id and sending goes on from its
            // new place. Otherwise the refill has already emptied the orders, and the user gets
            // message 1942.
            const int64_t remembered = m_account_id;
            FillAccountCombo();
            if (m_account_id != remembered ||
                !transfers::ReadAccount(*m_sources.fut_info, m_account_index, &account)) {
                Warn(1942);
                return;
            }
        }
        // The store's lock is left: the round trip below holds up no
        // reference-data update.
        if (const transfers::TooLong too_long = transfers::CheckAccountWidths(account);
            too_long.label != 0) {
            // A nonzero label is the id of the caption beside the field that is too long, so the
            // message can name that field and its limit. Nothing is sent and the orders stay.
            const std::string text =
                FormatResString(1946, Text(too_long.label).toStdString(),
                                static_cast<int>(too_long.chars));
            ProtocolMessageBox(1, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        const ext::WithdrawalList list = transfers::OrderText(m_orders.rows());
        // Fewer rows than orders means the text could not take them all. This must be worked out
        // before DropFront shrinks the list: with 50 orders and 40 packed, 40 < 50 is true now,
        // but after the drop 40 < 10 would be false.
        const bool cut = list.rows < m_orders.size();
        try {
            // Thrown as a transaction error so that the handler below reports it like a failed
            // send and the orders are kept.
            if (m_sources.transaction == nullptr)
                throw ext::ZvTransactionError(2, "no transaction connection");
            int32_t code = 0;
            std::string reply;
            // Action 3 sends the new orders. The bank details come from the account just read, not
            // from the edits on screen, which may show older data.
            FutReturnMoney(*m_sources.transaction, g_szFirmCode.Get(), 3, list.total,
                           account.name, account.tn_account, account.bank, account.corr_account,
                           account.bic, account.vatin, list.text, code, reply);
            if (ReportReturnMoneyReply(code, reply)) {
                // Only the orders sent leave the list.
                m_orders.DropFront(list.rows);
                // The rest moves up to row 0, which is selected, ready for another Apply. After a
                // refused reply this block is skipped and all the orders remain.
                ShowOrders(m_orders.empty() ? -1 : 0);
                FillClientCombo();
            }
        } catch (const ext::ZvTransactionError& e) {
            ReportReturnMoneyError(e.code());
        }
        if (cut) Warn(1940);
        Button(kApply)->setEnabled(!m_orders.empty());
    } catch (...) {
        ProtocolMessageBox("CReturnMoneySetDlg::OnListMoneyApply. CException");
    }
}

void CReturnMoneySetDlg::reject() {
    if (!m_orders.empty()) {
        // OK is the default button only when the option is set. Otherwise, or without settings,
        // Cancel is the default, so a stray Enter does not discard the orders.
        const bool ok_default =
            m_sources.settings != nullptr && m_sources.settings->OptionConfirmYesCancel != 0;
        const int answer = ProtocolMessageBox(
            1, LoadResString(1941).c_str(),
            MB_OKCANCEL | MB_ICONQUESTION | (ok_default ? 0u : MB_DEFBUTTON2));
        // The dialog stays open with its orders; with an empty list the question is not asked at
        // all.
        if (answer == IDCANCEL) return;
    }
    QDialog::reject();
    DropKeysAfterDialog();
}
