// The toolbar in a main window on a real X server (no window manager) with
// real input through xdotool: dragged by its gripper onto the left edge it
// docks there upright, dragged off it floats in its own frame with caption
// and close button, the close button hides it only on a release over it,
// and saveState/restoreState put it back. A plain QToolBar is dragged the
// same way first, to show what the platform does without our bar.
#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleOptionToolBar>

#include "toolbar_fixture.h"
#include "xdo.h"

namespace QorControls::test {
namespace {

// What the application last saw of the mouse: every mouse event counted,
// the last one's type and global position.
class MouseSeen : public QObject {
  public:
    MouseSeen() { qApp->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress ||
            e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            last_type = e->type();
            last_at = me->globalPosition().toPoint();
            ++count;
        }
        return false;
    }
    QEvent::Type last_type = QEvent::None;
    QPoint last_at;
    int count = 0;
};

MouseSeen& Seen() {
    static MouseSeen seen;
    return seen;
}

// Real input, each step waited for until the application has handled it.
bool MoveTo(QPoint p) {
    MouseSeen& seen = Seen();
    if (!Xdo({"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())})) return false;
    return QTest::qWaitFor([&] { return seen.last_at == p; }, 10000) || QCursor::pos() == p;
}

bool Button(bool down) {
    MouseSeen& seen = Seen();
    const int before = seen.count;
    if (!Xdo({down ? "mousedown" : "mouseup", "1"})) return false;
    const QEvent::Type type = down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease;
    return QTest::qWaitFor([&] { return seen.count > before && seen.last_type == type; }, 10000);
}

// Presses at `from`, moves in steps to `to` and releases there.
void Drag(QPoint from, QPoint to) {
    ASSERT_TRUE(MoveTo(from));
    ASSERT_TRUE(Button(true));
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) ASSERT_TRUE(MoveTo(from + (to - from) * i / steps));
    ASSERT_TRUE(Button(false));
}

QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

TEST(PlainToolBarX11, DocksAndFloatsByItsHandle) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    QMainWindow window;
    window.setGeometry(200, 200, 600, 400);
    auto* bar = new QToolBar(QStringLiteral("plain"), &window);
    bar->addAction(QStringLiteral("One"));
    bar->addAction(QStringLiteral("Two"));
    window.addToolBar(Qt::TopToolBarArea, bar);
    window.setCentralWidget(new QWidget);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&window));
    const auto handle_of = [&] {
        QStyleOptionToolBar opt;
        opt.initFrom(bar);
        opt.features = QStyleOptionToolBar::Movable;
        if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
        return bar->style()->subElementRect(QStyle::SE_ToolBarHandle, &opt, bar);
    };
    const QRect handle = handle_of();
    ASSERT_FALSE(handle.isEmpty());
    Drag(bar->mapToGlobal(handle.center()), window.mapToGlobal(QPoint(4, 200)));
    // Plugged in at the end of the docking animation.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.toolBarArea(bar) == Qt::LeftToolBarArea && !bar->isFloating(); },
        10000));
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    const QRect vhandle = handle_of();
    Drag(bar->mapToGlobal(vhandle.center()), window.mapToGlobal(QPoint(300, 600)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isFloating(); }, 10000));
}

class ToolBarX11 : public ToolBarTest {};

TEST_F(ToolBarX11, DocksFloatsClosesAndComesBack) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    const QByteArray state = window_.saveState();
    const QPoint gripper = bar_->Client()->mapToGlobal(QPoint(6, 14));

    // Onto the left edge: docked there, upright.
    Drag(gripper, window_.mapToGlobal(QPoint(4, 150)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window_.toolBarArea(bar_) == Qt::LeftToolBarArea && !bar_->isFloating(); },
        10000));
    EXPECT_EQ(bar_->orientation(), Qt::Vertical);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_->Client()->width() == 29; }, 10000));
    EXPECT_EQ(bar_->ButtonRect(0).topLeft(), QPoint(3, 10));

    // Off it: a floating frame with caption and close button.
    Drag(bar_->Client()->mapToGlobal(QPoint(14, 6)), window_.mapToGlobal(QPoint(250, 550)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_->isFloating() && bar_->isVisible(); }, 10000));
    EXPECT_EQ(bar_->orientation(), Qt::Horizontal);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar_->ButtonRect(0).top() > bar_->CaptionRect().bottom(); }, 10000));
    const QRect frame = bar_->frameGeometry();
    const QRect caption = bar_->CaptionRect();
    const QRect close = bar_->CloseButtonRect();
    ASSERT_FALSE(close.isEmpty());
    // The screen once the frame is painted.
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shot = Screen();
            return Pixel(shot, frame.x() + caption.left(), frame.y() + caption.top()) == kShadow;
        },
        10000));
    shot.save(QString::fromStdString(zvtest::gui::ShotPath("toolbar_floating")));
    const auto at = [&](int x, int y) { return Pixel(shot, frame.x() + x, frame.y() + y); };
    EXPECT_EQ(at(0, 0), kShadow);  // two frames
    EXPECT_EQ(at(1, 1), kShadow);
    EXPECT_EQ(at(frame.width() - 1, frame.height() - 1), kShadow);
    EXPECT_EQ(at(frame.width() - 2, frame.height() - 2), kShadow);
    EXPECT_EQ(at(2, 2), kShadow);                           // a corner pixel
    EXPECT_EQ(at(2, frame.height() - 3), kShadow);          // and another
    EXPECT_EQ(at(2, caption.bottom() + 3), kFace);          // face beside the client
    EXPECT_EQ(at(caption.left(), caption.top()), kShadow);  // the caption
    EXPECT_EQ(at(close.left(), close.top()), kShadow);      // close button, not hot
    bool title = false, cross = false;
    for (int y = caption.top(); y <= caption.bottom(); ++y) {
        for (int x = caption.left(); x < close.left(); ++x) title = title || at(x, y) == kWindow;
        for (int x = close.left(); x <= close.right(); ++x) cross = cross || at(x, y) == kWindow;
    }
    EXPECT_TRUE(title);  // the caption text in CAPTIONTEXT
    EXPECT_TRUE(cross);  // the cross in CAPTIONTEXT

    // Over the close button it is hot; pressed and released off it the bar
    // stays, released on it the bar hides.
    const QPoint on = bar_->mapToGlobal(close.center());
    ASSERT_TRUE(MoveTo(on));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_->CloseHot(); }, 10000));
    // Hot: the hover fill in a MENUHILIGHT frame; pressed: the pressed fill.
    const auto close_shows = [&](COLORREF fill) {
        return QTest::qWaitFor(
            [&] {
                const QImage now = Screen();
                const QPoint c = frame.topLeft() + close.topLeft();
                return Pixel(now, c.x(), c.y()) == kAccent &&
                       Pixel(now, c.x() + 1, c.y() + 1) == fill;
            },
            10000);
    };
    EXPECT_TRUE(close_shows(kHover));
    ASSERT_TRUE(Button(true));
    EXPECT_TRUE(bar_->ClosePressed());
    EXPECT_TRUE(close_shows(kPressed));
    ASSERT_TRUE(MoveTo(on + QPoint(0, 80)));
    ASSERT_TRUE(Button(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar_->ClosePressed(); }, 10000));
    EXPECT_TRUE(bar_->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar_->CloseHot(); }, 10000));  // the timer
    EXPECT_TRUE(bar_->isFloating());
    ASSERT_TRUE(MoveTo(on));
    ASSERT_TRUE(Button(true));
    EXPECT_TRUE(bar_->ClosePressed());
    ASSERT_TRUE(Button(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar_->isVisible(); }, 10000));

    // The saved state puts it back on top, shown.
    ASSERT_TRUE(window_.restoreState(state));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_->isVisible() && !bar_->isFloating(); }, 10000));
    EXPECT_EQ(window_.toolBarArea(bar_), Qt::TopToolBarArea);
    EXPECT_EQ(bar_->orientation(), Qt::Horizontal);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_->Client()->height() == 28; }, 10000));
}

}  // namespace
}  // namespace QorControls::test
