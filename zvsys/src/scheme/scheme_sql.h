// Quoting names into SQL text.
#pragma once

#include <string>
#include <string_view>

namespace NS_ZvSysScheme {

// Appends `name` as a double-quoted SQL identifier, each embedded double
// quote doubled. False, and nothing appended, for a name that cannot be
// quoted safely: an empty one or one with a control character (below 0x20,
// or 0x7F), which some drivers and tools read as the end of a statement or
// a line. May throw std::bad_alloc.
bool AppendQuotedName(std::string& sql, std::string_view name);

// Appends `name` double-quoted with each embedded double quote doubled, with
// no check of its characters: for texts that are handed to a caller, who
// decides what an empty part means. May throw std::bad_alloc.
void AppendQuoted(std::string& text, std::string_view name);

}  // namespace NS_ZvSysScheme
