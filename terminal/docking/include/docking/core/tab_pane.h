// CTabPane: the tab pane node, the leaf of a docking tree that holds docked
// views as tabs. Tabs are addressed by view key (byte for byte, the first
// tab with the key): a tab whose view closes stays in the pane, hidden and
// without a view, with its key, caption and floating rectangle, so the view
// comes back in the same place when it opens again.
//
// The node keeps the tabs, the selection, the pin and caption state and the
// drag-pending mark; its window (IPaneWindow, made by the pane frame when a
// view is first docked) shows the views, paints and runs the mouse. What the
// pane asks of the main frame is IPaneFrame.
//
// Messages to the parent window: kPanePinnedMessage when the pane is pinned
// again, kPaneTabClosedMessage when a tab of an unpinned pane closes,
// kPaneTabAddedMessage when a tab is added to an unpinned pane. GUI thread
// only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "docking/core/pane_metrics.h"
#include "docking/core/tab_pane_node.h"

namespace Docking {

class CTabPane;

inline constexpr uint32_t kPanePinnedMessage = 0x0590;
inline constexpr uint32_t kPaneTabClosedMessage = 0x0591;
inline constexpr uint32_t kPaneTabAddedMessage = 0x0592;

// At most this many tabs of a pane are read from a layout file; the rest
// are ignored.
inline constexpr int kMaxLoadedTabs = 4096;

// The control id of a pane window.
inline constexpr int kPaneControlId = 133;

struct TabRecord {
    std::string key;
    std::string caption;
    IPaneView* view = nullptr;  // null while the tab is hidden
    int bitmap_id = 0;
    bool visible = true;
    CTabPane* owner = nullptr;
    int owner_id = 0;
    int previous_owner_id = 0;
    int width = -1;  // measured width in pixels
    bool compressed = false;
    Rect floating{0, 0, 150, 150};  // screen
    int slide_x = -1;               // -1: not set
    int slide_y = -1;
};

// What a pane asks of the main frame.
class IPaneFrame {
  public:
    // The view of a tab closes; false refuses (the tab stays).
    virtual bool OnCloseView(const std::string& key, IPaneView* view) = 0;
    virtual void SetActivePane(CTabPane* pane, bool active) = 0;
    virtual void OnViewActivated(const std::string& key) = 0;
    // A pane drag starts at a screen point with the rectangle dragged;
    // `single_tab` drags the selected tab alone.
    virtual void TrackPaneDrag(Point screen, const Rect& rect, CTabPane* pane, bool single_tab) = 0;
    virtual void AddAutoHidePane(int side, CTabPane* pane) = 0;
    virtual void RemoveAutoHidePane(int side, CTabPane* pane) = 0;
    // The tab moves into a floating pane of its own.
    virtual void UndockTab(CTabPane* pane, const std::string& key) = 0;
    virtual void OnPaneDestroyed(CTabPane* pane) = 0;
    // The window of a pane (null: the pane lives without one).
    virtual std::unique_ptr<IPaneWindow> NewPaneWindow(CTabPane& pane) = 0;

  protected:
    ~IPaneFrame() = default;
};

class CTabPane : public CTabPaneNode {
  public:
    CTabPane(IDockFrame* frame, IPaneFrame* pane_frame);
    ~CTabPane() override;

    // Added operations, in slot order.
    virtual int SetTabStyle(int flags);  // answers the old style
    virtual void OnSelectionChanged();
    virtual bool CloseSelectedTab();
    virtual void OnFocusChange(bool gained);
    virtual void WatchFocus();
    virtual void Reserved() {}
    virtual void BeginDrag(Point screen, const Rect& rect, bool single_tab);
    virtual void EndDragPending();

    // CDockWndBase
    void SetVisible(bool visible) override { SetVisible(visible, false); }
    void SetParentWnd(IDockHost* host) override;
    void MoveTo(const Rect& rect, bool redraw) override;
    void MoveOutOfView() override;
    void WriteXml(tinyxml2::XMLElement* parent) override;
    void ReadXml(const tinyxml2::XMLElement* element) override;
    CTabPaneNode* FindPane(std::string_view key) override;

    // CTabPaneNode
    void SetVisible(bool show, bool force) override;
    bool HasWindow() const override { return window_ && window_->Exists(); }
    void DestroyWindow() override;
    Rect GetWindowScreenRect() const override;
    void ShowCaption(bool show) override;
    bool IsCaptionShown() const override { return caption_shown_; }
    void SetPinLook(bool pinned_look) override;
    void RefreshCaptions() override;
    std::string GetSelectedKey() const override;
    std::string GetSelectedCaption() const override;
    bool GetSelectedFloatingRect(Rect& out) const override;
    Size GetFloatingSize() const override;
    int HitTest(Point screen, Rect* preview, CVirtualPane** node, CTabPaneNode** pane) override;
    void SplitTabs() override;
    void CollectVisibleKeys(std::vector<std::string>& keys) const override;
    void CollectAllKeys(std::vector<std::string>& keys) const override;
    void TakeTabsOf(const std::vector<CTabPaneNode*>& sources) override;
    void RemoveAllTabs() override;
    void RenameKeys(std::string (*rename)(const std::string& key)) override;

    // Tabs.
    bool AddTab(const std::string& key, const std::string& caption, IPaneView* view,
                const Rect& floating);
    bool AddTabRecord(const TabRecord& record);
    // Every tab with the key goes; the selection follows. True when one went.
    bool RemoveTab(const std::string& key);
    int FindTab(const std::string& key) const;  // -1 when none
    bool SetTabCaption(const std::string& key, const std::string& caption);
    bool SetTabView(const std::string& key, IPaneView* view);
    bool SelectTab(const std::string& key);
    // The same by index: false when there is no visible tab there.
    bool SelectTabAt(int index);
    void ShowTab(int index, bool visible, IPaneView* view = nullptr, bool select = false);
    bool CloseTab(const std::string& key);
    void HideAllTabs();
    // The first visible tab at or after i, else the last one before i; 0
    // when no tab is visible.
    int NextVisibleTab(int i) const;
    int TabCount() const { return static_cast<int>(tabs_.size()); }
    int VisibleTabCount() const;
    void CollectTabs(std::vector<TabRecord>& list) const;
    const std::vector<TabRecord>& Tabs() const { return tabs_; }
    std::vector<TabRecord>& MutableTabs() { return tabs_; }
    // A view that is gone: every tab holding it drops it (the tab stays).
    void ForgetView(const IPaneView* view);
    // The selected tab moves to `index` (the tabs between shift by one) and
    // stays selected.
    void MoveSelectedTab(int index);

    void RestorePane();
    void TogglePin();
    void HideInactiveViews();

    void SetPinned(bool pinned) { pinned_ = pinned; }
    bool IsPinned() const { return pinned_; }
    bool PinLook() const { return pin_look_; }
    int PinState() const { return pin_state_; }
    bool IsActive() const { return active_; }
    // The active look alone (the focus timer found the focus gone).
    void SetActive(bool active) { active_ = active; }
    int GetTabStyle() const { return tab_style_; }
    int Selected() const { return selected_; }
    int PreviousSelected() const { return previous_selected_; }
    bool IsDragPending() const { return drag_pending_; }
    // Tabs are drawn: pinned with more than one visible tab.
    bool TabsDrawn() const { return pinned_ && VisibleTabCount() > 1; }

    void SetSelectedFloatingRect(const Rect& rect);
    void SetSlideSize(int value, bool vertical);

    IPaneFrame* GetPaneFrame() const { return pane_frame_; }
    IPaneWindow* Window() const { return window_.get(); }
    CVirtualPane* Leaf() const;
    // Makes the window when there is none (and the frame gives one).
    IPaneWindow* EnsureWindow();

  private:
    void Relayout();
    void Repaint();

    IPaneFrame* pane_frame_;
    std::vector<TabRecord> tabs_;
    int selected_ = 0;
    int previous_selected_ = 0;
    bool pinned_ = true;
    bool pin_look_ = false;
    int pin_state_ = 1;
    bool caption_shown_ = true;
    bool active_ = false;
    int tab_style_ = kTabText | kTabBitmap;
    bool drag_pending_ = false;
    std::unique_ptr<IPaneWindow> window_;
};

}  // namespace Docking
