// What the money and index panes ask of the main frame: the frame (the
// window helpers' main frame, else the pane's own top-level window) and
// its client area free for views (message 0x0417), in frame coordinates
// or on the screen; the screen's available area without a frame.
#pragma once

#include <QRect>

class QMainWindow;
class QWidget;

QMainWindow* PaneMainFrame(const QWidget* pane);
QRect PaneFreeArea(const QWidget* pane, bool on_screen);
