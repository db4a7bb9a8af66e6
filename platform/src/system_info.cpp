/*
 * Describes the system and its memory from uname, the os-release file, the proc files and the
 * address space limit. ReadOsInfo and ReadMemoryInfo load a file whole with ReadText and then pick
 * single values from the text by key. Both return false with ec set on failure, and may then have
 * filled part of the result.
 */
#include "plat/system_info.h"

#include <sys/resource.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plat {

namespace {

bool ReadText(const char* path, std::string& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream s;
    // Reads to the end without asking for the size, since proc files report a size of 0.
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Gives the value of the first line that starts with the key and "=", less one pair of matching
// quotes: PRETTY_NAME="Some OS 1" gives Some OS 1. NAME does not match that line, as the
// comparison begins at the start of the line. A missing key gives an empty string.
std::string OsReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string v = line.substr(key.size() + 1);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

uint64_t UserRangeOfMachine(const std::string& machine) {
    // The kernels' default user ranges: 47 bits on x86-64, 48 on arm64.
    if (machine == "aarch64") return uint64_t{1} << 48;
    if (machine == "x86_64") return (uint64_t{1} << 47) - 4096;
    // An unknown machine is judged by the pointer size of this program: 128 TiB for 64 bits, 3 GiB
    // for 32.
    return sizeof(void*) == 8 ? uint64_t{1} << 47 : uint64_t{3} << 30;
}

}  // namespace

// Finds the first line that starts with the key and a colon and converts its number to bytes:
// "MemTotal:  2048 kB" gives 2048 * 1024 = 2097152, while a number without kB is taken as it
// stands. If the key is missing, or its number is missing or too large, the result is false and
// out is untouched.
bool ProcValueBytes(const std::string& text, const std::string& key, uint64_t& out) {
    const std::string head = key + ":";
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.compare(0, head.size(), head) != 0) continue;
        char* tail = nullptr;
        // strtoull reports overflow only through errno and does not clear it on success.
        errno = 0;
        const unsigned long long v = std::strtoull(line.c_str() + head.size(), &tail, 10);
        if (errno != 0 || tail == line.c_str() + head.size()) return false;
        const bool kb =
            line.find("kB", static_cast<size_t>(tail - line.c_str())) != std::string::npos;
        out = kb ? static_cast<uint64_t>(v) * 1024 : static_cast<uint64_t>(v);
        return true;
    }
    return false;
}

bool ReadOsInfo(OsInfo& out, std::error_code& ec) {
    struct utsname u {};
    if (uname(&u) != 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    out.sysname = u.sysname;
    out.release = u.release;
    out.version = u.version;
    out.machine = u.machine;
    std::string text;
    // A system without either file is no failure; pretty_name is then left as it was.
    if (ReadText("/etc/os-release", text) || ReadText("/usr/lib/os-release", text)) {
        out.pretty_name = OsReleaseValue(text, "PRETTY_NAME");
        if (out.pretty_name.empty()) out.pretty_name = OsReleaseValue(text, "NAME");
    }
    return true;
}

bool ReadMemoryInfo(MemoryInfo& out, std::error_code& ec) {
    std::string meminfo, status;
    if (!ReadText("/proc/meminfo", meminfo) || !ReadText("/proc/self/status", status)) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    uint64_t committed = 0, vm_size = 0;
    if (!ProcValueBytes(meminfo, "MemTotal", out.total_physical) ||
        !ProcValueBytes(meminfo, "MemAvailable", out.available_physical) ||
        !ProcValueBytes(meminfo, "CommitLimit", out.commit_limit) ||
        !ProcValueBytes(meminfo, "Committed_AS", committed) ||
        !ProcValueBytes(status, "VmSize", vm_size)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // With overcommit the kernel may have promised more than the limit, and the unsigned
    // difference would wrap. A limit of 8 GiB with 10 GiB committed gives 0.
    out.commit_left = out.commit_limit > committed ? out.commit_limit - committed : 0;
    struct rlimit limit {};
    struct utsname u {};
    const std::string machine = uname(&u) == 0 ? u.machine : "";
    out.address_space = UserRangeOfMachine(machine);
    // The process gets the smaller of what the machine offers and its own soft limit.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < out.address_space)
        out.address_space = limit.rlim_cur;
    out.address_space_free = out.address_space > vm_size ? out.address_space - vm_size : 0;
    return true;
}

}  // namespace plat
