#include "stand_in_windows.h"
