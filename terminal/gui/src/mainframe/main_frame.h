// CMainFrame: the futures terminal's one main window, a docking frame with
// the tool bar (0xE800, floating in its own small frame in look 1), the
// status bar (0xE801: the message pane, CAP, NUM and the clock pane 1090),
// the top band (0xE804) that carries the desk tabs when they sit at the
// top, and the desk manager. It reads the terminal's settings of section
// "Zezize" when it is made, is the settings' frame (their setters show and
// hide its bars and caption), and asks before it closes: the quit
// question, then whether the user's active orders are to be deleted.
//
// The application makes one, runs LoadFrame (the creation steps), shows it
// and deletes it after its message loop; the layout file is written when
// it is deleted. Closing it ends the message loop. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/desk_book.h"
#include "base/settings.h"
#include "base/settings_frame.h"
#include "base/settings_io.h"
#include "base/virt_desk.h"
#include "base/workplace_records.h"
#include "column_keepers.h"
#include "controls/core/qor_properties.h"
#include "docking/mdi_dock_frame.h"
#include "ext/mq_connection.h"
#include "last_deal.h"

class QAction;
class QDialog;
class QLabel;
class QStatusBar;
class QToolBar;
class CVirtDeskTabs;
class CZvMQConnection;
class CFrameSupport;
namespace QorControls {
class CQorToolBar;
}

// The names that differ between the futures and the options terminal.
struct MainFrameNames {
    const char* window_class;  // the object name
    const char* section;       // ini section and bar-state section
    const char* ini_file;
    const char* layout_file;
    const char* help_file;
};
inline constexpr MainFrameNames kFutureFrameNames{"FUTURE_MAINFRAME_WND", "Zezize",
                                                  "./ini/Zezize.ini", "./ini/Zezize.ap",
                                                  "Zezize.help/index.html"};
inline constexpr MainFrameNames kOptionFrameNames{"OPTION_MAINFRAME_WND", "Vireza",
                                                  "./ini/Vireza.ini", "./ini/Vireza.ap",
                                                  "Vireza.help/index.html"};

// Counts the user's active orders for the exit question (pass 0 the order
// book's, pass 1 the off-system ones) under the orders stream's lock; the
// orders-log document answers it. Throws when it cannot count.
class IOwnOrdersCounter {
  public:
    // `client_code` is empty when every client code of the firm counts.
    virtual long CountActiveOrders(int pass, const std::string& firm_code,
                                   const std::string& client_code) = 0;

  protected:
    ~IOwnOrdersCounter() = default;
};

// The documents the frame's windows belong to, as the application has them.
enum class FrameDocument {
    deal,
    money,
    trade,
    indices,
    update,
    fut_common,
    market_maker,
    orders_log
};
// The numbered panes a document makes itself (and puts on the current desk).
enum class FramePane { fut_common, market_maker, orders_log, own_orders, multileg_orders };
class IFrameDocuments {
  public:
    virtual bool HasDocument(FrameDocument document) = 0;
    // A new view of the document's (its window is made already).
    virtual void AddView(FrameDocument document, QWidget* view) = 0;
    virtual void NewPane(FramePane pane) = 0;

  protected:
    ~IFrameDocuments() = default;
};

// An active order of the user's orders list, as the deletion of the orders
// outside the limits sees it.
struct FrameActiveOrder {
    int64_t order_id = 0;
    int32_t isin_id = 0;
    std::string firm_code;
    std::string client_code;
    double price = 0;
};
// An instrument's limits: base price, upper and lower width.
struct FrameInstrumentLimits {
    double base = 0;
    double up = 0;
    double down = 0;
};

class CMainFrame;
class QMenuBar;
struct MenuEntry;

// A terminal whose frame differs from the futures terminal's (the options
// terminal): its tool bar, its main menu and the menu's rules for the user,
// and the commands it owns (their ids may mean other things in the futures
// frame). Lives as long as the frame.
class IFrameVariant {
  public:
    virtual std::vector<uint32_t> ToolBarButtons(uint32_t user_rights) const = 0;
    virtual const std::vector<MenuEntry>& MenuStructure() const = 0;
    // The user's rules applied to the freshly built menu and tool bar.
    virtual void ShapeMenu(CMainFrame& frame, QMenuBar* bar) = 0;
    // Runs a command the variant owns; false for one it leaves to the frame.
    virtual bool OnCommand(CMainFrame& frame, int id) = 0;
    // The menu items that take the menu bitmap's icons, in its order (null:
    // the futures terminal's items).
    virtual const std::vector<int>* MenuIconCommands() const { return nullptr; }
    // Opens the view of a saved desk's key; false leaves the key to the
    // frame's own rules.
    virtual bool OpenView(CMainFrame& frame, const std::string& key) {
        (void)frame;
        (void)key;
        return false;
    }
    // Opens the windows of a first start; false leaves them to the frame.
    virtual bool OnFirstStart(CMainFrame& frame) {
        (void)frame;
        return false;
    }

  protected:
    ~IFrameVariant() = default;
};

// What the frame reads of the application. Everything may stay empty: the
// frame then asks nothing about orders and sends nothing.
struct CMainFrameContext {
    // The application's settings (the frame's own copy when null).
    CTradeAppSettings* settings = nullptr;
    MainFrameNames names = kFutureFrameNames;
    // Null: the futures frame's tool bar, menu and commands.
    IFrameVariant* variant = nullptr;
    // The options store's underlyings for the settings' per-underlying keys
    // (null: none are read or written).
    ISettingsOptions* settings_options = nullptr;
    // The user's brokerage firms, firm code, 7-character login code and
    // whether it is a client's login; the rights word (bit 0: market maker).
    int32_t firm_count = 0;
    std::string firm_code;
    std::string login_code;
    bool client_login = false;
    std::string client_code;  // the current client code
    uint32_t user_rights = 0;
    // The state of the current session record (3 and 4: trading is over).
    std::function<int32_t()> session_state;
    // The "transaction" connection the exit's order deletion is sent on.
    CZvMQConnection* transaction = nullptr;
    // Null: no orders-log document, nothing is counted.
    IOwnOrdersCounter* orders = nullptr;
    // Writes the base bonds to the ini file at every close.
    std::function<void()> save_base_bonds;
    // Starts the application's exit watchdog (the close timer).
    std::function<void()> start_exit_watchdog;
    // The current time in seconds since 1970 (the clock; tests inject it).
    std::function<int64_t()> now;
    // The trading session's instruments: the id of a code (0 when the
    // instrument list does not hold it, any other value keeps its windows)
    // and the code of an id. Empty: every instruments window is kept.
    std::function<int32_t(const std::string& code)> instrument_id;
    std::function<std::string(int32_t isin_id)> instrument_code;
    // The application's current instrument (negative: none).
    std::function<int32_t()> current_instrument;
    // The saves of the traded-contracts filters and of the combo-box
    // selections, by their owners.
    std::function<void()> save_filters;
    std::function<void()> save_combo_selections;
    // Reads the remembered combo choices back from the layout document when
    // the frame is made.
    std::function<void()> restore_combo_selections;

    // The documents (null: none, the windows that need one stay closed).
    IFrameDocuments* documents = nullptr;
    // The instruments window of an instrument code found or opened (docked
    // under its key and put on the current desk), or closed.
    std::function<void(const std::string& code)> open_instrument_window;
    std::function<void(const std::string& code)> close_instrument_window;
    // Whether the current firm may work with off-system orders (its dealer
    // record has a code of its own), for single and multi-leg orders.
    std::function<bool(bool multileg)> firm_has_off_system_rights;
    // Runs `visit` over the user's active orders under the orders list's
    // lock; false when there is no orders-log document.
    std::function<bool(const std::function<void(const FrameActiveOrder&)>& visit)> active_orders;
    // The limits of an instrument; false when the instrument is unknown.
    std::function<bool(int32_t isin_id, FrameInstrumentLimits& limits)> instrument_limits;
    // The application's single-order deletion: true when it went through.
    std::function<bool(int64_t order_id)> delete_order;
    // The data refresh: the trade document asks for everything again, then
    // the windows that depend on the firm are refreshed.
    std::function<void()> reget_all_data;
    std::function<void()> refresh_firm_views;
    // What shapes the menu: the user's exchange code and name (the user's
    // properties), the rows of the reference data's dealer and RF lists,
    // and the screen's bits per pixel (empty: the docking frame's).
    std::string user_exchange_code;
    std::string user_name;
    std::function<size_t()> dealer_rows;
    std::function<size_t()> rf_rows;
    std::function<int()> color_depth;
    // What the last-deal strip reads.
    CLastDealContext last_deal;
    // What a changed setting refreshes beyond the frame's own views (null:
    // nothing): every window of the application; the traded-contracts
    // views with the settings as they now are; the trade document's
    // aggregated book stream made again at the depth the settings give
    // (false: there is no document); the tip switch passed to the
    // traded-contracts, market-maker and orders-log documents' views.
    std::function<void()> refresh_all_windows;
    std::function<void()> update_traded_contracts;
    std::function<bool()> reinit_aggr_stream;
    std::function<void(bool enable)> document_tool_tips;
};

// The order deletion at exit: FutDelUserOrders on the transaction
// connection. Throws ext::ZvTransactionError as the sender does.
struct DelUserOrdersRequest {
    std::string firm_code;
    int32_t code_mode = 1;  // 1 the client code, 11 every code of the firm
    int32_t direction = 3;
    int32_t order_kind = 0;  // the pass
    std::string client_code;
};
struct DelUserOrdersReply {
    int32_t code = 0;
    std::string text;
    int32_t deleted = 0;
};

class CMainFrame : public Docking::CMDIDockFrame,
                   public CVirtDeskManager,
                   public ISettingsFrame,
                   public QorControls::ISettingsOwner {
    Q_OBJECT

  public:
    static constexpr int IDR_MAINFRAME = 100;
    static constexpr uint32_t kToolBarId = 0xE800;
    static constexpr uint32_t kStatusBarId = 0xE801;
    static constexpr uint32_t kTopBarId = 0xE804;
    static constexpr uint32_t kCapsPaneId = 59137;
    static constexpr uint32_t kNumPaneId = 59138;
    static constexpr uint32_t kClockPaneId = 1090;
    static constexpr uint32_t kClockTimerId = 0xABCD0001;
    static constexpr uint32_t kCloseTimerId = 0xABCD0005;
    static constexpr uint32_t WM_NEW_DEAL = 0x0404;
    // The tool bar's command ids, 0 a separator; the market maker's last two.
    static const std::vector<uint32_t> kToolBarButtons;

    explicit CMainFrame(CMainFrameContext context = {});
    ~CMainFrame() override;

    // Makes the frame of resource 100 (OnCreate); false when it could not.
    bool LoadFrame(int resource_id);
    // The creation steps: 0, or -1 when the frame could not be made.
    int OnCreate();
    bool Created() const { return m_created; }

    CTradeAppSettings& Settings() { return *m_settings; }
    CTerminalSettings& TerminalSettings() { return *m_terminal_settings; }
    const CMainFrameContext& Context() const { return m_ctx; }
    CMainFrameContext& Context() { return m_ctx; }

    // The bars.
    QorControls::CQorToolBar* ToolBar() const { return m_tool_bar; }
    QStatusBar* StatusBarWnd() const { return m_status_bar; }
    QToolBar* TopBar() const { return m_top_bar; }
    CVirtDeskTabs* DeskTabs() const { return m_desk_tabs.get(); }

    // Commands 0xE800 and 0xE801: the bar flipped.
    void OnBarCheck(uint32_t bar_id);
    // The caption switched on or off.
    void OnViewCaption();
    // The window's bounds without a caption (the screen's width by its
    // height - 1 at 0, 0); with it, the docking frame's minimum only.
    struct MinMaxInfo {
        QPoint max_position;
        QSize max_size;
        QSize max_track;
        QSize min_track;
    };
    MinMaxInfo OnGetMinMaxInfo() const;
    // Message 0x0417: the client area free for views, in frame coordinates.
    void OnMyGetClientRect(WinRect& rect) const;
    QRect GetFreeClientRect() const;
    // The clock tick: the time less the server offset in pane 1090.
    void OnClockTick();
    // The tool bar's buttons again (TRUE at creation); 0 on failure.
    int ReSetButtons(bool creating);
    // The status bar's panes: their ids in order (0 the message pane).
    bool SetIndicators(const std::vector<uint32_t>& ids);
    int CommandToIndex(uint32_t id) const;
    std::string GetPaneText(int index) const;
    void SetPaneText(int index, const std::string& text);
    // Timer 0xABCD0005: a close requested after that many seconds.
    void SetCloseTimer(int seconds);
    // The quit and the order questions: 1 to close, 0 to stay.
    int ConfirmClose();
    // What reads the caps and num lock states (null: the X server's).
    static void SetLockStateReader(std::function<bool(bool& caps, bool& num)> reader);
    void RefreshLockPanes();

    // The exit's order deletion (tests put their own): it runs `wait`
    // while the reply is awaited.
    using DelUserOrdersFn = std::function<DelUserOrdersReply(const DelUserOrdersRequest&,
                                                             const ext::WaitCallback& wait)>;
    void SetDelUserOrders(DelUserOrdersFn fn) { m_del_user_orders = std::move(fn); }

    // The bar state, kept as text under "BarState" in the settings section.
    void LoadBarState();
    void SaveBarState();
    // The configuration saved (save_config.cpp): the ini keys, the bar
    // state, the property sets, the panes, the desks, the column sets, the
    // filters and selections into the layout document (and its file with
    // `write`: the command, false at exit), then the workplace file unless
    // the frame is minimised. A save asked during a save returns at once.
    void SaveConfig(bool write);
    // Command 397.
    void OnSaveConfig() { SaveConfig(true); }
    QAction* SaveConfigAction() const { return m_save_config_action; }
    bool IsSavingConfig() const { return m_saving; }
    // The frame's placement, the current instrument and the order-entry
    // placements into the workplace document, then SaveAllChildrenProp.
    void SaveFrameState();
    // One "CMainFrame::" record per MDI child, the column sets, the windows'
    // state and Grids.
    void SaveAllChildrenProp();
    // The owners of the column sets (null: none), in the roles above.
    void SetColumnKeeper(ColumnOwner role, IColumnKeeper* keeper);
    void StoreAllColumnWidths();
    void SaveGrids(tinyxml2::XMLElement* node) override;
    void LoadGrids();
    void SaveWindowsState();
    void LoadWindowsState();
    // The main window's placement (show command 0 to 3, the normal
    // rectangle; the minimised and maximised positions as last read).
    WindowPlacement GetWindowPlacement() const;

    // Pane 0 of the status bar.
    void SetStatusText(const std::string& text);
    std::string StatusText() const { return m_status_text; }

    // The last-deal strip's flag and command, the docked windows' restore.
    void ToggleLastDeal() { m_settings->OptionLastDeal = !m_settings->OptionLastDeal; }
    void OnLastDeal();
    // The strip while it exists.
    CLastDeal* LastDealStrip() const { return m_last_deal.data(); }
    void RestoreDockedWindows() {}
    bool LastDeal() const { return m_settings->OptionLastDeal != 0; }
    // Opens the update window, or brings forward the one that is open.
    void OpenUpdateView();

    // The help menu (support.h): the help (57666), the support package
    // (422), the mail to support (420) and the diagnostic program (421).
    void OnHelpIndex();
    void OnPrepareProtocol();
    void OnMailToSupport();
    void OnDiagnosticUtility();
    CFrameSupport& Support() { return *m_support; }

    // Views by key: until the views open through the docking trees, a view
    // handed over is the frame's own window; closing it destroys it.
    void AddView(const std::string& key, QWidget* view, const std::string& caption);
    void ActivateView(const std::string& key);
    void CloseView(const std::string& key);
    QWidget* FindView(const std::string& key) const;
    // The desk bookkeeping (base/desk_book.h; desk_views.cpp): the key on
    // the current desk (dropped from the others first), or off it.
    void SetPaneOnCurrentDesk(const std::string& key, bool add = true);
    void RemovePaneFromDesks(const std::string& key);
    void MovePaneToDesk(const std::string& key, int32_t index);
    int32_t CurrentDeskNumber() { return GetCurrentDesk().number; }
    // The desks of the layout document (at creation, before the tabs), and
    // back into it.
    void LoadVirtDesks();
    void SaveVirtDesks();
    // CVirtDeskManager: the old desk's windows close, the new one's open.
    void OnDeskChanged(int32_t old_index, int32_t new_index) override;

    // The open-view and arrange operations (open_views.cpp); each is also
    // written to the list of what was asked, in order.
    void OpenDealsView();
    void OpenOwnDealsView();
    void OpenRepoDealsView();
    void OpenOwnRepoDealsView();
    void OpenMoneyView();
    void OpenPosView();
    void OpenFutCommonView();
    void OpenMarketMakerView();
    void OpenIndicesView();
    void OnOrdersLog();
    void OnOwnOrders();
    void OnOwnMultilegOrders();
    void CascadePanes() {
        Asked("CascadePanes");
        CMDIDockFrame::CascadePanes();
    }
    void TileHorizontally() {
        Asked("TileHorizontally");
        CMDIDockFrame::TileHorizontally();
    }
    void TileVertically() {
        Asked("TileVertically");
        CMDIDockFrame::TileVertically();
    }
    const std::vector<std::string>& AskedOperations() const { return m_asked; }

    // The frame's own commands of the main menu; false for an id it does
    // not handle.
    bool OnFrameCommand(int id);
    // The modal dialog registered for a frame command, run without asking the
    // variant first (a variant opens the futures frame's dialogs under ids
    // of its own).
    void RunModalDialog(int command);
    // The main menu (resource 100) as the menu bar, from the actions of the
    // command table; it can be built again.
    void SetCommandActions(std::function<QAction*(int id)> lookup);
    void BuildMenu();
    // The menu shaped for the user (menu_reset.cpp): items the user may not
    // use removed, the clock and name items, the tool bar's order buttons
    // of a user without firms hidden, the icons.
    void ResetMenu();
    // A tool-bar button hidden by its position (one out of range: nothing).
    void HideToolButton(int index);
    // The menu built again from its resource, then shaped (the firm changed).
    void ReloadMenu();
    // The two menu-bar items switched (the option flipped).
    void OnMenuTime();
    void OnMenuNameDiler();
    // The off-system windows hidden when they are created and visible.
    void HideNoSystemOrders();
    void HideNoSystemDeals();
    void HideNoSystemMultilegOrders();
    void HideNoSystemRepoDeals();
    // Commands 308-310 (direction 3 all, 1 buy, 2 sell), 311 and 345.
    void DeleteUserOrders(int32_t direction);
    void DeleteOrdersOutsideLimits();
    void OnRefresh();
    // A modeless trading window of a command, once created.
    QDialog* TradingWindow(int command) const;
    // A row of the single views' table (open_views.cpp).
    struct SingleView;

    // CMDIDockFrame
    void OpenDeskViews() override;
    void OnViewActivated(const std::string& key) override;
    void OpenView(const std::string& key) override;
    bool OnCloseView(const std::string& key, Docking::IPaneView* view) override;
    void OnFirstStart() override;

    // ISettingsOwner: the layout document's settings elements.
    tinyxml2::XMLElement* GetSettingsNode(const char* name) override {
        return CMDIDockFrame::GetSettingsNode(name);
    }

    // ISettingsFrame
    void ShowControlBar(uint32_t bar_id, bool show) override;
    void ShowCaption(bool show) override;
    // The strip made or destroyed as the option now says.
    void ShowLastDeal(bool show) override;
    void ShowMenuTime(bool show) override;
    void ShowMenuNameDiler(bool show) override;
    // The deals, repo deals, own deals, own repo deals and positions views
    // that are open fill their instrument combos again (settings_refresh.cpp).
    void RefillInstrumentLists() override;
    void RefreshAllWindow() override;
    void RefreshAllPanes() override { CMDIDockFrame::RefreshAllPanes(); }
    void UpdateTradedContractsViews() override;
    void RefreshMoneyView() override;
    void RefreshInstrumentWindows() override;
    int32_t SetFrameDockingType(int32_t type, bool apply) override {
        return SetDockingType(type, apply);
    }
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool ReInitAggrStream() override;
    // The open instruments windows (the views under an instruments-window
    // key), in the order of their keys.
    std::vector<IInstrumentWindow*> InstrumentWindows() override;
    // The tab pane holding the key hides its other tabs' views; nothing for
    // a key no pane holds.
    void HideInactiveViews(const std::string& view_key) override;
    void SetDocumentToolTips(bool enable) override;
    void EnableHeaderToolTips(bool enable) override;

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void Asked(const char* what) { m_asked.emplace_back(what); }
    // The futures terminal's rules of the menu for the user.
    void ShapeFuturesMenu(QMenuBar* bar);
    void OpenSingleView(const SingleView& view);
    void OnTradingWindow(int command);
    void HideTradingWindow(int command);
    bool OnClose();
    void OnCloseTimer();
    void ApplyCaptionBounds();
    // ZEZIZE_TEST_FRAME_REPORT set: a line on standard error when the frame
    // is first shown and whenever what it shows or its place changes; a
    // value ending in ".png" is also where the frame saves a picture of
    // itself with each line.
    void ReportState();
    void KeepMaximisedBounds();
    // One pass of ConfirmClose's order question; false makes the answer 0.
    bool AskDeleteOrders(int pass);
    DelUserOrdersReply SendDelUserOrders(const DelUserOrdersRequest& request);
    // The deletion of the user's orders of a direction (3: all) and kind:
    // the firm, the code mode of OptionAllCode, a client login's client.
    DelUserOrdersRequest UserOrdersRequest(int32_t direction, int32_t kind) const;

    CMainFrameContext m_ctx;
    std::unique_ptr<CTradeAppSettings> m_own_settings;
    CTradeAppSettings* m_settings;
    std::unique_ptr<CTerminalSettings> m_terminal_settings;
    bool m_saving = false;
    QorControls::CQorToolBar* m_tool_bar = nullptr;
    QStatusBar* m_status_bar = nullptr;
    QToolBar* m_top_bar = nullptr;
    std::unique_ptr<CVirtDeskTabs> m_desk_tabs;
    std::string m_order_entry_text;
    // The created marks of the off-system windows (order, deal, multi-leg
    // order, repo deal) and of the limit windows.
    std::array<bool, 4> m_no_system_created{};
    std::array<bool, 4> m_limit_created{};
    // The placement kept when the caption was switched off.
    QRect m_caption_off_geometry;
    Qt::WindowStates m_caption_off_state;

    struct Pane {
        uint32_t id;
        QLabel* label;  // null for the message pane
    };
    std::vector<Pane> m_panes;
    std::string m_status_text;
    QTimer m_clock_timer;
    // The menu bar's clock (374) and user name (363) items.
    QAction* m_clock_item = nullptr;
    QAction* m_name_item = nullptr;
    std::string m_clock_prompt;
    // The message pane's text the clock keeps in place (string 57345, the
    // idle prompt, until a message comes).
    static constexpr uint32_t kIdlePrompt = 57345;
    std::string m_kept_status;
    QTimer m_close_timer;
    bool m_created = false;
    DelUserOrdersFn m_del_user_orders;

    class DeskFrame;
    std::unique_ptr<DeskFrame> m_desk_frame;
    std::unique_ptr<CDeskBook> m_desk_book;
    QAction* m_save_config_action = nullptr;
    std::array<IColumnKeeper*, static_cast<size_t>(ColumnOwner::count)> m_column_keepers{};

    std::map<std::string, QPointer<QWidget>> m_views;
    std::map<int, QPointer<QDialog>> m_trading_windows;
    QPointer<CLastDeal> m_last_deal;
    // Where the strip was when it was last switched off (left, top, right,
    // bottom); written with the configuration.
    std::array<int32_t, 4> m_last_deal_rect{};
    bool m_last_deal_rect_kept = false;
    void KeepLastDealRect();
    void SaveLastDealPlacement();
    std::function<QAction*(int)> m_command_actions;
    std::vector<std::string> m_asked;
    std::string m_reported;
    std::unique_ptr<CFrameSupport> m_support;
};

// The clock pane's index, kept process-wide once the frame is made.
// A deletion of the user's orders that failed (FutDelUserOrders): the
// time-out and the limit of operations in a box, anything else in the
// protocol only, then the failure's own line.
void ReportDelUserOrdersError(int code);

extern int g_nClockPaneIndex;
