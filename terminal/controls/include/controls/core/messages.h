// The numbers the controls keep from Windows: button kinds and check states,
// the window style bits dialogs give controls, and the messages controls
// answer (sent as message events, controls/message_event.h). Qt-free.
#pragma once

#include <cstdint>

namespace QorControls {

// Button kinds: the low four bits of a button's style.
enum : int {
    BS_PUSHBUTTON = 0,
    BS_DEFPUSHBUTTON = 1,
    BS_CHECKBOX = 2,
    BS_AUTOCHECKBOX = 3,
    BS_RADIOBUTTON = 4,
    BS_3STATE = 5,
    BS_AUTO3STATE = 6,
    BS_GROUPBOX = 7,
    BS_AUTORADIOBUTTON = 9,
    BS_OWNERDRAW = 11,
    BS_TYPEMASK = 0x0F
};

enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };

enum : uint32_t {
    WS_TABSTOP = 0x00010000,
    WS_GROUP = 0x00020000,
    WS_DISABLED = 0x08000000,
    WS_VISIBLE = 0x10000000
};

enum : uint32_t {
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    // The in-house buttons' own: uncheck (answers 0) and the button kind.
    QBM_UNCHECK = 0x0500,
    QBM_GETKIND = 0x0501
};

// Flags of text drawing (DrawText).
enum : uint32_t {
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000
};

// Window messages of keyboard input and timers, and the virtual-key codes
// the drop lists move by. A key message's lParam holds the repeat count in
// bits 0-15 and the key's flags above it; Alt held is bit 29.
enum : uint32_t { WM_KEYDOWN = 0x0100, WM_CHAR = 0x0102, WM_TIMER = 0x0113 };
constexpr intptr_t kKeyDataAlt = intptr_t{1} << 29;

enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_PRIOR = 0x21,  // PgUp
    VK_NEXT = 0x22,   // PgDn
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E
};

}  // namespace QorControls
