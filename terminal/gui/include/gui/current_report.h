// CReport: dialog 269 "Текущий отчет", command 370. Five owner-data lists
// of the current report (deals and market data always; positions, account
// status and, for a market maker, the obligations with brokerage firms),
// refreshed every ReAskPeriod; the deals' choice, order, client code and
// grouping; the encoding and open mode of the report files; "Со&хранить в
// файле" writes the dBASE file of the deals and the text report.
//
// The choices live in section "Zezize" of the settings file: read when the
// dialog opens, written by "В&ыход" in one replacement of the file; Escape
// closes without writing them. While a report is being written the dialog
// is busy: its controls are disabled and neither Escape nor Exit closes it.
//
// Layout by OptionReportTabControl: a tab control holding the lists, or the
// deals and positions side by side (the other lists hidden, yet refreshed
// and written). GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "base/currentreport/report_files.h"
#include "base/currentreport/report_lists.h"
#include "base/currentreport/report_settings.h"

class QCheckBox;
class QLabel;
class QTabWidget;
class CComboSelections;
namespace QorControls {
class CComboDataSource;
class CListViewCtrl;
class CQorButton;
class CQorComboBox;
class CQorComboBoxDataBind;
class CQorEdit;
}  // namespace QorControls

struct CurrentReportSources;

// The dialog's five lists: deals, current instruments, positions, account
// state, market-maker obligations.
struct CurrentReportLists {
    std::unique_ptr<currentreport::CReportDealList> deals;
    std::unique_ptr<currentreport::CReportListBase> common, positions, money, mm;
    // The image of a market-maker row (-1: none).
    std::function<int(int row)> mm_image;
};

// What differs between the terminals' forms of the dialog: its control ids,
// its strings and its lists. The defaults are the futures terminal's.
struct CurrentReportForm {
    // Lists (deals, common, positions, money, market maker), tab control,
    // the lists' captions.
    int deals = 426, common = 574, positions = 822, money = 821, mm = 578, tab = 437;
    int deals_title = 576, positions_title = 577;
    int first_field = 560, second_field = 561, first_order = 562, second_order = 563;
    int encoding = 564, open_mode = 565, deal_choice = 566, client = 500, grouping = 569;
    int dbf = 572, txt = 573, save = 571;
    // Strings: the two fields, the two directions, the encodings, the open
    // modes, the position groupings, the deal kinds 6, 7 and 11, the tabs
    // in the lists' order.
    uint32_t fields[2] = {1360, 1361};
    uint32_t orders[2] = {1362, 1363};
    uint32_t encodings[2] = {1391, 1392};
    uint32_t open_modes[2] = {1393, 1394};
    uint32_t groupings[2] = {1389, 1390};
    uint32_t deal_kinds[3] = {1384, 1385, 1386};
    uint32_t tabs[5] = {1382, 1383, 1381, 1380, 1670};
    // Messages: nothing to create, quick start, deals not all loaded, the
    // save dialog's filter, the dBASE file refused, the text file not
    // opened, a write failure.
    uint32_t nothing_to_create = 1374, quick_start = 1403, deals_incomplete = 1402;
    uint32_t filter = 1373;
    uint32_t dbf_error = currentreport::kIdsDbfWriteError;
    uint32_t file_error = currentreport::kIdsFileOpenError;
    uint32_t write_error = currentreport::kIdsFileOpenError;
    // The stored choices (null: the futures defaults).
    std::function<currentreport::ReportSettings(const std::string& ini_file, bool firms)>
        read_settings;
    // The lists over the sources and the dialog's choices, both living as
    // long as the dialog (null: the futures lists).
    std::function<CurrentReportLists(const CurrentReportSources&,
                                     const currentreport::ReportChoices&)>
        make_lists;
    // The text report's titles, client line and deal captions (null: the
    // futures texts); the dialog adds the tables.
    std::function<currentreport::TextReportParts(const currentreport::ReportSettings&,
                                                 const std::tm& time, bool firms, bool market_maker,
                                                 const std::string& client_text)>
        text_parts;
};

// What the dialog works with; made afresh for every opening.
struct CurrentReportSources {
    CurrentReportForm form;
    // What the pointers below live in, kept while the dialog lives.
    std::shared_ptr<void> keep;
    currentreport::IReportDeals* deals = nullptr;
    currentreport::IReportPositions* positions = nullptr;
    currentreport::ReportStores stores;
    currentreport::ReportListOptions options;
    // The client codes (COwnCodesAllDataSource) and the remembered choices.
    QorControls::CComboDataSource* own_codes = nullptr;
    CComboSelections* selections = nullptr;
    bool firms = false;         // g_nFirmCount != 0
    bool market_maker = false;  // the user's market-maker flag
    bool quick_start = false;   // g_bQuickStart
    // Whether the own deals are loaded from the start of the day.
    std::function<bool()> deals_complete;
    int32_t tab_control = 1;    // OptionReportTabControl
    bool tool_tips = true;      // OptionToolTip
    uint32_t refresh_ms = 250;  // ReAskPeriod
    std::string ini_file;       // g_strIniFile
    // The first pane of the main frame's status strip.
    std::function<void(const std::string&)> status_text;
    // One pending window message while the report is written.
    std::function<void()> pump;
    // In place of the save dialog (tests): the chosen path, empty for a
    // cancel. Arguments: start folder, default name, overwrite prompt.
    std::function<std::string(const std::string&, const std::string&, bool)> choose_file;
};

class CReport : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 269;
    static constexpr int kTimerId = static_cast<int>(0xABCD1011u);
    enum : int {
        IDC_DEALS_TITLE = 576,
        IDC_DEALS = 426,
        IDC_TAB = 437,
        IDC_POS_TITLE = 577,
        IDC_MONEY = 821,
        IDC_POSITIONS = 822,
        IDC_COMMON = 574,
        IDC_MM = 578,
        IDC_FIRST_FIELD = 560,
        IDC_SECOND_FIELD = 561,
        IDC_FIRST_ORDER = 562,
        IDC_SECOND_ORDER = 563,
        IDC_ENCODING = 564,
        IDC_OPEN_MODE = 565,
        IDC_DEAL_CHOICE = 566,
        IDC_CLIENT = 500,
        IDC_GROUPING = 569,
        IDC_DBF = 572,
        IDC_TXT = 573,
        IDC_SAVE = 571,
        IDC_EXIT = 1,
    };

    explicit CReport(CurrentReportSources sources, QWidget* parent = nullptr);
    ~CReport() override;

    // Runs once, before the dialog is first shown.
    bool OnInitDialog();
    void LoadCaptions();
    void GetAdditionalProperties();

    void OnTimer();
    void OnSelchangeClient();
    void OnSelchangeFirstField();
    void OnSelchangeFirstOrder();
    void OnSelchangeSecondOrder();
    void OnSelchangeDeals();
    void OnSelchangePositions();
    void OnTcnSelchangeTab(int index);
    void OnMakeReport();
    void LockControls();
    void UnlockControls();

    std::string GetSelectedCodePrefix() const;
    bool IsAllCodesSelected() const;
    void RestoreCodeSelection();
    static const char* GetSelectionKey() { return "Report"; }

    const currentreport::ReportSettings& Settings() const { return m_settings; }
    bool IsBusy() const { return m_busy; }
    bool IsReady() const { return m_ready; }
    QTimer* RefreshTimer() { return &m_timer; }
    QTabWidget* Tabs() const { return m_tabs; }
    QorControls::CListViewCtrl* List(int id) const;
    const currentreport::CReportListBase* ReportList(int id) const;
    const CurrentReportForm& Form() const { return m_sources.form; }

    // Exit: stores the choices, then closes.
    void accept() override;
    // Escape: closes without storing (nothing while busy).
    void reject() override;

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    class ListOwner;
    // Controls → settings (UpdateData(TRUE)) and settings → controls.
    void SaveData();
    void LoadData();
    void RefreshList(int id);
    void RefreshAll();
    void SyncChoices();
    void Pump();
    void WriteReport(const std::string& path);

    CurrentReportSources m_sources;
    currentreport::ReportSettings m_settings;
    currentreport::ReportChoices m_choices;
    CurrentReportLists m_report_lists;
    currentreport::CReportDealList* m_deal_list = nullptr;
    currentreport::CReportListBase* m_common_list = nullptr;
    currentreport::CReportListBase* m_position_list = nullptr;
    currentreport::CReportListBase* m_money_list = nullptr;
    currentreport::CReportListBase* m_mm_list = nullptr;
    int m_list_ids[5] = {};
    std::unique_ptr<ListOwner> m_owners[5];
    QorControls::CListViewCtrl* m_lists[5] = {};
    QTabWidget* m_tabs = nullptr;
    QLabel* m_deals_title = nullptr;
    QLabel* m_pos_title = nullptr;
    QorControls::CQorComboBox* m_first_field = nullptr;
    QorControls::CQorComboBox* m_first_order = nullptr;
    QorControls::CQorComboBox* m_second_order = nullptr;
    QorControls::CQorComboBox* m_encoding = nullptr;
    QorControls::CQorComboBox* m_open_mode = nullptr;
    QorControls::CQorComboBox* m_deal_choice = nullptr;
    QorControls::CQorComboBox* m_grouping = nullptr;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorEdit* m_second_field = nullptr;
    QCheckBox* m_dbf = nullptr;
    QCheckBox* m_txt = nullptr;
    QorControls::CQorButton* m_save = nullptr;
    QorControls::CQorButton* m_exit = nullptr;
    QTimer m_timer;
    bool m_ready = false;
    bool m_busy = false;
    bool m_initialised = false;
};
