// The two dialogs over the reference data's session rows.
//
// CKwant, dialog 232 "Trading periods" (command 323): a live, read-only
// owner-data list of the sessions in the store's order with a coloured state
// icon (red ended, yellow suspended or not begun, green trading) and the
// evening, morning and main periods and the inter-clearing time. Message
// 0x0A01 (a session row arrived) shows the rows again.
//
// CSessionDlg, dialog 272 "Today's trading schedule": shown once at start-up
// by the session routine to choose the day the terminal works in. The last
// open session is preselected (row 0 when every session has ended); with
// AutoEnter and exactly one open session it is chosen at once. Select sets
// g_nFutSessId, g_nOptSessId, and g_bPastSessionChosen when the chosen
// session is not the newest the list has seen. An empty session table
// shows string 1951 and cancels. Message 0x0A01 fills the list again.
// GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "controls/core/list_owner.h"
#include "ext/ref_ptr.h"

class QPushButton;
class CZvFutInfoDataStream;
namespace QorControls {
class CListViewCtrl;
}

// Set when the user chose another session than the newest.
extern bool g_bPastSessionChosen;

class CKwant : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 232;
    static constexpr uint32_t kWmRefresh = 0x0A01;

    // `store` null: the store the application gave SetKwantStore.
    explicit CKwant(CZvFutInfoDataStream* store = nullptr, QWidget* parent = nullptr);
    ~CKwant() override;

    static void RegisterColumns();
    void GetAdditionalProperties();
    // The row count again; the columns sized.
    int OnRefresh();
    QorControls::CListViewCtrl* List() const { return m_list; }
    // The icon index of a row (-1 none).
    int RowIcon(int row) const;
    void accept() override;
    void reject() override;

  protected:
    bool event(QEvent* e) override;

  private:
    class Rows;
    CZvFutInfoDataStream* m_store;
    std::unique_ptr<Rows> m_rows;
    QorControls::CListViewCtrl* m_list = nullptr;
};
void SetKwantStore(CZvFutInfoDataStream* store);

class CSessionDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 272;
    static constexpr uint32_t kWmRefresh = 0x0A01;

    CSessionDlg(ext::ref_ptr<CZvFutInfoDataStream> store, bool auto_enter,
                QWidget* parent = nullptr);
    ~CSessionDlg() override;

    static void RegisterColumns();
    // Runs the dialog: QDialog::Accepted with a session chosen (also when
    // it was chosen at once), QDialog::Rejected when cancelled.
    int DoModal();
    void FillSessionList();
    QorControls::CListViewCtrl* List() const { return m_list; }
    int HighestSessId() const { return m_highest; }

    void accept() override;  // Select
    void reject() override;  // Cancel

  protected:
    bool event(QEvent* e) override;

  private:
    void OnInitDialog();

    ext::ref_ptr<CZvFutInfoDataStream> m_store;
    bool m_auto_enter;
    bool m_initialising = true;
    bool m_closed = false;
    int32_t m_highest = 0;
    int m_highest_row = 0;
    QorControls::CListViewCtrl* m_list = nullptr;
    QPushButton* m_select = nullptr;
    QPushButton* m_cancel = nullptr;
};
