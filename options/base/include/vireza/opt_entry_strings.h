// The string ids of the options order entry. The options terminal shares the
// futures terminal's string table, so its own texts of the order entry sit
// in a block of their own: 60000 above the numbers the trader's manual gives
// them (62728 for the manual's 2728).
#pragma once

#include <cstdint>

namespace vireza {

inline constexpr uint32_t kOptIdOffset = 60000;
inline constexpr uint32_t kOptStatusHint = 60227, kOptInvestorHint = 60229;
inline constexpr uint32_t kOptSellWord = 62005, kOptBuyWord = 62006;
inline constexpr uint32_t kOptBuyTitle = 62010, kOptSellTitle = 62011;
inline constexpr uint32_t kOptSellCaption = 62710, kOptBuyCaption = 62711;
inline constexpr uint32_t kOptPutCaption = 62712, kOptCallCaption = 62713;
inline constexpr uint32_t kOptQuoteOrder = 62720, kOptCounterOrder = 62721,
                          kOptAllOrNothing = 62754;
inline constexpr uint32_t kOptDealerSeries = 62722, kOptDealerContract = 62723;
inline constexpr uint32_t kOptDeleteOld = 62724;
inline constexpr uint32_t kOptNeedSeries = 62728, kOptUnknownSeries = 62729;
inline constexpr uint32_t kOptTooManyDigits = 62734, kOptStepViolated = 62735;
inline constexpr uint32_t kOptNeedFirm = 62736, kOptConfirm = 62739;
inline constexpr uint32_t kOptNotAdded = 62746, kOptBetterOffers = 62747;
inline constexpr uint32_t kOptLimitsExceeded = 62748, kOptWithoutLimits = 62749;
inline constexpr uint32_t kOptPutWord = 62750, kOptCallWord = 62751;
inline constexpr uint32_t kOptSystemError = 63248;
// The reasons of ShowAddOrderError: 63200 the header, 63204 to 63255 the
// codes' texts, 63247 any other code.
inline constexpr uint32_t kOptReplyOffset = kOptIdOffset;

}  // namespace vireza
