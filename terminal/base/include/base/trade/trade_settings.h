// The application settings the trade document reads: base/settings.h.
#pragma once

#include "base/settings.h"
