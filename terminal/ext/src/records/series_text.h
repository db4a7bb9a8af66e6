// The display text of a series of options.
#pragma once

#include <cstdint>
#include <string>

namespace ext {

// futCode, " - ", the expiration as local time in the pattern
// "%b %d, %Y (%W" of the C locale, the week number raised by one and its
// English suffix with " week)", then " M" for a non-zero flag or " P":
// "ABC - Jun 21, 2013 (25th week) M". An expiration the system cannot
// express in local time throws std::invalid_argument.
std::string SeriesDisplayText(const std::string& futCode, int64_t expiration, int32_t flag);

}  // namespace ext
