/*
 * Turns a test's mouse and key actions on a widget into QTest events on the native window that
 * holds it. Mouse points are mapped to window coordinates first; keys need only the window, as Qt
 * finds the focus widget. MoveCursor works in global coordinates instead.
 */
#include <QCoreApplication>
#include <QCursor>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "zvtest/gui.h"

namespace zvtest::gui {

namespace {

// Null until the native window has been created, so show the widget before sending input.
QWindow* WindowOf(QWidget* widget) {
    return widget->window()->windowHandle();
}

// For a child placed at (10, 20) in its window, (5, 5) becomes (15, 25).
QPoint InWindow(QWidget* widget, QPoint at) {
    return widget->mapTo(widget->window(), at);
}

}  // namespace

void Press(QWidget* widget, QPoint at, Qt::MouseButton button) {
    QTest::mousePress(WindowOf(widget), button, Qt::NoModifier, InWindow(widget, at));
}

void Release(QWidget* widget, QPoint at, Qt::MouseButton button) {
    QTest::mouseRelease(WindowOf(widget), button, Qt::NoModifier, InWindow(widget, at));
}

void Click(QWidget* widget, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(WindowOf(widget), button, Qt::NoModifier, InWindow(widget, at));
}

void DoubleClick(QWidget* widget, QPoint at, Qt::MouseButton button) {
    QTest::mouseDClick(WindowOf(widget), button, Qt::NoModifier, InWindow(widget, at));
}

void MoveMouse(QWidget* widget, QPoint at) {
    QTest::mouseMove(WindowOf(widget), InWindow(widget, at));
}

void KeyPress(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyPress(WindowOf(widget), key, modifiers);
}

void KeyRelease(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyRelease(WindowOf(widget), key, modifiers);
}

void KeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(WindowOf(widget), key, modifiers);
}

void KeyClicks(QWidget* widget, const QString& text) {
    // toLatin1() gives 0 for a character outside Latin-1, so the text has to stay within it.
    for (QChar c : text) QTest::keyClick(WindowOf(widget), c.toLatin1());
}

void MoveCursor(QPoint global) {
    // A move to where the last mouse event was is not delivered: step there
    // from the pixel beside it.
    QCursor::setPos(global + QPoint(1, 0));
    // Delivers the first step by itself; for (100, 50) the moves are (101, 50), then (100, 50).
    QCoreApplication::processEvents();
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

}  // namespace zvtest::gui
