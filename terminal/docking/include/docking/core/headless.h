// The docking trees without a display: window objects that only record
// where they are, a frame with its four base docks and floating list, and a
// tab pane whose tabs are plain records (no views). dock_layout_tool runs
// layout files on them; tests and fuzz targets build trees on them and read
// back the geometry. The frame's window factories are virtual, so a test can
// put real widgets under the same trees. GUI thread only (like the trees).
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "docking/core/dock_trees.h"
#include "docking/core/tab_pane_node.h"
#include "docking/core/virtual_pane.h"

namespace Docking {

class CHeadlessFrame;

// A client area at a screen origin.
class CHeadlessHost : public IDockHost {
  public:
    explicit CHeadlessHost(Point origin = {}) : origin_(origin) {}
    Point ClientToScreen(Point p) const override { return {p.x + origin_.x, p.y + origin_.y}; }

  private:
    Point origin_;
};

// A child window: its host, client rectangle and visibility.
template <class Interface>
class CHeadlessChild : public Interface {
  public:
    void Create(IDockHost* host) override {
        exists_ = true;
        host_ = host;
        rect_ = {};
        ++creates_;
    }
    bool Exists() const override { return exists_; }
    void Move(const Rect& r, bool) override { rect_ = r; }
    void Show(bool show) override { shown_ = show; }
    void SetHost(IDockHost* host) override { host_ = host; }
    Rect GetWindowRect() const override {
        if (!host_) return rect_;
        const Point tl = host_->ClientToScreen({rect_.left, rect_.top});
        return {tl.x, tl.y, tl.x + rect_.Width(), tl.y + rect_.Height()};
    }
    void Destroy() override { exists_ = false; }

    bool shown() const { return exists_ && shown_; }
    const Rect& rect() const { return rect_; }
    IDockHost* host() const { return host_; }
    int creates() const { return creates_; }

  private:
    bool exists_ = false;
    bool shown_ = false;
    IDockHost* host_ = nullptr;
    Rect rect_;
    int creates_ = 0;
};

using CHeadlessSliderWindow = CHeadlessChild<ISliderWindow>;

// A pane window: which views it shows, which one has the focus, the
// messages sent to its parent and whether its focus timer runs.
class CHeadlessPaneWindow : public CHeadlessChild<IPaneWindow> {
  public:
    void PlaceView(IPaneView* view, bool show) override { SetShown(view, show); }
    void HideView(IPaneView* view) override { SetShown(view, false); }
    void ActivateView(IPaneView* view) override {
        SetShown(view, true);
        focus_ = view;
    }
    void Relayout() override { ++layouts_; }
    void Repaint() override {}
    void SendToParent(uint32_t message) override { messages_.push_back(message); }
    void StartFocusTimer(bool start) override { focus_timer_ = start; }

    bool IsShown(const IPaneView* view) const {
        return std::find(shown_views_.begin(), shown_views_.end(), view) != shown_views_.end();
    }
    const std::vector<IPaneView*>& ShownViews() const { return shown_views_; }
    IPaneView* Focus() const { return focus_; }
    const std::vector<uint32_t>& Messages() const { return messages_; }
    bool FocusTimer() const { return focus_timer_; }
    int Layouts() const { return layouts_; }

  private:
    void SetShown(IPaneView* view, bool show) {
        std::erase(shown_views_, view);
        if (show) shown_views_.push_back(view);
    }

    std::vector<IPaneView*> shown_views_;
    IPaneView* focus_ = nullptr;
    std::vector<uint32_t> messages_;
    bool focus_timer_ = false;
    int layouts_ = 0;
};

// A floating window whose client area is its whole rectangle. The frame
// keeps the list of those alive.
class CHeadlessFloatingWindow : public IFloatingWindow {
  public:
    explicit CHeadlessFloatingWindow(CHeadlessFrame* frame);
    ~CHeadlessFloatingWindow() override;

    Point ClientToScreen(Point p) const override { return {p.x + rect_.left, p.y + rect_.top}; }
    bool Create(const Rect& screen_rect) override;
    void SetDockingMode(int mode) override { mode_ = mode; }
    void SetContent(CVirtualPane* node) override;
    bool Exists() const override { return exists_; }
    Rect GetWindowRect() const override { return rect_; }
    void SetTitle(const std::string& title) override { title_ = title; }
    void DestroyWindow() override { exists_ = false; }
    void Close() override;

    // What a user does: moves or resizes the window (its content is laid out
    // again).
    void MoveWindow(const Rect& screen_rect);
    CVirtualPane* content() const { return content_; }
    const std::string& title() const { return title_; }
    int mode() const { return mode_; }

  private:
    CHeadlessFrame* frame_;
    bool exists_ = false;
    Rect rect_;
    int mode_ = 1;
    std::string title_;
    CVirtualPane* content_ = nullptr;
};

// A tab pane of plain tab records. Opening a tab shows it (and the pane up
// its tree), closing its last visible tab hides the pane; the pane's window
// is made when a tab first opens.
class CHeadlessPane : public CTabPaneNode {
  public:
    struct Tab {
        std::string key;
        std::string caption;
        int bitmap_id = 0;
        bool visible = true;
        Rect floating{0, 0, 150, 150};
        int slide_x = -1;
        int slide_y = -1;
    };

    explicit CHeadlessPane(IDockFrame* frame);

    // A tab, visible, not selected unless it is the first.
    void AddTab(const std::string& key, const std::string& caption,
                const Rect& floating = {0, 0, 150, 150});
    // A view opens under the key: its tab shows and is selected, and the
    // pane is shown in its tree. False when no tab has the key.
    bool OpenTab(const std::string& key);
    // The view of the key closes; the pane hides with its last visible tab.
    bool CloseTab(const std::string& key);
    const std::vector<Tab>& Tabs() const { return tabs_; }
    int Selected() const { return selected_; }
    bool IsPinned() const { return pinned_; }
    bool PinLook() const { return pin_look_; }
    int SplitCount() const { return split_calls_; }
    const CHeadlessPaneWindow* Window() const { return window_.get(); }
    void CreateWindow(IDockHost* host);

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
    void ShowCaption(bool show) override { caption_shown_ = show; }
    bool IsCaptionShown() const override { return caption_shown_; }
    void SetPinLook(bool pinned_look) override { pin_look_ = pinned_look; }
    void RefreshCaptions() override {}
    std::string GetSelectedKey() const override;
    std::string GetSelectedCaption() const override;
    bool GetSelectedFloatingRect(Rect& out) const override;
    Size GetFloatingSize() const override;
    int HitTest(Point screen, Rect* preview, CVirtualPane** node, CTabPaneNode** pane) override;
    void SplitTabs() override { ++split_calls_; }
    void CollectVisibleKeys(std::vector<std::string>& keys) const override;
    void CollectAllKeys(std::vector<std::string>& keys) const override;
    void TakeTabsOf(const std::vector<CTabPaneNode*>& sources) override;
    void RemoveAllTabs() override;
    void RenameKeys(std::string (*rename)(const std::string& key)) override;

  private:
    int FindTab(const std::string& key) const;
    int NextVisibleTab(int i) const;
    CVirtualPane* Leaf() const;

    std::vector<Tab> tabs_;
    int selected_ = 0;
    bool pinned_ = true;
    bool pin_look_ = false;
    bool caption_shown_ = true;
    int split_calls_ = 0;
    std::unique_ptr<CHeadlessPaneWindow> window_;
};

// A frame: four base docks (side table order), the floating list, the
// centre and dock-area rectangles as the test sets them, and a count of
// layout requests. Destroying it destroys every tree, as the frame does
// when it closes.
class CHeadlessFrame : public IDockFrame {
  public:
    explicit CHeadlessFrame(Point origin = {});
    virtual ~CHeadlessFrame();
    CHeadlessFrame(const CHeadlessFrame&) = delete;
    CHeadlessFrame& operator=(const CHeadlessFrame&) = delete;

    void RecalcLayout(bool notify) override;
    void AddFloatingTree(CVirtualPane* node) override;
    bool IsFloatingTree(const CVirtualPane* node) const override;
    void RemoveFloatingTree(CVirtualPane* node) override;
    Rect GetCenterRect() const override { return center_; }
    Rect GetDockAreaRect() const override { return dock_area_; }
    CVirtualPane* GetBaseDock(int index) const override { return trees_.BaseDock(index); }
    IDockHost* GetHost() override { return &host_; }
    std::unique_ptr<ISliderWindow> NewSliderWindow(CDockSlider& slider) override;
    std::unique_ptr<IFloatingWindow> NewFloatingWindow() override;
    std::unique_ptr<CTabPaneNode> NewPaneNode() override;

    CVirtualPane* BaseDock(int index) const { return trees_.BaseDock(index); }
    const std::vector<CVirtualPane*>& FloatingTrees() const { return trees_.FloatingTrees(); }
    // Every tree: base docks 0 to 3, then the floating trees.
    std::vector<CVirtualPane*> Trees() const { return trees_.Trees(); }
    // The trees with the layout-file operations.
    CDockTrees& DockTrees() { return trees_; }
    const CDockTrees& DockTrees() const { return trees_; }
    void SetCenterRect(const Rect& r) { center_ = r; }
    void SetDockAreaRect(const Rect& r) { dock_area_ = r; }
    int RecalcCount() const { return recalc_count_; }
    // Floating windows fail to be created while this is set.
    void FailFloatingWindows(bool fail) { fail_floating_ = fail; }
    bool FloatingWindowsFail() const { return fail_floating_; }
    const std::vector<CHeadlessFloatingWindow*>& FloatingWindows() const { return windows_; }
    // The floating window showing `node`, or null.
    CHeadlessFloatingWindow* WindowOf(const CVirtualPane* node) const;

    // Destroys every tree: base docks emptied, floating trees deleted.
    void DestroyAllPanes();

    // What the terminal does after loading a layout, without a display:
    // every tab's view opens (its pane shows in its tree; a closed floating
    // tree floats again at its floating rectangle) ...
    void OpenAllViews();
    // ... and every base dock that shows anything is laid out in its last
    // layout rectangle (the floating trees are laid out by their windows).
    void LayOutInPlace();

  private:
    friend class CHeadlessFloatingWindow;

    CHeadlessHost host_;
    CDockTrees trees_{this};
    std::vector<CHeadlessFloatingWindow*> windows_;
    Rect center_;
    Rect dock_area_;
    int recalc_count_ = 0;
    bool fail_floating_ = false;
};

}  // namespace Docking
