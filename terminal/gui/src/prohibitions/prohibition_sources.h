// What the prohibitions dialogs read and send through: the reference-data
// store (the prohibitions, their filter and value lists, the firms and
// clients), the day's instruments, the four prohibition transactions and
// the application's settings. The application sets them once its stores
// exist and clears them before they go; a dialog copies them when it is
// made. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ext/ref_ptr.h"

struct CTradeAppSettings;
class CTradeTransactions;
class CZvFutInfoDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}

// The application's prohibition wrappers: (firm code, client code, base
// asset code, full instrument code[, prohibition bits]); each shows its own
// errors and answers whether the exchange accepted.
struct ProhibitionTransactions {
    using set_fn = std::function<bool(const std::string& firm, const std::string& client,
                                      const std::string& asset, const std::string& instrument,
                                      int32_t bits)>;
    using delete_fn = std::function<bool(const std::string& firm, const std::string& client,
                                         const std::string& asset,
                                         const std::string& instrument)>;
    set_fn fut_set, opt_set;
    delete_fn fut_delete, opt_delete;
};
// The four wrappers of `transactions` (which outlives them); none for null.
ProhibitionTransactions WrappersOf(CTradeTransactions* transactions);

struct ProhibitionSources {
    ext::ref_ptr<CZvFutInfoDataStream> fut_info;
    ext::CZvFutSessContentsDataStream* instruments = nullptr;
    ProhibitionTransactions transactions;
    // OptionNeedAlignColumns, OptionToolTip and the refresh period (the
    // defaults without settings).
    const CTradeAppSettings* settings = nullptr;
};
void SetProhibitionSources(ProhibitionSources sources);
const ProhibitionSources& AppProhibitionSources();

// The instrument group masks of a prohibition.
inline constexpr int64_t kFuturesGroupMask = 0x60000000;
inline constexpr int64_t kOptionsGroupMask = 0x80000000;
