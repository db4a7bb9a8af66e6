// Building, comparing and printing time values in tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <ostream>

#include "zvsys/zv_time.h"

// Values are cut to the field's width but not checked, so tests can build month 13 or year 10000.
// The reserved byte stays 0, which whole-value comparisons rely on.
inline ZvTIME T(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                int ms = 0) {
    ZvTIME t{};
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint8_t>(month);
    t.day = static_cast<uint8_t>(day);
    t.hour = static_cast<uint8_t>(hour);
    t.minute = static_cast<uint8_t>(minute);
    t.second = static_cast<uint8_t>(second);
    t.millisecond = static_cast<uint16_t>(ms);
    return t;
}

// All ten bytes, the reserved one included.
inline bool operator==(const ZvTIME& a, const ZvTIME& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in ZvTIME's namespace.
inline void PrintTo(const ZvTIME& t, std::ostream* os) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u r%u", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond, t.reserved);
    *os << text;
}
