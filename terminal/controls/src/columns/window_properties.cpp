/*
 * Registers a function that supplies property defaults, filling in the system menu font and the
 * system button text colour.
 */
#include "controls/window_properties.h"

#include "controls/fonts.h"
#include "controls/sys_color.h"

namespace QorControls {

namespace {

PropertyDefaults SystemPropertyDefaults() {
    PropertyDefaults d;
    d.menu_font = LogFontFromFont(MenuFont());
    d.btn_text = SysColor(COLOR_BTNTEXT);
    return d;
}

}  // namespace

void UseSystemPropertyDefaults() {
    SetPropertyDefaultsSource(&SystemPropertyDefaults);
}

}  // namespace QorControls
