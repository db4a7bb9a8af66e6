/*
 * Supplies the texts, price formats and money values that the orders-log export asks for, drawing
 * on an instrument store, the settings and the string resources. The store and the settings may
 * both be absent; the lookups that need them then fall back to an empty string, zero or a default.
 * The action words are loaded anew on each call.
 */
#include "gui/orders_log_format.h"

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"

namespace {

constexpr uint32_t kSellWord = 1434;
// Deleted, added, brought together.
constexpr uint32_t kFirstActionWord = 1660;
constexpr int kActionWords = 3;

}  // namespace

COrdersLogFormat::COrdersLogFormat(ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments,
                                   const CTradeAppSettings* settings)
    : m_instruments(std::move(instruments)),
      m_settings(settings),
      m_sell(LoadResString(kSellWord)) {}

COrdersLogFormat::~COrdersLogFormat() = default;

std::string COrdersLogFormat::InstrumentName(int32_t isin_id) {
    return m_instruments ? m_instruments->GetInstrumentName(isin_id) : std::string();
}

std::string COrdersLogFormat::OrderPriceFormat(int32_t isin_id) {
    std::string format;
    return MakeOrderPriceFormatById(isin_id, format, false);
}

// Base bond contracts have their own valuation and ignore usd_rate. For the others the money value
// is divided by the rate, so 500 at a rate of 2 gives 250, and a zero rate gives 0.
double COrdersLogFormat::ContractValue(int32_t isin_id, double price, double usd_rate) {
    if (IsBaseBondContract(isin_id)) {
        double value = 0;
        return GetBaseBondValue(isin_id, price, value) ? value : 0;
    }
    if (usd_rate == 0 || !m_instruments) return 0;
    return m_instruments->GetInstrument(isin_id)->PriceToMoney(price) / usd_rate;
}

std::string COrdersLogFormat::FirmCode() {
    return g_szFirmCode.Get();
}

int COrdersLogFormat::ProfitDigits() {
    return m_settings != nullptr ? m_settings->nProfitDigit : 3;
}

std::string COrdersLogFormat::ActionWord(int action) {
    // Actions 0 to 2 map to resources 1660 to 1662.
    if (action < 0 || action >= kActionWords) return {};
    return LoadResString(kFirstActionWord + static_cast<uint32_t>(action));
}
