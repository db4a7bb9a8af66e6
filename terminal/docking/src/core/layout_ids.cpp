/*
 * Keeps one process-wide table from pane ids to nodes, which it does not own; registering an id
 * again replaces its node.
 */
#include "docking/core/layout_ids.h"

#include <unordered_map>

namespace Docking {
namespace {

std::unordered_map<int, CDockWndBase*>& Map() {
    static auto* map = new std::unordered_map<int, CDockWndBase*>;  // lives to the exit
    return *map;
}

}  // namespace

void RegisterPaneId(int id, CDockWndBase* node) {
    Map()[id] = node;
}

CDockWndBase* FindPaneById(int id) {
    const auto it = Map().find(id);
    return it == Map().end() ? nullptr : it->second;
}

void ForgetPaneId(int id, const CDockWndBase* node) {
    const auto it = Map().find(id);
    // The id may since belong to another node, whose entry must stay.
    if (it != Map().end() && it->second == node) Map().erase(it);
}

void ClearPaneIds() {
    Map().clear();
}

}  // namespace Docking
