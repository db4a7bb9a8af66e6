/*
 * Holds the process-wide sets of live sliders and layout nodes, each built on its first call.
 */
#include "live_nodes.h"

namespace Docking::live {

std::unordered_set<CDockSlider*>& Sliders() {
    static auto* set = new std::unordered_set<CDockSlider*>;  // lives to the exit
    return *set;
}

std::unordered_set<CVirtualPane*>& LayoutNodes() {
    static auto* set = new std::unordered_set<CVirtualPane*>;
    return *set;
}

}  // namespace Docking::live
