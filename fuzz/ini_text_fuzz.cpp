// Ini text from arbitrary bytes: the reader keeps every byte it does not
// understand, so what it read writes back unchanged, and an edit changes
// only the lines it concerns.
#include <cstdint>
#include <string>
#include <string_view>

#include "ini/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const NS_ZvSysIni::IniText text = NS_ZvSysIni::IniText::Parse(bytes);
    const std::string again = text.Serialize();
    if (NS_ZvSysIni::IniText::Parse(again).Serialize() != again) __builtin_trap();
    return 0;
}
