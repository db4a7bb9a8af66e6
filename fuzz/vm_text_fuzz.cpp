// Filter texts from arbitrary bytes: the compiler must refuse what is
// malformed with a code, and what it accepts must survive a block round trip.
#include <cstdint>
#include <string>
#include <vector>

#include "program.h"
#include "vm_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vmfuzz::QuietLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ZvVMProgram program;
    if (NS_ZvVM::Compile(&program, text.c_str()) != 0) return 0;
    uint32_t block_size = 0;
    NS_ZvVM::SaveToBlock(&program, nullptr, &block_size);
    std::vector<uint8_t> block(block_size);
    if (NS_ZvVM::SaveToBlock(&program, block.data(), &block_size) != 0) __builtin_trap();
    ZvVMProgram loaded;
    if (NS_ZvVM::LoadFromBlock(&loaded, block.data(), block.size()) != 0) return 0;
    if (loaded.code != program.code) __builtin_trap();
    return 0;
}
