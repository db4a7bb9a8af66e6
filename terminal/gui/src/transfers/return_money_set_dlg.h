// CReturnMoneySetDlg, dialog 271: forms a list of orders to the clearing
// centre to withdraw money from client accounts of the user's firm to one
// settlement account, and sends the whole list as one FutReturnMoney
// (action 3). The money transfer orders list runs it modally.
//
// The settlement accounts come from trf_accounts of the futures reference
// data; the account's clients (withdrawal_orders.h, ClientEntries) fill
// the client combo, only the list's firm once it has orders. Sums are exact
// two-place decimals typed as text. "Apply" copies the account's texts
// under the reference data's lock and sends after leaving it; it refuses
// an account whose settlement account, correspondent account or tax
// number is longer than its message field, naming the field, before
// anything is sent. A list longer than the order text's 7999 characters
// sends the orders that fit: on success those leave the list and the rest
// stay, with string 1940.
//
// Closing with orders in the list asks 1941 first. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <map>
#include <string>

#include "transfers/return_money_sources.h"
#include "transfers/withdrawal_orders.h"

class QLineEdit;
namespace QorControls {
class CListViewCtrl;
class CQorButton;
class CQorComboBox;
class CQorEdit;
}  // namespace QorControls

class CReturnMoneySetDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 271;
    static constexpr int kList = 426, kAccountCombo = 836, kClientCombo = 500;
    static constexpr int kRecipient = 835, kBank = 837, kCorrAccount = 838, kBic = 839,
                         kVatin = 840, kSum = 847, kTotal = 849;
    static constexpr int kAdd = 850, kDelete = 851, kApply = 848, kExit = 2;

    explicit CReturnMoneySetDlg(QWidget* parent = nullptr);
    CReturnMoneySetDlg(const ReturnMoneySources& sources, QWidget* parent = nullptr);
    ~CReturnMoneySetDlg() override;

    int DoModal() { return exec(); }

    void FillAccountCombo();
    void OnSelChangeAccount();
    void FillClientCombo();
    void OnSumUpdate();
    void OnListMoneyAdd();
    void OnListMoneyDelete();
    void OnListMoneyApply();
    // "Exit", Escape and the close box.
    void reject() override;

    const transfers::WithdrawalOrders& Orders() const { return m_orders; }
    QorControls::CListViewCtrl* List() const { return m_list; }
    QorControls::CQorComboBox* AccountCombo() const { return m_account; }
    QorControls::CQorComboBox* ClientCombo() const { return m_client; }
    QorControls::CQorEdit* Edit(int id) const;
    QorControls::CQorButton* Button(int id) const;

  private:
    void OnInitDialog();
    // The list's rows and the total from the orders.
    void ShowOrders(int select);
    void ShowAccount(const transfers::AccountTexts& account);

    ReturnMoneySources m_sources;
    QorControls::CListViewCtrl* m_list = nullptr;
    int m_account_index = -1;
    int64_t m_account_id = -1;
    QorControls::CQorComboBox* m_account = nullptr;
    QorControls::CQorComboBox* m_client = nullptr;
    std::map<int, QorControls::CQorEdit*> m_edits;
    std::map<int, QorControls::CQorButton*> m_buttons;
    transfers::WithdrawalOrders m_orders;
};
