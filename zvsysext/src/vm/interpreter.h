// The interpreter: runs a program's byte code against an environment. The
// code may come from a block of another process: every operand is checked
// before it is used, and jumps only go forward, so a run ends within as many
// steps as the code has bytes (external functions aside).
#pragma once

#include "environment.h"
#include "program.h"

namespace NS_ZvVM {

// Runs the program; with `result`, the top value is popped into a new
// variant. 0 or the code (machine errors logged).
ZvErrCode Execute(ZvVMProgram* program, ZvVMEnvironment* environment, ZvVMVariant** result);

}  // namespace NS_ZvVM
