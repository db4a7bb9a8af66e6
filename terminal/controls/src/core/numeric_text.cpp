/*
 * Accepts digits, at most one point and a sign in first place, so unfinished input such as "", "-"
 * or "." passes too.
 */
#include "controls/core/numeric_text.h"

namespace QorControls {

bool IsNumericEditText(std::string_view text) {
    bool point_seen = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') continue;
        if (i == 0 && (c == '+' || c == '-')) continue;
        if (c == '.' && !point_seen) {
            point_seen = true;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace QorControls
