// Decimals, times and field values read from outside text: every reader
// refuses what is malformed and reads nothing past the text's end. The
// first byte chooses the reader (and the field type); the rest, ended with
// a zero, is the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "zvsys/bcd.h"
#include "zvsys/convert.h"
#include "zvsys/zv_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            ZvBCDII value{};
            ZvBCDIIGetFromStr(&value, text.c_str());
            char* end = nullptr;
            ZvBCDIIGetFromStrEx(&value, text.c_str(), data[0] >> 2, &end);
            if (end != nullptr && (end < text.c_str() || end > text.c_str() + text.size()))
                __builtin_trap();
            break;
        }
        case 1: {
            ZvTIME time{};
            ZvTimeGetFromStr(&time, text.c_str());
            break;
        }
        default: {
            static const char* const kTypes[] = {"c",  "d",  "s", "f", "i", "u",
                                                 "i8", "u8", "t", "w", "b"};
            const char* type = kTypes[(data[0] >> 2) % (sizeof kTypes / sizeof kTypes[0])];
            unsigned char value[512];
            uint64_t room = sizeof value;
            int32_t is_null = 0;
            ZvStrToZvType(value, &room, &is_null, type, 18, 4, text.c_str(), 0);
            break;
        }
    }
    return 0;
}
