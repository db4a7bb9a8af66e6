// CTabPaneNode: the leaf of a docking tree as the layout nodes see it: a
// node of kind 2 that holds the views as tabs (keys, captions, floating
// rectangles), has a window of its own, a caption strip and a pin look. The
// layout nodes ask only what is declared here; the tab pane implements it.
//
// The process-wide minimum pane size is what a pane reports as its minimum
// size: width 50 and the caption strip's height + 1 of the last laid-out
// pane (50 x 20 before). GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "docking/core/dock_wnd_base.h"

namespace Docking {

Size GetMinPaneSize();
void SetMinPaneSize(Size size);

class CTabPaneNode : public CDockWndBase {
  public:
    ~CTabPaneNode() override = default;

    // The process-wide minimum pane size.
    Size GetMinSize() override { return GetMinPaneSize(); }

    using CDockWndBase::SetVisible;
    // Shows or hides the pane (hiding closes every visible tab); `force`
    // acts even when the flag does not change.
    virtual void SetVisible(bool show, bool force) = 0;
    virtual bool HasWindow() const = 0;
    virtual void DestroyWindow() = 0;
    // The pane window's rectangle in screen coordinates.
    virtual Rect GetWindowScreenRect() const = 0;

    virtual void ShowCaption(bool show) = 0;
    virtual bool IsCaptionShown() const = 0;
    virtual void SetPinLook(bool pinned_look) = 0;
    // Every tab takes its view's window text as caption.
    virtual void RefreshCaptions() = 0;

    virtual std::string GetSelectedKey() const = 0;
    virtual std::string GetSelectedCaption() const = 0;
    // The selected tab's floating rectangle; false with no tabs.
    virtual bool GetSelectedFloatingRect(Rect& out) const = 0;
    // The size of the selected tab's floating rectangle, else 150 x 150.
    virtual Size GetFloatingSize() const = 0;

    // The pane as a drop target (outline mode): the zone of the screen
    // point (16, 32, 64, 128 sides, 256 inside, 0 none) with its preview
    // rectangle; `node` the pane's parent and `pane` the pane on a zone.
    virtual int HitTest(Point screen, Rect* preview, CVirtualPane** node, CTabPaneNode** pane) = 0;
    // Every visible tab but the selected one moves into a floating pane of
    // its own.
    virtual void SplitTabs() = 0;
    virtual void CollectVisibleKeys(std::vector<std::string>& keys) const = 0;
    virtual void CollectAllKeys(std::vector<std::string>& keys) const = 0;
    // Every tab of `sources` (panes of this pane's own kind; others are
    // passed over) joins this pane's tabs at the end, in order, with its
    // view, and leaves its source; the first tab moved is selected. The
    // pane redraws once at the end.
    virtual void TakeTabsOf(const std::vector<CTabPaneNode*>& sources) = 0;
    // Every tab goes (the views are not closed).
    virtual void RemoveAllTabs() = 0;
    // Every tab's key becomes `rename`'s answer for it.
    virtual void RenameKeys(std::string (*rename)(const std::string& key)) = 0;

  protected:
    CTabPaneNode();
};

}  // namespace Docking
