/*
 * Holds the main frame's decisions apart from its window: which toolbar buttons and menu items a
 * user gets, which view a pane key opens, and how the bulk deletion of orders and the full data
 * reload run. The menu and toolbar functions only return plans or tables for the caller to apply.
 * DeleteAllActiveOrders maps the command to a direction, asks the user, builds the request and
 * passes it to the sender in its context, which ConnectionDelAllSender can supply. The outcome is
 * reported through ProtocolMessageBox.
 */
#include "vireza/opt_frame.h"

#include <string>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "ext/errors.h"
#include "vireza/opt_transactions.h"

namespace vireza::frame {

namespace {

// The table has 21 entries; the first 19 end at 1710 and leave out the last separator and button
// 340.
constexpr size_t kPlainButtons = 19;

// The wait cursor on for the life of the object.
class WaitCursor {
  public:
    // Keeps a reference, not a copy, so the function passed in must outlive the object. An empty
    // function is allowed and does nothing.
    explicit WaitCursor(const std::function<void(bool)>& cursor) : m_cursor(cursor) {
        if (m_cursor) m_cursor(true);
    }
    ~WaitCursor() {
        if (m_cursor) m_cursor(false);
    }
    // A copy would switch the cursor off a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    const std::function<void(bool)>& m_cursor;
};

bool Contains(std::string_view key, std::string_view part) {
    return key.find(part) != std::string_view::npos;
}

// A failed transaction: the time-out and the limit of operations in a box,
// anything else in the protocol only.
void ReportTransactionError(int32_t code) {
    switch (code) {
        case ext::kTxTimeout:
            ProtocolMessageBox(1, LoadResString(6231).c_str(), MB_OK | MB_ICONEXCLAMATION);
            break;
        case 1:
            ProtocolMessageBox(1, LoadResString(6232).c_str(), MB_OK | MB_ICONEXCLAMATION);
            break;
        default:
            ProtocolMessageBox(LoadResString(6230));
            break;
    }
    // Follows every code, whichever text came first.
    ProtocolMessageBox("OptDelUserOrders exit with error");
}

}  // namespace

const std::vector<uint32_t>& ToolBarTable() {
    // Commands stand at even places and the zeros between them are separators at odd ones; the
    // lists of positions further down count from 0 in this table.
    static const std::vector<uint32_t> table = {301, 0, 300, 0, 304, 0, 303,  0, 306, 0, 307, 0,
                                                308, 0, 337, 0, 328, 0, 1710, 0, 340};
    return table;
}

std::vector<uint32_t> ToolBarButtons(uint32_t user_flags) {
    const auto& table = ToolBarTable();
    if (user_flags == kMarketMakerFlags) return table;
    return std::vector<uint32_t>(table.begin(), table.begin() + kPlainButtons);
}

const std::vector<int>& HiddenSeparators() {
    static const std::vector<int> separators = {1, 3, 5, 9, 11, 13, 15};
    return separators;
}

// Works out the plan from the user's data alone and touches no window. The steps add up, so one id
// can be listed more than once, as 307 is in hidden_buttons when firm_count is 0.
MenuPlan ResetMenuPlan(const MenuUser& user) {
    MenuPlan plan;
    auto remove = [&plan](std::initializer_list<int> ids) {
        plan.removed.insert(plan.removed.end(), ids.begin(), ids.end());
    };
    // 1. No trading account: no account button.
    if (user.firm_count == 0) plan.hidden_buttons.push_back(307);
    // 2. The clock and the user's name are the frame's own items.
    // 3. Only a market maker has its window and the recalculation.
    if (user.user_flags != kMarketMakerFlags) remove({kMarketMakerWindow, kRecalcCS});
    // 4. A client login; a user without its text. The exercise prices
    // (354) go wherever the expiration rules (353) go.
    if (user.client_login)
        remove({kNoSystemOrders, kNoSystemDeals, 353, 354, 346, 325, 324});
    else if (user.user_text.empty())
        remove({kNoSystemOrders, kNoSystemDeals});
    // 5. The firm's rights need a single firm, the choice of firm several.
    if (user.dealer_rows > 1 || user.rf_rows != 0)
        remove({325});
    else if (user.dealer_rows == 1)
        remove({324});
    // 6. A user without accounts keeps nothing of trading.
    if (user.firm_count == 0) {
        remove({301, 300, 304, 303, 302, 305, kDelSell, kDelBuy, kDelAll});
        plan.remove_order_popup_separators = true;
        remove({328, 345, kNoSystemDeals, 337, 344, 386, 325, 307, 335, 385, 1716, kNoSystemOrders,
                346, 353, 354});
        plan.hidden_buttons.insert(plan.hidden_buttons.end(), {301, 300, 304, 303, 307, 337});
        // These are the separators right after the hidden buttons: 301 stands at 0 and takes 1
        // with it, 303 at 6 takes 7, 307 at 10 takes 11.
        plan.hidden_positions = {1, 3, 5, 7, 11, 15};
    } else if (user.firm_count == 1) {
        remove({335});
    }
    return plan;
}

// Keys compared with == must match whole; the others are searched for inside the key, so a tail
// such as the one MarketMakerPaneKey adds doesn't matter. An unknown or malformed key gives a
// default ViewOfKey.
ViewOfKey ViewByKey(std::string_view key) {
    if (key == "OwnDealsViewKey") return {View::own_deals, {}};
    if (key == "DealFormViewKey") return {View::deals, {}};
    if (key == "MoneyViewKey") return {View::money, {}};
    if (key == "PosViewKey") return {View::positions, {}};
    if (key == "UpdateViewKey") return {View::update, {}};
    if (Contains(key, "OptCommonViewKey")) return {View::traded_contracts, {}};
    if (Contains(key, "OptPaneViewKey")) return {View::option_board, {}};
    if (Contains(key, "OptMMViewKey")) return {View::market_maker, {}};
    if (Contains(key, "OptOrdersLogViewKey")) return {View::orders_log, {}};
    if (Contains(key, "OptOrdersViewKey")) return {View::own_orders, {}};
    if (Contains(key, "MyFormViewKey")) {
        const size_t first = key.find('#');
        if (first == std::string_view::npos) return {};
        const size_t second = key.find('#', first + 1);
        if (second == std::string_view::npos) return {};
        // The code lies between the two # signs: in MyFormViewKey#ABCD#1 they stand at 13 and 18,
        // and 18 - 13 - 1 gives the four characters ABCD.
        const std::string_view code = key.substr(first + 1, second - first - 1);
        if (code.empty()) return {};
        return {View::order_book, std::string(code)};
    }
    return {};
}

const std::vector<View>& FirstStartViews() {
    static const std::vector<View> views = {
        View::own_deals,        View::deals,        View::money,
        View::own_orders,       View::option_board, View::market_maker,
        View::traded_contracts, View::update};
    return views;
}

std::string MarketMakerPaneKey(int desk) {
    return "OptMMViewKey#" + std::to_string(desk);
}

// The connection is captured as a bare pointer and must stay alive as long as the sender is used.
// Null is checked at each call, not here, and comes out as a transaction error, so
// DeleteAllActiveOrders handles it like a failed send.
DelAllSender ConnectionDelAllSender(CZvMQConnection* connection) {
    return [connection](const DelAllRequest& request, DelAllReply& reply,
                        const ext::WaitCallback& wait) {
        if (connection == nullptr)
            throw ext::ZvTransactionError(ext::kTxInvalidReplyType, "no transaction connection");
        vireza::OptDelUserOrders(*connection, request.firm_code, request.code_scope,
                                 request.direction, 0, request.client_code, "", 0, "", reply.code,
                                 reply.text, reply.deleted, wait);
    };
}

// 0 means the command is none of the three deletions; DeleteAllActiveOrders then stops before
// asking.
int32_t DirectionOfCommand(int command) {
    switch (command) {
        case kDelSell:
            return 2;
        case kDelBuy:
            return 1;
        case kDelAll:
            return 3;
        default:
            return 0;
    }
}

DelAllRequest MakeDelAllRequest(const DelAllContext& context, int32_t direction) {
    DelAllRequest request;
    request.firm_code = context.firm_code;
    request.code_scope = context.settings != nullptr && context.settings->OptionAllCode ? 11 : 1;
    request.direction = direction;
    // For a client login the last three characters of its code go out as the client: ABCD123 gives
    // 123. With a shorter code client_code keeps its default.
    if (context.client_login && context.login_code.size() >= 3)
        request.client_code = context.login_code.substr(context.login_code.size() - 3);
    return request;
}

// True only when a reply came with code 0; a refusal by the user, a failed send and a reply with
// another code all give false.
bool DeleteAllActiveOrders(int command, const DelAllContext& context) {
    const int32_t direction = DirectionOfCommand(command);
    if (direction == 0) return false;
    // With the setting on, OK stays the default button; otherwise MB_DEFBUTTON2 makes Cancel the
    // default, so a stray Enter deletes nothing.
    const bool yes_cancel = context.settings != nullptr && context.settings->OptionConfirmYesCancel;
    const uint32_t question = direction == 2 ? 2842 : direction == 1 ? 2843 : 2844;
    if (ProtocolMessageBox(1, LoadResString(question).c_str(),
                           MB_OKCANCEL | MB_ICONQUESTION | (yes_cancel ? 0 : MB_DEFBUTTON2)) !=
        IDOK)
        return false;

    const DelAllRequest request = MakeDelAllRequest(context, direction);
    DelAllReply reply;
    bool sent = false;
    {
        // The inner block ends the wait cursor before the result boxes below open.
        const WaitCursor cursor(context.wait_cursor);
        try {
            if (!context.send) throw ext::ZvTransactionError(ext::kTxInvalidReplyType, "no sender");
            context.send(request, reply, context.wait);
            // Reached only when send returned normally, so an exception of whatever type leads to
            // the failure box below.
            sent = true;
        } catch (const ext::ZvTransactionError& e) {
            ReportTransactionError(e.code());
        } catch (...) {
        }
    }
    if (!sent) {
        ProtocolMessageBox(1, LoadResString(2847).c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    // The number of deleted orders goes into both texts, for a non-zero code too.
    std::string text =
        LoadResStringWith(reply.code != 0 ? 2845 : 2846, std::to_string(reply.deleted));
    if (reply.code != 0 && !reply.text.empty()) text += "\n" + reply.text + "\n\n";
    ProtocolMessageBox(1, text.c_str(), MB_OK);
    return reply.code == 0;
}

// True means that the user agreed, not that the reload worked: an exception goes to the protocol
// and the result stays true.
bool RequeryAllData(const CTradeAppSettings& settings, const std::function<void()>& reget_all_data,
                    const std::function<void()>& refresh_firm_views,
                    const std::function<void(bool on)>& wait_cursor) {
    const uint32_t def = settings.OptionConfirmYesCancel ? 0 : MB_DEFBUTTON2;
    if (ProtocolMessageBox(1, LoadResString(2856).c_str(), MB_OKCANCEL | MB_ICONQUESTION | def) !=
        IDOK)
        return false;
    const WaitCursor cursor(wait_cursor);
    try {
        // Data first, then the views; if the first call throws, the views are not refreshed.
        if (reget_all_data) reget_all_data();
        if (refresh_firm_views) refresh_firm_views();
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnRefresh(). CException");
    }
    return true;
}

}  // namespace vireza::frame
