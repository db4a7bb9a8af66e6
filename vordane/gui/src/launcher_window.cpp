#include "vordane/launcher_window.h"

#include "vordane/launcher_controller.h"

CLauncherWindow::CLauncherWindow(CLauncherController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setWindowTitle(QString::fromStdString(controller.WindowName()));
}

void CLauncherWindow::TakeHandOver(const LauncherCommandBlock& block, CHandOverAck ack) {
    m_controller.TakeCommandBlock(block);
    ack.Acknowledge();
}
