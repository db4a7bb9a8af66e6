// Window property sets on the desktop: new sets take the system's menu font
// and button text colour once UseSystemPropertyDefaults has been called (the
// application does so at start). GUI thread only.
#pragma once

#include "controls/core/qor_properties.h"

namespace QorControls {

void UseSystemPropertyDefaults();

}  // namespace QorControls
