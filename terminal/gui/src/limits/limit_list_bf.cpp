/*
 * Shows the money limits of the brokerage firms and starts the commands on them: change, transfer,
 * and restoring yesterday's values for one firm or for all. Rows are tied to firms by position,
 * two rows to a firm in the order of the document's records, with the grand total after the last.
 * Because that order can shift while the dialog is open, the methods look the firm up again under
 * the document's lock, copy what they need and release it before opening a dialog or sending. Both
 * restore commands end in SendRestore, which reports the outcome through the base class.
 */
#include "limits/limit_list_bf.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <mutex>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/money/money_doc.h"
#include "controls/qor_button.h"
#include "ext/errors.h"
#include "limits/limit_list_cells.h"

namespace qc = QorControls;
using money::part;

namespace {

constexpr uint32_t IDS_NO_LIMIT_VALUES = 1058, IDS_RESTORE_ALL = 7607;

// Not const, because the base class hands it to RegisterColumnTable through a non-const pointer.
// That call gets no length, and the table closes with a zero entry. InsertColumns is given
// limits::kFirmColumns instead, so adding a column here means changing that constant too.
ListColumnDef g_columns[] = {
    {nullptr, qc::LVCFMT_CENTER, 7560, 1, nullptr, 7580},
    {nullptr, qc::LVCFMT_LEFT, 7561, 1, nullptr, 7581},
    {nullptr, qc::LVCFMT_RIGHT, 7562, 1, nullptr, 7582},
    {nullptr, qc::LVCFMT_RIGHT, 7563, 1, nullptr, 7583},
    {nullptr, qc::LVCFMT_RIGHT, 7564, 1, nullptr, 7584},
    {nullptr, qc::LVCFMT_RIGHT, 7565, 1, nullptr, 7585},
    {nullptr, qc::LVCFMT_RIGHT, 7566, 1, nullptr, 7586},
    {nullptr, qc::LVCFMT_RIGHT, 7567, 1, nullptr, 7587},
    {nullptr, qc::LVCFMT_RIGHT, 7568, 1, nullptr, 7588},
    {nullptr, qc::LVCFMT_RIGHT, 7569, 1, nullptr, 7589},
    {nullptr, qc::LVCFMT_CENTER, 7570, 1, nullptr, 7590},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The k-th firm record in code order, or null.
money::row_ref FirmAt(const CMoneyDoc& doc, size_t k) {
    // The caller holds the document's lock: k is a position in a changing container, and one
    // inserted firm moves those after it. The walk is linear in k.
    const auto& firms = doc.FirmRecords();
    if (k >= firms.size()) return money::row_ref();
    auto it = firms.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(k));
    return it->second;
}

}  // namespace

CLimitBFDlg::CLimitBFDlg(QWidget* parent)
    : CLimitListBase(IDD, "CLimitBFDlg", ui_target::limit_firm_dialog, parent) {}

CLimitBFDlg::~CLimitBFDlg() = default;

const ListColumnDef* CLimitBFDlg::Columns() const {
    return g_columns;
}

int CLimitBFDlg::ColumnCount() const {
    return limits::kFirmColumns;
}

// AddButton makes each button a child of the dialog, and the layouts of the group boxes then take
// over the ones placed in them. The connections come after that because Button(id) finds a button
// by its name once it exists.
void CLimitBFDlg::CreateButtons(QVBoxLayout* layout) {
    auto* limit = new QGroupBox(DialogText(IDC_LIMIT_GROUP, "Limit"), this);
    limit->setObjectName(QString::number(IDC_LIMIT_GROUP));
    auto* old = new QGroupBox(DialogText(IDC_OLD_GROUP, "Restore yesterday's limits"), this);
    old->setObjectName(QString::number(IDC_OLD_GROUP));
    auto* limit_row = new QHBoxLayout(limit);
    qc::CQorButton* change = AddButton(IDC_CHANGE, "Add / Edit");
    limit_row->addWidget(change);
    limit_row->addWidget(AddButton(IDC_TRANSFER, "Transfer"));
    auto* old_row = new QHBoxLayout(old);
    old_row->addWidget(AddButton(IDC_OLD_SELECTED, "Selected Brokerage Firm"));
    old_row->addWidget(AddButton(IDC_OLD_ALL, "All Brokerage Firms"));
    auto* row = new QHBoxLayout;
    row->addWidget(limit);
    row->addStretch(1);
    row->addWidget(old);
    layout->addLayout(row);
    auto* exit_row = new QHBoxLayout;
    exit_row->addStretch(1);
    exit_row->addWidget(AddButton(IDC_EXIT, "E&xit"));
    layout->addLayout(exit_row);

    connect(change, &qc::CQorButton::clicked, this, [this] { OnChangeLimit(); });
    connect(Button(IDC_TRANSFER), &qc::CQorButton::clicked, this, [this] { OnFundsTrancfer(); });
    connect(Button(IDC_OLD_SELECTED), &qc::CQorButton::clicked, this,
            [this] { OnSetLimitOldSelected(); });
    connect(Button(IDC_OLD_ALL), &qc::CQorButton::clicked, this, [this] { OnSetLimitOldAll(); });
    connect(Button(IDC_EXIT), &qc::CQorButton::clicked, this, [this] { reject(); });
}

void CLimitBFDlg::AfterInit() {
    // Both stay off until a changeable row becomes current. Transfer is left on, since ChosenCode
    // supplies a firm for any row as long as there is one.
    Button(IDC_OLD_SELECTED)->setEnabled(false);
    Button(IDC_CHANGE)->setEnabled(false);
    connect(List()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) OnItemChangedListView(current.row());
            });
    connect(List(), &QAbstractItemView::doubleClicked, this, [this] { OnDoubleClick(); });
}

// Takes the document's lock, which is a plain std::mutex. Calling this, or IsChangeableRow which
// uses it, with the lock already held would deadlock.
int CLimitBFDlg::Entries() const {
    const CMoneyDoc* doc = Money();
    if (!doc) return 0;
    std::lock_guard<std::mutex> guard(doc->Lock());
    return static_cast<int>(doc->FirmRecords().size());
}

std::string CLimitBFDlg::RowText(int row, int column) const {
    const CMoneyDoc* doc = Money();
    if (!doc) return std::string();
    // With 3 firms, row 5 gives k = 2 and remainder 1, the second row of the last firm; rows 6 and
    // 7 give k = 3, the grand total.
    const size_t k = static_cast<size_t>(row / 2);
    money::row_ref held;
    {
        std::lock_guard<std::mutex> guard(doc->Lock());
        const size_t n = doc->FirmRecords().size();
        // Reached when firms have gone since the last refresh: the list still asks for the old
        // rows, and they come out blank.
        if (k > n) return std::string();
        held = k == n ? doc->GrandTotal() : FirmAt(*doc, k);
    }
    // The text is made after the lock is released; the lock covers just the lookup.
    return limits::FirmCellText(held.get(), row % 2, column);
}

// The first firm and the total pair are excluded. With 3 firms, rows 2 to 5 can be changed, while
// 0, 1, 6 and 7 cannot.
bool CLimitBFDlg::IsChangeableRow(int item) const {
    const int k = item / 2;
    return k >= 1 && k < Entries();
}

void CLimitBFDlg::OnItemChangedListView(int item) {
    try {
        if (item < 0) return;
        const bool on = IsChangeableRow(item);
        Button(IDC_CHANGE)->setEnabled(on);
        Button(IDC_OLD_SELECTED)->setEnabled(on);
    } catch (const std::exception&) {
        Protocol("OnItemChangedListView(). Exception");
    }
}

// A double click does not pass through the button, so its disabled state gives no protection and
// the row is tested here.
void CLimitBFDlg::OnDoubleClick() {
    if (IsChangeableRow(FocusedItem())) OnChangeLimit();
}

std::string CLimitBFDlg::ChosenCode(int item) const {
    const CMoneyDoc* doc = Money();
    if (!doc) return std::string();
    std::lock_guard<std::mutex> guard(doc->Lock());
    const size_t n = doc->FirmRecords().size();
    if (n == 0) return std::string();
    size_t k = static_cast<size_t>(item / 2);
    // The total rows name no firm, so the first one is taken. With 3 firms, item 6 gives k = 3 and
    // falls back to 0.
    if (k >= n) k = 0;
    const money::row_ref firm = FirmAt(*doc, k);
    // The code is copied into a string while the lock is still held.
    return firm ? std::string(money::ClientCode(*firm)) : std::string();
}

// The parameter name is the protocol line written on an exception. The row is remembered before
// the dialog opens, because AfterModal scrolls back to it. With no firm code nothing opens;
// ChosenCode has let go of the lock by the time the hook runs.
void CLimitBFDlg::OpenDialog(bool transfer, const char* name) {
    try {
        const int item = FocusedItem();
        const std::string code = ChosenCode(item);
        if (code.empty()) return;
        const LimitDialogHooks& hooks = AppLimitDialogHooks();
        const auto& open = transfer ? hooks.firm_transfer : hooks.firm_set;
        if (open) open(this, code);
        AfterModal(item);
    } catch (const std::exception&) {
        Protocol(name);
    }
}

void CLimitBFDlg::OnChangeLimit() {
    OpenDialog(false, "OnChangeLimit. CException");
}

void CLimitBFDlg::OnFundsTrancfer() {
    OpenDialog(true, "OnFundsTrancfer. CException");
}

void CLimitBFDlg::SendRestore(const Restore& restore, limits::BusyCursor& cursor) {
    // The transaction takes characters 3 and 4 of the code: "AB07" is sent as "07". Callers check
    // for at least four characters first, as substr throws when the start lies past the end. A
    // ZvTransactionError is reported here and goes no further, so a loop over several firms
    // continues with the next one.
    try {
        const LimitReply reply = Sender().ChangeBFMoney(
            g_szFirmCode.Get(), restore.code.substr(2, 2), restore.yesterday, std::string());
        ReportReply(reply, "FutChangeBFMoney", cursor);
    } catch (const ext::ZvTransactionError& e) {
        ReportTransactionError(e.code(), cursor);
    }
}

void CLimitBFDlg::OnSetLimitOldSelected() {
    // Declared first, so each early return below restores the cursor.
    limits::BusyCursor cursor;
    try {
        const CMoneyDoc* doc = Money();
        if (!doc) return;
        const size_t k = static_cast<size_t>(FocusedItem() / 2);
        Restore restore;
        bool no_values = false;
        {
            std::lock_guard<std::mutex> guard(doc->Lock());
            // Tested again under the lock, as the firms may have changed since the button was
            // enabled.
            if (k == 0 || k >= doc->FirmRecords().size()) return;
            const money::row_ref firm = FirmAt(*doc, k);
            if (!firm || !limits::LimitsSet(*firm)) return;
            const std::string yesterday = limits::DecimalText(*firm, part::money_old);
            // Equal values leave nothing to restore, and this covers both being empty. An empty
            // value that gets past here therefore belongs to a firm whose present amount is not
            // empty.
            if (yesterday == limits::DecimalText(*firm, part::money_amount)) return;
            restore = {std::string(money::ClientCode(*firm)), yesterday};
            no_values = yesterday.empty();
        }
        // The status text is set after the lock is released.
        if (no_values) {
            ShowStatus(IDS_NO_LIMIT_VALUES);
            return;
        }
        if (restore.code.size() >= 4) SendRestore(restore, cursor);
    } catch (const std::exception&) {
        Protocol("OnSetLimitOldSelected. CException");
    }
}

void CLimitBFDlg::OnSetLimitOldAll() {
    try {
        if (!AskRestoreAll(IDS_RESTORE_ALL)) return;
        // Starts after the question, so the box is not shown under the wait cursor.
        limits::BusyCursor cursor;
        const CMoneyDoc* doc = Money();
        if (!doc) return;
        // Collected under the lock, sent after it: the connection thread
        // goes on filling the document while the replies are awaited.
        std::vector<Restore> restores;
        bool no_values = false;
        {
            std::lock_guard<std::mutex> guard(doc->Lock());
            for (const auto& [code, firm] : doc->FirmRecords()) {
                // Firms are skipped here by code, not by position as in IsChangeableRow: "AB00" is
                // passed over, "AB07" goes on.
                if (!firm || code.size() < 4 || code.compare(2, 2, "00") == 0) continue;
                if (!limits::LimitsSet(*firm)) continue;
                const std::string yesterday = limits::DecimalText(*firm, part::money_old);
                if (yesterday == limits::DecimalText(*firm, part::money_amount)) continue;
                // A firm without yesterday's value is left out but does not stop the others; the
                // status text says so once, after the loop.
                if (yesterday.empty())
                    no_values = true;
                else
                    restores.push_back({std::string(money::ClientCode(*firm)), yesterday});
            }
        }
        if (no_values) ShowStatus(IDS_NO_LIMIT_VALUES);
        // The length is tested again because the loop above tested the container's key, while
        // SendRestore cuts the code taken from the record. Once an error box has ended the wait
        // cursor, the remaining sends run under the normal one.
        for (const Restore& restore : restores)
            if (restore.code.size() >= 4) SendRestore(restore, cursor);
    } catch (const std::exception&) {
        Protocol("OnSetLimitOldAll. CException");
    }
}
