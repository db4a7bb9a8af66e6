// The orders-log pane's and export's texts as the terminal has them: the
// instrument names of the session's instruments store (short or full code
// by the instrument-code switch), each instrument's order-price format, the
// contract value (the base bond table's for a bond-futures contract, else
// the money value of the price divided by the dollar rate), the user's firm
// code, the settings' decimals of money values and the words "Sell" and
// "Deleted", "Added", "Brought together" of the resources (the first loaded
// once, when the format is made). GUI thread only.
#pragma once

#include <string>

#include "base/orderslog/orders_cache.h"
#include "ext/ref_ptr.h"

struct CTradeAppSettings;
namespace ext {
class CZvFutSessContentsDataStream;
}

class COrdersLogFormat final : public orderslog::IExportFormat {
  public:
    // `instruments` may be empty (no names, no money values); `settings`
    // null: 3 decimals.
    COrdersLogFormat(ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments,
                     const CTradeAppSettings* settings);
    ~COrdersLogFormat() override;

    std::string InstrumentName(int32_t isin_id) override;
    std::string OrderPriceFormat(int32_t isin_id) override;
    double ContractValue(int32_t isin_id, double price, double usd_rate) override;
    std::string FirmCode() override;
    int ProfitDigits() override;
    std::string SellWord() override { return m_sell; }
    std::string ActionWord(int action) override;

  private:
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_instruments;
    const CTradeAppSettings* m_settings;
    std::string m_sell;
};
