// Where the controls are on the screen: the work area of a widget's screen
// (the screen less panels and docks) and the cursor position. GUI thread
// only.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace QorControls {

// The available geometry of the screen the widget is on (the primary screen
// for a widget on none), in global coordinates.
QRect WorkArea(const QWidget* widget);

// The cursor's global position (GetCursorPos). Offscreen it is where the
// cursor was last put (QCursor::setPos), not where synthetic events point.
QPoint CursorPos();

}  // namespace QorControls
