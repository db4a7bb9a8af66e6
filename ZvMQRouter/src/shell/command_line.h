// The router's command line: switches /ini:, /dir:, /install, /uninstall,
// /n: and /service (a leading "/" or "-", the name before the first colon
// in any case, the value after it; a repeated switch overwrites the earlier
// one). Any other token is an error.
#pragma once

#include <string>
#include <vector>

#include "runtime/command_text.h"  // SplitCommandLine

namespace router_shell {

struct CommandLine {
    std::string ini;           // empty: not given
    std::string dir;           // empty: not given
    std::string service_name;  // empty: not given
    bool install = false;
    bool uninstall = false;
    bool service = false;
};

// The tokens of argv: double quotes removed, tokens left empty dropped.
std::vector<std::string> TokensFromArgv(int argc, const char* const* argv);

// Applies the tokens after the first (the program as invoked). False with
// the offending token in `bad` on an unrecognised one.
bool ParseCommandLine(const std::vector<std::string>& tokens, CommandLine& out, std::string& bad);

// The six usage lines, on standard output.
void PrintUsage();

}  // namespace router_shell
