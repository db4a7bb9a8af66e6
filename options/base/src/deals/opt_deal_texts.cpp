/*
 * Builds the texts and the USD value for an option deal, and places the window of the last deal.
 * OptLastDealLine draws on the code and price helpers, so the line and any direct caller of them
 * show the same forms.
 */
#include "vireza/opt_deal_texts.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/trade/deal_record.h"
#include "vireza/price_text.h"

namespace vireza {

std::string OptDealSeriesCode(const FutSessContentsRecord& series, bool full_names) {
    return full_names ? series.isin : series.short_isin;
}

std::string OptDealPriceText(const FutSessContentsRecord& series, double price) {
    return FormatPrice(series, price);
}

double OptDealUsdValue(const FutSessContentsRecord& series, double price, double usd_rate) {
    // The finiteness test also catches NaN, which a comparison with zero lets through and which
    // would spread into the result.
    if (usd_rate == 0 || !std::isfinite(usd_rate)) return 0;
    return series.PriceToMoney(price) / usd_rate;
}

std::string OptLastDealLine(const DealRecord& deal, const FutSessContentsRecord& series,
                            bool full_names) {
    // These stay at -1 if the moment cannot be converted, and the line then shows -1:-1:-1 instead
    // of a plausible time.
    int hour = -1, minute = -1, second = -1;
    const std::time_t moment = static_cast<std::time_t>(deal.moment);
    std::tm local{};
    if (localtime_r(&moment, &local) != nullptr) {
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    const std::string code = OptDealSeriesCode(series, full_names);
    const std::string price = OptDealPriceText(series, deal.price);
    const char* const format = "%s, %s, %d, %s, %s, %02d:%02d:%02d, %s";
    // The first call writes nothing and only measures. The second must get the same format and
    // arguments, or the length no longer fits.
    const int length = std::snprintf(nullptr, 0, format, code.c_str(), price.c_str(), deal.amount,
                                     deal.buyer_client.c_str(), deal.seller_client.c_str(), hour,
                                     minute, second, deal.kind.c_str());
    if (length <= 0) return {};
    // The extra byte holds the terminator snprintf writes; the resize below removes it from the
    // string.
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(line.data(), line.size(), format, code.c_str(), price.c_str(), deal.amount,
                  deal.buyer_client.c_str(), deal.seller_client.c_str(), hour, minute, second,
                  deal.kind.c_str());
    line.resize(static_cast<size_t>(length));
    return line;
}

int OptLastDealLeft(int saved_left, int work_left, int work_width) {
    const long right = static_cast<long>(work_left) + work_width;
    // A saved position up to the right edge is kept. Beyond it the window goes to three quarters
    // of the width: with left 0 and width 1920, a saved 2500 becomes 1440 while 1800 stays.
    if (saved_left <= right) return saved_left;
    return work_left + static_cast<int>(static_cast<long>(work_width) * 3 / 4);
}

}  // namespace vireza
