// The launcher's controller brought up in the working folder (its
// ini/vordane.ini, its log/), which then crashes the way its argument says:
// null-write (a write through a null pointer) or pure-virtual (a call of a
// pure virtual function during construction).
#include <cstdio>
#include <string>
#include <unistd.h>

#include "vordane/launcher_controller.h"

extern "C" __attribute__((noinline)) void CrashNullWrite(int* p) {
    int* volatile target = p;
    *target = 1;
}

namespace {

struct Base {
    Base() { Call(); }
    virtual ~Base() = default;
    __attribute__((noinline)) void Call() { Run(); }
    virtual void Run() = 0;
};
struct Derived : Base {
    void Run() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return 2;
    CLauncherController controller({"Vordane"});
    LauncherInitOptions o;
    o.startEnvironment = false;
    o.runtimeDir = cwd;
    o.settingsPath = std::string(cwd) + "/Vordane.conf";
    if (controller.Init(o).kind != LauncherInitResult::kReady) return 3;
    const std::string mode = argv[1];
    if (mode == "null-write") CrashNullWrite(nullptr);
    if (mode == "pure-virtual") Derived d;
    return 4;
}
