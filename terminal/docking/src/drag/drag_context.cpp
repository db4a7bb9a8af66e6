/*
 * Runs one docking drag from the first pointer position to the drop or the cancel, inside a nested
 * event loop. Track prepares a floating window, or a pane that may first have to float, and
 * RunLoop then grabs the input and installs the event filter. The filter passes pointer moves to
 * Move, which keeps the dragged rectangle, the hit and the target pane current, and it reports the
 * end through Finish. After the loop, a drop goes to Drop and anything else to EndDrag. The mode
 * is chosen in the constructor: markers with a preview and a picture of the window, or a plain
 * outline.
 */
#include "docking/drag_context.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QTimer>
#include <algorithm>

#include "docking/core/drag_geometry.h"
#include "docking/core/tab_pane.h"
#include "docking/core/virtual_pane.h"
#include "docking/dock_markers.h"
#include "docking/floating_wnd.h"
#include "docking/generic_pane.h"
#include "drag_outline.h"

namespace Docking {

namespace {

// Set by the aboutToQuit handler and not cleared again here.
bool g_quitting = false;
// Set by Track once its first checks have passed, and cleared by the destructor of the same
// context so that Current never returns a deleted one.
CDragContext* g_current = nullptr;

// QRect takes a size where Rect holds a right and bottom edge: {10, 20, 110, 70} becomes x 10, y
// 20, 100 wide and 50 high.
QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The first marker window at or above the widget under a screen point.
CDockPointerWnd* MarkerAt(Point p) {
    for (QWidget* w = CMDIDockFrame::WindowFromPoint(QPoint(p.x, p.y)); w; w = w->parentWidget())
        if (auto* marker = dynamic_cast<CDockPointerWnd*>(w)) return marker;
    return nullptr;
}

// Hidden at once and deleted from the event loop: the window may be the
// receiver of the event being handled.
template <typename W>
void Dispose(W*& w) {
    // Null is accepted because EndDrag can run before every window has been made.
    if (!w) return;
    w->hide();
    w->deleteLater();
    // The pointer is taken by reference, so the caller's member is already null when the delayed
    // delete runs.
    w = nullptr;
}

// The offset of the pointer below a dragged floating window's top: the
// middle of its small caption, below its border.
int CaptionOffset() {
    static const int offset = CaptionGrabOffset(kSmallCaptionHeight, kSizingBorder);
    return offset;
}

}  // namespace

// closingDown turns true only while the application object is being destroyed; the flag covers the
// time from aboutToQuit until then.
bool IsApplicationQuitting() {
    return g_quitting || QCoreApplication::closingDown();
}

// Connects once per process. A call made before the application object exists leaves `watching`
// false, so a later call can still connect.
void WatchApplicationQuit() {
    static bool watching = false;
    if (watching || !QCoreApplication::instance()) return;
    watching = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { g_quitting = true; });
}

CDragContext* CDragContext::Current() {
    return g_current;
}

CDragContext::CDragContext(CMDIDockFrame* frame, CFloatingWnd* window)
    : frame_(frame), floating_(window) {
    // Only the marker sets and tags are filled in here; the windows stay null until Track makes
    // them, which it does in marker mode alone.
    for (size_t i = 0; i < frame_markers_.size(); ++i)
        frame_markers_[i] = {kFrameMarkers[i].markers, kFrameMarkers[i].tag, nullptr};
    SelectDragMode();
}

// With tear_off set, only the selected tab of the pane leaves it; otherwise the pane's whole leaf
// is dragged.
CDragContext::CDragContext(CMDIDockFrame* frame, CTabPane* source, bool tear_off)
    : frame_(frame), source_(source), tear_off_(tear_off) {
    for (size_t i = 0; i < frame_markers_.size(); ++i)
        frame_markers_[i] = {kFrameMarkers[i].markers, kFrameMarkers[i].tag, nullptr};
    SelectDragMode();
}

// A drag still being tracked ends as not dropped, which gives back the grab and removes the drag's
// windows.
CDragContext::~CDragContext() {
    if (g_current == this) g_current = nullptr;
    if (tracking_) EndDrag(false);
}

bool CDragContext::OutlineShown() const {
    return outline_ && outline_->IsShown();
}

// Docking type 2 selects the markers. Any other type, and a null frame, selects the outline.
void CDragContext::SelectDragMode() {
    mode_ = frame_ && frame_->GetDockingType() == 2 ? kMarkers : kOutline;
}

// --- Track -----------------------------------------------------------------------

bool CDragContext::Track(Point point, const Rect& rect) {
    if (!frame_ || (!floating_ && !source_)) return false;
    // A drag that starts while the application quits ends before it shows
    // anything.
    if (IsApplicationQuitting()) return false;
    // From here on tracking_ decides two things: the event filter ignores everything while it is
    // false, and the destructor ends the drag if it is still true.
    g_current = this;
    tracking_ = true;
    target_ = nullptr;
    target_rect_ = {};
    // An empty rectangle from the caller is replaced by fallback_rect_, which Move shifts together
    // with the dragged one.
    drag_rect_ = rect.Empty() ? fallback_rect_ : rect;
    // This must come before the first Move, since in outline mode it creates the object that Move
    // draws with.
    BeginDrag();
    hit_rect_ = {};
    outline_rect_ = {};
    last_outline_ = {};
    last_size_ = {};
    // The first Move below is called with this same point, so its delta is zero and the rectangle
    // placed here is not shifted again.
    last_point_ = point;
    drag_rect_ = CentreOnPoint(drag_rect_, point);
    outline_rect_ = drag_rect_;
    hit_ = frame_->HitTestDockTarget(last_point_, &hit_rect_, nullptr, nullptr, floating_);
    // In outline mode a docked pane stays docked while the pointer moves; floating or docking it
    // is left to Drop.
    if (mode_ == kOutline) {
        Move(last_point_);
        return RunLoop();
    }

    if (!floating_) {
        // The pane (or its torn-off tab) floats at once.
        CVirtualPane* node = tear_off_ ? TearOff() : source_->Leaf();
        if (!node) {
            // Neither a grab nor a drag window exists yet, so clearing tracking_ is enough, and it
            // keeps the destructor from calling EndDrag.
            tracking_ = false;
            return false;
        }
        node->GetFloatingRect(drag_rect_);
        if (tear_off_) {
            drag_rect_ = PlaceUnderCaption(drag_rect_, point, CaptionOffset());
        } else {
            // The rectangle first moves to the pane's own screen corner: with s.left at 300 and
            // drag_rect_.left at 50 it shifts by 250.
            const Rect s = node->GetScreenRect();
            drag_rect_ = drag_rect_.Offset(s.left - drag_rect_.left, s.top - drag_rect_.top);
            drag_rect_ = CentreOnPoint(drag_rect_, point);
        }
        const bool floated = node->Float(drag_rect_);
        if (tear_off_) {
            if (!floated) {
                node->DestroyChildren();
                delete node;
                tracking_ = false;
                return false;
            }
            frame_->AddFloatingTree(node);
        }
        floating_ = dynamic_cast<CFloatingWnd*>(node->GetFloatingWnd());
        if (!floating_) {
            tracking_ = false;
            return false;
        }
        // From now on this is the drag of a floating window. Grabber looks at source_ first, so
        // leaving it set would grab the input through the old pane.
        source_ = nullptr;
        node->SetPinLook(false);
        outline_rect_ = drag_rect_;
    }

    // The candidates: every visible pane but the dragged tree's own.
    std::vector<CTabPaneNode*> own;
    if (CVirtualPane* content = floating_->GetContent()) content->CollectPanes(own, true);
    std::vector<CTabPaneNode*> all;
    frame_->CollectAllPanes(all);
    candidates_.clear();
    for (CTabPaneNode* node : all) {
        auto* pane = dynamic_cast<CTabPane*>(node);
        // A pane without a visible window has no screen area to aim at, so it is no candidate.
        if (!pane || !pane->IsVisible() || !pane->HasWindow()) continue;
        CGenericPane* window = GenericPaneOf(pane);
        if (!window || !window->isVisible()) continue;
        candidates_.push_back(pane);
    }
    for (CTabPaneNode* node : own) {
        auto it = std::find(candidates_.begin(), candidates_.end(), node);
        if (it != candidates_.end()) candidates_.erase(it);
    }

    // Each create call stands to the left of `&& made`, so it runs even after an earlier failure,
    // and one test below covers them all.
    bool made = true;
    preview_ = new CDockTranspWnd;
    made = preview_->CreatePreview({}, frame_) && made;
    snapshot_ = new CDockTranspWnd;
    made = snapshot_->CreatePreview(floating_->GetWindowRect(), frame_) && made;
    // repaint works at once, unlike update, so the picture taken next shows the current contents.
    // Both must happen before the window is hidden.
    floating_->repaint();
    snapshot_->TakeSnapshot(floating_);
    // The frame keeps the application active while the window hides.
    const bool active = floating_->isActiveWindow();
    floating_->hide();
    if (active) frame_->activateWindow();

    pane_cross_ = new CDockPointerWnd(0);
    made = pane_cross_->CreateMarkers({0, 0, 100, 100}, frame_, kMarkerAll, true) && made;
    pane_cross_->hide();  // shown over a pane by the moves

    const Rect centre = frame_->CenterScreenRect();
    const Rect area = DockAreaScreenRect();
    // The marker tagged kCentreCrossTag is placed by the frame's centre rectangle, the others by
    // the dock area.
    for (MarkerRecord& m : frame_markers_) {
        m.window = new CDockPointerWnd(m.tag);
        made = m.window->CreateMarkers(m.tag == kCentreCrossTag ? centre : area, frame_, m.markers,
                                       false) &&
               made;
        m.window->show();
    }
    if (!made) {
        // The dragged window is hidden by now; ending the drag as not dropped shows it again.
        EndDrag(false);
        return false;
    }
    Move(last_point_);
    return RunLoop();
}

// Only the top-left corner is mapped and the size is added to it: a corner that maps to 400, 300
// with an area of 800 by 600 gives {400, 300, 1200, 900}. Without a client widget the rectangle is
// returned as the frame gave it.
Rect CDragContext::DockAreaScreenRect() const {
    const Rect a = frame_->GetDockAreaRect();
    QWidget* client = frame_->ClientArea();
    if (!client) return a;
    const QPoint tl = client->mapToGlobal(QPoint(a.left, a.top));
    return {tl.x(), tl.y(), tl.x() + a.Width(), tl.y() + a.Height()};
}

void CDragContext::BeginDrag() {
    // What waits to be painted is painted before the drag shows anything.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    last_outline_ = {};
    last_size_ = {};
    if (mode_ == kOutline) outline_ = std::make_unique<CDragOutline>(frame_);
}

// Moves the selected tab into a new pane and returns that pane's node, or null when the selected
// key names no tab. The caller has to float the node and add it to the frame's floating trees, or
// dock it.
CVirtualPane* CDragContext::TearOff() {
    const std::string key = source_->GetSelectedKey();
    const int i = source_->FindTab(key);
    if (i < 0) return nullptr;
    // A copy by value, because RemoveTab below changes the list this record comes from.
    const TabRecord copy = source_->Tabs()[i];
    CTabPane* fresh = frame_->CreatePaneWindow();
    fresh->AddTabRecord(copy);
    fresh->SelectTab(key);
    source_->RemoveTab(key);
    // A pane left without a visible tab hides with its leaf.
    if (source_->VisibleTabCount() == 0)
        if (CVirtualPane* leaf = source_->Leaf()) leaf->ShowPane(false, true);
    return frame_->FloatNewPane(fresh);
}

// --- The loop ----------------------------------------------------------------------

QWidget* CDragContext::Grabber() const {
    if (source_) return GenericPaneOf(source_);
    if (floating_ && floating_->isVisible()) return floating_;
    // The window hides in the marker mode: its picture takes its place.
    return snapshot_;
}

bool CDragContext::RunLoop() {
    // Another window holds the mouse: the drag ends before it runs.
    if (QWidget::mouseGrabber() || !Grabber()) {
        // Nothing is grabbed at this point, yet the windows Track made must go and a hidden
        // floating window must come back.
        EndDrag(false);
        return false;
    }
    grabber_ = Grabber();
    grabber_->grabMouse();
    grabber_->grabKeyboard();
    // A filter on the application sees events before their receivers do, so the drag works
    // whichever widget an event is meant for.
    qApp->installEventFilter(this);
    const QMetaObject::Connection quit =
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Finish(kCancelled); });
    // The grabber can be destroyed while the loop runs, for instance when its pane is closed; the
    // drag cannot go on without it.
    const QMetaObject::Connection gone =
        connect(grabber_, &QObject::destroyed, this, [this] { Finish(kCancelled); });
    // A grab taken by another widget is told to nobody: it is looked for.
    QTimer grab_watch;
    grab_watch.setInterval(kGrabWatchInterval);
    connect(&grab_watch, &QTimer::timeout, this, [this] {
        if (!grabber_ || QWidget::mouseGrabber() != grabber_) Finish(kCancelled);
    });
    grab_watch.start();
    QEventLoop loop;
    loop_ = &loop;
    // Finish may already have run, and it acts only once. Entering the loop then would leave
    // nothing to end it.
    if (ending_ == kRunning) loop.exec();
    // The loop is a local object, so Finish must not find it after this point.
    loop_ = nullptr;
    // The watch, the connections and the filter all go before the grab is released in EndDrag;
    // otherwise the release would look like a lost grab.
    grab_watch.stop();
    disconnect(quit);
    disconnect(gone);
    qApp->removeEventFilter(this);
    // Out of the loop with no end of its own: the application quits.
    if (ending_ == kDropped) {
        Drop();
        return true;
    }
    if (tracking_) EndDrag(false);
    return false;
}

// The first ending wins: an Escape pressed after the button was released does not turn the drop
// into a cancel.
void CDragContext::Finish(Ending how) {
    if (ending_ != kRunning) return;
    ending_ = how;
    // loop_ is null outside exec, and then ending_ alone keeps RunLoop from entering the loop. The
    // exit value is not read; RunLoop goes by ending_.
    if (loop_) loop_->exit(how == kDropped ? 1 : 0);
}

// Returning true swallows the event, so mouse buttons, moves and keys reach no widget during the
// drag. Activation and grab events are only watched and pass on.
bool CDragContext::eventFilter(QObject* watched, QEvent* e) {
    if (!tracking_) return false;
    // Moves are followed only when the receiver is a window or a widget; those sent to other
    // objects are swallowed without effect.
    const bool input = watched->isWindowType() || watched->isWidgetType();
    switch (e->type()) {
        case QEvent::MouseMove:
            if (input && ending_ == kRunning) {
                const QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
                Move({g.x(), g.y()});
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                const QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
                // The release point is kept apart from last_point_, because no Move runs for it.
                // Drop tests the markers at this point.
                drop_point_ = {g.x(), g.y()};
                Finish(kDropped);
            }
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // The right button cancels. Other presses are swallowed without ending the drag.
            if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) Finish(kCancelled);
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) Finish(kCancelled);
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        case QEvent::ApplicationDeactivate:
            // Hiding the dragged window may pass the activation on through
            // a moment without an active window: the drag ends only when
            // the application is still inactive once that has settled.
            QTimer::singleShot(0, this, [this] {
                if (QGuiApplication::applicationState() != Qt::ApplicationActive)
                    Finish(kCancelled);
            });
            return false;
        case QEvent::UngrabMouse:
            if (watched == grabber_) Finish(kCancelled);
            return false;
        default:
            return false;
    }
}

// --- Move ----------------------------------------------------------------------

void CDragContext::Move(Point point) {
    // Both rectangles shift by the pointer's delta, which keeps the grabbed spot under the
    // pointer: from 100, 100 to 130, 90 they move by 30 and -10.
    const int dx = point.x - last_point_.x, dy = point.y - last_point_.y;
    drag_rect_ = drag_rect_.Offset(dx, dy);
    fallback_rect_ = fallback_rect_.Offset(dx, dy);
    last_point_ = point;
    hit_ = frame_->HitTestDockTarget(last_point_, &hit_rect_, nullptr, nullptr, floating_);
    // Over a docking target the outline shows where the pane would go; elsewhere it shows the
    // dragged rectangle itself.
    outline_rect_ = hit_ != 0 ? hit_rect_ : drag_rect_;
    if (mode_ == kOutline) {
        DrawOutline(false);
        return;
    }
    if (snapshot_) {
        snapshot_->setGeometry(ToQRect(drag_rect_));
        snapshot_->update();
    }

    // While the pointer is on a marker the search for a pane further down is skipped, so target_
    // and the cross stay with the pane the arrows refer to.
    if (CDockPointerWnd* marker = MarkerAt(point)) {
        const bool was_hot = marker == hot_;
        if (!was_hot) {
            // At most one marker is hot, so the old one is reset before the new one takes over.
            if (hot_) hot_->SetHot(0);
            hot_ = marker;
        }
        const int code = marker->HitTest(point);
        marker->SetHot(code);
        // Same marker and same arrow: the preview is already right.
        if (was_hot && code == last_code_) return;
        const Rect d = floating_->GetWindowRect();
        const int side = CodeToSide(code);
        Rect preview;
        // Tag 0 is the cross over a pane, and its sides are relative to target_. The other tags
        // belong to the frame's own markers.
        if (marker->GetTag() == 0) {
            if (target_ && side != 0) {
                preview = SideDockRect(target_rect_, side, {d.Width(), d.Height()});
                if (code == kMarkerCentre) {
                    // A drop on the centre shows the shape of a pane with its tab. The region is
                    // built from 0, 0 because a widget's mask is in the widget's own coordinates.
                    int tab_height = 0;
                    if (CGenericPane* window = GenericPaneOf(target_))
                        tab_height = window->Metrics().tab_strip_height;
                    QRegion shape;
                    for (const Rect& r :
                         TabShapeRegion({0, 0, preview.Width(), preview.Height()}, tab_height))
                        if (!r.Empty()) shape += ToQRect(r);
                    preview_->setMask(shape);
                } else {
                    // The preview window is reused, so a mask left by the centre arrow has to go
                    // before a plain rectangle is shown.
                    preview_->clearMask();
                }
            }
        } else if (side != 0) {
            // The marker's tag and the side are combined into one code, the same way Drop passes
            // them to the frame.
            preview = FramePreviewRect(marker->GetTag() | side, d, frame_->CenterScreenRect(),
                                       DockAreaScreenRect());
            preview_->clearMask();
        }
        // No arrow under the pointer: no preview.
        if (preview.Empty()) {
            preview_->hide();
        } else {
            preview_->setGeometry(ToQRect(preview));
            preview_->show();
            preview_->raise();
            // The marker is raised after the preview, which would otherwise cover the arrow under
            // the pointer.
            hot_->raise();
        }
        last_code_ = code;
        return;
    }

    CTabPane* over = nullptr;
    // The first candidate that contains the point wins, so the order of the list decides where
    // panes overlap.
    for (CTabPane* pane : candidates_)
        if (pane->GetWindowScreenRect().Contains(point)) {
            over = pane;
            break;
        }
    // The cross moves only when the pane changes, and target_rect_ keeps that pane's rectangle for
    // the previews.
    if (over && over != target_) {
        target_ = over;
        target_rect_ = over->GetWindowScreenRect();
        pane_cross_->MoveToTarget(target_rect_);
        if (!pane_cross_->isVisible()) pane_cross_->show();
        pane_cross_->raise();
    }
    if (preview_ && preview_->isVisible()) preview_->hide();
    // With the code and the hot marker reset, the next marker the pointer enters computes its
    // preview afresh.
    last_code_ = 0;
    if (hot_) {
        hot_->SetHot(0);
        hot_ = nullptr;
    }
    if (!over) {
        // Forgetting the target makes a return to the same pane count as a change, which shows the
        // cross again.
        target_ = nullptr;
        if (pane_cross_->isVisible()) pane_cross_->hide();
    }
}

// Erasing draws with a thickness of 0, which hides the bars; otherwise they are one pixel thinner
// than the sizing border.
void CDragContext::DrawOutline(bool erase) {
    const Size size = erase ? Size{} : Size{kSizingBorder - 1, kSizingBorder - 1};
    if (outline_) outline_->Draw(outline_rect_, size.cx);
    last_outline_ = outline_rect_;
    last_size_ = size;
}

// --- Drop and end ----------------------------------------------------------------

void CDragContext::Drop() {
    // The markers are read before EndDrag, which disposes of them and clears hot_.
    int code = 0;
    int tag = 0;
    CTabPane* target = nullptr;
    bool dropped = false;
    if (mode_ == kMarkers && hot_ && MarkerAt(drop_point_) == hot_) {
        code = hot_->HitTest(drop_point_);
        // A null target together with a nonzero tag means docking to the frame rather than to a
        // pane.
        target = hot_ == pane_cross_ ? target_ : nullptr;
        tag = hot_->GetTag();
        // Between the arrows nothing docks.
        dropped = code != 0;
    }
    EndDrag(dropped);

    if (mode_ == kMarkers) {
        // When nothing was dropped, EndDrag has already put the window back on show at the dragged
        // place.
        if (!dropped || (!target && tag == 0) || !floating_) return;
        CVirtualPane* node = floating_->GetContent();
        if (!node) return;
        // The window goes when the tree docks (and the tree too when it
        // merges into a pane).
        QPointer<CFloatingWnd> window = floating_;
        const int side = CodeToSide(code);
        Rect d = window->GetWindowRect();
        // For a side of the frame, FramePreviewRect is called for what it may write to d through
        // its last argument; the docking size is taken from d only afterwards.
        if (tag != 0)
            FramePreviewRect(tag | side, d, frame_->CenterScreenRect(), DockAreaScreenRect(), &d);
        frame_->RemoveFloatingTree(node);
        frame_->DockToTarget(node, target, tag | side, {d.Width(), d.Height()});
        // A drop the frame refused leaves the tree floating where it was.
        if (window && window->GetContent() == node && node->IsFloating()) {
            frame_->AddFloatingTree(node);
            window->show();
        }
        return;
    }

    // No dock target was hit: a floating window moves to the outline, while a docked pane or a
    // torn-off tab becomes a floating one.
    if (hit_ == 0) {
        if (floating_) {
            floating_->setGeometry(ToQRect(outline_rect_));
        } else if (!tear_off_) {
            if (CVirtualPane* leaf = source_->Leaf()) leaf->Float(outline_rect_);
        } else if (CVirtualPane* node = TearOff()) {
            if (node->Float(drag_rect_)) {
                frame_->AddFloatingTree(node);
            } else {
                node->DestroyChildren();
                delete node;
            }
        }
        return;
    }
    CVirtualPane* node = nullptr;
    if (floating_)
        node = floating_->GetContent();
    else if (!tear_off_)
        node = source_->Leaf();
    else
        node = TearOff();
    if (!node) return;
    // A docked pane the frame does not move stays where it is, and a
    // torn-off tab always finds the target the hit test found; a floating
    // tree the frame refuses stays floating.
    QPointer<CFloatingWnd> window = floating_;
    frame_->RemoveFloatingTree(node);
    // last_point_ is the point hit_ was computed for, so the frame docks at the place the outline
    // showed.
    frame_->DockAtPoint(node, last_point_);
    if (window && window->GetContent() == node && node->IsFloating()) frame_->AddFloatingTree(node);
}

// Clears up after a drag, dropped or not. In marker mode a drop leaves the floating window hidden,
// and Drop goes on from there.
void CDragContext::EndDrag(bool dropped) {
    tracking_ = false;
    if (grabber_) {
        grabber_->releaseKeyboard();
        // Another widget may have taken the mouse meanwhile, so it is released only while the grab
        // is still ours.
        if (QWidget::mouseGrabber() == grabber_) grabber_->releaseMouse();
    }
    if (mode_ == kMarkers) {
        Dispose(preview_);
        for (MarkerRecord& m : frame_markers_) Dispose(m.window);
        Dispose(pane_cross_);
        // It may point to one of the markers just disposed of.
        hot_ = nullptr;
        if (floating_) {
            // The hidden window takes the dragged rectangle even after a drop, because Drop reads
            // the docking size from it.
            floating_->setGeometry(ToQRect(drag_rect_));
            if (!dropped) {
                floating_->show();
                floating_->raise();
                floating_->activateWindow();
                floating_->setFocus(Qt::OtherFocusReason);
            }
        }
        // The picture goes last, so that after a cancel the real window is already back in its
        // place. It may also be the grabber, which is why the grab is released first.
        Dispose(snapshot_);
    } else {
        DrawOutline(true);
        outline_.reset();
    }
}

// --- The frame's runner -----------------------------------------------------------

bool RunDockingDrag(CMDIDockFrame& frame, const CMDIDockFrame::DragRequest& drag) {
    // A floating window takes precedence over a pane when the request has both; with neither there
    // is nothing to drag.
    std::unique_ptr<CDragContext> context;
    if (drag.floating)
        context = std::make_unique<CDragContext>(&frame, drag.floating);
    else if (drag.pane)
        context = std::make_unique<CDragContext>(&frame, drag.pane, drag.single_tab);
    else
        return false;
    // Blocks until the drag is over; the context is destroyed on return.
    return context->Track(drag.screen, drag.rect);
}

}  // namespace Docking
