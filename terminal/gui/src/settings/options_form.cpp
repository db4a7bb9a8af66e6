#include "options_form.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The futures form's ids whose options texts differ, sorted.
constexpr struct {
    uint32_t futures_id, options_id;
} kOptionsTexts[] = {
    {2212, 3990},                // order sorting: premium descending
    {2254, 3534},                // zeros added to the premium
    {2260, 3540},                // the Space key
    {2268, 3548},                // premium in USD
    {2269, 3549}, {2275, 3991},  // the first field's focus
    {2277, 3992},                // "Премия"
    {2279, 3995},                // marks of the premium field
    {2280, 3996}, {2287, 3997},  // the tab ring
    {2294, 3993},                // "Премия"
    {2295, 3994}, {2434, 3734},  // the language item's description
    {2467, 3767},                // the operator flag warning's description
};

}  // namespace

uint32_t FormStringId(OptionsForm form, uint32_t futures_id) {
    if (form != OptionsForm::options) return futures_id;
    const auto it =
        std::lower_bound(std::begin(kOptionsTexts), std::end(kOptionsTexts), futures_id,
                         [](const auto& row, uint32_t id) { return row.futures_id < id; });
    return it != std::end(kOptionsTexts) && it->futures_id == futures_id ? it->options_id
                                                                         : futures_id;
}

OptionsForm OptionsFormOf(const char* section) {
    return section && std::strcmp(section, "Vireza") == 0 ? OptionsForm::options
                                                          : OptionsForm::futures;
}
