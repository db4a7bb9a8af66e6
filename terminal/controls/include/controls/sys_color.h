// The system colours of the controls, from the application palette: a table
// of the Windows colour indexes filled from the palette's roles (BTNFACE
// Button, WINDOW Base, WINDOWTEXT Text, BTNTEXT ButtonText, HIGHLIGHT and
// HIGHLIGHTTEXT Highlight and HighlightedText, BTNSHADOW Dark, BTNHIGHLIGHT
// Light, 3DDKSHADOW Shadow, 3DLIGHT Midlight, GRAYTEXT disabled Text, MENU and
// MENUTEXT Window and WindowText, the captions from Highlight), refilled
// whenever the application palette has changed. Indexes without a role keep
// their Windows defaults. GUI thread only.
#pragma once

#include <QColor>
#include <QEvent>
#include <QPalette>

#include "controls/core/sys_colors.h"

namespace QorControls {

// GetSysColor: the colour of an index; 0 for an index outside 0..30.
// Without an application object: the Windows default.
COLORREF SysColor(int index);

// WM_SYSCOLORCHANGE in Qt: the events after which a control recomputes the
// colours it keeps (its palette, the application's, its style changed).
inline bool IsSysColorChange(const QEvent* e) {
    return e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange ||
           e->type() == QEvent::StyleChange;
}

inline QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

// The palette of the Windows default colours (the look these controls were
// drawn for): SysColor under it gives WindowsDefaultSysColor, the captions
// aside, which follow Highlight.
QPalette WindowsDefaultPalette();

}  // namespace QorControls
