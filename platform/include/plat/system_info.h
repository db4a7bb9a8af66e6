// What the system tells of itself for a report: its name and kernel, the
// machine, and the memory figures of the machine and of this process.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace plat {

struct OsInfo {
    std::string pretty_name;  // PRETTY_NAME of /etc/os-release (else NAME), may be empty
    std::string sysname, release, version, machine;  // uname
};
bool ReadOsInfo(OsInfo& out, std::error_code& ec);

// Every figure in bytes.
struct MemoryInfo {
    uint64_t total_physical = 0;      // MemTotal
    uint64_t available_physical = 0;  // MemAvailable
    uint64_t commit_limit = 0;        // CommitLimit
    uint64_t commit_left = 0;         // CommitLimit less Committed_AS, 0 below it
    // The user part of this process's address space: its size (the address
    // space limit when one is set, else the architecture's user range) and
    // what no mapping holds (the size less VmSize).
    uint64_t address_space = 0;
    uint64_t address_space_free = 0;
};
bool ReadMemoryInfo(MemoryInfo& out, std::error_code& ec);

// Parsers of the two /proc files, for tests: a "Key: value kB" line's
// value in bytes, false when the key is missing.
bool ProcValueBytes(const std::string& text, const std::string& key, uint64_t& out);

}  // namespace plat
