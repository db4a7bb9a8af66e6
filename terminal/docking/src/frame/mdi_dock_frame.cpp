/*
 * Runs a main window whose panes live in trees: four base docks around a central MDI area, plus
 * floating trees with windows of their own. Create builds the client area, layout document, trees
 * and slide bars in that order, then loads the layout. Pane windows call back through PaneFrame,
 * which forwards to the frame. Docking operations switch layout off, edit the trees and switch it
 * on again, which ends in one RecalcLayout. That pass places bars, docks and MDI area and stores
 * the center rectangle that later hit tests and window arranging read.
 */
#include "docking/mdi_dock_frame.h"

#include <QApplication>
#include <QDockWidget>
#include <QStyle>
#include <QMdiArea>
#include <QScreen>
#include <algorithm>

#include "controls/message_event.h"
#include "docking/core/dock_slider.h"
#include "docking/core/frame_layout.h"
#include "docking/core/tab_pane_node.h"
#include "docking/core/virtual_pane.h"
#include "docking/dock_host.h"
#include "docking/dock_view.h"
#include "docking/drag_context.h"
#include "docking/floating_wnd.h"
#include "docking/generic_pane.h"
#include "docking/slide_bar.h"
#include "docking/slider_window.h"

namespace Docking {

namespace {

// A cross-cast between two unrelated bases, so it yields null for a null view and for a view that
// is not a widget; callers test the result.
QWidget* WidgetOf(IPaneView* view) {
    return dynamic_cast<QWidget*>(view);
}

// From `w` up through its parents, the first tab pane window; the walk
// stops at `stop` (a frame) when given.
CGenericPane* PaneAbove(QWidget* w, const QWidget* stop = nullptr) {
    // The walk starts with `w` itself, so a pane window finds itself. `stop` is compared before
    // the cast, and a null `w` gives null.
    for (; w; w = w->parentWidget()) {
        if (w == stop) return nullptr;
        if (auto* pane = dynamic_cast<CGenericPane*>(w)) return pane;
    }
    return nullptr;
}

// Right and bottom come out exclusive: x 10 with width 100 gives right 110, whereas QRect::right()
// would say 109. Building from width and height avoids that off-by-one.
Rect ToRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Null for a null node, for a node without a floating window, and for a window of another
// IFloatingWindow type.
CFloatingWnd* FloatingOf(CVirtualPane* node) {
    return node ? dynamic_cast<CFloatingWnd*>(CVirtualPane::GetFloatingWndOf(node)) : nullptr;
}

// Returned by reference so that SetWindowFromPoint can replace it. The static is shared by all
// frames in the process.
CMDIDockFrame::WindowFromPointFn& PointLookup() {
    static CMDIDockFrame::WindowFromPointFn fn;
    return fn;
}

}  // namespace

// The client area below the main window's bars: the trees' host, laid out
// again whenever its size changes.
class CDockClientArea : public CDockHostWidget {
  public:
    explicit CDockClientArea(CMDIDockFrame* frame) : CDockHostWidget(frame), frame_(frame) {}

  protected:
    void resizeEvent(QResizeEvent* e) override {
        CDockHostWidget::resizeEvent(e);
        frame_->RecalcLayout(true);
    }
    // An unpinned pane outside its slide-out lost or gained a tab: its bar
    // takes or gives up room.
    bool event(QEvent* e) override {
        // From() gives null for other events, which then go to the base class. Returning true ends
        // the handling of the two tab messages here.
        if (auto* m = QorControls::CMessageEvent::From(e);
            m && (m->Message() == kPaneTabClosedMessage || m->Message() == kPaneTabAddedMessage)) {
            frame_->RecalcLayout(true);
            for (int i = 0; i < 4; ++i)
                if (ISlideBar* bar = frame_->SlideBar(i)) bar->Widget()->update();
            return true;
        }
        return CDockHostWidget::event(e);
    }

  private:
    CMDIDockFrame* frame_;
};

// What the tab panes ask of the frame, passed on to its operations: a view
// the frame lets close is destroyed.
class CMDIDockFrame::PaneFrame : public IPaneFrame {
  public:
    explicit PaneFrame(CMDIDockFrame& frame) : frame_(frame) {}
    bool OnCloseView(const std::string& key, IPaneView* view) override {
        // A refusal leaves the view untouched. On consent the view disappears at once, but
        // deleteLater keeps the object alive until the event loop runs again, so a close started
        // from the view's own handler can still return into it.
        if (!frame_.OnCloseView(key, view)) return false;
        if (QWidget* w = WidgetOf(view)) {
            w->hide();
            w->deleteLater();
        }
        return true;
    }
    void SetActivePane(CTabPane* pane, bool active) override {
        frame_.SetActivePane(GenericPaneOf(pane), active);
    }
    void OnViewActivated(const std::string& key) override {
        // A floating window gives the focus back to the view selected last.
        if (CTabPane* pane = frame_.FindPane(key)) {
            const int i = pane->FindTab(key);
            if (CFloatingWnd* w = FloatingOf(CVirtualPane::FindFloatingRoot(pane->Leaf()));
                w && i >= 0)
                if (QWidget* view = WidgetOf(pane->Tabs()[i].view)) w->SetFocusWnd(view);
        }
        frame_.OnViewActivated(key);
    }
    void TrackPaneDrag(Point screen, const Rect& rect, CTabPane* pane, bool single) override {
        frame_.TrackPaneDrag(screen, rect, pane, single);
    }
    void AddAutoHidePane(int side, CTabPane* pane) override { frame_.AddAutoHidePane(side, pane); }
    void RemoveAutoHidePane(int side, CTabPane* pane) override {
        frame_.RemoveAutoHidePane(side, pane);
    }
    void UndockTab(CTabPane* pane, const std::string& key) override { frame_.UndockTab(key, pane); }
    void OnPaneDestroyed(CTabPane* pane) override {
        // A pane going away leaves the auto-hide bars first.
        for (int i = 0; i < 4; ++i)
            if (auto* bar = dynamic_cast<CSlideBar*>(frame_.SlideBar(i))) bar->ForgetPane(pane);
        frame_.OnPaneDestroyed(GenericPaneOf(pane));
    }
    std::unique_ptr<IPaneWindow> NewPaneWindow(CTabPane& pane) override {
        return NewGenericPaneWindow(pane);
    }

  private:
    CMDIDockFrame& frame_;
};

// The trees and the layout document do not exist until Create(), which is why most methods test
// trees_ or doc_ first. PaneFrame just keeps the reference to this half-built frame.
CMDIDockFrame::CMDIDockFrame(std::string layout_path, QWidget* parent)
    : QMainWindow(parent),
      layout_path_(std::move(layout_path)),
      pane_frame_(std::make_unique<PaneFrame>(*this)),
      drag_runner_(&RunDockingDrag) {
    WatchApplicationQuit();
}

// OnDestroy needs the document and trees to save, so it runs first. The bars go last because a
// pane destroyed on the way reports to PaneFrame::OnPaneDestroyed, which asks for each bar. While
// trees_ is being deleted it already reads as null, so calls back into the frame that test it do
// nothing.
CMDIDockFrame::~CMDIDockFrame() {
    OnDestroy();
    doc_.reset();
    trees_.reset();
    for (auto& bar : bars_) bar.reset();
}

// --- Creation and destruction ----------------------------------------------

bool CMDIDockFrame::Create() {
    // A second call keeps what the first one built and still reports success.
    if (trees_) return true;
    const QScreen* screen = QGuiApplication::primaryScreen();
    color_depth_ = screen ? screen->depth() : 0;

    client_ = new CDockClientArea(this);
    client_->setObjectName(QStringLiteral("DockClientArea"));
    // A child of the client area, so RecalcLayout can set its geometry directly in client
    // coordinates. client_ must be set before the bars and trees are used, since NewSlideBar and
    // GetHost hand it out.
    mdi_area_ = new QMdiArea(client_);
    mdi_area_->setObjectName(QStringLiteral("MdiClient%1").arg(kMdiClientId));
    setCentralWidget(client_);

    InstallDockHook();
    doc_ = std::make_unique<CLayoutDocument>(layout_path_);
    doc_->Load();  // a missing or unreadable file leaves the document empty

    trees_ = std::make_unique<CDockTrees>(this);
    // bars_[i] belongs to row i of kSideTable; LayoutSlideBars and the auto-hide calls rely on the
    // same index.
    for (int i = 0; i < 4; ++i) {
        const int style = kSideTable[i].side | kSideTable[i].stacking;
        bars_[i] = NewSlideBar(style);
    }
    // Loading comes after the bars are made: AddAutoHidePane silently drops a pane whose side has
    // no bar yet.
    LoadVariables();
    LoadLayout();
    RecalcLayout(true);
    return true;
}

// Runs once, and not at all if Create never ran; the destructor's call is then harmless after an
// earlier one. The focus watch is removed first so that teardown does not send focus changes to
// dying panes, the variables are saved while the panes still exist, and layout is switched off so
// that their removal does not start RecalcLayout.
void CMDIDockFrame::OnDestroy() {
    if (destroyed_ || !trees_) return;
    destroyed_ = true;
    RemoveDockHook();
    SaveVariables();
    doc_->Save();
    layout_enabled_ = false;
    trees_->DestroyAllPanes();
}

std::unique_ptr<ISlideBar> CMDIDockFrame::NewSlideBar(int style) {
    return std::make_unique<CSlideBar>(style, this, client_);
}

// --- The focus watch ---------------------------------------------------------

void CMDIDockFrame::InstallDockHook() {
    // hooked_ keeps connect and disconnect paired. Without it a second call would connect the slot
    // again and each focus change would arrive twice.
    if (hooked_) return;
    hooked_ = true;
    connect(qApp, &QApplication::focusChanged, this, &CMDIDockFrame::OnFocusChanged);
    // A filter on the application object sees the events of all objects in its thread, so
    // eventFilter also learns of floating windows being activated.
    qApp->installEventFilter(this);
}

void CMDIDockFrame::RemoveDockHook() {
    if (!hooked_) return;
    hooked_ = false;
    disconnect(qApp, &QApplication::focusChanged, this, &CMDIDockFrame::OnFocusChanged);
    qApp->removeEventFilter(this);
}

// Loss is reported before gain. When the focus moves between two children of one pane, that pane
// hears false and then true, so the last word is that it has the focus. Either widget may be null,
// and then that half is skipped.
void CMDIDockFrame::OnFocusChanged(QWidget* old, QWidget* now) {
    if (CGenericPane* losing = PaneAbove(old)) losing->Node()->OnFocusChange(false);
    if (CGenericPane* gaining = PaneAbove(now, this)) gaining->Node()->OnFocusChange(true);
}

bool CMDIDockFrame::eventFilter(QObject* watched, QEvent* e) {
    // Window activation also reaches child widgets, hence the isWindow() test. focusWidget() may
    // be null, in which case no pane is found. The event itself is not consumed here.
    if (e->type() == QEvent::WindowActivate && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        if (CGenericPane* pane = PaneAbove(static_cast<QWidget*>(watched)->focusWidget()))
            pane->Node()->WatchFocus();
    }
    return QMainWindow::eventFilter(watched, e);
}

void CMDIDockFrame::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) {
        OnSysColorChange();
    } else if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        // The focus goes back to the pane that had it.
        if (active_pane_ && !active_pane_->isAncestorOf(QApplication::focusWidget()))
            active_pane_->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void CMDIDockFrame::OnSysColorChange() {
    RefreshAllPanes();
}

// --- Added operations -----------------------------------------------------------

bool CMDIDockFrame::IsDockView(const QObject* object) const {
    return dynamic_cast<const CDockView*>(object) != nullptr;
}

// Consents to each close, so PaneFrame::OnCloseView goes on to hide and delete the view.
bool CMDIDockFrame::OnCloseView(const std::string&, IPaneView*) {
    return true;
}

void CMDIDockFrame::OnViewActivated(const std::string&) {}

// Deactivation is ignored: active_pane_ keeps naming the last active pane, so that changeEvent can
// return the focus to it when the window becomes active again.
void CMDIDockFrame::SetActivePane(QWidget* pane, bool flag) {
    if (flag) active_pane_ = pane;
}

void CMDIDockFrame::OnPaneDestroyed(QWidget* pane) {
    // Clearing the pointer matters because changeEvent would otherwise use a deleted widget.
    // During teardown the frame does not take the focus.
    if (!pane || active_pane_ != pane) return;
    active_pane_ = nullptr;
    if (!destroyed_) setFocus(Qt::OtherFocusReason);
}

void CMDIDockFrame::OpenView(const std::string&) {}

void CMDIDockFrame::SaveGrids(tinyxml2::XMLElement*) {}

void CMDIDockFrame::OnFirstStart() {}

// --- Views and keys ------------------------------------------------------------

CTabPane* CMDIDockFrame::FindPane(const std::string& key) const {
    if (!trees_) return nullptr;
    for (CVirtualPane* tree : trees_->Trees())
        if (CTabPaneNode* node = tree->FindPane(key)) return dynamic_cast<CTabPane*>(node);
    return nullptr;
}

// The pane is in no tree yet. AddView and UndockTab put it into a new node with FloatNewPane.
CTabPane* CMDIDockFrame::CreatePaneWindow() {
    auto* pane = new CTabPane(this, pane_frame_.get());
    pane->SetParentWnd(GetHost());
    return pane;
}

// Makes the root node of a tree that the frame does not know yet; the caller floats it and then
// registers it with AddFloatingTree.
CVirtualPane* CMDIDockFrame::FloatNewPane(CTabPane* pane) {
    return new CVirtualPane(this, nullptr, GetHost(), pane, kRows);
}

void CMDIDockFrame::AddView(const std::string& key, QWidget* view, const std::string& caption,
                            const Rect& rect) {
    // A widget that is not an IPaneView, or a call before Create, is ignored and the view is not
    // taken over.
    auto* pane_view = dynamic_cast<IPaneView*>(view);
    if (!trees_ || !pane_view) return;
    if (CTabPane* pane = FindPane(key)) {
        // A key shown before finds its tab, hidden, where it was.
        if (!pane->GetParentWnd()) pane->SetParentWnd(GetHost());
        pane->SetTabCaption(key, caption);
        pane->RestorePane();
        const int i = pane->FindTab(key);
        if (pane->Tabs()[i].visible) {
            // Shown already: the new view takes the old one's place.
            QWidget* old = WidgetOf(pane->Tabs()[i].view);
            pane->ShowTab(i, false);
            // The same widget may be added again under its key; comparing the pointers keeps it
            // from being deleted just before it is shown.
            if (old && old != view) old->deleteLater();
        }
        pane->ShowTab(i, true, pane_view, true);
    } else {
        CTabPane* fresh = CreatePaneWindow();
        fresh->AddTab(key, caption, pane_view, rect);
        CVirtualPane* node = FloatNewPane(fresh);
        node->Float({});
        AddFloatingTree(node);
    }
    // Needed in both cases, because a restored pane may take room in a base dock again.
    RecalcLayout(true);
}

void CMDIDockFrame::ActivateView(const std::string& key) {
    CTabPane* pane = FindPane(key);
    if (!pane) return;
    pane->SelectTab(key);
    // Null for a docked pane, which needs no raising because it is part of the main window.
    if (CFloatingWnd* w = FloatingOf(CVirtualPane::FindFloatingRoot(pane->Leaf()))) {
        w->raise();
        w->activateWindow();
    }
}

void CMDIDockFrame::CloseView(const std::string& key) {
    if (CTabPane* pane = FindPane(key)) pane->CloseTab(key);
}

bool CMDIDockFrame::UndockTab(const std::string& key, CTabPane* pane) {
    if (!pane) pane = FindPane(key);
    if (!pane) return false;
    const int i = pane->FindTab(key);
    if (i < 0) return false;
    // A copy, not a reference: RemoveTab below changes the list that holds the record, while the
    // new pane needs the record's contents.
    TabRecord copy = pane->Tabs()[i];
    CTabPane* fresh = CreatePaneWindow();
    fresh->AddTabRecord(copy);
    fresh->SelectTab(key);
    pane->RemoveTab(key);
    // A pane left without a visible tab hides with its leaf.
    if (pane->VisibleTabCount() == 0)
        if (CVirtualPane* leaf = pane->Leaf()) leaf->ShowPane(false, true);
    CVirtualPane* node = FloatNewPane(fresh);
    Rect r;
    fresh->GetSelectedFloatingRect(r);
    if (!node->Float(r)) {
        node->DestroyChildren();
        delete node;
        return false;
    }
    AddFloatingTree(node);
    return true;
}

// --- The layout file -------------------------------------------------------------

void CMDIDockFrame::LoadVariables() {
    // Create makes doc_ before trees_, so testing trees_ covers the document too in this and the
    // other load and save calls.
    if (trees_) trees_->LoadVariables(*doc_);
}

bool CMDIDockFrame::LoadPanes() {
    return trees_ && trees_->LoadPanes(*doc_);
}

void CMDIDockFrame::LoadLayout() {
    if (trees_) trees_->LoadLayout(*doc_);
}

void CMDIDockFrame::SaveVariables() {
    if (trees_) trees_->SaveVariables(*doc_);
}

void CMDIDockFrame::SavePanes() {
    if (trees_) trees_->SavePanes(*doc_);
}

void CMDIDockFrame::SaveGridsNode() {
    // Needs the document but no trees, as the work is done by a static function; the lambda lets
    // SaveGrids fill the element it is handed.
    if (doc_) CDockTrees::SaveGridsNode(*doc_, [this](tinyxml2::XMLElement* e) { SaveGrids(e); });
}

void CMDIDockFrame::RemoveOpenPanes() {
    if (doc_) CDockTrees::RemoveOpenPanes(*doc_);
}

tinyxml2::XMLElement* CMDIDockFrame::GetSettingsNode(const char* name) {
    return doc_ ? doc_->GetSettingsNode(name) : nullptr;
}

bool CMDIDockFrame::IsLayoutSaved() const {
    return trees_ && trees_->IsLayoutSaved();
}

void CMDIDockFrame::SetLayoutSaved(bool saved) {
    if (trees_) trees_->SetLayoutSaved(saved);
}

void CMDIDockFrame::CollectVisibleKeys(std::vector<std::string>& keys) const {
    if (trees_) trees_->CollectVisibleKeys(keys);
}

void CMDIDockFrame::CollectAllKeys(std::vector<std::string>& keys) const {
    if (trees_) trees_->CollectAllKeys(keys);
}

// --- Docking services ------------------------------------------------------------

bool CMDIDockFrame::TrackFloatingDrag(Point screen, const Rect& rect, CFloatingWnd* window) {
    if (dragging_) return false;  // one drag at a time
    dragging_ = true;
    bool result = false;
    // The request names either a window or a pane: here the pane is null, and in TrackPaneDrag the
    // window is.
    if (drag_runner_) result = drag_runner_(*this, {screen, rect, window, nullptr, false});
    dragging_ = false;
    return result;
}

bool CMDIDockFrame::TrackPaneDrag(Point screen, const Rect& rect, CTabPane* pane, bool single_tab) {
    if (dragging_) return false;
    dragging_ = true;
    bool result = false;
    if (drag_runner_) result = drag_runner_(*this, {screen, rect, nullptr, pane, single_tab});
    // Done whatever the runner returned, and even without a runner. A drag refused at the top does
    // not get here, so the drag already running keeps its pending state.
    if (pane) pane->EndDragPending();
    dragging_ = false;
    return result;
}

void CMDIDockFrame::SetWindowFromPoint(WindowFromPointFn fn) {
    // Applies to all frames at once. Setting an empty function brings back the widgetAt lookup.
    PointLookup() = std::move(fn);
}

QWidget* CMDIDockFrame::WindowFromPoint(QPoint global) {
    if (PointLookup()) return PointLookup()(global);
    return QApplication::widgetAt(global);
}

// Looks for a pane under the point first and for an edge of the center area second. The result is
// the zone, with kZoneCenterSide added for a center edge, or 0 for no target. `node` and `pane`
// are written for a pane hit only, `preview` for either kind, and nothing is written on 0, so
// callers must initialize them. A pane inside `excluded` is no target, but the center area is
// still tried.
int CMDIDockFrame::HitTestDockTarget(Point screen, Rect* preview, CVirtualPane** node,
                                     CTabPane** pane, QWidget* excluded) {
    if (CGenericPane* window = PaneAbove(WindowFromPoint(QPoint(screen.x, screen.y)))) {
        CTabPane* target = window->Node();
        const bool inside_excluded = excluded && excluded->isAncestorOf(window);
        const Rect r = target->GetWindowScreenRect();
        const int zone = HitTestEdges(r, screen);
        if (zone != 0 && !inside_excluded) {
            if (preview) *preview = SideHalfRect(r, zone);
            if (pane) *pane = target;
            if (node) *node = target->Leaf();
            return zone;
        }
    }
    const Rect center = CenterScreenRect();
    const int zone = HitTestEdges(center, screen);
    // Over a pane the inside zone is a valid target; over the center area just its edges are.
    if (zone == 0 || zone == kZoneInside) return 0;
    if (preview) *preview = SideHalfRect(center, zone);
    return zone | kZoneCenterSide;
}

void CMDIDockFrame::DockAtPoint(CVirtualPane* node, Point screen) {
    Rect preview;
    CVirtualPane* target = nullptr;
    CTabPane* pane = nullptr;
    // Nothing is excluded here, so the point may hit the moving node itself; the target == node
    // test below catches that.
    const int r = HitTestDockTarget(screen, &preview, &target, &pane, nullptr);
    // A miss comes through here as well: r is 0, the target is still null, and nothing moves.
    if (!(r & kZoneCenterSide)) {
        if (!target || target == node) return;
        // Holds back the relayouts that the moves would cause one by one; EnableLayout(true) then
        // makes a single one with the node in place.
        EnableLayout(false);
        node->SetPinLook(target->IsInBaseDock());
        target->DockAtPoint(node, screen);
        EnableLayout(true);
        return;
    }
    CVirtualPane* dock = GetBaseDockOfSide(r & kSideMask);
    if (!dock) dock = target;
    if (!dock) return;
    EnableLayout(false);
    node->SetPinLook(dock->IsInBaseDock());
    dock->InsertAtInnerEdge(node, preview, true);
    EnableLayout(true);
}

void CMDIDockFrame::DockToTarget(CVirtualPane* node, CTabPane* target, int flags, Size hint) {
    if (flags & kZoneCenterSide) {
        // Clears bits 9 to 14. What is left must equal a side in kSideTable exactly, because
        // GetBaseDockOfSide compares for equality; any other bit left over gives a null dock and
        // nothing moves.
        CVirtualPane* dock = GetBaseDockOfSide(flags & ~0x7E00);
        if (!dock) return;
        EnableLayout(false);
        node->SetPinLook(dock->IsInBaseDock());
        const int side = flags & kSideMask;
        // Of bits 9 to 14, exactly 9 and 14 must be set for the inner edge. With flags of 0x4200
        // plus a side, the mask yields 0x4200 and DockInner runs; any other combination docks at
        // the outer edge.
        if ((flags & 0x7E00) == 0x4200)
            dock->DockInner(node, side, hint);
        else
            dock->DockOuter(node, side, hint);
        EnableLayout(true);
        return;
    }
    CVirtualPane* parent = target ? target->Leaf() : nullptr;
    // Without a target there is nowhere to go, and a node cannot be docked into itself.
    if (!parent || parent == node) return;
    EnableLayout(false);
    node->SetPinLook(parent->IsInBaseDock());
    parent->DockAtTarget(node, target, flags, hint);
    EnableLayout(true);
}

void CMDIDockFrame::AddAutoHidePane(int side, CTabPane* pane) {
    // A value that is no side gives a negative index, and the call does nothing.
    const int i = SideIndex(side);
    if (i >= 0 && bars_[i]) bars_[i]->AddPane(pane);
}

void CMDIDockFrame::RemoveAutoHidePane(int side, CTabPane* pane) {
    const int i = SideIndex(side);
    if (i >= 0 && bars_[i]) bars_[i]->RemovePane(pane);
}

CVirtualPane* CMDIDockFrame::GetBaseDockOfSide(int side) const {
    for (int i = 0; i < 4; ++i)
        if (kSideTable[i].side == side) return GetBaseDock(i);
    return nullptr;
}

// The edge slider is the first child of a reversed dock and the last child of the others. If
// another kind of child stands there, or the dock is empty, the result is null.
CDockSlider* CMDIDockFrame::FindEdgeSlider(int side) const {
    CVirtualPane* dock = GetBaseDockOfSide(side);
    if (!dock || dock->Children().empty()) return nullptr;
    CDockWndBase* child =
        dock->IsReversedDock() ? dock->Children().front() : dock->Children().back();
    return dynamic_cast<CDockSlider*>(child);
}

// Starts from an empty list, unlike CollectFloatingWindows, which adds to what the caller passes.
void CMDIDockFrame::CollectAllPanes(std::vector<CTabPaneNode*>& list) const {
    list.clear();
    if (!trees_) return;
    for (CVirtualPane* tree : trees_->Trees()) tree->CollectPanes(list, false);
}

// A flag and not a count: the first EnableLayout(true) ends the hold, however many times it was
// switched off. Switching on lays out just when the state changes, so repeated calls cost nothing.
void CMDIDockFrame::EnableLayout(bool enable) {
    if (enable == layout_enabled_) return;
    layout_enabled_ = enable;
    if (enable) RecalcLayout(true);
}

void CMDIDockFrame::RefreshAllPanes() {
    if (!trees_) return;
    const std::vector<CVirtualPane*> trees = trees_->Trees();
    for (CVirtualPane* tree : trees) tree->RefreshCaptions();
    for (CVirtualPane* tree : trees) tree->UpdateAllTitles();
}

// An unknown type is handed back with nothing changed. Tab groups are split when the type really
// changes to 0 and `apply` is set; setting 0 again does not split them.
int CMDIDockFrame::SetDockingType(int type, bool apply) {
    if (!IsDockingType(type)) return type;
    if (type != docking_type_) {
        docking_type_ = type;
        if (apply && type == 0) SplitAllTabGroups();
    }
    return docking_type_;
}

void CMDIDockFrame::SplitAllTabGroups() {
    if (!trees_) return;
    EnableLayout(false);
    // Splitting adds floating trees (each already alone) and may take
    // emptied ones away: each tree is split while the frame still holds it.
    const std::vector<CVirtualPane*> trees = trees_->Trees();
    for (CVirtualPane* tree : trees) {
        // Read anew for each tree, since the pass before may have removed some. The old pointer is
        // compared, not followed, until it is found in this list.
        const std::vector<CVirtualPane*> now = trees_->Trees();
        if (std::find(now.begin(), now.end(), tree) != now.end()) tree->SplitTabGroups(nullptr);
    }
    EnableLayout(true);
}

// --- Window arrangement -------------------------------------------------------

void CMDIDockFrame::CollectFloatingWindows(std::vector<CFloatingWnd*>& list) const {
    if (!trees_) return;
    // Collected with possible repeats: windows reached through the base docks, then each visible
    // floating tree's own window and those below it. The last loop drops repeats and windows that
    // no longer exist.
    std::vector<IFloatingWindow*> windows;
    for (int i = 0; i < 4; ++i) trees_->BaseDock(i)->CollectFloatingWindows(windows);
    for (CVirtualPane* tree : trees_->FloatingTrees()) {
        if (!tree->IsVisible() || !tree->IsFloating() || !tree->GetFloatingWnd()) continue;
        windows.push_back(tree->GetFloatingWnd());
        tree->CollectFloatingWindows(windows);
    }
    for (IFloatingWindow* w : windows)
        if (auto* f = dynamic_cast<CFloatingWnd*>(w);
            f && f->Exists() && std::find(list.begin(), list.end(), f) == list.end())
            list.push_back(f);
}

// Takes 302 for a cascade and 303 or 304 for the two tilings. order[i] is the index of the window
// that gets place i, and raising in that order leaves the last one on top. A cascade moves windows
// and keeps their sizes, while tiling sets both. Places are worked out from the center area in
// screen coordinates.
void CMDIDockFrame::Arrange(int how) {
    std::vector<CFloatingWnd*> windows;
    CollectFloatingWindows(windows);
    if (windows.empty()) return;
    std::vector<std::string> titles;
    for (CFloatingWnd* w : windows) titles.push_back(w->Title().toStdString());
    const std::vector<int> order = ArrangeOrder(titles);
    const Rect center = CenterScreenRect();
    const int n = static_cast<int>(windows.size());
    if (how == 302) {
        const std::vector<Point> at =
            CascadePositions(center, n, kSmallCaptionHeight, kSizingBorder);
        for (int i = 0; i < n; ++i) {
            CFloatingWnd* w = windows[order[i]];
            w->move(at[i].x, at[i].y);
            w->raise();
        }
        return;
    }
    const std::vector<Rect> rects = TileRects(center, n, how == 303);
    for (int i = 0; i < n; ++i) {
        CFloatingWnd* w = windows[order[i]];
        w->setGeometry(ToQRect(rects[i]));
        w->raise();
    }
}

void CMDIDockFrame::CascadePanes() {
    Arrange(302);
}

void CMDIDockFrame::TileHorizontally() {
    Arrange(303);
}

void CMDIDockFrame::TileVertically() {
    Arrange(304);
}

// --- Layout ----------------------------------------------------------------------

QWidget* CMDIDockFrame::ClientArea() const {
    return client_;
}

ISlideBar* CMDIDockFrame::SlideBar(int index) const {
    return index >= 0 && index < 4 ? bars_[index].get() : nullptr;
}

Rect CMDIDockFrame::CenterScreenRect() const {
    if (!client_) return center_;
    // Just the corner is mapped, since the size does not change. With the client area at (200,
    // 100) on screen, a center of {50, 30, 650, 430} becomes {250, 130, 850, 530}.
    const QPoint tl = client_->mapToGlobal(QPoint(center_.left, center_.top));
    return {tl.x(), tl.y(), tl.x() + center_.Width(), tl.y() + center_.Height()};
}

// Cuts the bars off `r` and leaves the rest for the docks. Each bar spans the edge as the earlier
// ones left it: in a 1000 by 700 area, a top bar of 24 placed first gets the full 1000, and a left
// bar after it runs from y 24 to 700.
void CMDIDockFrame::LayoutSlideBars(Rect& r) {
    int thickness[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        ISlideBar* bar = bars_[i].get();
        if (!bar) continue;
        // A bar without tabs takes no room, and its thickness stays 0 for the offsets below.
        if (bar->TabCount() == 0) {
            bar->Widget()->hide();
            continue;
        }
        const int t = bar->GetSize();
        thickness[i] = t;
        Rect place = r;
        switch (kSideTable[i].side) {
            case kSideTop:
                place.bottom = r.top + t;
                r.top += t;
                break;
            case kSideBottom:
                place.top = r.bottom - t;
                r.bottom -= t;
                break;
            case kSideLeft:
                place.right = r.left + t;
                r.left += t;
                break;
            default:
                place.left = r.right - t;
                r.right -= t;
                break;
        }
        bar->Widget()->setGeometry(ToQRect(place));
        bar->Widget()->show();
    }
    // Done after the loop because bars 2 and 3 are measured later than bars 0 and 1.
    for (int i : {0, 1})
        if (bars_[i] && bars_[i]->TabCount() > 0) bars_[i]->SetOffsets(thickness[2], thickness[3]);
}

void CMDIDockFrame::RecalcLayout(bool) {
    // in_layout_ stops recursion: setMinimumSize below can grow the window, and the client area's
    // resizeEvent then calls back here. The second pass picks up that new size instead. The
    // argument is unused.
    if (!layout_enabled_ || in_layout_ || !trees_ || !client_) return;
    in_layout_ = true;
    // The windows are placed as one deferred step: nothing is drawn while
    // nodes take their places (some twice, as the refits trim them), and the
    // client area is drawn once at the end.
    const bool updates = client_->updatesEnabled();
    if (updates) client_->setUpdatesEnabled(false);
    // A minimum size that grows the window lays the client area out anew:
    // once more with the new size.
    for (int pass = 0; pass < 2; ++pass) {
        const Rect area = ToRect(client_->rect());
        Rect rest = area;
        const Size min_docks = CalcMinDockSize(
            {trees_->BaseDock(0), trees_->BaseDock(1), trees_->BaseDock(2), trees_->BaseDock(3)},
            GetMinPaneSize());
        // Adds what the window has around the client area to the docks' minimum. With a window of
        // 1000 by 700, a client area of 1000 by 640 and docks needing 400 by 300, the window
        // minimum is 400 by 360.
        min_track_ = {min_docks.cx + width() - area.Width(),
                      min_docks.cy + height() - area.Height()};
        // Order matters: the bars shrink `rest`, the docks are laid out in what remains, and the
        // MDI area gets what LayoutDocks returns.
        LayoutSlideBars(rest);
        dock_area_ = rest;
        center_ = LayoutDocks(
            {trees_->BaseDock(0), trees_->BaseDock(1), trees_->BaseDock(2), trees_->BaseDock(3)},
            trees_->FloatingTrees(), rest, opening_desk_views_);
        mdi_area_->setGeometry(ToQRect(center_));
        const QSize min(min_track_.cx, min_track_.cy);
        if (minimumSize() != min) setMinimumSize(min);
        // An unchanged client area means the first pass holds. Otherwise the loop runs once more
        // and then stops, even if the size moved again.
        if (ToRect(client_->rect()) == area) break;
    }
    if (updates) client_->setUpdatesEnabled(true);
    in_layout_ = false;
}

// --- IDockFrame -------------------------------------------------------------------

void CMDIDockFrame::AddFloatingTree(CVirtualPane* node) {
    if (trees_) trees_->AddFloatingTree(node);
}

bool CMDIDockFrame::IsFloatingTree(const CVirtualPane* node) const {
    return trees_ && trees_->IsFloatingTree(node);
}

void CMDIDockFrame::RemoveFloatingTree(CVirtualPane* node) {
    if (trees_) trees_->RemoveFloatingTree(node);
}

CVirtualPane* CMDIDockFrame::GetBaseDock(int index) const {
    return trees_ ? trees_->BaseDock(index) : nullptr;
}

IDockHost* CMDIDockFrame::GetHost() {
    return client_;
}

std::unique_ptr<ISliderWindow> CMDIDockFrame::NewSliderWindow(CDockSlider& slider) {
    return NewQtSliderWindow(slider);
}

std::unique_ptr<IFloatingWindow> CMDIDockFrame::NewFloatingWindow() {
    return std::make_unique<CFloatingWnd>(this);
}

// Unlike CreatePaneWindow it sets no parent window; AddView supplies the host when it shows a view
// in such a pane. The panes keep a plain pointer to pane_frame_, which therefore has to outlive
// the trees.
std::unique_ptr<CTabPaneNode> CMDIDockFrame::NewPaneNode() {
    return std::make_unique<CTabPane>(this, pane_frame_.get());
}

// --- The first start's docked panes ------------------------------------------------

int CMDIDockFrame::DockedPaneMinimum(const QDockWidget& pane, Qt::Orientation across) {
    const QWidget* content = pane.widget();
    // The larger of the dock widget's own hint and the content's hint plus 2 pixels each way.
    // Without content, QSize() is (-1, -1) and changes nothing.
    const QSize least = pane.minimumSizeHint().expandedTo(
        content ? content->minimumSizeHint() + QSize(2, 2) : QSize());
    const QStyle* style = pane.style();
    const int margin = style->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, &pane);
    const int frame = style->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, &pane);
    const int button = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &pane) +
                       2 * style->pixelMetric(QStyle::PM_DockWidgetTitleBarButtonMargin,
                                              nullptr, &pane);
    int buttons = 0;
    if (pane.features() & QDockWidget::DockWidgetClosable) ++buttons;
    if (pane.features() & QDockWidget::DockWidgetFloatable) ++buttons;
    // The width at which the title and its buttons fit. A 120 pixel title, two buttons of 16 + 2 *
    // 2 = 20, margin 2, frame 1 and an average character of 7 give 120 + 40 + 6 + 7 = 173. It
    // counts for the width alone, not for the height.
    const int caption = pane.fontMetrics().horizontalAdvance(pane.windowTitle()) +
                        buttons * button + 2 * (margin + frame) + pane.fontMetrics().averageCharWidth();
    if (across == Qt::Horizontal) return std::max(least.width(), caption);
    return least.height();
}

// Enlarges docked panes that are too small and never shrinks one. The need is capped at a third of
// the window: at 1200 wide, a pane needing 500 is given 400, so one 300 wide grows to 400 and one
// 420 wide stays.
void CMDIDockFrame::FitDockedPanes() {
    QList<QDockWidget*> wide, high;
    QList<int> widths, heights;
    for (QDockWidget* pane : findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        // Floating and hidden panes take no room in the dock areas.
        if (pane->isFloating() || pane->isHidden()) continue;
        const Qt::DockWidgetArea area = dockWidgetArea(pane);
        if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
            const int need = std::min(DockedPaneMinimum(*pane, Qt::Horizontal), width() / 3);
            if (pane->width() < need) {
                wide.push_back(pane);
                widths.push_back(need);
            }
        } else if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
            const int need = std::min(DockedPaneMinimum(*pane, Qt::Vertical), height() / 3);
            if (pane->height() < need) {
                high.push_back(pane);
                heights.push_back(need);
            }
        }
    }
    // resizeDocks pairs the two lists by index, which is why they are filled together. Passing all
    // panes of one direction in a single call lets Qt weigh them against each other.
    if (!wide.isEmpty()) resizeDocks(wide, widths, Qt::Horizontal);
    if (!high.isEmpty()) resizeDocks(high, heights, Qt::Vertical);
}

}  // namespace Docking
