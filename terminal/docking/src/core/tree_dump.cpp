/*
 * Writes a node tree as text, one line for each node, parents before their children; a null root
 * gives an empty string.
 */
#include "docking/core/tree_dump.h"

#include "node_cast.h"

namespace Docking {
namespace {

void Dump(const CDockWndBase* node, int depth, std::string& out) {
    const CDockWndBase* n = node;
    // Two spaces for each level. A hidden pane 3 below the root reads "  pane 3 0 0 200 100
    // hidden", with the rectangle as left, top, right, bottom.
    out.append(2 * depth, ' ');
    out += AsLayout(n) ? "layout" : AsPane(n) ? "pane" : AsSlider(n) ? "slider" : "node";
    const Rect& r = node->GetRect();
    out += ' ' + std::to_string(node->GetPaneId()) + ' ' + std::to_string(r.left) + ' ' +
           std::to_string(r.top) + ' ' + std::to_string(r.right) + ' ' + std::to_string(r.bottom);
    if (!node->IsVisible()) out += " hidden";
    if (node->IsFloating()) out += " floating";
    out += '\n';
    if (const CVirtualPane* layout = AsLayout(n))
        for (const CDockWndBase* child : layout->Children()) Dump(child, depth + 1, out);
}

}  // namespace

std::string DumpTree(const CDockWndBase* root) {
    std::string out;
    if (root) Dump(root, 0, out);
    return out;
}

}  // namespace Docking
