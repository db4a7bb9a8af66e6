// ZvLogCurrentProcessInfo: one info line that says which process this is
// and how it is scheduled. The command line may carry a password (a connect
// string given as an argument): it is masked before it is logged.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "log/log_process.h"
#include "plat/fd.h"
#include "zvsys/log.h"
#include "zvsys/log_mask.h"

namespace NS_ZvSysLog {

std::vector<std::string> ProcessArguments() {
    plat::UniqueFd fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> arguments;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\0', pos);
        arguments.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return arguments;
}

}  // namespace NS_ZvSysLog

namespace {

// The arguments, separated by blanks.
std::string CommandLine() {
    std::string text;
    for (const std::string& argument : NS_ZvSysLog::ProcessArguments()) {
        if (!text.empty()) text.push_back(' ');
        text += argument;
    }
    return text;
}

// The first 64 processors of a set as a mask.
uint64_t MaskOf(const cpu_set_t& set) {
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= uint64_t{1} << cpu;
    return mask;
}

// The priority class that stands nearest to the process's nice value.
uint32_t PriorityClass() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return 0x20;    // normal
    if (nice >= 15) return 0x40;    // idle
    if (nice > 0) return 0x4000;    // below normal
    if (nice == 0) return 0x20;     // normal
    if (nice > -10) return 0x8000;  // above normal
    return 0x80;                    // high
}

}  // namespace

ZV_API void ZvLogCurrentProcessInfo(void) {
    try {
        cpu_set_t set;
        CPU_ZERO(&set);
        const uint64_t affinity = ::sched_getaffinity(0, sizeof set, &set) == 0 ? MaskOf(set) : 0;
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        const uint64_t system = online >= 64 ? ~uint64_t{0}
                                : online > 0 ? (uint64_t{1} << online) - 1
                                             : 0;
        const std::string command = zvlog::MaskCommandLine(CommandLine());
        ZvLogInfo(
            "Current process '%s'; PID %d; affinity 0x%llX; priority 0x%X; system_affinity 0x%llX",
            command.c_str(), static_cast<int>(::getpid()),
            static_cast<unsigned long long>(affinity), PriorityClass(),
            static_cast<unsigned long long>(system));
    } catch (...) {
    }
}
