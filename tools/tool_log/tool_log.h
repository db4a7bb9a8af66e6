// The process log of a test tool. A tool opens it first thing, from
// settings of its own (a private file made for the open and removed at
// once; no ini of the user's is read or written), so the library never
// warns that the log was not opened and never writes to the standard output
// a tool prints its results on. With a file, every line goes there (made
// owner-only); without one, warnings, errors and fatal lines go to standard
// error and the rest nowhere.
//
//     int main(int argc, char** argv) {
//         zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
//         ...
//         zvtool::CloseToolLog();
//     }
#pragma once

#include <string>

#include "zvsys/log.h"

namespace zvtool {

// Takes "--log <file>" out of the arguments wherever it stands; the file,
// or "" when it is not given.
std::string TakeLogArgument(int& argc, char** argv);

// Opens the process log (section "zvsyslog") as above. `extra_keys` are
// further lines of the section ("logtime=0\n"); a writer given replaces the
// file or standard error. False when the log could not be opened (the tool
// goes on; the library then prints its own warning once).
bool OpenToolLog(const std::string& file, const std::string& extra_keys = "",
                 ZvLogWriter writer = nullptr);
void CloseToolLog();

}  // namespace zvtool
