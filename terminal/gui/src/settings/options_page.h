// The pages of the options dialog and what they work on.
//
// COptionsPage: one page, a property list whose items mirror members of
// the page. Its constructor builds the items and LoadSettings copies the
// current settings into the members; the dialog then puts the members into
// the items (ExchangeValues(false)). After every committed edit the page
// reads all items back into its members (OnItemChanged) and adjusts what
// depends on them; ValidateItem is asked before a value is committed and a
// false answer keeps the item's previous value. Apply (after
// ExchangeValues(true)) takes the members over into the settings: a yes/no
// setting that has a toggle runs that toggle only when the member differs,
// so applying twice runs nothing the second time.
//
// COptionsContext: the settings, their setters, the frame and the few
// facts the pages read; the application sets the process's one
// (SetOptionsContext) when its main frame exists. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/qor_property_list_container.h"
#include "options_form.h"

struct CTradeAppSettings;
class CTerminalSettings;
class ISettingsFrame;
class CLanguageModules;

struct COptionsContext {
    // The terminal whose dialog this is: its pages, items and texts.
    OptionsForm form = OptionsForm::futures;
    // Both must be set for a page to load or apply anything.
    CTradeAppSettings* settings = nullptr;
    CTerminalSettings* terminal = nullptr;
    // Null: no refreshes beyond the setters' own.
    ISettingsFrame* frame = nullptr;
    // The user's brokerage firms (g_nFirmCount).
    int32_t firm_count = 0;
    // Whether the tool bar is shown now (empty: the stored OptionToolBar).
    std::function<bool()> toolbar_visible;
    // The language registry (null: the process's own).
    CLanguageModules* languages = nullptr;
    // The pages' warning box with OK and Cancel: answers IDOK or IDCANCEL
    // (empty: a QMessageBox owned by `owner`).
    std::function<int(QWidget* owner, const std::string& text, const std::string& caption)>
        message_box;
    // What the Contract window page refreshes (each may be empty): the
    // own-orders store's node filter set under its lock (all the firm's
    // orders, or only this terminal's) and the windows that depend on the
    // firm; the four deal views; the trade document's views; the orders-log
    // views' properties; the open contract windows.
    std::function<void(bool all_codes)> set_own_orders_scope;
    std::function<void()> refresh_deal_views;
    std::function<void()> update_trade_views;
    std::function<void()> apply_orders_log_properties;
    std::function<void()> refresh_contract_windows;
};
void SetOptionsContext(const COptionsContext& context);
COptionsContext& OptionsContext();

class COptionsPage : public QorControls::CQorPropertyListContainer {
  public:
    explicit COptionsPage(const COptionsContext& context, QWidget* parent = nullptr);

    // Copies the current settings into the members.
    virtual void LoadSettings() {}
    // Takes the members over into the settings.
    virtual void Apply() {}
    // A committed edit: every page reads all values back.
    virtual bool OnItemChanged(int32_t item_id);
    // Before a commit: false keeps the previous value.
    virtual bool ValidateItem(int32_t item_id);

    const COptionsContext& Context() const { return m_ctx; }

  protected:
    bool OnValueChanged(int32_t category_id, int32_t item_id) final;
    bool CanCommit(int32_t item_id) final;

    bool OptionsTerminal() const { return m_ctx.form == OptionsForm::options; }
    // A futures form's string id as this page's form has it.
    uint32_t StringId(uint32_t futures_id) const { return FormStringId(m_ctx.form, futures_id); }
    // Items whose caption and description are strings of the table (the
    // futures form's ids, mapped to the page's form).
    void AddCategoryOf(int32_t id, uint32_t caption, uint32_t description);
    void AddBoolOf(int32_t category, int32_t id, uint32_t caption, uint32_t description,
                   int32_t value);
    void AddComboOf(int32_t category, int32_t id, uint32_t caption, uint32_t description);
    void AddNumberOf(int32_t category, int32_t id, uint32_t caption, uint32_t description,
                     int32_t value);
    // The box of the context; IDOK or IDCANCEL.
    int WarningBox(const std::string& text, const std::string& caption);
    bool HasSettings() const { return m_ctx.settings != nullptr && m_ctx.terminal != nullptr; }

    COptionsContext m_ctx;
};

// Yes/no as the pages keep it: 1 or 0.
inline int32_t YesNo(bool value) {
    return value ? 1 : 0;
}
