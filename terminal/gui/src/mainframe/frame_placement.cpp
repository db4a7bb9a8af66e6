/*
 * Turns the main window's state into a stored placement and back. PlacementOf picks the show
 * command and the normal rectangle from the window's state, using FillsArea to check a claim of
 * being maximised. ShowPlaced does the reverse: it rejects unusable rectangles, passes the rest
 * through KeepOnScreens, sets the geometry and then shows the window. Both sides treat the right
 * and bottom edges as lying just outside the rectangle.
 */
#include "frame_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// What a window manager's borders may leave of a maximised window's frame.
constexpr int kBorderSlack = 8;
// How much of a rectangle must show for the user to reach it.
constexpr int kVisibleStrip = 32;
// Coordinates beyond this are no screen's.
constexpr int64_t kFarAway = 1 << 20;

std::vector<QRect> AvailableAreas() {
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(screen->availableGeometry());
    return areas;
}

QRect PrimaryArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a fixed rectangle stands in, so callers still get one that is not empty.
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

}  // namespace

bool FillsArea(const QRect& frame, const QRect& area) {
    // Each edge is compared alone. A frame 5 pixels inside the area on every side fills it; one
    // edge 9 pixels off is enough to fail.
    return std::abs(frame.left() - area.left()) <= kBorderSlack &&
           std::abs(frame.top() - area.top()) <= kBorderSlack &&
           std::abs(frame.right() - area.right()) <= kBorderSlack &&
           std::abs(frame.bottom() - area.bottom()) <= kBorderSlack;
}

QRect KeepOnScreens(const QRect& rect, const std::vector<QRect>& areas, const QRect& fallback) {
    // A window smaller than the strip must show whole: one 20 pixels wide needs 20, not 32. The
    // lower bound of 1 keeps an empty rectangle from counting as shown.
    const int need_w = std::min(kVisibleStrip, std::max(1, rect.width()));
    const int need_h = std::min(kVisibleStrip, std::max(1, rect.height()));
    for (const QRect& area : areas) {
        const QRect shown = rect.intersected(area);
        // One area alone must show enough; parts on two screens are not added up.
        if (shown.width() >= need_w && shown.height() >= need_h) return rect;
    }
    if (fallback.isEmpty()) return rect;
    // The size is cut first, so the upper bounds below never fall under the lower ones, as
    // std::clamp requires. With an area 1920 wide at 0, a window at x 1900 and 400 wide shows only
    // 20 pixels and moves to 1520.
    const int width = std::clamp(rect.width(), 1, fallback.width());
    const int height = std::clamp(rect.height(), 1, fallback.height());
    const int x = std::clamp(rect.x(), fallback.left(), fallback.left() + fallback.width() - width);
    const int y = std::clamp(rect.y(), fallback.top(), fallback.top() + fallback.height() - height);
    return {x, y, width, height};
}

WindowPlacement PlacementOf(const QWidget& w) {
    WindowPlacement p;
    QRect r = w.normalGeometry();
    if (!r.isValid()) r = w.geometry();
    // Tested first because the state is a set of flags: a minimised window can carry the maximised
    // flag as well.
    if (w.windowState() & Qt::WindowMinimized) {
        p.showCmd = SW_SHOWMINIMIZED;
    } else if (!w.isVisible()) {
        p.showCmd = SW_HIDE;
    } else if (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
        if (!screen || FillsArea(w.frameGeometry(), screen->availableGeometry()) ||
            (w.windowState() & Qt::WindowFullScreen)) {
            p.showCmd = SW_SHOWMAXIMIZED;
        } else {
            // Nothing maximised it: it is where it is.
            p.showCmd = SW_SHOWNORMAL;
            r = w.geometry();
        }
    } else {
        p.showCmd = SW_SHOWNORMAL;
    }
    // The edges are x plus width, not QRect::right(), which is one less. At x 100 a width of 800
    // is stored as 900, and ShowPlaced gets 800 back by subtracting.
    p.rcNormalPosition = {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    return p;
}

void ShowPlaced(QWidget& window, const WindowPlacement& placement) {
    const QRect primary = PrimaryArea();
    if (placement.length == 0) {
        // The first start: the whole available area, also where no window
        // manager maximises.
        window.setGeometry(primary);
        window.showMaximized();
        return;
    }
    const WinRect& r = placement.rcNormalPosition;
    // Widened before subtracting, as the difference of two stored 32-bit edges may not fit in 32
    // bits.
    const int64_t width = int64_t{r.right} - r.left;
    const int64_t height = int64_t{r.bottom} - r.top;
    // With a default position or no size the geometry is left alone and only the show command
    // counts.
    if (r.left != CW_USEDEFAULT && width > 0 && height > 0) {
        const bool sane = std::abs(int64_t{r.left}) < kFarAway &&
                          std::abs(int64_t{r.top}) < kFarAway && width < kFarAway &&
                          height < kFarAway;
        const QRect rect = sane ? QRect(r.left, r.top, static_cast<int>(width),
                                        static_cast<int>(height))
                                : primary;
        window.setGeometry(KeepOnScreens(rect, AvailableAreas(), primary));
    }
    // The geometry is set before this, so a maximised window has a rectangle to return to. Any
    // command but the normal one, SW_HIDE included, ends up maximised.
    if (placement.showCmd == SW_SHOWNORMAL)
        window.showNormal();
    else
        // A terminal left minimised comes back maximised.
        window.showMaximized();
}
