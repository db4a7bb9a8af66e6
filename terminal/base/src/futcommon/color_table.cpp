#include "base/color_table.h"

CColorTable g_ColorTable;
