/*
 * Moves values between the stored settings, the pages' members and the items of their property
 * lists. In each class LoadSettings fills the members, ExchangeValues(false) shows them in the
 * items, ExchangeValues(true) reads them back, and Apply brings the settings in line with the
 * members. Apply therefore works on what the last ExchangeValues(true) collected, not on the items
 * themselves. Some settings are changed through setters of the terminal settings object, which are
 * called only on a difference; others are plain writes to the field. The View page loads before it
 * builds its items, while the other pages here build first and load afterwards.
 */
#include "options_pages.h"

#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/settings_io.h"
#include "controls/qor_inplace_edit.h"
#include "controls/qor_property_list_ctrl.h"

namespace {

// Passed to OnBarCheck to tell it which of the two bars to switch.
constexpr uint32_t kToolBarId = 0xE800;
constexpr uint32_t kStatusBarId = 0xE801;
// The refused-count warning puts this string in front of the validation message; the next one is
// the caption of the box.
constexpr uint32_t kBadValueText = 2451;
constexpr uint32_t kOptionsCaption = 2452;
// ShowNoSystemDeals is stored as 11 or 7, not as 1 or 0. Loading takes everything but 7 as yes, so
// a stored 0 shows as yes and is written back as 11 by Apply.
constexpr int32_t kShowNoSystem = 11, kHideNoSystem = 7;

}  // namespace

// --- View ----------------------------------------------------------------------

COptionsViewPage::COptionsViewPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent) {
    // Must come before Build, which hands the members to the items as starting values and picks
    // the selected list entries by them. In the other order the items would start from the
    // header's defaults.
    LoadSettings();
    Build();
}

// Without settings the members keep their defaults from the class, and the page can still be
// built.
void COptionsViewPage::LoadSettings() {
    if (!HasSettings()) return;
    const CTradeAppSettings& s = *m_ctx.settings;
    m_caption = s.OptionViewCaption;
    m_status_bar = s.OptionStatusBar;
    m_last_deal = s.OptionLastDeal;
    m_menu_time = s.OptionMenuTime;
    m_menu_name_diler = s.OptionMenuNameDiler;
    m_full_isin = s.OptionFullIsin;
    m_synchronize_deal = s.OptionSynchronizeDeal;
    m_need_align_columns = s.OptionNeedAlignColumns;
    m_redraw_window = s.OptionRedrawWindow;
    m_report_tab_control = s.OptionReportTabControl;
    m_money_copeck = s.OptionMoneyCopeck;
    // The type to be written: a choice made earlier in this run stays.
    m_control_type = s.OptionControlTypeToWrite;
    m_docking_type = s.DockingType;
    m_limit_deal_count = s.OptionLimitDealCount;
    m_limit_own_deal_count = s.OptionLimitOwnDealCount;
    m_show_all_instruments = s.ShowAllInstruments;
    m_tool_tip = s.OptionToolTip;
    m_language = s.OptionInterfaceLanguage;
    m_show_no_system_deals = YesNo(s.ShowNoSystemDeals != kHideNoSystem);
    // The bar as it is now, not as it was stored.
    m_toolbar = m_ctx.toolbar_visible ? YesNo(m_ctx.toolbar_visible()) : s.OptionToolBar;
    // Writing the live state back gives Apply the right value to compare with. If 1 is stored but
    // the bar is hidden, both the member and the setting become 0, and OnBarCheck is called only
    // if the user then changes the item.
    m_ctx.settings->OptionToolBar = m_toolbar;
}

// Adds the items in display order under three categories: 100 for the view, 200 for the deal count
// and 300 for the own deal count. The two numbers after an item id are its caption and description
// strings. The enabled states and the bounds are set last, when the items they refer to exist.
void COptionsViewPage::Build() {
    // The counts are read straight from the settings. Without settings the fields start at 100 and
    // 500, both inside the allowed range.
    const int32_t deal_count = m_ctx.settings ? m_ctx.settings->LimitDealCount : 100;
    const int32_t own_count = m_ctx.settings ? m_ctx.settings->LimitOwnDealCount : 500;
    AddCategoryOf(100, 2390, 2391);
    AddBoolOf(100, kCaption, 2392, 2393, m_caption);
    AddBoolOf(100, kToolBar, 2394, 2395, m_toolbar);
    AddBoolOf(100, kStatusBar, 2396, 2397, m_status_bar);
    AddBoolOf(100, kLastDeal, 2398, 2399, m_last_deal);
    AddBoolOf(100, kMenuTime, 2400, 2401, m_menu_time);
    AddBoolOf(100, kMenuNameDiler, 2402, 2403, m_menu_name_diler);
    AddBoolOf(100, kFullIsin, 2406, 2407, m_full_isin);
    AddBoolOf(100, kSynchronizeDeal, 2408, 2409, m_synchronize_deal);
    AddBoolOf(100, kNeedAlignColumns, 2410, 2411, m_need_align_columns);
    AddBoolOf(100, kRedrawWindow, 2419, 2420, m_redraw_window);
    AddBoolOf(100, kReportTabControl, 2421, 2422, m_report_tab_control);
    AddBoolOf(100, kMoneyCopeck, 2423, 2424, m_money_copeck);
    AddComboOf(100, kControlType, 2425, 2426);
    // The last argument is true for the entry whose key equals the member. A stored key other than
    // 0 or 1 marks neither entry.
    AddComboEntry(kControlType, 0, LoadResString(2427), m_control_type == 0);
    AddComboEntry(kControlType, 1, LoadResString(2428), m_control_type == 1);
    // Every desktop here can draw the transparent panes: all three entries.
    AddComboOf(100, kDockingType, 2453, 2454);
    AddComboEntry(kDockingType, 0, LoadResString(2455), m_docking_type == 0);
    AddComboEntry(kDockingType, 1, LoadResString(2456), m_docking_type == 1);
    AddComboEntry(kDockingType, 2, LoadResString(2457), m_docking_type == 2);
    AddBoolOf(100, kShowNoSystemDeals, 2449, 2450, m_show_no_system_deals);
    AddBoolOf(100, kShowAllInstruments, 3130, 3131, m_show_all_instruments);
    AddComboOf(100, kLanguage, 2433, 2434);
    // A registry given in the context takes precedence over the shared instance.
    CLanguageModules& languages = m_ctx.languages ? *m_ctx.languages : CLanguageModules::Instance();
    // An index for which GetLanguage reports failure is skipped. The key of an entry is the
    // language's id and not its index, so the stored choice does not depend on the order of the
    // registry.
    for (int index = 0; index < languages.GetLanguageCount(); ++index) {
        int32_t id = 0;
        std::string name;
        if (languages.GetLanguage(index, id, name))
            AddComboEntry(kLanguage, id, name, id == m_language);
    }
    AddBoolOf(100, kToolTip, 2458, 2459, m_tool_tip);
    AddCategoryOf(200, 2437, 2438);
    AddBoolOf(200, kLimitDealCount, 2439, 2440, m_limit_deal_count);
    AddNumberOf(200, kDealCount, 2441, 2442, deal_count);
    AddCategoryOf(300, 2443, 2444);
    AddBoolOf(300, kLimitOwnDealCount, 2445, 2446, m_limit_own_deal_count);
    AddNumberOf(300, kOwnDealCount, 2447, 2448, own_count);

    // Without a firm these two items are disabled but still present, so they go on taking part in
    // ExchangeValues and Apply.
    EnableItem(kReportTabControl, m_ctx.firm_count != 0);
    EnableItem(kMoneyCopeck, m_ctx.firm_count != 0);
    EnableCounts();
    // ValidateItem relies on these bounds: both counts accept 1 to 100000.
    for (const int32_t id : {kDealCount, kOwnDealCount}) {
        SetMinValue(id, kLeastCount);
        SetMaxValue(id, kMostCount);
    }
}

// Looks at the members, not at the items, so after a change by the user ExchangeValues(true) has
// to run first.
void COptionsViewPage::EnableCounts() {
    EnableItem(kDealCount, m_limit_deal_count != 0);
    EnableItem(kOwnDealCount, m_limit_own_deal_count != 0);
}

// With save the items are read into the members, otherwise the members are shown in the items.
// Both directions walk the same tables, so a new yes/no or list item needs one row here and cannot
// be exchanged one way only.
void COptionsViewPage::ExchangeValues(bool save) {
    const struct {
        int32_t id;
        int32_t* member;
    } bools[] = {{kCaption, &m_caption},
                 {kToolBar, &m_toolbar},
                 {kStatusBar, &m_status_bar},
                 {kLastDeal, &m_last_deal},
                 {kMenuTime, &m_menu_time},
                 {kMenuNameDiler, &m_menu_name_diler},
                 {kFullIsin, &m_full_isin},
                 {kSynchronizeDeal, &m_synchronize_deal},
                 {kNeedAlignColumns, &m_need_align_columns},
                 {kRedrawWindow, &m_redraw_window},
                 {kReportTabControl, &m_report_tab_control},
                 {kMoneyCopeck, &m_money_copeck},
                 {kShowNoSystemDeals, &m_show_no_system_deals},
                 {kShowAllInstruments, &m_show_all_instruments},
                 {kToolTip, &m_tool_tip},
                 {kLimitDealCount, &m_limit_deal_count},
                 {kLimitOwnDealCount, &m_limit_own_deal_count}};
    // List items are kept apart because they exchange the key of the chosen entry instead of 1 or
    // 0.
    const struct {
        int32_t id;
        int32_t* member;
    } lists[] = {
        {kControlType, &m_control_type}, {kDockingType, &m_docking_type}, {kLanguage, &m_language}};
    if (save) {
        for (const auto& b : bools) *b.member = GetBool(b.id);
        for (const auto& l : lists) *l.member = GetComboKey(l.id);
        if (m_ctx.settings) {
            // OnItemChanged comes through here for a change of any item, so both counts are
            // written again each time, not just the one edited.
            m_ctx.settings->LimitDealCount = GetNumber(kDealCount);
            m_ctx.settings->LimitOwnDealCount = GetNumber(kOwnDealCount);
        }
        return;
    }
    for (const auto& b : bools) SetBool(b.id, *b.member);
    for (const auto& l : lists) SetComboKey(l.id, *l.member);
    if (m_ctx.settings) {
        SetNumber(kDealCount, m_ctx.settings->LimitDealCount);
        SetNumber(kOwnDealCount, m_ctx.settings->LimitOwnDealCount);
    }
    // The limit flags may have been reloaded since the items were built, so the number fields are
    // enabled anew.
    EnableCounts();
}

// The id is not needed: the whole page is read back whichever item changed. The read comes first
// because EnableCounts takes the limit flags from the members.
bool COptionsViewPage::OnItemChanged(int32_t) {
    ExchangeValues(true);
    EnableCounts();
    return true;
}

// Only the two counts can be refused; every other item is accepted at once. A false result means
// the typed text did not pass, whichever button closed the warning.
bool COptionsViewPage::ValidateItem(int32_t item_id) {
    if (item_id != kDealCount && item_id != kOwnDealCount) return true;
    std::string message;
    // The text is checked as typed, before it becomes the item's number. On failure the message
    // filled in here becomes the second half of the warning.
    if (Validate(item_id, GetText(item_id), &message)) return true;
    const int answer =
        WarningBox(LoadResString(kBadValueText) + message, LoadResString(kOptionsCaption));
    if (answer == IDCANCEL) {
        // Back to the editor, the typed text kept for mending.
        List()->ShowEditor();
        // TextEdit may give null, so focus and selection are set only when there is an edit field.
        // Selecting everything lets the next key replace the bad number.
        if (QorControls::CQorInplaceEdit* edit = List()->TextEdit()) {
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        }
    } else {
        // Any answer but Cancel reloads the editor instead of keeping what was typed.
        List()->ReloadEditor();
    }
    return false;
}

// Uses three ways to pass a value on: setters called on a difference, plain writes to the
// settings, and SetToolTips, which gets its value on every call.
void COptionsViewPage::Apply() {
    // This one check stands for both the settings and the terminal pointer, which are used below
    // without a further test.
    if (!HasSettings()) return;
    CTradeAppSettings& s = *m_ctx.settings;
    CTerminalSettings& t = *m_ctx.terminal;
    // These setters are not told the wanted value, so the comparison alone decides whether the
    // setting has to change. With the member at 1 and the setting at 1 nothing is called.
    // OnBarCheck likewise gets only the bar's id.
    if (m_caption != s.OptionViewCaption) t.OnViewCaption();
    if (m_toolbar != s.OptionToolBar) t.OnBarCheck(kToolBarId);
    if (m_status_bar != s.OptionStatusBar) t.OnBarCheck(kStatusBarId);
    if (m_last_deal != s.OptionLastDeal) t.OnLastDeal();
    if (m_menu_time != s.OptionMenuTime) t.OnMenuTime();
    if (m_full_isin != s.OptionFullIsin) t.OnFullIsin();
    if (m_synchronize_deal != s.OptionSynchronizeDeal) t.OnSynchronizeDeal();
    if (m_need_align_columns != s.OptionNeedAlignColumns) t.OnNeedAlignColumns();
    if (m_redraw_window != s.OptionRedrawWindow) t.OnRedrawWindow();
    if (m_money_copeck != s.OptionMoneyCopeck) t.OnMoneyCopeck();
    // Unlike its neighbours this setter receives the new value, since there are three types to
    // choose from.
    if (m_docking_type != s.DockingType) t.SetDockingType(m_docking_type);

    // Read at the next start, or when the windows next build their rows.
    s.OptionControlTypeToWrite = m_control_type;
    s.OptionReportTabControl = m_report_tab_control;
    s.OptionLimitDealCount = m_limit_deal_count;
    s.OptionLimitOwnDealCount = m_limit_own_deal_count;
    s.OptionInterfaceLanguage = m_language;
    // Turns yes and no back into the stored 11 and 7.
    s.ShowNoSystemDeals = m_show_no_system_deals ? kShowNoSystem : kHideNoSystem;
    s.ShowAllInstruments = m_show_all_instruments;

    // Placed after the writes above, so the settings already hold the new values when the views
    // are updated.
    if (m_ctx.frame) m_ctx.frame->UpdateTradedContractsViews();
    t.SetToolTips(m_tool_tip);
    if (m_menu_name_diler != s.OptionMenuNameDiler) t.OnMenuNameDiler();
}

// --- Sound ---------------------------------------------------------------------

COptionsSoundPage::COptionsSoundPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent) {
    // The items are added with the members' defaults, and LoadSettings then changes only the
    // members. The loaded values reach the items with ExchangeValues(false).
    AddCategoryOf(100, 2320, 2321);
    AddBoolOf(100, kBeepNewDeal, 2322, 2323, m_beep_new_deal);
    AddBoolOf(100, kBeepAnyError, 2326, 2327, m_beep_any_error);
    LoadSettings();
}

// Without settings the defaults stay: no beep for a new deal, a beep for an error.
void COptionsSoundPage::LoadSettings() {
    if (!HasSettings()) return;
    m_beep_new_deal = m_ctx.settings->OptionBeepNewDeal;
    m_beep_any_error = m_ctx.settings->OptionBeepAnyError;
}

// Touches only the members and the items; the settings change in Apply alone.
void COptionsSoundPage::ExchangeValues(bool save) {
    if (save) {
        m_beep_new_deal = GetBool(kBeepNewDeal);
        m_beep_any_error = GetBool(kBeepAnyError);
    } else {
        SetBool(kBeepNewDeal, m_beep_new_deal);
        SetBool(kBeepAnyError, m_beep_any_error);
    }
}

// Each setter is called only if its value differs, because it takes no argument that could say on
// or off.
void COptionsSoundPage::Apply() {
    if (!HasSettings()) return;
    if (m_beep_new_deal != m_ctx.settings->OptionBeepNewDeal) m_ctx.terminal->OnBeepNewDeal();
    if (m_beep_any_error != m_ctx.settings->OptionBeepAnyError) m_ctx.terminal->OnBeepAnyError();
}

// --- Warnings ------------------------------------------------------------------

COptionsWarningsPage::COptionsWarningsPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent) {
    // As on the sound page, the items start from the defaults and show the loaded values after
    // ExchangeValues(false).
    AddCategoryOf(100, 2460, 2461);
    AddBoolOf(100, kAutoCheckUpdate, 2464, 2465, m_auto_check_update);
    AddBoolOf(100, kSetOperatorFlag, 2466, 2467, m_set_operator_flag);
    LoadSettings();
}

// Both warnings stay on when there are no settings to read.
void COptionsWarningsPage::LoadSettings() {
    if (!HasSettings()) return;
    m_auto_check_update = m_ctx.settings->OptionWarningAutoCheckUpdate;
    m_set_operator_flag = m_ctx.settings->OptionWarningSetOperatorFlag;
}

void COptionsWarningsPage::ExchangeValues(bool save) {
    if (save) {
        m_auto_check_update = GetBool(kAutoCheckUpdate);
        m_set_operator_flag = GetBool(kSetOperatorFlag);
    } else {
        SetBool(kAutoCheckUpdate, m_auto_check_update);
        SetBool(kSetOperatorFlag, m_set_operator_flag);
    }
}

// Same rule as for the sounds: a flag equal to its setting causes no call.
void COptionsWarningsPage::Apply() {
    if (!HasSettings()) return;
    if (m_auto_check_update != m_ctx.settings->OptionWarningAutoCheckUpdate)
        m_ctx.terminal->OnWarningAutoCheckUpdate();
    if (m_set_operator_flag != m_ctx.settings->OptionWarningSetOperatorFlag)
        m_ctx.terminal->OnWarningSetOperatorFlag();
}

// --- On enter/exit -------------------------------------------------------------

COptionsEnterExitPage::COptionsEnterExitPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent) {
    // Category 100 holds the items about starting, with ids from 101, and category 200 those about
    // leaving, with ids from 202.
    AddCategoryOf(100, 3070, 3071);
    AddBoolOf(100, kLoadHistory, 3072, 3073, m_load_history);
    AddBoolOf(100, kAutoEnter, 3074, 3075, m_auto_enter);
    AddBoolOf(100, kAutoRestart, 3076, 3077, m_auto_restart);
    AddCategoryOf(200, 2310, 2311);
    AddBoolOf(200, kSaveOnExit, 2314, 2315, m_save_on_exit);
    AddBoolOf(200, kAskDeleteOrders, 2316, 2317, m_ask_delete_orders);
    AddBoolOf(200, kQuitConfirmation, 2318, 2319, m_quit_confirmation);
    LoadSettings();
}

void COptionsEnterExitPage::LoadSettings() {
    if (!HasSettings()) return;
    const CTradeAppSettings& s = *m_ctx.settings;
    // YesNo brings any nonzero stored number to 1, the form the items use. A stored 5 becomes 1
    // here and also in Apply's comparison, so an untouched item does not set off the setter.
    m_save_on_exit = YesNo(s.OptionSaveWindowsOnExit != 0);
    // The item asks whether the history loads: the stored flag inverted.
    m_load_history = YesNo(!s.quick_start);
    m_auto_enter = YesNo(s.AutoEnter != 0);
    m_auto_restart = YesNo(s.AutoRestart != 0);
    m_ask_delete_orders = YesNo(s.OptionAskDeleteOrders != 0);
    m_quit_confirmation = YesNo(s.OptionQuitConfirmation != 0);
}

// One table serves both directions; the flag decides which way each pair is copied.
void COptionsEnterExitPage::ExchangeValues(bool save) {
    const struct {
        int32_t id;
        int32_t* member;
    } bools[] = {
        {kLoadHistory, &m_load_history},          {kAutoEnter, &m_auto_enter},
        {kAutoRestart, &m_auto_restart},          {kSaveOnExit, &m_save_on_exit},
        {kAskDeleteOrders, &m_ask_delete_orders}, {kQuitConfirmation, &m_quit_confirmation}};
    for (const auto& b : bools) {
        if (save)
            *b.member = GetBool(b.id);
        else
            SetBool(b.id, *b.member);
    }
}

void COptionsEnterExitPage::Apply() {
    // Only a page the dialog has made part of its window.
    if (!HasSettings() || parentWidget() == nullptr) return;
    CTradeAppSettings& s = *m_ctx.settings;
    // Saving the windows is the only option here that goes through a setter; the rest are written
    // to their fields without a comparison.
    if (m_save_on_exit != YesNo(s.OptionSaveWindowsOnExit != 0))
        m_ctx.terminal->OnSaveWindowsOnExit();
    // Undoes the inversion made in LoadSettings: an item answered yes (1) stores false, and one
    // answered no (0) stores true.
    s.quick_start = m_load_history == 0;
    s.AutoEnter = YesNo(m_auto_enter != 0);
    s.OptionAskDeleteOrders = m_ask_delete_orders;
    s.AutoRestart = YesNo(m_auto_restart != 0);
    s.OptionQuitConfirmation = m_quit_confirmation;
}

// --- General -------------------------------------------------------------------

COptionsGeneralPage::COptionsGeneralPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent) {
    // The single item starts from the default 1 until ExchangeValues(false) shows the loaded
    // value.
    AddCategoryOf(100, 7161, 7162);
    AddBoolOf(100, kCheckUpdatesOnFtp, 7170, 7171, m_check_updates_on_ftp);
    LoadSettings();
}

void COptionsGeneralPage::LoadSettings() {
    if (!HasSettings()) return;
    m_check_updates_on_ftp = m_ctx.settings->CheckUpdatesOnFtp;
}

void COptionsGeneralPage::ExchangeValues(bool save) {
    if (save)
        m_check_updates_on_ftp = GetBool(kCheckUpdatesOnFtp);
    else
        SetBool(kCheckUpdatesOnFtp, m_check_updates_on_ftp);
}

// The setter is called only when the page and the setting disagree; otherwise Apply does nothing.
void COptionsGeneralPage::Apply() {
    if (!HasSettings()) return;
    if (m_check_updates_on_ftp != m_ctx.settings->CheckUpdatesOnFtp)
        m_ctx.terminal->OnCheckUpdatesOnFtp();
}
