// Starting one program of a program monitor from its section of an ini: the
// router's own monitor and the launcher start their children alike.
//
// A child is started with posix_spawn from an argument vector (no shell, no
// PATH search): the program is IMAGENAME, else the first word of the command
// line; a relative path is taken from the starting program's own folder.
// With IMAGENAME a command line that does not start with the program's name
// holds its arguments alone, and the program's name goes first. CURRENTDIR
// is the child's folder; every other descriptor is closed; the child leads a
// process group of its own (DETACHED: a session of its own, its standard
// input and output on /dev/null). PRIORITYCLASS sets its nice value. Its
// environment is the parent's with the given entries in place; "PATH" comes
// from the PATH key ("%PATH%" stands for the parent's). Console and window
// keys have no meaning here: read, and named in one info line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plat/event.h"
#include "plat/spawn.h"
#include "zvsys/errors.h"
#include "zvsys/ini.h"

namespace NS_RouterPM {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// A text key of a section (at most size - 1 characters).
std::string ProgramIniText(ZvIniHandle ini, const std::string& section, const char* key,
                           uint32_t size);

// The child's exit event, handed to it as its descriptor 3; `value` names
// that descriptor for "VQNExitEvent": 16 upper-case hexadecimal digits, or
// lower-case without leading zeros when `short_form`. False when no event
// can be made (logged).
bool MakeExitEvent(const std::string& name, bool short_form, plat::Event& event,
                   std::string& value);

struct ProgramSpawn {
    ZvIniHandle ini = ZV_INI_PROCESS;
    std::string section;
    std::string command_line;
    // Environment entries; a "PATH" entry takes the PATH key's value and is
    // added when missing.
    EnvEntries entries;
    int exit_event_fd = -1;
    // Variable names compared exactly (else without case, the parent's
    // spelling kept).
    bool exact_names = false;
    // A detached child keeps the parent's standard error.
    bool detached_keeps_stderr = false;
    // The process parameters of the section are applied to the started
    // child (InitializeProcessParamsFromIni).
    bool init_process_params = false;
};

enum class SpawnResult { Started, NoProgram, SystemError, ParamsFailed };

// Starts the program; on any failure nothing is left running. `params_error`
// receives the error of the process parameters (ParamsFailed).
SpawnResult SpawnProgram(const ProgramSpawn& spawn, plat::ChildProcess& child,
                         ZvErrCode* params_error = nullptr);

// The argument vector of a command line; with an image name the program's
// name goes first unless the line starts with it.
std::vector<std::string> ProgramArguments(const std::string& image,
                                          const std::string& command_line);

// The parent's environment with the entries' values in place of the
// variables of the same names, the entries not found appended. The
// process-table variables are left out. False when there is no environment.
bool BuildProgramEnvironment(const EnvEntries& entries, bool exact_names,
                             std::vector<std::string>& out);

// The exit code of an ended child from its wait status: its own code, the
// code it was terminated with (SIGKILL after a terminate), or 128 plus the
// signal that ended it.
uint32_t ProgramExitCode(int wait_status, uint32_t terminated_with);

}  // namespace NS_RouterPM
