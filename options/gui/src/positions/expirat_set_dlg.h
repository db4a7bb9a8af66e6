// CExpiratSetDlg: the options exercise request dialog (template 251) for
// one series and one client. It shows the client's position in the series
// (829), the amount of the standing exercise request (830) and takes the new
// amount (831, digits and a leading sign); "Установить" (832) sends
// OptChangeExpiration with action 12 through the positions' context
// (vireza::PosContext). Only the reply code 0 closes it; every message goes
// through the protocol box and leaves it open. GUI thread; the position is
// read under the options positions' lock, the request under the options
// store's.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;
namespace QorControls {
class CQorComboBox;
class CQorComboBoxDataBind;
}  // namespace QorControls

namespace vireza {

class CExpiratSetDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 251, IDC_SERIES = 392, IDC_CLIENT = 436, IDC_POSITION = 829,
                         IDC_STANDING = 830, IDC_NEW = 831, IDC_SET = 832;
    static constexpr int IDS_TOO_MANY = 62510, IDS_NO_AMOUNT = 61059;

    CExpiratSetDlg(int32_t isin_id, const std::string& client, QWidget* parent = nullptr);

    // Selection change of 392 or 436: the three numbers read again.
    void OnComboboxSelChange();
    // 832.
    void OnSetAmountNew();

    QorControls::CQorComboBox* SeriesCombo() const { return m_series; }
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }
    QLineEdit* PositionEdit() const { return m_position; }
    QLineEdit* StandingEdit() const { return m_standing; }
    QLineEdit* NewEdit() const { return m_new; }
    QPushButton* SetButton() const { return m_set; }

  private:
    void FilterNewAmount();

    int32_t m_isin_id;
    std::string m_client_code;
    QorControls::CQorComboBox* m_series = nullptr;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QLineEdit* m_position = nullptr;
    QLineEdit* m_standing = nullptr;
    QLineEdit* m_new = nullptr;
    QPushButton* m_set = nullptr;
};

}  // namespace vireza
