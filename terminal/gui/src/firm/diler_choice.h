// CDilerChoice: the choice of firm (dialog 220 "Select a Firm", commands
// 312 and 313) over the reference data's RF rows (by code) followed by the
// user's diler rows (by client_code), with their operator and clearing
// centre flags. When the user has one firm and no RF row, dialog 221 shows
// the same list read-only. "Change" (700) asks the exchange to flip the
// selected row's operator flag; "Switch" (1, only on a firm row) makes the
// row's firm the current one: the firm texts are set with the order stores'
// locks held, the session routine re-reads the user's properties, the menu
// and tool bar are made again, the off-system dialogs are hidden for a
// firm without off-system rights, and every open window is refreshed.
// The list is owner data, refreshed by timer 0xABCD100F. GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/core/list_owner.h"
#include "mainframe/frame_commands.h"

class QLabel;
class QPushButton;
struct CTradeAppSettings;
class CZvFutInfoDataStream;
struct FirmChangeViews;
namespace QorControls {
class CListViewCtrl;
}

// What the dialog works with; the application sets it once.
struct DilerChoiceSources {
    CZvFutInfoDataStream* fut_info = nullptr;
    const CTradeAppSettings* settings = nullptr;  // null: the defaults
    // The operator-flag wrappers (RF code of 2, firm code of 4 characters).
    std::function<bool(const std::string& code, int32_t value)> rf_operator_input;
    std::function<bool(const std::string& firm, int32_t value)> bf_operator_input;
    // Sets g_szOwnClientCode and g_szFirmCode to the 7-character code and its
    // first 4 with the order stores' locks held (empty: set them plainly).
    std::function<void(const std::string& own_code)> set_firm_codes;
    // The session routine; its result is not looked at.
    std::function<int()> open_session_streams;
    // After the off-system dialogs and the spot limits, before the panes'
    // refresh: the traded-contracts document's instrument views (a variant
    // tells its own windows of the new firm here).
    std::function<void()> update_traded_contracts;
    // The texts of a failed choice and of the operator flag's question.
    uint32_t select_error_text = 1254;
    uint32_t set_flag_text = 1271;
};
void SetDilerChoiceSources(DilerChoiceSources sources);
const DilerChoiceSources& GetDilerChoiceSources();

// What a variant of the program changes in the firm dialogs: the
// application hands it the sources and the refresh steps it made before
// setting them (empty: the futures terminal's are kept).
using FirmDialogsVariant = std::function<void(DilerChoiceSources& sources, FirmChangeViews& views)>;
FirmDialogsVariant& VariantFirmDialogs();

// The rows of the list, as texts of its 4 columns (read under the store's
// lock): RF rows first.
struct DilerChoiceRow {
    bool rf = false;
    std::string code;  // RF code (2) or client_code (7)
    std::string name;
    bool operator_flag = false;
    bool clearing_flag = false;
};
std::vector<DilerChoiceRow> ReadDilerChoiceRows(CZvFutInfoDataStream* store);

class CDilerChoice : public QDialog, public IAdditionalProperties {
    Q_OBJECT

  public:
    static constexpr int IDD_CHOICE = 220;
    static constexpr int IDD_RIGHTS = 221;
    static constexpr int kList = 426;
    static constexpr uint32_t kRefreshTimerId = 0xABCD100F;

    explicit CDilerChoice(QWidget* parent = nullptr);
    ~CDilerChoice() override;

    int Template() const { return m_template; }
    QorControls::CListViewCtrl* List() const { return m_list; }
    void GetAdditionalProperties() override;
    // Timer 0xABCD100F: the row count again.
    void OnRefreshTimer();
    // Button 700, button 436.
    void OnOperatorInput();
    void OnHelp();
    void accept() override;  // Switch
    void reject() override;  // Exit

  private:
    class Rows;
    void OnInitDialog();
    void OnItemChanged();
    int SelectedRow() const;
    void SwitchTo(const std::string& code);

    int m_template = IDD_RIGHTS;
    std::unique_ptr<Rows> m_rows;
    QorControls::CListViewCtrl* m_list = nullptr;
    QPushButton* m_switch = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_exit = nullptr;
    QLabel* m_labels[3] = {};
    QTimer m_timer;
};
