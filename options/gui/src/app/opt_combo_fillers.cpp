#include "vireza/opt_combo_fillers.h"

#include "gui/combo_fillers.h"

namespace vireza {

void FillIsinCombo(QComboBox* combo, ext::CZvFutSessContentsDataStream* store, int32_t selected,
                   const std::string& first_text, const std::string& contract) {
    ::FillIsinCombo(combo, store, combo_flags::kFirstItem | combo_flags::kNoMultileg, selected,
                    first_text, contract);
}

}  // namespace vireza
