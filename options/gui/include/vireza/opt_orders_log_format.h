// The options orders-log pane's and export's texts: option codes of the
// options contracts store (short or full code by the instrument-code
// switch), each option's price decimals (roundto), the dollar value of an
// order's premium (premium divided by the minimum step, times the step's
// price, to cents, over the dollar rate; 0 when any of them is 0), the
// user's firm code, the settings' decimals of money values and the words
// "Sell" and "Deleted", "Added", "Matched" of the resources. The own-orders
// pane shows its code, premium and dollar columns the same way. GUI thread
// only (the store's reads take its lock).
#pragma once

#include <cstdint>
#include <string>

#include "base/orderslog/orders_cache.h"

struct CTradeAppSettings;
struct OptSessContentsRecord;
class CZvOptSessContentsDataStream;

namespace vireza {

// The option's code for display; empty for the store's empty record.
std::string OptOrderCode(const OptSessContentsRecord& option, bool full_codes);
// "%.<roundto>f", roundto held to 0..10.
std::string OptOrderPriceFormat(const OptSessContentsRecord& option);
// The dollar value of one contract at `price` (see above).
double OptOrderUsdValue(const OptSessContentsRecord& option, double price, double usd_rate);

}  // namespace vireza

class COptOrdersLogFormat final : public orderslog::IExportFormat {
  public:
    // `options` may be null (no codes, no values); `settings` null: 3
    // decimals.
    COptOrdersLogFormat(CZvOptSessContentsDataStream* options, const CTradeAppSettings* settings);

    std::string InstrumentName(int32_t isin_id) override;
    std::string OrderPriceFormat(int32_t isin_id) override;
    double ContractValue(int32_t isin_id, double price, double usd_rate) override;
    std::string FirmCode() override;
    int ProfitDigits() override;
    std::string SellWord() override { return m_sell; }
    std::string ActionWord(int action) override;

  private:
    CZvOptSessContentsDataStream* m_options;
    const CTradeAppSettings* m_settings;
    std::string m_sell;
};
