// The messages the terminal's windows send each other (as
// QorControls::CMessageEvent, which keeps the Windows numbers) and the
// system commands of a child frame's system menu.
#pragma once

#include <QRect>
#include <cstdint>

#include "base/workplace_records.h"

// To every descendant of a child frame whose size changed: wParam 0 when
// the frame was minimized, 1 otherwise.
inline constexpr uint32_t WM_FRAME_SIZED = 0x0415;
// Posted by a child frame to itself once it exists, to lay itself out.
inline constexpr uint32_t WM_FRAME_LAYOUT = 0x0416;
// To the main window: lParam points at a WinRect the main window fills with
// its free client area (in the coordinates of the child frames' area).
inline constexpr uint32_t WM_MY_GET_CLIENT_RECT = 0x0417;

// System commands (the low four bits are masked off before comparing).
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_RESTORE = 0xF120;

inline QRect ToQRect(const WinRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
inline WinRect ToWinRect(const QRect& r) {
    return WinRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}
