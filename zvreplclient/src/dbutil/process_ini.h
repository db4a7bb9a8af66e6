// A whole value of a key of the process ini (no length limit), or the given
// default.
#pragma once

#include <cstdint>
#include <string>

#include "zvsys/ini.h"

namespace nm_ZvReplClient {

inline std::string ReadProcessIni(const std::string& section, const char* key,
                                  const char* fallback) {
    char probe = 0;
    const uint32_t need =
        ZvIniCustGetStr(ZV_INI_PROCESS, &probe, 0, section.c_str(), key, fallback);
    std::string value(need > 0 ? need : 1u, '\0');
    const uint32_t length =
        ZvIniCustGetStr(ZV_INI_PROCESS, value.data(), static_cast<uint32_t>(value.size()),
                        section.c_str(), key, fallback);
    value.resize(length);
    return value;
}

}  // namespace nm_ZvReplClient
