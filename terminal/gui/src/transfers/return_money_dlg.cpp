/*
 * Shows the money orders of the current futures session in a read-only list, and lets the user
 * cancel them or open the dialog that makes new ones. Replication callbacks write rows into a
 * shared store under one mutex, while the GUI thread reads counts and cells from it under the same
 * mutex. The callbacks touch no list or button: a timer carries the row count and the cancel flag
 * over to the widgets. Closing follows a strict order, with the flag raised first, then the
 * listeners removed, then the stream closed and waited for.
 */
#include "transfers/return_money_dlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/trade/close_wait.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_static.h"
#include "ext/errors.h"
#include "ext/limit_transactions.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "ext/streams/window_streams.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "transfers/return_money_set_dlg.h"
#include "zvsys/trace.h"

namespace {

using QorControls::CQorButton;
using mt = transfers::money_transfers;

constexpr int32_t kLeft = 0, kRight = 1, kCentre = 2;

// The zero entry closes the table. OnInitDialog passes transfers::kColumnCount separately, so a
// column added here needs that count, and the cell formatting in transfers::CellText, to follow.
ListColumnDef g_columns[] = {
    {nullptr, kCentre, 1928, 1, nullptr, 2980}, {nullptr, kRight, 1929, 1, nullptr, 2981},
    {nullptr, kCentre, 1930, 1, nullptr, 2982}, {nullptr, kLeft, 1931, 1, nullptr, 2983},
    {nullptr, kLeft, 1932, 1, nullptr, 2984},   {nullptr, kLeft, 1933, 1, nullptr, 2985},
    {nullptr, kLeft, 1934, 1, nullptr, 2986},   {nullptr, kLeft, 1935, 1, nullptr, 2987},
    {nullptr, kLeft, 1936, 1, nullptr, 2988},   {nullptr, kLeft, 1937, 1, nullptr, 2989},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Control 0 stands for the dialog itself: the constructor uses it to get the window title.
QString Text(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CReturnMoney::IDD, control));
}

}  // namespace

CReturnMoney::CReturnMoney(QWidget* parent) : CReturnMoney(AppReturnMoneySources(), parent) {}

CReturnMoney::CReturnMoney(const ReturnMoneySources& sources, QWidget* parent)
    : QDialog(parent), m_sources(sources) {
    setObjectName(QStringLiteral("CReturnMoney"));
    setWindowTitle(Text(0));
    m_list = new QorControls::CListViewCtrl(this, this);
    m_list->setObjectName(QString::number(kList));
    const auto button = [&](int id) {
        auto* b = new CQorButton(0, Text(id), this);
        b->setObjectName(QString::number(id));
        return b;
    };
    m_form = button(kFormOrders);
    m_cancel = button(kCancelOrders);
    m_exit = button(kExit);
    auto* label = new QorControls::CQorStatic(Text(kLabel), this);
    label->setObjectName(QString::number(kLabel));
    connect(m_form, &QAbstractButton::clicked, this, [this] { OnFormOrders(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancelOrders(); });
    connect(m_exit, &QAbstractButton::clicked, this, &CReturnMoney::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(label);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_form);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(760, 360);

    // Connected before OnInitDialog, which starts the timer.
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    OnInitDialog();
}

// The flag goes up first, so a record callback that starts from now on returns before it touches
// the rows. With no stream, because there was no base connection or the stream could not be built,
// there is nothing to wait for. Without settings the wait gets no pump and a limit of 10000 ms.
CReturnMoney::~CReturnMoney() {
    m_closing.store(true, std::memory_order_release);
    m_timer.stop();
    if (!m_stream) return;
    // The removal takes the stream's lock, so a callback under way ends
    // first; the dialog's own lock is not held while the stream closes.
    m_stream->RemoveAllListeners(this);
    // Comes after the listeners are gone, so events raised by the closing itself do not reach a
    // dialog that is being destroyed.
    m_stream->RequestClose();
    WaitStreamRemoved(*m_stream, m_sources.settings ? m_sources.settings->pump : nullptr,
                      m_sources.settings ? m_sources.settings->close_wait_ms : 10000,
                      "CReturnMoney");
}

void CReturnMoney::OnInitDialog() {
    ListColumnDef* columns = RegisteredColumns(g_columns);
    if (m_sources.base != nullptr) {
        try {
            m_stream = ext::ref_ptr<CZvMoneyTransfersDataStream>(
                new CZvMoneyTransfersDataStream(m_sources.base));
            // The listeners are attached before the stream is handed to the connection, because
            // rows may start to arrive on the message thread as soon as it is added.
            m_stream->AddRecordListener(this, &CReturnMoney::OnNewRecord);
            m_stream->AddLifeNumListener(this, &CReturnMoney::OnMoneyTransfersLifeNumChanged);
            m_stream->AddClearDeletedListener(this, &CReturnMoney::OnMoneyTransfersClearDeleted);
            m_sources.base->AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(m_stream));
        } catch (const std::exception& e) {
            // The failure is only logged, and the dialog still opens.
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "CReturnMoney::OnInitDialog() '%s'",
                     e.what());
        }
    }
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CReturnMoney::GetAdditionalProperties(). Exception");
    }
    // Tooltips are on when there are no settings or the option is nonzero. The call is static, so
    // it is not tied to this one list.
    QorControls::CListViewCtrl::EnableHeaderToolTips(m_sources.settings == nullptr ||
                                                     m_sources.settings->OptionToolTip != 0);
    m_list->InsertColumns(columns, transfers::kColumnCount);
    // The rows are for reading: none shows as selected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->AutoSizeColumns();
    m_cancel->setEnabled(m_cancel_flag.load(std::memory_order_acquire));
    // Qt fires a zero-interval timer on each pass of the event loop, so a period of 0 is raised to
    // 1 ms. Without settings the tick is 250 ms.
    const uint32_t period = m_sources.settings ? m_sources.settings->re_ask_period : 250;
    m_timer.start(static_cast<int>(std::max<uint32_t>(period, 1)));
    ShowStatusText();
}

void CReturnMoney::ShowStatusText() {
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
}

// Exceptions are caught here so that none passes into the stream's code that made the call. The
// session is checked before the lock is taken, so foreign rows do not hold up the list.
void CReturnMoney::OnNewRecord(const void* row) {
    if (m_closing.load(std::memory_order_acquire)) return;
    try {
        const int32_t session = ext::ReadField(row, mt::sess_id);
        if (session != g_nFutSessId.load()) {
            ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                     "Ignore money transfer record from another session (%d)", session);
            return;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the flag is set, because this is not the GUI thread; OnTimer enables the button on
        // its next tick. The flag stays up until OnCancelOrders gets an accepted reply.
        if (m_rows.Apply(row)) m_cancel_flag.store(true, std::memory_order_release);
    } catch (...) {
        ProtocolMessageBox("CReturnMoney::OnNewRecord(). Exception");
    }
}

// A new life number voids the rows received so far, so the whole store is emptied. The list
// shrinks on the next tick.
void CReturnMoney::OnMoneyTransfersLifeNumChanged(uint32_t /*life_num*/) {
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnMoneyTransfersLifeNumChanged()");
    std::lock_guard<std::mutex> guard(m_lock);
    m_rows.Clear();
}

void CReturnMoney::OnMoneyTransfersClearDeleted(uint32_t table, int64_t revision) {
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnMoneyTransfersClearDeleted(%d, %I64d)",
             static_cast<int>(table), revision);
    // The event names the table it concerns, and a revision of another table says nothing about
    // these rows.
    if (table != mt::kIndex) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_rows.ClearBelow(revision);
}

// The count is copied and the lock released before the list is touched. The list calls back into
// ItemCount and CellText, which lock the same non-recursive mutex, so holding it here could
// deadlock the GUI thread.
void CReturnMoney::OnTimer() {
    int count;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        count = static_cast<int>(m_rows.size());
    }
    if (m_list->GetItemCount() != count) {
        m_list->SetItemCount(count);
        m_list->AutoSizeColumns();
    }
    // Repainted on every tick, since a row can change its contents while the count stays the same.
    m_list->viewport()->update();
    m_cancel->setEnabled(m_cancel_flag.load(std::memory_order_acquire));
}

int CReturnMoney::ItemCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_rows.size());
}

// The store may shrink between a tick and a paint. If the list still shows 5 rows and the store
// was just cleared, row 4 fails the range test and gives an empty cell. The row reference is taken
// under the lock but formatted after it, so a slow format does not delay the callbacks; this
// relies on row_ref keeping its row alive.
std::string CReturnMoney::CellText(int row, int column) const {
    transfers::row_ref r;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) return std::string();
        r = m_rows.at(static_cast<size_t>(row));
    }
    return transfers::CellText(*r, column);
}

// The inner block destroys the orders dialog before the repaint. That dialog puts its own text in
// the status bar, so this one's text is restored afterwards.
void CReturnMoney::OnFormOrders() {
    {
        CReturnMoneySetDlg dialog(m_sources, this);
        dialog.DoModal();
    }
    m_form->repaint();
    ShowStatusText();
    m_list->setFocus();
}

// Action 4 needs only the firm code, so the other order fields go empty. A null connection throws
// a plain runtime_error, which ends in the general message 1927 and not in the transaction error
// report.
void CReturnMoney::OnCancelOrders() {
    WaitCursor cursor;
    try {
        if (m_sources.transaction == nullptr) throw std::runtime_error("no transaction connection");
        int32_t code = 0;
        std::string text;
        FutReturnMoney(*m_sources.transaction, g_szFirmCode.Get(), 4, {}, {}, {}, {}, {}, {}, {},
                       {}, code, text);
        // The button is disabled at once, without waiting for a tick, and the flag must drop too
        // or the next tick would enable it again. A refused reply leaves both as they were, so the
        // user can retry.
        if (ReportReturnMoneyReply(code, text)) {
            m_cancel_flag.store(false, std::memory_order_release);
            m_cancel->setEnabled(false);
        }
    } catch (const ext::ZvTransactionError& e) {
        ReportReturnMoneyError(e.code());
    } catch (...) {
        ProtocolMessageBox(1, LoadResString(1927).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
}

void CReturnMoney::reject() {
    QDialog::reject();
    DropKeysAfterDialog();
    hide();
}
