// The options terminal's instrument combos: the prohibition dialog's, the
// futures terminal's instrument filler (gui/combo_fillers.h) with the first
// item always on and the multi-leg instruments (signs 0x100) left out; and
// the option lists of the order windows. GUI thread.
#pragma once

#include <cstdint>
#include <string>

class QComboBox;
class CZvOptSessContentsDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}

namespace vireza {

// The first item (the text, or the shared "all instruments" caption when
// it is empty) with item data -1, selected when `selected` is -1; then the
// futures instruments in the order of the shown code, of the contract only
// when one is given; the item of `selected`, else the first, is selected.
void FillIsinCombo(QComboBox* combo, ext::CZvFutSessContentsDataStream* store, int32_t selected,
                   const std::string& first_text = {}, const std::string& contract = {});

// With kFirstItem (gui/combo_fillers.h) the first item (the text, or the
// shared "all instruments" caption when it is empty) with item data -1,
// chosen when `selected` is -1; then the options of the store in the order
// of the shown code (the full code with OptionFullIsin on, else the short
// one), item data isin_id, less those that kCurrentPeriod, kOnlyBit20 or
// kOnlyBit10 drop and, when `contract` is given, those of another contract
// code. The item of `selected` is chosen, else the first. The store is read
// under its lock.
void FillIsinComboForContract(QComboBox* combo, CZvOptSessContentsDataStream* store,
                              uint32_t flags, int32_t selected, const std::string& first_text = {},
                              const std::string& contract = {});

}  // namespace vireza
