/*
 * Edits the options of the instrument windows and applies them to the running terminal. The
 * constructor adds the rows, sets their limits and which are enabled, then loads the settings into
 * the members; ExchangeValues moves values between members and list. While the user edits,
 * OnItemChanged keeps dependent rows enabled or disabled, and ValidateItem checks the numbers.
 * Apply reads the list once more, compares it with the settings and gathers what has to be
 * recreated or refreshed, so that several changes share one pass at the end.
 */
#include "instrument_window_page.h"

#include <initializer_list>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/settings_io.h"
#include "controls/qor_inplace_edit.h"
#include "controls/qor_property_list_ctrl.h"
#include "order_limit_rule.h"

namespace {

constexpr uint32_t kBadValueText = 2451;
// This page's box has its caption as a fixed text.
constexpr char kOptionsCaption[] = "Опции";
constexpr char kOptionsBadValueText[] =
    "Данные в измененном поле содержат некорректные значения!\n\n";

// Builds a printf format with a fixed number of decimals: 2 gives "%.2f". The rows' limits of 0 to
// 5 keep the result between "%.0f" and "%.5f".
std::string ProfitFormat(int32_t digits) {
    return "%." + std::to_string(digits) + "f";
}

}  // namespace

CInstrumentWindowPage::CInstrumentWindowPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent) {
    // With a single firm and a client login the all-codes row is left out. Members() then skips it
    // as well, so m_all_code keeps its loaded value and Apply finds no change in it.
    m_no_all_code = m_ctx.firm_count == 1 && m_ctx.settings && m_ctx.settings->client_login;
    const CTradeAppSettings* s = m_ctx.settings;
    AddCategoryOf(100, 2200, 2201);
    AddBoolOf(100, kOneIsinWindow, 2202, 2203, m_one_isin_window);
    if (!m_no_all_code) AddBoolOf(100, kAllCode, 2204, 2205, m_all_code);
    AddNumberOf(100, kProfitDigit, 2210, 2211, m_profit_digit);
    if (OptionsTerminal())
        AddNumberOf(100, kVolatDigit, options_form_ids::kVolatDigit,
                    options_form_ids::kVolatDigit + 1, m_volat_digit);
    AddBoolOf(100, kOrderSellBuy, 2214, 2215, m_order_sell_buy);
    AddBoolOf(100, kPriceDesc, 2212, 2213, m_price_desc);
    AddBoolOf(100, Item(kUseAltView), 3104, 3105, m_use_alt_view);
    AddBoolOf(100, kEnableClaim, 2220, 2221, m_enable_claim);
    AddBoolOf(100, Item(kLimitOrders), 3100, 3101, m_limit_orders);
    AddNumberOf(100, Item(kOrdersNumber), 3102, 3103, m_orders_number);
    AddBoolOf(100, Item(kOrderBuyRight), 2236, 2237, m_order_buy_right);
    AddBoolOf(100, kEnableRezerv, 2218, 2219, m_enable_rezerv);
    AddBoolOf(100, kEnableButton, 2222, 2223, m_enable_button);
    AddBoolOf(100, kFocusClaim, 2224, 2225, m_focus_claim);
    AddBoolOf(100, kEnterUpdate, 2226, 2227, m_enter_update);
    AddBoolOf(100, kEnterContrOrder, 2228, 2229, m_enter_contr_order);
    AddBoolOf(100, kSpaceBarContrOrder, 2230, 2231, m_space_bar_contr_order);
    AddBoolOf(100, kDoubleClickContrOrder, 2232, 2233, m_double_click_contr_order);

    if (!m_no_all_code) EnableItem(kAllCode, true);
    // Reads the settings directly, because the members are not loaded until the end of the
    // constructor. These three rows are available only while the sell/buy order option is off;
    // OnItemChanged repeats the rule for later edits.
    const bool own_others = s == nullptr || s->OptionIsinOrderSellBuy == 0;
    for (const int32_t id :
         std::initializer_list<int32_t>{kPriceDesc, kEnableClaim, Item(kUseAltView)})
        EnableItem(id, own_others);
    // A negative stored number means that the limit is off, so the number can't be edited then.
    EnableItem(Item(kOrdersNumber), s == nullptr || s->isin_limit_orders_number >= 0);
    for (const int32_t id : {kEnableButton, kEnterUpdate, kEnterContrOrder, kSpaceBarContrOrder,
                             kDoubleClickContrOrder})
        EnableItem(id, m_ctx.firm_count != 0);
    SetMinValue(kProfitDigit, 0);
    SetMaxValue(kProfitDigit, 5);
    if (OptionsTerminal()) {
        SetMinValue(kVolatDigit, 0);
        SetMaxValue(kVolatDigit, 5);
    }
    SetMinValue(Item(kOrdersNumber), 1);
    SetMaxValue(Item(kOrdersNumber), 100000);
    LoadSettings();
}

// Four rows have an id one higher in the options terminal. Their ids must go through here wherever
// a row is added, read, enabled or compared; other ids come back unchanged.
int32_t CInstrumentWindowPage::Item(int32_t futures_id) const {
    if (!OptionsTerminal()) return futures_id;
    switch (futures_id) {
        case kOrderBuyRight:
        case kLimitOrders:
        case kOrdersNumber:
        case kUseAltView:
            return futures_id + 1;
        default:
            return futures_id;
    }
}

void CInstrumentWindowPage::LoadSettings() {
    if (!HasSettings()) return;
    const CTradeAppSettings& s = *m_ctx.settings;
    m_one_isin_window = s.OptionOneIsinWindow;
    m_all_code = s.OptionAllCode;
    m_profit_digit = s.nProfitDigit;
    m_volat_digit = s.nVolatDigit;
    m_price_desc = s.OptionIsinPriceDesc;
    m_order_sell_buy = s.OptionIsinOrderSellBuy;
    m_use_alt_view = s.OptionIsinUseAltView;
    m_enable_rezerv = s.OptionEnableRezerv;
    m_enable_button = s.OptionEnableButton;
    m_enable_claim = s.OptionEnableClaim;
    m_focus_claim = s.OptionFocusClaim;
    m_enter_update = s.OptionEnterUpdate;
    m_enter_contr_order = s.OptionEnterContrOrder;
    m_space_bar_contr_order = s.OptionSpaceBarContrOrder;
    m_double_click_contr_order = s.OptionDoubleClickContrOrder;
    m_order_buy_right = s.OptionOrderBuyRight;
    // One setting feeds two rows: its sign gives the switch and its value the number. A stored 50
    // shows the limit on with 50; a stored -1 shows it off, with 20 as the number to start from.
    const int32_t n = s.isin_limit_orders_number;
    m_limit_orders = YesNo(n >= 0);
    m_orders_number = n < 0 ? 20 : n;
}

// Pairs each yes/no row with its member, so that loading and saving use the same list. The
// pointers refer to this page's own fields. Number rows are handled separately in ExchangeValues.
std::vector<CInstrumentWindowPage::Member> CInstrumentWindowPage::Members() {
    std::vector<Member> members = {{kOneIsinWindow, &m_one_isin_window},
                                   {kOrderSellBuy, &m_order_sell_buy},
                                   {kPriceDesc, &m_price_desc},
                                   {Item(kUseAltView), &m_use_alt_view},
                                   {kEnableClaim, &m_enable_claim},
                                   {Item(kLimitOrders), &m_limit_orders},
                                   {Item(kOrderBuyRight), &m_order_buy_right},
                                   {kEnableRezerv, &m_enable_rezerv},
                                   {kEnableButton, &m_enable_button},
                                   {kFocusClaim, &m_focus_claim},
                                   {kEnterUpdate, &m_enter_update},
                                   {kEnterContrOrder, &m_enter_contr_order},
                                   {kSpaceBarContrOrder, &m_space_bar_contr_order},
                                   {kDoubleClickContrOrder, &m_double_click_contr_order}};
    if (!m_no_all_code) members.push_back({kAllCode, &m_all_code});
    return members;
}

void CInstrumentWindowPage::ExchangeValues(bool save) {
    for (const Member& m : Members()) {
        if (save)
            *m.value = GetBool(m.id);
        else
            SetBool(m.id, *m.value);
    }
    if (save) {
        m_profit_digit = GetNumber(kProfitDigit);
        m_orders_number = GetNumber(Item(kOrdersNumber));
        // The volatility row exists only in the options terminal, so elsewhere the member keeps
        // its loaded value.
        if (OptionsTerminal()) m_volat_digit = GetNumber(kVolatDigit);
    } else {
        SetNumber(kProfitDigit, m_profit_digit);
        SetNumber(Item(kOrdersNumber), m_orders_number);
        if (OptionsTerminal()) SetNumber(kVolatDigit, m_volat_digit);
    }
}

bool CInstrumentWindowPage::OnItemChanged(int32_t item_id) {
    // Reads the whole list first, so the tests below see the value just chosen and not the
    // previous one.
    ExchangeValues(true);
    if (item_id == kOrderSellBuy)
        for (const int32_t id :
             std::initializer_list<int32_t>{kPriceDesc, kEnableClaim, Item(kUseAltView)})
            EnableItem(id, m_order_sell_buy == 0);
    if (item_id == Item(kLimitOrders)) EnableItem(Item(kOrdersNumber), m_limit_orders != 0);
    return true;
}

// Only the number rows can hold bad input, so other items pass at once. For a number, Validate
// supplies the reason, which is shown after a general heading. Returning false reports the value
// as rejected, whichever button the user chose.
bool CInstrumentWindowPage::ValidateItem(int32_t item_id) {
    const bool checked = item_id == kProfitDigit || item_id == Item(kOrdersNumber) ||
                         (OptionsTerminal() && item_id == kVolatDigit);
    if (!checked) return true;
    std::string message;
    if (Validate(item_id, GetText(item_id), &message)) return true;
    // The options form's text before the message is fixed, not the table's.
    const std::string head =
        OptionsTerminal() ? std::string(kOptionsBadValueText) : LoadResString(kBadValueText);
    // Cancel returns to the editor with its text selected, ready to be typed over. The pointer is
    // checked because there may be no text editor to focus.
    if (WarningBox(head + message, kOptionsCaption) == IDCANCEL) {
        List()->ShowEditor();
        if (QorControls::CQorInplaceEdit* edit = List()->TextEdit()) {
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        }
    } else {
        List()->ReloadEditor();
    }
    return false;
}

void CInstrumentWindowPage::Apply() {
    if (!HasSettings()) return;
    CTradeAppSettings& s = *m_ctx.settings;
    CTerminalSettings& t = *m_ctx.terminal;
    ISettingsFrame* frame = m_ctx.frame;
    // The old digits are kept before the new ones are stored, since the comparisons further down
    // need both.
    const int32_t old_digits = s.nProfitDigit;
    const int32_t old_volat_digits = s.nVolatDigit;
    if (frame) frame->BeginWaitCursor();
    ExchangeValues(true);
    s.nProfitDigit = m_profit_digit;
    if (OptionsTerminal()) s.nVolatDigit = m_volat_digit;
    if (m_one_isin_window != s.OptionOneIsinWindow) t.OnOneIsinWindow();

    // Set by changes that alter how the windows are built. The windows are recreated once, after
    // every setting has its new value.
    bool recreate = false;
    if (m_enable_rezerv != s.OptionEnableRezerv) {
        t.OnEnableRezerv(false);
        recreate = true;
    }
    if (m_enable_button != s.OptionEnableButton) {
        t.OnEnableButton(false);
        recreate = true;
    }
    if (m_enable_claim != s.OptionEnableClaim) {
        t.OnEnableClaim(false);
        recreate = true;
    }
    if (m_order_buy_right != s.OptionOrderBuyRight) {
        s.OptionOrderBuyRight = m_order_buy_right;
        recreate = true;
    }
    // These five are just stored; they cause neither a recreation nor a refresh.
    s.OptionFocusClaim = m_focus_claim;
    s.OptionEnterUpdate = m_enter_update;
    s.OptionEnterContrOrder = m_enter_contr_order;
    s.OptionSpaceBarContrOrder = m_space_bar_contr_order;
    s.OptionDoubleClickContrOrder = m_double_click_contr_order;

    if (m_all_code != s.OptionAllCode) {
        s.OptionAllCode = m_all_code;
        if (m_ctx.set_own_orders_scope) m_ctx.set_own_orders_scope(m_all_code != 0);
    }

    bool refresh = false;
    const bool digits_changed = s.nProfitDigit != old_digits;
    if (digits_changed) {
        // The format is replaced before the views are told, so whatever they format during these
        // calls already has the new number of digits.
        s.profit_format = g_strProfitFormat = ProfitFormat(s.nProfitDigit);
        if (m_ctx.refresh_deal_views) m_ctx.refresh_deal_views();
        if (m_ctx.update_trade_views) m_ctx.update_trade_views();
        if (frame) frame->UpdateTradedContractsViews();
        refresh = true;
    }
    s.profit_format = g_strProfitFormat = ProfitFormat(s.nProfitDigit);
    if (s.nVolatDigit != old_volat_digits) {
        s.volat_format = ProfitFormat(s.nVolatDigit);
        if (frame) frame->UpdateTradedContractsViews();
    } else if (digits_changed && frame) {
        frame->UpdateTradedContractsViews();
    }

    if (m_price_desc != s.OptionIsinPriceDesc) {
        s.OptionIsinPriceDesc = m_price_desc;
        refresh = true;
    }
    if (m_order_sell_buy != s.OptionIsinOrderSellBuy) {
        s.OptionIsinOrderSellBuy = m_order_sell_buy;
        // Either option is enough to turn this on. It uses the sell/buy order stored on the line
        // above, so the two must stay in this order.
        s.order_part = s.OptionIsinOrderSellBuy != 0 || s.OptionEnableClaim != 0;
        recreate = refresh = true;
    }
    if (m_use_alt_view != s.OptionIsinUseAltView) {
        s.OptionIsinUseAltView = m_use_alt_view;
        recreate = refresh = true;
    }

    // Combines the switch and the number again into the single stored setting, and reports whether
    // the windows must be recreated or renewed for it.
    const OrderLimitChange limit =
        ChangeOrderLimit(s.isin_limit_orders_number, m_limit_orders != 0, m_orders_number);
    if (limit.recreate) {
        s.isin_limit_orders_number = limit.value;
        recreate = refresh = true;
    }
    // Called even when nothing changed; the two flags carry what was gathered above.
    t.ReCreateAllActiveAuction(recreate, limit.renew);
    if (refresh) {
        if (m_ctx.apply_orders_log_properties) m_ctx.apply_orders_log_properties();
        // The contract windows are refreshed separately only when they were not recreated, for
        // example after a change of profit digits alone.
        if (!recreate && m_ctx.refresh_contract_windows) m_ctx.refresh_contract_windows();
    }
    if (frame) frame->EndWaitCursor();
}
