/*
 * Describes the options terminal's tables settings page as data and creates the page from it.
 * OptionTablesLayout builds the layout of groups, colour entries and refresh rules once; both
 * MakeOptTablesPage overloads end in a COptionsTablesPage over that shared layout, and
 * RegisterOptTablesPage makes the page available under options_page::kTables.
 */
#include "vireza/opt_tables_page.h"

#include <iterator>

#include "settings/options_dialog.h"
#include "settings/tables_page.h"

const CTablesLayout& OptionTablesLayout() {
    // The lambda runs on the first call only, and later calls return the same object. It lives
    // until the program ends, so a page may keep the reference.
    static const CTablesLayout layout = [] {
        using C = TablesCondition;
        using R = TablesRefresh;
        CTablesLayout l;
        CTablesGroup contracts = TablesGroup(400, 2330, 2331, "COptCommonView", C::always);
        // Ids the contracts group needs beyond what TablesGroup was given. They have to be set
        // before l.groups is filled, because the list there copies the group.
        contracts.triads = 406;
        contracts.zebra = 407;
        contracts.ztext = 408;
        contracts.zfon = 409;
        contracts.ztext_caption = 2344;
        contracts.ztext_description = 2345;
        contracts.zfon_caption = 2346;
        contracts.zfon_description = 2347;
        // The board: the font, the two grids and the triads.
        CTablesGroup board = TablesGroup(900, 62390, 62391, "COptPaneView", C::always);
        board.zebra = board.ztext = board.zfon = 0;
        // Filled field by field instead of through TablesGroup; whatever is not set here keeps the
        // defaults of CTablesGroup.
        CTablesGroup dialogs;
        dialogs.id = 2000;
        dialogs.caption = 2386;
        dialogs.description = 2387;
        dialogs.window = "CDialogWnd";
        dialogs.font = 2001;
        l.groups = {contracts,
                    TablesGroup(100, 2358, 2359, "COptOrdersView", C::firm),
                    TablesGroup(140, 3504, 3505, "CPosView", C::firm),
                    TablesGroup(200, 2370, 2371, "CMyFormView", C::always),
                    TablesGroup(300, 2372, 2373, "CDealFormView", C::always),
                    TablesGroup(800, 2374, 2375, "COwnDealFormView", C::firm),
                    TablesGroup(600, 2378, 2379, "CMoney", C::firm, false),
                    TablesGroup(700, 2380, 2381, "COptMMView", C::market_maker),
                    TablesGroup(1050, 8024, 8025, "COptOrdersLogView", C::firm),
                    board,
                    TablesGroup(980, 2384, 2385, "CUpdateView", C::always, false),
                    dialogs};
        l.triads_caption = 62382;
        l.triads_description = 62383;
        // Entries 0 to 8, then the central strike (9) and the ordinary line
        // (10); the selected line (11) has no items.
        constexpr uint32_t kCaptions[] = {2342, 2348, 2349, 2350, 2351, 2352, 2353, 2354, 2355};
        // Ids go up in steps of three: entry 0 gets 410 and entry 8 gets 410 + 24 = 434. A tenth
        // caption would produce 437, which the ordinary line below already uses.
        for (size_t i = 0; i < std::size(kCaptions); ++i)
            l.entries.push_back({410 + 3 * static_cast<int32_t>(i), i, kCaptions[i], 2343});
        // The last two ids run against the entry numbers: entry 9 has 440 and entry 10 has 437.
        l.entries.push_back({440, 9, 62357, 62358});
        l.entries.push_back({437, 10, 2356, 2343});
        l.limits_group = 0;
        // Pairs group ids with the refresh they call for. Each group listed above appears here
        // once, so a group added or renumbered there needs the same change here. Several groups
        // share a refresh: 300 and 800 both use Deals.
        l.apply = {{100, R::OrdersLog},  {140, R::Positions}, {200, R::TradeForms},
                   {300, R::Deals},      {800, R::Deals},     {900, R::FutCommon},
                   {400, R::FutCommon},  {600, R::Money},     {700, R::MarketMaker},
                   {1050, R::OrdersLog}, {980, R::Update},    {2000, R::Update, false}};
        return l;
    }();
    return layout;
}

COptionsPage* MakeOptTablesPage(const COptionsContext& context, const CTablesPageHooks& hooks,
                                QWidget* parent) {
    return new COptionsTablesPage(context, hooks, OptionTablesLayout(), parent);
}

// Supplies TablesPageHooks() for callers that have no hooks of their own; the other overload lets
// a caller pass different ones.
COptionsPage* MakeOptTablesPage(const COptionsContext& context, QWidget* parent) {
    return MakeOptTablesPage(context, TablesPageHooks(), parent);
}

// The factory passes only the context, so a page made through the registration gets the hooks from
// TablesPageHooks().
void RegisterOptTablesPage() {
    RegisterOptionsPage(options_page::kTables,
                        [](const COptionsContext& context) { return MakeOptTablesPage(context); });
}
