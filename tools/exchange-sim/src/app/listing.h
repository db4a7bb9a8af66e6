// What the exchange prints of its tables at start (before its serving
// line): per table of each stream
//   table <stream>.<table> rows <live rows> head <head revision>
// and, when asked, every live row as the replication probe prints rows
// with --fields:
//   row <table index> <replID> <replRev> replID=... replRev=... <field>=<value>...
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "repl_server.h"

namespace exchsim {

void PrintTables(const zvexch::ReplServer& server, const std::vector<std::string>& streams,
                 bool rows, std::FILE* out);

}  // namespace exchsim
