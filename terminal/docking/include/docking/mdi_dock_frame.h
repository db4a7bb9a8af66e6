// CMDIDockFrame: the main window every terminal window docks in. The tool
// bars, the status bar and the desk band are the main window's own; the
// rest of the client area is a host widget in which the frame lays out the
// auto-hide bar of each side, the four base docks of tab panes and sliders,
// and in the centre rectangle they leave free, the MDI area of the
// workplace frames. It owns the floating trees (each in a CFloatingWnd), the
// layout file and the docking type, docks views under their keys, watches
// the focus for the tab panes and arranges the floating windows.
//
// Views: a view (a CDockView, or any widget that is an IPaneView) is created
// by the caller and handed over with AddView; from then on its tab pane owns
// it, and closing its tab destroys it (the tab stays, hidden, so the key
// comes back in the same place). Trees change with layout switched off
// (EnableLayout) and are laid out once at the end.
//
// Life: construct, Create (the OnCreate steps: colour depth, the focus
// watch, the layout file read, base docks and bars, the trees loaded, the
// first layout), OpenDeskViews by the program. Destruction removes the focus
// watch, writes the variables and the layout file, then destroys every tree.
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "docking/core/dock_trees.h"
#include "docking/core/layout_document.h"
#include "docking/core/tab_pane.h"
#include "docking/core/windows.h"

class QDockWidget;
class QMdiArea;

namespace Docking {

class CDockClientArea;
class CFloatingWnd;

// The sizes of a small caption and of a sizing border: the floating
// windows are drawn with them and cascading steps by their sum.
inline constexpr int kSmallCaptionHeight = 17;
inline constexpr int kSizingBorder = 4;

// The auto-hide bar of one side as the frame sees it. A bar without tabs
// is hidden and takes no room.
class ISlideBar {
  public:
    virtual ~ISlideBar() = default;
    virtual QWidget* Widget() = 0;
    virtual int TabCount() const = 0;
    // The bar's thickness.
    virtual int GetSize() const = 0;
    virtual void AddPane(CTabPane* pane) = 0;
    virtual void RemovePane(CTabPane* pane) = 0;
    // Top and bottom bars keep their slide-outs clear of the side bars.
    virtual void SetOffsets(int left, int right) = 0;
};

class CMDIDockFrame : public QMainWindow, public IDockFrame {
  public:
    // The control id of the slide bars and the MDI area.
    static constexpr int kSlideBarId = 1234;
    static constexpr int kMdiClientId = 0xE900;

    explicit CMDIDockFrame(std::string layout_path = "./ini/Zezize.ap", QWidget* parent = nullptr);
    ~CMDIDockFrame() override;
    CMDIDockFrame(const CMDIDockFrame&) = delete;
    CMDIDockFrame& operator=(const CMDIDockFrame&) = delete;

    // Creation; false when the frame could not be made.
    bool Create();
    bool IsCreated() const { return trees_ != nullptr; }

    // Added operations, in slot order.
    virtual bool IsDockView(const QObject* object) const;
    // A tab's view closes; false keeps it open.
    virtual bool OnCloseView(const std::string& key, IPaneView* view);
    virtual void OnViewActivated(const std::string& key);
    // A tab pane's window (or a floating window) took (flag) the focus.
    virtual void SetActivePane(QWidget* pane, bool flag);
    virtual void OnPaneDestroyed(QWidget* pane);
    virtual void OpenDeskViews() = 0;
    virtual void OpenView(const std::string& key);
    virtual void SaveGrids(tinyxml2::XMLElement* node);
    virtual void OnFirstStart();

    // Views and keys.
    void AddView(const std::string& key, QWidget* view, const std::string& caption,
                 const Rect& rect);
    void ActivateView(const std::string& key);
    void CloseView(const std::string& key);
    CTabPane* FindPane(const std::string& key) const;
    bool UndockTab(const std::string& key, CTabPane* pane = nullptr);
    // A new tab pane, its window made in the frame's client area when it
    // gets its first view.
    CTabPane* CreatePaneWindow();
    // A new floating root (rows) holding the pane; not yet floated.
    CVirtualPane* FloatNewPane(CTabPane* pane);

    // The layout file.
    CLayoutDocument* Document() const { return doc_.get(); }
    void LoadVariables();
    bool LoadPanes();
    void LoadLayout();
    void SaveVariables();
    void SavePanes();
    void SaveGridsNode();
    void RemoveOpenPanes();
    tinyxml2::XMLElement* GetSettingsNode(const char* name);
    static int GetLayoutVersion() { return CDockTrees::kLayoutVersion; }
    bool IsLayoutSaved() const;
    void SetLayoutSaved(bool saved);
    void CollectVisibleKeys(std::vector<std::string>& keys) const;
    void CollectAllKeys(std::vector<std::string>& keys) const;

    // Docking services.
    struct DragRequest {
        Point screen;
        Rect rect;
        CFloatingWnd* floating = nullptr;  // a floating window's drag
        CTabPane* pane = nullptr;          // or a pane's
        bool single_tab = false;
    };
    // What runs a drag to its drop; answers the tracking result. The frame
    // runs a CDragContext (drag_context.h) unless another is installed; an
    // empty one drops where the drag started.
    using DragRunner = std::function<bool(CMDIDockFrame& frame, const DragRequest& drag)>;
    void SetDragRunner(DragRunner runner) { drag_runner_ = std::move(runner); }
    bool TrackFloatingDrag(Point screen, const Rect& rect, CFloatingWnd* window);
    bool TrackPaneDrag(Point screen, const Rect& rect, CTabPane* pane, bool single_tab);
    bool IsDragging() const { return dragging_; }

    // The widget at a screen point; the program's is QApplication::widgetAt.
    using WindowFromPointFn = std::function<QWidget*(QPoint global)>;
    static void SetWindowFromPoint(WindowFromPointFn fn);
    static QWidget* WindowFromPoint(QPoint global);

    // The drop target under a screen point: a pane's edge zone (16, 32,
    // 64, 128, 256 inside) with its half as preview, or a side of the
    // centre area (zone | 0x200); 0 when none.
    int HitTestDockTarget(Point screen, Rect* preview, CVirtualPane** node, CTabPane** pane,
                          QWidget* excluded);
    void DockAtPoint(CVirtualPane* node, Point screen);
    void DockToTarget(CVirtualPane* node, CTabPane* target, int flags, Size hint);
    void AddAutoHidePane(int side, CTabPane* pane);
    void RemoveAutoHidePane(int side, CTabPane* pane);
    // The base dock whose side bits are `side`; null for any other value.
    CVirtualPane* GetBaseDockOfSide(int side) const;
    // The child of that dock bordering the centre area, when a slider.
    CDockSlider* FindEdgeSlider(int side) const;
    void CollectAllPanes(std::vector<CTabPaneNode*>& list) const;
    void EnableLayout(bool enable);
    bool IsLayoutEnabled() const { return layout_enabled_; }
    void RefreshAllPanes();
    int GetColorDepth() const { return color_depth_; }
    // 0, 1, 2 and 4 are stored (with `apply`, 0 splits every tab group so
    // that each view floats alone); any other value is refused. Answers the
    // value in effect.
    int SetDockingType(int type, bool apply);
    int GetDockingType() const { return docking_type_; }
    void SetOpeningDeskViews(bool opening) { opening_desk_views_ = opening; }

    // Window arrangement (commands 302, 303, 304).
    void CollectFloatingWindows(std::vector<CFloatingWnd*>& list) const;
    void CascadePanes();
    // The first start's layout: every pane docked at a side of the main
    // window (its dock widgets) made at least as wide (left, right) or as
    // high (top, bottom) as its caption and its content need; never more
    // than a third of the frame, never narrower than it is.
    void FitDockedPanes();
    // What a dock widget needs across its side: its caption whole (with
    // its buttons) and its content's least size.
    static int DockedPaneMinimum(const QDockWidget& pane, Qt::Orientation across);
    void TileHorizontally();
    void TileVertically();

    // The frame's parts.
    QMdiArea* MdiArea() const { return mdi_area_; }
    QWidget* ClientArea() const;
    ISlideBar* SlideBar(int index) const;
    CDockTrees* Trees() const { return trees_.get(); }
    Size MinTrackSize() const { return min_track_; }
    // The centre rectangle in screen coordinates.
    Rect CenterScreenRect() const;

    // IDockFrame
    void RecalcLayout(bool notify) override;
    void AddFloatingTree(CVirtualPane* node) override;
    bool IsFloatingTree(const CVirtualPane* node) const override;
    void RemoveFloatingTree(CVirtualPane* node) override;
    Rect GetCenterRect() const override { return center_; }
    Rect GetDockAreaRect() const override { return dock_area_; }
    CVirtualPane* GetBaseDock(int index) const override;
    IDockHost* GetHost() override;
    std::unique_ptr<ISliderWindow> NewSliderWindow(CDockSlider& slider) override;
    std::unique_ptr<IFloatingWindow> NewFloatingWindow() override;
    std::unique_ptr<CTabPaneNode> NewPaneNode() override;

  protected:
    // The auto-hide bar of a side-table row (a CSlideBar).
    virtual std::unique_ptr<ISlideBar> NewSlideBar(int style);
    // The system colours changed: the look is made again and every pane
    // repainted.
    virtual void OnSysColorChange();

    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    class PaneFrame;
    friend class CDockClientArea;

    void InstallDockHook();
    void RemoveDockHook();
    void OnFocusChanged(QWidget* old, QWidget* now);
    void OnDestroy();
    void LayoutSlideBars(Rect& rect);
    void SplitAllTabGroups();
    void Arrange(int how);

    std::string layout_path_;
    std::unique_ptr<PaneFrame> pane_frame_;
    CDockClientArea* client_ = nullptr;
    QMdiArea* mdi_area_ = nullptr;
    std::array<std::unique_ptr<ISlideBar>, 4> bars_;
    std::unique_ptr<CLayoutDocument> doc_;
    std::unique_ptr<CDockTrees> trees_;
    QPointer<QWidget> active_pane_;
    Rect center_;
    Rect dock_area_;
    Size min_track_;
    bool layout_enabled_ = true;
    bool in_layout_ = false;
    bool opening_desk_views_ = false;
    bool hooked_ = false;
    bool destroyed_ = false;
    bool dragging_ = false;
    int color_depth_ = 0;
    int docking_type_ = 2;
    DragRunner drag_runner_;
};

}  // namespace Docking
