// The docking framework's process-wide Qt values (the Qt-free ones are in
// base/app_globals.h and docking/core/layout_ids.h):
//
//   the docking look   the dock palette and the two dock fonts with their
//                      bar thickness, filled by InitDockColors from the
//                      system colours and the default GUI font; painting
//                      uses QPainter gradients (DockGradientFill) and window
//                      opacity (SetDockWindowAlpha) where Windows had
//                      GradientFill and layered windows
//   window classes     the docking windows' class of each kind, made on the
//                      kind's first window and kept for the later ones
//   floating trees     the root panes of the floating windows, each once
//
// GUI thread only; the look needs the application object.
#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <Qt>

#include "controls/core/color.h"

class QPainter;
class QRect;
class QWidget;

namespace Docking {
class CVirtualPane;
}

struct DockLook {
    QorControls::COLORREF pane_face = 0;
    QorControls::COLORREF hot = 0;
    QorControls::COLORREF hot_dark = 0;
    QorControls::COLORREF tab_text = 0;
    QorControls::COLORREF active_caption_text = 0;
    QorControls::COLORREF inactive_caption_text = 0;
    QorControls::COLORREF shadow = 0;
    QorControls::COLORREF active_caption = 0;
    QorControls::COLORREF inactive_caption = 0;
    QorControls::COLORREF highlight_edge = 0;
    QorControls::COLORREF selected_tab = 0;
    // The vertical font is the same font; the left and right bars turn the
    // painter by 270 degrees to write downwards with it.
    QFont font;
    QFont vertical_font;
    int bar_thickness = 14;  // the font's point size times 1.9
    int vertical_bar_thickness = 14;
};

// The process's look, made and filled on first use.
DockLook& GetDockLook();
// Fills the palette from the system colours, then the fonts (again after a
// change of the system colours).
void InitDockColors();
void CreateDockFonts();

// A two-colour gradient over the rectangle: left to right, or top to
// bottom when vertical.
void DockGradientFill(QPainter& painter, const QRect& rect, QorControls::COLORREF from,
                      QorControls::COLORREF to, bool vertical);
// A translucent window (0 clear .. 255 opaque).
void SetDockWindowAlpha(QWidget* window, int alpha);

enum class DockWindowKind { kFloating, kDragWindow, kDragFrame, kDragFrameShadow, kSlideBar };
struct DockWindowClass {
    QString name;           // empty until the kind's first window
    Qt::WindowFlags flags;  // the window's flags; no drop shadow but for kDragFrameShadow
};
// The class of a kind, made on its first call.
const DockWindowClass& RegisterDockWindowClass(DockWindowKind kind);

// The floating trees, in the order they were added.
const QList<Docking::CVirtualPane*>& FloatingPaneTrees();
void AddFloatingPaneTree(Docking::CVirtualPane* root);  // nothing when listed
void RemoveFloatingPaneTree(Docking::CVirtualPane* root);
bool IsFloatingPaneTree(const Docking::CVirtualPane* root);
