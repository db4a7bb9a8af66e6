/*
 * Modal dialog that lists the rules held in a document's stream and sends one command for each
 * selected rule. The list stores no data of its own: a timer sets the row count from the stream,
 * and each cell is read on demand by row number, so the rules may change between two paints. Reads
 * hold the stream lock just long enough to take a reference to the record, and it is released
 * before the instrument search, the send or a message box. exec() runs OnInitDialog first and
 * opens no window when there are no rules.
 */
#include "gui/recalc_cs_dlg.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/marketmaker/mm_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "ext/errors.h"
#include "ext/scoped_lock.h"
#include "gui/busy_wait.h"

namespace qc = QorControls;

namespace {

// RegisterColumnTable gets this table without a count and InsertColumns gets it with kColumnCount,
// so the zero row must stay last and is not counted.
ListColumnDef g_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 7771, 1, nullptr, 7774},
    {nullptr, qc::LVCFMT_LEFT, 7772, 1, nullptr, 7775},
    {nullptr, qc::LVCFMT_LEFT, 7773, 1, nullptr, 7776},
    {nullptr, 0, 0, 0, nullptr, 0},
};
constexpr int kColumnCount = 3;

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CRecalcCS::IDD, control));
}

}  // namespace

CRecalcCS::CRecalcCS(RecalcCSSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)) {
    setWindowTitle(DialogText(0));
    m_list = new qc::CListViewCtrl(this, this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetShowSelectionAlways(true);
    m_recalc = new qc::CQorButton(0, DialogText(IDC_RECALC), this);
    m_recalc->setObjectName(QString::number(IDC_RECALC));
    m_exit = new qc::CQorButton(1, DialogText(IDC_EXIT), this);
    m_exit->setObjectName(QString::number(IDC_EXIT));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_recalc);
    buttons->addStretch();
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(440, 480);
    connect(m_recalc, &QAbstractButton::clicked, this, [this] { OnRecalc(); });
    connect(m_exit, &QAbstractButton::clicked, this, [this] { reject(); });
    m_timer.setObjectName(QString::number(kTimerId));
    connect(&m_timer, &QTimer::timeout, this, [this] { RefreshList(); });
}

CRecalcCS::~CRecalcCS() = default;

bool CRecalcCS::OnInitDialog() {
    // The static initialiser runs once per process, so opening the dialog again does not register
    // the shared table a second time; the comma expression turns the call into a bool.
    static const bool registered =
        (CLanguageModules::Instance().RegisterColumnTable(g_columns), true);
    (void)registered;
    qc::CListViewCtrl::EnableHeaderToolTips(true);
    m_list->InsertColumns(g_columns, kColumnCount);
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    // Without rules the user gets a message and exec() returns Rejected before the timer has
    // started.
    if (ItemCount() == 0) {
        ProtocolMessageBox(1, LoadResString(7777).c_str(), MB_OK);
        return false;
    }
    RefreshList();
    m_list->AutoSizeColumns(true, -1);
    // At least 1 ms: with an interval of 0 a QTimer fires on each pass of the event loop.
    m_timer.start(std::max(m_sources.refresh_ms, 1));
    return true;
}

int CRecalcCS::DoModal() {
    return exec();
}

int CRecalcCS::exec() {
    if (!OnInitDialog()) return QDialog::Rejected;
    return QDialog::exec();
}

void CRecalcCS::RefreshList() {
    m_list->SetItemCount(ItemCount());
    // The repaint is asked for even when the count is the same, since another rule may now stand
    // at the same row number.
    m_list->viewport()->update();
}

int CRecalcCS::ItemCount() const {
    // No document or no stream counts as no rules, so the callers need no check of their own.
    if (!m_sources.document || !m_sources.document->Stream()) return 0;
    const auto reader = m_sources.document->LockStream();
    return static_cast<int>(reader->RuleRecords().size());
}

std::string CRecalcCS::CellText(int row, int column) const {
    if (!m_sources.document || !m_sources.document->Stream() || row < 0) return {};
    // The reference keeps the record usable after the stream lock is released, so the instrument
    // store's lock below is not taken inside it.
    mm::rule_ref record;
    {
        const auto reader = m_sources.document->LockStream();
        const auto& rules = reader->RuleRecords();
        // The row number comes from the last SetItemCount; if the rules have shrunk since then,
        // the cell stays empty.
        if (static_cast<size_t>(row) >= rules.size()) return {};
        record = rules[static_cast<size_t>(row)];
    }
    if (!record) return {};
    if (column == 0) return record->client_code;
    if ((column != 1 && column != 2) || !m_sources.fut_info) return {};
    namespace t = futinfo::t;
    ext::scoped_lock lock(m_sources.fut_info->GetLock());
    for (const auto& instrument : m_sources.fut_info->Instruments()) {
        // Linear search by isin_id under the store's lock; a rule whose instrument is not found
        // gets empty cells in columns 1 and 2.
        if (ext::ReadField(instrument->data(), t::fut_instruments::isin_id) != record->isin_id)
            continue;
        if (column == 1) return ext::ReadField(instrument->data(), t::fut_instruments::isin);
        const ZvTIME date = ext::ReadField(instrument->data(), t::fut_instruments::d_exp);
        char text[32];
        // Day 5, month 3, year 2024 gives "05/03/2024".
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
        return text;
    }
    return {};
}

void CRecalcCS::OnRecalc() {
    try {
        std::vector<int> rows;
        for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
            rows.push_back(index.row());
        // selectedRows() promises no order, so the sort makes the commands go out from the top row
        // down.
        std::sort(rows.begin(), rows.end());
        // Read once before the loop, so that all rows of one command go out for the same firm.
        const std::string firm = m_sources.firm ? m_sources.firm() : g_szFirmCode.Get();
        for (int row : rows) {
            mm::rule_ref record;
            {
                // Checked again for each row, since the stream may have gone after the previous
                // send. The return leaves the remaining rows unsent.
                if (!m_sources.document || !m_sources.document->Stream()) return;
                const auto reader = m_sources.document->LockStream();
                const auto& rules = reader->RuleRecords();
                // The rule went since the selection: the command ends.
                if (static_cast<size_t>(row) >= rules.size()) return;
                record = rules[static_cast<size_t>(row)];
            }
            if (!record) return;
            // This try covers a single row: a transaction error is shown and the loop goes on,
            // while other exceptions reach the outer handler and end the command.
            try {
                if (!m_sources.send) throw ext::ZvTransactionError(0, "no transaction connection");
                int32_t code = 0;
                std::string text;
                m_sources.send(firm, record->isin_id, code, text);
                if (code == 0) continue;
                if (!text.empty()) {
                    ProtocolMessageBox(1, text.c_str(), MB_OK);
                } else {
                    char line[80];
                    std::snprintf(line, sizeof line, "OptRecalcCS no error message error_code = %d",
                                  code);
                    ProtocolMessageBox(0, line, 0);
                }
            } catch (const ext::ZvTransactionError& e) {
                // Code 3 selects text 6231, code 1 selects 6232, and other codes, such as the 0
                // thrown above when there is no sender, select 6230.
                const uint32_t id = e.code() == 3 ? 6231 : e.code() == 1 ? 6232 : 6230;
                ProtocolMessageBox(1, LoadResString(id).c_str(), MB_OK);
            }
        }
    } catch (...) {
        ProtocolMessageBox(0, "CRecalcCS::OnRecalc(). Exception", 0);
    }
}

void CRecalcCS::reject() {
    // The Exit button and the Escape key both come here, so the refresh timer stops before the
    // dialog closes.
    m_timer.stop();
    QDialog::reject();
    DropKeysAfterDialog();
}
