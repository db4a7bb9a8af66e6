// What the prohibitions dialogs read and send through: the reference-data
// store (the prohibitions, their filter and value lists, the firms and
// clients), the day's instruments, the four prohibition transactions and
// the application's settings. The application sets them once its stores
// exist and clears them before they go; a dialog copies them when it is
// made. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/stores/fut_info_store.h"
#include "ext/ref_ptr.h"

class QComboBox;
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
    using set_fn =
        std::function<bool(const std::string& firm, const std::string& client,
                           const std::string& asset, const std::string& instrument, int32_t bits)>;
    using delete_fn = std::function<bool(const std::string& firm, const std::string& client,
                                         const std::string& asset, const std::string& instrument)>;
    set_fn fut_set, opt_set;
    delete_fn fut_delete, opt_delete;
};
// The four wrappers of `transactions` (which outlives them); none for null.
ProhibitionTransactions WrappersOf(CTradeTransactions* transactions);

// Where the dialogs find the instruments a prohibition names: the futures
// terminal's day instruments (the default), or another terminal's (the
// options terminal's options). Each look-up takes its store's lock; the
// dialogs call them with at most the reference-data store's lock held.
class IProhibitionInstruments {
  public:
    virtual ~IProhibitionInstruments() = default;
    // The short code of an id; empty for an unknown id.
    virtual std::string ShortCode(int32_t isin_id) = 0;
    // The full code of an id; empty for 0 or an unknown id.
    virtual std::string FullCode(int32_t isin_id) = 0;
    // The id of a code (the short code first, then the full one; 0 for
    // none) and its contract code.
    virtual int32_t IdOfCode(const std::string& code) = 0;
    virtual std::string ContractOfCode(const std::string& code) = 0;
    // The set dialog's combos: the first item (item data empty or -1), then
    // the contract codes (item data the code) or the instruments of the
    // contract (all for none; item data the id), `selected` chosen.
    virtual void FillContracts(QComboBox* combo, const std::string& selected,
                               const std::string& first_text) = 0;
    virtual void FillInstruments(QComboBox* combo, int32_t selected, const std::string& first_text,
                                 const std::string& contract) = 0;
    // The list's two orders (by client, by base asset).
    virtual futinfo::prohibition_less ByClient() const = 0;
    virtual futinfo::prohibition_less ByBaseAsset() const = 0;
};

// The ids of the controls that differ between the terminals' forms.
struct ProhibitionForm {
    int list = 426;
    int client = 500;
};

struct ProhibitionSources {
    ext::ref_ptr<CZvFutInfoDataStream> fut_info;
    ext::CZvFutSessContentsDataStream* instruments = nullptr;
    ProhibitionTransactions transactions;
    // OptionNeedAlignColumns, OptionToolTip and the refresh period (the
    // defaults without settings).
    const CTradeAppSettings* settings = nullptr;
    // Null: the futures look-ups over `instruments`.
    std::shared_ptr<IProhibitionInstruments> lookup;
    ProhibitionForm form;
};
// The futures look-ups over `instruments` (which may be null).
std::shared_ptr<IProhibitionInstruments> FuturesProhibitionInstruments(
    ext::CZvFutSessContentsDataStream* instruments);
// The sources' look-ups: theirs, else the futures ones.
std::shared_ptr<IProhibitionInstruments> LookupOf(const ProhibitionSources& sources);
void SetProhibitionSources(ProhibitionSources sources);
const ProhibitionSources& AppProhibitionSources();
// A terminal variant's sources, made from the futures ones when the
// application connects the dialogs (the options terminal's form); empty:
// the futures sources as they are.
std::function<ProhibitionSources(ProhibitionSources)>& VariantProhibitionSources();

// The instrument group masks of a prohibition.
inline constexpr int64_t kFuturesGroupMask = 0x60000000;
inline constexpr int64_t kOptionsGroupMask = 0x80000000;
