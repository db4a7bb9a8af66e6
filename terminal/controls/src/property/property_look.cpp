/*
 * Two stateless helpers: one takes the application font through a LogFont to change its size and
 * weight, the other rebuilds a mouse event around its global position.
 */
#include "property_look.h"

#include <QApplication>
#include <QWidget>

#include "controls/core/color.h"
#include "controls/core/log_font.h"
#include "controls/fonts.h"

namespace QorControls {

QFont PropertyListFont(bool bold) {
    // Qt's general font is the system's message font.
    LogFont lf = LogFontFromFont(QApplication::font());
    // Negative means character height: at 96 pixels per inch, 8 points give -11.
    lf.lfHeight = -MulDiv(8, LogPixelsY(), 72);
    lf.lfQuality = ANTIALIASED_QUALITY;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    return FontFromLogFont(lf);
}

QMouseEvent RetargetMouse(const QMouseEvent& e, QEvent::Type type, QWidget* target) {
    const QPointF global = e.globalPosition();
    return QMouseEvent(type, target->mapFromGlobal(global), global, e.button(), e.buttons(),
                       e.modifiers());
}

}  // namespace QorControls
