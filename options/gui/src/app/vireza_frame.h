// The options terminal's main frame where it differs from the futures
// terminal's, as the frame's variant (mainframe/main_frame.h): the options
// command table (vireza/opt_app_commands.h) in place of the futures one,
// the options tool bar and menu with the menu's rules for the user
// (vireza/opt_frame.h), and the frame commands the options terminal owns:
// deleting every active order of a direction (314 to 316), asking the
// exchange for all data again (338), the orders log (345) and the own
// orders (337, Ctrl+1). Ids the futures frame uses for other things (305
// its contracts, 347 its positions, 338 its options dialog, 345 its
// refresh, 377 its off-system multileg orders) reach the options handlers
// only; the options dialog, in its options form, is command 1715, and 377
// saves the current configuration (the frame's SaveConfig with its file
// write). It also sets what the options order entry reads
// (vireza::SetOptEntryContext) and sends it commands 300 to 302 and 385.
// GUI thread.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doc_templates.h"
#include "mainframe/main_frame.h"
#include "opt_app_commands.h"
#include "vireza/opt_frame.h"
#include "vireza/opt_order_entry.h"

class CAppListeners;
class CTradeApp;

class CVirezaFrame : public QObject, public IFrameVariant {
  public:
    // Sets itself as `frame`'s variant, makes the command table's actions
    // and the frame's own, and builds the menu and tool bar again. Without
    // an `order_entry` of its own, 300 to 302 open the options order entry.
    CVirezaFrame(CMainFrame& frame, COptAppContext context);
    ~CVirezaFrame() override;

    COptAppCommands& Commands() { return *m_commands; }
    // The order entry's settings (the "Vireza" section of the ini file).
    vireza::OptEntrySettings& EntrySettings() { return m_entry_settings; }
    QAction* Action(int id) const;

    // What commands 314 to 316 and 338 run (tests put their own); the
    // defaults ask, send on the frame's transaction connection and wait
    // through the GUI's pump.
    std::function<bool(int command)> delete_all;
    std::function<bool()> requery;

    // IFrameVariant
    std::vector<uint32_t> ToolBarButtons(uint32_t user_rights) const override;
    const std::vector<MenuEntry>& MenuStructure() const override;
    void ShapeMenu(CMainFrame& frame, QMenuBar* bar) override;
    bool OnCommand(CMainFrame& frame, int id) override;
    const std::vector<int>* MenuIconCommands() const override;
    // The options terminal's keys, in its order (vireza::frame::ViewByKey);
    // a key of no options window opens nothing.
    bool OpenView(CMainFrame& frame, const std::string& key) override;
    // Own deals, deals, money, own orders, the option board, the market
    // maker, the traded option contracts, the update window.
    bool OnFirstStart(CMainFrame& frame) override;

  private:
    void OpenOptView(CMainFrame& frame, const vireza::frame::ViewOfKey& view);
    bool DeleteAll(int command);
    bool Requery();
    void RunOptions();

    CMainFrame& m_frame;
    std::unique_ptr<COptAppCommands> m_commands;
    std::map<int, QAction*> m_frame_actions;
    vireza::OptEntrySettings m_entry_settings;
    // The user's own code the menu was last shaped for.
};

// The options terminal's frame made over the running application: its
// commands share the futures commands object's handlers, the options store
// reaches the settings (per-underlying keys), thread message 2849 restarts.
std::unique_ptr<QObject> MakeVirezaFrame(CTradeApp& app, const CTerminalDocuments::Stores& stores);
// What the options positions view and its exercise dialog read: the
// session's options and futures stores, OptChangeExpiration on the
// transaction connection waiting through the GUI's pump.
void ConnectOptPositions(const CTerminalDocuments::Stores& stores, CZvMQConnection* transaction);
// Commands 300 and 301 open a buy or sell order of the current option,
// 302 the last order again.
void OrderEntryCommand(int id);

// What the options order entry reads, from the running application: the
// settings given, the options store, the firms and books of the futures
// commands' context, the frame's transaction connection, the frame's
// instrument windows, the short-names switch and the trading date (empty:
// today).
void ConnectOptOrderEntry(CVirezaFrame& frame, CZvOptSessContentsDataStream* options,
                          const vireza::OptEntrySettings& settings,
                          std::function<std::string()> trading_date = {});
// The trading date of the chosen session ("YYYY.MM.DD", the day its main
// period begins) as the listeners hold it now; empty before its row came.
std::function<std::string()> SessionTradingDate(const CAppListeners* listeners);
