// The dockable views. CDockView is the view base the docking framework
// knows: a widget that lives as a tab of a tab pane, with its caption (also
// its window title) and the rectangle it floats in when first docked.
// CMenuDockView adds what every table window shares: its display property
// set, the font and row height made from it, and the grid-style commands of
// the list context menu with their persistence in the application's
// property container.
//
// Views are made by class name from a registry (RegisterDockViewClass);
// every view answers the class name its properties are kept under
// (ClassName). A press anywhere inside a view activates it
// (InstallViewActivation). GUI thread only.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/core/qor_properties.h"
#include "docking/core/dock_child.h"
#include "docking/core/geometry.h"
#include "docking/core/windows.h"

class CColumnLayout;
class QApplication;
class QMainWindow;

namespace QorControls {
class CListViewCtrl;
}

namespace Docking {

class CDockView : public QWidget, public CDockChildWndBase, public IPaneView {
  public:
    explicit CDockView(QWidget* parent = nullptr);
    ~CDockView() override;

    // The class name the view is known by (registry, property sets).
    virtual const char* ClassName() const { return "CDockView"; }

    // Runs the activation with the view activation flag set: a view that is
    // activated takes the focus unless it is inside it already.
    virtual void OnActivateView(bool activate, CDockView* activated, CDockView* deactivated);
    // Copies the columns' widths into their layouts (list views).
    virtual void StoreColumnWidths() {}
    // The rectangle a newly docked view floats in.
    virtual void GetInitialRect(Rect& rect) const { rect = {0, 0, 250, 150}; }

    // The window title first, then the caption.
    void SetCaption(const std::string& text) override;
    std::string GetWindowText() const override;

  protected:
    // The activation itself, run under the flag.
    virtual void ActivateView(bool activate, CDockView* activated, CDockView* deactivated);
    virtual void OnDraw(QPainter&) {}
    void paintEvent(QPaintEvent* e) override;
};

// Views by class name.
using DockViewFactory = std::function<CDockView*(QWidget* parent)>;
// False when the name is empty or already registered.
bool RegisterDockViewClass(const std::string& name, DockViewFactory factory);
// A new view of the class, or null for a name not registered.
CDockView* CreateDockView(const std::string& name, QWidget* parent = nullptr);

// Sent to the main frame by a view that asks for its free client area:
// lParam points at a WinRect the frame fills, in its own coordinates.
inline constexpr uint32_t kFrameFreeAreaMessage = 0x0417;

// What of the frame a view's first rectangle is worked out in: its central
// widget (the frame itself without one), or the free client area the frame
// answers to kFrameFreeAreaMessage (its whole rectangle when the answer is
// empty).
enum class WorkingArea { Central, FreeClient };

// The area a view's first rectangle is worked out in, in screen
// coordinates (with `on_screen` false, in the frame's), or the primary
// screen's available area when there is no frame (an empty rectangle
// without a screen either).
QRect FrameWorkingArea(const QMainWindow* frame, WorkingArea from = WorkingArea::Central,
                       bool on_screen = true);

// The mouse activation of dockable views: a press on a widget inside a
// view that does not hold the focus activates that view (with the view
// activation flag set). Installed once on the application.
void InstallViewActivation(QApplication* app);

class CMenuDockView : public CDockView {
  public:
    explicit CMenuDockView(QWidget* parent = nullptr);

    const char* ClassName() const override { return "CMenuDockView"; }

    // The set of the view's class name, when the container has one, is
    // copied; then the font and row height are made from the properties.
    void ApplyProperties() override;

    // Grid-style commands on the view's list: each applies the new style
    // and stores it in the container's set of the class (made by
    // SaveGridStyle when there is none); they answer that set (null when it
    // could not be added).
    virtual QorControls::CQorProperties* OnHorizontalGrid(QorControls::CListViewCtrl& list);
    virtual QorControls::CQorProperties* OnVerticalGrid(QorControls::CListViewCtrl& list);
    virtual QorControls::CQorProperties* OnHorizontalHighlight(QorControls::CListViewCtrl& list);
    virtual QorControls::CQorProperties* OnVerticalHighlight(QorControls::CListViewCtrl& list);
    // The four grid-style commands by their place after the first one's
    // id (horizontal grid, vertical grid, horizontal highlight, vertical
    // highlight); false for another id.
    bool OnGridCommand(int id, int first_id, QorControls::CListViewCtrl& list);
    // Flips `triads` and keeps it in the container's set of the class (one
    // named after the class is added when there is none).
    void ToggleTriads(bool& triads);
    // The column chooser; when it changes the columns the list's state is
    // read back into the layout and true answered.
    virtual bool ChooseColumns(QorControls::CListViewCtrl& list, CColumnLayout& layout);
    // The view's set named after its class with the style and the list's
    // extend-grid flag, added to the container (null when refused).
    virtual QorControls::CQorProperties* SaveGridStyle(QorControls::CListViewCtrl& list, int style);

    QorControls::CQorProperties& Properties() { return properties_; }
    const QFont& ViewFont() const { return font_; }
    bool HasViewFont() const { return has_font_; }
    int RowHeight() const { return row_height_; }

  private:
    QorControls::CQorProperties* StoreGridStyle(QorControls::CListViewCtrl& list, int style,
                                                bool stripes);

    QorControls::CQorProperties properties_;
    QFont font_;
    bool has_font_ = false;
    int row_height_ = 13;
};

}  // namespace Docking
