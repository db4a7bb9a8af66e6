// The options terminal's Tables page: the futures terminal's page
// (COptionsTablesPage) over the options terminal's table of groups.
//
// Twelve groups: the traded option contracts ("COptCommonView", 400, with
// the colour table's items: entries 0 to 8, the central strike 440 to 442
// and the ordinary line 437 to 439), own orders, positions, the contract
// window, deals, own deals, the account state (no triads), the market
// maker's obligations, the orders log, the option board ("COptPaneView":
// font, grids and triads only), the update window (no triads) and the
// dialogs (font only). Without firms only 400, 200, 300, 900, 980 and
// 2000 exist. The colour table is section "Vireza"'s (base/color_table.h).
//
// Apply order and refreshes: own orders (orders log), positions, contract
// window, deals, own deals (deals), the board (the option contracts
// document), the colours when changed (the same document, and the table
// written in one replacement of the ini file), account state, market
// maker, orders log, update; the dialogs' set without a refresh.
#pragma once

class QWidget;
class COptionsPage;
struct COptionsContext;
struct CTablesLayout;
struct CTablesPageHooks;

const CTablesLayout& OptionTablesLayout();

// The page with the given hooks, or with the process's (TablesPageHooks()).
COptionsPage* MakeOptTablesPage(const COptionsContext& context, const CTablesPageHooks& hooks,
                                QWidget* parent = nullptr);
COptionsPage* MakeOptTablesPage(const COptionsContext& context, QWidget* parent = nullptr);
// Has the options dialog make this page (with the process's hooks) in
// place of the futures terminal's: called after the dialog is connected.
void RegisterOptTablesPage();
