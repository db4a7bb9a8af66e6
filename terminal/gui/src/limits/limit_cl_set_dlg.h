// CLimitClSetDlg, dialog 238: the user of a brokerage firm sets the limits
// of one of its clients by FutChangeClientMoney (action 12): initial money
// and pledges, liquidity ratio, initial-margin coefficient, the two
// auto-correction switches, the futures discount, the spot buy limit, the
// clearing sessions before delivery and whether free money is checked
// ("Установить"), or restores yesterday's money and pledges
// ("Восстановить"). The clients are those of the current firm.
//
// "Установить" sends only when something differs from what was filled
// (texts compared without blanks, switches against the record's flags); an
// empty new spot limit goes out as "-1". A client without a money record
// shows empty edits and no switch chosen (sent as -1). The check box's
// state is kept for the run after an accepted "Установить".
//
// Enter in the client combo opens or closes its list; elsewhere it presses
// "Установить". Locks: the money document's lock only while filling; the
// client combo's source takes the reference data's reader on its own. GUI
// thread only.
#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <cstdint>
#include <memory>
#include <string>

#include "base/protocol.h"
#include "base/selections/client_sources.h"
#include "limits/limit_set_parts.h"
#include "limits/limit_set_sources.h"

namespace QorControls {
class CQorButton;
class CQorComboBox;
class CQorComboBoxDataBind;
class CQorEdit;
}  // namespace QorControls

class CLimitClSetDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 238;
    static constexpr int kAutoLimit = 7402, kAutoSpot = 7403, kDiscount = 7404, kLiquidity = 7400,
                         kCoeffGo = 7401, kNewMoney = 7273, kNewPledge = 7277, kNewSpot = 7323,
                         kClearings = 7326, kCurrentSpot = 7322, kUsedSpot = 7324,
                         kCheckFree = 7405, kSet = 7281, kRestore = 7380, kExit = 2;

    // `client_code` the client's own three characters.
    CLimitClSetDlg(QWidget* parent, const std::string& client_code);
    CLimitClSetDlg(LimitSetSources sources, QWidget* parent, const std::string& client_code);
    ~CLimitClSetDlg() override;

    int DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

    void OnSelchangeClient();
    void FillAllFields();
    void OnSetLimitNew();
    void OnSetLimitOld();

    const std::string& ClientCode() const { return m_client; }
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client_combo; }
    QorControls::CQorComboBox* YesNo(int id) const;
    QorControls::CQorEdit* Edit(int id) const { return m_parts.Edit(id); }
    QorControls::CQorButton* Button(int id) const { return m_parts.FindButton(id); }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void OnInitDialog();
    void GetAdditionalProperties();
    void ShowKeptFlags();
    // The switch the combo `i` showed when filled (-1: none shown).
    int32_t KeptSwitch(int i) const;

    LimitSetSources m_sources;
    CMoneyDoc* m_money = nullptr;
    std::unique_ptr<limits::ILimitSender> m_own_sender;
    int32_t m_auto_limit = 0, m_auto_spot = 0, m_no_fut_discount = 0;
    // False once a client without a money record was chosen: no switch is
    // shown then.
    bool m_flags_known = true;
    std::string m_client;
    // The coefficients and clearing sessions as last filled.
    std::string m_kept_liquidity, m_kept_coeff_go, m_kept_clearings;
    std::unique_ptr<COwnCodesDataSource> m_client_source;
    QorControls::CQorComboBoxDataBind* m_client_combo = nullptr;
    QorControls::CQorComboBox* m_yes_no[3] = {};  // 7402, 7403, 7404
    CLimitSetParts m_parts;
};
