/*
 * Fills combo boxes with instrument codes for choosing a contract or an option. The first filler
 * forwards to the global one with fixed flags. The second copies the matching options out of the
 * store under its lock, then sorts them and adds the items, with isin_id as their data, after the
 * lock is released.
 */
#include "vireza/opt_combo_fillers.h"

#include <QComboBox>
#include <algorithm>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/scoped_lock.h"
#include "gui/app_listeners.h"
#include "gui/combo_fillers.h"

namespace vireza {

void FillIsinCombo(QComboBox* combo, ext::CZvFutSessContentsDataStream* store, int32_t selected,
                   const std::string& first_text, const std::string& contract) {
    ::FillIsinCombo(combo, store, combo_flags::kFirstItem | combo_flags::kNoMultileg, selected,
                    first_text, contract);
}

namespace {

// The tests add up, and a flag that is not set asks nothing. With kCurrentPeriod, signs of 0x40
// pass while g_bSessionSwitch is false and fail once it is true, when 0x01 is needed.
bool OptionPasses(uint32_t signs, uint32_t flags) {
    using namespace combo_flags;
    if ((flags & kCurrentPeriod) && !(signs & (g_bSessionSwitch.load() ? 0x01u : 0x40u)))
        return false;
    if ((flags & kOnlyBit20) && !(signs & 0x20)) return false;
    if ((flags & kOnlyBit10) && !(signs & 0x10)) return false;
    return true;
}

}  // namespace

void FillIsinComboForContract(QComboBox* combo, CZvOptSessContentsDataStream* store,
                              uint32_t flags, int32_t selected, const std::string& first_text,
                              const std::string& contract) {
    combo->clear();
    int index = -1;
    if (flags & combo_flags::kFirstItem) {
        combo->addItem(QString::fromStdString(first_text.empty() ? LoadResString(1431) : first_text),
                       -1);
        if (selected == -1) index = 0;
    }
    std::vector<std::pair<std::string, int32_t>> shown;
    if (store) {
        const bool full = g_bFullIsin.load();
        ext::scoped_lock lock(store->GetLock());
        for (const auto& option : store->Options()) {
            if (!option || option->isin_id == 0 || !OptionPasses(option->signs, flags)) continue;
            if (!contract.empty() && option->code_vcb != contract) continue;
            shown.emplace_back(full ? option->isin : option->short_isin, option->isin_id);
        }
    }
    // Stable, so options with equal codes keep the store's order.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [code, id] : shown) {
        combo->addItem(QString::fromStdString(code), id);
        // With a first item at index 0, the second option added sits at index 2.
        if (index < 0 && id == selected) index = combo->count() - 1;
    }
    // A selected id that is not listed falls back to the first row, and an empty combo gets -1.
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

}  // namespace vireza
