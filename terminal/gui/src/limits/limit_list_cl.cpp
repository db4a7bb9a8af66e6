/*
 * Shows the current firm's visible clients as pairs of rows and sends the commands that change
 * their limits. The store's visible list decides which clients appear and in what order: row / 2
 * is the position in it and row % 2 picks money or pledges, while the amounts come from the money
 * document, looked up by client code. Calls look the client up afresh, so a row number means
 * something only against the list of that moment. Where both locks are needed, the document's is
 * taken before the store's. Requests go out after the locks are released.
 */
#include "limits/limit_list_cl.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <mutex>
#include <vector>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/stores/fut_info_store.h"
#include "controls/qor_button.h"
#include "ext/errors.h"
#include "ext/scoped_lock.h"
#include "limits/limit_list_cells.h"

namespace qc = QorControls;
namespace fi = ext::schemes::fut_info;
using money::part;

namespace {

constexpr uint32_t IDS_NO_LIMIT_VALUES = 1058, IDS_RESTORE_ALL = 7529;

// An entry's position is the column number ClientCellText switches on, so entries and cases must
// be reordered together: 7532 stands at index 14, the num_clr_2delivery cell. ColumnCount gives
// 17, which leaves out the null entry closing the table.
ListColumnDef g_columns[] = {
    {nullptr, qc::LVCFMT_CENTER, 7510, 1, nullptr, 7540},
    {nullptr, qc::LVCFMT_LEFT, 7511, 1, nullptr, 7542},
    {nullptr, qc::LVCFMT_RIGHT, 7512, 1, nullptr, 7543},
    {nullptr, qc::LVCFMT_RIGHT, 7513, 1, nullptr, 7544},
    {nullptr, qc::LVCFMT_RIGHT, 7514, 1, nullptr, 7545},
    {nullptr, qc::LVCFMT_RIGHT, 7515, 1, nullptr, 7546},
    {nullptr, qc::LVCFMT_RIGHT, 7516, 1, nullptr, 7547},
    {nullptr, qc::LVCFMT_RIGHT, 7517, 1, nullptr, 7548},
    {nullptr, qc::LVCFMT_RIGHT, 7518, 1, nullptr, 7549},
    {nullptr, qc::LVCFMT_RIGHT, 7519, 1, nullptr, 7550},
    {nullptr, qc::LVCFMT_RIGHT, 7520, 1, nullptr, 7551},
    {nullptr, qc::LVCFMT_RIGHT, 7521, 1, nullptr, 7552},
    {nullptr, qc::LVCFMT_RIGHT, 7522, 1, nullptr, 7553},
    {nullptr, qc::LVCFMT_RIGHT, 7523, 1, nullptr, 7554},
    {nullptr, qc::LVCFMT_RIGHT, 7532, 1, nullptr, 7556},
    {nullptr, qc::LVCFMT_RIGHT, 7533, 1, nullptr, 7557},
    {nullptr, qc::LVCFMT_LEFT, 7524, 1, nullptr, 7555},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The visible clients of the firm, with the store's lock held; null for a
// firm without a list.
const futinfo::client_list* VisibleOf(const CZvFutInfoDataStream& store, const std::string& firm) {
    // The result points into the store's own map, so callers must be done with it before they
    // release the lock.
    const auto& visible = store.VisibleClients();
    const auto found = visible.find(firm);
    return found == visible.end() ? nullptr : &found->second;
}

std::string ClientCodeOf(const futinfo::row<fi::investr>& client) {
    return std::string(ext::TextView(client.data(), fi::investr::client_code));
}

// The money document's record of exactly `code` among the firm's client
// records, with the document's lock held; null when there is none.
money::row_ref RecordOf(const CMoneyDoc& doc, const std::string& firm, const std::string& code) {
    const auto& clients = const_cast<CMoneyDoc&>(doc).ClientRows();
    const auto rows = clients.find(firm);
    if (rows == clients.end()) return money::row_ref();
    // The binary search needs the firm's records sorted by client code. It stops at the first code
    // not below the wanted one, so the equality test after it is essential: looking for "ABCD003"
    // among "ABCD001" and "ABCD005" lands on "ABCD005", which must not pass for the client.
    const auto at = std::lower_bound(
        rows->second.begin(), rows->second.end(), code,
        [](const money::row_ref& r, const std::string& c) { return money::ClientCode(*r) < c; });
    if (at == rows->second.end() || money::ClientCode(**at) != code) return money::row_ref();
    return *at;
}

// Characters 5 to 7 of a client code.
std::string ClientNumber(std::string_view code) {
    // The same cut as the first column of ClientCellText, so the number sent in a request is the
    // one the user sees in the row.
    return code.size() > 4 ? std::string(code.substr(4, 3)) : std::string();
}

}  // namespace

CLimitClDlg::CLimitClDlg(QWidget* parent)
    : CLimitListBase(IDD, "CLimitClDlg", ui_target::limit_client_dialog, parent) {}

CLimitClDlg::~CLimitClDlg() = default;

const ListColumnDef* CLimitClDlg::Columns() const {
    return g_columns;
}

int CLimitClDlg::ColumnCount() const {
    return limits::kClientColumns;
}

void CLimitClDlg::CreateButtons(QVBoxLayout* layout) {
    auto* limit = new QGroupBox(DialogText(IDC_LIMIT_GROUP, "Limit"), this);
    limit->setObjectName(QString::number(IDC_LIMIT_GROUP));
    auto* old = new QGroupBox(DialogText(IDC_OLD_GROUP, "Restore yesterday's limits"), this);
    old->setObjectName(QString::number(IDC_OLD_GROUP));
    auto* limit_row = new QHBoxLayout(limit);
    limit_row->addWidget(AddButton(IDC_CHANGE, "Add / Edit"));
    limit_row->addWidget(AddButton(IDC_DELETE, "Delete"));
    auto* old_row = new QHBoxLayout(old);
    old_row->addWidget(AddButton(IDC_OLD_SELECTED, "Selected Client"));
    old_row->addWidget(AddButton(IDC_OLD_ALL, "All Clients"));
    auto* row = new QHBoxLayout;
    row->addWidget(limit);
    row->addStretch(1);
    row->addWidget(old);
    layout->addLayout(row);
    auto* exit_row = new QHBoxLayout;
    exit_row->addStretch(1);
    exit_row->addWidget(AddButton(IDC_EXIT, "E&xit"));
    layout->addLayout(exit_row);

    // The buttons are fetched by id, so AddButton must have made them before this point. Passing
    // `this` as context ends each connection with the dialog.
    connect(Button(IDC_CHANGE), &qc::CQorButton::clicked, this, [this] { OnChangeLimit(); });
    connect(Button(IDC_DELETE), &qc::CQorButton::clicked, this, [this] { OnDeleteLimit(); });
    connect(Button(IDC_OLD_SELECTED), &qc::CQorButton::clicked, this,
            [this] { OnSetLimitOldSelected(); });
    connect(Button(IDC_OLD_ALL), &qc::CQorButton::clicked, this, [this] { OnSetLimitOldAll(); });
    connect(Button(IDC_EXIT), &qc::CQorButton::clicked, this, [this] { reject(); });
}

void CLimitClDlg::AfterInit() {
    connect(List(), &QAbstractItemView::doubleClicked, this, [this] { OnChangeLimit(); });
    // Hands typed text from the view to FindItem. If the list is another kind of view the cast
    // gives null and there is no type-ahead.
    if (auto* view = qobject_cast<limits::CLimitListView*>(List()))
        view->find = [this](const std::string& typed) { return FindItem(typed); };
}

// Counts clients, not rows, and leaves out the total pair: three clients give 3, their rows are 0
// to 5, and RowText answers rows 6 and 7 with the firm's total.
int CLimitClDlg::Entries() const {
    CZvFutInfoDataStream* store = Sources().fut_info;
    if (!store) return 0;
    ext::scoped_lock reader(store->GetLock());
    const futinfo::client_list* visible = VisibleOf(*store, g_szFirmCode.Get());
    return visible ? static_cast<int>(visible->size()) : 0;
}

std::string CLimitClDlg::RowText(int row, int column) const {
    CMoneyDoc* doc = Money();
    CZvFutInfoDataStream* store = Sources().fut_info;
    if (!doc || !store) return std::string();
    const std::string firm = g_szFirmCode.Get();
    // Row 5 is the pledges row (5 % 2 = 1) of the client at index 2.
    const size_t k = static_cast<size_t>(row / 2);
    money::row_ref held;
    {
        // Document first, store second, as in ChosenRecord and OnSetLimitOldAll. Taking them in
        // the opposite order in one place could deadlock two threads.
        std::lock_guard<std::mutex> guard(doc->Lock());
        ext::scoped_lock reader(store->GetLock());
        const futinfo::client_list* visible = VisibleOf(*store, firm);
        const size_t m = visible ? visible->size() : 0;
        // The visible list can have shrunk since the rows were counted, so an index past the total
        // is answered with an empty cell.
        if (k > m) return std::string();
        if (k == m) {
            const auto total = doc->FirmTotals().find(firm);
            if (total != doc->FirmTotals().end()) held = total->second;
        } else {
            held = RecordOf(*doc, firm, ClientCodeOf(*(*visible)[k]));
        }
    }
    // The text is built after both locks are released, from the reference taken under them; a null
    // one gives an empty cell.
    return limits::ClientCellText(held.get(), row % 2, column);
}

int CLimitClDlg::FindItem(const std::string& typed) const {
    CZvFutInfoDataStream* store = Sources().fut_info;
    if (!store) return -1;
    // For firm "ABCD", typing "12" gives the key "ABCD12", which finds "ABCD120" if no visible
    // code lies between; typing "1234" is cut to "ABCD123".
    std::string key = g_szFirmCode.Get() + typed;
    if (key.size() > 7) key.resize(7);
    ext::scoped_lock reader(store->GetLock());
    const futinfo::client_list* visible = VisibleOf(*store, g_szFirmCode.Get());
    if (!visible) return -1;
    const auto at = visible->lower_bound(std::string_view(key));
    if (at == visible->end()) return -1;
    // Clients take two rows each, so the client at index 2 gives row 4, its money row.
    return 2 * static_cast<int>(at - visible->begin());
}

void CLimitClDlg::OnChangeLimit() {
    try {
        const int item = FocusedItem();
        const size_t k = static_cast<size_t>(item / 2);
        std::string number;
        if (CZvFutInfoDataStream* store = Sources().fut_info) {
            ext::scoped_lock reader(store->GetLock());
            const futinfo::client_list* visible = VisibleOf(*store, g_szFirmCode.Get());
            // On the total pair the index equals the list size and the command does nothing,
            // unlike the delete and the single restore, which go through ChosenRecord.
            if (!visible || k >= visible->size()) return;
            number = ClientNumber(ClientCodeOf(*(*visible)[k]));
        }
        // The store's lock ended with the block above. Holding it while the opened dialog runs
        // would block whoever has to update the store.
        if (number.empty()) return;
        if (const auto& open = AppLimitDialogHooks().client_set) open(this, number);
        AfterModal(item);
    } catch (const std::exception&) {
        Protocol("OnChangeLimit. CException");
    }
}

// Takes both locks itself, so it must not be called with the document's lock held: std::mutex
// cannot be locked twice by one thread. Callers read the record after the locks are gone.
money::row_ref CLimitClDlg::ChosenRecord() const {
    CMoneyDoc* doc = Money();
    CZvFutInfoDataStream* store = Sources().fut_info;
    if (!doc || !store) return money::row_ref();
    const std::string firm = g_szFirmCode.Get();
    std::lock_guard<std::mutex> guard(doc->Lock());
    ext::scoped_lock reader(store->GetLock());
    const futinfo::client_list* visible = VisibleOf(*store, firm);
    if (!visible || visible->empty()) return money::row_ref();
    size_t k = static_cast<size_t>(FocusedItem() / 2);
    // With three clients, rows 6 and 7 give index 3, which falls back to 0, the first client.
    if (k >= visible->size()) k = 0;
    return RecordOf(*doc, firm, ClientCodeOf(*(*visible)[k]));
}

bool CLimitClDlg::RestoreRequest(const money::row& r, ClientMoneyRequest& request,
                                 bool& no_values) {
    no_values = false;
    if (!limits::LimitsSet(r)) return false;
    const std::string money_old = limits::DecimalText(r, part::money_old);
    const std::string pledge_old = limits::DecimalText(r, part::pledge_old);
    // The amounts are compared as printed texts. A restore is dropped when both match; if
    // yesterday was 100.00 and 50.00 and today is 100.00 and 40.00, both old values are sent. As
    // this test comes first, a record whose four texts are all empty returns false without setting
    // `no_values`.
    if (money_old == limits::DecimalText(r, part::money_amount) &&
        pledge_old == limits::DecimalText(r, part::pledge_amount))
        return false;
    // Both must be empty to stop here. With one of them present the request goes out, carrying the
    // other as an empty text.
    if (money_old.empty() && pledge_old.empty()) {
        no_values = true;
        return false;
    }
    // Starts from a fresh request so that nothing from an earlier use is sent. On the false
    // returns above, the caller's request is left untouched.
    request = ClientMoneyRequest{};
    request.firm_code = g_szFirmCode.Get();
    // Operation 12 carries both limits in one request, while 9 and 10 in OnDeleteLimit name one
    // limit and fill in no amount.
    request.operation = 12;
    request.client_number = ClientNumber(money::ClientCode(r));
    request.money_limit = money_old;
    request.pledge_limit = pledge_old;
    return true;
}

void CLimitClDlg::Send(const ClientMoneyRequest& request, limits::BusyCursor& cursor) {
    // Transaction errors are reported per request, so in OnSetLimitOldAll one refused client does
    // not stop those after it. Other exceptions pass to the calling command and end its loop.
    try {
        ReportReply(Sender().ChangeClientMoney(request), "FutChangeClientMoney", cursor);
    } catch (const ext::ZvTransactionError& e) {
        ReportTransactionError(e.code(), cursor);
    }
}

void CLimitClDlg::OnDeleteLimit() {
    limits::BusyCursor cursor;
    try {
        // The row's parity chooses the limit and ChosenRecord the client. With three clients and
        // row 7 focused, this deletes the pledge limit of the first client.
        const bool pledges = FocusedItem() % 2 != 0;
        const money::row_ref record = ChosenRecord();
        if (!record || !limits::LimitsSet(*record)) return;
        ClientMoneyRequest request;
        request.firm_code = g_szFirmCode.Get();
        request.operation = pledges ? 10 : 9;
        request.client_number = ClientNumber(money::ClientCode(*record));
        Send(request, cursor);
    } catch (const std::exception&) {
        Protocol("OnDeleteLimit. CException");
    }
}

void CLimitClDlg::OnSetLimitOldSelected() {
    limits::BusyCursor cursor;
    try {
        const money::row_ref record = ChosenRecord();
        if (!record) return;
        ClientMoneyRequest request;
        bool no_values = false;
        // A false return has two meanings: with `no_values` the user is told, otherwise there was
        // nothing to restore and the command ends silently.
        if (RestoreRequest(*record, request, no_values))
            Send(request, cursor);
        else if (no_values)
            ShowStatus(IDS_NO_LIMIT_VALUES);
    } catch (const std::exception&) {
        Protocol("OnSetLimitOldSelected. CException");
    }
}

void CLimitClDlg::OnSetLimitOldAll() {
    try {
        if (!AskRestoreAll(IDS_RESTORE_ALL)) return;
        // Created after the question is answered, so that the busy cursor is not shown while the
        // user decides.
        limits::BusyCursor cursor;
        CMoneyDoc* doc = Money();
        CZvFutInfoDataStream* store = Sources().fut_info;
        if (!doc || !store) return;
        // Collected under both locks, sent after them: the connection
        // thread goes on filling the documents while the replies are awaited.
        std::vector<ClientMoneyRequest> requests;
        bool no_values = false;
        {
            const std::string firm = g_szFirmCode.Get();
            std::lock_guard<std::mutex> guard(doc->Lock());
            ext::scoped_lock reader(store->GetLock());
            if (const futinfo::client_list* visible = VisibleOf(*store, firm)) {
                for (const auto& client : *visible) {
                    const money::row_ref record = RecordOf(*doc, firm, ClientCodeOf(*client));
                    if (!record) continue;
                    ClientMoneyRequest request;
                    // A separate flag per client is needed because RestoreRequest clears the one
                    // it is given; sharing `no_values` would let a later client erase an earlier
                    // client's result.
                    bool empty = false;
                    if (RestoreRequest(*record, request, empty))
                        requests.push_back(std::move(request));
                    no_values = no_values || empty;
                }
            }
        }
        // Shown once, however many clients lack yesterday's values; the requests collected for the
        // others are still sent, in list order.
        if (no_values) ShowStatus(IDS_NO_LIMIT_VALUES);
        for (const ClientMoneyRequest& request : requests) Send(request, cursor);
    } catch (const std::exception&) {
        Protocol("OnSetLimitOldAll. CException");
    }
}
