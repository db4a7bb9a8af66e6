// The openings of openers.ini: per section the stream, the reader's scheme,
// the type and the filters by table index. A filter's "%d" is filled with
// the session its session<n> key names: `fut_sess` or `opt_sess` (0: kept
// as written).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zvsys/ini.h"

namespace exchsimtest {

struct Opening {
    std::string name, stream, scheme, type;
    std::vector<std::pair<uint32_t, std::string>> filters;
};

inline std::vector<Opening> ReadOpenings(const std::string& path, int32_t fut_sess = 0,
                                         int32_t opt_sess = 0) {
    ZvIniHandle ini = 0;
    EXPECT_EQ(ZvIniCustOpen(&ini, path.c_str()), 0u) << path;
    std::vector<std::string> sections;
    ZvIniCustEnumSections(
        ini,
        [](const char* s, void* user) {
            static_cast<std::vector<std::string>*>(user)->emplace_back(s);
            return 0;
        },
        &sections);
    auto get = [&](const std::string& section, const std::string& key) {
        char buffer[1024] = {};
        ZvIniCustGetStr(ini, buffer, sizeof buffer, section.c_str(), key.c_str(), "");
        return std::string(buffer);
    };
    std::vector<Opening> out;
    for (const std::string& s : sections) {
        Opening o{s, get(s, "stream"), get(s, "scheme"), get(s, "type"), {}};
        for (uint32_t t = 0; t < 20; ++t) {
            std::string text = get(s, "filter" + std::to_string(t));
            if (text.empty()) continue;
            const int32_t session =
                get(s, "session" + std::to_string(t)) == "opt" ? opt_sess : fut_sess;
            if (const size_t at = text.find("%d"); at != std::string::npos && session != 0)
                text.replace(at, 2, std::to_string(session));
            o.filters.emplace_back(t, text);
        }
        out.push_back(o);
    }
    ZvIniCustClose(ini);
    return out;
}

}  // namespace exchsimtest
