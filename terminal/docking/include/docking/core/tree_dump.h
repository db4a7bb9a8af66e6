// A docking tree as text: one line per node, depth first, each indented by
// its depth: kind ("layout", "pane", "slider"), pane id, rectangle (left top
// right bottom) and the marks "hidden" and "floating". dock_layout_tool
// prints it; tests compare it.
#pragma once

#include <string>

namespace Docking {

class CDockWndBase;

std::string DumpTree(const CDockWndBase* root);

}  // namespace Docking
