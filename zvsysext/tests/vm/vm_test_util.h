// Helpers of the expression machine's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program.h"
#include "vm_hex.h"

namespace vmtest {

// A compiled program, or null with the code.
inline std::unique_ptr<ZvVMProgram> CompileText(const char* text, ZvErrCode* code = nullptr) {
    auto program = std::make_unique<ZvVMProgram>();
    const ZvErrCode result = NS_ZvVM::Compile(program.get(), text);
    if (code) *code = result;
    if (result != 0) program.reset();
    return program;
}

}  // namespace vmtest
