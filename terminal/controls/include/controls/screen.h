// Where the controls are on the screen: the work area of a widget's screen
// (the screen less panels and docks), its depth and the cursor position. GUI
// thread only.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace QorControls {

// The available geometry of the screen the widget is on (the primary screen
// for a widget on none), in global coordinates.
QRect WorkArea(const QWidget* widget);

// Bits per pixel of the widget's screen (BITSPIXEL x PLANES): QScreen::depth
// of its screen (the primary one for a widget on none; 32 without a screen),
// unless set: tests force a low depth, which real screens no longer have.
int ScreenBitsPerPixel(const QWidget* widget);
void SetScreenBitsPerPixel(int bits);  // 0 returns to the screen's

// The cursor's global position (GetCursorPos). Offscreen it is where the
// cursor was last put (QCursor::setPos), not where synthetic events point.
QPoint CursorPos();

}  // namespace QorControls
