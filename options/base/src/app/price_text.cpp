/*
 * Writes a price with the instrument's own number of decimals, bringing a count outside 0..10 to
 * the nearer end after a trace warning, so a roundto of 12 prints ten.
 */
#include "vireza/price_text.h"

#include "ext/log.h"
#include "records/price_text.h"
#include "zvsys/trace.h"

namespace vireza {

std::string FormatPrice(const FutSessContentsRecord& record, double price) {
    int32_t decimals = record.roundto;
    if (decimals < 0 || decimals > kMaxRoundTo) {
        ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                 "FormatPrice: roundto %d of instrument %d is outside 0..%d", decimals,
                 record.isin_id, kMaxRoundTo);
        decimals = decimals < 0 ? 0 : kMaxRoundTo;
    }
    return ext::PriceText(price, decimals);
}

}  // namespace vireza
