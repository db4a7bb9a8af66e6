// CLimitBFSetDlg, dialog 236: the user of a clearing firm changes the
// initial money limit of one of its brokerage firms, to a typed value
// ("Установить", the default button) or back to yesterday's
// ("Восстановить"), by FutChangeBFMoney. It changes nothing locally: on the
// exchange's acceptance it closes with IDOK and the new limit arrives with
// the firm's replicated money record.
//
// The firm combo lists the reference data's firms without the clearing
// firm (codes ending "00"); with fewer than two firm records the dialog is
// never shown: DoModal shows string 7500 and answers IDCANCEL. Values are
// read when the dialog opens and at each firm chosen, never refreshed.
//
// Locks: the reference data's reader fills the combo and is left before
// the money document's lock is taken; neither is held while a box is open.
// Sends pump the GUI thread (limit_set_sources.h). GUI thread only.
#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <map>
#include <memory>
#include <string>

#include "limits/limit_set_parts.h"
#include "limits/limit_set_sources.h"

namespace QorControls {
class CQorButton;
class CQorComboBox;
class CQorEdit;
class CQorStatic;
}  // namespace QorControls

class CLimitBFSetDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 236;
    static constexpr int kNew = 7273, kOld = 7270, kCurrent = 7271, kSet = 7281, kRestore = 7380,
                         kExit = 2, kClearingCode = 7256;

    // `firm_code` the firm the combo shows first.
    CLimitBFSetDlg(QWidget* parent, const std::string& firm_code);
    CLimitBFSetDlg(LimitSetSources sources, QWidget* parent, const std::string& firm_code);
    ~CLimitBFSetDlg() override;

    // IDOK after an accepted transaction, IDCANCEL otherwise.
    int DoModal();

    void OnSelchangeFirm();
    void FillAllFields();
    void OnSetLimitNew();
    void OnSetLimitOld();
    // "В&ыход" and Escape.
    void reject() override;

  protected:
    // Enter presses "Установить".
    void keyPressEvent(QKeyEvent* e) override;

  public:
    const std::string& FirmCode() const { return m_firm_code; }
    QorControls::CQorComboBox* FirmCombo() const { return m_firm; }
    QorControls::CQorEdit* Edit(int id) const;
    QorControls::CQorButton* Button(int id) const;
    QorControls::CQorStatic* ClearingCodeLabel() const { return m_clearing_code; }

  private:
    // False: fewer than two firm records (nothing filled).
    bool OnInitDialog();
    void GetAdditionalProperties();
    // Sends the value (new or yesterday's) against the current one.
    void SetLimit(const QString& value, const char* catch_line);

    LimitSetSources m_sources;
    CMoneyDoc* m_money = nullptr;
    std::unique_ptr<limits::ILimitSender> m_own_sender;
    std::string m_firm_code;
    bool m_has_firms = false;
    QorControls::CQorComboBox* m_firm = nullptr;
    QorControls::CQorStatic* m_clearing_code = nullptr;
    CLimitSetParts m_parts;
};
