// A child program for the program monitor's tests. Arguments are key=value:
//   report=<file>  lines appended: "start <pid> <monotonic ms>", the
//                  environment entries asked for, "fds <n> <n> ...",
//                  "fd3 <kind>", "cwd <path>", "group <0|1>", "session <0|1>",
//                  "stdin <target>"; "exitevent" when the exit event is seen
//   codes=<a,b,..> exit code of the first, second, ... start (counted by the
//                  "start" lines already in the report; the last repeats)
//   run=<ms>       how long to live before exiting (-1: until the exit event
//                  or a signal ends it)
//   ignoreterm=1   SIGTERM is ignored
//   env=<A,B,..>   the variables to report ("env A=value", "noenv A")
//   until=<file>:<n> lives until <file> holds n "start" lines (at most 120 s)
//                  instead of for run=<ms>
//   grandchild=<ms> first forks a child of its own, in its process group,
//                  that ignores SIGTERM, reports "grandchild <pid>" and lives
//                  that long
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_report;

void Report(const std::string& line) {
    if (g_report.empty()) return;
    const int fd = ::open(g_report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(item);
    return out;
}

std::string Link(const std::string& path) {
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
}

int StartsIn(const std::string& file) {
    std::ifstream in(file);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("start ", 0) == 0) ++count;
    return count;
}

int StartsSoFar() {
    return StartsIn(g_report);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> codes{"0"}, env;
    long run = 0;
    std::string until_file;
    int until_starts = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string key = arg.substr(0, eq),
                          value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "report") g_report = value;
        if (key == "codes") codes = Split(value);
        if (key == "run") run = std::strtol(value.c_str(), nullptr, 10);
        if (key == "until") {
            const size_t colon = value.rfind(':');
            until_file = value.substr(0, colon);
            until_starts = std::atoi(value.c_str() + colon + 1);
        }
        if (key == "ignoreterm") ::signal(SIGTERM, SIG_IGN);
        if (key == "env") env = Split(value);
        if (key == "grandchild") {
            const unsigned ms = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::signal(SIGTERM, SIG_IGN);
                timespec rest{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
                while (::nanosleep(&rest, &rest) != 0) {
                }
                ::_exit(0);
            }
            // Reported here, before this program's start line: a grandchild
            // ended with its group before it ran would report nothing.
            if (pid > 0) Report("grandchild " + std::to_string(pid));
        }
    }
    const int started = StartsSoFar();
    const int code =
        std::atoi(codes[static_cast<size_t>(started) < codes.size() ? static_cast<size_t>(started)
                                                                    : codes.size() - 1]
                      .c_str());
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
            fds += " " + std::string(e->d_name);
        }
        ::closedir(dir);
    }
    std::string lines = "start " + std::to_string(::getpid()) + " " +
                        std::to_string(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    for (const std::string& name : env) {
        const char* value = std::getenv(name.c_str());
        lines += value ? "\nenv " + name + "=" + value : "\nnoenv " + name;
    }
    lines += "\nfds" + fds + "\nfd3 " + Link("/proc/self/fd/3") + "\ncwd " +
             Link("/proc/self/cwd") + "\ngroup " + std::to_string(::getpgrp() == ::getpid()) +
             "\nsession " + std::to_string(::getsid(0) == ::getpid()) + "\nstdin " +
             Link("/proc/self/fd/0");
    Report(lines);

    if (!until_file.empty()) {
        for (int i = 0; i < 6000 && StartsIn(until_file) < until_starts; ++i) {
            timespec step{0, 20 * 1000000};
            ::nanosleep(&step, nullptr);
        }
        return code;
    }

    // The exit event: the descriptor "VQNExitEvent" names, polled and never read.
    int event = -1;
    if (const char* text = std::getenv("VQNExitEvent"); text && *text)
        event = static_cast<int>(std::strtol(text, nullptr, 16));
    pollfd p{event, POLLIN, 0};
    const int ready = ::poll(&p, event >= 0 ? 1 : 0, static_cast<int>(run));
    if (ready > 0) Report("exitevent");
    return code;
}
