// COptionsTablesPage: page 6 of the options dialog. One group per kind of
// list window (and one for the dialogs) edits a copy of that kind's window
// property set: the table font, the grid lines, the zebra highlight and its
// colours, the division of prices into triads. The traded-contracts group
// also edits the colour table (base/color_table.h), the futures terminal's
// own-orders group its entry for orders outside the price limits. Groups of
// the firm's windows exist only for a user with brokerage firms, the market
// maker's only with that right; a group not built is neither loaded nor
// applied. Which groups there are, their items, the colour table's items
// and the order of Apply are the terminal's table (CTablesLayout): the
// futures terminal's is FutureTablesLayout, the options terminal gives its
// own.
//
// Apply stores each set that differs from the container's and has that
// kind's windows re-apply it; a change in the traded-contracts group
// stores its set whatever it is and writes the whole colour table, in one
// replacement of the settings file. The colour-table flags change in
// memory as soon as an item is committed; Cancel does not take them back
// (the next dialog reads the file again). GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "controls/core/qor_properties.h"
#include "options_page.h"

// The windows an Apply refreshes.
enum class TablesRefresh {
    OrdersLog,     // the orders-log document's views: own orders, multileg, log
    Positions,     // the positions view
    TradeForms,    // the trade document's contract windows
    Deals,         // the deals document's views
    RepoDeals,     // the multileg deals view
    OwnRepoDeals,  // the own multileg deals view
    FutCommon,     // the traded-contracts document's views
    Index,         // the indices document's views
    Money,         // the money document's views
    MarketMaker,   // the market maker's obligations views
    Update,        // the update document's views
};

struct CTablesPageHooks {
    // Each refresh skips a window or document that does not exist (empty:
    // nothing is refreshed).
    std::function<void(TablesRefresh)> refresh;
    // Whether the user has the market-maker right (empty: no).
    std::function<bool()> market_maker;
    // Null: the application-wide container.
    QorControls::CQorPropertiesContainerBase* container = nullptr;
};
void SetTablesPageHooks(const CTablesPageHooks& hooks);

enum class TablesCondition { always, firm, market_maker };

// One group: its category, captions (string ids), window set and items
// (ids, 0 for an item the group lacks).
struct CTablesGroup {
    int32_t id = 0;
    uint32_t caption = 0, description = 0;
    const char* window = "";
    TablesCondition condition = TablesCondition::always;
    int32_t font = 0, hgrid = 0, vgrid = 0, triads = 0, zebra = 0, ztext = 0, zfon = 0;
    uint32_t ztext_caption = 2366, ztext_description = 2367, zfon_caption = 2368,
             zfon_description = 2367;
};
// A group with the font G+1, the grids G+2 and G+3, the triads G+7 (when
// `triads`), the highlight G+4 and its colours G+5 and G+6.
CTablesGroup TablesGroup(int32_t id, uint32_t caption, uint32_t description, const char* window,
                         TablesCondition condition, bool triads = true);

// A colour-table entry's items: its flag `item`, text colour item + 1,
// background item + 2.
struct CTablesEntryItems {
    int32_t item = 0;
    size_t entry = 0;
    uint32_t caption = 0, description = 0;  // of the flag
};

// One step of Apply: store the group's set and, when stored, refresh. The
// colour group's step puts its set, writes the colour table and refreshes
// whenever the colour group was edited.
struct CTablesApplyStep {
    int32_t group = 0;
    TablesRefresh refresh = TablesRefresh::Update;
    bool with_refresh = true;
};

struct CTablesLayout {
    std::vector<CTablesGroup> groups;  // in the order shown
    uint32_t triads_caption = 2382, triads_description = 2383;
    // The group that also holds the colour table's items (405, 404 and the
    // entries, added in this order).
    int32_t colors_group = 400;
    std::vector<CTablesEntryItems> entries;
    // The group with the items of the orders outside the limits (entry 11;
    // 0: none).
    int32_t limits_group = 0;
    std::vector<CTablesApplyStep> apply;
};
const CTablesLayout& FutureTablesLayout();
CTablesPageHooks& TablesPageHooks();

// The colour dialog shows the colour table's custom colours.
void ConnectCustomColors();

class COptionsTablesPage final : public COptionsPage {
  public:
    enum : int32_t {
        kTradedContracts = 400,
        kOwnOrders = 100,
        kDialogs = 2000,
        kMarkByColor = 405,
        kUseDefaults = 404,
        kFirstEntryItem = 410,  // 410 + 3i: entry i on; + 1 text; + 2 background
        kLimitsOn = 107,
        kLimitsText = 108,
        kLimitsFon = 109,
    };
    static constexpr int kTableEntries = 10;  // entries with items in group 400
    static constexpr size_t kLimitsEntry = 11;

    // The futures terminal's page.
    COptionsTablesPage(const COptionsContext& context, const CTablesPageHooks& hooks,
                       QWidget* parent = nullptr);
    // A terminal's page; `layout` outlives the page.
    COptionsTablesPage(const COptionsContext& context, const CTablesPageHooks& hooks,
                       const CTablesLayout& layout, QWidget* parent = nullptr);

    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;
    bool BuildItems() override;
    bool OnItemChanged(int32_t item_id) override;
    bool ValidateItem(int32_t) override { return true; }
    void OnItemButton(int32_t) override {}
    void RestoreDefaultColors();

    // The groups built, in order.
    std::vector<int32_t> Groups() const;
    // A built group's set (null for one not built).
    const QorControls::CQorProperties* SetOf(int32_t group) const;
    int32_t MarkByColor() const { return m_mark_by_color; }
    bool ColorTableChanged() const { return m_color_table_changed; }

  private:
    struct Group : CTablesGroup {
        QorControls::CQorProperties set;
        int32_t zebra_key = 0;
        bool built = false;
    };
    void Store(const Group& g, TablesRefresh refresh, bool with_refresh = true);
    const CTablesEntryItems* EntryOf(int32_t flag_item) const;
    bool ColorItem(int32_t id) const;
    void Refresh(TablesRefresh which);
    void EnableEntryItems();
    Group* Find(int32_t id);
    const Group* Find(int32_t id) const;
    bool Built(const Group& g) const;
    QorControls::CQorPropertiesContainerBase* Container() const;
    std::string IniFile() const;
    std::string Section() const;

    CTablesPageHooks m_hooks;
    const CTablesLayout* m_layout;
    std::vector<Group> m_groups;
    int32_t m_use_defaults = 0;
    int32_t m_mark_by_color = 1;
    bool m_color_table_changed = false;
    bool m_limits_changed = false;
};
