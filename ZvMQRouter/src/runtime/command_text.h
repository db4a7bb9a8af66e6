// Command-line texts split into tokens the way the router's own command line
// is split (shell/command_line.h): the program monitor starts its programs
// from such texts.
#pragma once

#include <string>
#include <vector>

namespace router_shell {

// A command-line text split into tokens: blanks and tabs outside double
// quotes separate them, the quotes are removed and empty tokens dropped.
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace router_shell
