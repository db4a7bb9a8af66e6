// The main window's placement as the workplace file keeps it: read from the
// window as it is on screen, and applied at start-up so that the window
// comes back on a screen. Without a window manager nothing maximises a
// window, so a window that says it is maximised but does not fill its
// screen is kept as the rectangle it has. GUI thread only.
#pragma once

#include <QRect>
#include <vector>

#include "base/workplace_records.h"

class QWidget;

// Whether a window's frame covers the available area (within a few pixels
// each side, as a window manager's borders leave it).
bool FillsArea(const QRect& frame, const QRect& area);

// A rectangle that shows on no area (less than a strip of it) moves onto
// `fallback`, no larger than it; one that shows stays as it is.
QRect KeepOnScreens(const QRect& rect, const std::vector<QRect>& areas, const QRect& fallback);

// A top-level window's placement: its show command and the rectangle it
// comes back to. A maximised window that does not fill its screen's
// available area (nothing maximised it) is a normal window at its rectangle.
// The minimised and maximised positions are left unset.
WindowPlacement PlacementOf(const QWidget& window);

// Shows the main window by its placement (length 0: none stored, the first
// start): the first start fills the available area of the primary screen
// and is maximised; a stored rectangle off every screen comes back onto the
// primary one; a minimised placement is shown maximised.
void ShowPlaced(QWidget& window, const WindowPlacement& placement);
