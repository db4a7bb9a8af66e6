// Parsing scheme URLs (see zvsys/scheme_url.h for the forms).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zvsys/errors.h"

namespace NS_ZvSysScheme {

enum class UrlKind : uint32_t { ProcessIni = 1, IniFile = 2, Repository = 3 };

inline constexpr size_t kMaxUrlPath = 260;  // a path or a service name
inline constexpr size_t kMaxUrlName = 64;   // the scheme name, cut to it

struct SchemeUrl {
    UrlKind kind = UrlKind::ProcessIni;
    std::string path;  // the ini file (kind 2) or the service (kind 3)
    std::string name;
};

// Null gives COMMON:WRONG_ARGUMENTS; every malformed URL, an over-long path
// or service name and a file path that IsAllowedIniPath refuses give
// DB:INVALID_SCHEME_URL. May throw std::bad_alloc.
ZvErrCode ParseSchemeUrl(const char* text, SchemeUrl* url);

// The paths a URL may name: a file whose name ends in ".ini" (any case)
// after at least one character, no ".." between slashes, no control
// character (below 0x20, or 0x7F).
bool IsAllowedIniPath(std::string_view path);

}  // namespace NS_ZvSysScheme
