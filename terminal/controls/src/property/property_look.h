// What the property list's windows share: the font of 8 points made from
// the system's message font, plain and bold, and mouse events delivered to
// another widget. GUI thread only.
#pragma once

#include <QFont>
#include <QMouseEvent>

class QWidget;

namespace QorControls {

// The message font with the height of 8 points at the screen's resolution,
// anti-aliased; bold with FW_BOLD.
QFont PropertyListFont(bool bold);

// A copy of `e` of type `type` for `target`, its position mapped from the
// event's global position.
QMouseEvent RetargetMouse(const QMouseEvent& e, QEvent::Type type, QWidget* target);

}  // namespace QorControls
