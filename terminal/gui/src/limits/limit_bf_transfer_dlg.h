// CLimitBFTransferDlg, dialog 289: the user of a clearing firm moves money
// from one of its brokerage firms (the donor) to another (the recipient)
// by FutExchangeBFMoney, through clearing (kind 3) or not (kind 1). Both
// combos list every firm of the reference data, the clearing firm too,
// and start on the firm given. On the exchange's acceptance the dialog
// closes with IDOK. The amount starts as the donor's initial money without
// blanks and goes out as typed (the exchange judges it: same firm on both
// sides, a negative amount, more than is free).
//
// With fewer than two firm records the dialog is never shown: DoModal
// shows string 7500 and answers IDCANCEL. Locks as in limit_bf_set_dlg.h.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <memory>
#include <string>

#include "limits/limit_set_parts.h"
#include "limits/limit_set_sources.h"

namespace QorControls {
class CQorButton;
class CQorComboBox;
class CQorEdit;
}  // namespace QorControls

class CLimitBFTransferDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 289;
    static constexpr int kRecipient = 7330, kAmount = 7273, kClearing = 7368, kTransfer = 7369,
                         kExit = 2;

    CLimitBFTransferDlg(QWidget* parent, const std::string& firm_code);
    CLimitBFTransferDlg(LimitSetSources sources, QWidget* parent, const std::string& firm_code);
    ~CLimitBFTransferDlg() override;

    int DoModal();

    void OnSelchangeDonor();
    void OnSelchangeRecipient();
    // One side's grid and the sum group.
    void FillAllFields(bool donor);
    void OnFundsTransfer();
    void reject() override;

    const std::string& DonorCode() const { return m_donor; }
    const std::string& RecipientCode() const { return m_recipient; }
    QorControls::CQorComboBox* DonorCombo() const { return m_donor_combo; }
    QorControls::CQorComboBox* RecipientCombo() const { return m_recipient_combo; }
    QorControls::CQorEdit* Edit(int id) const { return m_parts.Edit(id); }
    QorControls::CQorButton* Button(int id) const { return m_parts.FindButton(id); }

  protected:
    // Enter presses "Перевести".
    void keyPressEvent(QKeyEvent* e) override;

  private:
    bool OnInitDialog();
    void GetAdditionalProperties();

    LimitSetSources m_sources;
    CMoneyDoc* m_money = nullptr;
    std::unique_ptr<limits::ILimitSender> m_own_sender;
    std::string m_donor, m_recipient;
    bool m_has_firms = false;
    QorControls::CQorComboBox* m_donor_combo = nullptr;
    QorControls::CQorComboBox* m_recipient_combo = nullptr;
    CLimitSetParts m_parts;
};
