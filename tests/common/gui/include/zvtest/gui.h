// What the gui test programs share. Their main (zvtest_gui) lists tests
// without a display; to run them it makes one QApplication: offscreen, one
// 1600 x 1200 screen at 96 dpi, the Fusion style, DejaVu Sans 9 pt and the
// Windows default colours. A program marked X11 (zv_add_test ... X11) runs
// on an Xvfb server of its own instead (1600 x 1200 x 24, found by
// -displayfd, stopped at the end), with xcb, so several run side by side.
//
// Offscreen has no platform grab, mask or raise; it activates every shown
// window but Qt::ToolTip and Qt::Popup ones, and the cursor moves only with
// QCursor::setPos. So input goes through the widget's QWindow (QTest's
// QWindow overloads honour grabs and pop-ups; its widget overloads bypass
// them), and masks, input transparency and real input are checked on X11.
#pragma once

#include <QColor>
#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QString>
#include <Qt>
#include <string>

class QWidget;
class QImage;

namespace zvtest::gui {

// Running on the program's own X server (xcb) rather than offscreen.
bool OnX11();

// Shows the widget's window and waits until it is exposed and (but for tool
// tips and pop-ups) active; false after 10 s.
bool ShowAndWait(QWidget* widget);

// Mouse input at a point of `widget` (its own coordinates), delivered to its
// top-level window as the window system would deliver it.
void Press(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void Release(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void Click(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void DoubleClick(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void MoveMouse(QWidget* widget, QPoint at);
// Keys to the focus widget of `widget`'s window.
void KeyPress(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void KeyRelease(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void KeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void KeyClicks(QWidget* widget, const QString& text);

// Puts the cursor at a global point (QCursor::pos follows) and delivers the
// move this causes.
void MoveCursor(QPoint global);

// Counts the events of one type a widget (or any object) receives, before
// the object itself sees them.
class EventCounter : public QObject {
  public:
    EventCounter(QObject* target, QEvent::Type type) : type_(type) {
        target->installEventFilter(this);
    }
    int Count() const { return count_; }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type_) ++count_;
        return false;
    }

  private:
    QEvent::Type type_;
    int count_ = 0;
};

// The colour of one pixel.
QColor PixelAt(const QImage& image, int x, int y);

// <build>/gui-shots/<name>.png, the folder made when missing: where the
// tests keep their screenshots.
std::string ShotPath(const std::string& name);
// The whole screen (QScreen::grabWindow(0)) saved at ShotPath(name); answers
// the file's path, empty when it could not be saved.
std::string SaveScreenShot(const std::string& name);

// For main: runs every test inside the application; `x11` from the mark.
int RunInApplication(int argc, char** argv, bool x11);

}  // namespace zvtest::gui
