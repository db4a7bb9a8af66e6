// Helpers of the list family shared by its sources and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zvsys/errors.h"

namespace NS_ZvACL {

constexpr const char* kLogCategory = "zvacl";
// Names as every block reader accepts them.
constexpr size_t kMaxName = 128;
// Neither a body nor its compressed form may claim more.
constexpr uint32_t kMaxBlockBody = 64u << 20;
// The longest list name and user name of an ini section.
constexpr size_t kMaxIniListName = 1019;
constexpr size_t kMaxIniUserName = 1026;

// Calls `each` for every user name of an ini value: names are separated by
// runs of tabs, blanks, commas and semicolons. A name above kMaxIniUserName
// bytes stops with COMMON:BUFFER_TOO_LARGE; a non-zero result of `each`
// stops and is returned.
template <class Fn>
ZvErrCode SplitUserNames(std::string_view value, Fn&& each) {
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; };
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && separator(value[i])) ++i;
        const size_t start = i;
        while (i < value.size() && !separator(value[i])) ++i;
        if (i == start) break;
        if (i - start > kMaxIniUserName) return zverr::COMMON_BUFFER_TOO_LARGE;
        if (ZvErrCode rc = each(value.substr(start, i - start))) return rc;
    }
    return 0;
}

}  // namespace NS_ZvACL
