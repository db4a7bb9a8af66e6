// The options terminal's prohibitions list and setting dialog: the futures
// terminal's dialogs (prohibitions/prohibitions_dlg.h) with the options
// form's ids (list 386, client combo 436) and every instrument a
// prohibition names looked up in the options store: by isin_id, or by code
// (the short code first, then the full one). The set dialog's contract and
// instrument combos list the options session's contract codes and options
// alphabetically; the list's two orders compare the options' short codes.
// GUI thread; each look-up takes the options store's lock, inside the
// reference-data store's where the dialogs hold it.
#pragma once

#include <memory>

#include "prohibitions/prohibition_sources.h"

class CZvOptSessContentsDataStream;

namespace vireza {

inline constexpr int kOptProhibitionList = 386, kOptProhibitionClient = 436;

std::shared_ptr<IProhibitionInstruments> OptionProhibitionInstruments(
    CZvOptSessContentsDataStream* options);
// `sources` (the reference-data store, the wrappers, the settings) in the
// options form over `options`.
ProhibitionSources OptProhibitionSources(ProhibitionSources sources,
                                         CZvOptSessContentsDataStream* options);

}  // namespace vireza
