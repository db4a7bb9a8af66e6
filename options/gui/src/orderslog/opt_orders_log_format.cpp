/*
 * Turns an option's store record into what the orders panes show: its code, a printf format for
 * its price and its dollar value. The free functions hold the rules and work on a record alone.
 * COptOrdersLogFormat finds the record by isin_id and passes it on, answering with fixed fallbacks
 * when it has no options store.
 */
#include "vireza/opt_orders_log_format.h"

#include <algorithm>
#include <cmath>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "vireza/price_text.h"

namespace {

// "Sell" (the futures panes' word: the same text).
constexpr uint32_t kSellWord = 1434;
// Deleted, added, matched.
constexpr uint32_t kFirstActionWord = 2831;
constexpr int kActionWords = 3;

}  // namespace

namespace vireza {

std::string OptOrderCode(const OptSessContentsRecord& option, bool full_codes) {
    return full_codes ? option.isin : option.short_isin;
}

std::string OptOrderPriceFormat(const OptSessContentsRecord& option) {
    // A roundto of 2 gives "%.2f". The clamp keeps a negative or huge value from the record out of
    // the format text.
    return "%." + std::to_string(std::clamp(option.roundto, 0, kMaxRoundTo)) + "f";
}

double OptOrderUsdValue(const OptSessContentsRecord& option, double price, double usd_rate) {
    // A zero step or rate, or a price or rate that is not finite, gives 0 and keeps the divisions
    // below defined.
    if (option.min_step == 0 || option.step_price == 0 || usd_rate == 0 ||
        !std::isfinite(usd_rate) || !std::isfinite(price))
        return 0;
    // Rounds to hundredths before the rate is applied, so the result itself is not rounded: price
    // 5, step 10 and step price 6.66667 give 3.33, and at a rate of 100 that is 0.0333.
    const double money = std::round(price / option.min_step * option.step_price * 100) / 100;
    return money / usd_rate;
}

}  // namespace vireza

COptOrdersLogFormat::COptOrdersLogFormat(CZvOptSessContentsDataStream* options,
                                         const CTradeAppSettings* settings)
    : m_options(options), m_settings(settings), m_sell(LoadResString(kSellWord)) {}

std::string COptOrdersLogFormat::InstrumentName(int32_t isin_id) {
    if (!m_options) return {};
    return vireza::OptOrderCode(*m_options->GetRecord(isin_id), g_bFullIsin.load());
}

std::string COptOrdersLogFormat::OrderPriceFormat(int32_t isin_id) {
    if (!m_options) return "%.0f";
    return vireza::OptOrderPriceFormat(*m_options->GetRecord(isin_id));
}

double COptOrdersLogFormat::ContractValue(int32_t isin_id, double price, double usd_rate) {
    if (!m_options) return 0;
    return vireza::OptOrderUsdValue(*m_options->GetRecord(isin_id), price, usd_rate);
}

std::string COptOrdersLogFormat::FirmCode() {
    return g_szFirmCode.Get();
}

int COptOrdersLogFormat::ProfitDigits() {
    return m_settings != nullptr ? m_settings->nProfitDigit : 3;
}

std::string COptOrdersLogFormat::ActionWord(int action) {
    // Actions 0 to 2 map to strings 2831 to 2833 in order; any other number gives an empty text.
    if (action < 0 || action >= kActionWords) return {};
    return LoadResString(kFirstActionWord + static_cast<uint32_t>(action));
}
