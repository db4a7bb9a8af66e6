// The options terminal's crash handler in a program that then writes
// through a null pointer: installed as Vireza installs it (its names, its
// crash file), with the reporter given as the first argument and that
// reporter's argument as the second.
#include <cstdio>
#include <string>

#include "base/crash_report.h"
#include "base/terminal_names.h"
#include "vireza/vireza_names.h"

extern "C" __attribute__((noinline)) void VirezaCrashNullWrite(int* p) {
    int* volatile target = p;
    *target = 1;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    SelectTerminal(kVirezaNames);
    std::error_code ec;
    if (!InstallTerminalCrashHandler(Terminal().crash_file, argv[1], {argv[2]}, ec)) {
        std::fprintf(stderr, "install: %s\n", ec.message().c_str());
        return 3;
    }
    VirezaCrashNullWrite(nullptr);
    return 4;
}
