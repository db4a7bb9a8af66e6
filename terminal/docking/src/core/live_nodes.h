// Every slider and layout node alive in the process, so that a node being
// deleted can take itself out of every neighbour list and every edge link
// that names it, whatever a layout file or an edit left there: no list or
// link ever reaches a freed node. GUI thread only.
#pragma once

#include <unordered_set>

namespace Docking {

class CDockSlider;
class CVirtualPane;

namespace live {

std::unordered_set<CDockSlider*>& Sliders();
std::unordered_set<CVirtualPane*>& LayoutNodes();

}  // namespace live
}  // namespace Docking
