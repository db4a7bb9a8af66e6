/*
 * Cuts a command line into tokens in text order, with a double quote toggling whether blanks
 * separate.
 */
#include "runtime/command_text.h"

#include <cctype>

namespace router_shell {

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) break;
        bool quoted = false;
        std::string token;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                // A quote does not end the token: a"b c"d gives the single token ab cd. An
                // unclosed quote runs to the end of the text.
                quoted = !quoted;
                continue;
            }
            if (!quoted && std::isspace(static_cast<unsigned char>(c))) break;
            token.push_back(c);
        }
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace router_shell
