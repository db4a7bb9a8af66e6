// CInvestorDlg, dialog 229: the order entry's default client and comment
// of the current firm, one pair for ordinary instruments (combo 500, edit
// 519) and one for spot instruments (combo 7180, edit 7181). OK stores the
// four values under the firm in the application's remembered choices
// (CAppSelections); "E&xit" and Escape store nothing. Enter in a combo opens
// or closes its list instead of pressing OK. After closing, the keys that
// arrive within 100 ms are dropped, so the closing key does not reach the
// window below. The static readers answer the stored values of the current
// firm (empty while none are stored or no application choices exist).
// GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "mainframe/frame_commands.h"

namespace QorControls {
class CQorComboBoxDataBind;
class CQorEdit;
}  // namespace QorControls

class CInvestorDlg : public QDialog, public IAdditionalProperties {
    Q_OBJECT

  public:
    static constexpr int IDD = 229;
    static constexpr int kCodeCombo = 500;
    static constexpr int kCommentEdit = 519;
    static constexpr int kVqnCodeCombo = 7180;
    static constexpr int kVqnCommentEdit = 7181;
    static constexpr int kMaxComment = 20;

    // spot_pair false: the options terminal's form, one pair only (the spot
    // pair neither shown nor stored), with its own status-bar hint.
    explicit CInvestorDlg(QWidget* parent = nullptr, bool spot_pair = true,
                          uint32_t status_text = 229);

    static std::string GetDefaultInvestorCode();
    static std::string GetDefaultComment();
    static std::string GetDefaultVqnStandardInvestorCode();
    static std::string GetDefaultVqnStandardComment();
    static const char* DefaultInvestorCodeKey() { return "DefaultInvestorCode"; }
    static const char* DefaultCommentKey() { return "DefaultComment"; }
    static const char* DefaultVqnStandardInvestorCodeKey() {
        return "DefaultVQNStandardInvestorCode";
    }
    static const char* DefaultVqnStandardCommentKey() { return "DefaultVQNStandardComment"; }
    // Stores both default client texts of the current firm at once.
    static void SetDefaults(const std::string& code, const std::string& vqn_code);

    // Select the stored client text in its combo, item 0 when the source
    // has no such item.
    void SelectDefaultInvestorCode();
    void SelectDefaultVqnStandardInvestorCode();
    // The dialog font of the property set "CDialogWnd" on every control (at
    // opening, and again when the main frame changes the appearance).
    void GetAdditionalProperties() override;

    void accept() override;
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void Select(QorControls::CQorComboBoxDataBind* combo, const std::string& text);

    QorControls::CQorComboBoxDataBind* m_code = nullptr;
    QorControls::CQorComboBoxDataBind* m_vqn_code = nullptr;
    QorControls::CQorEdit* m_comment = nullptr;
    QorControls::CQorEdit* m_vqn_comment = nullptr;
    bool m_spot_pair = true;
};
