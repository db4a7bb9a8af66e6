// The options terminal's names record (base/terminal_names.h): its files,
// kernel objects, launcher switches, string ids and the reference-data
// parts it leaves out.
#pragma once

#include "base/terminal_names.h"

extern const TerminalNames kVirezaNames;
