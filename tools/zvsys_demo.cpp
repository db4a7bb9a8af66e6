// Shows what the base library can do so far: its version and the names of
// error codes. Usage: zvsys_demo [code ...]   (codes in decimal or 0x hex)
#include <cstdio>
#include <cstdlib>

#include "zvsys/errors.h"
#include "zvsys/frame.h"

int main(int argc, char** argv) {
    const char* version = nullptr;
    if (ZvGetVersion(&version) != 0) return 1;
    std::printf("ZvSys64 version %s\n", version);

    static const char* const kSamples[] = {"0", "0x15", "0x4005", "0x6004", "0x8028", "0x17000"};
    const char* const* codes = argc > 1 ? argv + 1 : kSamples;
    const int count = argc > 1 ? argc - 1 : static_cast<int>(std::size(kSamples));
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const unsigned long code = std::strtoul(codes[i], &end, 0);
        if (end == codes[i] || *end != '\0') {
            std::fprintf(stderr, "not a code: %s\n", codes[i]);
            return 2;
        }
        std::printf("  0x%05lX  %s\n", code, ZvErrGetDescrStr(static_cast<ZvErrCode>(code)));
    }
    return 0;
}
