/*
 * Answers questions about the screen a widget is on, falling back to the primary screen, and about
 * the cursor; the colour depth can be overridden for the whole process.
 */
#include "controls/screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace QorControls {

namespace {
int g_bits_per_pixel = 0;  // 0: the screen's
}

QRect WorkArea(const QWidget* widget) {
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int ScreenBitsPerPixel(const QWidget* widget) {
    if (g_bits_per_pixel > 0) return g_bits_per_pixel;
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 32;
}

void SetScreenBitsPerPixel(int bits) {
    // Zero or less gives the screen's own depth back.
    g_bits_per_pixel = bits > 0 ? bits : 0;
}

QPoint CursorPos() {
    return QCursor::pos();
}

}  // namespace QorControls
