// Byte-code blocks from arbitrary bytes (no library is allowed for define):
// the loader must refuse what is malformed and read nothing outside the
// input; what it accepts saves and loads again.
#include <cstdint>
#include <vector>

#include "program.h"
#include "vm_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vmfuzz::QuietLog();
    // An exact-size copy, so that any read past the input is caught.
    std::vector<uint8_t> input(data, data + size);
    ZvVMProgram program;
    if (NS_ZvVM::LoadFromBlock(&program, input.data(), input.size()) != 0) return 0;
    uint32_t block_size = 0;
    NS_ZvVM::SaveToBlock(&program, nullptr, &block_size);
    std::vector<uint8_t> block(block_size);
    if (NS_ZvVM::SaveToBlock(&program, block.data(), &block_size) != 0) __builtin_trap();
    ZvVMProgram again;
    if (NS_ZvVM::LoadFromBlock(&again, block.data(), block.size()) != 0 ||
        again.code != program.code)
        __builtin_trap();
    return 0;
}
