// CFloatingWnd: the small top-level tool window a floating tree is shown
// in, owned by the docking frame (it stays above it). It paints its own
// frame and small caption with the title (a caption drag cannot be taken
// from the window manager on X11), is resized by its edges and lays the
// tree out over its client area.
//
// A caption press of a dockable window while docking is on raises it, arms
// the drag and grabs the mouse: the first move records the floating
// rectangle in the content (and its pane's selected tab) and runs the
// frame's TrackFloatingDrag; a release without a move gives it the focus.
// Otherwise the caption moves it as a plain window. A right click on the
// caption shows the menu: Floating (1000), Dockable (1001), Close (1002).
//
// The node that floats owns the object (Unfloat destroys and deletes it);
// the close box and the Close command end it from the window's side: the
// content keeps the rectangle and hides, and the object deletes itself
// (later, from the event loop). GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "docking/core/windows.h"
#include "docking/dock_host.h"

class QMenu;

namespace Docking {

class CMDIDockFrame;

// Menu texts, replaced by the localized ones when the program starts.
void SetFloatingMenuTexts(const std::string& floating, const std::string& dockable,
                          const std::string& close);

class CFloatingWnd : public QWidget, public IFloatingWindow, public IQtDockHost {
  public:
    enum Command { kFloatingCmd = 1000, kDockableCmd = 1001, kCloseCmd = 1002 };
    enum Mode { kFloatingOnly = 1, kDockable = 2 };

    explicit CFloatingWnd(CMDIDockFrame* frame);
    ~CFloatingWnd() override;

    // IFloatingWindow
    Point ClientToScreen(Point client) const override;
    bool Create(const Rect& screen_rect) override;
    void SetDockingMode(int mode) override { mode_ = mode; }
    void SetContent(CVirtualPane* node) override;
    bool Exists() const override { return created_ && !destroyed_; }
    Rect GetWindowRect() const override;
    void SetTitle(const std::string& title) override;
    void DestroyWindow() override;
    void Close() override;
    // IQtDockHost: the client area the tree's windows live in.
    QWidget* HostWidget() override { return client_; }

    CVirtualPane* GetContent() const { return content_; }
    void LayoutContent();
    int DockingMode() const { return mode_; }
    void SetFocusWnd(QWidget* window) { focus_wnd_ = window; }
    QWidget* FocusWnd() const { return focus_wnd_; }
    QString Title() const { return windowTitle(); }
    bool IsDragArmed() const { return armed_; }
    // Hands the drag to the frame: the point in this window's coordinates.
    void StartDrag(QPoint point);
    // The menu commands.
    void OnCommand(int id);
    // The context menu as it shows now (checks and greying set), without
    // showing it.
    QMenu* PrepareContextMenu();

    // Geometry of the window's own frame, in its coordinates.
    QRect CaptionRect() const;
    QRect CloseBoxRect() const;
    QRect ClientRect() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    // Which edges a point of the border resizes (Qt::Edges), 0 elsewhere.
    Qt::Edges EdgesAt(QPoint p) const;
    void CheckFocusWnd();
    void EndGrab();
    void OnDestroy();

    CMDIDockFrame* frame_;
    QWidget* client_;
    CVirtualPane* content_ = nullptr;
    QPointer<QWidget> focus_wnd_;
    QMenu* menu_ = nullptr;
    int mode_ = kFloatingOnly;
    bool armed_ = false;
    bool closed_by_command_ = false;
    bool created_ = false;
    bool destroyed_ = false;
    bool close_pressed_ = false;
    // A plain move or resize run by the window itself: the pointer and the
    // geometry at the press.
    bool moving_ = false;
    Qt::Edges resizing_;
    QPoint press_global_;
    QRect press_geometry_;
};

}  // namespace Docking
