/*
 * Finds the Qt widget behind a docking host, null if there is none, and maps points to the screen.
 */
#include "docking/dock_host.h"

namespace Docking {

QWidget* HostWidgetOf(IDockHost* host) {
    auto* qt = dynamic_cast<IQtDockHost*>(host);
    return qt ? qt->HostWidget() : nullptr;
}

Point CDockHostWidget::ClientToScreen(Point p) const {
    const QPoint g = mapToGlobal(QPoint(p.x, p.y));
    return {g.x(), g.y()};
}

}  // namespace Docking
