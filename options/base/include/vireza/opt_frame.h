// The options terminal's main frame where it differs from the futures
// terminal's, in the parts that are not pixels: its commands, its tool-bar
// table, the menu's rules for the logged-in user, the docked windows by
// key, and the commands that delete every active order of a direction and
// ask the exchange for all data again.
//
// Threads: the GUI thread (the boxes are the protocol's, base/protocol.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ext/mq_connection.h"

struct CTradeAppSettings;
class CZvMQConnection;

namespace vireza::frame {

// The commands of the options terminal's main menu the frame handles.
inline constexpr int kDelSell = 314, kDelBuy = 315, kDelAll = 316;
inline constexpr int kRequery = 338;
inline constexpr int kMarketMakerWindow = 340, kRecalcCS = 341;
inline constexpr int kNoSystemDeals = 342, kNoSystemOrders = 343;

// The user flags' value of a market maker in this terminal.
inline constexpr uint32_t kMarketMakerFlags = 2;

// The tool bar's command ids in order, 0 a separator (21 entries).
const std::vector<uint32_t>& ToolBarTable();
// The buttons loaded for the user: all 21 for a market maker, else the
// first 19 (without the last separator and the market maker's window).
std::vector<uint32_t> ToolBarButtons(uint32_t user_flags);
// The separators kept hidden, so that the groups show as: order commands |
// deals, account, instruments, own orders, positions | report | market maker.
const std::vector<int>& HiddenSeparators();

// What shapes the menu: the user's trading accounts (g_nFirmCount), user
// flags, whether the login is a client's, the user's first 50-character
// text, and the futures reference data's dealer and RF rows.
struct MenuUser {
    int32_t firm_count = 0;
    uint32_t user_flags = 0;
    bool client_login = false;
    std::string user_text;
    size_t dealer_rows = 0;
    size_t rf_rows = 0;
};
// The menu's rules applied to the freshly loaded menu and tool bar: the
// commands removed (in order; a command not in the menu is skipped by the
// one who applies it), whether the order popup's separators go, the tool
// bar's buttons hidden by command and by position.
struct MenuPlan {
    std::vector<int> removed;
    bool remove_order_popup_separators = false;
    std::vector<int> hidden_buttons;
    std::vector<int> hidden_positions;
};
MenuPlan ResetMenuPlan(const MenuUser& user);

// The docked windows the frame opens by key, tested in this order.
enum class View {
    none,
    own_deals,
    deals,
    money,
    positions,
    update,
    traded_contracts,
    option_board,
    market_maker,
    orders_log,
    own_orders,
    order_book,
};
struct ViewOfKey {
    View view = View::none;
    // An order book's instrument: the text between the first and the
    // second "#" of its key.
    std::string instrument;
};
ViewOfKey ViewByKey(std::string_view key);
// The windows a first start opens, in order.
const std::vector<View>& FirstStartViews();
// The market maker's options pane of a virtual desk: "OptMMViewKey#<desk>".
std::string MarketMakerPaneKey(int desk);

// --- deleting every active order -----------------------------------------

// One request of OptDelUserOrders: the firm, 11 with OptionAllCode else 1,
// the direction (1 buy, 2 sell, 3 all), ordinary orders, the client code of
// a client login (the last three characters of its code) or empty.
struct DelAllRequest {
    std::string firm_code;
    int32_t code_scope = 1;
    int32_t direction = 3;
    std::string client_code;
};
struct DelAllReply {
    int32_t code = 0;
    std::string text;
    int32_t deleted = 0;
};
// Sends the request and waits for its reply, calling `wait` meanwhile;
// throws ext::ZvTransactionError as the transaction does.
using DelAllSender =
    std::function<void(const DelAllRequest&, DelAllReply&, const ext::WaitCallback& wait)>;
// The sender over the transaction connection (null: every request fails
// with a transaction error of code 4).
DelAllSender ConnectionDelAllSender(CZvMQConnection* connection);

struct DelAllContext {
    const CTradeAppSettings* settings = nullptr;
    std::string firm_code;   // g_szFirmCode
    std::string login_code;  // the user's 7-character code
    bool client_login = false;
    DelAllSender send;
    // The wait's step (the GUI's WaitPump); and the wait cursor on and off.
    ext::WaitCallback wait;
    std::function<void(bool on)> wait_cursor;
};

// The direction of commands 314 (2 sell), 315 (1 buy) and 316 (3 all); 0
// for any other.
int32_t DirectionOfCommand(int command);
// The request the context makes for a direction.
DelAllRequest MakeDelAllRequest(const DelAllContext& context, int32_t direction);
// Commands 314 to 316: asks first (Cancel the default button unless
// OptionConfirmYesCancel), sends on OK, and shows the count deleted or why
// nothing was. False when nothing was asked for or the deletion failed.
bool DeleteAllActiveOrders(int command, const DelAllContext& context);

// Command 338: asks, and on OK asks the trade document for all its data
// again and refreshes the windows that depend on the firm. False on Cancel.
bool RequeryAllData(const CTradeAppSettings& settings, const std::function<void()>& reget_all_data,
                    const std::function<void()>& refresh_firm_views,
                    const std::function<void(bool on)>& wait_cursor = {});

}  // namespace vireza::frame
