// A module reaching up into the program's shell, by family or by climbing.
#include "../shell/command_line.h"  // refused
#include "shell/command_line.h"     // refused
