// The options dialog's pages of display, sound, warnings, start and exit,
// and general settings. Each keeps one member per item (1 yes, 0 no; a list
// item's key), loads them from the settings, exchanges them with its items
// and applies them through the settings' setters (base/settings_io.h).
//
// The View page's two deal counts (items 17 and 26) have no member: every
// exchange reads and writes LimitDealCount and LimitOwnDealCount
// themselves, so a committed count is in force at once, even when the
// dialog is then cancelled. A count that is no whole number in 1..100000
// is refused with a warning; Cancel on it opens the editor again.
#pragma once

#include "options_page.h"

class COptionsViewPage final : public COptionsPage {
  public:
    enum : int32_t {
        kCaption = 1,
        kToolBar = 2,
        kStatusBar = 3,
        kLastDeal = 4,
        kMenuTime = 5,
        kMenuNameDiler = 6,
        kFullIsin = 8,
        kSynchronizeDeal = 9,
        kNeedAlignColumns = 10,
        kRedrawWindow = 13,
        kReportTabControl = 14,
        kMoneyCopeck = 15,
        kLimitDealCount = 16,
        kDealCount = 17,
        kControlType = 18,
        kDockingType = 20,
        kShowNoSystemDeals = 22,
        kLanguage = 23,
        kToolTip = 24,
        kLimitOwnDealCount = 25,
        kOwnDealCount = 26,
        kShowAllInstruments = 27
    };
    static constexpr int32_t kLeastCount = 1, kMostCount = 100000;

    explicit COptionsViewPage(const COptionsContext& context, QWidget* parent = nullptr);

    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;
    bool OnItemChanged(int32_t item_id) override;
    bool ValidateItem(int32_t item_id) override;
    void OnItemButton(int32_t) override {}

  private:
    void Build();
    void EnableCounts();

    int32_t m_caption = 1, m_toolbar = 1, m_status_bar = 1, m_last_deal = 1, m_menu_time = 0,
            m_menu_name_diler = 1, m_full_isin = 0, m_synchronize_deal = 0,
            m_need_align_columns = 0, m_redraw_window = 0, m_report_tab_control = 1,
            m_money_copeck = 0, m_control_type = 1, m_docking_type = 2, m_limit_deal_count = 1,
            m_limit_own_deal_count = 1, m_show_no_system_deals = 0, m_show_all_instruments = 0,
            m_tool_tip = 1, m_language = 0;
};

class COptionsSoundPage final : public COptionsPage {
  public:
    enum : int32_t { kBeepNewDeal = 1, kBeepAnyError = 3 };
    explicit COptionsSoundPage(const COptionsContext& context, QWidget* parent = nullptr);
    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;

  private:
    int32_t m_beep_new_deal = 0, m_beep_any_error = 1;
};

class COptionsWarningsPage final : public COptionsPage {
  public:
    enum : int32_t { kAutoCheckUpdate = 2, kSetOperatorFlag = 3 };
    explicit COptionsWarningsPage(const COptionsContext& context, QWidget* parent = nullptr);
    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;

  private:
    int32_t m_auto_check_update = 1, m_set_operator_flag = 1;
};

class COptionsEnterExitPage final : public COptionsPage {
  public:
    enum : int32_t {
        kLoadHistory = 101,
        kAutoEnter = 102,
        kAutoRestart = 103,
        kSaveOnExit = 202,
        kAskDeleteOrders = 203,
        kQuitConfirmation = 204
    };
    explicit COptionsEnterExitPage(const COptionsContext& context, QWidget* parent = nullptr);
    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;

  private:
    int32_t m_load_history = 1, m_auto_enter = 1, m_auto_restart = 1, m_save_on_exit = 1,
            m_ask_delete_orders = 0, m_quit_confirmation = 1;
};

class COptionsGeneralPage final : public COptionsPage {
  public:
    enum : int32_t { kCheckUpdatesOnFtp = 1 };
    explicit COptionsGeneralPage(const COptionsContext& context, QWidget* parent = nullptr);
    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;

  private:
    int32_t m_check_updates_on_ftp = 1;
};
