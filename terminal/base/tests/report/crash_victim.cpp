// A program that installs the terminal's crash handler and then crashes the
// way its first argument says: null-write, null-read, divide, abort, throw,
// recurse, recurse-in-platform-thread (a thread of plat::StartNamedThread),
// recurse-in-thread (a plain std::thread). The reporter is the second
// argument, given the third.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/crash_report.h"
#include "plat/thread.h"

extern "C" {

__attribute__((noinline)) void CrashNullWrite(int* p) {
    int* volatile target = p;
    *target = 1;
}

__attribute__((noinline)) int CrashNullRead(int* p) {
    int* volatile source = p;
    return *source;
}

__attribute__((noinline)) int CrashDivide(int a, int b) {
    volatile int divisor = b;
    return a / divisor;
}

__attribute__((noinline)) int CrashRecurse(int depth) {
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    // Ends only when the stack does.
    return depth < 0 ? 0 : CrashRecurse(depth + 1) + pad[0];
}
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    std::error_code ec;
    if (!InstallTerminalCrashHandler("log/Zezize.crash", argv[2], {argv[3]}, ec)) {
        std::fprintf(stderr, "install: %s\n", ec.message().c_str());
        return 3;
    }
    const std::string mode = argv[1];
    if (mode == "null-write") CrashNullWrite(nullptr);
    if (mode == "null-read") return CrashNullRead(nullptr);
    if (mode == "divide") return CrashDivide(1, 0);
    if (mode == "abort") std::abort();
    if (mode == "throw") throw std::runtime_error("nobody catches this");
    if (mode == "recurse") return CrashRecurse(0);
    if (mode == "recurse-in-platform-thread") {
        plat::StartNamedThread("victim", [](std::stop_token) { CrashRecurse(0); }).join();
    }
    if (mode == "recurse-in-thread") std::thread([] { CrashRecurse(0); }).join();
    return 4;
}
