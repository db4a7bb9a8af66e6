// The log capture lives in the test-support library (tests/common); this
// name stays for tests written before it moved there.
#pragma once

#include "zvtest/log_capture.h"
