// ToDouble: the value of an exact decimal of the base library as a double,
// through ZvBCDII2Double; 0.0 when the decimal's type word cannot be read.
#pragma once

#include "zvsys/bcd.h"

double ToDouble(const ZvBCDII& value);
