#include "lock_keys.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>

// Last: Xlib defines macros that Qt's headers use as names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

// The named indicator's state; false when the server has no such indicator.
bool NamedIndicator(Display* display, const char* name, bool& on) {
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0) return false;
    Bool state = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr)) return false;
    on = state != False;
    return true;
}

}  // namespace

bool ReadX11LockState(bool& caps, bool& num) {
    auto* app = qGuiApp;
    if (!app) return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return false;
    Display* display = x11->display();
    if (!display) return false;
    bool c = false, n = false;
    if (!NamedIndicator(display, "Caps Lock", c)) {
        // Without names the first two indicators are Caps and Num Lock.
        unsigned int state = 0;
        if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success) return false;
        c = (state & 1u) != 0;
        n = (state & 2u) != 0;
    } else {
        NamedIndicator(display, "Num Lock", n);
    }
    caps = c;
    num = n;
    return true;
}
