/*
 * Copies a connect string item by item, separators included, and cuts an item with a secret key
 * right after its "=", putting the mask in place of the rest.
 */
#include "mq/wire/secret_mask.h"

#include <array>

namespace NS_ZvMQ {

namespace {

// Keys must be written in upper case: MatchesNoCase raises only the letters of the text before it
// compares.
constexpr std::array<std::string_view, 1> kSecretKeys = {"PASSWORD"};
constexpr std::string_view kMask = "***";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsSeparator(char c) {
    return c == ';' || c == ',';
}

// Tests a prefix only, and the caller checks what follows: "PASSWORD2=x" matches here but stays
// unmasked, since "2" is neither a blank nor "=".
bool MatchesNoCase(std::string_view text, std::string_view key) {
    if (text.size() < key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != key[i]) return false;
    }
    return true;
}

// Where the secret value of `item` starts (just after its "="), or npos.
size_t SecretValueStart(std::string_view item) {
    size_t pos = 0;
    while (pos < item.size() && IsBlank(item[pos])) ++pos;
    for (std::string_view key : kSecretKeys) {
        if (!MatchesNoCase(item.substr(pos), key)) continue;
        size_t next = pos + key.size();
        while (next < item.size() && IsBlank(item[next])) ++next;
        if (next < item.size() && item[next] == '=') return next + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::string MaskSecretsInConnectString(std::string_view conn_str) {
    std::string out;
    out.reserve(conn_str.size());
    size_t pos = 0;
    while (pos <= conn_str.size()) {
        size_t end = pos;
        while (end < conn_str.size() && !IsSeparator(conn_str[end])) ++end;
        const std::string_view item = conn_str.substr(pos, end - pos);
        const size_t secret = SecretValueStart(item);
        if (secret == std::string_view::npos) {
            out.append(item);
        } else {
            // The mask replaces an empty value too, so the output does not show how long the value
            // was: "PASSWORD = ab;PORT=1" becomes "PASSWORD =***;PORT=1".
            out.append(item.substr(0, secret)).append(kMask);
        }
        if (end >= conn_str.size()) break;
        out += conn_str[end];
        pos = end + 1;
    }
    return out;
}

}  // namespace NS_ZvMQ
