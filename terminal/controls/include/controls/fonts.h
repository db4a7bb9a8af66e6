// Fonts of the controls: a LogFont turned into a QFont and back, the stock
// fonts, and the screen's logical resolution (LOGPIXELSY) that point sizes
// are converted with. GUI thread only.
#pragma once

#include <QFont>

#include "controls/core/log_font.h"

namespace QorControls {

// The QFont of a LogFont: the face name as the family (empty: the family's
// style hint), |lfHeight| as the pixel size (0: the default size), the
// weight (0 normal), italic, underline, strike-out, fixed pitch and family,
// and the quality's anti-aliasing. Width and escapement have no QFont form:
// a caller that rotates text turns the painter.
QFont FontFromLogFont(const LogFont& lf);
// The LogFont of a QFont: lfHeight the negative pixel height (from the point
// size at LogPixelsY when the font has no pixel size).
LogFont LogFontFromFont(const QFont& font);

// Stock objects (GetStockObject) that are fonts.
enum StockFontId : int {
    OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT = 11,
    ANSI_VAR_FONT = 12,
    SYSTEM_FONT = 13,
    DEVICE_DEFAULT_FONT = 14,
    SYSTEM_FIXED_FONT = 16,
    DEFAULT_GUI_FONT = 17
};
// The system's general font, or its fixed font for the fixed stock fonts.
QFont StockFont(int id);
// The system's menu font (the menu font of the non-client metrics): the
// font the application gives menus.
QFont MenuFont();

// Logical pixels per inch of the screen's height: the primary screen's
// unless set (tests and a user's setting may fix it); 96 without a screen.
int LogPixelsY();
void SetLogPixelsY(int dpi);  // 0 returns to the screen's value

}  // namespace QorControls
