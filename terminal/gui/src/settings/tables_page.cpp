/*
 * Lets the user set fonts, grids, zebra stripes and marking colours for the tables, driven by a
 * layout that lists the groups, their item ids and the steps of Apply. The page holds a copied
 * property set for each group, while colour edits go straight into the shared g_ColorTable.
 * BuildItems decides which groups exist and reads the colours, and LoadSettings then fills the
 * sets of those groups, so that order matters. ExchangeValues moves data between items, sets and
 * colour table. Apply stores the sets that differ, writes changed colours to the settings file and
 * asks the refresh hook to update the windows.
 */
#include "tables_page.h"

#include <QColor>
#include <QColorDialog>
#include <algorithm>
#include <iterator>

#include "base/color_table.h"
#include "base/res_string.h"
#include "base/settings_io.h"

namespace qc = QorControls;

namespace {

// Shared by the process: SetTablesPageHooks replaces it as a whole, and TablesPageHooks gives
// access to it in place.
CTablesPageHooks g_hooks;

// The colour dialog's own custom colours stand for the table's.
class DialogCustomColors final : public ICustomColors {
  public:
    // Colours are packed with red in the lowest byte, then green, then blue. 0xFF8000 thus gives
    // red 0, green 128 and blue 255. The smaller of the two sizes bounds the loop, so neither side
    // is indexed past its end.
    void Put(const std::array<uint32_t, kCustomColors>& colors) override {
        const int count = std::min<int>(QColorDialog::customCount(), kCustomColors);
        for (int j = 0; j < count; ++j) {
            const uint32_t c = colors[static_cast<size_t>(j)];
            QColorDialog::setCustomColor(j, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
    }
    // The reverse packing. Table entries beyond the dialog's own count keep their old values.
    void Take(std::array<uint32_t, kCustomColors>& colors) override {
        const int count = std::min<int>(QColorDialog::customCount(), kCustomColors);
        for (int j = 0; j < count; ++j) {
            const QColor c = QColorDialog::customColor(j);
            colors[static_cast<size_t>(j)] = static_cast<uint32_t>(c.red()) |
                                             (static_cast<uint32_t>(c.green()) << 8) |
                                             (static_cast<uint32_t>(c.blue()) << 16);
        }
    }
};

// Gives the key of the zebra list: 1 for rows, 2 for columns, 0 for none. If both bits are set,
// rows win, since the list can show only one choice.
int32_t ZebraKeyOf(int grid_style) {
    if (grid_style & qc::PROP_ZEBRA_ROWS) return 1;
    if (grid_style & qc::PROP_ZEBRA_COLUMNS) return 2;
    return 0;
}

}  // namespace

void SetTablesPageHooks(const CTablesPageHooks& hooks) {
    g_hooks = hooks;
}

// Returns a reference, so a caller can change a single hook without replacing the others.
CTablesPageHooks& TablesPageHooks() {
    return g_hooks;
}

// The adapter is static because its address is handed over and has to stay valid after this
// function returns. The current table colours are put into the dialog right away, so it does not
// start with its own.
void ConnectCustomColors() {
    static DialogCustomColors colors;
    SetCustomColors(&colors);
    colors.Put(g_ColorTable.custom_colors);
}

// Derives a group's item ids from its own id. Group 200 gets font 201, horizontal grid 202,
// vertical grid 203, zebra 204, its text 205, its background 206 and triads 207. An id of 0 means
// the item does not exist, as with triads when the flag is false.
CTablesGroup TablesGroup(int32_t id, uint32_t caption, uint32_t description, const char* window,
                         TablesCondition condition, bool triads) {
    CTablesGroup g;
    g.id = id;
    g.caption = caption;
    g.description = description;
    g.window = window;
    g.condition = condition;
    g.font = id + 1;
    g.hgrid = id + 2;
    g.vgrid = id + 3;
    g.triads = triads ? id + 7 : 0;
    g.zebra = id + 4;
    g.ztext = id + 5;
    g.zfon = id + 6;
    return g;
}

// Built at the first call and kept for the rest of the program, so pages may hold a pointer to it.
const CTablesLayout& FutureTablesLayout() {
    static const CTablesLayout layout = [] {
        using C = TablesCondition;
        using R = TablesRefresh;
        CTablesLayout l;
        CTablesGroup traded = TablesGroup(400, 2330, 2331, "CFutCommonView", C::always);
        // This group departs from the helper's numbering: triads sits at 406, which moves the
        // zebra items to 407, 408 and 409. It also has its own caption strings for the zebra
        // colours.
        traded.triads = 406;
        traded.zebra = 407;
        traded.ztext = 408;
        traded.zfon = 409;
        traded.ztext_caption = 2344;
        traded.ztext_description = 2345;
        traded.zfon_caption = 2346;
        traded.zfon_description = 2347;
        CTablesGroup own_orders = TablesGroup(100, 2358, 2359, "CFutOrdersView", C::firm);
        own_orders.triads = 110;
        // Made without the helper because dialogs have a font and no grid. With no horizontal grid
        // item, ExchangeValues stops after the font.
        CTablesGroup dialogs;
        dialogs.id = 2000;
        dialogs.caption = 2386;
        dialogs.description = 2387;
        dialogs.window = "CDialogWnd";
        dialogs.font = 2001;
        l.groups = {traded,
                    own_orders,
                    TablesGroup(120, 2388, 2389, "CMultilegOrdersView", C::firm),
                    TablesGroup(140, 3504, 3505, "CPosView", C::firm),
                    TablesGroup(200, 2370, 2371, "CMyFormView", C::always),
                    TablesGroup(300, 2372, 2373, "CDealFormView", C::always),
                    TablesGroup(320, 3500, 3501, "CRepoDealsView", C::always),
                    TablesGroup(800, 2374, 2375, "COwnDealFormView", C::firm),
                    TablesGroup(820, 3502, 3503, "COwnRepoDealsView", C::firm),
                    TablesGroup(500, 2376, 2377, "CIndexVqnView", C::always, false),
                    TablesGroup(600, 2378, 2379, "CMoney", C::firm, false),
                    TablesGroup(700, 2380, 2381, "CFutMMView", C::market_maker),
                    TablesGroup(1000, 8024, 8025, "CFutOrdersLogView", C::firm),
                    TablesGroup(900, 2384, 2385, "CUpdateView", C::always, false),
                    dialogs};
        // Entries 0 to 9, the ordinary line last.
        constexpr uint32_t kCaptions[] = {2342, 2348, 2349, 2350, 2351,
                                          2352, 2353, 2354, 2355, 2356};
        // Each entry takes three ids in a row: the flag, the text colour and the background. Entry
        // 0 starts at kFirstEntryItem and entry 1 three higher. The loop index is also the
        // position in the colour table, so the captions must stay in table order.
        for (size_t i = 0; i < std::size(kCaptions); ++i)
            l.entries.push_back({COptionsTablesPage::kFirstEntryItem + 3 * static_cast<int32_t>(i),
                                 i, kCaptions[i], 2343});
        l.limits_group = 100;
        // Apply follows this order, and a group missing here would be shown but never stored. The
        // false in the last step stores the dialogs' set without a refresh.
        l.apply = {{100, R::OrdersLog},  {120, R::OrdersLog},    {140, R::Positions},
                   {200, R::TradeForms}, {300, R::Deals},        {320, R::RepoDeals},
                   {800, R::Deals},      {820, R::OwnRepoDeals}, {400, R::FutCommon},
                   {500, R::Index},      {600, R::Money},        {700, R::MarketMaker},
                   {1000, R::OrdersLog}, {900, R::Update},       {2000, R::Update, false}};
        return l;
    }();
    return layout;
}

COptionsTablesPage::COptionsTablesPage(const COptionsContext& context,
                                       const CTablesPageHooks& hooks, QWidget* parent)
    : COptionsTablesPage(context, hooks, FutureTablesLayout(), parent) {}

// Copies each layout group into one of the page's own and names its set after the window. Only a
// pointer to the layout is kept, so the layout must outlive the page.
COptionsTablesPage::COptionsTablesPage(const COptionsContext& context,
                                       const CTablesPageHooks& hooks, const CTablesLayout& layout,
                                       QWidget* parent)
    : COptionsPage(context, parent), m_hooks(hooks), m_layout(&layout) {
    for (const CTablesGroup& def : layout.groups) {
        Group g;
        static_cast<CTablesGroup&>(g) = def;
        g.set.windowName = def.window;
        m_groups.push_back(g);
    }
    m_limits_changed = false;
    // Comes before LoadSettings, which skips groups that are not marked as built.
    BuildItems();
    LoadSettings();
}

// Tells whether the group applies to this user. Without a market_maker hook the market maker's
// group is left out.
bool COptionsTablesPage::Built(const Group& g) const {
    switch (g.condition) {
        case TablesCondition::firm:
            return m_ctx.firm_count != 0;
        case TablesCondition::market_maker:
            return m_hooks.market_maker && m_hooks.market_maker();
        case TablesCondition::always:
            return true;
    }
    return false;
}

// A container given through the hooks takes precedence over the shared one. The result can be
// null, and callers check for that.
qc::CQorPropertiesContainerBase* COptionsTablesPage::Container() const {
    return m_hooks.container ? m_hooks.container : qc::PropertiesContainer();
}

// Code here that reads or writes the file tests the terminal pointer first, so the empty name is
// not used as a path.
std::string COptionsTablesPage::IniFile() const {
    return m_ctx.terminal ? m_ctx.terminal->ini_file() : std::string();
}

std::string COptionsTablesPage::Section() const {
    return m_ctx.terminal ? m_ctx.terminal->section() : std::string();
}

// A group that is known but not built gives null as well, so callers need one check for both
// cases.
COptionsTablesPage::Group* COptionsTablesPage::Find(int32_t id) {
    for (Group& g : m_groups)
        if (g.id == id) return g.built ? &g : nullptr;
    return nullptr;
}

const COptionsTablesPage::Group* COptionsTablesPage::Find(int32_t id) const {
    for (const Group& g : m_groups)
        if (g.id == id) return g.built ? &g : nullptr;
    return nullptr;
}

std::vector<int32_t> COptionsTablesPage::Groups() const {
    std::vector<int32_t> ids;
    for (const Group& g : m_groups)
        if (g.built) ids.push_back(g.id);
    return ids;
}

const qc::CQorProperties* COptionsTablesPage::SetOf(int32_t group) const {
    const Group* g = Find(group);
    return g ? &g->set : nullptr;
}

// Matches only an entry's flag item. The ids of its two colours give null, which sends them to the
// general branch of OnItemChanged.
const CTablesEntryItems* COptionsTablesPage::EntryOf(int32_t flag_item) const {
    for (const CTablesEntryItems& e : m_layout->entries)
        if (e.item == flag_item) return &e;
    return nullptr;
}

// Tells whether a change of this item should mark the colour table as changed. The span runs from
// the colour group's id to the highest of the two flags and the entries' background items. The
// group's own font and grid items within it count too, which lets Apply store that group's set on
// the same flag.
bool COptionsTablesPage::ColorItem(int32_t id) const {
    int32_t last = kUseDefaults > kMarkByColor ? kUseDefaults : kMarkByColor;
    for (const CTablesEntryItems& e : m_layout->entries) last = std::max(last, e.item + 2);
    return id >= m_layout->colors_group && id <= last;
}

// Adds the items of the groups that apply. The fresh read of the colours matters because edits are
// made directly in the shared table and would otherwise be taken over by the next page.
bool COptionsTablesPage::BuildItems() {
    // The page always starts from the file's colours.
    if (m_ctx.terminal) ReadColorTable(IniFile(), Section(), ColorTableLayoutOf(Section()));
    // The use-defaults choice is not remembered; it starts off each time the page is built.
    m_use_defaults = 0;
    m_mark_by_color = g_ColorTable.colors_full_view;
    m_color_table_changed = false;
    for (Group& g : m_groups) {
        // Decided once here. Later methods look only at this flag, so they touch exactly the items
        // that were added.
        g.built = Built(g);
        if (!g.built) continue;
        AddCategoryOf(g.id, g.caption, g.description);
        AddFontItem(g.id, g.font, LoadResString(2332), g.set.font, LoadResString(2333));
        if (g.hgrid) AddBoolOf(g.id, g.hgrid, 2336, 2337, 0);
        if (g.vgrid) AddBoolOf(g.id, g.vgrid, 2338, 2339, 0);
        if (g.triads)
            AddBoolOf(g.id, g.triads, m_layout->triads_caption, m_layout->triads_description, 0);
        if (g.zebra) {
            AddComboOf(g.id, g.zebra, 2361, 2362);
            // The starting values are placeholders; ExchangeValues(false) puts the loaded ones in.
            AddComboEntry(g.zebra, 0, LoadResString(2363), true);
            AddComboEntry(g.zebra, 1, LoadResString(2364), false);
            AddComboEntry(g.zebra, 2, LoadResString(2365), false);
            AddColorItem(g.id, g.ztext, LoadResString(g.ztext_caption),
                         LoadResString(g.ztext_description));
            AddColorItem(g.id, g.zfon, LoadResString(g.zfon_caption),
                         LoadResString(g.zfon_description));
        }
        // The extra colour items belong to one group each: the orders outside the limits, and the
        // entries of the colour table.
        if (g.id == m_layout->limits_group) {
            AddBoolOf(g.id, kLimitsOn, 2360, 2343, 0);
            AddColorItem(g.id, kLimitsText, LoadResString(2344), LoadResString(2345));
            AddColorItem(g.id, kLimitsFon, LoadResString(2346), LoadResString(2347));
        } else if (g.id == m_layout->colors_group) {
            AddBoolOf(g.id, kMarkByColor, 2334, 2335, 0);
            AddBoolOf(g.id, kUseDefaults, 2340, 2341, 0);
            for (const CTablesEntryItems& e : m_layout->entries) {
                AddBoolOf(g.id, e.item, e.caption, e.description, 0);
                AddColorItem(g.id, e.item + 1, LoadResString(2344), LoadResString(2345));
                AddColorItem(g.id, e.item + 2, LoadResString(2346), LoadResString(2347));
            }
        }
    }
    return true;
}

// Takes a fresh copy of each built group's stored set, replacing what the page held. A window
// without a stored set gets an empty one that carries just its name.
void COptionsTablesPage::LoadSettings() {
    qc::CQorPropertiesContainerBase* container = Container();
    for (Group& g : m_groups) {
        if (!g.built) continue;
        const qc::CQorProperties* found = container ? container->Lookup(g.window) : nullptr;
        if (found) {
            g.set.CopyFrom(*found);
        } else {
            g.set = qc::CQorProperties();
            g.set.windowName = g.window;
        }
        // The style packs grid and zebra into one number, while the list needs a single key, so
        // the key is kept beside the set.
        g.zebra_key = ZebraKeyOf(g.set.gridStyle);
    }
}

// An entry's flag can be edited only while marking is on and the defaults are off. Its two colours
// also need the entry's own flag, so an entry that is off has both colours disabled.
void COptionsTablesPage::EnableEntryItems() {
    const bool on = m_mark_by_color != 0 && m_use_defaults == 0;
    for (const CTablesEntryItems& e : m_layout->entries) {
        const bool entry = on && g_ColorTable.entries[e.entry].on != 0;
        EnableItem(e.item, on);
        EnableItem(e.item + 1, entry);
        EnableItem(e.item + 2, entry);
    }
}

// Moves values between the items and two stores: the copied set of each group and the shared
// colour table. Groups that were not built are skipped, as they have no items to ask.
void COptionsTablesPage::ExchangeValues(bool save) {
    // The colours for orders outside the limits are an entry of the shared table, not part of the
    // group's property set.
    ColorEntry& limits = g_ColorTable.entries[kLimitsEntry];
    for (Group& g : m_groups) {
        if (!g.built) continue;
        qc::CQorProperties& set = g.set;
        if (save) {
            set.font = GetFont(g.font);
            if (!g.hgrid) continue;  // the font only
            // The style is built up from nothing, so a zebra bit from an earlier choice cannot
            // linger. Both grids with key 1 end as the horizontal, vertical and zebra-row bits
            // together.
            set.gridStyle = (GetBool(g.hgrid) ? qc::PROP_GRID_HORZ : 0) |
                            (g.vgrid && GetBool(g.vgrid) ? qc::PROP_GRID_VERT : 0);
            if (g.triads) set.divideOnTriads = GetBool(g.triads) ? 1 : 0;
            if (g.zebra) {
                g.zebra_key = GetComboKey(g.zebra);
                // Cleared first and set again only for zebra columns, so a change from columns to
                // rows turns it off.
                set.drawNonClient = 0;
                if (g.zebra_key == 1) set.gridStyle |= qc::PROP_ZEBRA_ROWS;
                if (g.zebra_key == 2) {
                    set.gridStyle |= qc::PROP_ZEBRA_COLUMNS;
                    set.drawNonClient = 1;
                }
                set.clrGridZebraText = GetColor(g.ztext);
                set.clrGridZebra = GetColor(g.zfon);
            }
            if (g.id == m_layout->limits_group) {
                limits.on = GetBool(kLimitsOn) ? 1 : 0;
                limits.text = GetColor(kLimitsText);
                limits.fon = GetColor(kLimitsFon);
            } else if (g.id == m_layout->colors_group) {
                m_mark_by_color = GetBool(kMarkByColor) ? 1 : 0;
                m_use_defaults = GetBool(kUseDefaults) ? 1 : 0;
                for (const CTablesEntryItems& item : m_layout->entries) {
                    // Writes into the shared table at once; Apply later only saves it to the file.
                    ColorEntry& e = g_ColorTable.entries[item.entry];
                    e.on = GetBool(item.item) ? 1 : 0;
                    e.text = GetColor(item.item + 1);
                    e.fon = GetColor(item.item + 2);
                }
            }
        } else {
            SetFont(g.font, set.font);
            if (!g.hgrid) continue;
            SetBool(g.hgrid, YesNo(set.gridStyle & qc::PROP_GRID_HORZ));
            if (g.vgrid) SetBool(g.vgrid, YesNo(set.gridStyle & qc::PROP_GRID_VERT));
            if (g.triads) SetBool(g.triads, YesNo(set.divideOnTriads != 0));
            if (g.zebra) {
                SetComboKey(g.zebra, g.zebra_key);
                SetColor(g.ztext, set.clrGridZebraText);
                SetColor(g.zfon, set.clrGridZebra);
            }
            if (g.id == m_layout->limits_group) {
                SetBool(kLimitsOn, YesNo(limits.on != 0));
                SetColor(kLimitsText, limits.text);
                SetColor(kLimitsFon, limits.fon);
                // The two colours can be edited only while their flag is on, the same state
                // OnItemChanged sets when the flag is switched.
                EnableItem(kLimitsText, limits.on != 0);
                EnableItem(kLimitsFon, limits.on != 0);
            } else if (g.id == m_layout->colors_group) {
                SetBool(kMarkByColor, YesNo(m_mark_by_color != 0));
                SetBool(kUseDefaults, YesNo(m_use_defaults != 0));
                for (const CTablesEntryItems& item : m_layout->entries) {
                    const ColorEntry& e = g_ColorTable.entries[item.entry];
                    SetBool(item.item, YesNo(e.on != 0));
                    SetColor(item.item + 1, e.text);
                    SetColor(item.item + 2, e.fon);
                }
                // Done after the values are in place. Use-defaults depends on marking, and the
                // entries depend on both.
                EnableItem(kUseDefaults, m_mark_by_color != 0);
                EnableEntryItems();
            }
        }
    }
}

// Flags with dependent items are handled one by one, so that their neighbours are enabled or
// disabled at once. Anything else, including an entry's two colours, is read back with the whole
// page.
bool COptionsTablesPage::OnItemChanged(int32_t id) {
    // Stands before the branches because several of them handle items of the colour table and
    // would otherwise each have to set the flag.
    if (ColorItem(id)) m_color_table_changed = true;
    // A limits group of 0 means the layout has none, and its three ids are then not treated
    // specially.
    const bool limits = m_layout->limits_group != 0;
    if (limits && id == kLimitsOn) {
        ColorEntry& entry = g_ColorTable.entries[kLimitsEntry];
        entry.on = GetBool(kLimitsOn) ? 1 : 0;
        EnableItem(kLimitsText, entry.on != 0);
        EnableItem(kLimitsFon, entry.on != 0);
        m_limits_changed = true;
    } else if (limits && (id == kLimitsText || id == kLimitsFon)) {
        // Only notes the change. The colour itself enters the table with ExchangeValues(true),
        // which has to run before Apply writes it.
        m_limits_changed = true;
    } else if (id == kUseDefaults) {
        m_use_defaults = GetBool(kUseDefaults) ? 1 : 0;
        // Switching the choice on overwrites the colours; switching it off leaves them as they are
        // and merely unlocks the entries.
        if (m_use_defaults) RestoreDefaultColors();
        EnableEntryItems();
    } else if (id == kMarkByColor) {
        m_mark_by_color = GetBool(kMarkByColor) ? 1 : 0;
        EnableItem(kUseDefaults, m_mark_by_color != 0);
        EnableEntryItems();
    } else if (const CTablesEntryItems* item = EntryOf(id)) {
        ColorEntry& e = g_ColorTable.entries[item->entry];
        e.on = GetBool(id) ? 1 : 0;
        EnableItem(id + 1, e.on != 0);
        EnableItem(id + 2, e.on != 0);
    } else {
        ExchangeValues(true);
    }
    return true;
}

// Replaces the text and background colours throughout the table with the section's defaults, while
// the on flags stay as they are. Marking is switched on before the final exchange, so the items
// show the new state together with the colours.
void COptionsTablesPage::RestoreDefaultColors() {
    const ColorTableLayout& layout = ColorTableLayoutOf(Section());
    for (size_t i = 0; i < kColorEntries; ++i) {
        g_ColorTable.entries[i].text = layout.entries[i].defaults.text;
        g_ColorTable.entries[i].fon = layout.entries[i].defaults.fon;
    }
    m_mark_by_color = 1;
    ExchangeValues(false);
}

void COptionsTablesPage::Refresh(TablesRefresh which) {
    if (m_hooks.refresh) m_hooks.refresh(which);
}

// Saves a group's set only if none is stored or the stored one differs. An unchanged group costs
// neither a write nor a refresh, because the equality check returns before both.
void COptionsTablesPage::Store(const Group& g, TablesRefresh refresh, bool with_refresh) {
    if (!g.built) return;
    qc::CQorPropertiesContainerBase* container = Container();
    if (!container) return;
    const qc::CQorProperties* stored = container->Lookup(g.window);
    if (stored && stored->IsEqual(g.set)) return;
    container->Set(&g.set);
    if (with_refresh) Refresh(refresh);
}

// Walks the layout's steps in order. The colour group is governed by the change flag, the other
// groups by Store's comparison.
void COptionsTablesPage::Apply() {
    const bool firm = m_ctx.firm_count != 0;
    for (const CTablesApplyStep& step : m_layout->apply) {
        if (step.group == m_layout->colors_group) {
            if (!m_color_table_changed) continue;
            // Stored without a comparison, since the flag already tells that something in the
            // group's range has changed.
            if (const Group* g = Find(step.group); g && Container()) Container()->Set(&g->set);
            // A failed write keeps the flag: the next Apply tries again.
            if (!m_ctx.terminal || WriteColorTable(IniFile(), Section(),
                                                   ColorTableLayoutOf(Section()), m_mark_by_color))
                m_color_table_changed = false;
            // Follows even a failed write, as the table in memory already holds the new colours.
            if (step.with_refresh) Refresh(step.refresh);
            continue;
        }
        if (const Group* g = Find(step.group)) Store(*g, step.refresh, step.with_refresh);
        // These colours live outside the property set, so Store cannot notice a change in them;
        // the separate flag does.
        if (step.group == m_layout->limits_group && firm && m_limits_changed && m_ctx.terminal) {
            // The three keys of the orders outside the limits, in one
            // replacement of the file.
            WriteColorEntry(IniFile(), Section(), ColorTableLayoutOf(Section()), kLimitsEntry);
            // Store refreshes only when the set differs, so a change of colour alone needs this
            // call.
            Refresh(TablesRefresh::OrdersLog);
        }
    }
}
