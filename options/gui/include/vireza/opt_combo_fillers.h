// The options terminal's instrument combo of the prohibition dialog: the
// futures terminal's instrument filler (gui/combo_fillers.h) with the first
// item always on and the multi-leg instruments (signs 0x100) left out.
// GUI thread.
#pragma once

#include <cstdint>
#include <string>

class QComboBox;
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

}  // namespace vireza
