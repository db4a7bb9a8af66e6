/*
 * Replaces each non-overlapping match from left to right.
 */
#include "ext/string.h"

namespace ext {

basic_string<char> replace_all(std::string_view source, std::string_view pattern,
                               std::string_view replacement) {
    basic_string<char> out;
    // An empty pattern matches at every position without advancing pos, so the loop below would
    // never end.
    if (pattern.empty()) {
        out.assign(source);
        return out;
    }
    size_t pos = 0;
    for (;;) {
        const size_t found = source.find(pattern, pos);
        if (found == std::string_view::npos) break;
        out.append(source.substr(pos, found - pos)).append(replacement);
        // Searching resumes after the match, never inside the replacement: "aaa" with "aa"
        // replaced by "b" gives "ba".
        pos = found + pattern.size();
    }
    out.append(source.substr(pos));
    return out;
}

}  // namespace ext
