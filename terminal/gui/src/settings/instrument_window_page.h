// The options dialog's Contract window page: how the contract window (the
// order book of one instrument) looks and answers keys, the digits of USD
// and yield values, and the order-count limit of its book. Apply takes the
// values over in a fixed order, re-creates the open contract windows once
// at the end when a value that shapes them changed (renewing the
// aggregated book when the limit's class changed), and otherwise refreshes
// them. Item 2 (orders of the whole firm) is left out for a client's login
// under exactly one firm.
//
// The options form adds item 17, the volatility's digits, and numbers the
// futures form's items 17, 19, 20 and 21 as 18, 20, 21 and 22 (Item()
// gives a futures item's id in the page's form). Its Apply also stores the
// volatility's digits and rebuilds their format when they changed.
#pragma once

#include "options_page.h"

class CInstrumentWindowPage final : public COptionsPage {
  public:
    enum : int32_t {
        kOneIsinWindow = 1,
        kAllCode = 2,
        kProfitDigit = 5,
        kPriceDesc = 6,
        kOrderSellBuy = 7,
        kEnableRezerv = 8,
        kEnableClaim = 9,
        kEnableButton = 10,
        kFocusClaim = 11,
        kEnterUpdate = 12,
        kEnterContrOrder = 13,
        kSpaceBarContrOrder = 14,
        kDoubleClickContrOrder = 15,
        kOrderBuyRight = 17,
        kLimitOrders = 19,
        kOrdersNumber = 20,
        kUseAltView = 21
    };
    // The options form's volatility digits.
    static constexpr int32_t kVolatDigit = 17;

    explicit CInstrumentWindowPage(const COptionsContext& context, QWidget* parent = nullptr);
    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;
    bool OnItemChanged(int32_t item_id) override;
    bool ValidateItem(int32_t item_id) override;

    bool HasAllCodeItem() const { return !m_no_all_code; }
    // A futures item's id in this page's form.
    int32_t Item(int32_t futures_id) const;

  private:
    struct Member {
        int32_t id;
        int32_t* value;
    };
    std::vector<Member> Members();

    bool m_no_all_code = false;
    int32_t m_one_isin_window = 0, m_all_code = 1, m_profit_digit = 3, m_price_desc = 0,
            m_order_sell_buy = 1, m_use_alt_view = 0, m_enable_rezerv = 1, m_enable_button = 1,
            m_enable_claim = 1, m_focus_claim = 0, m_enter_update = 0, m_enter_contr_order = 1,
            m_space_bar_contr_order = 0, m_double_click_contr_order = 0, m_order_buy_right = 1,
            m_limit_orders = 1, m_orders_number = 50, m_volat_digit = 3;
};
