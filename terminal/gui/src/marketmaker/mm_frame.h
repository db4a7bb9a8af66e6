// CMDIMarketMakerWnd: the frame class the market-maker document's template
// names. The panes dock in the main frame, so the frame only says its
// window class and where it would stand: 500 x 110 at the screen's right
// edge, just below the middle.
#pragma once

#include "gui/no_max_frame.h"

class CMDIMarketMakerWnd : public CNoMaxMDIChildWnd {
    Q_OBJECT

  public:
    static constexpr int kWidth = 500, kHeight = 110;

    // The futures terminal's class, or the options terminal's.
    explicit CMDIMarketMakerWnd(bool options_terminal = false, QWidget* parent = nullptr);
    // The rectangle on a screen of the given full-screen size.
    static WinRect Placement(int screen_width, int screen_height);

  protected:
    bool PreCreateWindow(WinRect& rect, uint32_t& style) override;
};
