/*
 * Binds the options dialog to the main frame. ConnectOptionsDialog fills the process-wide context,
 * registers the Tables page maker and gives the frame's command and the list views callbacks that
 * open the dialog. Each opening copies that context through CurrentContext, so the connection has
 * to be made first.
 */
#include "options_connect.h"

#include <QPointer>

#include "controls/qor_tool_bar.h"
#include "gui/deal_views.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "money/window_docs.h"
#include "options_dialog.h"
#include "tables_page.h"

namespace {

// The context with the firms as they are now.
COptionsContext CurrentContext() {
    // The copy takes the firm count at opening time, because the dialog decides from it which
    // pages to list and apply.
    COptionsContext context = OptionsContext();
    context.firm_count = g_nFirmCount;
    return context;
}

}  // namespace

OptionsPageMaker& VariantTablesPage() {
    static OptionsPageMaker maker;
    return maker;
}

void ConnectOptionsDialog(CMainFrame& frame) {
    LocalizeControlCaptions();
    COptionsContext context;
    context.form = OptionsFormOf(frame.Context().names.section);
    context.settings = &frame.Settings();
    context.terminal = &frame.TerminalSettings();
    context.frame = &frame;
    // The callbacks outlive this call; QPointer turns null when the frame is destroyed, and they
    // then answer false.
    QPointer<CMainFrame> owner(&frame);
    context.toolbar_visible = [owner] {
        if (!owner || !owner->ToolBar()) return owner && owner->Settings().OptionToolBar != 0;
        return !owner->ToolBar()->isHidden();
    };
    SetOptionsContext(context);
    TablesPageHooks().market_maker = [owner] {
        return owner && (owner->Context().user_rights & 1u) != 0;
    };
    RegisterOptionsPage(options_page::kTables, [](const COptionsContext& page_context) {
        if (const OptionsPageMaker& variant = VariantTablesPage()) return variant(page_context);
        // The cast gives both returns one type, which the lambda's deduced return type needs.
        return static_cast<COptionsPage*>(new COptionsTablesPage(page_context, TablesPageHooks()));
    });
    ConnectCustomColors();
    RegisterFrameWindow(frame_cmd::kOptions, [](QWidget* parent) {
        return new COptionsDialog(CurrentContext(), parent);
    });
    DealViewsContext().show_options = [](int group) { RunOptionsAtGroup(group); };
    MoneyViewContext().show_options = [](int group) { RunOptionsAtGroup(group); };
    IndexViewContext().show_options = [](int group) { RunOptionsAtGroup(group); };
}

void RunOptionsAtGroup(int group) {
    // The selection is only stored here; InitDialog carries it out when exec shows the dialog.
    COptionsDialog dialog(CurrentContext(), g_pMainFrame);
    dialog.CollapseTablesGroups();
    dialog.ExpandTablesGroup(group);
    dialog.SelectTablesItem(group);
    dialog.exec();
}
