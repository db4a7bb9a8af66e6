// The keyboard's lock indicators as the X server keeps them: Caps Lock and
// Num Lock of the core keyboard (XKB named indicators) on the display of the
// application's X11 connection. Without an X11 connection there is nothing
// to read. GUI thread.
#pragma once

// False when no X11 display is at hand or the server does not answer; the
// states are untouched then.
bool ReadX11LockState(bool& caps, bool& num);
