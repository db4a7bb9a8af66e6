/*
 * Turns argv into the fields of a CommandLine. TokensFromArgv cleans the arguments,
 * ParseCommandLine reads them from left to right and stops at the first one it doesn't know, and
 * the caller then prints the usage text. No state is kept between calls.
 */
#include "shell/command_line.h"

#include <cctype>
#include <cstdio>

namespace router_shell {

namespace {

// Quotes go wherever they stand, not just at the ends: /ini:"a b.ini" becomes /ini:a b.ini, with
// the space kept.
std::string WithoutQuotes(const std::string& token) {
    std::string out;
    out.reserve(token.size());
    for (char c : token)
        if (c != '"') out.push_back(c);
    return out;
}

}  // namespace

std::vector<std::string> TokensFromArgv(int argc, const char* const* argv) {
    std::vector<std::string> tokens;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        std::string token = WithoutQuotes(argv[i]);
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

bool ParseCommandLine(const std::vector<std::string>& tokens, CommandLine& out, std::string& bad) {
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token.empty() || (token[0] != '/' && token[0] != '-')) {
            bad = token;
            return false;
        }
        const size_t colon = token.find(':');
        // Only the first colon splits. For "/ini:a:b" it is at 4, so the name is the 3 characters
        // "ini" and the value is "a:b". A lone "/" gives an empty name, which is refused below.
        std::string name =
            token.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string value =
            colon == std::string::npos ? std::string() : token.substr(colon + 1);
        // "/ini" without a colon stores an empty value, the same as not given. A value after
        // /install, /uninstall or /service is ignored.
        if (name == "INI")
            out.ini = value;
        else if (name == "DIR")
            out.dir = value;
        else if (name == "N")
            out.service_name = value;
        else if (name == "INSTALL")
            out.install = true;
        else if (name == "UNINSTALL")
            out.uninstall = true;
        else if (name == "SERVICE")
            out.service = true;
        else {
            // Fields set by earlier tokens stay set in `out`, so it should not be used after
            // false.
            bad = token;
            return false;
        }
    }
    return true;
}

void PrintUsage() {
    std::printf("Command line arguments: \n");
    std::printf("/ini:<file name> \t set ini-filename for run or for install \n");
    std::printf("/install \t\t install as service \n");
    std::printf("/uninstall \t\t uninstall service \n");
    std::printf("/n:<service name> \t set alternative service name \n");
    std::printf("/dir:<path to dir> \t set current directory \n");
    std::fflush(stdout);
}

}  // namespace router_shell
