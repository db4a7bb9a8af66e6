// The layout id map: pane ids read from a layout file back to their nodes,
// so that sliders and edge links saved as ids can be resolved. Every reader
// registers the ids it reads; a node that is deleted leaves the map, and the
// map is emptied once a load has been resolved (ResolveLoadedTrees), so no
// lookup ever reaches a freed node. GUI thread only.
#pragma once

namespace Docking {

class CDockWndBase;

// Ids a file may give a node: 1 .. 2^30. Others are not taken.
inline constexpr int kMaxPaneId = 1 << 30;
inline bool IsValidPaneId(long long id) {
    return id >= 1 && id <= kMaxPaneId;
}

// Enters or replaces the entry of `id`.
void RegisterPaneId(int id, CDockWndBase* node);
// The node registered under `id`, or null.
CDockWndBase* FindPaneById(int id);
// Removes the entry of `id` when it names `node`.
void ForgetPaneId(int id, const CDockWndBase* node);
// Empties the map.
void ClearPaneIds();

}  // namespace Docking
