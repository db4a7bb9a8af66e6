// ZvLogCurrentProcessInfo: one info line that says which process this is
// and how it is scheduled. The command line may carry a password (a connect
// string given as an argument): it is masked before it is logged.
#include <cstdint>
#include <string>

#include "plat/process.h"
#include "plat/thread.h"
#include "zvsys/log.h"
#include "zvsys/log_mask.h"

namespace {

// The arguments, separated by blanks.
std::string CommandLine() {
    std::string text;
    for (const std::string& argument : plat::ProcessArguments()) {
        if (!text.empty()) text.push_back(' ');
        text += argument;
    }
    return text;
}

// The priority class that stands nearest to the process's nice value.
uint32_t PriorityClass() {
    int nice = 0;
    if (!plat::CurrentNice(nice)) return 0x20;  // normal
    if (nice >= 15) return 0x40;                // idle
    if (nice > 0) return 0x4000;                // below normal
    if (nice == 0) return 0x20;                 // normal
    if (nice > -10) return 0x8000;              // above normal
    return 0x80;                                // high
}

}  // namespace

ZV_API void ZvLogCurrentProcessInfo(void) {
    try {
        const uint64_t affinity = plat::CurrentAffinityMask();
        const int online = plat::OnlineCpuCount();
        const uint64_t system = online >= 64 ? ~uint64_t{0} : (uint64_t{1} << online) - 1;
        const std::string command = zvlog::MaskCommandLine(CommandLine());
        ZvLogInfo(
            "Current process '%s'; PID %d; affinity 0x%llX; priority 0x%X; system_affinity 0x%llX",
            command.c_str(), static_cast<int>(plat::CurrentProcessId()),
            static_cast<unsigned long long>(affinity), PriorityClass(),
            static_cast<unsigned long long>(system));
    } catch (...) {
    }
}
