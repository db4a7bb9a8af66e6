// CReturnMoney, dialog 270: the orders of the user's firm to the clearing
// centre to move money in the futures session, with their state as the
// clearing centre processes them. "Form list of orders" opens the
// withdrawal orders dialog (CReturnMoneySetDlg); "Cancel" withdraws the
// orders not yet realized (FutReturnMoney, action 4). Modal; the main
// frame runs it for command 342.
//
// The dialog keeps its own stream of money_transfers (VALMO_FUTINFO_REPL)
// on the "base" connection, made when the dialog opens. Its rows, life
// number and clear-deleted events arrive on the connection's message
// thread under the stream's lock and go into the dialog's rows under the
// dialog's lock; rows of another session are dropped with a warning. The
// list (owner data) reads them under the same lock on the GUI thread, and
// a timer of ReAskPeriod sets its count, repaints it and lets "Cancel"
// follow the flag the callbacks set.
//
// The end: the closing flag (atomic) makes callbacks return at once; the
// listeners are removed under the stream's lock (a callback under way ends
// first), the stream is asked to close, and the dialog waits for its
// removal without holding its own lock, serving the GUI thread's events.
#pragma once

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "controls/core/list_owner.h"
#include "ext/ref_ptr.h"
#include "transfers/return_money_sources.h"
#include "transfers/transfer_rows.h"

class CZvMoneyTransfersDataStream;
namespace QorControls {
class CListViewCtrl;
class CQorButton;
}  // namespace QorControls

class CReturnMoney : public QDialog, public QorControls::IListOwnerData {
    Q_OBJECT

  public:
    static constexpr int IDD = 270;
    static constexpr int kList = 426, kFormOrders = 830, kCancelOrders = 831, kExit = 1;
    static constexpr int kLabel = 6000;
    static constexpr uint32_t kTimerId = 0xABCD1017;

    // Over the application's sources.
    explicit CReturnMoney(QWidget* parent = nullptr);
    CReturnMoney(const ReturnMoneySources& sources, QWidget* parent = nullptr);
    ~CReturnMoney() override;

    int DoModal() { return exec(); }

    // The stream's listeners (the connection's message thread).
    void OnNewRecord(const void* row);
    void OnMoneyTransfersLifeNumChanged(uint32_t life_num);
    void OnMoneyTransfersClearDeleted(uint32_t table, int64_t revision);

    // The timer's tick: the list's count, its columns and "Cancel".
    void OnTimer();
    // "Form list of orders" and "Cancel".
    void OnFormOrders();
    void OnCancelOrders();
    // "E&xit", Escape and the close box.
    void reject() override;

    int ItemCount() const override;
    std::string CellText(int row, int column) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QorControls::CQorButton* CancelButton() const { return m_cancel; }
    const ext::ref_ptr<CZvMoneyTransfersDataStream>& Stream() const { return m_stream; }
    bool CancelFlag() const { return m_cancel_flag.load(std::memory_order_acquire); }

  private:
    void OnInitDialog();
    void ShowStatusText();

    ReturnMoneySources m_sources;
    QorControls::CListViewCtrl* m_list = nullptr;
    QorControls::CQorButton* m_form = nullptr;
    QorControls::CQorButton* m_cancel = nullptr;
    QorControls::CQorButton* m_exit = nullptr;
    QTimer m_timer;
    ext::ref_ptr<CZvMoneyTransfersDataStream> m_stream;
    mutable std::mutex m_lock;
    transfers::MoneyTransferRows m_rows;  // m_lock
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_cancel_flag{false};
};
