/*
 * Names the market-maker frame after its terminal kind and works out where it would stand, from
 * the primary screen's available area, before the base class gets the rectangle.
 */
#include "marketmaker/mm_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

CMDIMarketMakerWnd::CMDIMarketMakerWnd(bool options_terminal, QWidget* parent)
    : CNoMaxMDIChildWnd(parent) {
    setObjectName(options_terminal ? "OPTION_MARKET_MAKER_MDI_CHILD_WND"
                                   : "FUTURE_MARKET_MAKER_MDI_CHILD_WND");
}

WinRect CMDIMarketMakerWnd::Placement(int screen_width, int screen_height) {
    // On 1920 x 1080 this gives x = 1420 and y = 540 + 110 = 650, so the rectangle ends at 1920,
    // 760. A screen narrower than 500 starts it at 0.
    const int x = std::max(screen_width - kWidth, 0);
    const int y = screen_height / 2 + kHeight;
    return {x, y, x + kWidth, y + kHeight};
}

bool CMDIMarketMakerWnd::PreCreateWindow(WinRect& rect, uint32_t& style) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the area is empty and the rectangle becomes 0, 110, 500, 220.
    const QRect area = screen ? screen->availableGeometry() : QRect();
    rect = Placement(area.width(), area.height());
    return CNoMaxMDIChildWnd::PreCreateWindow(rect, style);
}
